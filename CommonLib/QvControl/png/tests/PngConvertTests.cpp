// Conversions of pictures: copies, pictures from bitmap handles and bitmaps from pictures, the
// transparency operations, the saved picture settings beside other text chunks, and pHYs.
#include "CommonLib/QvControl/png/PngImage.h"

#include "platform/win/gdi/Gdi.h"
#include "platform/win/process/Resources.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv;

namespace {

TPngImagePtr Reread(TPngImage& png)
{
    const auto bytes = png.SaveToBytes();
    TPngImagePtr back(new TPngImage());
    back->LoadFromBytes(bytes.data(), bytes.size());
    return back;
}

std::vector<std::pair<std::string, std::string>> TextChunks(TPngImage& png)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < png.Chunks().Count(); ++i)
        if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetItem(i)); t && t->OwnName() == TChunktEXt::ClassName4)
            out.emplace_back(t->Keyword(), t->Text());
    return out;
}

// A 32-bit DIB section, bottom-up when `bottomUp`, pixels filled by row and column.
win::HBITMAP Dib32(int w, int h, bool bottomUp, void** bits)
{
    win::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = bottomUp ? h : -h;
    info.bmiHeader.biBitCount = 32;
    return win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, bits, nullptr, 0);
}

} // namespace

// [SECTION] copies -----------------------------------------------------------------------------------

TEST(PngConvert, AssignCopiesSettingsAndNilEmpties)
{
    TPngImagePtr src(TPngImage::CreateBlank(6, 8, 4, 4));
    src->SetAlphaBlendValue(90);
    src->SetGrayMode(true);
    src->SetSmoothFilter(TPngSmoothFilter::psfSmooth);
    src->AlphaMode = TPngAlphaMode::pamPremultiplied;
    src->DataInt = 7;
    src->DataStr = u"seven";
    src->DataPtr = src.get();
    TPngImagePtr copy(new TPngImage());
    copy->Assign(static_cast<rtl::TPersistent*>(src.get()));
    EXPECT_EQ(copy->AlphaBlendValue(), 90);
    EXPECT_TRUE(copy->GrayMode());
    EXPECT_EQ(copy->SmoothFilter(), TPngSmoothFilter::psfSmooth);
    EXPECT_EQ(copy->AlphaMode, TPngAlphaMode::pamPremultiplied);
    EXPECT_EQ(copy->DataInt, 7);
    EXPECT_EQ(copy->DataStr, u"seven");
    EXPECT_EQ(copy->DataPtr, src.get());

    int changes = 0;
    copy->OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    copy->Assign(static_cast<rtl::TPersistent*>(nullptr));
    EXPECT_TRUE(copy->Empty());
    EXPECT_EQ(changes, 1);
}

TEST(PngConvert, ClonePngSharesNothingAndKeepsTheSourceFlag)
{
    TPngImagePtr src(TPngImage::CreateBlank(6, 8, 8, 8));
    src->FillRect(win::RECT{0, 0, 8, 8}, 0xFF336699);
    TPngImagePtr copy(new TPngImage());
    copy->ClonePng(src.get());
    EXPECT_TRUE(src->AllowShareSelf);
    EXPECT_NE(copy->GetScanline(0), src->GetScanline(0));
    EXPECT_EQ(copy->GetPixels(3, 3), src->GetPixels(3, 3));
    copy->ClonePng(nullptr);
    EXPECT_TRUE(copy->Empty());
}

// [SECTION] bitmap handles -----------------------------------------------------------------------------

TEST(PngConvert, AssignHandleFollowsTheBitmapsDepthAndAlpha)
{
    // 24-bit DIB: RGB, alpha defined.
    vcl::TBitmap b24(2, 2);
    b24.SetPixelFormat(vcl::pf24bit);
    TPngImagePtr png(new TPngImage());
    png->AssignHandle(b24.Handle(), false, 0, nullptr, vcl::afIgnored, 0);
    EXPECT_EQ(png->Header()->ColorType(), 2);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamDefined);

    // 32-bit DIB section, premultiplied: RGBA in 32-bit storage, premultiplied.
    void* bits = nullptr;
    win::HBITMAP dib = Dib32(2, 2, false, &bits);
    static_cast<uint32_t*>(bits)[0] = 0x80404040u;
    png->AssignHandle(dib, false, 0, nullptr, vcl::afPremultiplied, 0);
    EXPECT_EQ(png->Header()->ColorType(), 6);
    EXPECT_EQ(png->Header()->BitCount(), 32);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);
    uint32_t first;
    std::memcpy(&first, png->GetScanline(0), 4);
    EXPECT_EQ(first, 0x80404040u);
    win::DeleteObject(dib);

    // 32-bit bottom-up section with its alpha ignored: RGBA whose alpha plane comes row by row
    // from the section's alpha bytes (the last memory row is the top row).
    dib = Dib32(2, 3, true, &bits);
    auto* px = static_cast<uint32_t*>(bits);
    for (int row = 0; row < 3; ++row) px[row * 2] = px[row * 2 + 1] = uint32_t(0x10 * (row + 1)) << 24 | 0x00102030u;
    png->AssignHandle(dib, false, 0, nullptr, vcl::afIgnored, 0);
    ASSERT_EQ(png->Header()->ColorType(), 6);
    ASSERT_NE(png->GetAlphaScanline(0), nullptr);
    EXPECT_EQ(png->GetAlphaScanline(0)[0], 0x30);
    EXPECT_EQ(png->GetAlphaScanline(2)[1], 0x10);
    win::DeleteObject(dib);

    // An unreadable handle: a 0 x 0 picture.
    png->AssignHandle(nullptr, false, 0, nullptr, vcl::afIgnored, 0);
    EXPECT_TRUE(png->Empty());
    EXPECT_EQ(png->Width(), 0);
}

TEST(PngConvert, BitmapToPictureToBitmapKeepsAlphaAndTransparency)
{
    // Straight alpha survives bitmap -> picture -> file -> picture -> bitmap.
    vcl::TBitmap b32(3, 1);
    b32.SetPixelFormat(vcl::pf32bit);
    b32.SetAlphaFormat(vcl::afDefined);
    const uint32_t src[3] = {0xFF112233u, 0x80445566u, 0x00000000u};
    std::memcpy(b32.ScanLine(0), src, sizeof src);
    TPngImagePtr png(new TPngImage());
    png->Assign(&b32);
    TPngImagePtr back = Reread(*png);
    vcl::TBitmap out;
    out.Assign(back.get());
    EXPECT_EQ(out.PixelFormat(), vcl::pf32bit);
    EXPECT_EQ(out.AlphaFormat(), vcl::afDefined);
    EXPECT_EQ(std::memcmp(out.ScanLine(0), src, sizeof src), 0);

    // A transparent colour: the picture's tRNS, and the bitmap's transparent colour again.
    vcl::TBitmap key(2, 1);
    key.SetPixelFormat(vcl::pf24bit);
    const uint8_t keyRow[6] = {0xFF, 0x00, 0xFF, 0x12, 0x34, 0x56}; // B, G, R: magenta, then TColor 0x123456
    std::memcpy(key.ScanLine(0), keyRow, sizeof keyRow);
    key.SetTransparentColor(0xFF00FF);
    key.SetTransparent(true);
    png->Assign(&key);
    EXPECT_EQ(png->GetPixels(1, 0), 0x123456);
    EXPECT_EQ(png->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    back = Reread(*png);
    out.Assign(back.get());
    EXPECT_TRUE(out.Transparent());
    EXPECT_EQ(out.TransparentColor(), 0xFF00FF);
    EXPECT_EQ(out.Canvas()->Pixel(1, 0), 0x123456u);

    // A palette picture with one fully transparent entry gives a transparent bitmap whose
    // transparent colour is that entry's colour.
    TPngImagePtr pal(new TPngImage());
    pal->MakeBlank(3, 8, 2, 1);
    pal->Header()->BitmapInfo.bmiColors[4] = win::RGBQUAD{0x30, 0x20, 0x10, 0};
    pal->GetScanline(0)[0] = 4;
    auto* trns = pal->Chunks().Add<TChunktRNS>();
    trns->ResizeData(5);
    std::memset(trns->PaletteValues, 255, 256);
    trns->PaletteValues[4] = 0;
    trns->SetBitTransparency(true);
    vcl::TBitmap palOut;
    palOut.Assign(pal.get());
    EXPECT_TRUE(palOut.Transparent());
    EXPECT_EQ(palOut.TransparentColor(), 0x302010);
}

// [SECTION] transparency -------------------------------------------------------------------------------

TEST(PngConvert, TransparencyOperations)
{
    // Writing a transparent colour: refused with an alpha channel, a tRNS on a palette picture.
    TPngImagePtr rgba(TPngImage::CreateBlank(6, 8, 2, 2));
    try {
        rgba->SetTransparentColor(0x0000FF);
        ADD_FAILURE() << "no error";
    } catch (const EPNGCannotChangeTransparent& e) {
        EXPECT_EQ(rtl::StringToUtf8(e.Message()).rfind("2.701 Setting bit transparency color is not allowed", 0), 0u);
    }
    TPngImagePtr pal(TPngImage::CreateBlank(3, 4, 2, 2));
    pal->Header()->BitmapInfo.bmiColors[2] = win::RGBQUAD{0, 0, 255, 0}; // red
    pal->SetTransparentColor(0x0000FF);
    ASSERT_NE(pal->Header()->ChunkTRNS, nullptr);
    EXPECT_EQ(pal->TransparentColor(), 0x0000FFu);

    // CreateAlpha on RGB gives RGBA with partial transparency; RemoveTransparency takes it back.
    TPngImagePtr rgb(TPngImage::CreateBlank(2, 8, 3, 2));
    rgb->SetPixels(2, 1, 0x445566);
    rgb->CreateAlpha(128);
    EXPECT_EQ(rgb->Header()->ColorType(), 6);
    EXPECT_EQ(rgb->TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    EXPECT_EQ(rgb->GetAlphaScanline(1)[2], 128);
    rgb->RemoveTransparency();
    EXPECT_EQ(rgb->Header()->ColorType(), 2);
    EXPECT_EQ(rgb->AlphaMode, TPngAlphaMode::pamUnknown);
    EXPECT_EQ(rgb->GetPixels(2, 1), 0x445566);
    EXPECT_EQ(Reread(*rgb)->GetPixels(2, 1), 0x445566);

    // RGBA in 32-bit storage: packed to 24 bits with the same colours.
    TPngImagePtr wide(TPngImage::CreateBlank(6, 8, 3, 2, false, false, true));
    ASSERT_EQ(wide->Header()->BitCount(), 32);
    wide->SetPixels(1, 1, 0x0A0B0C);
    wide->CreateTransparency(); // the alpha channel goes, black becomes transparent
    EXPECT_EQ(wide->Header()->ColorType(), 2);
    EXPECT_EQ(wide->Header()->BitCount(), 24);
    EXPECT_EQ(wide->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    EXPECT_EQ(wide->TransparentColor(), 0u);
    EXPECT_EQ(wide->GetPixels(1, 1), 0x0A0B0C);

    // CreateAlpha on a palette picture: every entry gets that alpha, partial transparency.
    pal->CreateAlpha(77);
    EXPECT_EQ(pal->Header()->ChunkTRNS->PaletteValues[9], 77);
    EXPECT_EQ(pal->Header()->ChunkTRNS->DataSize(), 16u);
    EXPECT_EQ(pal->TransparencyMode(), TPNGTransparencyMode::ptmPartial);

    TPngImagePtr none(new TPngImage());
    EXPECT_THROW(none->CreateAlpha(1), EPNGHeaderNotPresent);
    EXPECT_THROW(none->RemoveTransparency(), EPNGHeaderNotPresent);
    EXPECT_THROW(none->CreateTransparency(), EPNGHeaderNotPresent);
}

// [SECTION] text chunks and settings -------------------------------------------------------------------

TEST(PngConvert, SettingsGoIntoOneChunkAndOtherTextsStayAsRead)
{
    TPngImagePtr png(TPngImage::CreateBlank(2, 8, 2, 2));
    png->AddtEXt(u"Comment", u"made by hand");
    int changes = 0;
    png->OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    png->SetGrayMode(true);
    png->SetGrayMode(true);
    EXPECT_EQ(changes, 1);
    auto texts = TextChunks(*png);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"Comment", "made by hand"}));
    EXPECT_EQ(texts[1].first, "ZIDUD");

    // A keyword of its own never takes over another keyword's chunk.
    png->AddtEXt(u"Title", u"x", true);
    png->AddtEXt(u"Title", u"", true); // JumpExists with an empty text: unchanged
    texts = TextChunks(*png);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].first, "Comment");
    EXPECT_EQ(texts[2], (std::pair<std::string, std::string>{"Title", "x"}));

    png->SetAlphaBlendValue(100);
    TPngImagePtr back = Reread(*png);
    EXPECT_TRUE(back->GrayMode());
    EXPECT_EQ(back->AlphaBlendValue(), 100);
    texts = TextChunks(*back);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"Comment", "made by hand"}));
    EXPECT_EQ(texts[1].first, "ZIDUD");
    EXPECT_NE(texts[1].second.find("AlphaBlendValue=100"), std::string::npos);
    EXPECT_EQ(texts[2], (std::pair<std::string, std::string>{"Title", "x"}));
}

TEST(PngConvert, EverySettingsChunkIsReadAndTheSavedValueWins)
{
    // Two settings chunks, as another writer may leave them: readers apply both, in order.
    TPngImagePtr png(TPngImage::CreateBlank(2, 8, 1, 1));
    rtl::Bytes raw = png->SaveToBytes();
    rtl::TBytesStream extra;
    for (const std::string& data : {std::string("ZIDUD\0AlphaBlendValue=10\r\nNote=kept\r\n", 37),
                                   std::string("zidud\0AlphaBlendValue=20\r\nGrayMode=1\r\n", 38)})
        WriteChunk(extra, TChunktEXt::ClassName4, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    const rtl::Bytes inserted = extra.TakeBytes();
    raw.insert(raw.end() - 12, inserted.begin(), inserted.end()); // before IEND
    TPngImagePtr read(new TPngImage());
    read->LoadFromBytes(raw.data(), raw.size());
    EXPECT_EQ(read->AlphaBlendValue(), 20);
    EXPECT_TRUE(read->GrayMode());

    // A new value saved is the value read back; the other lines of both chunks stay.
    read->SetAlphaBlendValue(200);
    TPngImagePtr back = Reread(*read);
    EXPECT_EQ(back->AlphaBlendValue(), 200);
    EXPECT_TRUE(back->GrayMode());
    const auto texts = TextChunks(*back);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].second.find("Note=kept"), std::string::npos);
    EXPECT_EQ(texts[1].second.find("AlphaBlendValue"), std::string::npos);
}

TEST(PngConvert, PixelInformationIsAddedPerMetre)
{
    TPngImagePtr png(TPngImage::CreateBlank(2, 8, 1, 1));
    EXPECT_FALSE(png->HasPixelInformation());
    TChunkpHYs* phys = png->PixelInformation();
    ASSERT_NE(phys, nullptr);
    EXPECT_EQ(phys->UnitType, TUnitType::utMeter);
    EXPECT_TRUE(png->HasPixelInformation());
    phys->PPUnitX = phys->PPUnitY = 3780; // 96 dpi
    TPngImagePtr back = Reread(*png);
    ASSERT_TRUE(back->HasPixelInformation());
    EXPECT_EQ(back->PixelInformation()->PPUnitX, 3780u);
    EXPECT_EQ(png->PixelInformation(), phys);
}

// [SECTION] icons ---------------------------------------------------------------------------------------

namespace {

// A 1-bit top-down DIB of w x h whose bit (x, y) is bit(x, y).
template<class F> win::HBITMAP MaskBitmap(int w, int h, F bit)
{
    win::MAXBITMAPINFO info;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 1;
    info.bmiColors[1] = win::RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    win::HBITMAP mask = win::CreateDIBSection(nullptr, info.Info(), win::DIB_RGB_COLORS, &bits, nullptr, 0);
    const size_t stride = size_t((w + 31) / 32) * 4;
    std::memset(bits, 0, stride * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bit(x, y)) static_cast<uint8_t*>(bits)[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return mask;
}

} // namespace

TEST(PngConvert, IconsWithoutAlphaTakeItFromTheirMask)
{
    // A 4 x 3 colour icon without alpha: blue pixels, the right column masked out.
    void* bits = nullptr;
    win::HBITMAP color = Dib32(4, 3, false, &bits);
    for (int i = 0; i < 12; ++i) static_cast<uint32_t*>(bits)[i] = i % 4 == 3 ? 0 : 0x000000FFu;
    win::HBITMAP mask = MaskBitmap(4, 3, [](int x, int) { return x == 3; });
    win::ICONINFO ii;
    ii.hbmMask = mask;
    ii.hbmColor = color;
    win::HICON icon = win::CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    win::DeleteObject(mask);
    win::DeleteObject(color);

    TPngImagePtr png(new TPngImage());
    win::SIZE size{};
    ASSERT_TRUE(png->AssignIcon(icon, true, &size));
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 3);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(png->GetScanline(y)[x * 4 + 3], x == 3 ? 0 : 255) << x << "," << y;
    EXPECT_EQ(png->GetPixels(1, 1) & 0xFFFFFF, 0xFF0000); // blue, as R | G << 8 | B << 16

    // Into a larger picture: only the icon's area changes.
    TPngImagePtr big(TPngImage::CreateBlank(6, 8, 6, 5));
    big->FillRect(win::RECT{0, 0, 6, 5}, 0xFF00FF00u);
    ASSERT_TRUE(big->AssignIcon(icon, false, nullptr));
    EXPECT_EQ(big->Width(), 6);
    EXPECT_EQ(big->GetScanline(0)[3 * 4 + 3], 0);   // the icon's masked column
    EXPECT_EQ(big->GetScanline(4)[5 * 4 + 3], 255); // outside the icon: as it was
    EXPECT_EQ(big->GetScanline(4)[5 * 4 + 1], 255);
    win::DestroyIcon(icon);

    // A handle that is no icon: False and a 0 x 0 size.
    size = win::SIZE{9, 9};
    EXPECT_FALSE(png->AssignIcon(nullptr, true, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(png->Width(), 4); // unchanged
}

TEST(PngConvert, MonochromeIconsAndIconsWithAlpha)
{
    // Monochrome: the mask's upper half says where the screen shows, its lower half the image.
    win::HBITMAP mask = MaskBitmap(2, 4, [](int x, int y) { return y < 2 ? x == 1 : x == 0 || y == 3; });
    win::ICONINFO ii;
    ii.hbmMask = mask;
    win::HICON mono = win::CreateIconIndirect(&ii);
    win::DeleteObject(mask);
    TPngImagePtr png(new TPngImage());
    ASSERT_TRUE(png->AssignIcon(mono, true, nullptr));
    ASSERT_EQ(png->Height(), 2);
    EXPECT_EQ(png->GetScanline(0)[0 * 4 + 3], 255); // mask 0
    EXPECT_EQ(png->GetScanline(0)[1 * 4 + 3], 0);   // mask 1, image 0: the screen shows
    EXPECT_EQ(png->GetScanline(1)[1 * 4 + 3], 255); // mask 1, image 1: inverted, kept opaque
    win::DestroyIcon(mono);

    // An icon of the class library with straight alpha: the picture keeps its alpha.
    vcl::TIcon icon;
    icon.Bitmap()->SetSize(2, 1);
    const uint32_t px[2] = {0xFF204060u, 0x80FF0000u};
    std::memcpy(icon.Bitmap()->ScanLine(0), px, sizeof px);
    png->Assign(&icon);
    ASSERT_EQ(png->Width(), 2);
    EXPECT_EQ(png->GetScanline(0)[3], 0xFF);
    EXPECT_EQ(png->GetScanline(0)[7], 0x80);
    vcl::TBitmap back;
    back.Assign(png.get());
    EXPECT_EQ(back.AlphaFormat(), vcl::afDefined);
    EXPECT_NEAR(int(static_cast<uint8_t*>(back.ScanLine(0))[6]), 0xFF, 2); // red of the half-transparent pixel
}

TEST(PngConvert, PicturesFromModuleResources)
{
    TPngImagePtr src(TPngImage::CreateBlank(2, 8, 2, 1));
    src->SetPixels(1, 0, 0x123456);
    const rtl::Bytes bytes = src->SaveToBytes();
    auto* module = reinterpret_cast<win::HMODULE>(uintptr_t(0x1000));
    win::AddModuleResource(module, win::RT_RCDATA, u"Logo", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    win::AddModuleResource(module, win::RT_RCDATA, win::ResourceIdName(7), std::vector<uint8_t>(bytes.begin(), bytes.end()));

    TPngImagePtr png(new TPngImage());
    png->LoadFromResourceName(module, u"LOGO");
    EXPECT_EQ(png->GetPixels(1, 0), 0x123456);
    png->LoadFromResourceID(module, 7);
    EXPECT_EQ(png->Width(), 2);
    try {
        png->LoadFromResourceID(module, 8);
        ADD_FAILURE() << "no error";
    } catch (const EPNGCouldNotLoadResource& e) {
        EXPECT_EQ(e.Message(), u"2.701 The png image could not be loaded from the resource ID.");
    }
    EXPECT_THROW(png->LoadFromResourceName(nullptr, u"Logo"), EPNGCouldNotLoadResource); // another module
    win::RemoveModuleResource(module, win::RT_RCDATA, u"Logo");
    EXPECT_THROW(png->LoadFromResourceName(module, u"Logo"), EPNGCouldNotLoadResource);
}
