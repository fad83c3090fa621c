// JPEG data in: decoded into RGB pictures, damaged and oversized data refused.
#include "CommonLib/QvControl/png/PngJpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

using namespace qv;

namespace {

// A w x h JPEG of a smooth gradient at quality 100.
rtl::Bytes EncodeJpeg(int w, int h, bool gray = false)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // Set before jpeg_create_compress, since libjpeg reports even creation errors through this
    // manager.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0, libjpeg allocates the buffer itself and leaves the caller to free
    // it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its settings from in_color_space, so that is filled in first; it also resets the
    // quality, so jpeg_set_quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < w; ++x) {
            // The samples rise without wrapping only up to 32 columns (31 * 8 = 248) and 16 rows
            // (15 * 16 = 240). A gray row uses just the first w bytes of the buffer.
            if (gray) row[size_t(x)] = uint8_t(x * 8);
            else { row[size_t(x) * 3] = uint8_t(x * 8); row[size_t(x) * 3 + 1] = uint8_t(y * 16); row[size_t(x) * 3 + 2] = 200; }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final only after jpeg_finish_compress; the bytes are copied before the
    // buffer is freed.
    rtl::Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

} // namespace

TEST(PngJpeg, JpegDataBecomesAnRgbPicture)
{
    const rtl::Bytes jpeg = EncodeJpeg(16, 8);
    rtl::TBytesStream stream(jpeg);
    TJpegImage image;
    image.LoadFromStream(stream);
    ASSERT_EQ(image.Width(), 16);
    ASSERT_EQ(image.Height(), 8);
    TPngImagePtr png(new TPngImage());
    png->Assign(&image); // through the picture's pixels
    ASSERT_EQ(png->Header()->ColorType(), 2);
    const uint32_t c = uint32_t(png->GetPixels(10, 4)); // R | G << 8 | B << 16
    // The encoder wrote 10 * 8 = 80, 4 * 16 = 64 and 200 here; the margin of 4 absorbs JPEG's
    // loss.
    EXPECT_NEAR(int(c & 0xFF), 80, 4);
    EXPECT_NEAR(int((c >> 8) & 0xFF), 64, 4);
    EXPECT_NEAR(int((c >> 16) & 0xFF), 200, 4);
    // Saved unchanged.
    rtl::TBytesStream saved;
    image.SaveToStream(saved);
    EXPECT_TRUE(saved.TakeBytes() == jpeg);

    // A picture keeps a copy of it.
    vcl::TPicture picture;
    picture.SetGraphic(&image);
    auto* kept = dynamic_cast<TJpegImage*>(picture.Graphic());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Picture()->GetPixels(10, 4), png->GetPixels(10, 4));

    // A gray JPEG comes in as RGB gray.
    const rtl::Bytes grayJpeg = EncodeJpeg(16, 2, true);
    LoadJpegIntoPng(*png, grayJpeg.data(), grayJpeg.size());
    const uint32_t g = uint32_t(png->GetPixels(10, 1));
    EXPECT_NEAR(int(g & 0xFF), 80, 4);
    EXPECT_EQ(g & 0xFF, (g >> 16) & 0xFF);
}

TEST(PngJpeg, DamagedAndOversizedDataIsRefusedAndThePictureKept)
{
    const rtl::Bytes jpeg = EncodeJpeg(16, 8);
    // The 3 x 3 size differs from the JPEG's 16 x 8, so the width shows at the end whether a
    // failed load touched the picture.
    TPngImagePtr png(TPngImage::CreateBlank(2, 8, 3, 3));

    rtl::Bytes truncated(jpeg.begin(), jpeg.begin() + 40);
    EXPECT_THROW(LoadJpegIntoPng(*png, truncated.data(), truncated.size()), vcl::EInvalidGraphic);
    const rtl::Bytes notJpeg{1, 2, 3, 4, 5, 6};
    EXPECT_THROW(LoadJpegIntoPng(*png, notJpeg.data(), notJpeg.size()), vcl::EInvalidGraphic);

    // The frame header says 60000 x 60000: refused before the decoder allocates the rows.
    rtl::Bytes huge = jpeg;
    // Finds the baseline frame header: marker FF C0, two length bytes, one precision byte, then
    // height and width, high byte first. 0xEA60 is 60000. The bound keeps i + 8 inside the data.
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA; huge[i + 6] = 0x60; // height
            huge[i + 7] = 0xEA; huge[i + 8] = 0x60; // width
            break;
        }
    EXPECT_THROW(LoadJpegIntoPng(*png, huge.data(), huge.size()), EPNGSizeExceeds);
    EXPECT_EQ(png->Width(), 3);
}
