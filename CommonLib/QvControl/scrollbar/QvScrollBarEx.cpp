// TQvScrollBarEx: range, layout, hit test, repeat, drag and wheel.
//
// [SECTION] creation and properties
// [SECTION] range and steps
// [SECTION] enabling and hiding
// [SECTION] layout and hit test
// [SECTION] press, repeat, drag and wheel

#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"

#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// Nearest integer, halves to the even neighbour.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

constexpr unsigned kRepeatInterval = 50; // ms between repeated steps once a press repeats
// Marks a part that has no place. Its left and right are equal, so Holds finds no point in it, and
// MouseDown recognises it by left and right both being -1.
constexpr RECT kNoRect{-1, -1, -1, -1};

// Right and bottom edges are outside, so of two parts that meet at y = 40 the second one owns row
// 40 and no pixel belongs to both.
bool Holds(const RECT& r, int x, int y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }
} // namespace

// [SECTION] creation and properties ------------------------------------------------------------
TQvScrollBarEx::TQvScrollBarEx(rtl::TComponent* AOwner) : TScrollBarExBase(AOwner)
{
    Btn_Width = win::GetSystemMetrics(win::SM_CXVSCROLL);
    Btn_Height = win::GetSystemMetrics(win::SM_CYVSCROLL);
    // The smallest thumb length is capped at 21: a system value of 17 stays 17, one of 30 becomes
    // 21. ThumbLength falls back to it when the thumb pictures have no length.
    Min_Scroll_Size = std::min(win::GetSystemMetrics(win::SM_CYVTHUMB), 21);
    // One skin section serves the windowless bar and its windowed wrapper.
    if (AllSkin()) AllSkin()->SetOwnerClassName(u"TQvScrollBar");
    FAllSkinImage = std::make_unique<TQvScrollBarImages>(this);
    m_color = vcl::clNone;
    m_parentColor = false;
    m_controlStyle.Exclude(vcl::csSetCaption);
    for (auto& p : FPictures) {
        p = std::make_unique<vcl::TPicture>();
        p->OnChange = rtl::Bind<&TQvScrollBarEx::pictureChanged>(this);
    }
    // The starting size goes straight into the fields, past SetBounds, so no layout runs during
    // construction.
    m_width = 17;
    m_height = 121;
}

TQvScrollBarEx::~TQvScrollBarEx()
{
    // The timer goes first, then the event handlers, so that nothing calls back into the bar while
    // the rest is torn down. The pictures hold a handler bound to this object and lose it before
    // the skin images go.
    stopTimer();
    FTimer.reset();
    OnScroll = nullptr;
    OnChange = OnChange0 = OnTrackEnd = OnEnabledChange = OnPaintEnd = nullptr;
    OnDrawControl = nullptr;
    for (auto& p : FPictures) p->OnChange = nullptr;
    FAllSkinImage.reset(); // the layout and the picture handlers do nothing from here on
}

bool TQvScrollBarEx::loadingOrReading() const
{
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

void TQvScrollBarEx::Loaded()
{
    TScrollBarExBase::Loaded();
    // The setters and picture changes skip their layout while the component is being read, so the
    // parts are placed here once the properties are in.
    UpdateLayout();
}

void TQvScrollBarEx::pictureChanged(rtl::TObject*)
{
    if (noPictureSet() || loadingOrReading()) return;
    UpdateLayout();
    Invalidate();
}

void TQvScrollBarEx::SetKind(TScrollBarKind Value)
{
    FScrollBarKind = Value;
    if (Value == sbHorizontal) {
        Btn_Width = win::GetSystemMetrics(win::SM_CXHSCROLL);
        Btn_Height = win::GetSystemMetrics(win::SM_CYHSCROLL);
    } else {
        Btn_Width = win::GetSystemMetrics(win::SM_CXVSCROLL);
        Btn_Height = win::GetSystemMetrics(win::SM_CYVSCROLL);
    }
    if (IsLoading()) return;
    // Setting the bounds again runs the auto size and the layout.
    if (TQvScrollBar* w = wrapper()) w->SetBounds(w->Left(), w->Top(), w->Width(), w->Height());
    else SetBounds(m_left, m_top, m_width, m_height);
    // SetBounds lays out just when the size differs. Here the same size usually goes in again, so
    // this call is what moves the parts to the new direction.
    UpdateLayout();
}

void TQvScrollBarEx::SetAutoArrow(bool Value)
{
    FAutoArrow = Value;
    if (!loadingOrReading()) Repaint();
}

void TQvScrollBarEx::SetAllowArrow(bool Value)
{
    FAllowArrow = Value;
    if (!loadingOrReading()) Repaint();
}

void TQvScrollBarEx::SetAutoCenter(bool Value)
{
    FAutoCenter = Value;
    if (!loadingOrReading()) Repaint();
}

void TQvScrollBarEx::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    if (!loadingOrReading()) Repaint();
}

void TQvScrollBarEx::SetAutoHide(bool Value)
{
    FAutoHide = Value;
    // Turning the option on applies the enabled state to the visibility at once. Turning it off
    // leaves the visibility as it stands, because hideRule then returns early.
    enableRule();
}

// Null when the parent is not a TQvScrollBar, which means that the bar is used windowless. Callers
// then act on the bar itself or skip the wrapper step.
TQvScrollBar* TQvScrollBarEx::wrapper() const { return dynamic_cast<TQvScrollBar*>(m_parent); }

void TQvScrollBarEx::Refresh()
{
    UpdateLayout();
    Invalidate();
}

// Unlike Refresh, which leaves painting to the next paint message, this also paints at once
// through Update.
void TQvScrollBarEx::Repaint()
{
    UpdateLayout();
    Invalidate();
    Update();
}

void TQvScrollBarEx::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Sizes outside 0..twice the screen are taken as 0.
    const int sw = win::GetSystemMetrics(win::SM_CXSCREEN), sh = win::GetSystemMetrics(win::SM_CYSCREEN);
    if (AWidth < 0 || (sw > 0 && AWidth > 2 * sw)) AWidth = 0;
    if (AHeight < 0 || (sh > 0 && AHeight > 2 * sh)) AHeight = 0;
    const bool resized = AWidth != m_width || AHeight != m_height;
    TScrollBarExBase::SetBounds(ALeft, ATop, AWidth, AHeight);
    // autoSizeBar holds FLockUpdateGUI while it changes the size. Without this test the resize
    // would start a layout inside the layout that asked for it.
    if (resized && !FLockUpdateGUI) {
        if (m_parent && m_parent->HandleAllocated() && m_parent->Showing()) UpdateLayout();
        else if (Visible()) UpdateLayout();
    }
}

void TQvScrollBarEx::SetVisible(bool v)
{
    if (v == m_visible) return;
    TScrollBarExBase::SetVisible(v);
    // The wrapper shows and hides with its bar.
    if (TQvScrollBar* w = wrapper(); w && !w->InVisibleChanging) {
        // The flag is raised around the call so that a visibility change coming back from the
        // wrapper does not call the wrapper again.
        w->InVisibleChanging = true;
        w->SetVisible(v);
        w->InVisibleChanging = false;
    }
}

void TQvScrollBarEx::Dispatch(vcl::TMessage& m)
{
    switch (m.Msg) {
    case win::CM_ENABLEDCHANGED:
        TScrollBarExBase::Dispatch(m);
        enabledChanged();
        return;
    case win::CM_MOUSELEAVE:
        TScrollBarExBase::Dispatch(m);
        // In the VCL a nonzero LParam names a child control that the pointer left; 0 means this
        // control. FDownPos is left alone, so a drag goes on with the pointer outside the bar.
        if (m.LParam == 0 && FCurPos != spNone) {
            FCurPos = spNone;
            Invalidate();
        }
        return;
    default: TScrollBarExBase::Dispatch(m); return;
    }
}

// [SECTION] range and steps ---------------------------------------------------------------------
int TQvScrollBarEx::clampPos(int v) const
{
    v = std::max(v, FMin);
    if (FPageSize > 0) {
        v = std::min(v, FMax - FPageSize + 1);
        v = std::max(v, FMin);
    }
    return std::min(v, FMax);
}

void TQvScrollBarEx::SetMax(int Value)
{
    Value = std::max(Value, FMin);
    if (Value == FMax) return;
    FMax = Value;
    const int top = FPageSize > 0 ? Value - FPageSize + 1 : Value;
    // FMax is stored before this call because SetPos clamps against it. With Min 0, page 10 and a
    // new Max of 50, a position of 45 moves to 41 and OnChange fires.
    if (FPosition > top) SetPos(top, false);
    if (!loadingOrReading()) {
        enableRule();
        Invalidate();
    }
}

// The new minimum cannot pass FMax, just as SetMax cannot go below FMin, so the order of the two
// calls matters. Going from 0..10 to 20..30 needs SetMax first; with SetMin first, 20 is cut to
// 10. SetParams changes both together.
void TQvScrollBarEx::SetMin(int Value)
{
    Value = std::min(Value, FMax);
    if (Value == FMin) return;
    FMin = Value;
    if (FPosition < Value) SetPos(Value, false);
    if (!loadingOrReading()) {
        enableRule();
        Invalidate();
    }
}

void TQvScrollBarEx::SetPageSize(int Value)
{
    if (Value < 0 || Value == FPageSize) return;
    // The position is not fitted to the new page here. For 0..100 at position 95, page 10 leaves
    // 95 in place, and UpdateLayout limits it to 91 when it places the thumb.
    FPageSize = Value;
    if (!loadingOrReading()) {
        enableRule();
        Invalidate();
    }
}

// Reports a change through OnChange alone, without OnScroll or OnChange0, and before the layout is
// renewed. A handler therefore still sees the old part rectangles.
void TQvScrollBarEx::SetPos(int APos, bool ARepaint)
{
    APos = clampPos(APos);
    if (APos != FPosition) {
        FPosition = APos;
        if (OnChange) OnChange(this);
    }
    if (ARepaint) {
        // During a drag the thumb follows the pointer, and a layout would pull it back to the
        // place computed from the position.
        if (FDownPos != spTrack) UpdateLayout();
        Invalidate();
    }
}

// Sets range, page and position together without firing OnChange or OnScroll. With NoPaint the
// enabled state, visibility and layout also stay as they were until a later call renews them.
void TQvScrollBarEx::SetParams(int AMin, int AMax, int APos, int APage, bool NoPaint, bool UpdateNow)
{
    AMax = std::max(AMax, AMin);
    APage = std::max(APage, 0);
    if (APage > 0) APos = std::min(APos, AMax - APage + 1);
    // Also with no page the position stays inside the range (a position below Min would draw
    // the thumb above the track).
    APos = std::max(APos, AMin);
    APos = std::min(APos, AMax);
    const bool changed = AMin != FMin || AMax != FMax || APos != FPosition || APage != FPageSize;
    FMin = AMin;
    FMax = AMax;
    FPosition = APos;
    FPageSize = APage;
    if (NoPaint) return;
    // Runs before the test for changes, so that a call with equal values still brings the enabled
    // state and layout up to date after an earlier NoPaint call.
    enableRule();
    if (!changed) return;
    if (UpdateNow) Repaint();
    else Invalidate();
}

void TQvScrollBarEx::DoScroll(TScrollMode Mode, bool StartChange, int ChangeValue, TIScrollCode Code)
{
    const int old = FPosition;
    const int wanted = Mode == smAdd ? old + ChangeValue : old - ChangeValue;
    // The field is written directly rather than through SetPos, since scrollNotification fires
    // OnChange itself and the event would otherwise come twice. Handlers receive the distance
    // really moved: adding 10 at 85 with a last position of 91 reports 6.
    FPosition = clampPos(wanted);
    if (FPosition == old) return;
    FIsStartChange = StartChange;
    scrollNotification(FPosition - old, Code, Mode);
}

TScrollBarInc TQvScrollBarEx::SmallChange() const
{
    // At design time the stored value is returned even when it is 0, so that the computed step
    // does not appear as the property's value.
    if (FSmallChange != 0 || IsDesigning()) return FSmallChange;
    // Nine percent of the page, or a thirtieth of the range when there is no page. Page 50 gives
    // 4; page 10 gives 0, which is raised to 1 so that a step can move the position.
    const int v = FPageSize > 0 ? FPageSize * 9 / 100 : (FMax - FMin) / 30;
    return std::max(v, 1);
}

TScrollBarInc TQvScrollBarEx::LargeChange() const
{
    if (FLargeChange != 0 || IsDesigning()) return FLargeChange;
    // Nine tenths of the page, so that part of the old view stays visible: page 50 moves by 45.
    // Small pages move by at least 4.
    if (FPageSize > 0) return std::max(FPageSize * 9 / 10, 4);
    return std::max((FMax - FMin) / 10, 1);
}

bool TQvScrollBarEx::AssignFromHandle(win::HWND srcHwd, int BarFlag, bool NoPaint, bool UpdateNow)
{
    win::SCROLLINFO si;
    si.fMask = win::SIF_ALL;
    if (!win::GetScrollInfo(srcHwd, BarFlag, &si)) {
        // With an empty range and page 1, enableRule finds 0 >= 1 false and disables the bar,
        // unless it stands alone on the designer.
        SetParams(0, 0, 0, 1, NoPaint, UpdateNow);
        return false;
    }
    int page = int(si.nPage);
    win::SCROLLBARINFO bi;
    // GetScrollBarInfo wants an object id instead of a bar flag. SB_HORZ (0) minus 6 gives
    // OBJID_HSCROLL (-6), and SB_VERT (1) minus 6 gives OBJID_VSCROLL (-5). Other bar flags do not
    // map this way.
    if (win::GetScrollBarInfo(srcHwd, BarFlag - 6, &bi) &&
        (bi.rgstate[0] & (win::STATE_SYSTEM_UNAVAILABLE | win::STATE_SYSTEM_INVISIBLE)))
        page = si.nMax + 1;
    SetParams(si.nMin, si.nMax, si.nPos, page, NoPaint, UpdateNow);
    return true;
}

void TQvScrollBarEx::AssignFromScrollInfo(const win::SCROLLINFO& ScrollInfo, bool NoPaint, bool UpdateNow)
{
    int mn = FMin, mx = FMax, page = FPageSize, pos = FPosition;
    if (ScrollInfo.fMask & win::SIF_RANGE) {
        mn = ScrollInfo.nMin;
        mx = ScrollInfo.nMax;
    }
    if (ScrollInfo.fMask & win::SIF_PAGE) page = int(ScrollInfo.nPage);
    if (ScrollInfo.fMask & win::SIF_POS) pos = ScrollInfo.nPos;
    // Fields left out of the mask keep their current values, but the whole set is fitted again. A
    // new page of 20 on 0..100 moves a position of 95 to 81.
    SetParams(mn, mx, pos, page, NoPaint, UpdateNow);
}

// [SECTION] enabling and hiding -----------------------------------------------------------------
void TQvScrollBarEx::enableRule()
{
    // A bar placed on the designer on its own keeps the enabled state it was given.
    const bool designedAlone = IsDesigning() && !ComponentStyle().Contains(rtl::csSubComponent);
    // The bar is enabled while there is something to scroll. For 0..100, page 100 still leaves
    // positions 0 and 1 and enables it; page 101 covers the whole range and disables it.
    if (!designedAlone) SetEnabled(FMax - FMin >= FPageSize);
    hideRule();
    if (!loadingOrReading()) UpdateLayout();
}

void TQvScrollBarEx::hideRule()
{
    if (m_parent && m_parent->ComponentState().Contains(rtl::csReading)) return;
    if (!FAutoHide) return;
    SetVisible(Enabled());
    if (TQvScrollBar* w = wrapper()) w->SetVisible(Enabled());
}

void TQvScrollBarEx::enabledChanged()
{
    if (!Enabled()) {
        // Disabling ends a running press or drag without OnTrackEnd, and stops the repeat, which
        // would otherwise go on stepping a disabled bar.
        FDownPos = spNone;
        FCurPos = spNone;
        stopTimer();
    }
    hideRule();
    if (OnEnabledChange) OnEnabledChange(this);
    if (TQvScrollBar* w = wrapper()) w->SetEnabled(Enabled());
    Invalidate();
}

// [SECTION] layout and hit test ------------------------------------------------------------------
RECT TQvScrollBarEx::partRect(int acrossFrom, int alongFrom, int acrossTo, int alongTo) const
{
    if (vertical()) return RECT{acrossFrom, alongFrom, acrossTo, alongTo};
    return RECT{alongFrom, acrossFrom, alongTo, acrossTo};
}

// Gives the length and thickness of the first (p) and second (q) arrow button. Four zeros mean no
// buttons, and the track then takes the full length. Picture sizes count just with FAutoSize;
// otherwise, or for a missing picture, the system sizes are used.
void TQvScrollBarEx::buttonSizes(int& pAlong, int& pAcross, int& qAlong, int& qAcross) const
{
    pAlong = pAcross = qAlong = qAcross = 0;
    if (!FAllowArrow) return;
    vcl::TPicture* l = Picture(piBtnLeft);
    vcl::TPicture* r = Picture(piBtnRight);
    const bool lEmpty = l->Width() <= 0, rEmpty = r->Width() <= 0;
    // AutoArrow: buttons only when both arrow pictures are set.
    if (FAutoArrow && (lEmpty || rEmpty)) return;
    if (!FAutoSize) {
        pAlong = qAlong = btnAlong();
        pAcross = qAcross = btnAcross();
        return;
    }
    pAlong = lEmpty ? btnAlong() : along(l);
    pAcross = lEmpty ? btnAcross() : across(l);
    qAlong = rEmpty ? btnAlong() : along(r);
    qAcross = rEmpty ? btnAcross() : across(r);
}

// Makes the bar as thick as its widest picture: background 12, thumb 14 and buttons 17 give 17.
// Buttons count when at least one has a length, and the system size stands in when nothing has a
// width.
void TQvScrollBarEx::autoSizeBar()
{
    int pAlong, pAcross, qAlong, qAcross;
    buttonSizes(pAlong, pAcross, qAlong, qAcross);
    int w = std::max(across(Picture(piScrollBg)), across(Picture(piTrack)));
    if (pAlong > 0 || qAlong > 0) w = std::max({w, pAcross, qAcross});
    if (w == 0) w = btnAcross();
    if (w == thickness()) return;
    FLockUpdateGUI = true;
    try {
        TControl* target = wrapper() ? static_cast<TControl*>(wrapper()) : this;
        if (vertical()) target->SetBounds(target->Left(), target->Top(), w, target->Height());
        else target->SetBounds(target->Left(), target->Top(), target->Width(), w);
    } catch (...) {
        // The lock must be released on failure too, or later size changes would no longer renew
        // the layout.
        FLockUpdateGUI = false;
        throw;
    }
    FLockUpdateGUI = false;
}

// Needs FLeftBtn and FRightBtn to be placed already, as the track between them is what the page is
// measured against. A track of 200 with page 10 on 0..99 gives 200 * 10 / 100 = 20, raised to the
// picture or system minimum if that is larger. Page 0 gives the minimum itself, and a page that
// covers the range gives 0.
int TQvScrollBarEx::ThumbLength() const
{
    const int t = rectAlongFrom(FRightBtn) - rectAlongTo(FLeftBtn);
    int lmin = along(Picture(piTrackTop)) + along(Picture(piTrack)) + along(Picture(piTrackBottom));
    if (lmin == 0) lmin = Min_Scroll_Size;
    if (FPageSize == 0) return lmin;
    const int range = FMax - FMin + 1;
    if (!Enabled() || FPageSize >= range) return 0;
    return std::max(RoundHalfEven(double(t) * FPageSize / range), lmin);
}

void TQvScrollBarEx::UpdateLayout()
{
    if (noPictureSet()) return;
    // Must come before the thickness is read below, because it can change it.
    if (FAutoSize) autoSizeBar();
    int pAlong, pAcross, qAlong, qAcross;
    buttonSizes(pAlong, pAcross, qAlong, qAcross);
    const int len = length(), w = thickness();
    FLeftBtn = partRect(0, 0, w, pAlong);
    FRightBtn = partRect(0, len - qAlong, w, len);
    if (FAutoCenter) {
        const int pw = across(Picture(piBtnLeft)), qw = across(Picture(piBtnRight));
        // Centres a picture narrower than the bar: 16 in a bar of 20 covers 2..18.
        if (pw != 0) FLeftBtn = partRect((w - pw) / 2, 0, (w - pw) / 2 + pw, pAlong);
        if (qw != 0) FRightBtn = partRect((w - qw) / 2, len - qAlong, (w - qw) / 2 + qw, len);
    }
    const int top = rectAlongTo(FLeftBtn), bottom = rectAlongFrom(FRightBtn);
    const int t = bottom - top;
    const int l = ThumbLength();
    if (l + pAlong + qAlong < len) {
        // The number of steps between the first and last position. For 0..100, page 10 gives
        // min(100, 91) = 91; with page 0 the second term would be 101, one too many, so the first
        // one counts.
        const int range = std::min(FMax - FMin, FMax - FMin - FPageSize + 1);
        int s = top;
        // Spreads the free length over the steps. With 100 free pixels, position 46 of 91 lies 51
        // pixels below the first button, and position 91 puts the thumb against the second.
        if (range > 0) s = top + RoundHalfEven(double(t - l) * std::min(range, FPosition - FMin) / range);
        const int sw = win::GetSystemMetrics(vertical() ? win::SM_CXSCREEN : win::SM_CYSCREEN);
        const int right = (w < 0 || (sw > 0 && w > 2 * sw)) ? 0 : w;
        FTrackBtn = partRect(0, s, right, s + l);
        FSpaceLeft = partRect(0, top, w, s);
        FSpaceRight = partRect(0, s + l, w, bottom);
    } else {
        FTrackBtn = FSpaceLeft = kNoRect;
        // Without a thumb the whole track becomes one part that can be hovered, while MouseDown
        // turns a press on it into spNone.
        FSpaceRight = pAlong + qAlong < len ? partRect(0, top, w, bottom) : kNoRect;
    }
}

// With FAutoCenter the strips beside a narrow arrow button belong to no part and give spNone.
TScrollBarPos TQvScrollBarEx::HitTest(int X, int Y) const
{
    if (Holds(FLeftBtn, X, Y)) return spLeftBtn;
    if (Holds(FSpaceLeft, X, Y)) return spLeftSpace;
    if (Holds(FTrackBtn, X, Y)) return spTrack;
    if (Holds(FSpaceRight, X, Y)) return spRightSpace;
    if (Holds(FRightBtn, X, Y)) return spRightBtn;
    return spNone;
}

RECT TQvScrollBarEx::PartRect(TScrollBarPos Part) const
{
    switch (Part) {
    case spLeftBtn: return FLeftBtn;
    case spRightBtn: return FRightBtn;
    case spTrack: return FTrackBtn;
    case spLeftSpace: return FSpaceLeft;
    case spRightSpace: return FSpaceRight;
    default: return RECT{};
    }
}

TButtonState TQvScrollBarEx::PartState(TScrollBarPos Part) const
{
    if (!Enabled()) return bsDisabled;
    if (FDownPos != spNone) {
        if (Part != FDownPos) return bsExclusive;
        // A held arrow button looks pressed just while the pointer is on it. The thumb and the
        // track parts stay pressed wherever the pointer goes, and parts other than the held one
        // show no hover state.
        if (Part == spLeftBtn || Part == spRightBtn) return FCurPos == Part ? bsDown : bsExclusive;
        return bsDown;
    }
    return Part == FCurPos ? bsUp : bsExclusive;
}

// [SECTION] press, repeat, drag and wheel --------------------------------------------------------
void TQvScrollBarEx::stopTimer()
{
    if (FTimer) FTimer->SetEnabled(false);
}

void TQvScrollBarEx::startRepeat(TScrollBarPos Part)
{
    switch (Part) {
    case spLeftBtn: FScrollcode = scLineUp, FScrollMode = smDec; break;
    case spRightBtn: FScrollcode = scLineDown, FScrollMode = smAdd; break;
    case spLeftSpace: FScrollcode = scPageUp, FScrollMode = smDec; break;
    case spRightSpace: FScrollcode = scPageDown, FScrollMode = smAdd; break;
    default: return;
    }
    // The first step comes at once. The timer then waits FWaitInterval before the second, so a
    // short click moves a single step.
    step();
    if (!FTimer) {
        FTimer = std::make_unique<TQvTimer>(nullptr);
        FTimer->SetEnabled(false);
        FTimer->SetOnTimer(rtl::Bind<&TQvScrollBarEx::timerTick>(this));
    }
    FTimer->SetInterval(FWaitInterval);
    FTimer->SetEnabled(true);
    Invalidate();
}

void TQvScrollBarEx::timerTick(rtl::TObject*)
{
    FTimer->SetInterval(kRepeatInterval);
    // The thumb moves under a held page press: the part under the pointer is looked at again.
    if (FDownPos == spLeftSpace || FDownPos == spRightSpace) FCurPos = HitTest(FX, FY);
    // A held page press stops stepping once the thumb has reached the pointer, since the part
    // found there is no longer the pressed one.
    if (FCurPos == FDownPos) step();
}

void TQvScrollBarEx::step()
{
    const int size = (FScrollcode == scLineUp || FScrollcode == scLineDown) ? SmallChange() : LargeChange();
    const int old = FPosition;
    FPosition = clampPos(FScrollMode == smDec ? old - size : old + size);
    if (FPosition != old) scrollNotification(FPosition - old, FScrollcode, FScrollMode);
}

void TQvScrollBarEx::scrollNotification(int Change, TIScrollCode Code, TScrollMode Mode)
{
    if (FDownPos != spTrack) {
        UpdateLayout();
        Invalidate();
    }
    // The start mark is copied and cleared before the handler runs, so the first movement after a
    // press carries it and the following ones do not.
    const bool start = FIsStartChange;
    FIsStartChange = false;
    // A handler may destroy the bar. The watch tells whether it still exists before members are
    // used again.
    const vcl::detail::TControlWatch watch(this);
    if (OnScroll) OnScroll(this, start, Code, Mode, Change);
    if (!watch.Alive()) return;
    DoChange();
}

void TQvScrollBarEx::DoChange()
{
    const vcl::detail::TControlWatch watch(this);
    if (OnChange0) OnChange0(this);
    if (watch.Alive() && OnChange) OnChange(this);
}

void TQvScrollBarEx::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (Button != vcl::mbRight) {
        if (TQvScrollBar* w = wrapper(); w && !w->Focused() && w->CanFocus() && w->Showing()) w->SetFocus();
    }
    if (Button == vcl::mbLeft) {
        stopTimer();
        FIsStartChange = true;
        // MouseUp compares the position with this one to decide whether OnTrackEnd fires.
        FDownTrackPos = FPosition;
        FX = X;
        FY = Y;
        // The pressed part is the one already in FCurPos, set by the last pointer move or release;
        // no hit test is made here.
        FDownPos = FCurPos;
        // A press on the track does nothing while the thumb does not fit.
        if ((FDownPos == spLeftSpace || FDownPos == spRightSpace) && FTrackBtn.left == -1 && FTrackBtn.right == -1)
            FDownPos = spNone;
        if (FDownPos == spTrack) FTrackPos = rectAlongFrom(FTrackBtn);
        else if (FDownPos != spNone) {
            const vcl::detail::TControlWatch watch(this);
            startRepeat(FDownPos);
            if (!watch.Alive()) return;
        }
        Invalidate();
    }
    TScrollBarExBase::MouseDown(Button, Shift, X, Y);
}

void TQvScrollBarEx::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    if (FDownPos != spTrack) {
        const TScrollBarPos hot = HitTest(X, Y);
        if (hot != FCurPos) {
            FCurPos = hot;
            Invalidate();
        }
    }
    if (FDownPos == spTrack) {
        // FX and FY keep the press point during a drag, so the offset is measured from there and
        // rounding does not add up. Pressed at 60 with the thumb at 40, a pointer at 75 puts the
        // thumb at 55.
        dragTo((vertical() ? Y - FY : X - FX) + FTrackPos);
    } else {
        FX = X;
        FY = Y;
        if (FDownPos != spNone && FTimer) {
            // Off the pressed part the repeat pauses; back on it, it goes on at the fast rate.
            if (FCurPos != FDownPos) stopTimer();
            else if (!FTimer->Enabled()) {
                FTimer->SetInterval(kRepeatInterval);
                FTimer->SetEnabled(true);
            }
        }
    }
    TScrollBarExBase::MouseMove(Shift, X, Y);
}

// Moves the thumb to the pixel s and derives the position from it, the reverse of UpdateLayout.
// The part rectangles are set here directly, because scrollNotification skips the layout during a
// drag.
void TQvScrollBarEx::dragTo(int s)
{
    const int top = rectAlongTo(FLeftBtn), bottom = rectAlongFrom(FRightBtn);
    const int l = rectAlongTo(FTrackBtn) - rectAlongFrom(FTrackBtn);
    s = std::max(top, std::min(s, bottom - l));
    const int oldStart = rectAlongFrom(FTrackBtn);
    const int w = thickness();
    const int right = vertical() ? FTrackBtn.right : FTrackBtn.bottom;
    FTrackBtn = partRect(0, s, right, s + l);
    FSpaceLeft = partRect(0, top, w, s);
    FSpaceRight = partRect(0, s + l, w, bottom);
    const int t = bottom - top;
    const int range = std::min(FMax - FMin, FMax - FMin - FPageSize + 1);
    int pos = FMin;
    // With 100 free pixels and 91 steps, a thumb 50 pixels down gives 45.5, rounded to 46. The
    // test above the division covers a thumb that fills the track, where the position stays at
    // FMin.
    if (t - l > 0) pos = FMin + RoundHalfEven(double(range) * (s - top) / (t - l));
    pos = clampPos(pos);
    if (pos != FPosition) {
        const int old = FPosition;
        FPosition = pos;
        const vcl::detail::TControlWatch watch(this);
        scrollNotification(pos - old, scTrack, pos < old ? smDec : smAdd);
        if (!watch.Alive()) return;
    }
    // Several pixels can share one position, so the thumb is redrawn whenever it moved, even if
    // the position did not change.
    if (s != oldStart) {
        Invalidate();
        Update();
    }
}

void TQvScrollBarEx::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (Button == vcl::mbLeft) {
        stopTimer();
        FIsStartChange = false;
        const TScrollBarPos was = FDownPos;
        // A drag that returns to its starting position ends without OnTrackEnd. FDownPos is still
        // set while the handler runs.
        if (was != spNone && FPosition != FDownTrackPos && OnTrackEnd) {
            const vcl::detail::TControlWatch watch(this);
            OnTrackEnd(this);
            if (!watch.Alive()) return;
        }
        FDownPos = spNone;
        if (was == spTrack) UpdateLayout(); // the thumb snaps to the place of the position
        // Comes after the layout, because the thumb may have moved away from under the pointer.
        FCurPos = HitTest(X, Y);
        Invalidate();
    }
    TScrollBarExBase::MouseUp(Button, Shift, X, Y);
}

bool TQvScrollBarEx::DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TScrollBarExBase::DoMouseWheelDown(Shift, MousePos)) return true;
    const int old = FPosition;
    DoScroll(smAdd, false, 2 * SmallChange(), scWheelDown);
    // At the end of the range nothing moves and the result is false, so the wheel message counts
    // as unhandled.
    return FPosition != old;
}

bool TQvScrollBarEx::DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TScrollBarExBase::DoMouseWheelUp(Shift, MousePos)) return true;
    const int old = FPosition;
    DoScroll(smDec, false, 2 * SmallChange(), scWheelUp);
    return FPosition != old;
}

void TQvScrollBarEx::MouseWheelHandler(vcl::TMessage& Message)
{
    TScrollBarExBase::MouseWheelHandler(Message);
    // When the inherited handler leaves the message unhandled, it is sent to the bar itself as
    // CM_MOUSEWHEEL, and that result becomes the answer.
    if (Message.Result == 0) Message.Result = Perform(win::CM_MOUSEWHEEL, Message.WParam, Message.LParam);
}

} // namespace qv
