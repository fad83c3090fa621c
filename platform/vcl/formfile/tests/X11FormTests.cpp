// End to end on a real X server (an Xvfb the test starts on a free display and stops by its own
// process id): a form opened from its form file shows its controls, a person types into its edit
// and memo through real X key events (XTest), and the test saves a screenshot of it as a PNG.

#include "platform/backend/x11/testing/X11Test.h"
#include "platform/vcl/formfile/tests/VclTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace vcl;
using namespace vcltest;

namespace {

using backend::testing::X11Test;

class X11Form : public X11Test {
protected:
    X11Form() : X11Test("800x600x24") {}
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        RegisterStandardClasses();
        RegisterEditClasses();
        rtl::RegisterClass<TTestForm>();
        InitForms();
        RegisterFormDesign(u"TTestForm", kTestFormText);
    }
    void TearDown() override
    {
        UnregisterFormDesign(u"TTestForm");
        DoneForms();
        X11Test::TearDown();
    }
    void ProcessMessages() override { Application->ProcessMessages(); }
    void Click(int x, int y) { Input().Click(x, y); }

    void TypeKeysym(KeySym sym) { Input().Keysym(sym); }
    void Type(const char* text) { Input().Type(text); }
};

TEST_F(X11Form, FormFromItsFileShowsTypesAndIsPhotographed)
{
    TTestForm* f = CreateForm<TTestForm>(Application);
    f->Show();
    // The top panel's colour ($00C0C0FF: red FF, green C0, blue C0) shows at the form's place.
    PumpUntil(3000, [&] { return Pixel(100 + 300, 50 + 20) == 0xFFC0C0; });
    ASSERT_EQ(Pixel(100 + 300, 50 + 20), 0xFFC0C0u);

    // Click into the edit and type; then into the memo.
    const POINT e = f->edtMail->ClientToScreen(POINT{5, 5});
    Click(e.x, e.y);
    PumpUntil(1000, [&] { return f->edtMail->Focused(); });
    ASSERT_TRUE(f->edtMail->Focused());
    Type("me@x.org");
    PumpUntil(2000, [&] { return f->edtMail->Text() == u"me@x.org"; });
    EXPECT_EQ(f->edtMail->Text(), u"me@x.org");

    const POINT m = f->memBody->ClientToScreen(POINT{200, 100});
    Click(m.x, m.y); // below the text: the caret goes to the end
    PumpUntil(1000, [&] { return f->memBody->Focused(); });
    ASSERT_TRUE(f->memBody->Focused());
    TypeKeysym(XK_Return);
    Type("hello");
    PumpUntil(2000, [&] { return f->memBody->Lines()->Count() == 3 && f->memBody->Lines()->Strings(2) == u"hello"; });
    ASSERT_EQ(f->memBody->Lines()->Count(), 3);
    EXPECT_EQ(f->memBody->Lines()->Strings(2), u"hello");
    PumpUntil(200, [] { return false; });

    // The screenshot of the form, as the server shows it.
    const std::vector<uint32_t> shot = Grab(100, 50, 400, 300);
    ASSERT_EQ(shot.size(), size_t(400) * 300);
    size_t textPixels = 0;
    for (int y = 52; y < 72; ++y)
        for (int x = 12; x < 208; ++x) {
            // Dark pixels inside the edit: its typed text is drawn.
            const uint32_t p = shot[size_t(y) * 400 + size_t(x)];
            if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) ++textPixels;
        }
    EXPECT_GT(textPixels, 10u);
    const std::string path = backend::testing::SavePng("vcl_x11_form.png", shot, 400, 300);
    ASSERT_FALSE(path.empty());
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    delete f;
}

} // namespace
