// End to end under an Xvfb the test starts: a person types into the skinned edit and memo through
// real X key events (XTest), selects, turns the wheel and drags the memo's bar; a compose sequence
// of the local input method (XCOMPOSEFILE) commits thirty Chinese characters and an emoji, which
// land whole (cut at MaxLength on a character boundary); é comes from a key mapped as on a French
// keyboard. Screenshots are saved as PNG files.

#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/X11Test.h"
#include "platform/vcl/forms/Forms.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace qv;

namespace {

using backend::testing::X11Test;

const rtl::String kCommit = rtl::String(u"中文输入法提交的三十个汉字在这里一次全部到达编辑框和备注框不") + u"\U0001F600";

class EditX11 : public X11Test {
protected:
    EditX11() : X11Test("800x600x24", 0) {}
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        ASSERT_EQ(kCommit.size(), 32u);
        // Keys the test needs: Multi_key on a free key code, and the key of "2" as on a French
        // keyboard (é unshifted). Done before the program connects, so its map is current.
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(m_view, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(m_view, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        for (int c = maxCode; c >= minCode && !m_multi; --c)
            if (map[(c - minCode) * perCode] == NoSymbol) m_multi = KeyCode(c);
        XFree(map);
        ASSERT_NE(m_multi, 0);
        KeySym multi[1] = {XK_Multi_key};
        XChangeKeyboardMapping(m_view, m_multi, 1, multi, 1);
        m_two = XKeysymToKeycode(m_view, XK_2);
        KeySym french[2] = {XK_eacute, XK_2};
        XChangeKeyboardMapping(m_view, m_two, 2, french, 1);
        XSync(m_view, False);

        // The local input method composes from our own compose file.
        m_compose = std::filesystem::temp_directory_path() / ("tsl-compose-" + std::to_string(getpid()));
        std::ofstream(m_compose) << "<Multi_key> <c> <n> : \"" << rtl::StringToUtf8(kCommit) << "\"\n"
                                 << "<Multi_key> <e> <apostrophe> : \"\xC3\xA9\"\n";
        setenv("XCOMPOSEFILE", m_compose.c_str(), 1);
        setenv("XMODIFIERS", "@im=none", 1);
        setenv("LC_CTYPE", "C.UTF-8", 1);
        ASSERT_NO_FATAL_FAILURE(InstallBackend());
        vcl::InitForms();
        InstallVclHooks(); // the skin's class-library behaviours, as at the program's start
        m_form = new vcl::TForm(nullptr);
        m_form->SetBounds(40, 40, 660, 420);
        m_form->SetColor(vcl::TColor(0xF4F4F4));
        m_edit = new TQvEdit(m_form);
        m_edit->SetParent(m_form);
        m_edit->SetBounds(20, 20, 327, 32);
        m_edit->SetMaxLength(33);
        m_edit->SetTextLeftMargin(6);
        m_edit->SetTextRightMargin(6);
        m_edit->SetColor(vcl::clWhite);
        m_memo = new TQvMemo(m_form);
        m_memo->SetParent(m_form);
        m_memo->SetBounds(21, 80, 603, 139);
        m_memo->SetColor(vcl::clWhite);
        m_memo->SetWordWrap(true);
        m_memo->VScrollBar()->SetAutoHide(true);
        m_form->Show();
        PumpUntil(2000, [&] { return m_form->HandleAllocated() && FormMapped(); });
    }
    void TearDown() override
    {
        delete m_form;
        RemoveVclHooks();
        vcl::DoneForms();
        X11Test::TearDown();
        if (!m_compose.empty()) std::filesystem::remove(m_compose);
        unsetenv("XCOMPOSEFILE");
        unsetenv("XMODIFIERS");
        unsetenv("LC_CTYPE");
    }
    bool FormMapped()
    {
        XWindowAttributes a{};
        const Window w = Window(backend::X11WindowOf(m_form->Handle()));
        return w && XGetWindowAttributes(m_view, w, &a) && a.map_state == IsViewable;
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }
    void Settle() { Pump(150); }
    POINT OnScreen(vcl::TControl* c, int x, int y) { return c->ClientToScreen(POINT{x, y}); }
    void MoveTo(POINT p)
    {
        Input().Move(p.x, p.y);
        Settle();
    }
    void Button(int b, bool down)
    {
        Input().Button(unsigned(b), down);
        Settle();
    }
    void Click(POINT p)
    {
        MoveTo(p);
        Button(1, true);
        Button(1, false);
    }
    void Key(KeyCode code, bool shift = false) { Input().Key(code, shift); }
    void Type(const char* text)
    {
        Input().Type(text);
        Settle();
    }
    void Compose(const char* keys)
    {
        Key(m_multi);
        Type(keys);
    }
    uint32_t Pixel(POINT p) { return X11Test::Pixel(p.x, p.y); }
    void Shot(const char* name)
    {
        Settle();
        const RECT r = m_form->BoundsRect();
        ASSERT_FALSE(SaveScreenshot(name, r.left, r.top, r.right - r.left, r.bottom - r.top).empty());
    }

    KeyCode m_multi = 0, m_two = 0;
    std::filesystem::path m_compose;
    vcl::TForm* m_form = nullptr;
    TQvEdit* m_edit = nullptr;
    TQvMemo* m_memo = nullptr;
};

TEST_F(EditX11, TypingComposingAndAFrenchKeyLandInTheEditAndTheMemo)
{
    Click(OnScreen(m_edit, 40, 16));
    ASSERT_TRUE(m_edit->Focused());
    Type("ab");
    EXPECT_EQ(m_edit->Text(), u"ab");
    Compose("cn");
    EXPECT_EQ(m_edit->Text(), u"ab" + kCommit.substr(0, 30)) << "cut at MaxLength 33 before the emoji's two units";
    m_edit->Undo();
    EXPECT_EQ(m_edit->Text(), u"ab") << "the commit was one change";
    Key(m_two); // é on the French key
    Settle();
    EXPECT_EQ(m_edit->Text(), u"ab\u00E9");
    Compose("e'");
    EXPECT_EQ(m_edit->Text(), u"ab\u00E9\u00E9");
    Shot("x11_edit_typed.png");

    Click(OnScreen(m_memo, 30, 10));
    ASSERT_TRUE(m_memo->Focused());
    Type("Hello ");
    Compose("cn");
    EXPECT_EQ(m_memo->Text(), u"Hello " + kCommit) << "the memo takes the commit whole";
    // Shift+Home selects back to the start of the row
    Key(XKeysymToKeycode(m_view, XK_Home), true);
    Settle();
    EXPECT_EQ(m_memo->SelLength(), int(6 + kCommit.size()));
    Shot("x11_memo_composed.png");
}

TEST_F(EditX11, WheelAndBarDragScrollTheMemo)
{
    rtl::String text;
    for (int i = 0; i < 40; ++i) text += (i ? u"\r\n" : u"") + rtl::Utf8ToString("row " + std::to_string(i));
    m_memo->SetText(text);
    Settle();
    TQvScrollBar& bar = *m_memo->VScrollBar();
    ASSERT_TRUE(bar.Visible()) << "the bar shows on overflow";
    Click(OnScreen(m_memo, 30, 10));
    ASSERT_TRUE(m_memo->Focused());
    MoveTo(OnScreen(m_memo, 100, 60));
    Button(5, true);
    Button(5, false);
    EXPECT_EQ(m_memo->TopRow(), 3) << "three rows a notch";
    EXPECT_EQ(bar.Position(), 3);
    // drag the thumb to the bottom
    const RECT thumb = bar.Bar->PartRect(spTrack);
    MoveTo(OnScreen(&bar, 8, thumb.top + 3));
    Button(1, true);
    MoveTo(OnScreen(&bar, 8, bar.Height() - 5));
    Button(1, false);
    EXPECT_EQ(bar.Position(), bar.Max() - bar.PageSize() + 1);
    EXPECT_EQ(m_memo->TopRow(), bar.Position());
    const RECT after = bar.Bar->PartRect(spTrack);
    EXPECT_EQ(after.bottom, bar.Height() - 17) << "the thumb sits at the end of the track";
    Shot("x11_memo_scrolled.png");
    const uint32_t px = Pixel(OnScreen(&bar, 8, (after.top + after.bottom) / 2));
    EXPECT_NE(px, 0xF4F4F4u) << "and is drawn there";
}

} // namespace
