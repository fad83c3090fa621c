/*
 * Declares the face, the popup form and the combo box that creates and deletes them both. Face and
 * form each keep a plain back pointer to the combo box, and face and combo box are friends: the
 * face calls PaintFace and forwards input to the list box, while the combo box reads and writes
 * the face's state flags. Most of the overrides below exist to keep the face, which is no child of
 * the combo box, in step with its position, state and text.
 */
#pragma once
// TQvComboBox: the skinned drop-down list. The class library's combo box keeps the items, the
// selected index, the text and the selection events, but shows nothing: in its place a windowless
// face (TQvComboBoxPanel) on the same parent draws a state picture with the selected text or the
// text hint, and opens a borderless stay-on-top form (TQvComboboxListForm, "ListForm") holding a
// list/tree view ("ListBox") with one row per item, framed by a form skin ("Bg"). While the list
// is open an application-events filter closes it on a click or wheel turn elsewhere, on the
// program losing the activation and on focus changes.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/treeview/TreeViewEvents.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/ComboBox.h"

namespace qv {

class TQvComboBox;
class TQvTreeView;
class TQvFormSkin;
class TQvScrollBarEx;
class TQvAutoAlign;
class TkListItem;
struct TOnEventParams;
struct TListRect;
struct TCustomDrawParams;

using TQvDrawItemEvent = vcl::TDrawItemEvent;

// The face: a windowless control at the bottom of the combo box's rectangle.
class TQvComboBoxPanel : public TQvGraphicControl {
    RTL_CLASS(TQvComboBoxPanel, TQvGraphicControl)
public:
    explicit TQvComboBoxPanel(TQvComboBox* AOwner);
    ~TQvComboBoxPanel() override;
    void WndProc(vcl::TMessage& Message) override;
    // Only marks the face as dirty. A caller that needs the picture at once follows with Update,
    // as the CM_TEXTCHANGED handling does.
    void Repaint() override { Invalidate(); }
    bool Focused() const { return FFocused; }
    bool MouseHot() const { return FMouseHot; }
    const String& LastDrawText() const { return FLastDrawText; }

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    friend class TQvComboBox;
    TQvComboBox* AOwner;
    // Follows CM_ENTER and CM_EXIT. A windowless control cannot hold the system's keyboard focus,
    // so this flag alone selects the focus picture.
    bool FFocused = false;
    bool FMouseHot = false;
    // The text or text hint painted last; ResetFaceHint compares it with the hint to recognise an
    // automatic tooltip.
    String FLastDrawText;
    // True during the handling of a left press; the combo box's WndProc may clear it early.
    bool FLButtonDown = false;
};

// The drop-down form.
class TQvComboboxListForm : public vcl::TForm {
    RTL_CLASS(TQvComboboxListForm, vcl::TForm)
public:
    explicit TQvComboboxListForm(TQvComboBox* AOwner);
    // A plain number kept by this class: setting it moves nothing, but DropDownList adds it twice,
    // for top and bottom, to the popup's height.
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v) { FBorderWidth = v; }
    String GetNamePath() const;
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    TQvComboBox* AOwner;
    int FBorderWidth = 0;
};

class TQvComboBox : public vcl::TCustomComboBox {
    RTL_CLASS(TQvComboBox, vcl::TCustomComboBox)
public:
    explicit TQvComboBox(rtl::TComponent* AOwner);
    ~TQvComboBox() override;
    static void DescribeClass(rtl::TClassBuilder<TQvComboBox>& c);

    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    // Accepts any proposed size as it is; the actual fitting is done in AdjustSize.
    bool CanAutoSize(int& NewWidth, int& NewHeight) override { (void)NewWidth, (void)NewHeight; return true; }
    void SetParent(vcl::TWinControl* AParent) override;
    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void Invalidate() override;
    void Repaint() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    void CreateWnd() override;
    void UpdateShowing() override;
    void SetFocus() override;
    void SetItemIndex(int v) override;
    void SetItemHeight(int v) override;
    void SetZOrder(bool TopMost) override;
    void SetDroppedDown(bool v) override;
    // Fits height and width to the picture and the text. Does nothing without AutoSize, during
    // loading or destruction, or when called from within itself.
    void AdjustSize() override;

    // --- Published.
    TQvSkinClass* AllSkin() const { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* v);
    // The skin's font, which the constructor also hands to the base class through ReplaceFont.
    // Face, rows and text measuring all start from it.
    TQvFont* Font() const { return FFont; }
    vcl::TEllipsisPosition EllipsisPosition() const { return FEllipsisPosition; }
    void SetEllipsisPosition(vcl::TEllipsisPosition v);
    int ComboboxHeight() const { return FComboboxHeight; }
    void SetComboboxHeight(int v);
    vcl::TColor FontDisableColor() const { return FFontDisableColor; }
    void SetFontDisableColor(vcl::TColor v);
    vcl::TColor FontHintColor() const { return FFontHintColor; }
    void SetFontHintColor(vcl::TColor v);
    vcl::TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(vcl::TColor v);
    vcl::TColor ItemHotBgColor() const { return FItemHotBgColor; }
    // The row colour setters only store the value, because the fields are read when the list opens
    // or a row is drawn.
    void SetItemHotBgColor(vcl::TColor v) { FItemHotBgColor = v; }
    vcl::TColor ItemHotColor() const { return FItemHotColor; }
    void SetItemHotColor(vcl::TColor v) { FItemHotColor = v; }
    vcl::TColor ItemColor() const { return FItemColor; }
    void SetItemColor(vcl::TColor v) { FItemColor = v; }
    int TextOffX() const { return FTextOffX; }
    void SetTextOffX(int v);
    int TextRightMargin() const { return FTextRightMargin; }
    void SetTextRightMargin(int v);
    vcl::TPicture* Background() const { return FBackground; }
    // Here and in the other picture setters, Assign copies into the object made by the
    // constructor. The pointer and its OnChange link stay, and the caller keeps its own picture.
    void SetBackground(vcl::TPicture* v) { FBackground->Assign(v); }
    vcl::TPicture* BackgroundClick() const { return FClickBackground; }
    void SetBackgroundClick(vcl::TPicture* v) { FClickBackground->Assign(v); }
    vcl::TPicture* BackgroundFocus() const { return FFocusBackground; }
    void SetBackgroundFocus(vcl::TPicture* v) { FFocusBackground->Assign(v); }
    vcl::TPicture* BackgroundHot() const { return FHotBackground; }
    void SetBackgroundHot(vcl::TPicture* v) { FHotBackground->Assign(v); }
    vcl::TPicture* BackgroundDisable() const { return FDisableBackground; }
    void SetBackgroundDisable(vcl::TPicture* v) { FDisableBackground->Assign(v); }
    TDesignRect* BackgroundOption() const { return FBackgroundOption; }
    void SetBackgroundOption(TDesignRect* v) { FBackgroundOption->Assign(v); }
    TQvScrollBarEx* VScrollBar() const { return FVScrollBar; }
    TQvFormSkin* ListFormShadow() const { return FListFormShadow; }
    rtl::TComponent* AutoAlign() const { return FAutoAlign; }

    // --- Public.
    TQvTreeView* ListBox() const { return FListBox; }
    // These are borrowed pointers, and they turn null when Notification reports the removal of the
    // component.
    TQvComboBoxPanel* ComboPanel() const { return FPanel; }
    TQvComboboxListForm* ListForm() const { return FListForm; }
    // When true, a list that would pass the bottom of the owner form may open above the face. The
    // monitor limits apply either way.
    bool ListFormCheckByOwner() const { return FListFormCheckByOwner; }
    void SetListFormCheckByOwner(bool v) { FListFormCheckByOwner = v; }
    // The canvas rows are drawn on, while a row is drawn (the list's).
    vcl::TCanvas* Canvas() const { return FDrawCanvas; }
    // The face's height by the pictures, ComboboxHeight and ItemHeight.
    int FaceHeight() const;
    // While true, CloseCheck leaves the list open for every cause. SetDroppedDown(false) does not
    // ask CloseCheck and is not held back by it.
    bool IgnoreListExit = false;
    // When true, opening the list leaves the focus where it is.
    bool IgnoreDropDownFocus = false;
    // While this control has the focus, CloseCheck keeps the list open. Notification does not
    // watch it, so whoever sets it must reset it before the control is freed.
    vcl::TWinControl* IgnoreExitControl = nullptr;

    rtl::TNotifyEvent OnDropDownShow;
    // Called for each row before its text is drawn, even when OnDrawItem then replaces the
    // drawing.
    TQvDrawItemEvent OnDrawItemBegin;

protected:
    void Select() override;
    void DropDown() override;
    void DropDownList() override;
    void CloseUp() override;
    void DoSetTextHint(const String& Value) override;
    void DrawItem(int Index, RECT Rect, vcl::TOwnerDrawState State) override;

private:
    friend class TQvComboBoxPanel;
    // What asked for closing. AppDeactivate, Invisible and FocusChanged close wherever the pointer
    // is, Click and ListDeactivate only when it is outside face and popup, and Wheel also when it
    // is over the face.
    enum class TCloseCheck { Click, Wheel, AppDeactivate, Invisible, FocusChanged, ListDeactivate };
    void PaintFace(vcl::TCanvas* Canvas, const RECT& Rect);
    RECT FaceTextRect(const RECT& Rect) const;
    win::UINT EllipsisFlag() const;
    void ResetFaceHint();
    void InvalidateFace();
    void ApplyFaceBounds();
    void PictureChanged(rtl::TObject* Sender);
    void OptionChanged(rtl::TObject* Sender);
    bool ListVisible() const;
    bool LoadingOrReading() const;
    void CloseCheck(TCloseCheck Kind);
    bool PointerKeepsListOpen() const;
    void FreeAppEvents();
    void AppMessage(win::MSG& Msg, bool& Handled);
    void AppDeactivate(rtl::TObject* Sender);
    void ListFormDeactivate(rtl::TObject* Sender);
    void ListBoxExit(rtl::TObject* Sender);
    void ListBoxClick(rtl::TObject* Sender);
    void ListBoxMouseUp(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void ListBoxKeyDown(rtl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
    void ListBoxDrawSubItem(rtl::TObject* Sender, TkListItem* Item, int ColumnIndex, TOwnerDrawState State,
                            bool& DefaultDraw, TListRect& DrawRct, TCustomDrawParams& Params);
    void ListBoxGetHintTip(rtl::TObject* Sender, TkListItem* Item, int ColumnIndex, TOnEventParams& Params);

    // The row last drawn as hot in this opening, or -1 before the first.
    int FListBoxHotIndexLast = -1;
    // The item selected when the list opened, or -1 for none. It stays the same until the next
    // opening.
    int FListBoxHotIndex = -1;
    // Owned by FListForm and deleted with it, never separately.
    TQvTreeView* FListBox = nullptr;
    TQvComboboxListForm* FListForm = nullptr;
    bool FListFormCheckByOwner = true;
    TQvComboBoxPanel* FPanel = nullptr;
    vcl::TPicture* FBackground = nullptr;
    vcl::TPicture* FHotBackground = nullptr;
    vcl::TPicture* FFocusBackground = nullptr;
    int FTextOffX = 5;
    vcl::TPicture* FClickBackground = nullptr;
    vcl::TColor FItemHotColor = vcl::clWhite;
    vcl::TColor FItemHotBgColor = vcl::TColor(30763);
    vcl::TColor FBorderColor = vcl::TColor(3355443);
    TQvScrollBarEx* FVScrollBar = nullptr;
    // Present only while the list is open, so a closed combo box does not look at the program's
    // messages.
    vcl::TApplicationEvents* FAppMsg = nullptr;
    TDesignRect* FBackgroundOption = nullptr;
    // clDefault stands for the colour of FFont.
    vcl::TColor FItemColor = vcl::clDefault;
    vcl::TPicture* FDisableBackground = nullptr;
    vcl::TColor FFontDisableColor = vcl::clGrayText;
    // 0 derives the height from picture or row, a positive value fixes it, and -1 asks for the
    // picture's height.
    int FComboboxHeight = 0;
    TQvSkinClass* FAllSkin = nullptr;
    vcl::TColor FFontHintColor = vcl::clGray;
    rtl::TComponent* FAutoAlign = nullptr;
    TQvFormSkin* FListFormShadow = nullptr;
    // Narrows the text of the list rows only; on the face the right margin of FBackgroundOption
    // does this.
    int FTextRightMargin = 0;
    vcl::TEllipsisPosition FEllipsisPosition = vcl::epEndEllipsis;
    TQvFont* FFont = nullptr;
    // Guards AdjustSize against calling itself through the size changes it makes.
    bool FAdjustSizing = false;
    // Set only while ListBoxDrawSubItem draws a row, null otherwise. It belongs to the list box.
    vcl::TCanvas* FDrawCanvas = nullptr;
    // Set first in the destructor, so that AdjustSize no longer touches members being freed.
    bool FDestroying = false;
};

// Registers the combo box's classes for form files.
void RegisterComboBoxClasses();

} // namespace qv
