// JPEG data decoded with libjpeg into PNG pictures.
#include "CommonLib/QvControl/png/PngJpeg.h"

#include "CommonLib/QvControl/png/PngLimits.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace qv {

namespace {

// The manager must stay the first member: libjpeg holds a pointer to it, and OnJpegError casts
// that pointer back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted while the error's
// parameters are still in the manager, then control goes back to the setjmp in Decode.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void OnJpegWarning(j_common_ptr, int) {} // damaged data is decoded as far as it goes, quietly

enum class Step { Done, Damaged, TooLarge, Unsupported };

// The decoder between setjmp and libjpeg's calls holds no C++ object with a destructor: the
// rows go into a picture made before the first row is read and owned by the caller.
Step Decode(const uint8_t* data, size_t size, TPngImage* volatile* made, JpegError& error)
{
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.emit_message = OnJpegWarning;
    // setjmp yields 0 when called and 1 when OnJpegError jumps back, so this branch handles an
    // error from the libjpeg calls below. Because info starts zeroed, destroying it also works
    // when creation itself failed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Step::Damaged;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 1 && info.num_components != 3) { // CMYK and others
        jpeg_destroy_decompress(&info);
        return Step::Unsupported;
    }
    // 64-bit values keep w * h from wrapping. The check comes before jpeg_start_decompress, which
    // allocates the decoder's working memory.
    const uint64_t w = info.image_width, h = info.image_height;
    if (w < 1 || h < 1 || w > kPngMaxDimension || h > kPngMaxDimension || w * h > PngMaxPixels()) {
        jpeg_destroy_decompress(&info);
        return Step::TooLarge;
    }
    // jpeg_read_header sets default output settings, so this choice has to follow it and precede
    // the start. Grey data is widened to three equal bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Handed over through made before MakeBlank and the row loop, so the caller owns the picture
    // even when a later row fails.
    TPngImage* png = new TPngImage();
    *made = png;
    png->MakeBlank(2, 8, int(info.output_width), int(info.output_height));
    while (info.output_scanline < info.output_height) {
        uint8_t* line = png->GetScanline(int(info.output_scanline));
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&info, rows, 1);
        for (unsigned x = 0; x < info.output_width; ++x) { // the picture keeps B, G, R
            const uint8_t r = line[3 * x];
            line[3 * x] = line[3 * x + 2];
            line[3 * x + 2] = r;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Step::Done;
}

} // namespace

void LoadJpegIntoPng(TPngImage& Png, const uint8_t* Data, size_t Size)
{
    // A JPEG stream opens with the start-of-image marker FF D8; null or empty input stops here,
    // before a decoder exists.
    if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) throw vcl::EInvalidGraphic(u"JPEG image is not valid");
    JpegError error{};
    TPngImage* volatile made = nullptr;
    const Step step = Decode(Data, Size, &made, error);
    // Takes ownership whatever the step, so a partly decoded picture is freed when the switch
    // throws.
    TPngImagePtr png(made);
    switch (step) {
    case Step::Done: break;
    case Step::TooLarge: RaisePngError<EPNGSizeExceeds>(PngText::SizeExceeds);
    case Step::Unsupported: throw vcl::EInvalidGraphic(u"JPEG image has an unsupported colour space");
    case Step::Damaged: throw vcl::EInvalidGraphic(u"JPEG image is not valid: " + rtl::Utf8ToString(error.message));
    }
    png->AlphaMode = TPngAlphaMode::pamDefined;
    // Reached when Decode reports Done, which is what keeps Png unchanged on failure.
    Png.Assign(*png);
}

// [SECTION] TJpegImage ---------------------------------------------------------------------------

TJpegImage::TJpegImage() = default;
TJpegImage::~TJpegImage() = default;

void TJpegImage::Assign(rtl::TPersistent* Source)
{
    if (auto* other = dynamic_cast<TJpegImage*>(Source)) {
        // Without this test, fPng.reset() below would destroy the picture about to be copied.
        if (other == this) return;
        fData = other->fData;
        fPng.reset();
        if (other->fPng) {
            fPng.reset(new TPngImage());
            fPng->Assign(*other->fPng);
        }
        Changed(this);
        return;
    }
    vcl::TGraphic::Assign(Source);
}

void TJpegImage::LoadFromStream(rtl::TStream& Stream)
{
    const int64_t rest = Stream.Size() - Stream.Position();
    rtl::Bytes data(size_t(rest > 0 ? rest : 0));
    if (!data.empty()) Stream.ReadBuffer(data.data(), int64_t(data.size()));
    TPngImagePtr png(new TPngImage());
    LoadJpegIntoPng(*png, data.data(), data.size());
    // Both members change after the decode has succeeded; when it throws, the former data and
    // picture stay.
    fData = std::move(data);
    fPng = std::move(png);
    Changed(this);
}

void TJpegImage::SaveToStream(rtl::TStream& Stream)
{
    if (!fData.empty()) Stream.WriteBuffer(fData.data(), int64_t(fData.size()));
}

void TJpegImage::Draw(vcl::TCanvas* Canvas, const win::RECT& Rect)
{
    if (fPng) fPng->Draw(Canvas, Rect);
}

// The target's type picks the conversion. An empty JPEG still acts on its target: a bitmap, for
// instance, becomes 0 x 0 and keeps no old pixels.
void TJpegImage::AssignTo(rtl::TPersistent* Dest)
{
    if (auto* png = dynamic_cast<TPngImage*>(Dest)) {
        if (fPng) png->Assign(*fPng);
        else png->Assign(static_cast<rtl::TPersistent*>(nullptr));
        return;
    }
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Dest)) {
        if (fPng) fPng->AssignToBitmap(*bitmap);
        else bitmap->SetSize(0, 0);
        return;
    }
    vcl::TGraphic::AssignTo(Dest);
}

} // namespace qv
