#pragma once
// A name resolver of the tests' own over small PNG pictures whose pixels tell where they are.

#include "CommonLib/QvControl/qvg/QvgImage.h"

#include "platform/vcl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qvgtest {

using namespace qv;
using rtl::String;

// Opaque 32-bit picture: pixel (x, y) has red x*16, green y*16, blue `blue`.
inline TPngImagePtr Gradient(int w, int h, int blue = 0)
{
    TPngImagePtr png(TPngImage::CreateARGB32(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) png->SetPixels(x, y, TColor(((x * 16) & 0xFF) | (((y * 16) & 0xFF) << 8) | (blue << 16)));
    return png;
}

inline std::unique_ptr<TQvgImage> Qvg(std::initializer_list<const char16_t*> lines)
{
    auto q = std::make_unique<TQvgImage>();
    rtl::TStringList list;
    for (const char16_t* l : lines)
        if (*l) list.Add(l);
    q->LoadFromTextLines(list);
    return q;
}

// Installs a resolver over `names` for the life of the fixture.
class QvgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QvgNameResolver = TQvgNameResolver::FromCallable([this](const String& name) -> TQvGraphic* {
            ++lookups;
            auto it = names.find(name);
            return it == names.end() ? nullptr : it->second;
        });
    }
    void TearDown() override { QvgNameResolver = nullptr; }

    std::map<String, TQvGraphic*> names;
    int lookups = 0;
};

// A white 32-bit bitmap to draw on.
inline std::unique_ptr<vcl::TBitmap> WhiteBitmap(int w, int h)
{
    auto b = std::make_unique<vcl::TBitmap>(w, h);
    b->SetPixelFormat(vcl::pf32bit);
    b->Canvas()->Brush()->SetColor(vcl::clWhite);
    b->Canvas()->FillRect(win::RECT{0, 0, w, h});
    return b;
}

} // namespace qvgtest
