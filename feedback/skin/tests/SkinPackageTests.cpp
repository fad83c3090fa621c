// The program's skin packages as the build makes them: they load through the skin resource
// store, every described picture resolves at its size in both styles, the skin classes and
// colours are there, the 9-slice corners are pinned, and a contact sheet is saved for a person.
#include "tools/skinpack/SkinPack.h"

#include "CommonLib/QvControl/resource/tests/SkinFixture.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using qv::TResource;
using rtl::String;
using vcl::TColor;
using vcl::clNone;
namespace fs = std::filesystem;

// Parsed on the first call and kept until the process ends, so the tests and the contact sheet
// share one list in one order. Holding a reference to it is fine for a whole test.
const skinpack::TDescription& Description()
{
    static const skinpack::TDescription desc = skinpack::ParseDescription(
        tsltest::ReadFileBytes(fs::path(TSL_SKIN_SOURCE) / "pictures.skd"), "pictures.skd");
    return desc;
}

using skintest::SkinSection;

// Straight B,G,R,A pixels of a picture.
struct Pixels {
    int W = 0, H = 0;
    // Rows are packed: W * 4 bytes each, with no padding, whatever stride the source surface had.
    // This lets two pictures be compared as plain vectors.
    std::vector<uint8_t> Bits;
    // Does not check the range, so x and y must lie inside W x H; an empty Pixels has no valid
    // position. The bytes EB 63 25 FF give 0xFF2563EB, independent of the machine's byte order.
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &Bits[(size_t(y) * W + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int Alpha(int x, int y) const { return int(At(x, y) >> 24); }
};

// Copies the pixels out of the image, so the result stays valid after the skin cache is unloaded.
// The contact sheet relies on this to hold both styles at once.
Pixels PixelsOf(qv::TPngImage& png)
{
    Pixels out;
    qv::TPngSurface s = png.PixelSurface();
    out.W = s.Width;
    out.H = s.Height;
    out.Bits.resize(size_t(out.W) * out.H * 4);
    // Copied row by row because the surface's stride may differ from W * 4, while the target rows
    // follow each other directly.
    for (int y = 0; y < out.H; ++y) std::copy_n(s.Bits + y * s.Stride, out.W * 4, &out.Bits[size_t(y) * out.W * 4]);
    return out;
}

// 0xAARRGGBB of an opaque "#RRGGBB".
constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Scale must be the factor between the described sizes and the package's pictures. The tests
// multiply sizes, margins and sample positions by it.
struct Style {
    const char* Package;
    int Scale;
};

// Runs each TEST_P once per Style. The store member is constructed before SetUp registers the
// packages and destroyed after the test body, so it encloses everything a test loads.
class SkinPackages : public ::testing::TestWithParam<Style> {
protected:
    void SetUp() override
    {
        qv::SkinFolder = rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/");
        TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/public.rcc"), false);
        TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/" + GetParam().Package), false);
    }
    // Answers an empty Pixels (0 x 0) when the name gives no graphic, another kind of graphic or
    // an empty PNG. A caller that goes on to read pixels needs a picture of the expected size,
    // since At does not check.
    Pixels Picture(const std::string& name)
    {
        // The cast also turns a null graphic into null, so one test below covers both an unknown
        // name and a wrong type.
        auto* png = dynamic_cast<qv::TPngImage*>(qv::GetSkinGraphic(rtl::Utf8ToString(name)));
        if (!png || png->Empty()) return {};
        return PixelsOf(*png);
    }
    skintest::StoreScope store;
};

TEST_P(SkinPackages, EveryDescribedPictureResolvesAtItsScale)
{
    const int scale = GetParam().Scale;
    EXPECT_EQ(qv::StyleName, rtl::Utf8ToString(fs::path(GetParam().Package).stem().string()));
    // Keeps the loops below from passing on a nearly empty description.
    ASSERT_GT(Description().Pictures.size(), 40u);
    for (const skinpack::TPictureDesc& pic : Description().Pictures) {
        // A missing picture comes back as 0 x 0, so it fails the size checks under its own name
        // and the loop goes on to the rest.
        const Pixels p = Picture(pic.Name);
        EXPECT_EQ(p.W, pic.Width * scale) << pic.Name;
        EXPECT_EQ(p.H, pic.Height * scale) << pic.Name;
    }
    // The package's picture folder lists exactly the described pictures.
    String dirs, files;
    // The listing is expected as sorted file names, each followed by "|". For black2.dll the
    // folder asked for is ":/black2/images/". Comparing the whole string catches an extra file as
    // well as a missing one.
    TResource::Enum(rtl::Utf8ToString(":/" + fs::path(GetParam().Package).stem().string() + "/images/"), dirs, files);
    std::string expected;
    std::vector<std::string> names;
    for (const skinpack::TPictureDesc& pic : Description().Pictures) names.push_back(fs::path(pic.Name).filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) expected += n + "|";
    EXPECT_EQ(rtl::StringToUtf8(files), expected);
    EXPECT_EQ(dirs, u"");
    // Both spellings of the pressed blue button are the one picture.
    EXPECT_EQ(TResource::ReadBytes(u"images/btn_blue_perss.png"), TResource::ReadBytes(u"images/btn_blue_press.png"));
    // Each package has its two ini texts.
    for (const char* pkg : {"public", GetParam().Package})
        for (const char* ini : {"main.ini", "color_setting.ini"}) {
            // "public" has no extension and stays as it is, while "black.dll" becomes "black", so
            // both kinds of name go through the same line.
            const std::string stem = fs::path(pkg).stem().string();
            EXPECT_GT(TResource::Size(rtl::Utf8ToString(":/" + stem + "/" + ini)), 0) << stem << "/" << ini;
        }
}

TEST_P(SkinPackages, SkinClassesInheritTheSharedSectionAndColoursResolve)
{
    for (const char* name : {"btn_blue", "btn_Bule", "btn_Gray", "btn_close", "btn_WinClose", "btn_Check"}) {
        qv::TQvValueStrings* s = SkinSection(u"TQvImageButton", rtl::Utf8ToString(name));
        // Asserted, not just expected, because the next line dereferences s.
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->GetValue(u"Font.Name"), u"Segoe UI") << name;
    }
    // The same text is expected in both styles, although the pictures of black2.dll are twice as
    // large: the section holds the margin in 1x pixels.
    EXPECT_EQ(SkinSection(u"TQvImageButton", u"btn_blue")->GetValue(u"ImageOption.Left"), u"38");
    for (const char* name : {"FormSkin_Tip", "FormSkin_MsgBox"})
        EXPECT_NE(SkinSection(u"TQvFormSkin", rtl::Utf8ToString(name)), nullptr) << name;

    // TColor values: red in the lowest byte.
    const struct {
        const char16_t* name;
        // The accent #2563EB is therefore written 0xEB6325 here, the reverse of the order Opaque
        // takes.
        TColor color;
    } colours[] = {
        {u"form.cl_tip_bg", 0xFFFFFF},       {u"text.cl_txt_normal", 0x37291F}, {u"text.cl_txt_hot", 0xD84E1D},
        {u"main.round_rect", 0xEBE6E2},      {u"text.cl_txt_error", 0x2626DC}, {u"button.cl_txt_blue", 0xFFFFFF},
        {u"shared.cl_accent", 0xEB6325},     {u"menu.cl_bg", 0xFFFFFF},        {u"combo.cl_item_hover", 0xFEF3EE},
    };
    // The 7 stands where the other lookups pass clNone. No expected colour equals it, so a name
    // that fell back to it would fail the comparison.
    for (const auto& c : colours) EXPECT_EQ(TResource::GetColor(c.name, 7, true), c.color) << rtl::StringToUtf8(c.name);
}

TEST_P(SkinPackages, StatesOfAControlLookDistinct)
{
    const std::vector<std::vector<std::string>> families = {
        {"btn_blue_normal", "btn_blue_hover", "btn_blue_press", "btn_blue_disabled"},
        {"btn_gray_normal", "btn_gray_hover", "btn_gray_press", "btn_gray_disabled"},
        {"btn_win_close_normal", "btn_win_close_hover", "btn_win_close_press", "btn_win_close_disabled"},
        {"textinput_normal", "textinput_focus", "textinput_error"},
        {"droplist_normal", "droplist_focus", "droplist_expand"},
        {"checkbox_unchecked", "checkbox_selected", "checkbox_selected_disabled"},
        {"btn_wallpaper_more_normal", "btn_wallpaper_more_hover"},
    };
    // Compares each pair within a family once: four states make six comparisons. Two pictures that
    // both fail to load have equal, empty Bits and so fail too.
    for (const auto& family : families)
        for (size_t i = 0; i < family.size(); ++i)
            for (size_t j = i + 1; j < family.size(); ++j)
                EXPECT_NE(Picture("images/" + family[i] + ".png").Bits, Picture("images/" + family[j] + ".png").Bits)
                    << family[i] << " and " << family[j];
}

// WCAG 2 contrast of two TColor values.
double Contrast(TColor a, TColor b)
{
    auto lum = [](TColor c) {
        auto ch = [](int v) {
            const double s = v / 255.0;
            // Undoes the sRGB curve. A channel value up to 10 (10 / 255 = 0.0392) takes the linear
            // branch, 11 and above the power branch.
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // Red is the lowest byte of a TColor, so the red weight goes with the unshifted value. The
        // weights add up to 1, which gives white a luminance of 1 and black 0.
        return 0.2126 * ch(c & 0xFF) + 0.7152 * ch(c >> 8 & 0xFF) + 0.0722 * ch(c >> 16 & 0xFF);
    };
    const double la = lum(a), lb = lum(b);
    // Taking the larger luminance first makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_P(SkinPackages, TextColoursMeetAAContrastOnTheirBackgrounds)
{
    auto colour = [](const char16_t* n) { return TResource::GetColor(n, clNone, true); };
    const TColor card = colour(u"form.cl_tip_bg");
    for (const char16_t* text : {u"text.cl_txt_normal", u"text.cl_txt_secondary", u"text.cl_txt_hint",
                                 u"text.cl_txt_hot", u"text.cl_txt_error", u"menu.cl_txt", u"combo.cl_txt"})
        EXPECT_GE(Contrast(colour(text), card), 4.5) << rtl::StringToUtf8(text);
    EXPECT_GE(Contrast(colour(u"combo.cl_txt"), colour(u"combo.cl_item_selected")), 4.5);
    // Button captions on every enabled state of their buttons' faces (read from the pictures).
    const int s = GetParam().Scale;
    for (const char* state : {"normal", "hover", "press"}) {
        const Pixels blue = Picture(std::string("images/btn_blue_") + state + ".png");
        const Pixels gray = Picture(std::string("images/btn_gray_") + state + ".png");
        // Turns a picture's 0xAARRGGBB into a TColor by swapping red and blue and dropping alpha:
        // 0xFF2563EB becomes 0xEB6325. The sampled point should be opaque for the result to be the
        // colour seen.
        auto face = [](const Pixels& p, int x, int y) {
            const uint32_t c = p.At(x, y);
            return TColor((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        };
        // The sample points are in 1x pixels times the scale, so both styles are read at the same
        // spot of the face.
        EXPECT_GE(Contrast(colour(u"button.cl_txt_blue"), face(blue, 55 * s, 20 * s)), 4.5) << state;
        EXPECT_GE(Contrast(colour(u"button.cl_txt_gray"), face(gray, 50 * s, 16 * s)), 4.5) << state;
    }
}

// The 9-slice middle bands stretch without changing the look: every column between the left
// and right margins is the same, and so is every row between the top and bottom margins.
TEST_P(SkinPackages, NineSliceCornersArePinnedAndMiddleBandsStretch)
{
    const int s = GetParam().Scale;
    int checked = 0;
    for (const skinpack::TPictureDesc& pic : Description().Pictures) {
        if (!pic.HasMargins) continue;
        const Pixels p = Picture(pic.Name);
        // Must stop the test on a mismatch: a picture that did not load has no pixels, and the
        // loops below would read outside it.
        ASSERT_EQ(p.W, pic.Width * s) << pic.Name;
        // Margins are left, top, right, bottom in 1x pixels. A left margin of 38 puts the first
        // middle column at 38, or at 76 in the 2x style; r and b are the first column and row past
        // the middle band.
        const int l = pic.Margins[0] * s, t = pic.Margins[1] * s, r = p.W - pic.Margins[2] * s,
                  b = p.H - pic.Margins[3] * s;
        for (int y = 0; y < p.H; ++y)
            for (int x = l + 1; x < r; ++x) ASSERT_EQ(p.At(x, y), p.At(l, y)) << pic.Name << " at " << x << "," << y;
        // Drop-down faces are drawn at their own height (their chevron sits in the middle rows).
        const bool fixedHeight = pic.Name.rfind("images/droplist_", 0) == 0;
        // For a fixed-height picture the condition is false at once, so the row check is skipped
        // while the column check above still applies.
        for (int x = 0; x < p.W && !fixedHeight; ++x)
            for (int y = t + 1; y < b; ++y) ASSERT_EQ(p.At(x, y), p.At(x, t)) << pic.Name << " at " << x << "," << y;
        ++checked;
    }
    // Guards against a description that lost its margins, which would leave the loop with nothing
    // to compare.
    EXPECT_GE(checked, 15);

    // Rounded corners: the outermost corner pixel is clear, the face begins within the radius.
    const Pixels blue = Picture("images/btn_blue_normal.png");
    EXPECT_EQ(blue.Alpha(0, 0), 0);
    EXPECT_EQ(blue.Alpha(blue.W - 1, blue.H - 1), 0);
    EXPECT_EQ(blue.At(6 * s, 1), Opaque(0x2563EB));
    EXPECT_EQ(blue.At(1, 6 * s), Opaque(0x2563EB));
    // The last column of the 38-pixel left margin: by here the face already has its plain colour,
    // column 37 at 1x and 75 at 2x.
    EXPECT_EQ(blue.At(38 * s - 1, 20 * s), Opaque(0x2563EB));
    const Pixels field = Picture("images/textinput_focus.png");
    EXPECT_EQ(field.Alpha(0, 0), 0);
    EXPECT_EQ(field.At(8 * s, 0), Opaque(0x2563EB)) << "a crisp border on the pixel grid";
    // Together with the line above this pins the border's thickness to the scale: rows 0 and 1 at
    // 2x, the same row twice at 1x.
    EXPECT_EQ(field.At(8 * s, s - 1), Opaque(0x2563EB));
    EXPECT_EQ(field.At(8 * s, 3 * s), Opaque(0xFFFFFF));

    // The window's shadow picture: clear inside its 1-pixel border (the shadow window lies over
    // the window), a soft shadow outside that never reaches half opacity, nothing at its corner.
    for (const char* name : {"images/bg_win_main.png", "images/bg_win_messagebox.png"}) {
        const Pixels card = Picture(name);
        EXPECT_EQ(card.Alpha(0, 0), 0) << name;
        EXPECT_EQ(card.Alpha(40 * s, 40 * s), 0) << name;
        EXPECT_EQ(card.Alpha(12 * s, 40 * s), 0) << name << ": clear next to the border";
        EXPECT_EQ(card.At(40 * s, 10 * s), Opaque(0xE2E6EB)) << name;
        int maxOutside = 0, minShadowBelow = 255;
        for (int y = 0; y < card.H; ++y)
            for (int x = 0; x < card.W; ++x) {
                // The card with its border covers 10 to 85 in 1x pixels, 20 to 171 at 2x; the
                // frame around it holds the shadow.
                const bool outside = x < 10 * s || y < 10 * s || x >= 86 * s || y >= 86 * s;
                if (outside) maxOutside = std::max(maxOutside, card.Alpha(x, y));
            }
        // The first row below the card, at its horizontal middle: (10 + 86) / 2 = 48.
        minShadowBelow = card.Alpha(48 * s, 86 * s);
        EXPECT_LT(maxOutside, 128) << name;
        EXPECT_GT(minShadowBelow, 10) << name << ": a visible shadow below the card";
    }
}

// Every picture at both scales in one PNG: pictures on a light and on a dark strip.
TEST(SkinContactSheet, AllPicturesAtBothScales)
{
    skintest::StoreScope store;
    // Keeps pixel copies of both styles, as the first style's images are unloaded before the
    // second is registered.
    struct Loaded {
        std::string Name;
        Pixels One, Two;
    };
    std::vector<Loaded> all;
    for (const skinpack::TPictureDesc& pic : Description().Pictures) all.push_back({pic.Name, {}, {}});
    for (int pass = 0; pass < 2; ++pass) {
        // Unloads before registering, so the second pass resolves the names in black2.dll and not
        // from what the first pass cached.
        qv::UnloadSkinCache(true);
        qv::SkinFolder = rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/");
        TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/public.rcc"), false);
        TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + (pass ? "/black2.dll" : "/black.dll")), false);
        for (Loaded& l : all) {
            auto* png = dynamic_cast<qv::TPngImage*>(qv::GetSkinGraphic(rtl::Utf8ToString(l.Name)));
            ASSERT_TRUE(png && !png->Empty()) << l.Name;
            (pass ? l.Two : l.One) = PixelsOf(*png);
        }
    }
    // Layout: cells of (1x, 2x) side by side, rows wrapped at 1200 pixels, twice: light, dark.
    const int gap = 12, maxW = 1200;
    struct Place {
        int x, y;
    };
    std::vector<Place> places;
    int x = gap, y = gap, rowH = 0;
    for (const Loaded& l : all) {
        // A cell is gap, 1x picture, gap, 2x picture, gap; the 2x picture sets its height. A 20 x
        // 10 picture needs 20 + 40 + 36 = 96 by 20 + 24 = 44 pixels.
        const int w = l.One.W + l.Two.W + gap * 3, h = l.Two.H + gap * 2;
        if (x + w > maxW) {
            x = gap;
            y += rowH;
            rowH = 0;
        }
        // Added in the order of all, so places[i] belongs to all[i] when the pictures are drawn.
        places.push_back({x, y});
        x += w;
        rowH = std::max(rowH, h);
    }
    // y is still the top of the last row, so that row's height has to be added. The dark band
    // repeats the light one, shifted down by half.
    const int half = y + rowH + gap, width = maxW, height = half * 2;
    qv::TPngImagePtr sheet(qv::TPngImage::CreateARGB32(width, height));
    qv::TPngSurface out = sheet->PixelSurface();
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const bool dark = py >= half;
            // Squares of 8 pixels, so that transparent parts of a picture can be told from grey
            // ones.
            const bool checker = ((px / 8) + (py / 8)) % 2;
            const uint8_t v = dark ? (checker ? 0x3A : 0x44) : (checker ? 0xE4 : 0xEE);
            uint8_t* d = out.Bits + py * out.Stride + px * 4;
            d[0] = d[1] = d[2] = v;
            d[3] = 255;
        }
    // Does not clip: the places worked out above must keep each picture inside the sheet.
    auto blit = [&](const Pixels& p, int ox, int oy) {
        for (int py = 0; py < p.H; ++py)
            for (int px = 0; px < p.W; ++px) {
                const uint32_t c = p.At(px, py);
                const int a = int(c >> 24);
                uint8_t* d = out.Bits + (oy + py) * out.Stride + (ox + px) * 4;
                // Straight alpha over an opaque background; the 127 rounds to nearest. A 255 at
                // alpha 128 over 0x44 gives (32640 + 8636 + 127) / 255 = 162, where cutting off
                // would give 161. Alpha 0 leaves the background exactly as it was.
                for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t((int(c >> (8 * ch) & 0xFF) * a + d[ch] * (255 - a) + 127) / 255);
            }
    };
    for (int band = 0; band < 2; ++band)
        for (size_t i = 0; i < all.size(); ++i) {
            const int ox = places[i].x, oy = places[i].y + band * half;
            blit(all[i].One, ox + gap, oy + gap);
            blit(all[i].Two, ox + gap * 2 + all[i].One.W, oy + gap);
        }
    const fs::path file = tsltest::ArtefactPath("skin_contact_sheet.png");
    const rtl::Bytes bytes = sheet->SaveToBytes();
    // The stream is a temporary that closes at the end of this statement, so the size read next is
    // that of the finished file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(fs::file_size(file) > 1000);
}

// The build's packages are the tool's output for the descriptions in the tree, byte for byte.
TEST(SkinPackagesBuild, AreReproducible)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("skin-again-" + std::to_string(::getpid()));
    skinpack::BuildPackages(Description(), TSL_SKIN_SOURCE, dir.string());
    for (const char* pkg : {"public.rcc", "black.dll", "black2.dll"})
        EXPECT_TRUE(tsltest::ReadFileBytes(dir / pkg) == tsltest::ReadFileBytes(fs::path(TSL_SKIN_DIR) / pkg)) << pkg;
    // Reached even when a package differs, since the checks above do not end the test.
    fs::remove_all(dir);
}

// Package and scale must be paired correctly, as nothing derives one from the other. The names
// returned here end the test names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Styles, SkinPackages, ::testing::Values(Style{"black.dll", 1}, Style{"black2.dll", 2}),
                         [](const auto& info) { return std::string(info.param.Scale == 1 ? "Black" : "Black2x"); });

} // namespace
