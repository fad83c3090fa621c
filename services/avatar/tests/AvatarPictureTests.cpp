/*
 * Checks the avatar steps on generated pictures: name filtering, the crop table, the masked view
 * and loading by extension. The halves helper gives a picture whose pixels tell left from right,
 * so a crop can be judged by its corner bytes. The tests that need files work in a temporary
 * folder of their own and remove it at the end.
 */
#include "services/avatar/AvatarPicture.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include "services/avatar/tests/TestPictures.h"
#include <memory>
#include <unistd.h>

using namespace services;
using qv::TPngImage;
namespace fs = std::filesystem;

namespace {

// Lets the tests hold pictures in a unique_ptr although these are released with Free().
struct Release {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using Png = std::unique_ptr<TPngImage, Release>;

// A picture whose left half is red and right half blue, opaque.
Png halves(int w, int h)
{
    Png p(TPngImage::CreateARGB32(w, h));
    const qv::TPngSurface s = p->PixelSurface();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = s.Bits + size_t(y) * s.Stride + size_t(x) * 4;
            // The bytes of a pixel run blue, green, red, alpha, so red is byte 2 and blue byte 0.
            // The checks further down rely on this order.
            px[0] = x < w / 2 ? 0 : 255, px[1] = 0, px[2] = x < w / 2 ? 255 : 0, px[3] = 255;
        }
    return p;
}


} // namespace

TEST(AvatarPicture, DispositionFileNames)
{
    const struct {
        const char16_t* value;
        const char16_t* name;
    } cases[] = {
        {u"attachment; filename=\"a.jpg\"", u"a.jpg"},
        {u"attachment; FILENAME=b.PNG", u"b.PNG"},
        {u"attachment; filename=\"a.jpg\"; size=1", u"a.jpg"},
        {u"attachment; filename=\"x;y.png\"; size=1", u"x;y.png"},
        {u"attachment; filename=\"../../etc/p.bmp\"", u"p.bmp"},
        {u"attachment; filename=..\\..\\q.jpeg", u"q.jpeg"},
        {u"attachment; filename=\"..\"", u""},
        {u"attachment; filename=\"evil.sh\"", u""},
        {u"attachment; filename=\"\"", u""},
        {u"attachment", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDispositionFileName(c.value), c.name) << rtl::StringToUtf8(c.value);
    EXPECT_EQ(SafeNamePart(u"a/b\\c@d"), u"abc@d");
    EXPECT_EQ(SafeNamePart(u".."), u"");
    EXPECT_EQ(SafeNamePart(u"./."), u"");
}

TEST(AvatarPicture, CropTable)
{
    // In row order: both sides within 64..256, so kept; larger, so cut to 256; smaller, so
    // enlarged to 64; a shorter side of 100, so cut without scaling; and exactly at the lower
    // limit, so kept.
    const struct {
        int w, h, size, outW, outH;
    } cases[] = {{200, 150, 64, 200, 150}, {1000, 600, 64, 256, 256}, {40, 40, 64, 64, 64}, {300, 100, 64, 100, 100}, {64, 64, 64, 64, 64}};
    for (const auto& c : cases) {
        // Released from its owner because CropAvatarImage may free the picture and put another
        // into p; a unique_ptr would be left with the freed one.
        TPngImage* p = halves(c.w, c.h).release();
        CropAvatarImage(p, c.size);
        EXPECT_EQ(p->Width(), c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(p->Height(), c.outH) << c.w << "x" << c.h;
        p->Free();
    }
    // The square is centred: a 1000 x 600 picture keeps its red left and blue right halves.
    TPngImage* p = halves(1000, 600).release();
    CropAvatarImage(p, 64);
    const qv::TPngSurface s = p->PixelSurface();
    // Red byte of the first pixel, then the blue byte of the last pixel in the top row. The square
    // covers columns 200 to 799 of the source, with the colour change at 500 in its middle.
    EXPECT_EQ(s.Bits[2], 255);
    EXPECT_EQ(s.Bits[255 * 4 + 0], 255);
    p->Free();
}

TEST(AvatarPicture, MaskedViewIsTheCentredSquareRoundOnlyWithAMask)
{
    char pattern[] = "/tmp/tsl-avatar-XXXXXX";
    // mkdtemp writes the final name into its argument, which therefore has to be a writable array.
    const std::string dir = ::mkdtemp(pattern);
    Png wide = halves(200, 150);
    // Nothing exists at this path yet, so the first view comes out square; the mask saved there
    // later changes the second one.
    const rtl::String noMask = AvatarMaskFile(rtl::Utf8ToString(dir), 48, 48);
    EXPECT_TRUE(rtl::EndsStr(u"/Resources/PersonalizeIcons/Mask_Circular_48_48.png", noMask));
    Png shown(MaskedAvatar(*wide, 48, 48, noMask));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Width(), 48);
    const qv::TPngSurface s = shown->PixelSurface();
    EXPECT_EQ(s.Bits[3], 255) << "square without a mask";

    // A mask that is transparent in its top-left corner.
    Png mask(TPngImage::CreateARGB32(48, 48));
    const qv::TPngSurface m = mask->PixelSurface();
    // Only alpha is filled in, as MaskedAvatar reads no other byte of the mask. Indexing by i * 4
    // counts on rows without padding.
    for (int i = 0; i < 48 * 48; ++i) m.Bits[i * 4 + 3] = 255;
    m.Bits[3] = 0;
    fs::create_directories(fs::path(rtl::ToSysPath(noMask)).parent_path());
    mask->SaveToFile(noMask);
    Png round(MaskedAvatar(*wide, 48, 48, noMask));
    const qv::TPngSurface r = round->PixelSurface();
    // The clear corner gives 255 * 0 / 255 = 0, while the other end of the top row keeps 255.
    EXPECT_EQ(r.Bits[3], 0);
    EXPECT_EQ(r.Bits[47 * 4 + 3], 255);
    fs::remove_all(dir);
}

TEST(AvatarPicture, LoadsJpegBmpAndPngByExtension)
{
    char pattern[] = "/tmp/tsl-avatar-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string jpg = dir + "/a.jpg";
    {
        const std::string bytes = testsupport::JpegBytes(30, 20, 0, 200, 0);
        FILE* f = std::fopen(jpg.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Png p(LoadAvatarPicture(rtl::Utf8ToString(jpg)));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Width(), 30);
    EXPECT_EQ(p->Height(), 20);
    // JPEG is lossy, so the green of 200 is tested against a lower bound and not for equality.
    EXPECT_GT(p->PixelSurface().Bits[1], 150) << "green";
    // Saved as PNG and loaded back.
    p->SaveToFile(rtl::Utf8ToString(dir + "/a.png"));
    Png back(LoadAvatarPicture(rtl::Utf8ToString(dir + "/a.png")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 30);
    // A JPEG that is cut short or a file named wrongly gives nothing, no crash.
    const std::string cut = testsupport::JpegBytes(30, 20, 0, 200, 0).substr(0, 40);
    EXPECT_EQ(DecodeJpegPicture(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), nullptr);
    // A BMP file through the class library's bitmap.
    {
        vcl::TBitmap bitmap(12, 8);
        // 24 bits per pixel, so loading has to go through the conversion to 32.
        bitmap.SetPixelFormat(vcl::pf24bit);
        bitmap.SaveToFile(rtl::Utf8ToString(dir + "/b.bmp"));
    }
    Png bmp(LoadAvatarPicture(rtl::Utf8ToString(dir + "/b.bmp")));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 12);
    EXPECT_EQ(bmp->Height(), 8);
    // JPEG bytes under a ".bmp" name: the extension alone picks the decoder, and the bitmap
    // loader's failure must end as nullptr.
    fs::copy_file(jpg, dir + "/a.bmp");
    EXPECT_EQ(LoadAvatarPicture(rtl::Utf8ToString(dir + "/a.bmp")), nullptr);
    EXPECT_EQ(LoadAvatarPicture(rtl::Utf8ToString(dir + "/a.gif")), nullptr);
    fs::remove_all(dir);
}
