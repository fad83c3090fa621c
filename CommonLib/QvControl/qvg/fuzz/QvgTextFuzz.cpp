// Fuzz target: QVG texts as a skin package or a form gives them. Any bytes must read without a
// crash, write back, and measure, draw, animate and hand out rows without touching memory outside
// the pictures. Names resolve to a small PNG picture, or to QVG pictures of the input itself, so
// links, rings of links and frame patterns are all reached.

#include "CommonLib/QvControl/qvg/QvgImage.h"

#include "platform/rtl/Streams.h"
#include "platform/vcl/graphics/Graphics.h"

#include <cstdint>
#include <memory>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TPngImage* root = [] {
        TPngImage* png = TPngImage::CreateARGB32(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) png->SetPixels(x, y, TColor(0x102030 * (x + 1) + y));
        return png;
    }();
    auto load = [&](TQvgImage& q) {
        rtl::TMemoryStream stream;
        if (size) stream.WriteBuffer(data, int64_t(size));
        stream.SetPosition(0);
        q.LoadFromStream(stream);
    };
    TQvgImage first, second;
    QvgNameResolver = TQvgNameResolver::FromCallable([&](const rtl::String& name) -> TQvGraphic* {
        if (name.empty()) return nullptr;
        switch (name[0] % 4) {
        case 0: return root;
        case 1: return &first;
        case 2: return &second;
        default: return nullptr;
        }
    });
    try {
        load(first);
        load(second);
        rtl::TMemoryStream out;
        first.SaveToStream(out);
        (void)first.Width();
        (void)first.Height();
        (void)first.AlphaBlendValue();
        vcl::TBitmap canvas(6, 6);
        first.Draw(canvas.Canvas(), win::RECT{0, 0, 6, 6});
        first.DrawRect(canvas.Canvas(), 1, 1, 4, 4, -2, -2, 9, 9);
        for (int row : {0, 1, 5}) {
            (void)first.GetScanline(row);
            (void)first.GetAlphaScanline(row);
        }
        (void)first.GetPixels(1, 1);
        first.PlayStep(&canvas);
        first.PlayStep(nullptr);
        TQvgImage copy;
        copy.Assign(&first);
        second.SetImgName(first.ImgName());
    } catch (const rtl::Exception&) {
        // a text may fail the class library's own checks; it must not crash
    }
    QvgNameResolver = nullptr;
    return 0;
}
