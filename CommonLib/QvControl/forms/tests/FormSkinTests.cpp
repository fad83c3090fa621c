// The form skin on the headless display: regions, the flash fix, one skin per form, the alpha
// mirror, maximising per monitor, the message table on a recording skin, the shadow's
// placement and picture, the option objects and the listed buttons.

#include "CommonLib/QvControl/forms/tests/FormsFixture.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/win/gdi/Gdi.h"

#include <string>
#include <vector>

using namespace qv;
using formstest::Display;
using formstest::FormsTest;
using formstest::PixelAt;
using formstest::WindowRect;

namespace {

// The product's frame: corners 16 x 16, a shadow 10 pixels beyond the form on each side.
void ProductFrame(TQvFormSkin& skin)
{
    // Both this frame and the regions compared below rest on these sizes, so the pixel and
    // rectangle numbers in the tests change if they do. With margins of 10, a form 643 x 429 gets
    // a shadow window of 663 x 449.
    skin.EllipseSize()->SetSize(16, 16);
    for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 10);
    skin.ShadowFrame()->SetEnabled(true);
}

// Takes over expected and deletes it, so a caller must pass a fresh region on each call. A null
// expected means that the window must have no region at all, which is a different result from an
// empty region.
bool RegionEquals(win::HWND h, win::HRGN expected)
{
    // GetWindowRgn copies into a region that already exists, hence the empty one made first; it
    // answers ERROR when the window has none.
    win::HRGN got = win::CreateRectRgn(0, 0, 0, 0);
    const bool has = win::GetWindowRgn(h, got) != win::ERROR;
    const bool same = has && expected && win::EqualRgn(got, expected);
    win::DeleteObject(got);
    if (expected) win::DeleteObject(expected);
    return expected ? same : !has;
}

// Timers fired by hand: the flash timer's 50 ms pass when the test says so.
struct TManualTimers {
    // Static because the service's callbacks below capture nothing and have no other way to reach
    // the recorded call.
    static inline win::TIMERCONTEXTPROC proc = nullptr;
    static inline void* context = nullptr;
    static inline win::UINT elapse = 0;
    TQvTimer::TTimerService previous;
    TManualTimers()
    {
        previous = TQvTimer::SetTimerService({[](win::UINT e, win::TIMERCONTEXTPROC p, void* c) -> win::UINT_PTR {
                                                  proc = p;
                                                  context = c;
                                                  elapse = e;
                                                  // A non-zero id tells the timer that it was started;
                                                  // Fire passes the same id back.
                                                  return 77;
                                              },
                                              [](win::UINT_PTR) -> win::BOOL {
                                                  // Clearing proc is what makes Running answer false
                                                  // and turns a later Fire into nothing.
                                                  proc = nullptr;
                                                  return win::TRUE;
                                              }});
    }
    // The service is shared by the whole class, so the previous one must return before another
    // test starts a timer.
    ~TManualTimers() { TQvTimer::SetTimerService(previous); }
    static bool Running() { return proc != nullptr; }
    static void Fire()
    {
        if (proc) proc(context, 77, 0);
    }
};

// A skin that records where it asks its shadow to go.
class TRecordingSkin : public TQvFormSkin {
public:
    using TQvFormSkin::TQvFormSkin;
    // Turns the arguments into one string of flag names in a fixed order, then calls the base so
    // that the shadow is really placed. NoSize with NoOrder gives "NoSize NoOrder"; a call with no
    // flag gives "-", which keeps it apart from "", the tests' mark for no call at all.
    void Follow(bool NoSize, bool NoOrder, bool NoMove, bool ForceShow, bool ForceHide, win::HWND* ForceZOrder) override
    {
        std::string r;
        auto add = [&](bool on, const char* name) {
            if (!on) return;
            if (!r.empty()) r += ' ';
            r += name;
        };
        add(NoSize, "NoSize");
        add(NoOrder, "NoOrder");
        add(NoMove, "NoMove");
        add(ForceShow, "ForceShow");
        add(ForceHide, "ForceHide");
        // Only the presence of a window to stand above is recorded, not which window it is.
        add(ForceZOrder != nullptr, "Above");
        Log.push_back(r.empty() ? "-" : r);
        TQvFormSkin::Follow(NoSize, NoOrder, NoMove, ForceShow, ForceHide, ForceZOrder);
    }
    std::vector<std::string> Log;
};

// A listed image button stand-in: red when it paints itself, red where the skin draws it.
class TShadowButton : public vcl::TGraphicControl, public IQvShadowButton {
public:
    explicit TShadowButton(rtl::TComponent* owner) : vcl::TGraphicControl(owner) {}
    void SetShadowPaintHook(const TButtonPaintHook& h) override { Hook = h; }
    void DrawButtonTo(win::HDC dc, int x, int y) override
    {
        // The rectangle starts at the caller's (x, y), not at the button's own position, because
        // the target is another window's picture with its own origin.
        const win::RECT r{x, y, x + Width(), y + Height()};
        // A COLORREF holds red in its low byte, so 0x0000FF here is read back from the window's
        // pixels as 0xFFFF0000.
        win::HBRUSH b = win::CreateSolidBrush(0x0000FF);
        win::FillRect(dc, &r, b);
        win::DeleteObject(b);
        ++ShadowDraws;
    }
    TButtonPaintHook Hook;
    int ShadowDraws = 0, OwnPaints = 0;

protected:
    void Paint() override
    {
        // The hook is asked before anything is drawn. When it answers true the button leaves no
        // pixel in this DC and OwnPaints stays as it was.
        if (Hook && Hook(this, Canvas()->Handle())) return;
        ++OwnPaints;
        Canvas()->Brush()->SetColor(vcl::TColor(0x0000FF));
        Canvas()->FillRect(ClientRect());
    }
};

} // namespace

// Checks the window region after showing, maximising, restoring and minimising. Each case builds
// its own form and skin, so no region carries over from the case before.
TEST_F(FormsTest, FormRegionFollowsCornersAndWindowState)
{
    struct Case {
        const char* name;
        int w, h;
        bool ellipse;
        // A function rather than a region, since RegionEquals deletes what it gets and a case with
        // corners is compared with its shape three times.
        std::function<win::HRGN()> expected;
    };
    // The cuts are not symmetric: for 400 x 300 the upper right one starts at x = 384, 16 from the
    // edge, while the lower ones end at x = 383 and y = 283, 17 from it. EqualRgn compares
    // exactly, so a point moved by one pixel fails the case.
    const win::POINT octagon[8] = {{16, 0}, {384, 0}, {400, 16}, {400, 283}, {383, 300}, {16, 300}, {0, 283}, {0, 16}};
    // The round rectangle goes to 401 x 301 because GDI leaves out the right and bottom edge of
    // the shape; 400 x 300 would lose the form's last column and row.
    const std::vector<Case> cases = {
        {"rounded corners", 16, 16, true, [] { return win::CreateRoundRectRgn(0, 0, 401, 301, 16, 16); }},
        {"chamfered octagon", 16, 16, false, [&] { return win::CreatePolygonRgn(octagon, 8, win::WINDING); }},
        {"no corner size, no region", 0, 0, true, [] { return win::HRGN(nullptr); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TQvLayerForm form(nullptr);
        form.SetBounds(100, 100, 400, 300);
        TQvFormSkin skin(&form);
        skin.EllipseSize()->SetEllipse(tc.ellipse);
        skin.EllipseSize()->SetSize(tc.w, tc.h);
        skin.InitSkin();
        form.Show();
        const win::HWND h = form.Handle();
        EXPECT_TRUE(RegionEquals(h, tc.expected()));
        // Without corners there is no shape to lose or regain, so the window states below have
        // nothing to show.
        if (tc.w == 0) continue;
        win::ShowWindow(h, win::SW_MAXIMIZE);
        // A maximised window must have no region, or its corners would be cut out of the area it
        // fills.
        EXPECT_TRUE(RegionEquals(h, nullptr)) << "maximised";
        win::ShowWindow(h, win::SW_RESTORE);
        EXPECT_TRUE(RegionEquals(h, tc.expected())) << "restored";
        win::ShowWindow(h, win::SW_MINIMIZE);
        EXPECT_TRUE(RegionEquals(h, tc.expected())) << "minimised keeps it";
    }
}

// Follows the window's alpha through the first show: 0 at once, the form's own 200 when the timer
// fires, and 200 straight away on the second show.
TEST_F(FormsTest, FlashFixShowsTheFormTransparentFor50ms)
{
    // Declared before the form and the skin, so it is destroyed after them and a timer they stop
    // while ending still reaches the manual service.
    TManualTimers timers;
    int ownShows = 0;
    TQvLayerForm form(nullptr);
    form.SetBounds(0, 0, 50, 40);
    // Set before the skin is set up: this is the value that must come back after the flash, and
    // unlike 255 it cannot be mistaken for a default.
    form.SetAlphaBlendValue(200);
    form.OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++ownShows; });
    TQvFormSkin skin(&form);
    skin.SetFixFlashBlack(true);
    // set up twice (streamed, then in code): the form's own OnShow is kept, never the flash handler
    skin.Loaded();
    skin.Loaded();
    skin.InitSkin();
    EXPECT_TRUE(skin.InitSkinCalled());
    form.Show();
    // One call shows that the form's handler still runs, and that setting up twice did not chain
    // it twice.
    EXPECT_EQ(ownShows, 1);
    EXPECT_EQ(form.AlphaBlendValue(), 0);
    ASSERT_TRUE(TManualTimers::Running());
    EXPECT_EQ(TManualTimers::elapse, 50u);
    // a second flash while the first runs must not remember alpha 0
    skin.RunFixFlashBlack();
    TManualTimers::Fire();
    EXPECT_EQ(form.AlphaBlendValue(), 200);
    // The timer serves one flash only; left running, it would write the remembered alpha over
    // later changes.
    EXPECT_FALSE(TManualTimers::Running());
    form.Hide();
    form.Show();
    EXPECT_EQ(ownShows, 2);
    EXPECT_EQ(form.AlphaBlendValue(), 200); // only the first show flashes
}

// Covers both kinds of form: a plain one with alpha blending switched on, and a layer form, which
// counts as blended without that.
TEST_F(FormsTest, OneSkinPerFormAndTheAlphaMirror)
{
    vcl::TForm form(nullptr);
    form.SetBorderStyle(vcl::bsNone);
    form.SetAlphaBlend(true);
    TQvFormSkin skin(&form);
    skin.SetName(u"QvFormSkin_Main");
    EXPECT_EQ(FindFormSkin(&form), &skin);
    try {
        // The constructor itself must throw. The object then never comes into being and its
        // destructor does not run, so the first skin has to remain the one found for the form.
        TQvFormSkin second(&form);
        ADD_FAILURE() << "a second skin was made";
    } catch (const rtl::Exception& e) {
        // The text is compared letter for letter, odd wording included, and ends with the name of
        // the skin already there.
        EXPECT_EQ(e.Message(), u"can not create 2rd TQvFormSkin, exists: QvFormSkin_Main");
    }
    EXPECT_EQ(FindFormSkin(&form), &skin);
    form.SetBounds(0, 0, 50, 40);
    form.Show();
    form.SetAlphaBlendValue(128);
    EXPECT_EQ(skin.FormShadowBg()->AlphaBlendValue(), 128);
    // a layer form's own alpha goes to its shadow too
    TQvLayerForm layer(nullptr);
    TQvFormSkin layerSkin(&layer);
    layer.SetBounds(0, 0, 50, 40);
    layer.Show();
    layer.SetAlphaBlendValue(90);
    EXPECT_EQ(layerSkin.FormShadowBg()->AlphaBlendValue(), 90);
}

TEST_F(FormsTest, MaximisingFillsTheMonitorsAreaOnASecondMonitor)
{
    // The second monitor is 1280 x 1024 and starts at x = 1920; its work area is 40 pixels lower.
    // It differs from the primary in size and origin, so an area taken from the wrong monitor
    // shows up in the result.
    const win::RECT second{1920, 0, 3200, 1024}, secondWork{1920, 0, 3200, 984};
    Display()->SetMonitors({win::MonitorDesc{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 96, u"\\\\.\\DISPLAY1"},
                            win::MonitorDesc{second, secondWork, false, 96, u"\\\\.\\DISPLAY2"}});
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full screen" : "work area");
        TQvLayerForm form(nullptr);
        // The left edge at 2000 puts the whole form on the second monitor, which is the one it
        // must then fill.
        form.SetBounds(2000, 100, 400, 300);
        TQvFormSkin skin(&form);
        ProductFrame(skin);
        skin.SetMaxFullScreenMode(full);
        skin.InitSkin();
        form.Show();
        win::ShowWindow(form.Handle(), win::SW_MAXIMIZE);
        EXPECT_EQ(WindowRect(form.Handle()), full ? second : secondWork);
        // never larger than the area, whatever a window manager asks
        win::WINDOWPOS wp{form.Handle(), nullptr, 1920, 0, 5000, 5000, win::SWP_STATECHANGED};
        skin.ClampZoomedSize(wp);
        EXPECT_EQ(wp.cx, 1280);
        EXPECT_EQ(wp.cy, full ? 1024 : 984);
    }
}

// Sends one message per row to a fresh form and compares the last placement the skin asked of its
// shadow. A changed flag in the skin's message handling shows up here as a different string.
TEST_F(FormsTest, MessageRowsTellTheShadowWhereToGo)
{
    struct Row {
        const char* name;
        win::UINT msg;
        win::WPARAM wParam;
        win::LPARAM lParam;
        std::string last; // the last placement asked for ("" for none)
    };
    // Not const and declared outside the rows, because a row carries its address while the window
    // handle is only known once that row's form exists.
    win::WINDOWPOS shown{nullptr, nullptr, 0, 0, 0, 0, win::SWP_SHOWWINDOW | win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOSIZE};
    // In the minimised row the high word of wParam is 1, the minimised flag of WM_ACTIVATE, and no
    // placement may follow. In the SetWindowPos row the message says neither move nor size, yet
    // the shadow is still asked to do both, since only NoOrder is expected.
    const std::vector<Row> rows = {
        {"moved", win::WM_MOVE, 0, 0, "NoSize NoOrder"},
        {"display changed", win::WM_DISPLAYCHANGE, 0, 0, "NoSize NoOrder"},
        {"activated", win::WM_ACTIVATE, win::WA_ACTIVE, 0, "NoSize NoMove"},
        {"activated while minimised", win::WM_ACTIVATE, win::WPARAM(win::MAKELPARAM(win::WA_ACTIVE, 1)), 0, ""},
        {"being hidden", win::WM_SHOWWINDOW, 0, 0, "ForceHide"},
        {"the application deactivated", win::WM_ACTIVATEAPP, 0, 0, "NoSize NoMove Above"},
        {"shown by SetWindowPos", win::WM_WINDOWPOSCHANGED, 0, win::LPARAM(&shown), "NoOrder"},
        {"work area changed", win::WM_SETTINGCHANGE, win::SPI_SETWORKAREA, 0, "-"},
        {"class-library activation", win::CM_ACTIVATE, 0, 0, "NoSize"},
        {"restore command", win::WM_SYSCOMMAND, win::SC_RESTORE, 0, "NoSize NoMove"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TQvLayerForm form(nullptr);
        form.SetBounds(300, 200, 200, 100);
        TRecordingSkin skin(&form);
        ProductFrame(skin);
        skin.InitSkin();
        form.Show();
        shown.hwnd = form.Handle();
        // Showing the form has already placed the shadow several ways; without clearing, a row
        // expecting "" would read one of those entries.
        skin.Log.clear();
        form.Perform(row.msg, row.wParam, row.lParam);
        // Only the last entry counts, so a message may cause more than one placement as long as it
        // ends with this one.
        EXPECT_EQ(skin.Log.empty() ? std::string() : skin.Log.back(), row.last);
        if (row.msg == win::WM_WINDOWPOSCHANGED) EXPECT_TRUE(skin.WasMinimized2());
    }
    TQvLayerForm form(nullptr);
    TRecordingSkin skin(&form);
    skin.InitSkin();
    // A non-zero answer lets the session end; 0 would hold up the user's logoff.
    EXPECT_EQ(form.Perform(win::WM_QUERYENDSESSION), 1);
}

TEST_F(FormsTest, ShadowSitsAroundAndAboveTheFormThroughMovesMinimiseAndTopmost)
{
    TQvLayerForm form(nullptr);
    form.SetBounds(200, 150, 643, 429);
    TQvFormSkin skin(&form);
    ProductFrame(skin);
    skin.InitSkin();
    form.Show();
    TQvFormShadowBg* shadow = skin.FormShadowBg();
    ASSERT_TRUE(shadow->HandleAllocated());
    const win::HWND s = shadow->Handle(), f = form.Handle();
    // The form's rectangle widened by 10 on each side: 200 - 10 = 190, 150 - 10 = 140, 200 + 643 +
    // 10 = 853, 150 + 429 + 10 = 589.
    EXPECT_EQ(WindowRect(s), (win::RECT{190, 140, 853, 589}));
    EXPECT_TRUE(win::IsWindowVisible(s));
    EXPECT_EQ(win::GetWindow(f, win::GW_HWNDPREV), s); // directly above the form
    const win::LONG ex = win::GetWindowLong(s, win::GWL_EXSTYLE);
    EXPECT_TRUE(ex & win::LONG(win::WS_EX_LAYERED));
    EXPECT_TRUE(ex & win::LONG(win::WS_EX_TRANSPARENT));
    EXPECT_TRUE(ex & win::LONG(win::WS_EX_NOACTIVATE));
    // Windows keeps an owned window above its owner, so the shadow cannot fall behind the form it
    // belongs to.
    EXPECT_EQ(win::GetWindow(s, win::GW_OWNER), f);
    // HTTRANSPARENT passes the mouse on to the window below, so the shadow does not swallow clicks
    // although it lies over the form.
    EXPECT_EQ(shadow->Perform(win::WM_NCHITTEST), win::HTTRANSPARENT);

    form.SetBounds(250, 160, 643, 429);
    EXPECT_EQ(WindowRect(s), (win::RECT{240, 150, 903, 599}));

    win::ShowWindow(f, win::SW_MINIMIZE);
    EXPECT_FALSE(win::IsWindowVisible(s));
    // the form's window reopened while still minimised: the shadow stays hidden
    win::SendMessageW(s, win::WM_SHOWWINDOW, win::TRUE, win::SW_PARENTOPENING);
    EXPECT_FALSE(win::IsWindowVisible(s));
    win::ShowWindow(f, win::SW_RESTORE);
    EXPECT_TRUE(win::IsWindowVisible(s));
    // The rectangle from before minimising, not one derived from the place where a minimised
    // window is parked.
    EXPECT_EQ(WindowRect(s), (win::RECT{240, 150, 903, 599}));

    form.SetFormStyle(vcl::fsStayOnTop);
    // Both directions are checked: a shadow left topmost would float over other programs' windows
    // after the form itself has dropped back.
    EXPECT_TRUE(win::GetWindowLong(s, win::GWL_EXSTYLE) & win::LONG(win::WS_EX_TOPMOST));
    form.SetFormStyle(vcl::fsNormal);
    EXPECT_FALSE(win::GetWindowLong(s, win::GWL_EXSTYLE) & win::LONG(win::WS_EX_TOPMOST));

    // a disabled frame: hidden, and any present of its picture is fully transparent
    skin.ShadowFrame()->SetEnabled(false);
    EXPECT_FALSE(win::IsWindowVisible(s));
    shadow->UpdateShadow();
    EXPECT_EQ(shadow->DrawBlend().SourceConstantAlpha, 255); // put back after the present
    win::PixelImage img;
    win::GetWindowPixels(s, img);
    // The colour channels must be 0 as well as the alpha, because UpdateLayeredWindow works with
    // premultiplied pixels and would add leftover colour to the desktop.
    EXPECT_TRUE(std::all_of(img.pixels.begin(), img.pixels.end(), [](uint32_t p) { return p == 0; }));
}

// Reads single pixels of the shadow window: first the border lines beside the form's left edge,
// then the padding and alpha of a shadow picture.
TEST_F(FormsTest, ShadowPictureAndBorderLines)
{
    struct Case {
        const char* name;
        int width;
        bool left;
        int lineX, clearX; // a line pixel and the first clear one beside it, at y = 25
    };
    // form 40 x 30 in a 60 x 50 shadow; margins 10
    const std::vector<Case> cases = {
        {"one pixel", 1, true, 9, 10},
        {"left side off: its edge moves out", 1, false, 8, 9},
        {"three pixels, centred on the widened edge", 3, true, 9, 10},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TQvLayerForm form(nullptr);
        form.SetBounds(100, 100, 40, 30);
        TQvFormSkin skin(&form);
        for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 10);
        skin.ShadowFrame()->SetEnabled(true);
        skin.BorderLines()->SetEnabled(true);
        skin.BorderLines()->SetColor(vcl::TColor(0x0000FF));
        skin.BorderLines()->SetWidth(tc.width);
        skin.BorderLines()->SetSide(0, tc.left);
        skin.InitSkin();
        form.Show();
        const win::HWND s = skin.FormShadowBg()->Handle();
        EXPECT_EQ(PixelAt(s, tc.lineX, 25), 0xFFFF0000u);
        EXPECT_EQ(PixelAt(s, tc.clearX, 25) >> 24, 0u);
    }
    // the nine-slice shadow picture fills the window but for the paddings
    TQvLayerForm form(nullptr);
    form.SetBounds(100, 100, 40, 30);
    TQvFormSkin skin(&form);
    for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 10);
    skin.ShadowFrame()->SetEnabled(true);
    // In PNG terms 6 is colour with alpha and 8 the bits per channel; without an alpha channel the
    // half transparent fill could not be held.
    TPngImage* pic = TPngImage::CreateBlank(6, 8, 30, 30);
    pic->FillRect(win::RECT{0, 0, 30, 30}, 0x80000000u);
    skin.PicShadow()->SetGraphic(pic);
    // Freed before the first rendering, yet the alpha measured at the end must still come from
    // this picture.
    pic->Free();
    // Slices of 10 on a 30 x 30 picture leave a middle of 10 x 10 to stretch, while the borders
    // keep their size.
    skin.PicShadowOption()->SetValue(10, 10, 10, 10);
    skin.PicShadowOption()->SetPad(0, 2); // left padding
    skin.InitSkin();
    form.Show();
    const win::HWND s = skin.FormShadowBg()->Handle();
    EXPECT_EQ(PixelAt(s, 1, 25) >> 24, 0u);
    // A left padding of 2 leaves columns 0 and 1 clear, so the picture starts at x = 2. Its alpha
    // 0x80 is 128, with 2 of tolerance for rounding in the drawing.
    EXPECT_NEAR(double(PixelAt(s, 2, 25) >> 24), 128.0, 2.0);
}

TEST_F(FormsTest, OptionsNotifyOnChangeOnlyAndAssignAcrossClasses)
{
    TQvLayerForm form(nullptr);
    TQvFormSkin skin(&form);
    int changes = 0;
    auto count = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    TEllipseSize* e = skin.EllipseSize();
    e->SetSize(16, 16);
    // Attached after the first SetSize, so that call is not counted and the next one, with equal
    // values, must stay silent.
    e->OnChange = count;
    e->SetSize(16, 16);
    EXPECT_EQ(changes, 0);
    e->SetSize(16, 20);
    EXPECT_EQ(changes, 1);

    TBorderLines lines(nullptr);
    EXPECT_FALSE(lines.Check());
    lines.SetEnabled(true);
    // Check needs three things at once: enabled, a width above 0 and at least one side. The lines
    // below take away the width and then the sides to show that each alone is enough to fail it.
    EXPECT_TRUE(lines.Check());
    lines.SetWidth(0);
    EXPECT_FALSE(lines.Check());
    lines.SetWidth(2);
    for (int i = 0; i < 4; ++i) lines.SetSide(i, false);
    EXPECT_FALSE(lines.Check());
    lines.SetSide(1, true);
    EXPECT_TRUE(lines.Right()); // index 1 is the right side

    TQvFormSkinBkgOpt bkg;
    // The order is left, top, right, bottom, while the indexed margins and sides count left,
    // right, top, bottom. Index 1 therefore means the top for a padding but the right for a
    // margin.
    bkg.SetValue(40, 30, 20, 10);
    bkg.SetPad(0, 5);
    bkg.SetPad(1, 6);
    EXPECT_EQ(bkg.PadTop(), 6); // pad index 1 is the top
    TShadowFrame* sf = skin.ShadowFrame();
    // From this class the padding is added to each value: left 40 + 5 = 45, top 30 + 6 = 36, and
    // right stays 20 as it has no padding.
    sf->Assign(&bkg);
    EXPECT_EQ(sf->Left(), 45);
    EXPECT_EQ(sf->Top(), 36);
    EXPECT_EQ(sf->Right(), 20);
    sf->SetMargin(1, 7);
    EXPECT_EQ(sf->Right(), 7); // margin index 1 is the right side
    TDesignRect plain;
    plain.SetValue(1, 2, 3, 4);
    sf->Assign(&plain);
    EXPECT_EQ(sf->Bottom(), 4);
    sf->SetEnabled(true);
    // The rectangle carries four margin widths, not two corner points, so it must not be used as
    // an area.
    EXPECT_EQ(sf->GetClipRect(), (win::RECT{1, 2, 3, 4}));
    Display()->SetCompositionEnabled(false);
    // A shadow of translucent pixels depends on desktop composition. With it off the frame counts
    // as absent and its margins become 0, even though it is still enabled.
    EXPECT_FALSE(sf->Check(true));
    EXPECT_EQ(sf->GetClipRect(), (win::RECT{}));

    // nothing while the skin is loading
    changes = 0;
    sf->OnChange = count;
    skin.IncludeState(rtl::csLoading);
    sf->SetMargin(0, 99);
    // Both options still hold the counting handler, so one silent result covers the frame and the
    // ellipse.
    e->SetWidth(3);
    EXPECT_EQ(changes, 0);
    skin.ExcludeState(rtl::csLoading);
}

// Follows one button through its listing: hooked on set-up, painted on the shadow instead of the
// form, and let go when its line is removed.
TEST_F(FormsTest, ListedButtonIsSeenOnlyOnTheShadow)
{
    TQvLayerForm form(nullptr);
    form.SetBounds(100, 100, 60, 50);
    auto* button = new TShadowButton(&form);
    // The list refers to buttons by component name, so this must equal the line added further
    // down.
    button->SetName(u"btn_Close");
    button->SetBounds(30, 5, 20, 10);
    button->SetParent(&form);
    TQvFormSkin skin(&form);
    ProductFrame(skin);
    skin.DrawControlList()->Add(u"btn_Close");
    skin.InitSkin();
    EXPECT_TRUE(button->Hook);
    form.Show();
    button->Invalidate();
    win::UpdateWindow(form.Handle());
    // Renders once more after the paint request, so that both pictures are certain to come from a
    // pass with the hook in place.
    form.RenderLayeredForm();
    const win::HWND s = skin.FormShadowBg()->Handle();
    EXPECT_GT(button->ShadowDraws, 0);
    // The button covers x 30 to 49 and y 5 to 14 of the form, so (35, 10) is inside it. The
    // shadow's picture starts 10 pixels further out both ways, which makes the same spot (45, 20)
    // there.
    EXPECT_EQ(PixelAt(s, 10 + 35, 10 + 10), 0xFFFF0000u);  // on the shadow
    EXPECT_NE(PixelAt(form.Handle(), 35, 10), 0xFFFF0000u); // not on the form
    // the line goes: the button is let go
    skin.DrawControlList()->Clear();
    EXPECT_FALSE(button->Hook);
}
