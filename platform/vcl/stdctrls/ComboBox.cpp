/*
 * Keeps the selected index and the caption in step with the item list, and turns window messages
 * into virtual calls that raise the events. CB_SHOWDROPDOWN is rewritten as a CN_COMMAND
 * notification and dispatched again, so a request from code and a notification from a list take
 * the same path. While a design loads, SetItemIndex only stores the index; Loaded applies it
 * afterwards.
 */
#include "platform/vcl/stdctrls/ComboBox.h"

#include <utility>

namespace vcl {

TCustomComboBox::TCustomComboBox(rtl::TComponent* AOwner) : TWinControl(AOwner), m_items(std::make_unique<rtl::TStringList>())
{
    SetBounds(0, 0, 145, 21);
    // A shorter list can leave the index past its end: index 4 with three items left becomes -1.
    // The caption is not touched, and an index still in range is kept even when another item now
    // stands there.
    m_items->OnChange = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) {
        if (m_itemIndex >= m_items->Count()) m_itemIndex = -1;
    });
}

TCustomComboBox::~TCustomComboBox() = default;

void TCustomComboBox::DescribeClass(rtl::TClassBuilder<TCustomComboBox>& c)
{
    c.Property(u"Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems);
    c.Property(u"ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex).Default(-1);
    c.Property(u"DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount).Default(8);
    c.Property(u"ItemHeight", &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight).Default(16);
    c.Property(u"TextHint", &TCustomComboBox::TextHint, &TCustomComboBox::SetTextHint);
    c.Property(u"Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle).Default(csDropDown);
    c.Event(u"OnChange", &TCustomComboBox::OnChange);
    c.Event(u"OnSelect", &TCustomComboBox::OnSelect);
    c.Event(u"OnDropDown", &TCustomComboBox::OnDropDown);
    c.Event(u"OnCloseUp", &TCustomComboBox::OnCloseUp);
    c.Event(u"OnDrawItem", &TCustomComboBox::OnDrawItem);
}

void TCustomComboBox::SetItemIndex(int v)
{
    if (ComponentState().Contains(rtl::csLoading)) {
        // a design may name the index before its items
        m_loadedIndex = v;
        return;
    }
    if (v < -1 || v >= m_items->Count()) return;
    m_itemIndex = v;
    SetCaption(v >= 0 ? m_items->Get(v) : String());
}

void TCustomComboBox::Loaded()
{
    TWinControl::Loaded();
    // The stored index is taken out before it is applied, so a second call finds nothing to do. A
    // stored -1 is applied too and empties the caption.
    if (m_loadedIndex != -2) SetItemIndex(std::exchange(m_loadedIndex, -2));
}

void TCustomComboBox::SetItemHeight(int v)
{
    if (v > 0) m_itemHeight = v;
}

void TCustomComboBox::SetTextHint(const String& v)
{
    if (m_textHint == v) return;
    m_textHint = v;
    DoSetTextHint(v);
}

void TCustomComboBox::Change()
{
    if (OnChange) OnChange(this);
}

void TCustomComboBox::Select()
{
    // OnSelect takes the place of OnChange: with a handler here, Change is not called.
    if (OnSelect) OnSelect(this);
    else Change();
}

void TCustomComboBox::DropDown()
{
    if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::CloseUp()
{
    if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::DrawItem(int Index, RECT Rect, TOwnerDrawState State)
{
    if (OnDrawItem) OnDrawItem(this, Index, Rect, State);
}

void TCustomComboBox::Dispatch(TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case WM_NCHITTEST: m.Result = HTTRANSPARENT; return;
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(Handle(), &ps);
        EndPaint(Handle(), &ps);
        return;
    }
    case CB_SHOWDROPDOWN:
        // without a list window of its own the request becomes the notification a list would send
        m.Msg = CN_COMMAND;
        // The notification code belongs in the high word: 7 becomes 0x70000, from which HIWORD
        // below reads 7 again.
        m.WParam = WPARAM(uintptr_t(m.WParam ? CBN_DROPDOWN : CBN_CLOSEUP) << 16);
        Dispatch(m);
        return;
    case CB_GETDROPPEDSTATE: m.Result = m_droppedDown ? 1 : 0; return;
    case CB_SETCURSEL: SetItemIndex(int(m.WParam)); m.Result = m_itemIndex; return;
    case CN_COMMAND:
        switch (HIWORD(m.WParam)) {
        case CBN_DROPDOWN: {
            // Cleared before the handler runs, so that only a focus move during this opening
            // closes the list again.
            FocusChangedDuringDropDown = false;
            DropDown();
            DropDownList();
            if (FocusChangedDuringDropDown) SetDroppedDown(false);
            return;
        }
        case CBN_CLOSEUP:
            m_droppedDown = false;
            CloseUp();
            return;
        case CBN_SELCHANGE: Select(); return;
        default: break;
        }
        break;
    default: break;
    }
    TWinControl::Dispatch(m);
}

} // namespace vcl
