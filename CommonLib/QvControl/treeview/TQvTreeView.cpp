/*
 * Hosts one TQvTreeViewEx engine as a child that fills it and presents the pair as a single
 * control. The constructor creates the engine, borrows pointers to its parts and wires its events;
 * SetBounds keeps it at the host's size, and Notification drops the borrowed pointers once it is
 * removed. An engine event passes through a relay, which looks up the host's handler at that
 * moment and calls it with the host as Sender. WndProc acts before and after the inherited message
 * processing, while Dispatch answers single messages.
 */
#include "CommonLib/QvControl/treeview/TQvTreeView.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

namespace qv {

TQvTreeView::TQvTreeView(rtl::TComponent* AOwner) : TQvCustomControl(AOwner)
{
    vcl::TControlStyle style = ControlStyle();
    style.Include(vcl::csAcceptsControls);
    SetControlStyle(style);
    SetTabStop(true);
    SetDoubleBuffered(true);
    FTv = new TQvTreeViewEx(this);
    FTv->FParentTv = this;
    // These pointers are borrowed. The objects belong to the engine and end with it, which is why
    // ForgetEngine has to clear each copy made here.
    FTvCanvas = FTv->Canvas();
    FAllList = &FTv->AllList();
    FListGroups = FTv->Groups();
    FColumns = FTv->Columns();
    FItems = FTv->Items();
    FBorderRect = FTv->BorderRect();
    FVertScrollbar = FTv->VertScrollbar();
    FHorzScrollbar = FTv->HorzScrollbar();
    FBkgNormal = FTv->BkgNormal();
    FBkgOption = FTv->BkgOption();
    FAllSkinHeader = FTv->AllSkinHeader();
    FAllSkinItem = FTv->AllSkinItem();
    FAllSkinGroup = FTv->AllSkinGroup();
    FAllSkinGroup->FAlwaysShowBottomGroup = true;
    FAllSkinGroup->FAlwaysShowTopGroup = true;
    FTv->SetParent(this);
    FTv->SetColor(vcl::clNone);
    ForwardEvents();
    FTv->IncludeStyle(rtl::csSubComponent);
    FTv->IncludeStyle(rtl::csTransient);
    // SetBounds skips a missing engine, so a size the host already had is handed over once here;
    // later changes arrive through SetBounds.
    FTv->SetBounds(0, 0, Width(), Height());
}

TQvTreeView::~TQvTreeView() = default;

void TQvTreeView::DescribeClass(rtl::TClassBuilder<TQvTreeView>& c)
{
    using C = TQvTreeView;
    c.Property(u"BkgOption", &C::BkgOption, &C::SetBkgOption);
    c.Property(u"BkgNormal", &C::BkgNormal, &C::SetBkgNormal);
    c.Property(u"FrameColor", &C::FrameColor, &C::SetFrameColor).TypeName(u"TColor").Default(vcl::clNone);
    c.Property(u"AllSkinHeader", &C::AllSkinHeader);
    c.Property(u"AllSkinItem", &C::AllSkinItem);
    c.Property(u"AllSkinGroup", &C::AllSkinGroup);
    c.Property(u"CheckBoxes", &C::CheckBoxes, &C::SetCheckBoxes).Default(false);
    c.Property(u"BorderRect", &C::BorderRect, &C::SetBorderRect);
    c.Property(u"ItemHeight", &C::ItemHeight, &C::SetItemHeight).Default(26).Stored(false);
    // The stored tests keep empty collections out of the form, and they answer false once
    // ForgetEngine has cleared the pointers.
    c.Property(u"Columns", &C::Columns, &C::SetColumns).Stored([](C& t) { return t.FColumns && t.FColumns->Count() > 0; });
    c.Property(u"Groups", &C::Groups, &C::SetGroups).Stored([](C& t) { return t.FListGroups && t.FListGroups->Count() > 0; });
    c.Property(u"Items", &C::Items, &C::SetItems).Stored([](C& t) { return t.FItems && t.FItems->Count() > 0; });
    // The default has to agree with SetTabStop(true) in the constructor: a value equal to its
    // default is not written to the form, so loading relies on the constructed one.
    c.Property(u"TabStop", &C::TabStop, &C::SetTabStop).Default(true);
    c.Property(u"DoubleBuffered", &C::DoubleBuffered, &C::SetDoubleBuffered).Default(true).Stored(false);
    c.Event(u"OnGetData", &C::OnGetData);
    c.Event(u"OnGetHintTip", &C::OnGetHintTip);
    c.Event(u"OnButtonClick", &C::OnButtonClick);
    c.Event(u"OnLabelClick", &C::OnLabelClick);
    c.Event(u"OnIconLabelClick", &C::OnIconLabelClick);
    c.Event(u"OnLabelIconClick", &C::OnLabelIconClick);
    c.Event(u"OnStarCaptionClick", &C::OnStarCaptionClick);
    c.Event(u"OnItemCheckBoxClick", &C::OnItemCheckBoxClick);
    c.Event(u"OnItemCheckBoxClickEnd", &C::OnItemCheckBoxClickEnd);
    c.Event(u"OnSubItemChecking", &C::OnSubItemChecking);
    c.Event(u"OnSubItemChecked", &C::OnSubItemChecked);
    c.Event(u"OnColumnCheckBoxClick", &C::OnColumnCheckBoxClick);
    c.Event(u"OnColumnResizeEnd", &C::OnColumnResizeEnd);
    c.Event(u"OnColumnClick", &C::OnColumnClick);
    c.Event(u"OnColumnMouseEnter", &C::OnColumnMouseEnter);
    c.Event(u"OnColumnMouseMove", &C::OnColumnMouseMove);
    c.Event(u"OnColumnMouseLeave", &C::OnColumnMouseLeave);
    c.Event(u"OnColumnDraw", &C::OnColumnDraw);
    c.Event(u"OnCustomDraw", &C::OnCustomDraw);
    c.Event(u"OnCustomDrawItem", &C::OnCustomDrawItem);
    c.Event(u"OnCustomDrawSubItem", &C::OnCustomDrawSubItem);
    c.Event(u"OnAdvancedCustomDraw", &C::OnAdvancedCustomDraw);
    c.Event(u"OnAdvancedCustomDrawItem", &C::OnAdvancedCustomDrawItem);
    c.Event(u"OnAdvancedCustomDrawSubItem", &C::OnAdvancedCustomDrawSubItem);
    // Published with a setter instead of as a plain event, because assigning it must also install
    // or remove the relay in the engine.
    c.Property(u"OnCompare", &C::OnCompare, &C::SetOnCompare);
}

namespace {
// An engine event that calls the host's event of the same name with the host as Sender.
template<class ExEvent, class Host, class Owner, class HostEvent> ExEvent Relay(Host* host, HostEvent Owner::*field)
{
    // The lambda keeps the host and a pointer to the member, not the handler itself, so a handler
    // assigned or cleared later takes effect without wiring again. The engine's own Sender
    // argument is dropped and the rest is passed on unchanged. With no handler the call does
    // nothing.
    return ExEvent::FromCallable([host, field](auto /*engine*/, auto&&... args) {
        if (host->*field) (host->*field)(host, std::forward<decltype(args)>(args)...);
    });
}
} // namespace

// After this the engine finds each of these events assigned, even while the host has no handler
// for it. OnCompare is left out for that reason: with a permanent relay the engine would never
// fall back to its default compare.
void TQvTreeView::ForwardEvents()
{
    TQvTreeViewEx& e = *FTv;
    using Sub = TOnTreeListViewExSubItemEvent;
    e.OnGetData = Relay<Sub>(this, &TQvTreeView::OnGetData);
    e.OnGetHintTip = Relay<Sub>(this, &TQvTreeView::OnGetHintTip);
    e.OnButtonClick = Relay<Sub>(this, &TQvTreeView::OnButtonClick);
    e.OnLabelClick = Relay<Sub>(this, &TQvTreeView::OnLabelClick);
    e.OnIconLabelClick = Relay<Sub>(this, &TQvTreeView::OnIconLabelClick);
    e.OnLabelIconClick = Relay<Sub>(this, &TQvTreeView::OnLabelIconClick);
    e.OnStarCaptionClick = Relay<Sub>(this, &TQvTreeView::OnStarCaptionClick);
    e.OnItemCheckBoxClick = Relay<Sub>(this, &TQvTreeView::OnItemCheckBoxClick);
    e.OnItemCheckBoxClickEnd = Relay<Sub>(this, &TQvTreeView::OnItemCheckBoxClickEnd);
    e.OnSubItemChecking = Relay<Sub>(this, &TQvTreeView::OnSubItemChecking);
    e.OnSubItemChecked = Relay<Sub>(this, &TQvTreeView::OnSubItemChecked);
    e.OnColumnCheckBoxClick = Relay<Sub>(this, &TQvTreeView::OnColumnCheckBoxClick);
    e.OnColumnResizeEnd = Relay<Sub>(this, &TQvTreeView::OnColumnResizeEnd);
    e.OnColumnClick = Relay<vcl::TMouseEvent>(this, &TQvTreeView::OnColumnClick);
    e.OnColumnMouseEnter = Relay<vcl::TMouseMoveEvent>(this, &TQvTreeView::OnColumnMouseEnter);
    e.OnColumnMouseMove = Relay<vcl::TMouseMoveEvent>(this, &TQvTreeView::OnColumnMouseMove);
    e.OnColumnMouseLeave = Relay<vcl::TMouseMoveEvent>(this, &TQvTreeView::OnColumnMouseLeave);
    e.OnColumnDraw = Relay<TVLexAdvancedCustomDrawSubItemEvent>(this, &TQvTreeView::OnColumnDraw);
    e.OnCustomDraw = Relay<TVLexCustomDrawEvent>(this, &TQvTreeView::OnCustomDraw);
    e.OnCustomDrawItem = Relay<TVLexCustomDrawItemEvent>(this, &TQvTreeView::OnCustomDrawItem);
    e.OnCustomDrawSubItem = Relay<TVLexCustomDrawSubItemEvent>(this, &TQvTreeView::OnCustomDrawSubItem);
    e.OnAdvancedCustomDraw = Relay<TVLexAdvancedCustomDrawEvent>(this, &TQvTreeView::OnAdvancedCustomDraw);
    e.OnAdvancedCustomDrawItem = Relay<TVLexAdvancedCustomDrawItemEvent>(this, &TQvTreeView::OnAdvancedCustomDrawItem);
    e.OnAdvancedCustomDrawSubItem = Relay<TVLexAdvancedCustomDrawSubItemEvent>(this, &TQvTreeView::OnAdvancedCustomDrawSubItem);
    // The class library's own events of the engine.
    using Notify = rtl::TNotifyEvent;
    e.OnClick = Relay<Notify>(this, &TQvTreeView::OnClick);
    e.OnDblClick = Relay<Notify>(this, &TQvTreeView::OnDblClick);
    e.OnMouseEnter = Relay<Notify>(this, &TQvTreeView::OnMouseEnter);
    e.OnMouseLeave = Relay<Notify>(this, &TQvTreeView::OnMouseLeave);
    e.OnMouseDown = Relay<vcl::TMouseEvent>(this, &TQvTreeView::OnMouseDown);
    e.OnMouseUp = Relay<vcl::TMouseEvent>(this, &TQvTreeView::OnMouseUp);
    e.OnMouseMove = Relay<vcl::TMouseMoveEvent>(this, &TQvTreeView::OnMouseMove);
    e.OnMouseWheel = Relay<vcl::TMouseWheelEvent>(this, &TQvTreeView::OnMouseWheel);
}

void TQvTreeView::SetOnCompare(const TOnTreeListViewCompareEvent& Value)
{
    FOnCompare = Value;
    if (!FTv) return;
    // The engine's Sort tests whether OnCompare is assigned. Clearing it along with the host's
    // handler brings back the compare by text; an idle relay would leave the result of each
    // comparison unset.
    if (Value)
        FTv->OnCompare = Relay<TOnTreeListViewExCompareEvent>(this, &TQvTreeView::FOnCompare);
    else
        FTv->OnCompare = nullptr;
}

void TQvTreeView::Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TOnTreeListViewCompareEvent& CompareEvent,
                       void* Data)
{
    // Passing no handler lets the engine choose its OnCompare or, without one, its default
    // compare.
    if (!CompareEvent) {
        FTv->Sort(SortTreeLevel, SortState, ColumnIndex, nullptr, Data);
        return;
    }
    // Relay works on a member of the host, so the caller's event is parked in FTvCompareEvent
    // while the engine sorts. The guard clears it even when a compare handler throws, so it cannot
    // leak into a later sort.
    FTvCompareEvent = CompareEvent;
    struct Reset {
        TOnTreeListViewCompareEvent& e;
        ~Reset() { e = nullptr; }
    } reset{FTvCompareEvent};
    FTv->Sort(SortTreeLevel, SortState, ColumnIndex, Relay<TOnTreeListViewExCompareEvent>(this, &TQvTreeView::FTvCompareEvent), Data);
}

void TQvTreeView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TQvCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Width and Height are read back after the inherited call, so the engine gets the size the
    // host really took. FTv is null before the constructor has made the engine and after
    // ForgetEngine.
    if (FTv) FTv->SetBounds(0, 0, Width(), Height());
}

void TQvTreeView::Paint() { TQvCustomControl::Paint(); }

void TQvTreeView::ForgetEngine()
{
    // Accessors, message handlers and stored tests that check for null depend on these pointers
    // going together with the engine; one left behind would point into a destroyed object.
    FTv = nullptr;
    FTvCanvas = nullptr;
    FAllList = nullptr;
    FListGroups = nullptr;
    FColumns = nullptr;
    FItems = nullptr;
    FBorderRect = nullptr;
    FVertScrollbar = FHorzScrollbar = nullptr;
    FBkgNormal = nullptr;
    FBkgOption = nullptr;
    FAllSkinHeader = nullptr;
    FAllSkinItem = nullptr;
    FAllSkinGroup = nullptr;
}

void TQvTreeView::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TQvCustomControl::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == FTv) ForgetEngine();
}

void TQvTreeView::Dispatch(vcl::TMessage& Message)
{
    switch (Message.Msg) {
    // A nonzero result tells Windows the background is done, which avoids a flash of the
    // background before the buffered paint.
    case win::WM_ERASEBKGND: Message.Result = 1; return;
    case win::WM_PAINT:
        // Switched on again at each paint, so a paint is buffered even if the property was turned
        // off meanwhile.
        SetDoubleBuffered(true);
        TQvCustomControl::Dispatch(Message);
        return;
    case win::WM_GETDLGCODE:
        TQvCustomControl::Dispatch(Message);
        // The bits are added after the inherited answer so that its own are kept. Without them a
        // dialog would use the arrow keys to move between controls.
        Message.Result |= win::DLGC_WANTARROWS | win::DLGC_WANTCHARS;
        return;
    case win::CM_COLORCHANGED:
        TQvCustomControl::Dispatch(Message);
        // The engine's Refresh also drops its cached row pictures, which a plain repaint of the
        // host would not do.
        if (HandleAllocated() && FTv) FTv->Refresh();
        return;
    case win::CM_SHOWINGCHANGED:
        TQvCustomControl::Dispatch(Message);
        // While the form is being read the columns are still incomplete, so no change is raised
        // then.
        if (FColumns && !ComponentState().Contains(rtl::csReading)) FColumns->Changed();
        return;
    case win::WM_SETCURSOR: {
        // The cursor of a control inside a row counts only when a row and an item control are hot
        // and the message concerns this window's client area; the low word of LParam is the
        // hit-test code.
        vcl::TControl* atPos = FTv ? FTv->FMouseMoveRow_ControlAtPos : nullptr;
        if (FTv && FTv->FMouseMoveRow >= 0 && FTv->FGetSubItemIndex_ItemControl && atPos &&
            win::HWND(Message.WParam) == Handle() && (Message.LParam & 0xFFFF) == win::HTCLIENT) {
            vcl::TCursor cursor = IsDesigning() ? vcl::crArrow : atPos->Cursor();
            // The row control's default cursor falls back to the host's. If that is the default
            // too, the inherited handling decides. In the designer the arrow is used throughout.
            if (cursor == vcl::crDefault) cursor = IsDesigning() ? vcl::crArrow : Cursor();
            if (cursor != vcl::crDefault) {
                win::SetCursor(vcl::Screen->Cursors(cursor));
                Message.Result = 1;
                return;
            }
        }
        TQvCustomControl::Dispatch(Message);
        return;
    }
    default: TQvCustomControl::Dispatch(Message);
    }
}

void TQvTreeView::WndProc(vcl::TMessage& Message)
{
    switch (Message.Msg) {
    case win::WM_CONTEXTMENU:
        // While a control is set to take the forwarded mouse input, the context menu message is
        // answered here and goes no further.
        if (MouseForwardControl) {
            Message.Result = 1;
            return;
        }
        break;
    case win::WM_LBUTTONDOWN:
        // Focus is taken before the inherited handling sees the press. An exception from SetFocus
        // is swallowed, so the click is still processed.
        if (!Focused() && CanFocus()) {
            try {
                SetFocus();
            } catch (...) {
            }
        }
        break;
    case win::CM_SYSCOLORCHANGE:
        if (Parent() && Parent()->HandleAllocated()) {
            Message.LParam = 2;
            if (FTv) FTv->Refresh();
        }
        break;
    default: break;
    }
    TQvCustomControl::WndProc(Message);
    switch (Message.Msg) {
    case win::WM_RBUTTONUP:
    case win::WM_MBUTTONUP:
        // Comes after the inherited call, so the button release is handled before the capture is
        // given up.
        if (ControlStyle().Contains(vcl::csCaptureMouse)) win::ReleaseCapture();
        break;
    case win::WM_MOUSELEAVE:
        // In the designer the leave is passed on to the engine, which then clears its hot row and
        // header state.
        if (IsDesigning() && !MouseForwardControl && FTv) FTv->Perform(win::CM_MOUSELEAVE);
        break;
    case win::WM_MOUSEWHEEL:
        // Only a wheel message nobody answered is turned into the class library's notification, so
        // one turn is not handled twice.
        if (Message.Result == 0) Message.Result = Perform(win::CM_MOUSEWHEEL, Message.WParam, Message.LParam);
        break;
    default: break;
    }
}

void RegisterTreeViewClasses()
{
    // A form file names its classes as text, so this has to run before a form holding the view is
    // loaded. Engine, collections and skin parts are listed beside the host because they are
    // streamed as well.
    rtl::RegisterClasses<TQvTreeView, TQvTreeViewEx, TkListColumns, TkListColumn, TkListGroups, TkListGroup, TkListItems,
                         TkListItem, TQvTvSkinHeader, TQvTvSkinItem, TQvTvSkinGroup>();
}

} // namespace qv
