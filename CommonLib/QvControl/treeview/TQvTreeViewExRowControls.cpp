// Controls in rows: the row template and the columns' own controls are painted into the rows
// and get the mouse input of their cells as if they sat there. The hit test finds the control
// under a point, the replay hands one mouse message to it (the process-wide forwarding state
// set only for that message), the hot child follows the mouse, and while rows other than the
// hot one are painted the hot child's hover is taken away and given back for the hot row.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/UserConst.h"

#include <algorithm>

namespace qv {

namespace {
bool Inside(const win::RECT& r, win::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The key flags of a mouse message for a shift state.
win::WPARAM KeyFlags(vcl::TShiftState Shift)
{
    // Flags combine by OR: a shift state with ssCtrl and ssLeft gives MK_CONTROL | MK_LBUTTON,
    // that is 8 | 1 = 9. Alt has no flag of its own in a mouse message and is dropped.
    win::WPARAM k = 0;
    if (Shift.Contains(vcl::ssShift)) k |= win::MK_SHIFT;
    if (Shift.Contains(vcl::ssCtrl)) k |= win::MK_CONTROL;
    if (Shift.Contains(vcl::ssLeft)) k |= win::MK_LBUTTON;
    if (Shift.Contains(vcl::ssRight)) k |= win::MK_RBUTTON;
    if (Shift.Contains(vcl::ssMiddle)) k |= win::MK_MBUTTON;
    return k;
}

// The style set is read as a copy, changed and written back whole. Nothing is written when the
// flag already has the wanted state.
void SetStyle(vcl::TControl* c, vcl::TControlStyleFlag f, bool on)
{
    vcl::TControlStyle s = c->ControlStyle();
    if (s.Contains(f) == on) return;
    if (on)
        s.Include(f);
    else
        s.Exclude(f);
    c->SetControlStyle(s);
}

// The forwarding state of one replayed message: set on construction, everything put back on
// destruction, also when a handler raises.
class TReplayScope {
public:
    // The initialisers read the old globals before the body overwrites them, so scopes can nest
    // and each puts back what it found. HandBack also silences the target's click events and its
    // OnMouseDown handler for this message. Hit and Engine must not be null; Target may be null or
    // the same as Hit.
    TReplayScope(TQvTreeViewEx* Engine, vcl::TControl* Hit, vcl::TControl* Target, win::POINT Offset, bool HandBack)
        : engine(Engine), hit(Hit), target(Target), oldForward(MouseForwardControl), oldHost(HostWindow), oldOffset(HostOffset),
          oldWatched(WatchedControl), before(WatchedInvalidateCount), oldReplaying(Engine->FReplaying)
    {
        MouseForwardControl = Target;
        HostWindow = Hit;
        HostOffset = Offset;
        WatchedControl = Hit;
        Engine->FReplaying = true;
        // With csCaptureMouse set, a VCL control captures the mouse on a button press. The style
        // is taken off so that a control painted into a row does not pull the mouse away from the
        // engine. The engine field records whose style is off, and the destructor checks it.
        hitCapture = Hit->ControlStyle().Contains(vcl::csCaptureMouse);
        if (hitCapture) {
            SetStyle(Hit, vcl::csCaptureMouse, false);
            Engine->FGetSubItemIndex_ItemControl_MouseMsg = Hit;
        }
        // A target that is the hit control itself was handled above. Doing it again would read the
        // style as already off and lose the original state.
        if (Target && Target != Hit) {
            targetCapture = Target->ControlStyle().Contains(vcl::csCaptureMouse);
            SetStyle(Target, vcl::csCaptureMouse, false);
            if (HandBack) {
                targetClicks = Target->ControlStyle().Contains(vcl::csClickEvents);
                SetStyle(Target, vcl::csClickEvents, false);
                savedMouseDown = Target->OnMouseDown;
                Target->OnMouseDown = nullptr;
                // Set only once the handler is saved, so the destructor never writes an empty
                // savedMouseDown over a handler that was left in place.
                detached = true;
            }
        }
    }
    ~TReplayScope()
    {
        // The undo runs in reverse: target, hit control, then the globals. Flags are only switched
        // back on if they were on before.
        if (target && target != hit) {
            if (targetCapture) SetStyle(target, vcl::csCaptureMouse, true);
            if (detached) {
                if (targetClicks) SetStyle(target, vcl::csClickEvents, true);
                target->OnMouseDown = savedMouseDown;
            }
        }
        // The style comes back only while the engine still names this control as the one that lost
        // it. If the field was changed during the message, the style and the field are both left
        // alone.
        if (hitCapture && engine->FGetSubItemIndex_ItemControl_MouseMsg == hit) {
            SetStyle(hit, vcl::csCaptureMouse, true);
            engine->FGetSubItemIndex_ItemControl_MouseMsg = nullptr;
        }
        MouseForwardControl = oldForward;
        HostWindow = oldHost;
        HostOffset = oldOffset;
        WatchedControl = oldWatched;
        engine->FReplaying = oldReplaying;
    }
    // Tells whether the invalidate count moved since construction. Comparing for inequality keeps
    // this right even if the unsigned counter wraps. It has to be asked while the scope is alive,
    // as WatchedControl is put back at its end.
    bool Repainted() const { return WatchedInvalidateCount != before; }
    TReplayScope(const TReplayScope&) = delete;
    TReplayScope& operator=(const TReplayScope&) = delete;

private:
    TQvTreeViewEx* engine;
    vcl::TControl *hit, *target;
    vcl::TControl* oldForward;
    vcl::TControl* oldHost;
    win::POINT oldOffset;
    vcl::TControl* oldWatched;
    uint32_t before;
    bool oldReplaying;
    bool hitCapture = false, targetCapture = false, targetClicks = false, detached = false;
    vcl::TMouseEvent savedMouseDown;
};

rtl::String ShortHint(const rtl::String& Hint)
{
    // The part before the first bar is the short hint: "Save|Saves the file" gives "Save". Without
    // a bar the whole text is returned, and a leading bar gives an empty hint.
    const size_t bar = Hint.find(u'|');
    return bar == rtl::String::npos ? Hint : Hint.substr(0, bar);
}
} // namespace

// Switches the application's hints off for the life of the object. The former setting is
// remembered, so nested scopes leave hints off until the outermost one ends.
TQvTreeViewEx::THintsOff::THintsOff() : was(vcl::Application ? vcl::Application->ShowHint() : false)
{
    if (vcl::Application) vcl::Application->SetShowHint(false);
}

TQvTreeViewEx::THintsOff::~THintsOff()
{
    if (vcl::Application) vcl::Application->SetShowHint(was);
}

// --- Hit tests ------------------------------------------------------------------------------------

void TQvTreeViewEx::SetHitControl(vcl::TControl* Control)
{
    FGetSubItemIndex_ItemControl = Control;
    // Both fields are set together and must stay in step: the second is null when the control has
    // no window of its own or there is no control.
    FGetSubItemIndex_ItemControlW = dynamic_cast<vcl::TWinControl*>(Control);
}

vcl::TControl* TQvTreeViewEx::FetchedColumnControl(int Column) const
{
    // A column of -1, meaning no column, and a column beyond the fetched data both give null, so
    // callers can pass the hot or pressed column unchecked.
    if (Column < 0 || size_t(Column) >= FEventParams.ColumnControl.size()) return nullptr;
    return static_cast<vcl::TControl*>(FEventParams.ColumnControl[size_t(Column)]);
}

// The template itself does not count as its own child. The parent chain is climbed first; a
// control not found that way is still accepted if IsGraphicChildOf ties it to the template.
bool TQvTreeViewEx::IsTemplateChild(const vcl::TControl* Control) const
{
    const vcl::TControl* templ = FAllSkinItem->ItemControl();
    if (!Control || !templ || Control == templ) return false;
    for (const vcl::TControl* p = Control->Parent(); p; p = p->Parent())
        if (p == templ) return true;
    return IsGraphicChildOf(Control, templ);
}

// --- Links to children ----------------------------------------------------------------------------

void TQvTreeViewEx::LinkChild(vcl::TControl* Control)
{
    // Asks for a notice when the control is destroyed, since the engine keeps plain pointers to
    // it. The engine itself can stand as the hot child and needs no link.
    if (Control && Control != this) FreeNotification(Control);
}

void TQvTreeViewEx::ReleaseChild(vcl::TControl* Control)
{
    if (!Control || Control == this) return;
    // One control can be hot, pressed and set aside at once, so it is released only when none of
    // the three fields names it. Callers must therefore clear their own field before calling.
    if (Control == FMouseMoveRow_ControlAtPos || Control == FMouseDownRow_ControlAtPos || Control == FDoGetData_BackupMouseControl)
        return; // still referenced
    FAllSkinItem->ReleaseControl(Control);
}

void TQvTreeViewEx::ForgetBackupChild()
{
    vcl::TControl* saved = FDoGetData_BackupMouseControl;
    // Cleared before the release, otherwise ReleaseChild would find the control still referenced
    // here and keep it.
    FDoGetData_BackupMouseControl = nullptr;
    ReleaseChild(saved);
}

// --- The replay -----------------------------------------------------------------------------------

bool TQvTreeViewEx::ReplayMouse(win::UINT Msg, vcl::TShiftState Shift, vcl::TControl* Target, bool HandBack)
{
    // The last hit test supplies both the control and the point, so it must be current when this
    // is called. With no hit control, or a disabled one, nothing is sent and the result is false.
    // Otherwise the result tells whether the hit control was invalidated while handling the
    // message.
    vcl::TControl* hit = FGetSubItemIndex_ItemControl;
    if (!hit || !hit->Enabled()) return false;
    if (!Target) Target = hit;
    const win::POINT at = FGetSubItemIndex_CheckXY;
    // Where the message goes: the hit control and its own windowless children through the hit
    // control's window, other children through their own window or their parent's.
    vcl::TControl* window = hit;
    win::POINT p = at;
    if (Target != hit && !(Target->Parent() == hit && !dynamic_cast<vcl::TWinControl*>(Target))) {
        const win::POINT inTarget = Target->ScreenToClient(hit->ClientToScreen(at));
        if (dynamic_cast<vcl::TWinControl*>(Target) || !Target->Parent()) {
            window = Target;
            p = inTarget;
        } else {
            window = Target->Parent();
            // A windowless target gets its message through its parent, so the point is moved by
            // the target's position. With Left 10 and Top 5, the point (3,2) in the target becomes
            // (13,7) in the parent.
            p = win::POINT{inTarget.x + Target->Left(), inTarget.y + Target->Top()};
        }
    }
    // Points inside the hit control map to the screen where the mouse really is.
    const win::POINT hitScreen = hit->ClientToScreen(at);
    const win::POINT ownScreen = ClientToScreen(win::POINT{FMouseLastX, FMouseLastY});
    // The hit control seldom sits where its picture is painted. If its point maps to screen
    // (130,90) and the mouse is at (500,300), the offset is (-370,-210).
    const win::POINT offset{hitScreen.x - ownScreen.x, hitScreen.y - ownScreen.y};
    TReplayScope scope(this, hit, Target, offset, HandBack);
    PerformWithPoint(window, Msg, KeyFlags(Shift), p);
    // The result is worked out before the scope's destructor runs, so the count is read while the
    // forwarding state is still set.
    return scope.Repainted();
}

// --- The hot child --------------------------------------------------------------------------------

void TQvTreeViewEx::LeaveHotChild()
{
    vcl::TControl* old = FMouseMoveRow_ControlAtPos;
    if (!old) return;
    // The field is cleared before the leave message, so a handler that looks at the engine, or
    // changes the hot child again, finds no hot child. It also lets ReleaseChild below let go of
    // the control.
    FMouseMoveRow_ControlAtPos = nullptr;
    if (old != this) {
        if (vcl::Screen) vcl::Screen->SetCursor(Cursor());
        old->Perform(win::CM_MOUSELEAVE);
    }
    ReleaseChild(old);
}

// Changes the hot child in a fixed order: the old one leaves, the new one is stored and linked,
// the cursor is set, and the enter message comes last. Passing the current hot child does nothing,
// so moves within one control send no repeated enter messages.
void TQvTreeViewEx::SetHotChild(vcl::TControl* Control)
{
    if (Control == FMouseMoveRow_ControlAtPos) return;
    LeaveHotChild();
    FMouseMoveRow_ControlAtPos = Control;
    if (!Control || Control == this) return;
    LinkChild(Control);
    vcl::TCursor cursor = IsDesigning() ? vcl::crArrow : Control->Cursor();
    // A child without a cursor of its own takes the engine's. If that is the default too, or the
    // child is disabled, the screen cursor is left as it is.
    if (cursor == vcl::crDefault) cursor = Cursor();
    if (Control->Enabled() && cursor != vcl::crDefault && vcl::Screen) vcl::Screen->SetCursor(cursor);
    Control->Perform(win::CM_MOUSEENTER);
}

// --- The hover while rows are painted -----------------------------------------------------------------

void TQvTreeViewEx::HoverHandOver(TkListItem* Item, int ColumnIndex)
{
    // Called with the row about to be painted and a column, or a negative column for the whole
    // row. It either moves the hover from the hot field into the backup field or back again, so
    // normally one of the two holds the control.
    vcl::TControl* templ = FAllSkinItem->ItemControl();
    const bool isHotRow = Item == FMouseMoveRowItem && FMouseMoveRow >= 0;
    // the control this paint deals with, made paintable
    vcl::TControl* subject = templ;
    if (ColumnIndex >= 0)
        if (vcl::TControl* own = FetchedColumnControl(ColumnIndex); own && !IsTemplateChild(own)) subject = own;
    // Checked last, so an own control of the hot column wins over both the painted column's
    // control and the template.
    if (vcl::TControl* hotOwn = FetchedColumnControl(FMouseMoveCol); hotOwn && !IsTemplateChild(hotOwn)) subject = hotOwn;
    if (auto* w = dynamic_cast<vcl::TWinControl*>(subject)) {
        // A child window needs its parent's window first. The control's own handle is only
        // requested once the parent really has one.
        if (!w->HandleAllocated() && w->Parent()) w->Parent()->HandleNeeded();
        if (!w->HandleAllocated() && w->Parent() && w->Parent()->HandleAllocated()) w->HandleNeeded();
    }
    vcl::TControl* hotColumnControl = FetchedColumnControl(FMouseMoveCol);
    const bool hotColumnOwn = hotColumnControl && !IsTemplateChild(hotColumnControl);
    if (vcl::TControl* hot = FMouseMoveRow_ControlAtPos) {
        // The hover goes when another row is painted, and also within the hot row when another
        // column is painted while the hot column has its own control. With hot column 2, painting
        // column 1 of the hot row takes it away; painting column 2 or the whole row does not.
        if (hot != this && (!isHotRow || (ColumnIndex >= 0 && ColumnIndex != FMouseMoveCol && hotColumnOwn))) {
            // The control moves from one field to the other without being released, so its link
            // stays. An older backup is dropped first, and the leave message is sent only after
            // the fields are settled.
            FMouseMoveRow_ControlAtPos = nullptr;
            ForgetBackupChild();
            FDoGetData_BackupMouseControl = hot;
            hot->Perform(win::CM_MOUSELEAVE);
        }
        return;
    }
    vcl::TControl* saved = FDoGetData_BackupMouseControl;
    // The hover is given back only for the hot row, and there only when the hot column or the
    // whole row is painted.
    if (!saved || !isHotRow || (ColumnIndex >= 0 && ColumnIndex != FMouseMoveCol)) return;
    const bool pressed = FMouseDownRow >= 0 && FMouseDownRowItem;
    bool give;
    if (pressed)
        give = Item == FMouseDownRowItem && (ColumnIndex == FMouseDownCol || ColumnIndex < 0 || IsTemplateChild(FetchedColumnControl(FMouseDownCol)));
    else
        give = ColumnIndex == FMouseMoveCol || ColumnIndex < 0 || IsTemplateChild(hotColumnControl);
    if (!give) return;
    FDoGetData_BackupMouseControl = nullptr;
    FMouseMoveRow_ControlAtPos = saved;
    // the hit point at the last mouse position
    const bool before = FGetSubItemIndex_AllowDisabled;
    // The replay below uses the hit control and point of the last hit test, which may belong to
    // another row by now. The test is repeated at the last mouse position, and the flag that
    // allows disabled controls is kept across it.
    GetItemAt(FMouseLastX, FMouseLastY, nullptr, false, nullptr, true, nullptr, nullptr);
    FGetSubItemIndex_AllowDisabled = before;
    saved->Perform(win::CM_MOUSEENTER);
    if (FMouseMoveRow_ControlAtPos != saved) return; // the handler moved the mouse state on
    {
        // The move is repeated only to bring the control's picture up to date, so application
        // hints are off while it runs.
        const THintsOff hintsOff;
        ReplayMouse(win::WM_MOUSEMOVE, FMouseMoveShift, saved);
    }
    if (pressed && Item == FMouseDownRowItem && !FMouseUpIgnore) {
        // The press is repeated as well, so that the control is painted pressed. The two flags
        // mark it as a replay, and Reset clears them even if the handler raises.
        FReplayedPress = true;
        FGetItemAt_MouseDownFirst = true;
        struct Reset {
            TQvTreeViewEx* self;
            ~Reset()
            {
                self->FReplayedPress = false;
                self->FGetItemAt_MouseDownFirst = false;
            }
        } reset{this};
        MouseDown(FMouseDownBtn, FMouseDownShift, FMouseDownX, FMouseDownY);
    }
}

// --- Painting controls ------------------------------------------------------------------------------

void TQvTreeViewEx::PaintControlTo(vcl::TControl* Control, const TListRect& Rect, bool Clip)
{
    if (!Control) return;
    vcl::TCanvas* canvas = Canvas();
    win::HDC dc = canvas->Handle();
    if (!dc) return;
    TQvSkinClass* merged = nullptr;
    if (auto* panel = dynamic_cast<TQvPanel*>(Control); panel && panel->Parent() == Parent() && panel->AllSkin() &&
                                                        panel->AllSkin()->Draw()->MergeBkg()) {
        // A panel that shares the engine's parent has background merging switched off while it is
        // painted into a row. It is remembered here so that Restore can switch it on again.
        merged = panel->AllSkin();
        merged->Draw()->SetMergeBkg(false);
    }
    int x = Rect.Left, y = Rect.Top;
    if (Control->AlignWithMargins()) {
        x += Control->Margins()->Left();
        y += Control->Margins()->Top();
    }
    // The canvas lets go of its pen, brush and font before the device context is saved, and again
    // after it is restored. Without this the canvas would go on assuming selections that RestoreDC
    // has undone.
    canvas->Refresh();
    const int level = win::SaveDC(dc);
    // csPaintCopy marks the control as being painted as a copy. If it was set already it stays set
    // afterwards.
    const bool hadCopy = Control->ControlState().Contains(vcl::csPaintCopy);
    Control->IncludeControlState(vcl::csPaintCopy);
    struct Restore {
        vcl::TControl* control;
        vcl::TCanvas* canvas;
        win::HDC dc;
        int level;
        bool hadCopy;
        TQvSkinClass* merged;
        ~Restore()
        {
            if (!hadCopy) control->ExcludeControlState(vcl::csPaintCopy);
            win::RestoreDC(dc, level);
            canvas->Refresh();
            if (merged) merged->Draw()->SetMergeBkg(true);
        }
    } restore{Control, canvas, dc, level, hadCopy, merged};
    // The origin moves to the control's place, so the control paints from (0,0) as in its own
    // window. The clip below is therefore in the control's coordinates.
    win::OffsetViewportOrgEx(dc, x, y, nullptr);
    int right = Control->Width(), bottom = Control->Height();
    if (Clip) {
        // The cell edge is turned into the control's coordinates. With a cell from 100 to 180 and
        // a left margin of 4, x is 104 and a control 120 wide is cut at 76.
        right = std::min(right, Rect.Right - x);
        bottom = std::min(bottom, Rect.Bottom - y);
    }
    win::IntersectClipRect(dc, 0, 0, right, bottom);
    // the control shows this row's data: its cached drawing is of another row
    if (IQvSkinControl* face = SkinFace(Control); face && face->AllSkin() && dynamic_cast<vcl::TWinControl*>(Control))
        face->AllSkin()->SetDrawBufferTk(0);
    // A WM_PAINT that carries a device context makes a VCL control draw there instead of in its
    // own window.
    Control->Perform(win::WM_PAINT, win::WPARAM(dc), 0);
    // windowed children draw in their own windows: painted here in turn
    if (auto* w = dynamic_cast<vcl::TWinControl*>(Control)) {
        for (vcl::TControl* child : w->ControlList()) {
            auto* cw = dynamic_cast<vcl::TWinControl*>(child);
            if (!cw || !cw->Visible()) continue;
            const TListRect r{cw->Left(), cw->Top(), cw->Left() + cw->Width(), cw->Top() + cw->Height()};
            const bool m = cw->AlignWithMargins();
            // The nested call adds the margins again, so they are taken off here: Left 20 with a
            // margin of 3 is passed as 17 and ends at 20. Positions are relative to this control
            // because the origin has already moved.
            PaintControlTo(cw, m ? TListRect{r.Left - cw->Margins()->Left(), r.Top - cw->Margins()->Top(), r.Right, r.Bottom} : r, false);
        }
    }
}

void TQvTreeViewEx::PaintColumnControl(TkListItem* Item, int Column, const TListRect& ItemRect, TOwnerDrawState State)
{
    vcl::TControl* control = FetchedColumnControl(Column);
    TListRect cell = CellRect(Column, ItemRect);
    // In virtual column mode all columns share the settings of the first collection column.
    TkListColumn* column = FColumns->Count() > 0 ? FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : Column) : nullptr;
    if (column) {
        cell.Left += column->TextOffset();
        cell.Right += column->TextOffset();
    }
    if (VirtualColumnCount() >= 0) {
        // Virtual columns are fetched one at a time just before painting, so the control read
        // above may be from another column and is read again.
        DoGetData(Item, &cell, Column);
        control = FetchedColumnControl(Column);
    }
    if (!control) return;
    const size_t t = VirtualColumnCount() >= 0 ? 0 : size_t(Column);
    bool present = true;
    int code = -1;
    FDrawParams.DrawString = DecodeCellText(t < FEventParams.ColumnText.size() ? FEventParams.ColumnText[t] : rtl::String(), present, code);
    FDrawParams.DrawControl = control;
    // A false answer to the pre-paint call skips both the control and the post-paint call.
    if (!DoCustomDrawSubItem(Item, Column, cell, cdPrePaint, State)) return;
    // Only the last column is clipped to its cell; controls in other columns may paint past their
    // cell's edge.
    PaintControlTo(control, cell, Column == ColumnCount() - 1);
    DoCustomDrawSubItem(Item, Column, cell, cdPostPaint, State);
}

void TQvTreeViewEx::PaintTemplate(TkListItem* Item, const TListRect& ItemRect, TOwnerDrawState State)
{
    vcl::TControl* templ = FAllSkinItem->ItemControl();
    // Columns whose control lies inside the template get their pre-paint call before the template
    // is painted and their post-paint call after it, since the template paints them all in one go.
    // Columns with their own control are painted on top afterwards.
    const int columns = std::max(ColumnCount(), 1);
    const bool hasColumns = FColumns->Count() > 0;
    for (int c = 0; c < columns && hasColumns; ++c) {
        vcl::TControl* control = FetchedColumnControl(c);
        if (!IsTemplateChild(control)) continue;
        FDrawParams.DrawControl = control;
        TListRect cell = CellRect(c, ItemRect);
        DoCustomDrawSubItem(Item, c, cell, cdPrePaint, State);
    }
    // If column 0 names the template itself, the loop below paints it as that column's control, so
    // it is not painted here as well.
    if (VirtualColumnCount() < 0 && FetchedColumnControl(0) != templ) PaintControlTo(templ, ItemRect, false);
    const bool hotRow = Item == FMouseMoveRowItem && FMouseMoveRow >= 0;
    int hotOwn = -1;
    for (int c = 0; c < columns && hasColumns; ++c) {
        vcl::TControl* control = FetchedColumnControl(c);
        if (IsTemplateChild(control)) {
            FDrawParams.DrawControl = control;
            TListRect cell = CellRect(c, ItemRect);
            DoCustomDrawSubItem(Item, c, cell, cdPostPaint, State);
        } else if (control || VirtualColumnCount() >= 0) {
            if (hotRow && c == FMouseMoveCol) {
                // The hot column's own control is put off until all other columns are done, so the
                // hover is handed to it last.
                hotOwn = c;
                continue;
            }
            PaintColumnControl(Item, c, ItemRect, State);
        }
    }
    if (hotOwn >= 0) PaintColumnControl(Item, hotOwn, ItemRect, State);
    // The draw parameters are shared with later painting, so the last cell's text and control must
    // not stay in them.
    FDrawParams.DrawString.clear();
    FDrawParams.DrawControl = nullptr;
}

// --- Hints ------------------------------------------------------------------------------------------

bool TQvTreeViewEx::RowControlHint(vcl::TControl* Child, vcl::THintInfo& Info)
{
    // Lets the child fill in the hint as if it were asked directly, then moves the answer back
    // into the engine's coordinates. The result is false when the child shows no hints, refuses,
    // or leaves the text empty.
    if (!Child->ShowHint()) return false;
    // the child's own coordinates: the hit point, and its bounds inside the hit control
    const win::POINT engineCursor = Info.CursorPos;
    vcl::TControl* engineControl = Info.HintControl;
    vcl::TControl* hit = FGetSubItemIndex_ItemControl;
    win::POINT inChild = FGetSubItemIndex_CheckXY;
    if (hit && Child != hit) inChild = Child->ScreenToClient(hit->ClientToScreen(FGetSubItemIndex_CheckXY));
    Info.HintControl = Child;
    Info.CursorRect = win::RECT{0, 0, Child->Width(), Child->Height()};
    Info.CursorPos = inChild;
    Info.HintStr = ShortHint(Child->Hint());
    auto* binding = dynamic_cast<TUseSkinHint*>(Child->FindComponent(u"QvUseSkinHint"));
    if (binding && binding->UseSkinHint && vcl::Application) {
        TQvSkinHint* hint = binding->UseSkinHint;
        TQvSkinHintWindow* window = EnsureSkinHintWindow(vcl::Application);
        if (window) {
            window->SetQvSkinHint(hint);
            window->ResetTipFormParams();
        }
        // a window made for this hint is bound to the component from the start
        Info.HintWindowClass = [hint](rtl::TComponent* owner) -> vcl::THintWindow* {
            auto* w = new TQvSkinHintWindow(owner);
            w->SetQvSkinHint(hint);
            return w;
        };
        // The handler runs after the window has been bound to the hint and its form parameters
        // reset. It comes before HintHidePause is read below, so a pause changed in the handler
        // takes effect.
        if (hint->OnBeforeActive) hint->OnBeforeActive(hint, Child, window, false, hint->HintPause, hint->HintHidePause);
        Info.HideTimeout = hint->HintHidePause;
    }
    // A nonzero answer to CM_HINTSHOW means that the control refuses the hint.
    if (Child->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&Info)) != 0) {
        Info.HintStr.clear();
        return false;
    }
    // back into the engine's coordinates
    const win::POINT shift{engineCursor.x - Info.CursorPos.x, engineCursor.y - Info.CursorPos.y};
    Info.HintControl = engineControl;
    Info.CursorPos = engineCursor;
    Info.CursorRect = win::RECT{Info.CursorRect.left + shift.x, Info.CursorRect.top + shift.y, Info.CursorRect.right + shift.x,
                                Info.CursorRect.bottom + shift.y};
    FHintCursorRect = Info.CursorRect;
    return !Info.HintStr.empty();
}

} // namespace qv
