// End to end under an Xvfb the test starts: a person types into the skinned edit and memo through
// real X key events (XTest), selects, turns the wheel and drags the memo's bar; a compose sequence
// of the local input method (XCOMPOSEFILE) commits thirty Chinese characters and an emoji, which
// land whole (cut at MaxLength on a character boundary); é comes from a key mapped as on a French
// keyboard. Screenshots are saved as PNG files.

#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/forms/Forms.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace qv;

namespace {

using backend::testing::XvfbServer;

const rtl::String kCommit = rtl::String(u"中文输入法提交的三十个汉字在这里一次全部到达编辑框和备注框不") + u"\U0001F600";

class EditX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_EQ(kCommit.size(), 32u);
        ASSERT_TRUE(m_xvfb.Start("800x600x24")) << "Xvfb did not start";
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        ASSERT_NE(m_view, nullptr);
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
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11) << "cannot open " << m_xvfb.Display();
        win::SetDisplayBackend(std::move(x11));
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
        if (m_view) XCloseDisplay(m_view);
        vcl::DoneForms();
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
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
    void PumpUntil(int ms, const std::function<bool()>& done)
    {
        for (int waited = 0; waited < ms && !done(); waited += 5) {
            vcl::Application->ProcessMessages();
            usleep(5000);
        }
        vcl::Application->ProcessMessages();
    }
    void Settle() { PumpUntil(150, [] { return false; }); }
    POINT OnScreen(vcl::TControl* c, int x, int y) { return c->ClientToScreen(POINT{x, y}); }
    void MoveTo(POINT p)
    {
        XTestFakeMotionEvent(m_view, -1, p.x, p.y, 0);
        XFlush(m_view);
        Settle();
    }
    void Button(int b, bool down)
    {
        XTestFakeButtonEvent(m_view, unsigned(b), down ? True : False, 0);
        XFlush(m_view);
        Settle();
    }
    void Click(POINT p)
    {
        MoveTo(p);
        Button(1, true);
        Button(1, false);
    }
    void Key(KeyCode code, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(m_view, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(m_view, shiftCode, True, 0);
        XTestFakeKeyEvent(m_view, code, True, 0);
        XTestFakeKeyEvent(m_view, code, False, 0);
        if (shift) XTestFakeKeyEvent(m_view, shiftCode, False, 0);
        XFlush(m_view);
    }
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            const char s[2] = {*p, 0};
            KeySym sym = *p == ' ' ? XK_space : *p == '\'' ? XK_apostrophe : XStringToKeysym(s);
            Key(XKeysymToKeycode(m_view, sym), std::isupper(static_cast<unsigned char>(*p)) != 0);
        }
        Settle();
    }
    void Compose(const char* keys)
    {
        Key(m_multi);
        Type(keys);
    }
    uint32_t Pixel(POINT p)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xDEADBEEF;
        const uint32_t v = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }
    void Shot(const char* name)
    {
        Settle();
        const RECT r = m_form->BoundsRect();
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), r.left, r.top, unsigned(r.right - r.left),
                                unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        TPngImage* png = TPngImage::CreateARGB32(r.right - r.left, r.bottom - r.top);
        for (int y = 0; y < r.bottom - r.top; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(png->GetScanline(y));
            for (int x = 0; x < r.right - r.left; ++x) row[x] = uint32_t(XGetPixel(img, x, y)) | 0xFF000000u;
        }
        XDestroyImage(img);
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        const std::filesystem::path path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / name;
        const rtl::Bytes bytes = png->SaveToBytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        png->Free();
    }

    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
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
