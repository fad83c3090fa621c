// Pictures from outside: the first byte chooses the reader, the rest is its input.
//   0: a picture's "Data" in a component stream (class name, then the graphic's data);
//   1: a CF_DIB from the clipboard;   2: JPEG data.
// Damaged input must end in an error of the readers, never in a crash or an allocation past the
// size limits.
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/png/PngClipboard.h"
#include "CommonLib/QvControl/png/PngJpeg.h"
#include "platform/win/user/WinUser.h"

#include <cstddef>
#include <cstdint>

namespace {

// A reader that offers the input as the stored "Data" of the picture.
class TBytesFiler : public rtl::TFiler {
public:
    TBytesFiler(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void DefineProperty(const rtl::String&, TFilerProc, TFilerProc, bool) override {}
    void DefineBinaryProperty(const rtl::String& name, TStreamProc read, TStreamProc, bool) override
    {
        if (name != u"Data" || !read) return;
        rtl::TMemoryStream stream;
        if (m_size) stream.WriteBuffer(m_data, int64_t(m_size));
        stream.SetPosition(0);
        read(stream);
    }
    bool IsReader() const override { return true; }
    rtl::String PropertyBeingRead() const override { return u"Data"; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const bool ready = [] {
        qv::SetPngMaxPixels(uint64_t(1) << 22); // keeps single inputs fast; the checks are the same
        qv::RegisterFileFormat(u"jpg", u"JPEG Image File", qv::TJpegImage::StaticClassInfo(),
                               [] { return static_cast<vcl::TGraphic*>(new qv::TJpegImage()); });
        qv::RegisterPngFormat();
        return true;
    }();
    (void)ready;
    try {
        switch (data[0] % 3) {
        case 0: {
            vcl::TPicture picture;
            TBytesFiler filer(data + 1, size - 1);
            qv::PictureDefineProperties(picture, filer);
            if (vcl::TGraphic* g = picture.Graphic()) (void)g->Width();
            break;
        }
        case 1: {
            qv::TPngImagePtr png(new qv::TPngImage());
            qv::LoadFromClipboardFormat(*png, win::WORD(win::CF_DIB), std::vector<uint8_t>(data + 1, data + size), nullptr);
            (void)png->GetPixels(png->Width() / 2, png->Height() / 2);
            break;
        }
        default: {
            qv::TPngImagePtr png(new qv::TPngImage());
            qv::LoadJpegIntoPng(*png, data + 1, size - 1);
            (void)png->GetPixels(png->Width() / 2, png->Height() / 2);
            break;
        }
        }
    } catch (const rtl::Exception&) {
    }
    return 0;
}
