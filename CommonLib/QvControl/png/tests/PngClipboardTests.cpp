// Pictures on the clipboard of the headless display: CF_DIB and "PNG" in and out, and damaged or
// oversized clipboard data refused before pixels are allocated.
#include "CommonLib/QvControl/png/PngClipboard.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv;

namespace {

class PngClipboard : public ::testing::Test {
protected:
    void SetUp() override { backend::InstallHeadlessBackend(); }
    void TearDown() override { win::SetDisplayBackend(nullptr); }
};

TPngImagePtr Rgba3x2()
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 3, 2);
    png->SetAlphaPreMultiplied(false);
    const uint32_t px[2][3] = {{0xFFFF0000u, 0x8000C000u, 0x000000FFu}, {0xFF808080u, 0x40101010u, 0xFFF0F0F0u}};
    for (int y = 0; y < 2; ++y) std::memcpy(png->GetScanline(y), px[y], sizeof px[y]);
    png->SetAlphaBlendValue(99);
    return png;
}

uint32_t Bgra(TPngImage& png, int x, int y)
{
    TPngImagePtr copy(new TPngImage());
    copy->Assign(png);
    copy->ConvertTo32Bit();
    if (copy->AlphaPreMultiplied()) copy->UnPreMultiplyAlpha(false);
    uint32_t v;
    std::memcpy(&v, copy->GetScanline(y) + x * 4, 4);
    return v;
}

} // namespace

TEST_F(PngClipboard, APictureCopiedIsPastedWithAlphaAndSettings)
{
    TPngImagePtr png = Rgba3x2();
    ASSERT_TRUE(CopyPngToClipboard(*png));
    EXPECT_TRUE(ClipboardHasPicture());
    EXPECT_TRUE(win::IsClipboardFormatAvailable(win::CF_DIB));
    EXPECT_TRUE(win::IsClipboardFormatAvailable(PngClipboardFormat()));
    EXPECT_EQ(PngClipboardFormat(), win::RegisterClipboardFormatW(u"png")); // one number per name

    TPngImagePtr pasted(new TPngImage());
    ASSERT_TRUE(PastePngFromClipboard(*pasted));
    EXPECT_EQ(pasted->AlphaBlendValue(), 99); // the PNG form carries the settings
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Bgra(*pasted, x, y), Bgra(*png, x, y)) << x << "," << y;

    // The DIB alone (what most programs give): the same pixels and straight alpha.
    std::vector<uint8_t> dib;
    ASSERT_TRUE(win::GetClipboardBytes(win::CF_DIB, dib));
    TPngImagePtr fromDib(new TPngImage());
    LoadFromClipboardFormat(*fromDib, win::WORD(win::CF_DIB), dib, nullptr);
    EXPECT_EQ(fromDib->Header()->ColorType(), 6);
    EXPECT_EQ(Bgra(*fromDib, 1, 0), 0x8000C000u);
    EXPECT_EQ(Bgra(*fromDib, 1, 1), 0x40101010u);

    // A text copied afterwards replaces the picture.
    win::SetClipboardText(u"words");
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_FALSE(PastePngFromClipboard(*pasted));
}

TEST_F(PngClipboard, DibsOfOtherProgramsAndDamagedData)
{
    // A 24-bit bottom-up DIB as other programs put it: opaque RGB, top row first after reading.
    std::vector<uint8_t> dib(40 + 8);
    win::BITMAPINFOHEADER ih;
    ih.biWidth = 2;
    ih.biHeight = 1;
    ih.biBitCount = 24;
    std::memcpy(dib.data(), &ih, 40);
    const uint8_t row[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    std::memcpy(dib.data() + 40, row, 8);
    TPngImagePtr png(new TPngImage());
    LoadFromClipboardFormat(*png, win::WORD(win::CF_DIB), dib, nullptr);
    EXPECT_EQ(png->Header()->ColorType(), 2);
    EXPECT_EQ(png->GetPixels(1, 0), 0x405060);

    // A 32-bit DIB whose alpha bytes are all 0 is opaque, not invisible.
    ih.biBitCount = 32;
    std::memcpy(dib.data(), &ih, 40);
    const uint8_t row32[8] = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
    std::memcpy(dib.data() + 40, row32, 8);
    LoadFromClipboardFormat(*png, win::WORD(win::CF_DIB), dib, nullptr);
    EXPECT_EQ(png->TransparencyMode(), TPNGTransparencyMode::ptmNone);
    EXPECT_EQ(png->GetPixels(1, 0), 0x405060);

    const int before = png->Width();
    struct Case { const char* what; int width, height, bits; size_t size; bool tooLarge; };
    const Case cases[] = {
        {"rows missing", 2, 4, 24, 48, false},
        {"zero width", 0, 1, 24, 48, false},
        {"unknown depth", 2, 1, 7, 48, false},
        {"header only", 2, 1, 24, 40, false},
        {"60000 x 60000 claimed", 60000, 60000, 32, 48, true},
    };
    for (const Case& c : cases) {
        ih.biWidth = c.width;
        ih.biHeight = c.height;
        ih.biBitCount = win::WORD(c.bits);
        std::vector<uint8_t> bad(c.size);
        std::memcpy(bad.data(), &ih, 40);
        if (c.tooLarge) EXPECT_THROW(LoadFromClipboardFormat(*png, win::WORD(win::CF_DIB), bad, nullptr), EPNGSizeExceeds) << c.what;
        else EXPECT_THROW(LoadFromClipboardFormat(*png, win::WORD(win::CF_DIB), bad, nullptr), vcl::EInvalidGraphic) << c.what;
        EXPECT_EQ(png->Width(), before) << c.what;
    }

    // Damaged PNG data on the clipboard: the reader's error, the picture unchanged.
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    win::EmptyClipboard();
    win::SetClipboardBytes(PngClipboardFormat(), std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    win::CloseClipboard();
    EXPECT_THROW(PastePngFromClipboard(*png), EPngError);
    EXPECT_EQ(png->Width(), before);
}
