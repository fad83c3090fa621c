// Skinned hints on the headless display: fade steps under a fake clock, the hint window shown on
// demand (title marker, placement with the arrow, a control in place of the label, click-through),
// auto hide by clicks and keys, staying while hovered, the fade-out thread, the binding of
// controls, the show-hint hook, the setter rules, the cursor margin, and a picture of a hint.

#include "CommonLib/QvControl/hints/SkinHint.h"

#include "CommonLib/QvControl/hints/tests/HintPictures.h"

#include "CommonLib/QvControl/forms/FormShadow.h"
#include "CommonLib/QvControl/labels/tests/LabelTestSupport.h"
#include "CommonLib/QvControl/skin/SkinReader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <memory>

using namespace labeltest;
using namespace qv;
using win::RECT;

namespace {

void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        win::TranslateMessage(&m);
        win::DispatchMessageW(&m);
    }
}

// The application's skinned hint window once it shows (for `control` when given); nil after two
// seconds without.
TQvSkinHintWindow* WaitForAppHint(vcl::TControl* control = nullptr)
{
    const uint64_t start = rtl::GetTickCount64();
    while (rtl::GetTickCount64() - start < 2000) {
        Pump();
        rtl::CheckSynchronize(0);
        auto* w = dynamic_cast<TQvSkinHintWindow*>(vcl::Application->CurrentHintWindow());
        if (w && w->Visible() && (!control || w->CurrHintControl() == control)) return w;
        rtl::Sleep(5);
    }
    return nullptr;
}

// A background with a soft shadow edge of 8 pixels around a white body with a grey border.
class SkinHints : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpDisplay(); }
    void SetUp() override
    {
        form.reset(new vcl::TForm(vcl::Application));
        form->SetBounds(100, 100, 500, 400);
        form->Show();
        hint = new TQvSkinHint(form.get());
        UseTestFont(hint->Font());
        hint->AlphaBlendAnimation = false;
        hinttest::UseFixtureSkin(hint);
        Pump();
    }
    void TearDown() override
    {
        delete hint;
        form.reset();
        Pump();
    }
    RECT Anchor() const { return RECT{150, 150, 250, 180}; } // upper left of the form
    std::unique_ptr<vcl::TForm> form;
    TQvSkinHint* hint = nullptr;
};

TEST(HintFade, StepsInAndOut)
{
    rtl::TFakeTickClock clock(1000);
    THintFade in;
    in.Begin(0, 255, 10, 30);
    std::vector<int> seen;
    for (int t = 0; t < 400 && !in.DoneIn(); t += 2) {
        clock.Set(1000 + uint64_t(t));
        const int a = in.NextIn(clock.Now());
        if (a >= 0) seen.push_back(a);
    }
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 255}));
    THintFade out;
    out.Begin(255, 255, 10, 30);
    seen.clear();
    std::vector<uint64_t> times;
    for (int t = 0; t < 400 && !out.DoneOut(); t += 2) {
        const int a = out.NextOut(1000 + uint64_t(t));
        if (a >= 0) {
            seen.push_back(a);
            times.push_back(uint64_t(t));
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{230, 205, 180, 155, 130, 105, 80, 55, 30, 0}));
    EXPECT_EQ(times[1] - times[0], 30u);
}

TEST_F(SkinHints, ShownOnDemandWithTitleArrowAndPlacement)
{
    hint->ShowHint(Anchor(), u"Title##Body of the hint", nullptr, 0);
    TQvSkinHintWindow* w = hint->CustomHintWnd();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Title(), u"Title");
    EXPECT_EQ(w->HintText(), u"Body of the hint");
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(win::IsWindowVisible(w->Handle()));
    EXPECT_TRUE(w->Placement().ShowArrow);
    EXPECT_TRUE(w->Placement().ArrowUpLeft);
    EXPECT_GE(w->Top(), Anchor().bottom + 8); // below the anchor, past the arrow
    EXPECT_EQ(w->AlphaValue(), 255);
    // the label sized itself: the text and the margins
    EXPECT_GE(w->Width(), 2 * hint->TextX());
    EXPECT_EQ(w->HtmLabel()->Caption(), u"Body of the hint");
    // without link click handlers the hint lets clicks through
    EXPECT_TRUE(win::GetWindowLongPtrW(w->Handle(), win::GWL_EXSTYLE) & win::WS_EX_TRANSPARENT);
    // a control handed over shows in place of the label, and the window takes its size
    auto* panel = new vcl::TPanel(form.get());
    panel->SetBounds(0, 0, 120, 70);
    hint->ShowHint(Anchor(), u"x", nullptr, 0, panel);
    EXPECT_FALSE(w->HtmLabel()->Visible());
    EXPECT_EQ(w->Width(), 120);
    EXPECT_EQ(w->Height(), 70);
    hint->HideHint();
    EXPECT_FALSE(w->Visible());
}

TEST_F(SkinHints, AutoHideOnClicksAndKeyPressesElsewhere)
{
    hint->ShowHint(Anchor(), u"Auto hide", nullptr, 5000);
    TQvSkinHintWindow* w = hint->CustomHintWnd();
    ASSERT_TRUE(w->AutoHide);
    // a key release, or a click on the hint itself, keeps it
    win::PostMessageW(form->Handle(), win::WM_KEYUP, 'A', 0);
    win::PostMessageW(w->Handle(), win::WM_LBUTTONDOWN, 0, 0);
    Pump();
    EXPECT_TRUE(w->Visible());
    win::PostMessageW(form->Handle(), win::WM_LBUTTONDOWN, 0, 0);
    Pump();
    EXPECT_FALSE(w->Visible());
    hint->ShowHint(Anchor(), u"Auto hide", nullptr, 5000);
    EXPECT_TRUE(w->Visible());
    win::PostMessageW(form->Handle(), win::WM_KEYDOWN, 'A', 0);
    Pump();
    EXPECT_FALSE(w->Visible());
}

TEST_F(SkinHints, StaysWhileHoveredThenFadesOnTheThread)
{
    hint->AlphaBlendAnimation = true;
    hint->ShowHint(Anchor(), u"Hover me", nullptr, 0);
    TQvSkinHintWindow* w = hint->CustomHintWnd();
    EXPECT_EQ(w->AlphaValue(), 255); // faded in
    // the platform asks it to hide while the mouse rests on it: it stays
    Display()->MouseMove(w->Left() + 5, w->Top() + 5);
    Pump();
    EXPECT_FALSE(w->ShouldHideHint());
    EXPECT_TRUE(w->NeedHide());
    rtl::Sleep(250);
    Pump();
    EXPECT_TRUE(w->Visible());
    // the mouse goes: within the poll the fade-out starts, and the window hides at alpha 0
    Display()->MouseMove(10, 10);
    const uint64_t start = rtl::GetTickCount64();
    while (w->Visible() && rtl::GetTickCount64() - start < 2000) {
        Pump();
        rtl::CheckSynchronize(5);
    }
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(w->AlphaValue(), 0);
    // a window that goes while it fades drops its queued hide
    hint->ShowHint(Anchor(), u"Again", nullptr, 0);
    w->HideHint();
    delete w;
    EXPECT_EQ(hint->CustomHintWnd(), nullptr);
    rtl::Sleep(50);
    Pump();
    rtl::CheckSynchronize(5);
}

TEST_F(SkinHints, BindingThroughTheUseSkinHintComponent)
{
    auto* button = new vcl::TPanel(form.get());
    button->SetParent(form.get());
    button->SetCustomHint(hint); // through the hint unit's assignment
    auto* use = dynamic_cast<TUseSkinHint*>(button->FindComponent(u"QvUseSkinHint"));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->UseSkinHint, hint);
    EXPECT_EQ(use->Owner(), button);
    EXPECT_EQ(button->CustomHint(), nullptr); // bound, the class library's path stays unused
    button->SetCustomHint(hint);
    EXPECT_EQ(button->ComponentCount(), 1); // reused
    // a component of another class with that name is left alone, and CustomHint keeps the hint
    auto* other = new vcl::TPanel(form.get());
    auto* impostor = new rtl::TComponent(other);
    impostor->SetName(u"QvUseSkinHint");
    other->SetCustomHint(hint);
    EXPECT_EQ(FindUseSkinHint(other), nullptr);
    EXPECT_EQ(other->CustomHint(), hint);
    {   // its hint through the class library's window of the component: nothing to show, no loop
        hint->SetLatestHintControl(other);
        vcl::TCustomHintWindow probe(nullptr, hint);
        hint->SetHintSize(&probe);
        EXPECT_EQ(probe.Width(), 0);
        rtl::CheckSynchronize(0);
        EXPECT_NE(vcl::Application->HintControl(), other);
        EXPECT_EQ(other->CustomHint(), hint);
        hint->SetLatestHintControl(nullptr);
    }
    // a child without a binding of its own uses its parent's while it takes the parent's CustomHint
    auto* child = new vcl::TPanel(form.get());
    child->SetParent(button);
    EXPECT_EQ(FindUseSkinHint(child), use);
    child->SetParentCustomHint(false);
    EXPECT_EQ(FindUseSkinHint(child), nullptr);
    // freeing the hint clears the binding
    TQvSkinHint* gone = new TQvSkinHint(form.get());
    child->SetCustomHint(gone);
    delete gone;
    EXPECT_EQ(FindUseSkinHint(child)->UseSkinHint, nullptr);
    // a control that names the hint while it loads is bound when the hint has loaded
    auto* loading = new vcl::TPanel(form.get());
    loading->IncludeState(rtl::csLoading);
    loading->SetCustomHint(hint);
    EXPECT_EQ(loading->CustomHintField(), hint);
    EXPECT_EQ(OwnUseSkinHint(loading), nullptr);
    loading->ExcludeState(rtl::csLoading);
    hint->Loaded();
    EXPECT_EQ(loading->CustomHintField(), nullptr);
    ASSERT_NE(OwnUseSkinHint(loading), nullptr);
    EXPECT_EQ(OwnUseSkinHint(loading)->UseSkinHint, hint);

    // the show-hint hook: an inactive skin hint leaves the platform's values
    hint->Active = false;
    vcl::THintInfo info;
    info.HintControl = button;
    info.HintMaxWidth = 777;
    info.HideTimeout = 1234;
    String text = u"tip";
    bool can = true;
    ShowHintHook(text, can, info);
    EXPECT_EQ(info.HintMaxWidth, 777);
    EXPECT_EQ(info.HideTimeout, 1234);
    EXPECT_FALSE(info.HintWindowClass);
    hint->Active = true;
    ShowHintHook(text, can, info);
    EXPECT_EQ(info.HintMaxWidth, hint->MaxWidth());
    EXPECT_TRUE(bool(info.HintWindowClass));
    // a control on a hint window shows no hint
    hint->ShowHint(Anchor(), u"host", nullptr, 0);
    auto* onHint = new vcl::TPanel(form.get());
    onHint->SetParent(hint->CustomHintWnd());
    info.HintControl = onHint;
    can = true;
    ShowHintHook(text, can, info);
    EXPECT_FALSE(can);
}

TEST_F(SkinHints, SetterRulesMarginAndMonitors)
{
    // the unit's end frees the application's hint window and takes the hook out again
    EnsureSkinHintWindow(vcl::Application);
    StopHintUnit();
    EXPECT_EQ(vcl::Application->CurrentHintWindow(), nullptr);
    InstallSkinHintHooks();
    const int level = win::GetProcessDpiAwarenessLevel();
    win::SetProcessDpiAwarenessLevel(2);
    StartHintUnit();
    EXPECT_TRUE(HintUnitDpiAware());
    win::SetProcessDpiAwarenessLevel(0);
    EXPECT_FALSE(ProbeDpiAwareness());
    win::SetProcessDpiAwarenessLevel(level);
    hint->SetMaxWidth(5000);
    EXPECT_EQ(hint->MaxWidth(), 300); // wider than the screen
    hint->SetMaxWidth(20);
    EXPECT_EQ(hint->MaxWidth(), 300); // below 2 x TextX
    hint->SetMaxWidth(400);
    EXPECT_EQ(hint->MaxWidth(), 400);
    hint->SetTextX(300);
    EXPECT_EQ(hint->TextX(), 16);
    hint->SetTextX(20);
    EXPECT_EQ(hint->TextX(), 20);
    // the arrow cursor's mask gives at least half its height
    win::SetCursor(win::LoadCursor(nullptr, win::IDC_ARROW));
    EXPECT_EQ(TQvSkinHintWindow::CursorHeightMargin(), win::GetSystemMetrics(win::SM_CYCURSOR));
    // a monitor whose display mode differs from its size is stretched by the system
    std::vector<win::MonitorDesc> mons(1);
    mons[0].bounds = mons[0].work = RECT{0, 0, 1920, 1080};
    mons[0].primary = true;
    mons[0].name = u"\\\\.\\DISPLAY1";
    Display()->SetMonitors(mons);
    const RECT r{10, 10, 20, 20};
    EXPECT_FALSE(IsMonitorScaled(nullptr, &r));
    mons[0].modeWidth = 1280;
    mons[0].modeHeight = 720;
    Display()->SetMonitors(mons);
    EXPECT_TRUE(IsMonitorScaled(nullptr, &r));
    mons[0].modeWidth = 1080;
    mons[0].modeHeight = 1920; // turned: the same size
    Display()->SetMonitors(mons);
    EXPECT_FALSE(IsMonitorScaled(nullptr, &r));
    mons[0].modeWidth = mons[0].modeHeight = 0;
    Display()->SetMonitors(mons);
}

TEST_F(SkinHints, Screenshot)
{
    hint->HintColor = vcl::clWhite;
    hint->ShowHint(Anchor(), u"<B>Skinned hint</B><BR>with a shadow, an arrow and a <A>link</A>.", nullptr, 0);
    TQvSkinHintWindow* w = hint->CustomHintWnd();
    ASSERT_TRUE(w->Visible());
    EXPECT_FALSE(w->DefaultHint());
    EXPECT_TRUE(w->FormSkin()->ShadowFrame()->Enabled());
    Pump();
    TQvFormShadowBg* bg = w->FormSkin()->FormShadowBg();
    ASSERT_TRUE(bg->HandleAllocated());
    EXPECT_TRUE(win::IsWindowVisible(bg->Handle()));
    const win::PixelImage shot = Display()->Screenshot();
    const int x0 = 0, y0 = 100, W = 420, H = 240;
    Target t(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            if (sx < shot.width && sy < shot.height) t.pixels[size_t(y) * size_t(W) + size_t(x)] = shot.At(sx, sy) | 0xFF000000u;
        }
    const std::string path = t.Save("qv_skin_hint.png");
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_GT(DarkPixels(t, RECT{w->Left() - x0, w->Top() - y0, w->Left() - x0 + w->Width(), w->Top() - y0 + w->Height()}), 20);
}

} // namespace

namespace {

// A form file that names a skin hint as a control's CustomHint binds the control once the form has
// loaded, whichever comes first in the file.
TEST_F(SkinHints, FormFilesNameTheSkinHintAsCustomHint)
{
    vcl::RegisterStandardClasses();
    RegisterSkinHintClasses();
    const char16_t* text = uR"(object HintForm: TForm
  Left = 0
  Top = 0
  ClientHeight = 100
  ClientWidth = 200
  object pnlBefore: TPanel
    Left = 0
    Top = 0
    Width = 50
    Height = 20
    CustomHint = shTips
  end
  object shTips: TQvSkinHint
    MaxWidth = 240
    HintPosition = HP_Auto
  end
  object pnlAfter: TPanel
    Left = 0
    Top = 30
    Width = 50
    Height = 20
    CustomHint = shTips
  end
end
)";
    vcl::TForm design(nullptr);
    vcl::ReadComponentFromText(&design, text);
    auto* tips = dynamic_cast<TQvSkinHint*>(design.FindComponent(u"shTips"));
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->MaxWidth(), 240);
    EXPECT_EQ(tips->HintPosition, HP_Auto);
    EXPECT_TRUE(tips->ControlList().empty());
    for (const char16_t* name : {u"pnlBefore", u"pnlAfter"}) {
        auto* panel = dynamic_cast<vcl::TControl*>(design.FindComponent(name));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->CustomHint(), nullptr) << rtl::StringToUtf8(name);
        ASSERT_NE(OwnUseSkinHint(panel), nullptr) << rtl::StringToUtf8(name);
        EXPECT_EQ(OwnUseSkinHint(panel)->UseSkinHint, tips);
    }
}

// The skin binding is published: a form file keeps its class, and the lines of a skin's hint
// section set the component (fonts, background margins, text margins, width).
TEST_F(SkinHints, TheSkinBindingSetsTheComponentFromItsSection)
{
    RegisterSkinHintClasses();
    vcl::TForm design(nullptr);
    auto* tips = new TQvSkinHint(&design);
    tips->SetName(u"shTips");
    tips->AllSkin()->SetSkinClass(u"hint");
    const String text = vcl::WriteComponentToText(&design);
    EXPECT_NE(text.find(u"AllSkin.SkinClass = 'hint'"), String::npos) << rtl::StringToUtf8(text);
    vcl::TForm again(nullptr);
    vcl::ReadComponentFromText(&again, text);
    auto* read = dynamic_cast<TQvSkinHint*>(again.FindComponent(u"shTips"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->AllSkin()->SkinClass(), u"hint");

    const std::pair<const char16_t*, const char16_t*> section[] = {
        {u"Font.Name", u"Segoe UI"},          {u"Font.Height", u"-12"},         {u"FontLink.Name", u"Segoe UI"},
        {u"FontLink.Height", u"-13"},         {u"BackgroundOption.Left", u"12"}, {u"BackgroundOption.Top", u"11"},
        {u"BackgroundOption.Right", u"10"},   {u"BackgroundOption.Bottom", u"9"}, {u"TextX", u"14"},
        {u"TextY", u"12"},                    {u"MaxWidth", u"280"},            {u"ArrowOption.ShowArrow", u"False"},
    };
    TSkinReader reader(read->AllSkin());
    for (const auto& [path, value] : section) {
        reader.SetLine(path, value);
        reader.ReadProperty(read);
    }
    EXPECT_EQ(read->Font()->Name(), u"Segoe UI");
    EXPECT_EQ(read->Font()->Height(), -12);
    EXPECT_EQ(read->FontLink()->Height(), -13);
    EXPECT_EQ(read->BackgroundOption()->Left(), 12);
    EXPECT_EQ(read->BackgroundOption()->Top(), 11);
    EXPECT_EQ(read->BackgroundOption()->Right(), 10);
    EXPECT_EQ(read->BackgroundOption()->Bottom(), 9);
    EXPECT_EQ(read->TextX(), 14);
    EXPECT_EQ(read->TextY(), 12);
    EXPECT_EQ(read->MaxWidth(), 280);
    EXPECT_FALSE(read->ArrowOption()->ShowArrow);
    rtl::TStringList* lines = read->AllSkin()->CurrentValues();
    ASSERT_GT(lines->Count(), 1);
    EXPECT_EQ(lines->Strings(0), u"[hint]");
    EXPECT_EQ(lines->Strings(1), u"class=TQvSkinHint");
}

// The window's own messages: its owner (the form), the drop shadow class style of a plain hint
// only, the frame painted whole from an off-screen copy, controls put on it going to their
// margins, the wheel handed to the control under the mouse, and a destroyed window not visible.
TEST_F(SkinHints, TheHintWindowsOwnerFrameControlsWheelAndEnd)
{
    hint->ShowHint(Anchor(), u"Messages");
    TQvSkinHintWindow* w = hint->CustomHintWnd();
    ASSERT_TRUE(w && w->Visible() && w->HandleAllocated());
    EXPECT_FALSE(w->DefaultHint());
    EXPECT_EQ(win::GetWindow(w->Handle(), win::GW_OWNER), form->Handle());
    EXPECT_EQ(win::GetClassLongPtrW(w->Handle(), win::GCL_STYLE) & win::CS_DROPSHADOW, 0u);

    // the frame: a window painted over in black is painted whole again
    win::HDC dc = win::GetWindowDC(w->Handle());
    RECT all{0, 0, w->Width(), w->Height()};
    win::HBRUSH black = win::CreateSolidBrush(0);
    win::FillRect(dc, &all, black);
    win::DeleteObject(black);
    const int cx = w->Width() / 2, cy = w->Height() / 2;
    EXPECT_EQ(win::GetPixel(dc, cx, cy) & 0xFFFFFF, 0u);
    win::SendMessageW(w->Handle(), win::WM_NCPAINT, 1, 0);
    EXPECT_NE(win::GetPixel(dc, cx, cy) & 0xFFFFFF, 0u);
    win::ReleaseDC(w->Handle(), dc);

    // controls put on the window: at their margins' top left (or 0, 0), with their size, shown
    struct Case {
        bool withMargins;
        int expectLeft, expectTop;
    } cases[] = {{true, 5, 7}, {false, 0, 0}};
    for (const Case& c : cases) {
        auto* put = new vcl::TPanel(form.get());
        put->SetBounds(50, 60, 40, 20);
        put->SetVisible(false);
        put->SetAlignWithMargins(c.withMargins);
        put->Margins()->SetLeft(5);
        put->Margins()->SetTop(7);
        put->SetParent(w);
        EXPECT_EQ(put->Left(), c.expectLeft);
        EXPECT_EQ(put->Top(), c.expectTop);
        EXPECT_EQ(put->Width(), 40);
        EXPECT_TRUE(put->Visible());
        delete put;
    }

    // the wheel over the hint goes to the control under the mouse
    auto* below = new vcl::TPanel(form.get());
    below->SetParent(form.get());
    int wheels = 0;
    below->OnMouseWheel = vcl::TMouseWheelEvent::FromCallable([&](rtl::TObject*, vcl::TShiftState, int delta, win::POINT, bool& handled) {
        wheels += delta;
        handled = true;
    });
    vcl::detail::SetMouseControl(below);
    EXPECT_EQ(win::SendMessageW(w->Handle(), win::WM_MOUSEWHEEL, win::WPARAM(120u << 16), win::MAKELPARAM(160, 160)), 1);
    EXPECT_EQ(wheels, 120);
    vcl::detail::SetMouseControl(nullptr);

    // a plain hint (no active skin) has the drop shadow
    hint->Active = false;
    hint->ShowHint(Anchor(), u"Plain");
    ASSERT_TRUE(w->HandleAllocated());
    EXPECT_TRUE(w->DefaultHint());
    EXPECT_NE(win::GetClassLongPtrW(w->Handle(), win::GCL_STYLE) & win::CS_DROPSHADOW, 0u);
    hint->Active = true;
    hint->ShowHint(Anchor(), u"Skinned");
    EXPECT_EQ(win::GetClassLongPtrW(w->Handle(), win::GCL_STYLE) & win::CS_DROPSHADOW, 0u);

    // the window's end leaves it not visible
    ASSERT_TRUE(w->Visible());
    w->DestroyHandle();
    EXPECT_FALSE(w->Visible());
}

// A control still bound through CustomHint (named while the hint unit's assignment was not in
// place) shows the skinned window: the class library's window of the component paints it bound.
TEST_F(SkinHints, AControlStillNamingTheSkinHintIsBoundWhenItsHintShows)
{
    auto* panel = new vcl::TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(40, 40, 120, 30);
    panel->SetHint(u"Late bound");
    panel->SetShowHint(true);
    RemoveSkinHintHooks();
    panel->SetCustomHint(hint);
    InstallSkinHintHooks();
    ASSERT_EQ(panel->CustomHint(), hint);
    vcl::Application->SetHintPause(20);
    Pump();
    const win::POINT origin = form->ClientToScreen(win::POINT{0, 0});
    Display()->MouseMove(origin.x + 60, origin.y + 50);
    TQvSkinHintWindow* w = WaitForAppHint();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HintText(), u"Late bound");
    EXPECT_EQ(panel->CustomHint(), nullptr);
    ASSERT_NE(OwnUseSkinHint(panel), nullptr);
    EXPECT_EQ(OwnUseSkinHint(panel)->UseSkinHint, hint);
    vcl::Application->CancelHint();
}

// A hint for a control of another form belongs to that form: the window is made again owned by it.
TEST_F(SkinHints, AHintForAControlOfAnotherFormIsOwnedByThatForm)
{
    std::unique_ptr<vcl::TForm> other(new vcl::TForm(vcl::Application));
    other->SetBounds(700, 100, 300, 200);
    other->Show();
    hint->HintPause = 20;
    auto* mine = new vcl::TPanel(form.get());
    auto* theirs = new vcl::TPanel(other.get());
    for (vcl::TPanel* p : {mine, theirs}) {
        p->SetParent(static_cast<vcl::TWinControl*>(p->Owner()));
        p->SetBounds(40, 40, 120, 30);
        p->SetHint(u"Whose hint");
        p->SetShowHint(true);
        p->SetCustomHint(hint);
    }
    Pump();
    for (vcl::TForm* f : {form.get(), other.get(), form.get()}) {
        vcl::Application->CancelHint();
        const win::POINT origin = f->ClientToScreen(win::POINT{0, 0});
        Display()->MouseMove(origin.x + 60, origin.y + 50);
        TQvSkinHintWindow* w = WaitForAppHint(f == other.get() ? theirs : mine);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(win::GetWindow(w->Handle(), win::GW_OWNER), f->Handle());
        EXPECT_GE(w->Top(), origin.y + 70); // shown in its place all the same
        EXPECT_TRUE(w->FormSkin()->FormShadowBg()->HandleAllocated());
    }
    vcl::Application->CancelHint();
}

// The application's own hint machinery with a bound control: hovering shows the skinned window
// after the pause, pointing at the control; leaving lets it fade and go.
TEST_F(SkinHints, HoverOnABoundControlShowsTheSkinnedHint)
{
    auto* panel = new vcl::TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(40, 40, 120, 30);
    panel->SetHint(u"Bound hint");
    panel->SetShowHint(true);
    panel->SetCustomHint(hint);
    hint->HintPause = 50; // the skin hint's pause, not the application's
    int beforeActive = 0;
    hint->OnBeforeActive = TBeforeActiveHintEvent::FromCallable(
        [&](TQvSkinHint*, vcl::TControl* c, TQvSkinHintWindow*, bool, int&, int&) { beforeActive += c == panel; });
    Pump();
    const win::POINT origin = form->ClientToScreen(win::POINT{0, 0});
    Display()->MouseMove(origin.x + 60, origin.y + 50);
    TQvSkinHintWindow* w = WaitForAppHint();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(beforeActive, 1);
    EXPECT_EQ(w->QvSkinHint(), hint);
    EXPECT_EQ(w->HintText(), u"Bound hint");
    EXPECT_TRUE(w->Placement().ShowArrow);
    const RECT anchor = vcl::Application->HintCursorRect();
    EXPECT_EQ(anchor.left, origin.x + 40);
    EXPECT_GE(w->Top(), origin.y + 70); // below the control
    // the mouse goes elsewhere: the hint hides (without animation at once)
    Display()->MouseMove(origin.x + 400, origin.y + 350);
    const uint64_t leave = rtl::GetTickCount64();
    while (w->Visible() && rtl::GetTickCount64() - leave < 2000) {
        Pump();
        rtl::Sleep(5);
    }
    EXPECT_FALSE(w->Visible());
}

} // namespace

namespace {

// A hint for a platform label points at the label's text, not at the whole label.
TEST_F(SkinHints, ALabelsHintAnchorShrinksToItsText)
{
    auto* label = new vcl::TLabel(form.get());
    label->SetParent(form.get());
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 200, 40);
    UseTestFont(label->Font());
    label->SetCaption(u"abcd");
    label->SetAlignment(vcl::taCenter);
    label->SetLayout(vcl::tlCenter);
    const Metrics m = TestFontMetrics();
    const RECT t = LabelTextRect(label);
    EXPECT_EQ(t.Width(), 4 * m.charW);
    EXPECT_EQ(t.left, (200 - 4 * m.charW) / 2);
    EXPECT_EQ(t.top, (40 - m.lineH) / 2);
    int q = 1, x = 100, y = 100, w = 200, h = 40;
    String s = u"x";
    hint->DoCalcPosHint(label, nullptr, q, x, y, w, h, s);
    EXPECT_EQ(x, 100 + t.left);
    EXPECT_EQ(w, t.Width());
    EXPECT_EQ(h, t.Height());
    label->SetCaption(u"");
    EXPECT_EQ(LabelTextRect(label).Width(), 200); // an empty text: the client rectangle
}

} // namespace
