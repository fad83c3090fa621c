// TQvMemo: sibling bars and background, the bars kept in step with the text, scrolling from the
// bars and the wheel, text-changing bookkeeping, keys, the hidden caret, transparency, Add and
// LoadFromStrings.
//
// [SECTION] creation and properties
// [SECTION] placement and background
// [SECTION] the bars
// [SECTION] messages, keys and changes
// [SECTION] adding and loading text

#include "CommonLib/QvControl/edit/QvMemo.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {
// The memo edits the text itself but shows it with sibling controls: two skinned bars and a
// background image on the same parent, which it must place, show and hide on its own. With
// ScrollBars at ssNone the bars are computed from the text's rows and width; otherwise they copy
// the window's scroll records and lie over its native bars. UpdateScrollBars carries state from
// the text to the bars, and vScroll and hScroll carry it back, with FScrollBarEvent stopping the
// echo between them. Messages that can change the text run through textChangingMessage, which
// updates the bars once after the message has been handled.
int Sign(int v) { return (v > 0) - (v < 0); }

bool IsInteger(const rtl::String& s)
{
    size_t i = 0;
    if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) i = 1;
    // An empty string or a sign alone is no integer; at least one digit must follow. The value's
    // size is not checked, so a very long row of digits passes.
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}
} // namespace

// [SECTION] creation and properties ------------------------------------------------------------
TQvMemo::TQvMemo(rtl::TComponent* AOwner) : vcl::TMemo(AOwner)
{
    FAllSkin = std::make_unique<TQvSkinClass>(this, this);
    ReplaceFont(new TQvFont(this, FAllSkin.get()));
    FAutoAlign = new TQvAutoAlign(this);
    FBackgroundBorderOff = std::make_unique<TDesignRect>();
    // A change of the border offsets moves the bars and the background at once, so the handler is
    // placeBars itself.
    FBackgroundBorderOff->OnChange = rtl::Bind<&TQvMemo::placeBars>(this);
    FBackgroundBorderOff->OwnerOfHandler = this;
    m_controlStyle.Include(vcl::csOpaque);
    FBackground = new TQvStretchImage(this);
    FBackground->SetSubComponent(true);
    FBackground->FreeNotification(this);
    // The one-pixel picture is the mark for "no picture set": UpdateBackground fills such a
    // picture with the memo's colour.
    FBackground->Picture()->TakeGraphic(TPngImage::CreateARGB32(1, 1));
    // The image control's own handler is kept and called from backgroundPictureChanged; without
    // that the control would not learn of its new picture.
    FOldPicChange = FBackground->Picture()->OnChange;
    FBackground->Picture()->OnChange = rtl::Bind<&TQvMemo::backgroundPictureChanged>(this);
    SelfVScrollBar = makeOwnBar(sbVertical, u"SelfVScroll");
    SelfHScrollBar = makeOwnBar(sbHorizontal, u"SelfHScroll");
    // Goes through the setter so that the own bar gets its scroll handler.
    SetVScrollBar(SelfVScrollBar);
    SetHScrollBar(SelfHScrollBar);
    SetWordWrap(false);
    // This setter can run placeBars and UpdateScrollBars, which use the bars, the background and
    // the border offsets, so those have to exist by now.
    SetScrollBars(vcl::ssNone);
    SetBorderStyle(vcl::bsNone);
    SetReadOnly(false);
}

TQvScrollBar* TQvMemo::makeOwnBar(TScrollBarKind Kind, const char16_t* Name)
{
    auto* b = new TQvScrollBar(this);
    b->SetName(Name);
    b->SetSubComponent(true);
    b->FreeNotification(this);
    b->SetKind(Kind);
    b->SetAutoSize(true);
    b->SetAllowArrow(true);
    b->SetAutoArrow(false);
    b->SetAutoHide(false);
    b->SetDoubleBuffered(false);
    // A bar starts hidden; UpdateScrollBars shows it once there is a range to scroll.
    b->SetVisible(false);
    return b;
}

TQvMemo::~TQvMemo()
{
    delete std::exchange(FAutoAlign, nullptr); // while both controls are whole
    // The bars and the background are components of the memo; they go with it.
    if (FBackground) FBackground->Picture()->OnChange = nullptr;
    // A bar assigned from outside can outlive the memo, so its handler, which points to this memo,
    // has to be removed.
    for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
        if (b) b->OnScroll = nullptr;
}

void TQvMemo::DescribeClass(rtl::TClassBuilder<TQvMemo>& c)
{
    // Streaming leaves out a value equal to its default, so the defaults of WordWrap, ScrollBars
    // and BorderStyle must agree with what the constructor sets.
    c.Property(u"NumbersOnly", &TQvMemo::NumbersOnly, &TQvMemo::SetNumbersOnly).Default(false);
    c.Property(u"ImeDisable", &TQvMemo::ImeDisable, &TQvMemo::SetImeDisable).Default(false);
    c.Property(u"HideCaret", &TQvMemo::HideCaret, &TQvMemo::SetHideCaret).Default(false);
    c.Property(u"Background", &TQvMemo::Background, &TQvMemo::SetBackground);
    c.Property(u"BackgroundBorderOff", &TQvMemo::BackgroundBorderOff, &TQvMemo::SetBackgroundBorderOff);
    c.Property(u"BackgroundOption", &TQvMemo::BackgroundOption, &TQvMemo::SetBackgroundOption);
    c.Property(u"Transparent", &TQvMemo::Transparent, &TQvMemo::SetTransparent).Default(false);
    c.Property(u"VScrollBar", &TQvMemo::VScrollBar, &TQvMemo::SetVScrollBar);
    c.Property(u"HScrollBar", &TQvMemo::HScrollBar, &TQvMemo::SetHScrollBar);
    c.Property(u"ShowVScrollBar", &TQvMemo::ShowVScrollBar, &TQvMemo::SetShowVScrollBar).Default(true);
    c.Property(u"ShowHScrollBar", &TQvMemo::ShowHScrollBar, &TQvMemo::SetShowHScrollBar).Default(true);
    c.Property(u"WordWrap", &TQvMemo::WordWrap, &TQvMemo::SetWordWrap).Default(false);
    c.Property(u"AntiCopy", &TQvMemo::AntiCopy, &TQvMemo::SetAntiCopy);
    c.Property(u"PlainText", &TQvMemo::PlainText, &TQvMemo::SetPlainText).Default(false);
    c.Property(u"ScrollBars", &TQvMemo::ScrollBars, &TQvMemo::SetScrollBars).Default(vcl::ssNone);
    c.Property(u"HideScrollBars", &TQvMemo::HideScrollBars, &TQvMemo::SetHideScrollBars).Default(true);
    c.Property(u"BorderStyle", &TQvMemo::BorderStyle, &TQvMemo::SetBorderStyle).Default(vcl::bsNone);
    PublishPositionProperties(c);
    c.Property(u"AutoAlign", &TQvMemo::AutoAlign);
    c.Property(u"AllSkin", &TQvMemo::AllSkin, &TQvMemo::SetAllSkin);
}

void TQvMemo::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

bool TQvMemo::loadingOrReading() const
{
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

void TQvMemo::Loaded()
{
    FAllSkin->LoadSkinValueReported(true);
    vcl::TMemo::Loaded();
    // The setters for ScrollBars and HideScrollBars skip this step while the memo loads, so it is
    // made up for here, when all values are known.
    applyBarSettings();
    placeBars();
    // The bars and the background are siblings, not children, so hiding the memo does not hide
    // them.
    if (!Visible()) {
        if (FBackground) FBackground->Hide();
        for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
            if (b) b->Hide();
    }
    UpdateBackground();
}

void TQvMemo::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TMemo::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    // The own-bar pointers are cleared before the in-use pointers are checked. If the freed bar is
    // both, FVScrollBar then takes the null just stored; in the other order it would keep a dead
    // pointer. If an outside bar is freed, the own bar takes its place.
    if (AComponent == SelfVScrollBar) SelfVScrollBar = nullptr;
    if (AComponent == SelfHScrollBar) SelfHScrollBar = nullptr;
    if (AComponent == FVScrollBar) FVScrollBar = SelfVScrollBar;
    if (AComponent == FHScrollBar) FHScrollBar = SelfHScrollBar;
    if (AComponent == FBackground) FBackground = nullptr;
    if (AComponent == FAutoAlign) FAutoAlign = nullptr;
}

// Value (nil: the own bar) becomes the bar in use, scrolling the memo; the own bar shows only
// while it is the one in use.
void TQvMemo::useBar(TQvScrollBar*& InUse, TQvScrollBar* Own, TQvScrollBar* Value, const TScrollEvent& Handler)
{
    // Value stays null if the own bar is already gone; the memo then has no bar in this direction,
    // which is why users of the two pointers check them.
    if (!Value) Value = Own;
    // The bar that is replaced must stop scrolling this memo.
    if (InUse && InUse != Value) InUse->OnScroll = nullptr;
    InUse = Value;
    if (Own && Own != Value) Own->Hide();
    if (!Value) return;
    // The own bars asked for this notice when they were made; an outside bar needs it so that
    // Notification can drop the pointer when the bar is freed.
    if (Value != Own) Value->FreeNotification(this);
    Value->OnScroll = Handler;
}

void TQvMemo::SetVScrollBar(TQvScrollBar* Value) { useBar(FVScrollBar, SelfVScrollBar, Value, rtl::Bind<&TQvMemo::vScroll>(this)); }
void TQvMemo::SetHScrollBar(TQvScrollBar* Value) { useBar(FHScrollBar, SelfHScrollBar, Value, rtl::Bind<&TQvMemo::hScroll>(this)); }

void TQvMemo::SetShowVScrollBar(bool Value)
{
    FShowVScrollBar = Value;
    // Compared with what the bar really shows, not with the old setting. Turning it on goes
    // through UpdateScrollBars, which may still leave the bar hidden, for example when the memo is
    // not visible.
    if (FVScrollBar && Value != FVScrollBar->Visible()) {
        if (Value) UpdateScrollBars(true);
        else FVScrollBar->Hide();
    }
}

void TQvMemo::SetShowHScrollBar(bool Value)
{
    FShowHScrollBar = Value;
    if (FHScrollBar && Value != FHScrollBar->Visible()) {
        if (Value) UpdateScrollBars(true);
        else FHScrollBar->Hide();
    }
}

void TQvMemo::SetImeDisable(bool Value)
{
    FImeDisable = Value;
    UpdateInputMethod();
}

void TQvMemo::SetHideCaret(bool Value)
{
    FHideCaret = Value;
    SetCursor(Value ? vcl::crArrow : vcl::crDefault);
    // The state is applied again at each WM_SETFOCUS.
    if (!IsLoading() && !IsDesigning()) SetCaretHidden(Value);
}

// [SECTION] placement and background -----------------------------------------------------------
void TQvMemo::SetScrollBars(vcl::TScrollStyle Value)
{
    // The inherited setter runs first because the three calls below read ScrollBars() to choose
    // between the two ways of working.
    vcl::TMemo::SetScrollBars(Value);
    if (loadingOrReading()) return;
    applyBarSettings();
    placeBars();
    UpdateScrollBars(true);
}

void TQvMemo::SetHideScrollBars(bool Value)
{
    FHideScrollBars = Value;
    if (!loadingOrReading()) applyBarSettings();
}

void TQvMemo::CreateWnd()
{
    vcl::TMemo::CreateWnd();
    applyBarSettings();
    placeBars();
}

// Over the window's own bars the own bars keep the bars' thickness, and the bars in use hide with
// nothing to scroll when HideScrollBars asks so.
void TQvMemo::applyBarSettings()
{
    // With ssNone the bars keep the settings from makeOwnBar: they size themselves and do not hide
    // by themselves.
    if (ScrollBars() == vcl::ssNone) return;
    for (TQvScrollBar* b : {SelfVScrollBar, SelfHScrollBar})
        if (b) b->SetAutoSize(false);
    for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
        if (b) b->SetAutoHide(FHideScrollBars);
}

// The own bars in use lie over the strips of the window's own bars, inside BorderWidth.
void TQvMemo::placeOverNativeBars()
{
    const vcl::TScrollStyle s = ScrollBars();
    // The thickness counts as 0 for a native bar that the style does not include, so the same
    // formulas below serve every style.
    const int hh = s == vcl::ssHorizontal || s == vcl::ssBoth ? win::GetSystemMetrics(win::SM_CYHSCROLL) : 0;
    const int vw = s == vcl::ssVertical || s == vcl::ssBoth ? win::GetSystemMetrics(win::SM_CXVSCROLL) : 0;
    const int bw = BorderWidth();
    if (FHScrollBar && FHScrollBar == SelfHScrollBar) {
        const int h = FHScrollBar->AutoSize() ? FHScrollBar->Height() : std::max(FHScrollBar->Height(), hh);
        // Coordinates are the parent's, since the bars are siblings. A memo at 10,20 of 200 by 100
        // with both bars 17 thick and a border of 1 puts this bar at 11,102 with a width of 181,
        // which leaves the corner free.
        FHScrollBar->SetBounds(m_left + bw, m_top + m_height - hh - bw, m_width - vw - 2 * bw, h);
        if (hh) FHScrollBar->BringToFront();
    }
    if (FVScrollBar && FVScrollBar == SelfVScrollBar) {
        const int w = FVScrollBar->AutoSize() ? FVScrollBar->Width() : std::max(FVScrollBar->Width(), vw);
        // With the same numbers the vertical bar goes to 192,21 and is 81 high, ending above the
        // corner.
        FVScrollBar->SetBounds(m_left + m_width - vw - bw, m_top + bw, w, m_height - hh - 2 * bw);
        if (vw) FVScrollBar->BringToFront();
    }
}

void TQvMemo::placeBars(rtl::TObject*)
{
    const TDesignRect& bo = *FBackgroundBorderOff;
    // The background reaches beyond the memo by the offsets on each side: with all four at 5, a
    // memo at 10,20 of 200 by 100 gets a background at 5,15 of 210 by 110.
    if (FBackground)
        FBackground->SetBounds(m_left - bo.Left(), m_top - bo.Top(), bo.Left() + m_width + bo.Right(),
                               bo.Top() + m_height + bo.Bottom());
    if (ScrollBars() != vcl::ssNone) {
        placeOverNativeBars();
        return;
    }
    // The own bars in use go below and right of the memo, reaching as far as the background.
    const bool ownH = FHScrollBar && FHScrollBar == SelfHScrollBar;
    const bool ownV = FVScrollBar && FVScrollBar == SelfVScrollBar;
    if (ownH) {
        int w = bo.Left() + m_width + bo.Right();
        // With the vertical bar showing, this bar ends at the memo's right edge, where the other
        // begins. In the example above it starts at 5 and is 205 wide, so it ends at 210.
        if (ownV && FVScrollBar->Visible()) w -= bo.Right();
        FHScrollBar->SetBounds(m_left - bo.Left(), m_top + m_height, w, FHScrollBar->Height());
    }
    if (ownV) {
        int h = bo.Top() + m_height + bo.Bottom();
        // The vertical bar reaches down to the lower edge of the horizontal one. With a bar height
        // of 17 the example gives 110 + 17 - 5 = 122, from 15 to 137, and the horizontal bar also
        // ends at 120 + 17 = 137. UpdateScrollBars repeats this height, so change both together.
        if (ownH && FHScrollBar->Visible()) h += FHScrollBar->Height() - bo.Bottom();
        FVScrollBar->SetBounds(m_left + m_width, m_top - bo.Top(), FVScrollBar->Width(), h);
    }
}

void TQvMemo::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TMemo::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The siblings do not move with the memo by themselves.
    placeBars();
    if (FBackground && m_parent) FBackground->BringToFront();
    if (HandleAllocated()) Invalidate();
}

void TQvMemo::SetParent(vcl::TWinControl* AParent)
{
    vcl::TMemo::SetParent(AParent);
    // The bars and the background must share the memo's parent, as their positions are given in
    // its coordinates.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{SelfVScrollBar, SelfHScrollBar, FBackground})
        if (c) c->SetParent(AParent);
    // An own bar replaced by an outside one is kept hidden under the new parent too.
    if (SelfVScrollBar && SelfVScrollBar != FVScrollBar) SelfVScrollBar->Hide();
    if (SelfHScrollBar && SelfHScrollBar != FHScrollBar) SelfHScrollBar->Hide();
    placeBars();
}

void TQvMemo::SetVisible(bool v)
{
    if (v == m_visible) return;
    vcl::TMemo::SetVisible(v);
    // UpdateBackground also updates the bars, which then show or stay hidden by their own rules;
    // showing them all here would ignore those.
    if (v) UpdateBackground();
    else {
        if (FBackground) FBackground->Hide();
        for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
            if (b) b->Hide();
    }
}

vcl::TPicture* TQvMemo::Background() const { return FBackground ? FBackground->Picture() : nullptr; }
void TQvMemo::SetBackground(vcl::TPicture* Value)
{
    if (FBackground) FBackground->SetPicture(Value);
}
TDesignRect* TQvMemo::BackgroundOption() const { return FBackground ? FBackground->StretchOption() : nullptr; }
void TQvMemo::SetBackgroundOption(TDesignRect* Value)
{
    if (FBackground) FBackground->SetStretchOption(Value);
}

void TQvMemo::SetTransparent(bool Value)
{
    if (Value == FTransparent) return;
    FTransparent = Value;
    UpdateBackground();
    Invalidate();
}

void TQvMemo::UpdateBackground()
{
    // Comes before the test for the background, so the bars are updated even when that control is
    // gone.
    UpdateScrollBars(true);
    if (!FBackground) return;
    // The image shows if the memo lets it through or if border offsets are set, and not at all for
    // a hidden memo or one with colour clNone.
    const bool show = m_color != vcl::clNone && Visible() && (FTransparent || !FBackgroundBorderOff->Empty());
    FBackground->SetVisible(show);
    if (m_parent && ParentFormControl()) FBackground->BringToFront();
    // A picture of at most one pixel stands for the memo's colour.
    vcl::TPicture* pic = FBackground->Picture();
    if (pic->Width() <= 1 && m_color != vcl::clNone) {
        const vcl::TColor c = SkinColorToRGB(m_color);
        // An alpha of 0 in the memo's colour is taken as no alpha given, which means opaque.
        const uint8_t alpha = ColorAlpha(m_color) == 0 ? 255 : ColorAlpha(m_color);
        const uint32_t rgb = uint32_t(c) & 0xFFFFFF;
        // A TColor holds red in its lowest byte and the pixel holds blue there, so the two are
        // swapped. An opaque colour 0x332211 becomes 0xFF112233.
        const uint32_t argb = (uint32_t(alpha) << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
        // The handler is off during the swap; otherwise this internal change would invalidate the
        // memo and post another repaint. The image control's own handler is then called by hand
        // below.
        pic->OnChange = nullptr;
        TPngImage* one = TPngImage::CreateARGB32(1, 1);
        one->FillRect(RECT{0, 0, 1, 1}, argb);
        pic->TakeGraphic(one);
        pic->OnChange = rtl::Bind<&TQvMemo::backgroundPictureChanged>(this);
        FBackground->Invalidate();
        if (FOldPicChange) FOldPicChange(pic);
    }
    InvalidateScrollBar();
}

void TQvMemo::backgroundPictureChanged(rtl::TObject* Sender)
{
    if (FOldPicChange) FOldPicChange(Sender);
    // Without a window there is nothing to repaint and no handle to post to.
    if (IsLoading() || !HandleAllocated()) return;
    InvalidateScrollBar();
    Invalidate();
    // The message is handled after the current one is done and repaints the bars and the memo once
    // more. Dispatch does not read its two parameters.
    win::PostMessageW(Handle(), WM_QVMEMO_REPAINT, 100, 100);
}

void TQvMemo::PaintBackground(vcl::TCanvas* Canvas)
{
    if (FTransparent || m_color == vcl::clNone) {
        // What lies behind first (the background picture among it), the text over it.
        PaintParentBackground(this, Canvas, 0, 0);
        return;
    }
    vcl::TMemo::PaintBackground(Canvas);
}

// [SECTION] the bars ---------------------------------------------------------------------------------
void TQvMemo::InvalidateScrollBar()
{
    for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
        if (b && b->Visible() && b->HandleAllocated()) b->Invalidate();
}

int TQvMemo::VisibleLineCount()
{
    RECT r{};
    Perform(win::EM_GETRECT, 0, win::LPARAM(&r));
    int lineHeight = 0;
    // The character index of the second row; without a second row it is not positive and the font
    // is measured instead.
    const int second = int(Perform(win::EM_LINEINDEX, 1));
    if (second > 0) {
        // Positions are signed 16-bit values, since rows scrolled out at the top have negative
        // ones. With -30 and -14 the row height is 16; read as unsigned, -30 would be 65506.
        const auto y0 = int16_t(win::HIWORD(Perform(win::EM_POSFROMCHAR, 0)));
        const auto y1 = int16_t(win::HIWORD(Perform(win::EM_POSFROMCHAR, win::WPARAM(second))));
        lineHeight = y1 - y0;
    }
    if (lineHeight <= 0) {
        // One row only: the height of "Wq" in the memo's font.
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        const win::HGDIOBJ old = win::SelectObject(dc, m_font->Handle());
        win::SIZE s{};
        win::GetTextExtentPoint32W(dc, u"Wq", 2, &s);
        win::SelectObject(dc, old);
        win::DeleteDC(dc);
        lineHeight = int(s.cy);
    }
    // Guards the division below when neither way gave a height.
    if (lineHeight <= 0) return 1;
    // Rows that show in part are not counted: 100 pixels at 16 a row give 6.
    return (r.bottom - r.top) / lineHeight;
}

void TQvMemo::stepSizes(TQvScrollBar* Bar)
{
    // A large step is nine tenths of a page, so some of the old page stays in view, and at least
    // 1. A page of 100 gives steps of 90 and 9.
    const int large = std::max(Bar->PageSize() * 9 / 10, 1);
    Bar->SetLargeChange(large);
    Bar->SetSmallChange(large / 10);
}

void TQvMemo::updateHorzBar()
{
    if (!FHScrollBar) return;
    if (!FShowHScrollBar) {
        FHScrollBar->Hide();
        return;
    }
    RECT r{};
    Perform(win::EM_GETRECT, 0, win::LPARAM(&r));
    win::POINT pos{};
    Perform(win::EM_GETSCROLLPOS, 0, win::LPARAM(&pos));
    // The range is the text width last reported to ContentSizeChanged, and the page is the width
    // of the text area.
    FHScrollBar->SetParams(0, FMaxLineWidth, pos.x, r.right - r.left);
    stepSizes(FHScrollBar);
    // A bar that hides by itself also decides when to show; a disabled one has nothing to scroll
    // and is not brought up.
    if (!FHScrollBar->AutoHide() && FHScrollBar->Enabled()) FHScrollBar->Show();
}

void TQvMemo::UpdateScrollBars(bool Recalc)
{
    // Without a window nothing can be measured, and a hidden memo must not leave its sibling bars
    // on the parent.
    if (!HandleAllocated() || !Visible()) {
        for (TQvScrollBar* b : {FVScrollBar, FHScrollBar})
            if (b) b->Hide();
        return;
    }
    if (!FShowHScrollBar && FHScrollBar) FHScrollBar->Hide();
    if (ScrollBars() != vcl::ssNone) {
        // Bars copied from the window's own scroll records; one the window lacks is disabled.
        const win::DWORD style = win::DWORD(win::GetWindowLongPtrW(Handle(), win::GWL_STYLE));
        const struct {
            TQvScrollBar* bar;
            int which;
            win::DWORD native;
            bool allowed;
        } bars[] = {{FHScrollBar, win::SB_HORZ, win::WS_HSCROLL, FShowHScrollBar},
                    {FVScrollBar, win::SB_VERT, win::WS_VSCROLL, FShowVScrollBar}};
        for (const auto& b : bars) {
            if (!b.bar) continue;
            if (style & b.native) b.bar->AssignFromHandle(Handle(), b.which);
            else b.bar->SetParams(0, 0, 0, 1);
            stepSizes(b.bar);
            if (!b.allowed) b.bar->Hide();
            else if (!b.bar->AutoHide() && b.bar->Enabled()) b.bar->Show();
        }
        return;
    }
    // Recalc matters just for the horizontal bar in this mode; the vertical one is worked out on
    // each call.
    if (Recalc) updateHorzBar();
    if (!FVScrollBar) return;
    if (!FShowVScrollBar) {
        FVScrollBar->Hide();
        return;
    }
    const int v = VisibleLineCount();
    const int n = FHideCaret ? Lines()->Count() : int(Perform(win::EM_GETLINECOUNT));
    const int f = int(Perform(win::EM_GETFIRSTVISIBLELINE));
    // The range is the number of rows, the position is the first visible row. With 6 of 50 rows
    // visible from row 10 the bar gets 0, 50, 10 and a page of 7. When the counts are equal the
    // text fits.
    if (v < n) FVScrollBar->SetParams(0, n, f, v + 1);
    else if (f <= 0) FVScrollBar->SetParams(0, 0, 0, 1); // everything fits: the bar is disabled
    else Perform(win::EM_SCROLL, win::SB_LINEUP);       // fits but scrolled: one row back per update
    stepSizes(FVScrollBar);
    if (FVScrollBar->AutoHide() || !FVScrollBar->Enabled()) return;
    if (FVScrollBar == SelfVScrollBar && FHScrollBar == SelfHScrollBar) {
        const TDesignRect& bo = *FBackgroundBorderOff;
        // The horizontal bar may have been shown or hidden just above, after placeBars last ran,
        // so the height is worked out again by the same rule.
        const int h = FHScrollBar->Visible() ? FHScrollBar->Height() + m_height + bo.Top()
                                             : bo.Top() + m_height + bo.Bottom();
        if (FVScrollBar->Height() != h) FVScrollBar->SetBounds(m_left + m_width, m_top - bo.Top(), FVScrollBar->Width(), h);
    }
    FVScrollBar->Show();
}

void TQvMemo::vScroll(rtl::TObject*, bool, TIScrollCode Code, TScrollMode, int ChangeValue)
{
    // While the flag is up, the scroll messages and notices caused here do not run
    // UpdateScrollBars, which would write back into the bar that is driving.
    FScrollBarEvent = true;
    try {
        if (ScrollBars() == vcl::ssNone) {
            // Without native bars the text moves by a number of rows relative to where it is; with
            // them, the bar's absolute position is sent.
            Perform(win::EM_LINESCROLL, 0, win::LPARAM(ChangeValue));
        } else {
            // The position travels in the high word: 300 gives 0x012C0004.
            Perform(win::WM_VSCROLL, win::WPARAM(win::SB_THUMBPOSITION | (uint32_t(uint16_t(FVScrollBar->Position())) << 16)));
            // Turning the wheel over the bar also gives the memo the focus, if it can take it.
            if ((Code == scWheelUp || Code == scWheelDown) && CanFocus()) SetFocus();
        }
    } catch (...) {
        // A flag left up after an exception would keep the bars from following the text from then
        // on.
        FScrollBarEvent = false;
        throw;
    }
    FScrollBarEvent = false;
}

void TQvMemo::hScroll(rtl::TObject*, bool, TIScrollCode, TScrollMode, int)
{
    FScrollBarEvent = true;
    // Unlike vScroll, this sends the absolute position in both ways of working.
    Perform(win::WM_HSCROLL, win::WPARAM(win::SB_THUMBPOSITION | (uint32_t(uint16_t(FHScrollBar->Position())) << 16)));
    FScrollBarEvent = false;
}

bool TQvMemo::DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, win::POINT MousePos)
{
    if (vcl::TMemo::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    // With native bars the wheel is left to the window, whose scroll notice then updates the bars.
    if (ScrollBars() != vcl::ssNone || !FShowVScrollBar || !FVScrollBar) return false;
    // Brings the bar's range and position up to date first, since the step is added to that
    // position.
    UpdateScrollBars(false);
    // Three rows a notch, whatever the delta.
    if (FVScrollBar->Visible()) FVScrollBar->DoScroll(smAdd, false, -3 * Sign(WheelDelta), scPosition);
    // The wheel counts as used even when the bar is hidden and nothing moved.
    return true;
}

void TQvMemo::ContentSizeChanged(int Width, int Height)
{
    vcl::TMemo::ContentSizeChanged(Width, Height);
    // Stored whatever the mode, because updateHorzBar takes its range from it.
    FMaxLineWidth = Width;
    FMaxLineHeight = Height;
    if (ScrollBars() != vcl::ssNone && !FScrollBarEvent && !loadingOrReading()) UpdateScrollBars(true);
}

void TQvMemo::Scrolled()
{
    // The window's own scroll records changed: bars copied from them follow (unless a bar drives).
    vcl::TMemo::Scrolled();
    if (ScrollBars() != vcl::ssNone && !FScrollBarEvent && !loadingOrReading()) UpdateScrollBars(true);
}

void TQvMemo::SelectionChanged()
{
    // During a typed message FLastChanged is 0 or 1, and textChangingMessage updates the bars
    // after a change; doing it here as well would do the work twice for each character.
    if (FLastChanged >= 0 && FLastKeyMsg) return; // a typed change updates afterwards
    // Within a block of line updates the bars wait, so loading many lines does not measure the
    // text again for each.
    if (Lines()->UpdateCount() > 0 || loadingOrReading()) return;
    UpdateScrollBars(true);
}

// [SECTION] messages, keys and changes ------------------------------------------------------------
void TQvMemo::textChangingMessage(vcl::TMessage& m, bool Typed)
{
    // FLastChanged is -1 outside such a message, 0 while one runs and 1 once Change() has seen the
    // text change. Typed tells SelectionChanged to hold back its own update.
    FLastChanged = 0;
    FLastKeyMsg = Typed;
    try {
        vcl::TMemo::Dispatch(m);
    } catch (...) {
        // Both marks go back to rest before the exception leaves, or SelectionChanged would go on
        // skipping its updates.
        FLastKeyMsg = false;
        FLastChanged = -1;
        throw;
    }
    if (FLastChanged > 0 && Lines()->UpdateCount() == 0 && !loadingOrReading()) UpdateScrollBars(true);
    FLastKeyMsg = false;
    FLastChanged = -1;
}

void TQvMemo::Dispatch(vcl::TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case WM_SETFOCUS:
        vcl::TMemo::Dispatch(m);
        // Comes after the inherited handling, which sets up the caret when the focus arrives.
        SetCaretHidden(FHideCaret);
        return;
    case WM_SETTEXT: textChangingMessage(m, false); return;
    case EM_REPLACESEL:
        // A lone carriage return becomes a line break.
        if (m.LParam && rtl::String(reinterpret_cast<const char16_t*>(m.LParam)) == u"\r") {
            // Static because LParam carries a bare pointer, which must stay valid while the
            // message is handled.
            static const char16_t crlf[] = u"\r\n";
            m.LParam = win::LPARAM(crlf);
        }
        textChangingMessage(m, false);
        return;
    case WM_KEYDOWN:
    case WM_PASTE:
    case WM_CHAR:
    case WM_UNICHAR: textChangingMessage(m, true); return;
    case WM_IME_COMPOSITION:
        // Composition messages without a result string have not yet put finished text into the
        // memo, so they need no bookkeeping.
        if (m.LParam & GCS_RESULTSTR) textChangingMessage(m, true);
        else vcl::TMemo::Dispatch(m);
        return;
    case WM_MOUSEWHEEL:
        m.WParam &= ~win::WPARAM(0xFFFF); // no zooming with Ctrl: the key state is not passed on
        vcl::TMemo::Dispatch(m);
        if (!FScrollBarEvent) UpdateScrollBars(true);
        return;
    case WM_QVMEMO_REPAINT:
        if (!IsLoading()) {
            InvalidateScrollBar();
            Invalidate();
        }
        return;
    case WM_QVMEMO_FONT: return; // one font for the whole text: nothing to apply again
    case WM_SIZE:
        vcl::TMemo::Dispatch(m);
        if (!loadingOrReading()) UpdateScrollBars(true);
        return;
    case WM_HSCROLL:
    case WM_VSCROLL:
        vcl::TMemo::Dispatch(m);
        // When the message comes from vScroll or hScroll the bar already has the right position.
        if (!FScrollBarEvent) UpdateScrollBars(true);
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        vcl::TMemo::Dispatch(m);
        FMouseDown = m.Msg == WM_LBUTTONDOWN;
        return;
    case WM_CLEAR:
        vcl::TMemo::Dispatch(m);
        // This message does not pass through textChangingMessage, so it updates the bars itself.
        if (!loadingOrReading() && Lines()->UpdateCount() == 0) UpdateScrollBars(true);
        return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
        vcl::TMemo::Dispatch(m);
        // UpdateBackground starts with UpdateScrollBars, so a colour change needs no second call.
        if (m.Msg == CM_COLORCHANGED) UpdateBackground();
        else if (!loadingOrReading()) UpdateScrollBars(true);
        return;
    case WM_RBUTTONUP:
        // Only the event: no context menu of the editor.
        if (OnMouseUp) OnMouseUp(this, vcl::mbRight, vcl::KeysToShiftState(m.WParam), int16_t(LOWORD(m.LParam)), int16_t(HIWORD(m.LParam)));
        return;
    default: vcl::TMemo::Dispatch(m); return;
    }
}

void TQvMemo::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    if (FHideCaret && Shift.Contains(vcl::ssLeft)) return; // nothing is selected by dragging
    vcl::TMemo::MouseMove(Shift, X, Y);
}

void TQvMemo::KeyDown(uint16_t& Key, vcl::TShiftState Shift)
{
    const bool onlyCtrl = Shift == vcl::TShiftState{vcl::ssCtrl};
    // The alignment shortcuts of rich editors do nothing here; Ctrl+V only with AntiCopy off.
    if (onlyCtrl && (Key == 'E' || Key == 'L' || Key == 'R' || (Key == 'V' && FAntiCopy))) {
        // A zeroed key counts as handled in the class library, and the inherited KeyDown is not
        // reached.
        Key = 0;
        return;
    }
    vcl::TMemo::KeyDown(Key, Shift);
}

void TQvMemo::KeyPress(char16_t& Key)
{
    if (FNumbersOnly && Key != u'-' && (Key < u'0' || Key > u'9')) {
        Key = 0;
        return;
    }
    vcl::TMemo::KeyPress(Key);
}

void TQvMemo::Change()
{
    const bool quiet = loadingOrReading() || IsDesigning();
    // Tells textChangingMessage that its message really changed the text. This stands before the
    // return below so that it also counts for nested calls.
    if (FLastChanged == 0 && !quiet) FLastChanged = 1;
    // SetText further down leads back into this method; FChangingText ends that inner call before
    // it can check the lines again.
    if (quiet || FChangingText) return;
    if (FNumbersOnly) {
        // Every non-empty line that is no integer is emptied.
        std::vector<rtl::String> lines;
        bool changed = false;
        for (int i = 0; i < Lines()->Count(); ++i) {
            rtl::String l = Lines()->Get(i);
            // Whole lines are tested: "-12" stays, "12-3" is emptied. An emptied line keeps its
            // place, so the lines after it do not move up.
            if (!l.empty() && !IsInteger(l)) {
                l.clear();
                changed = true;
            }
            lines.push_back(l);
        }
        if (changed) {
            FChangingText = true;
            // Setting the text moves the caret, so its place is saved first and put back
            // afterwards.
            const int caret = SelStart();
            rtl::String text;
            for (size_t i = 0; i < lines.size(); ++i) text += (i ? u"\r\n" : u"") + lines[i];
            SetText(text);
            SetSelStart(caret);
            FChangingText = false;
        }
    }
    FInChanging = true;
    // A change handler may destroy the memo. The watch tells whether it is still there, and no
    // member may be touched after it reports otherwise.
    const vcl::detail::TControlWatch watch(this);
    try {
        vcl::TMemo::Change();
    } catch (...) {
        if (watch.Alive()) FInChanging = false;
        throw;
    }
    if (!watch.Alive()) return;
    FInChanging = false;
    const int count = Lines()->Count();
    // A transparent memo that lost lines: the parent repaints what was behind them.
    if (HandleAllocated() && Lines()->UpdateCount() == 0 && FTransparent && Showing() && m_parent &&
        m_parent->HandleAllocated() && FLastLineCount > 1 && count < FLastLineCount) {
        // Erases and repaints the parent with its children at once, without waiting for the next
        // paint message.
        win::RedrawWindow(m_parent->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    }
    // The next change is compared with this count: going from 5 lines to 3 repaints the parent,
    // going from 3 to 5 does not.
    FLastLineCount = count;
}

void TQvMemo::TextChanged()
{
    vcl::TMemo::TextChanged();
    // The rewrite in Change() restores the caret itself; jumping to the start here would disturb
    // someone typing numbers.
    if (Lines()->UpdateCount() > 0 || FChangingText) return;
    // A text set from outside shows from its start.
    if (Lines()->Count() > 1) SetSelStart(0), SetTopRow(0);
    if (loadingOrReading()) return;
    UpdateScrollBars(true);
    if (m_parent && m_parent->HandleAllocated()) {
        // The memo's area on the parent is marked too, because the background behind the text
        // belongs to a sibling control.
        const RECT r = BoundsRect();
        win::InvalidateRect(m_parent->Handle(), &r, win::FALSE);
    }
    Invalidate();
}

// [SECTION] adding and loading text ------------------------------------------------------------------
rtl::String TQvMemo::Add(const rtl::String& OrgStr, bool IsPath)
{
    // The line is fitted to the width of the window's text area, so without a window it is
    // returned as it came and is not added.
    if (!HandleAllocated()) return OrgStr;
    RECT r{};
    Perform(win::EM_GETRECT, 0, win::LPARAM(&r));
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    const win::HGDIOBJ old = win::SelectObject(dc, m_font->Handle());
    win::SIZE s{};
    win::GetTextExtentPoint32W(dc, OrgStr.c_str(), int(OrgStr.size()), &s);
    rtl::String text = OrgStr;
    if (s.cx >= r.right - r.left) {
        // Keeps half a character height free at the right. The font's height can be negative,
        // hence the absolute value: -16 takes off 8 pixels.
        r.right -= std::abs(m_font->Height()) / 2;
        // The calculate flag keeps DrawText from drawing, so no bitmap is needed, and the modify
        // flag writes the shortened text back into the string.
        const win::UINT base = win::DT_SINGLELINE | win::DT_NOPREFIX | win::DT_CALCRECT | win::DT_MODIFYSTRING;
        if (IsPath) {
            // Calculating overwrites the rectangle, so each attempt works on a copy and the second
            // still starts from the full width.
            RECT pr = r;
            win::DrawTextModify(dc, text, &pr, base | win::DT_PATH_ELLIPSIS);
        }
        // Reached for plain text, and also for a path that the first attempt could not shorten.
        if (text == OrgStr) {
            RECT er = r;
            win::DrawTextModify(dc, text, &er, base | win::DT_END_ELLIPSIS);
        }
    }
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    Lines()->Add(text);
    // The caller gets the line as it was added, which differs from OrgStr when it was shortened.
    return text;
}

void TQvMemo::LoadFromStrings(rtl::TStrings* StrList)
{
    if (!StrList) return;
    // Plain text only: a text that begins with "{\rtf" stays that text.
    rtl::String text;
    // Breaks go between the lines and none after the last; an empty list gives an empty text.
    for (int i = 0; i < StrList->Count(); ++i) text += (i ? u"\r\n" : u"") + StrList->Get(i);
    SetText(text);
}

void TQvMemo::PaintWindow(win::HDC DC)
{
    // Stays in force until the method returns, so the inherited paint draws its text and
    // background within it.
    TScopedDC32 target(DC, this);
    vcl::TMemo::PaintWindow(DC);
}

} // namespace qv
