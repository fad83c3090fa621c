/*
 * Keeps the stock combo box as a hidden model while a separate face on the same parent paints it
 * and takes the mouse. A left press on the face goes to SetDroppedDown; DropDownList copies the
 * items into the tree view, places the popup form and hooks application messages, and CloseUp
 * takes the hook and the popup grab away again. A row click writes text and index back to the base
 * class, and the face repaints from those. Whether the list is open is read from the popup form's
 * visibility, and the automatic close triggers meet in CloseCheck. Child pointers are tested for
 * null because Notification clears them when a child is removed.
 */
#include "CommonLib/QvControl/combobox/QvComboBox.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/rtl/TypInfo.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>

namespace qv {

namespace {
// A state picture counts as set only when it holds a non-empty graphic at least one pixel wide;
// otherwise PaintFace falls back to another picture.
bool HasWidth(const vcl::TPicture* p)
{
    return p && p->Graphic() && !p->Graphic()->Empty() && p->Width() >= 1;
}
// Left and top edges are inside, right and bottom edges outside: a rectangle from 0 to 100 covers
// x 0 to 99, so two adjoining rectangles never both claim a pixel.
bool PointIn(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// Maps the control's own corner to the screen, so the result can be compared directly with what
// GetCursorPos returns.
RECT ScreenRectOf(const vcl::TControl* c)
{
    const POINT tl = c->ClientToScreen(POINT{0, 0});
    return RECT{tl.x, tl.y, tl.x + c->Width(), tl.y + c->Height()};
}
} // namespace

// [SECTION] face ----------------------------------------------------------------------------------
TQvComboBoxPanel::TQvComboBoxPanel(TQvComboBox* Owner) : TQvGraphicControl(Owner), AOwner(Owner)
{
    SetSubComponent(true);
    // PaintFace and ResetFaceHint switch the face's hint on and off themselves, so the parent's
    // setting must not override it.
    SetParentShowHint(false);
    SetBounds(0, 0, 0, 0);
}

TQvComboBoxPanel::~TQvComboBoxPanel() = default;

void TQvComboBoxPanel::Paint()
{
    AOwner->PaintFace(Canvas(), ClientRect());
}

// The left button toggles the list, while any other button only closes it, so a right click never
// opens it.
void TQvComboBoxPanel::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    TQvGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button == vcl::mbLeft) AOwner->SetDroppedDown(!AOwner->DroppedDown());
    else AOwner->SetDroppedDown(false);
}

void TQvComboBoxPanel::WndProc(vcl::TMessage& Message)
{
    using namespace win;
    const UINT msg = Message.Msg;
    // Keys and wheel turns over the face belong to the list box. They stop here even when there is
    // no list box, so the base class never sees them.
    if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_MOUSEWHEEL || msg == CM_MOUSEWHEEL) {
        if (AOwner->FListBox) AOwner->FListBox->WindowProc(Message);
        return;
    }
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The flag is up only while the press is being handled. A CM_CANCELMODE that reaches the
        // combo box in that time is dropped by its WndProc.
        FLButtonDown = true;
        TQvGraphicControl::WndProc(Message);
        FLButtonDown = false;
        return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
        // Stored before anything else runs, because PaintFace reads the flag to choose the hover
        // picture. The combo box gets the same message so that its own enter and leave handling
        // still happens.
        FMouseHot = msg == CM_MOUSEENTER;
        TQvGraphicControl::WndProc(Message);
        AOwner->WindowProc(Message);
        Invalidate();
        return;
    case CM_ENTER:
    case CM_EXIT:
        // A repeated enter or exit is ignored, so the combo box hears only of real changes of
        // state.
        if (FFocused != (msg == CM_ENTER)) {
            FFocused = msg == CM_ENTER;
            AOwner->WindowProc(Message);
            Invalidate();
        }
        return;
    case CM_HINTSHOW:
        // no tooltip while the list is open
        if (AOwner->DroppedDown()) {
            // In the VCL a nonzero result for CM_HINTSHOW cancels the hint.
            Message.Result = 1;
            return;
        }
        break;
    default: break;
    }
    TQvGraphicControl::WndProc(Message);
}

// [SECTION] list form -----------------------------------------------------------------------------
TQvComboboxListForm::TQvComboboxListForm(TQvComboBox* Owner) : vcl::TForm(Owner), AOwner(Owner) {}

String TQvComboboxListForm::GetNamePath() const
{
    // An owner path of Combo1 and the form name ListForm give Combo1.ListForm.
    return AOwner->GetNamePath() + u"." + Name();
}

void TQvComboboxListForm::CreateParams(vcl::TCreateParams& Params)
{
    vcl::TForm::CreateParams(Params);
    // a drop-down: never in the task bar, and the owner form keeps the keyboard
    Params.ExStyle |= win::WS_EX_TOOLWINDOW | win::WS_EX_TOPMOST | win::WS_EX_NOACTIVATE;
}

// [SECTION] combo box -----------------------------------------------------------------------------
TQvComboBox::TQvComboBox(rtl::TComponent* AOwner) : vcl::TCustomComboBox(AOwner)
{
    // The skin object has to exist before the font, which takes it as an argument.
    FAllSkin = new TQvSkinClass(this, this);
    FFont = new TQvFont(this, FAllSkin);
    ReplaceFont(FFont);
    FAutoAlign = MakeQvAutoAlign(this);
    FPanel = new TQvComboBoxPanel(this);
    FPanel->SetName(u"ComboPanel");
    FBackgroundOption = new TDesignRect();
    FBackgroundOption->OnChange = rtl::Bind<&TQvComboBox::OptionChanged>(this);
    // The five state pictures share one handler, which only repaints the face; a new picture
    // changes the control's size at the next AdjustSize.
    for (vcl::TPicture** p : {&FBackground, &FHotBackground, &FFocusBackground, &FClickBackground, &FDisableBackground}) {
        *p = new vcl::TPicture();
        (*p)->OnChange = rtl::Bind<&TQvComboBox::PictureChanged>(this);
    }
    SetColor(vcl::clBlack);
    SetParentColor(false);
    SetStyle(vcl::csOwnerDrawFixed);
    m_controlStyle.Exclude(vcl::csFixedHeight);

    FListForm = new TQvComboboxListForm(this);
    FListForm->SetName(u"ListForm");
    FListForm->SetSubComponent(true);
    FListForm->SetVisible(false);
    FListForm->SetColor(vcl::clWhite);
    FListForm->SetBorderWidth(0);
    FListForm->SetFormStyle(vcl::fsStayOnTop);
    // Blending must be on because DropDownList shows the form at alpha 0 and raises it to 255 once
    // the rows are painted.
    FListForm->SetAlphaBlend(true);
    FListForm->SetBorderStyle(vcl::bsNone);
    FListForm->SetDoubleBuffered(true);
    FListForm->OnDeactivate = rtl::Bind<&TQvComboBox::ListFormDeactivate>(this);

    FListBox = new TQvTreeView(FListForm);
    // The list box is owned by the form, not by the combo box, so news of its removal has to be
    // asked for; Notification then clears the pointer.
    FListBox->FreeNotification(this);
    FListBox->SetName(u"ListBox");
    FListBox->SetParent(FListForm);
    FListBox->SetAlign(vcl::alClient);
    FListBox->AllSkinGroup()->SetAlwaysShow(2000, false);
    FListBox->AllSkinGroup()->SetAlwaysShow(2001, false);
    FListBox->AllSkinHeader()->SetBoolValue(3001, false);
    FListBox->AllSkinHeader()->SetScrollbarInnerMode(false);
    {
        // DropDownList adds the top and bottom of this border, one pixel each, to the popup's
        // height.
        TDesignRect border;
        border.SetValue(1, 1, 1, 1);
        FListBox->SetBorderRect(&border);
    }
    FListBox->SetParentColor(true);
    // The click handler commits the row, while mouse-up and the Enter and Escape keys only close
    // the list.
    FListBox->OnClick = rtl::Bind<&TQvComboBox::ListBoxClick>(this);
    FListBox->OnExit = rtl::Bind<&TQvComboBox::ListBoxExit>(this);
    FListBox->OnMouseUp = rtl::Bind<&TQvComboBox::ListBoxMouseUp>(this);
    FListBox->OnKeyDown = rtl::Bind<&TQvComboBox::ListBoxKeyDown>(this);
    FListBox->OnCustomDrawSubItem = rtl::Bind<&TQvComboBox::ListBoxDrawSubItem>(this);
    FListBox->OnGetHintTip = rtl::Bind<&TQvComboBox::ListBoxGetHintTip>(this);
    FListForm->SetActiveControl(FListBox);
    FListFormShadow = new TQvFormSkin(FListForm);
    FListFormShadow->SetName(u"Bg");
    FListFormShadow->SetSubComponent(true);
    // Borrowed from the list box, so Notification clears it together with that pointer.
    FVScrollBar = FListBox->VertScrollbar();
}

// The order matters: FDestroying first stops AdjustSize from using pictures that are about to go,
// then the message hook and the popup grab are given up before the form they serve is deleted.
TQvComboBox::~TQvComboBox()
{
    FDestroying = true;
    FreeAppEvents();
    if (win::GetPopupGrab() && FListForm && FListForm->HandleAllocated() && win::GetPopupGrab() == FListForm->Handle())
        win::SetPopupGrab(nullptr);
    // Here and below, std::exchange empties the member before the delete runs, so a callback
    // raised during destruction finds null and not a half-destroyed object.
    delete std::exchange(FListForm, nullptr); // with the list and its skin
    delete std::exchange(FPanel, nullptr);
    for (vcl::TPicture** p : {&FBackground, &FHotBackground, &FFocusBackground, &FClickBackground, &FDisableBackground})
        delete std::exchange(*p, nullptr);
    delete std::exchange(FBackgroundOption, nullptr);
    delete std::exchange(FAutoAlign, nullptr);
    delete std::exchange(FAllSkin, nullptr);
}

// The defaults given here must match the member initialisers in the header. A property equal to
// its default is normally left out of a saved form, so a mismatch would change its value on the
// next load.
void TQvComboBox::DescribeClass(rtl::TClassBuilder<TQvComboBox>& c)
{
    using C = TQvComboBox;
    c.Property(u"EllipsisPosition", &C::EllipsisPosition, &C::SetEllipsisPosition).Default(vcl::epEndEllipsis);
    c.Property(u"ComboboxHeight", &C::ComboboxHeight, &C::SetComboboxHeight).Default(0);
    c.Property(u"FontDisableColor", &C::FontDisableColor, &C::SetFontDisableColor).TypeName(u"TColor").Default(vcl::clGrayText);
    c.Property(u"FontHintColor", &C::FontHintColor, &C::SetFontHintColor).TypeName(u"TColor").Default(vcl::clGray);
    c.Property(u"BorderColor", &C::BorderColor, &C::SetBorderColor).TypeName(u"TColor").Default(3355443);
    c.Property(u"ItemHotBgColor", &C::ItemHotBgColor, &C::SetItemHotBgColor).TypeName(u"TColor").Default(30763);
    c.Property(u"ItemHotColor", &C::ItemHotColor, &C::SetItemHotColor).TypeName(u"TColor").Default(vcl::clWhite);
    c.Property(u"ItemColor", &C::ItemColor, &C::SetItemColor).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"TextOffX", &C::TextOffX, &C::SetTextOffX).Default(5);
    c.Property(u"TextRightMargin", &C::TextRightMargin, &C::SetTextRightMargin).Default(0);
    c.Property(u"Background", &C::Background, &C::SetBackground);
    c.Property(u"BackgroundClick", &C::BackgroundClick, &C::SetBackgroundClick);
    c.Property(u"BackgroundFocus", &C::BackgroundFocus, &C::SetBackgroundFocus);
    c.Property(u"BackgroundHot", &C::BackgroundHot, &C::SetBackgroundHot);
    c.Property(u"BackgroundDisable", &C::BackgroundDisable, &C::SetBackgroundDisable);
    c.Property(u"BackgroundOption", &C::BackgroundOption, &C::SetBackgroundOption);
    // The empty setter keeps the object itself from being replaced, since the control creates and
    // holds it; its own properties can still be changed through the getter.
    c.Property(u"VScrollBar", [](C& o) { return o.VScrollBar(); }, [](C&, TQvScrollBarEx*) {});
    c.Property(u"ListFormShadow", [](C& o) { return o.ListFormShadow(); }, [](C&, TQvFormSkin*) {});
    c.Event(u"OnDropDownShow", &C::OnDropDownShow);
    c.Event(u"OnDrawItemBegin", &C::OnDrawItemBegin);
    c.Property(u"AutoAlign", [](C& o) { return o.AutoAlign(); }, [](C&, rtl::TComponent*) {});
    PublishPositionProperties(c);
    PublishAllSkin(c);
}

// Copies the skin's values and never takes over the caller's object. Null and a skin equal to the
// present one are ignored.
void TQvComboBox::SetAllSkin(TQvSkinClass* v)
{
    if (v && !FAllSkin->Equals(v)) FAllSkin->Assign(v);
}

void TQvComboBox::Loaded()
{
    FAllSkin->LoadSkinValue(true);
    vcl::TCustomComboBox::Loaded();
    // Has to follow the base call, because AdjustSize returns at once while the loading state is
    // set.
    AdjustSize();
    // Setting the same bounds again looks redundant, but it runs ApplyFaceBounds even when
    // AdjustSize changed nothing.
    SetBounds(Left(), Top(), Width(), Height());
    if (FListFormShadow) FListFormShadow->InitSkin();
}

void TQvComboBox::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TCustomComboBox::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FPanel) FPanel = nullptr;
    // The list box, its scroll bar and the skin live inside the form, so their pointers must go
    // together with it.
    if (AComponent == FListForm) FListForm = nullptr, FListBox = nullptr, FListFormShadow = nullptr, FVScrollBar = nullptr;
    if (AComponent == FListBox) FListBox = nullptr, FVScrollBar = nullptr;
    if (AComponent == FListFormShadow) FListFormShadow = nullptr;
    if (AComponent == FAppMsg) FAppMsg = nullptr;
}

// --- Geometry ------------------------------------------------------------------------------------

int TQvComboBox::FaceHeight() const
{
    // A positive ComboboxHeight wins. Otherwise the background picture decides if it is taller
    // than 9 pixels and either ComboboxHeight is -1 or the background option is empty; failing
    // that, the face is one ItemHeight high. With ComboboxHeight 0 and an empty option, a 30-pixel
    // picture gives 30 and an 8-pixel one gives ItemHeight.
    if (FComboboxHeight > 0) return FComboboxHeight;
    if ((FComboboxHeight == -1 || FBackgroundOption->Empty()) && FBackground->Height() > 9) return FBackground->Height();
    return ItemHeight();
}

void TQvComboBox::ApplyFaceBounds()
{
    if (!FPanel) return;
    const int a = FaceHeight();
    // The face sits at the bottom edge, in the parent's coordinates: Top 10, Height 50 and a face
    // of 30 put it at y 30.
    FPanel->SetBounds(Left(), Top() + Height() - a, Width(), a);
}

// The face is a sibling and not a child, so it does not move along by itself; each change of
// bounds has to be passed on here.
void TQvComboBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TCustomComboBox::SetBounds(ALeft, ATop, AWidth, AHeight);
    ApplyFaceBounds();
}

void TQvComboBox::SetComboboxHeight(int v)
{
    if (FComboboxHeight == v) return;
    FComboboxHeight = v;
    ApplyFaceBounds();
}

void TQvComboBox::SetItemHeight(int v)
{
    vcl::TCustomComboBox::SetItemHeight(v);
    // FaceHeight can fall back to the row height, so a new row height may move and resize the
    // face.
    ApplyFaceBounds();
}

void TQvComboBox::SetParent(vcl::TWinControl* AParent)
{
    vcl::TCustomComboBox::SetParent(AParent);
    if (!FPanel) return;
    // The face must share the combo box's parent, since both are placed in that parent's
    // coordinates. It is raised only when there is a parent to order it in.
    FPanel->SetParent(AParent);
    if (AParent) FPanel->BringToFront();
    ApplyFaceBounds();
}

void TQvComboBox::SetZOrder(bool TopMost)
{
    vcl::TCustomComboBox::SetZOrder(TopMost);
    // Only raising is passed on, which keeps the face above the combo box it stands for.
    if (TopMost && FPanel) FPanel->BringToFront();
}

// --- The native window ---------------------------------------------------------------------------

void TQvComboBox::CreateParams(vcl::TCreateParams& Params)
{
    vcl::TCustomComboBox::CreateParams(Params);
    Params.ExStyle |= win::WS_EX_TRANSPARENT;
}

void TQvComboBox::CreateWnd()
{
    vcl::TCustomComboBox::CreateWnd();
    // At run time an empty region leaves the window no visible area and nothing to hit. The system
    // owns the region after SetWindowRgn, so it must not be deleted here. In the designer the
    // window keeps its normal shape.
    if (!ComponentState().Contains(rtl::csDesigning)) win::SetWindowRgn(Handle(), win::CreateRectRgn(0, 0, 0, 0), false);
}

void TQvComboBox::UpdateShowing()
{
    // The base call may show the window, so the hiding has to come after it.
    vcl::TCustomComboBox::UpdateShowing();
    // the window stays hidden: the window layer lets nothing show through a child window, so the
    // face is painted on the parent and the window serves only as the model's handle (its own
    // visible flag: while the form is being shown the window does not count as visible yet)
    if (HandleAllocated() && !ComponentState().Contains(rtl::csDesigning) &&
        (win::GetWindowLongPtrW(Handle(), win::GWL_STYLE) & win::WS_VISIBLE))
        win::ShowWindow(Handle(), win::SW_HIDE);
}

void TQvComboBox::SetFocus()
{
    // the face and the list take the input; the hidden window never holds the focus
}

void TQvComboBox::WndProc(vcl::TMessage& Message)
{
    using namespace win;
    switch (Message.Msg) {
    case WM_ERASEBKGND:
    case WM_NCPAINT:
    case WM_PRINT:
    case WM_PRINTCLIENT:
        // At run time the hidden window takes no part in erasing or painting; in the designer the
        // base class draws it as usual.
        if (!ComponentState().Contains(rtl::csDesigning)) return;
        break;
    case WM_MOUSEWHEEL: return; // never the hidden control's
    case CM_CANCELMODE:
        // Only the first CM_CANCELMODE during a press on the face is dropped. Clearing the flag
        // lets a second one through to the base class.
        if (FPanel && FPanel->FLButtonDown) {
            FPanel->FLButtonDown = false;
            return;
        }
        break;
    default: break;
    }
    vcl::TCustomComboBox::WndProc(Message);
}

// Mirrors changes of the combo box onto its face, popup form and list box. For the change notices
// the base class runs first, so its own handling is complete before the others are brought into
// line.
void TQvComboBox::Dispatch(vcl::TMessage& Message)
{
    using namespace win;
    switch (Message.Msg) {
    case WM_NCHITTEST:
    case CM_HITTEST:
        // HTTRANSPARENT makes the mouse pass through to what lies beneath, so hits reach the face
        // and not the hidden window.
        Message.Result = HTTRANSPARENT;
        return;
    // The answer comes from the popup form and not from a native list; -1 counts as true because
    // it is nonzero.
    case vcl::CB_GETDROPPEDSTATE: Message.Result = ListVisible() ? -1 : 0; return;
    case vcl::CB_SETCURSEL:
        vcl::TCustomComboBox::Dispatch(Message);
        InvalidateFace();
        return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case WM_SETFONT:
        vcl::TCustomComboBox::Dispatch(Message);
        InvalidateFace();
        // AdjustSize measures the text with this font, so a new font may need a wider control,
        // while a new colour needs only the repaint.
        if (Message.Msg == CM_FONTCHANGED) AdjustSize();
        return;
    case CM_TEXTCHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        // Must come before the repaint: PaintFace checks for cut text only while the face's hint
        // is empty and switched on.
        ResetFaceHint();
        if (FPanel) FPanel->Repaint(), FPanel->Update();
        return;
    case CM_VISIBLECHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        if (FPanel) FPanel->SetVisible(Visible());
        if (!Visible()) {
            // CloseCheck may decline, for example while IgnoreListExit is set, so the form is
            // hidden in the next step whatever it decided.
            if (ListVisible()) CloseCheck(TCloseCheck::Invisible);
            if (FListForm) FListForm->Hide();
        }
        return;
    case CM_ENABLEDCHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        if (FPanel) FPanel->SetEnabled(Enabled()), FPanel->Invalidate();
        if (FListForm) FListForm->SetEnabled(Enabled());
        return;
    case CM_CURSORCHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        if (FPanel) FPanel->SetCursor(Cursor());
        return;
    case CM_SHOWHINTCHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        if (FPanel) FPanel->SetShowHint(ShowHint()), FPanel->SetHint(Hint());
        if (FListBox) FListBox->SetShowHint(ShowHint());
        return;
    case CM_FOCUSCHANGED:
        vcl::TCustomComboBox::Dispatch(Message);
        if (ListVisible()) CloseCheck(TCloseCheck::FocusChanged);
        return;
    default: break;
    }
    vcl::TCustomComboBox::Dispatch(Message);
}

void TQvComboBox::Invalidate()
{
    vcl::TCustomComboBox::Invalidate();
    InvalidateFace();
}

void TQvComboBox::Repaint()
{
    vcl::TCustomComboBox::Repaint();
    if (FPanel) FPanel->Invalidate(), FPanel->Update();
    if (FListBox && ListVisible()) FListBox->Repaint();
}

void TQvComboBox::InvalidateFace()
{
    if (FPanel) FPanel->Invalidate();
}

// --- Setters -------------------------------------------------------------------------------------

bool TQvComboBox::LoadingOrReading() const
{
    // Setters use this to put off layout while a form file is being read; Loaded then does the
    // work once with the final values.
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

void TQvComboBox::SetEllipsisPosition(vcl::TEllipsisPosition v)
{
    if (FEllipsisPosition == v) return;
    FEllipsisPosition = v;
    if (!LoadingOrReading()) Invalidate();
}

void TQvComboBox::SetFontDisableColor(vcl::TColor v)
{
    if (FFontDisableColor == v) return;
    FFontDisableColor = v;
    InvalidateFace();
}

void TQvComboBox::SetFontHintColor(vcl::TColor v)
{
    if (FFontHintColor == v) return;
    FFontHintColor = v;
    InvalidateFace();
}

// A change reaches the popup form at once, but the list box frame takes the colour only when
// DropDownList runs.
void TQvComboBox::SetBorderColor(vcl::TColor v)
{
    FBorderColor = v;
    if (FListForm) FListForm->SetColor(v);
}

void TQvComboBox::SetTextOffX(int v)
{
    if (FTextOffX == v) return;
    FTextOffX = v;
    if (LoadingOrReading()) return;
    // The offset is part of the width that AdjustSize asks for, so a larger one may widen the
    // control.
    AdjustSize();
    Invalidate();
}

void TQvComboBox::SetTextRightMargin(int v)
{
    if (FTextRightMargin == v) return;
    FTextRightMargin = v;
    if (LoadingOrReading()) return;
    AdjustSize();
    Invalidate();
}

void TQvComboBox::PictureChanged(rtl::TObject*)
{
    InvalidateFace();
}

void TQvComboBox::OptionChanged(rtl::TObject*)
{
    // default margins asked for: a third of the background picture each way
    if (FBackgroundOption->ChangeEmpty() && !FBackgroundOption->Empty() && FBackground->Width() > 0 &&
        FBackgroundOption->Left() == 0 && FBackgroundOption->Right() == 0 && FBackgroundOption->Top() == 0 &&
        FBackgroundOption->Bottom() == 0) {
        // A picture of 90 by 30 gives margins of 30 left and right and 10 at top and bottom.
        const int w = FBackground->Width() / 3, h = FBackground->Height() / 3;
        FBackgroundOption->SetValue(w, h, w, h);
    }
    // The margins enter both the width the text needs and the rule in FaceHeight, so size, face
    // position and painting are all redone.
    AdjustSize();
    ApplyFaceBounds();
    InvalidateFace();
}

// --- Face painting -------------------------------------------------------------------------------

win::UINT TQvComboBox::EllipsisFlag() const
{
    // A position without a case gives 0, and text that is too long is then clipped with no mark.
    switch (FEllipsisPosition) {
    case vcl::epPathEllipsis: return win::DT_PATH_ELLIPSIS;
    case vcl::epEndEllipsis: return win::DT_END_ELLIPSIS;
    case vcl::epWordEllipsis: return win::DT_WORD_ELLIPSIS | win::DT_END_ELLIPSIS;
    default: return 0;
    }
}

RECT TQvComboBox::FaceTextRect(const RECT& Rect) const
{
    // With an offset of 5, a right margin of 20 and a face from 0 to 120, the text runs from 9 to
    // 96. The two fixed 4s are the 8 that AdjustSize adds, so they must change together.
    return RECT{Rect.left + FTextOffX + 4, Rect.top, Rect.right - FBackgroundOption->Right() - 4, Rect.bottom};
}

void TQvComboBox::PaintFace(vcl::TCanvas* Canvas, const RECT& Rect)
{
    // An enabled face tries the open, focused and hovered pictures in that order, and a state
    // without a usable picture falls through to the next. The normal background is the last
    // resort, also when disabled.
    vcl::TPicture* pic = FBackground;
    if (Enabled()) {
        if (ListVisible() && HasWidth(FClickBackground)) pic = FClickBackground;
        else if (FPanel && FPanel->FFocused && HasWidth(FFocusBackground)) pic = FFocusBackground;
        else if (FPanel && FPanel->FMouseHot && HasWidth(FHotBackground)) pic = FHotBackground;
    } else if (HasWidth(FDisableBackground)) {
        pic = FDisableBackground;
    }
    if (pic->Graphic()) DrawGraphicDesign(Canvas, pic->Graphic(), Rect, FBackgroundOption);

    // Assigned anew at each paint, because the colour changes below are meant for this paint only.
    Canvas->Font()->Assign(FFont);
    String text;
    if (ItemIndex() < 0) {
        text = TextHint();
        Canvas->Font()->SetColor(FFontHintColor);
    } else {
        text = Text();
    }
    // Comes after the hint colour, so that the disabled colour wins for the text and for the hint.
    if (!Enabled()) Canvas->Font()->SetColor(FFontDisableColor);
    // Lets ResetFaceHint tell a tooltip made below from one that the program has set.
    if (FPanel) FPanel->FLastDrawText = text;
    RECT r = FaceTextRect(Rect);
    Canvas->Brush()->SetStyle(vcl::bsClear);
    const win::UINT flags = win::DT_NOPREFIX | win::DT_SINGLELINE | win::DT_VCENTER;
    Canvas->TextRect(r, text, flags | EllipsisFlag()); // through the canvas: its font colour reaches the text
    // the whole text as the face's tooltip when it is cut
    if (FPanel && FPanel->ShowHint() && FPanel->Hint().empty() && !ListVisible()) {
        // Switched off first and back on only if the text is cut. Since the condition needs
        // ShowHint, the measuring is not repeated at each paint but waits until the hint is
        // switched on again, as ResetFaceHint does.
        FPanel->SetShowHint(false);
        RECT calc = FaceTextRect(Rect);
        const int right = calc.right;
        // DT_CALCRECT draws nothing and overwrites calc with the measured size, which is why the
        // right edge was saved: an edge of 96 and a measured 130 mean cut text.
        Canvas->TextRect(calc, text, flags | win::DT_CALCRECT);
        if (calc.right > right) {
            FPanel->SetHint(text);
            FPanel->SetShowHint(true);
        }
    }
}

void TQvComboBox::ResetFaceHint()
{
    if (!FPanel || !ShowHint()) return;
    // Only an empty hint or one equal to the last drawn text is reset, so a different hint set by
    // the program survives. Switching the hint on lets the next paint measure again.
    if (FPanel->Hint().empty() || FPanel->Hint() == FPanel->FLastDrawText) {
        FPanel->SetHint(String());
        FPanel->SetShowHint(true);
    }
}

// The new value is not needed here, because PaintFace reads TextHint itself.
void TQvComboBox::DoSetTextHint(const String&)
{
    ResetFaceHint();
    InvalidateFace();
}

// --- Selection -----------------------------------------------------------------------------------

void TQvComboBox::SetItemIndex(int v)
{
    const int old = ItemIndex();
    vcl::TCustomComboBox::SetItemIndex(v);
    // Compares the index before and after the base call, not with the requested value, so the
    // refit runs only if the selection really moved.
    if (ItemIndex() != old) {
        ResetFaceHint();
        AdjustSize();
    }
    InvalidateFace();
}

// ListBoxClick calls this last, when text and index are already set, so AdjustSize measures the
// new text.
void TQvComboBox::Select()
{
    vcl::TCustomComboBox::Select();
    ResetFaceHint();
    AdjustSize();
    InvalidateFace();
}

void TQvComboBox::AdjustSize()
{
    // FAdjustSizing stops re-entry, since the size changes below may lead back here.
    if (!AutoSize() || FDestroying || LoadingOrReading() || FAdjustSizing) return;
    FAdjustSizing = true;
    try {
        // The background picture dictates the height. Any nonzero ComboboxHeight, -1 included, is
        // overwritten with it; at 0 the row height takes it instead, so a 30-pixel picture also
        // makes the list rows 30 high.
        if (FBackground->Height() > 0) {
            if (FComboboxHeight != 0) {
                if (FComboboxHeight != FBackground->Height()) SetComboboxHeight(FBackground->Height());
            } else if (ItemHeight() != FBackground->Height()) {
                SetItemHeight(FBackground->Height());
            }
        }
        // Without a picture the current width is the starting point, so this step can widen the
        // control for a longer text but does not narrow it for a shorter one.
        int w = FBackground->Width() > 0 ? FBackground->Width() : Width();
        // A one-pixel bitmap supplies a canvas to measure on, so no window handle of the control
        // is needed.
        vcl::TBitmap measure;
        measure.SetSize(1, 1);
        measure.Canvas()->Font()->Assign(FFont);
        // A text of 80 pixels with offset 5 and right margin 20 needs 80 + 5 + 20 + 8 = 113, which
        // beats a picture 100 pixels wide.
        const int need = measure.Canvas()->TextWidth(Text()) + FTextOffX + FBackgroundOption->Right() + 8;
        w = std::max(w, need);
        if (w != Width()) SetBounds(Left(), Top(), w, Height());
        vcl::TCustomComboBox::AdjustSize();
    } catch (...) {
        // Without this reset a single failure would make all later calls return at the guard.
        FAdjustSizing = false;
        throw;
    }
    FAdjustSizing = false;
}

// --- Opening and closing -------------------------------------------------------------------------

bool TQvComboBox::ListVisible() const
{
    return FListForm && FListForm->Visible();
}

void TQvComboBox::SetDroppedDown(bool v)
{
    vcl::TCustomComboBox::SetDroppedDown(v);
    vcl::TCustomComboBox::Invalidate();
    InvalidateFace();
}

void TQvComboBox::DropDown()
{
    // Done before the base call, so the popup is already as wide as the face when the base class
    // acts.
    if (FListForm && FPanel) FListForm->SetBounds(FListForm->Left(), FListForm->Top(), FPanel->Width(), FListForm->Height());
    vcl::TCustomComboBox::DropDown();
    InvalidateFace();
}

void TQvComboBox::DropDownList()
{
    // The order of the steps keeps half-drawn rows off the screen: fill and place the form, show
    // it fully transparent, force a complete paint, and only then make it opaque.
    if (!FListForm || !FListBox || !FPanel) return;
    FListForm->SetShowHint(false);
    FListForm->SetColor(vcl::clWhite);
    FListForm->Font()->Assign(FFont);
    // Colours, row height and offset are copied at each opening, so the setters for them need not
    // touch the list box.
    FListBox->SetColor(Color());
    FListBox->AllSkinHeader()->SetHeaderHeight(0);
    FListBox->SetItemHeight(ItemHeight());
    FListBox->SetFrameColor(FBorderColor);
    // The same left inset that DrawItem uses, 5 + 3 = 8 by default.
    FListBox->AllSkinItem()->SetIntValue(1001, FTextOffX + 3);
    FListBox->AllSkinItem()->SetColorValue(2009, FItemHotBgColor);
    FListBox->AllSkinItem()->SetColorValue(2010, FItemHotBgColor);
    FListBox->AllSkinItem()->TextFont()->SetColor(FItemColor);
    FListBox->SetBorderRect(FListBox->BorderRect());

    // laid out while still invisible
    FListForm->SetAlphaBlendValue(0);
    FListBox->Items()->Clear();
    // Rows are added in item order, so a row number equals an item index; ListBoxClick and
    // DrawItem depend on that.
    for (int i = 0; i < Items()->Count(); ++i) FListBox->Items()->Add()->SetCaption(Items()->Get(i));

    FListBoxHotIndex = ItemIndex();
    // -1 means that no hot row has been drawn since this opening.
    FListBoxHotIndexLast = -1;

    // placement: below the face, above it when the owner form ends first, inside the monitor
    const POINT p = FPanel->ClientToScreen(POINT{0, 0});
    // Shows at least one row, even for an empty list, and at most DropDownCount. With 20 items, a
    // DropDownCount of 8, 24-pixel rows and one-pixel borders, the height is 8 * 24 + 1 + 1 = 194.
    int h = std::min(DropDownCount(), std::max(Items()->Count(), 1)) * ItemHeight() + 2 * FListForm->BorderWidth() +
            FListBox->BorderRect()->Top() + FListBox->BorderRect()->Bottom();
    int y = p.y + FPanel->Height();
    vcl::TCustomForm* top = vcl::GetParentForm(this);
    if (top) {
        const RECT tb = top->BoundsRect();
        // Moves above the face only if the list would pass the form's bottom and fits between the
        // form's top and the face. For a form from 0 to 500, a face at 400 that is 30 high and a
        // list of 194: 430 + 194 passes 500 and 400 - 194 = 206 is inside, so y becomes 206.
        if (FListFormCheckByOwner && tb.bottom < y + h && p.y - h >= tb.top) y = p.y - h;
        win::MONITORINFO mi;
        if (top->HandleAllocated() && win::GetMonitorInfoW(win::MonitorFromWindow(top->Handle(), win::MONITOR_DEFAULTTONEAREST), &mi)) {
            // The monitor limits come last and override the placement above. With a monitor bottom
            // of 1080, a list of 194 at y 1000 is pushed up to 886; one taller than the monitor is
            // cut to its height and starts at its top.
            if (y + h > mi.rcMonitor.bottom) y = mi.rcMonitor.bottom - h;
            if (h > mi.rcMonitor.bottom - mi.rcMonitor.top) h = mi.rcMonitor.bottom - mi.rcMonitor.top;
            y = std::max(y, int(mi.rcMonitor.top));
        }
    }
    FListForm->SetBounds(p.x, y, FPanel->Width(), h);
    FListBox->Invalidate();
    // Runs when rows and bounds are set but the form is not yet shown, so a handler can still
    // adjust them unseen.
    if (OnDropDownShow) OnDropDownShow(this);
    FListForm->SetShowNoActivate(true);
    FListForm->Show();
    // The index is -1 without a selection, and the handler above may have changed the rows, so
    // both ends are checked.
    if (FListBoxHotIndex >= 0 && FListBoxHotIndex < FListBox->Items()->Count()) {
        // No mouse move has happened yet, so the selected row is marked as the hot one by hand and
        // scrolled into view.
        FListBox->SetMouseMoveRow(FListBoxHotIndex);
        FListBox->Engine()->FMouseMoveRowItem = FListBox->Items()->GetItem(FListBoxHotIndex);
        FListBox->Items()->GetItem(FListBoxHotIndex)->MakeVisible(false);
    }
    if (FListForm->HandleAllocated()) {
        // RDW_UPDATENOW paints the form and its children before this call returns, while the form
        // is still transparent.
        win::RedrawWindow(FListForm->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_UPDATENOW | win::RDW_ALLCHILDREN | win::RDW_ERASE);
    }
    FListForm->SetAlphaBlendValue(255);

    // The hook is needed only while the list is open; an existing one is used again.
    if (!FAppMsg) {
        FAppMsg = new vcl::TApplicationEvents(this);
        FAppMsg->OnMessage = rtl::Bind<&TQvComboBox::AppMessage>(this);
        FAppMsg->OnDeactivate = rtl::Bind<&TQvComboBox::AppDeactivate>(this);
    }
    if (FListForm->HandleAllocated()) win::SetPopupGrab(FListForm->Handle());

    if (!IgnoreDropDownFocus) {
        // A failed focus change is swallowed, so that it cannot break off an opening that is
        // otherwise complete.
        try {
            if (FListBox->CanFocus()) {
                FListBox->SetFocus();
                FListForm->SetActiveControl(FListBox);
            }
        } catch (...) {
        }
    }
    FocusChangedDuringDropDown = false;
}

void TQvComboBox::CloseUp()
{
    // A second call does nothing, so the hook, the grab and the base class handling are not run
    // twice for one opening.
    if (!ListVisible()) return;
    vcl::TCustomComboBox::CloseUp();
    FreeAppEvents();
    // The grab is given back only if it is still this form's, so that of another popup is left
    // alone.
    if (FListForm->HandleAllocated() && win::GetPopupGrab() == FListForm->Handle()) win::SetPopupGrab(nullptr);
    FListForm->Hide();
    SetFocus();
    InvalidateFace();
}

void TQvComboBox::FreeAppEvents()
{
    delete std::exchange(FAppMsg, nullptr);
}

bool TQvComboBox::PointerKeepsListOpen() const
{
    POINT pt{};
    win::GetCursorPos(&pt);
    // The face counts as inside because a press on it toggles the list in MouseDown. Closing the
    // list beforehand would make the same press open it again.
    if (FPanel && FPanel->Parent() && PointIn(ScreenRectOf(FPanel), pt)) return true;
    if (FVScrollBar && FVScrollBar->Visible() && FVScrollBar->Parent() && PointIn(ScreenRectOf(FVScrollBar), pt)) return true;
    if (FListBox && PointIn(ScreenRectOf(FListBox), pt)) return true;
    return FListForm && PointIn(FListForm->BoundsRect(), pt);
}

// The single gate for automatic closing. IgnoreListExit and a focused IgnoreExitControl block it
// whatever the cause; after that some causes close at once and the others depend on where the
// pointer is.
void TQvComboBox::CloseCheck(TCloseCheck Kind)
{
    if (!ListVisible()) return;
    if (IgnoreListExit) return;
    if (IgnoreExitControl && IgnoreExitControl->Focused()) return;
    bool close = true;
    switch (Kind) {
    case TCloseCheck::AppDeactivate:
    case TCloseCheck::Invisible:
    case TCloseCheck::FocusChanged: break;
    case TCloseCheck::Wheel: {
        POINT pt{};
        win::GetCursorPos(&pt);
        // Unlike a click, a wheel turn over the face closes the list; over the list itself it
        // stays open.
        close = (FPanel && PointIn(ScreenRectOf(FPanel), pt)) || !PointerKeepsListOpen();
        break;
    }
    default: close = !PointerKeepsListOpen(); break;
    }
    if (!close) return;
    // The hook goes first, so messages that arrive during the closing cannot start another check.
    FreeAppEvents();
    SetDroppedDown(false);
}

// Sees the program's messages before they are dispatched. Handled is left alone, so each message
// still reaches its target, and the click that closes the list also takes effect where it lands.
void TQvComboBox::AppMessage(win::MSG& Msg, bool& Handled)
{
    (void)Handled;
    using namespace win;
    switch (Msg.message) {
    case WM_PAINT:
        // Showing also depends on the parents, so a hidden page or form around the combo box is
        // noticed at the next paint message.
        if (!Showing()) CloseCheck(TCloseCheck::Invisible);
        break;
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: CloseCheck(TCloseCheck::Click); break;
    case WM_MOUSEWHEEL:
        // With a visible scroll bar the wheel is left to scroll the list, wherever the pointer is.
        if (!FVScrollBar || !FVScrollBar->Visible()) CloseCheck(TCloseCheck::Wheel);
        break;
    default: break;
    }
}

void TQvComboBox::AppDeactivate(rtl::TObject*)
{
    CloseCheck(TCloseCheck::AppDeactivate);
}

void TQvComboBox::ListFormDeactivate(rtl::TObject*)
{
    // This cause takes the default branch, so the list stays open while the pointer is over the
    // face or the popup.
    CloseCheck(TCloseCheck::ListDeactivate);
}

void TQvComboBox::ListBoxExit(rtl::TObject*)
{
    CloseCheck(TCloseCheck::ListDeactivate);
}

void TQvComboBox::ListBoxMouseUp(rtl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int, int)
{
    if (Button == vcl::mbLeft) SetDroppedDown(false);
}

void TQvComboBox::ListBoxKeyDown(rtl::TObject*, uint16_t& Key, vcl::TShiftState)
{
    if (Key == win::VK_RETURN || Key == win::VK_ESCAPE) SetDroppedDown(false);
}

void TQvComboBox::ListBoxClick(rtl::TObject*)
{
    if (!FListBox) return;
    // The hot row is the one committed. It may be out of range when no row is hot, hence the check
    // that follows.
    const int row = FListBox->MouseMoveRow();
    if (row < 0 || row >= Items()->Count()) return;
    SetText(Items()->Get(row));
    // Goes to the base version directly, because Select below does the refit and repaint that this
    // class's SetItemIndex would add.
    vcl::TCustomComboBox::SetItemIndex(row);
    // Text and index are already new at this point, so a handler reads the new selection.
    if (OnClick) OnClick(this);
    Select();
}

// --- Rows ----------------------------------------------------------------------------------------

void TQvComboBox::ListBoxDrawSubItem(rtl::TObject*, TkListItem* Item, int, TOwnerDrawState ListState, bool& DefaultDraw,
                                     TListRect& DrawRct, TCustomDrawParams&)
{
    DefaultDraw = false;
    if (!Item || !FListBox) return;
    // the list's state flags are the class library's, one for one
    vcl::TOwnerDrawState State;
    for (int f = int(odSelected); f <= int(odComboBoxEdit); ++f)
        if (ListState.Contains(TOwnerDrawStateFlag(f))) State.Include(vcl::TOwnerDrawStateFlag(f));
    vcl::TCanvas* canvas = FListBox->Engine()->Canvas();
    // Makes Canvas() valid for the handlers called from DrawItem. It is cleared on both ways out,
    // also when a handler throws, so no stale canvas is left behind.
    FDrawCanvas = canvas;
    canvas->Font()->Assign(FFont);
    if (State.Contains(vcl::odHotLight)) {
        // the hot row moved off the row marked when the list opened: the whole list is drawn
        // again, so no trace of the earlier mark stays beside the bar
        if (Item->Index() != FListBoxHotIndexLast) {
            // If the list opened with row 3 marked, drawing row 3 hot only records it. A later hot
            // row 5 differs from the recorded 3, so the list is drawn again and 5 is recorded.
            if (FListBoxHotIndexLast != -1 || Item->Index() != FListBoxHotIndex) FListBox->Invalidate();
            FListBoxHotIndexLast = Item->Index();
        }
        canvas->Brush()->SetColor(FItemHotBgColor);
        canvas->Font()->SetColor(FItemHotColor);
    } else if (FItemColor != vcl::clDefault) {
        // With clDefault the row keeps the colour that came with FFont.
        canvas->Font()->SetColor(FItemColor);
    }
    try {
        DrawItem(Item->Index(), RECT{DrawRct.Left, DrawRct.Top, DrawRct.Right, DrawRct.Bottom}, State);
    } catch (...) {
        FDrawCanvas = nullptr;
        throw;
    }
    FDrawCanvas = nullptr;
}

void TQvComboBox::DrawItem(int Index, RECT Rect, vcl::TOwnerDrawState State)
{
    // OnDrawItemBegin comes in addition to the drawing, whereas an OnDrawItem handler replaces it
    // completely, including the row hint set at the end.
    if (OnDrawItemBegin) OnDrawItemBegin(this, Index, Rect, State);
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    if (Index < 0 || Index >= Items()->Count() || !FDrawCanvas) return;
    // A row from 0 to 200 with offset 5 and right margin 10 leaves 8 to 187 for the text.
    RECT r{Rect.left + FTextOffX + 3, Rect.top, Rect.right - FTextRightMargin - 3, Rect.bottom};
    FDrawCanvas->Brush()->SetStyle(vcl::bsClear);
    const String text = Items()->Get(Index);
    const win::UINT flags = win::DT_NOPREFIX | win::DT_SINGLELINE | win::DT_VCENTER;
    FDrawCanvas->RequiredState({vcl::csHandleValid, vcl::csFontValid, vcl::csBrushValid}); // the row's font, clear background
    // DrawTextW works on the raw handle, past the canvas, so the font's colour has to be put on
    // the device context by hand.
    win::SetTextColor(FDrawCanvas->Handle(), vcl::ColorToRGB(FDrawCanvas->Font()->Color()));
    win::DrawTextW(FDrawCanvas->Handle(), text.c_str(), int(text.size()), &r, flags | EllipsisFlag());
    RECT calc{0, 0, 0, 0};
    win::DrawTextW(FDrawCanvas->Handle(), text.c_str(), int(text.size()), &calc, flags | win::DT_CALCRECT);
    // The hint is renewed at each draw: a text of 210 pixels in a room of 179 becomes the row's
    // hint, and one that fits clears it.
    if (FListBox && Index < FListBox->Items()->Count())
        FListBox->Items()->GetItem(Index)->SetHint(r.right - r.left < calc.right - calc.left ? text : String());
}

void TQvComboBox::ListBoxGetHintTip(rtl::TObject*, TkListItem* Item, int, TOnEventParams& Params)
{
    // Passes on what DrawItem stored, so a row whose text fits gets an empty hint.
    if (auto* info = static_cast<vcl::THintInfo*>(Params.HintInfo)) info->HintStr = Item ? Item->Hint() : String();
}

void RegisterComboBoxClasses()
{
    // Only the combo box needs registering, as its constructor creates the face and the popup form
    // itself.
    rtl::RegisterClass<TQvComboBox>();
}

} // namespace qv
