#pragma once
// The class library's combo box model: the item list, the selected index and text, the drop-down
// count, the item height, the text hint and the selection events. It has no list window of its
// own and draws nothing: a drop-down request (CB_SHOWDROPDOWN, or DroppedDown) runs DropDown and
// then DropDownList, which a derived class turns into its own list; a close-up request runs
// CloseUp. Its window lets every click through to what lies below it.

#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <memory>

namespace vcl {

constexpr win::UINT CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETDROPPEDSTATE = 0x0157;
constexpr win::WORD CBN_SELCHANGE = 1, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8;

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
RTL_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)

using TDrawItemEvent = rtl::Event<void(TWinControl* Control, int Index, RECT Rect, TOwnerDrawState State)>;

class TCustomComboBox : public TWinControl {
    RTL_CLASS(TCustomComboBox, TWinControl)
public:
    explicit TCustomComboBox(rtl::TComponent* AOwner);
    ~TCustomComboBox() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomComboBox>& c);

    rtl::TStrings* Items() const { return m_items.get(); }
    void SetItems(rtl::TStrings* v) { m_items->Assign(v); }
    int ItemIndex() const { return m_itemIndex; }
    // -1 or an index of Items; others are ignored. The text follows the item.
    virtual void SetItemIndex(int v);
    String Text() const { return GetText(); }
    void SetText(const String& v) { SetCaption(v); }
    int DropDownCount() const { return m_dropDownCount; }
    void SetDropDownCount(int v) { m_dropDownCount = v; }
    int ItemHeight() const { return m_itemHeight; }
    virtual void SetItemHeight(int v);
    String TextHint() const { return m_textHint; }
    void SetTextHint(const String& v);
    TComboBoxStyle Style() const { return m_style; }
    void SetStyle(TComboBoxStyle v) { m_style = v; }
    bool DroppedDown() const { return const_cast<TCustomComboBox*>(this)->Perform(CB_GETDROPPEDSTATE) != 0; }
    virtual void SetDroppedDown(bool v) { Perform(CB_SHOWDROPDOWN, v); }
    // Set when the focus moved while the list was opening: the drop-down is then cancelled.
    bool FocusChangedDuringDropDown = false;

    rtl::TNotifyEvent OnChange, OnSelect, OnDropDown, OnCloseUp;
    TDrawItemEvent OnDrawItem;

    void Dispatch(TMessage& m) override;
    void Loaded() override;

protected:
    virtual void Change();
    virtual void Select();
    virtual void DropDown();
    // The step right after DropDown that shows the list.
    virtual void DropDownList() { m_droppedDown = true; }
    virtual void CloseUp();
    virtual void DoSetTextHint(const String& Value) { (void)Value; }
    virtual void DrawItem(int Index, RECT Rect, TOwnerDrawState State);

private:
    std::unique_ptr<rtl::TStringList> m_items;
    int m_itemIndex = -1;
    int m_loadedIndex = -2; // the index a design names, applied once it is loaded (-2: none)
    int m_dropDownCount = 8;
    int m_itemHeight = 16;
    String m_textHint;
    TComboBoxStyle m_style = csDropDown;
    bool m_droppedDown = false;
};

class TComboBox : public TCustomComboBox {
    RTL_CLASS(TComboBox, TCustomComboBox)
public:
    using TCustomComboBox::TCustomComboBox;
};

} // namespace vcl
