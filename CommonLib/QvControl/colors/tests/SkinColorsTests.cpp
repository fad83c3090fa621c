/*
 * Checks name keys, colour resolving, identifier look-up, the registry reset, change notification,
 * diagnostics and bitmap graying. The fixture builds the process-wide registry before each of its
 * tests and tears it down after, so a test starts with the class library's entries alone. Skin
 * colours are added through DefineSkinColor, which fills the name list and the registry together
 * as a skin load would. The tests then look at the result both through the skin routines and
 * through the class library's own, which are redirected to them. The graying test needs no
 * registry and stands outside the fixture.
 */
#include "CommonLib/QvControl/colors/SkinColors.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qv;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The diagnostic lines go to standard error in this program.
static const bool g_debugOutput = (setenv("TSL_DEBUG_OUTPUT", "1", 1), true);

namespace {
// A fresh registry with the class library's entries, and the class library's routines back after.
class SkinColors : public ::testing::Test {
protected:
    void SetUp() override { InitSkinColors(); }
    void TearDown() override
    {
        // The flag is process-wide and DoneSkinColors leaves it alone, so it is cleared here or
        // later tests would print diagnostics.
        DesignModeSeen = false;
        DoneSkinColors();
    }

    // What the skin ini reader does for one colour line.
    static TColor DefineSkinColor(const rtl::String& name, uint32_t value)
    {
        const TColor key = ColorNameKey(name);
        auto* item = new TRccColorItem;
        item->Ident = name;
        // The line number returned by the list is 0 or more, and that is what marks the item as a
        // defined skin colour rather than a placeholder or library entry.
        item->NameIndex = ColorNameList->Add(name + u"=" + rtl::IntToHex(value, 8));
        item->BGR = item->BGR_org = value;
        item->Color = key;
        // The registry owns the item from here on, and any placeholder of the same name is freed.
        // No change notification is sent.
        ReplaceColorItem(item);
        return key;
    }
};
} // namespace

TEST_F(SkinColors, NameKeys)
{
    // Literal keys pin the hash itself; comparing two computed keys would not notice a changed
    // byte order or checksum.
    EXPECT_EQ(uint32_t(ColorNameKey(u"abc")), 0xFF957AB0u);
    EXPECT_EQ(uint32_t(ColorNameKey(u"text.cl_txt_normal")), 0xFF2AF18Eu);
    EXPECT_EQ(ColorNameKey(u"TEXT.CL_TXT_NORMAL"), ColorNameKey(u"text.cl_txt_normal"));
    // Only ASCII letters are folded: a non-ASCII capital keeps its own key.
    EXPECT_NE(ColorNameKey(u"\u00C4"), ColorNameKey(u"\u00E4"));
}

TEST_F(SkinColors, ResolvingAndAlpha)
{
    EXPECT_EQ(SkinColorToRGB(TColor(0xFF00000F)), TColor(win::GetSysColor(15)));
    EXPECT_EQ(SkinColorToRGB(TColor(0x80123456)), TColor(0x80123456));
    EXPECT_EQ(SkinColorToRGB(vcl::clNone), vcl::clNone);
    // Resolving an unknown key only reports the fallback; it does not register a placeholder.
    EXPECT_EQ(SkinColorToRGB(ColorNameKey(u"nobody.defines_me")), kUnresolvedColor);

    // The value carries alpha $40, so the registry must hand back all 32 bits and ColorAlpha must
    // give 64.
    const TColor tip = DefineSkinColor(u"form.cl_tip_bdr", 0x40FFFFFF);
    const TColor txt = DefineSkinColor(u"text.cl_txt_normal", 0x00112233);
    EXPECT_EQ(uint32_t(SkinColorToRGB(tip)), 0x40FFFFFFu);
    EXPECT_EQ(SkinColorToRGB(txt), 0x00112233);

    // The last row is a system colour: its own high byte is $FF, but the alpha comes from the
    // resolved value, whose high byte of 0 counts as opaque.
    struct Case {
        TColor color;
        int alpha;
    } cases[] = {{vcl::clNone, 0}, {vcl::clDefault, 255}, {0x00FF0000, 255}, {TColor(0x80FF0000), 128}, {tip, 64}, {txt, 255},
                 {TColor(0xFF00000F), 255}};
    for (const Case& c : cases) EXPECT_EQ(ColorAlpha(c.color), c.alpha) << std::hex << uint32_t(c.color);
}

TEST_F(SkinColors, IdentsBothWays)
{
    TColor c = 0;
    EXPECT_TRUE(SkinIdentToColor(u"clRed", c));
    EXPECT_EQ(c, 0x0000FF);
    EXPECT_TRUE(SkinIdentToColor(u"CLBTNFACE", c));
    EXPECT_EQ(c, vcl::clBtnFace);

    // A number is itself and registers nothing.
    const int before = ColorRegistry->Counter();
    EXPECT_TRUE(SkinIdentToColor(u"12345", c));
    EXPECT_EQ(c, 12345);
    // Parsed as a number, then found under clBtnShadow's value entry, so nothing is added.
    EXPECT_TRUE(SkinIdentToColor(u"$FF000010", c));
    EXPECT_EQ(c, vcl::clBtnShadow);
    EXPECT_EQ(ColorRegistry->Counter(), before);

    // An unknown name becomes a placeholder under its key and streams back as its name.
    EXPECT_TRUE(SkinIdentToColor(u"form.cl_later", c));
    EXPECT_EQ(c, ColorNameKey(u"form.cl_later"));
    EXPECT_EQ(ColorRegistry->Counter(), before + 1);
    const PRccColorItem item = FindColorItem(c);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->NameIndex, kColorPlaceholder);
    EXPECT_EQ(SkinColorToRGB(c), kUnresolvedColor);

    rtl::String ident;
    // Found through the entry registered under the value, not the one under the name key.
    EXPECT_TRUE(SkinColorToIdent(0x0000FF, ident));
    EXPECT_EQ(ident, u"clRed");
    EXPECT_TRUE(SkinColorToIdent(c, ident));
    EXPECT_EQ(ident, u"form.cl_later");
    EXPECT_FALSE(SkinColorToIdent(0x123456, ident));

    // Placeholders give the caller's default; defined names give their key.
    EXPECT_EQ(ColorByName(u"form.cl_later", 7), 7);
    EXPECT_EQ(ColorByName(u"clWhite", 7), 0xFFFFFF);
    // 255 is clRed's value and therefore registered; the next number is not and falls back to 7.
    EXPECT_EQ(ColorByName(u"$0000FF", 7), 0x0000FF);
    EXPECT_EQ(ColorByName(u"$00123456", 7), 7);
    // Replaces the placeholder made above under the same key, so the colour already held in c now
    // resolves too.
    const TColor later = DefineSkinColor(u"form.cl_later", 0x00ABCDEF);
    EXPECT_EQ(ColorByName(u"FORM.CL_LATER", 7), later);
    EXPECT_EQ(SkinColorToRGB(later), 0x00ABCDEF);
}

TEST_F(SkinColors, ResetForgetsSkinColoursButKeepsTheirNames)
{
    const TColor key = DefineSkinColor(u"text.cl_txt_normal", 0x00112233);
    TColor c = 0;
    SkinIdentToColor(u"form.cl_unknown", c);
    // 52 class library colours under two keys each, plus one skin colour and one placeholder.
    EXPECT_EQ(ColorRegistry->Counter(), 104 + 2);

    MergeVclColor();
    // The count stays the same because the skin colour is turned into a placeholder, not dropped.
    EXPECT_EQ(ColorRegistry->Counter(), 104 + 2);
    EXPECT_EQ(SkinColorToRGB(key), kUnresolvedColor);
    const PRccColorItem item = FindColorItem(key);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->NameIndex, kColorPlaceholder);
    rtl::String ident;
    EXPECT_TRUE(SkinColorToIdent(key, ident));
    EXPECT_EQ(ident, u"text.cl_txt_normal");

    // A later definition of the name resolves the key a form already holds.
    DefineSkinColor(u"text.cl_txt_normal", 0x00445566);
    EXPECT_EQ(SkinColorToRGB(key), 0x00445566);
    // Still 106: the definition took the placeholder's place instead of being added beside it.
    EXPECT_EQ(ColorRegistry->Counter(), 104 + 2);
}

TEST_F(SkinColors, TheClassLibraryRoutinesUseTheRegistry)
{
    const TColor key = DefineSkinColor(u"text.cl_txt_normal", 0x00112233);
    EXPECT_EQ(vcl::ColorToRGB(key), 0x00112233u);
    EXPECT_EQ(vcl::ColorToString(key), u"text.cl_txt_normal");
    EXPECT_EQ(vcl::StringToColor(u"text.cl_txt_normal"), key);
    EXPECT_EQ(vcl::ColorToString(vcl::clRed), u"clRed");

    std::vector<rtl::String> names;
    vcl::GetColorValues([&](const rtl::String& n) { names.push_back(n); });
    // One skin colour and the 52 class library identifiers, the skin's first.
    ASSERT_EQ(names.size(), 53u);
    EXPECT_EQ(names[0], u"text.cl_txt_normal");
    EXPECT_EQ(names[1], u"clBlack");
    EXPECT_EQ(names[52], u"clWindowText");

    DoneSkinColors();
    // With the previous routine back, the key is no longer looked up: its low byte is taken as a
    // system colour number.
    EXPECT_EQ(vcl::ColorToRGB(key), win::GetSysColor(key & 0xFF));
    EXPECT_THROW(vcl::StringToColor(u"text.cl_txt_normal"), rtl::EConvertError);
    // Restores the state SetUp left, so the fixture's TearDown has a registry to free.
    InitSkinColors();
}

TEST_F(SkinColors, ChangeNotification)
{
    struct Counter {
        int calls = 0;
        static void Changed(void* self) { ++static_cast<Counter*>(self)->calls; }
    } counter;
    AddSkinColorsChangeHandler(&Counter::Changed, &counter);
    const uint32_t stamp = SkinColorsStamp();
    // The reset notifies by itself, so together with the explicit call below the handler runs
    // twice.
    MergeVclColor();
    EXPECT_NE(SkinColorsStamp(), stamp);
    NotifySkinColorsChanged();
    EXPECT_EQ(counter.calls, 2);
    // The counter is a local object, so its handler has to go before the test ends; the last
    // notification shows that it did.
    RemoveSkinColorsChangeHandler(&Counter::Changed, &counter);
    NotifySkinColorsChanged();
    EXPECT_EQ(counter.calls, 2);
}

TEST_F(SkinColors, DiagnosticsOnlyAtDesignTime)
{
    const TColor unknown = ColorNameKey(u"abc");
    TColor c = 0;
    CaptureStderr();
    SkinColorToRGB(unknown);
    // Silent, but the placeholder is registered all the same and turns up in the reset's list
    // below.
    SkinIdentToColor(u"form.cl_quiet", c);
    EXPECT_EQ(GetCapturedStderr(), "");

    DesignModeSeen = true;
    CaptureStderr();
    SkinColorToRGB(unknown);
    // c now holds the key of form.cl_loud, which the expected text below is built from.
    SkinIdentToColor(u"form.cl_loud", c);
    MergeVclColor();
    const std::string out = GetCapturedStderr();
    const std::string key = rtl::StringToUtf8(rtl::IntToHex(uint32_t(c), 8));
    // rfind with position 0 succeeds only at the start of the text, so this checks that the two
    // warnings come first and in call order.
    EXPECT_EQ(out.rfind("warning non-color: [FF957AB0]\nwarning non-color: form.cl_loud [" + key + "]\n", 0), 0u) << out;
    // The reset numbers the placeholders it keeps (in the registry's order).
    EXPECT_NE(out.find("MergeVclColor, non-color[1]: form.cl_"), std::string::npos) << out;
    EXPECT_NE(out.find("MergeVclColor, non-color[2]: form.cl_"), std::string::npos) << out;
    EXPECT_NE(out.find(": form.cl_quiet\n"), std::string::npos) << out;
}

TEST(GrayscaleBitmap, GraysColourAndKeepsAlpha)
{
    for (const vcl::TPixelFormat format : {vcl::pf32bit, vcl::pf24bit, vcl::pf8bit}) {
        vcl::TBitmap bitmap(2, 1);
        // Pixels are written as 32-bit and converted afterwards, so one pair of values serves all
        // three formats.
        bitmap.SetPixelFormat(vcl::pf32bit);
        auto* p = static_cast<uint32_t*>(bitmap.ScanLine(0));
        p[0] = 0x80C86432; // A 128, R 200, G 100, B 50
        p[1] = 0xFF0000FF; // blue
        if (format != vcl::pf32bit) bitmap.SetPixelFormat(format);
        GrayscaleBitmap(&bitmap, false);
        const uint8_t* q = static_cast<uint8_t*>(bitmap.ScanLine(0));
        if (format == vcl::pf32bit) {
            EXPECT_EQ(static_cast<uint32_t*>(bitmap.ScanLine(0))[0], 0x807C7C7Cu); // gray 124, alpha kept
            // Pure blue: 28 * 255 = 7140, and 7140 div 256 = 27, which is $1B.
            EXPECT_EQ(static_cast<uint32_t*>(bitmap.ScanLine(0))[1], 0xFF1B1B1Bu);
        } else {
            // The 8-bit bitmap has been turned into a 24-bit one by the graying.
            EXPECT_EQ(bitmap.PixelFormat(), vcl::pf24bit);
            EXPECT_EQ(q[0], q[1]);
            EXPECT_EQ(q[1], q[2]);
        }
    }
    // A null bitmap must be ignored without a crash.
    GrayscaleBitmap(nullptr, true);
}
