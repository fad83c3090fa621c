/*
 * Shows a skinned message box whose layout follows from the texts it is given. FormCreate loads
 * the pictures and resets title, results and callback, so a caller sets its own values after
 * creation and before showing. FormShow turns those values into captions, visible buttons and a
 * window height; on the first show it may also arm a timer that centres the box over its owner and
 * takes the focus. The buttons leave their answer in MsgResult and CheckboxResult, to be read
 * after the box has closed.
 */
#include "feedback/app/FormPublicMsg.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "feedback/app/SkinPictures.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/formscale/FormScale.h"
#include "foundation/lang/Language.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>

namespace feedback {

// The order is part of the contract: LoadPictures adds the pictures in this order and FormShow
// uses the numeric value of IconType as the index.
const char16_t* const kMessageIconPictures[7] = {
    u"images/icon_attention_h.png",    u"images/icon_attention_m.png",        u"images/icon_attention_l.png",
    u"images/icon_attention_0.png",    u"images/icon_attention_info.png",     u"images/icon_attention_question.png",
    u"images/icon_attention_ok.png",
};

namespace {

// The sizes of the design scaled by the DPI factor, truncated.
int Scaled(int value) { return int(foundation::GetDpiScale() * float(value)); }

// Builds the file names from the family, so btn_blue with press gives images/btn_blue_normal.png,
// btn_blue_press.png, btn_blue_hover.png and btn_blue_disabled.png.
void LoadButtonPictures(qv::TQvImageButton* button, const rtl::String& family, const rtl::String& press)
{
    LoadSkinPicture(button->ImageNormal(), u"images/" + family + u"_normal.png");
    LoadSkinPicture(button->ImageDown(), u"images/" + family + u"_" + press + u".png");
    LoadSkinPicture(button->ImageOver(), u"images/" + family + u"_hover.png");
    LoadSkinPicture(button->ImageDisabled(), u"images/" + family + u"_disabled.png");
}

} // namespace

void DragWindow(vcl::TWinControl* form)
{
    // The control under the pressed button holds the mouse capture; it is released first so that
    // the window's system command can take over the mouse.
    win::ReleaseCapture();
    win::SendMessageW(form->Handle(), win::WM_SYSCOMMAND, 0xF012, 0);
}

Tfrm_PublicMsg::Tfrm_PublicMsg(rtl::TComponent* AOwner) : vcl::TForm(AOwner) {}

void Tfrm_PublicMsg::DescribeClass(rtl::TClassBuilder<Tfrm_PublicMsg>& c)
{
    c.Field(u"shp_Broder", &Tfrm_PublicMsg::shp_Broder).Stored(false);
    c.Field(u"btn_Close", &Tfrm_PublicMsg::btn_Close).Stored(false);
    c.Field(u"lbl_Title", &Tfrm_PublicMsg::lbl_Title).Stored(false);
    c.Field(u"btn_Cancle", &Tfrm_PublicMsg::btn_Cancle).Stored(false);
    c.Field(u"btn_OK", &Tfrm_PublicMsg::btn_OK).Stored(false);
    c.Field(u"imgNote_Icon", &Tfrm_PublicMsg::imgNote_Icon).Stored(false);
    c.Field(u"lbl_MsgText", &Tfrm_PublicMsg::lbl_MsgText).Stored(false);
    c.Field(u"lbl_MsgSubText", &Tfrm_PublicMsg::lbl_MsgSubText).Stored(false);
    c.Field(u"btn_Check", &Tfrm_PublicMsg::btn_Check).Stored(false);
    c.Field(u"timer_Focus", &Tfrm_PublicMsg::timer_Focus).Stored(false);
    c.Field(u"QvFormSkin", &Tfrm_PublicMsg::QvFormSkin).Stored(false);
    c.Method<&Tfrm_PublicMsg::FormCreate>(u"FormCreate");
    c.Method<&Tfrm_PublicMsg::FormShow>(u"FormShow");
    c.Method<&Tfrm_PublicMsg::btn_OKClick>(u"btn_OKClick");
    c.Method<&Tfrm_PublicMsg::btn_CancleClick>(u"btn_CancleClick");
    c.Method<&Tfrm_PublicMsg::btn_CloseClick>(u"btn_CloseClick");
    c.Method<&Tfrm_PublicMsg::timer_FocusTimer>(u"timer_FocusTimer");
    c.Method<&Tfrm_PublicMsg::DragMouseDown>(u"DragMouseDown");
}

void Tfrm_PublicMsg::LoadPictures()
{
    LoadButtonPictures(btn_Close, u"btn_win_close", u"press");
    LoadButtonPictures(btn_Cancle, u"btn_gray", u"press");
    LoadButtonPictures(btn_OK, u"btn_blue", u"press");
    LoadSkinPicture(btn_Check->CheckBoxNormalImage(), u"images/checkbox_unchecked.png");
    LoadSkinPicture(btn_Check->CheckBoxCheckedImage(), u"images/checkbox_selected.png");
    LoadSkinPicture(btn_Check->CheckBoxCheckedGrayedImage(), u"images/checkbox_selected_disabled.png");
    // Each call appends to the list, so this runs once per form; a second run would add seven more
    // entries.
    for (const char16_t* name : kMessageIconPictures) LoadSkinPicture(imgNote_Icon->Items()->Add()->Picture(), name);
    LoadSkinPicture(QvFormSkin->PicShadow(), u"images/bg_win_messagebox.png");
    shp_Broder->Pen()->SetColor(qv::TResource::GetColor(u"main.round_rect", shp_Broder->Pen()->Color(), true));
    SetColor(qv::TResource::GetColor(u"form.cl_tip_bg", Color(), true));
}

void Tfrm_PublicMsg::FormCreate(rtl::TObject*)
{
    MsgTitle = u"Vexa Tessaly";
    CheckboxResult = false;
    // Cancelled is the starting answer: a box closed by btn_Close or by the end of the session,
    // with no button pressed before, reports it.
    MsgResult = mcrCancle;
    OnMsgCloseYes = {};
    LoadPictures();
    if (foundation::IsDpiScaled()) {
        foundation::ScaleFormByDpi(static_cast<vcl::TWinControl*>(this));
        foundation::ScaleFormSkinByDpi(QvFormSkin);
        // Scaled truncates: an offset of 6 at a factor of 1.25 becomes 7.
        btn_Check->SetTextOffset(Scaled(btn_Check->TextOffset()));
    }
}

void Tfrm_PublicMsg::FormShow(rtl::TObject*)
{
    imgNote_Icon->SetImageIndex(int(IconType));
    lbl_Title->SetCaption(MsgTitle);

    if (!MsgSubText.empty()) {
        lbl_MsgText->SetCaption(MsgText);
        lbl_MsgSubText->SetCaption(MsgSubText);
        // Placed after the first caption is set, so that the label's height is read with its text
        // in it.
        lbl_MsgSubText->SetTop(lbl_MsgText->Top() + lbl_MsgText->Height() + 8);
        lbl_MsgSubText->SetLayout(vcl::tlTop);
    } else {
        // One message beside the icon, centred on it.
        lbl_MsgText->SetCaption({});
        // The single message goes into the lower label, because the window height below is worked
        // out from that label in both cases.
        lbl_MsgSubText->SetCaption(MsgText);
        lbl_MsgSubText->SetTop(imgNote_Icon->Top());
        lbl_MsgSubText->SetLayout(vcl::tlCenter);
    }

    // An empty caption means that the button is not wanted.
    btn_OK->SetVisible(!ButtonOk.empty());
    btn_OK->SetCaption(ButtonOk);
    btn_Cancle->SetVisible(!ButtonCancle.empty());
    btn_Cancle->SetCaption(ButtonCancle);
    if (ButtonCancle.empty()) {
        // The one button sizes itself to its caption, its right edge where it was.
        const int right = btn_OK->Left() + btn_OK->Width();
        // The limits are set before the automatic sizing is switched on, so that it works within
        // them: at a factor of 1.5 the width stays between 150 and 450.
        btn_OK->Constraints()->SetMinWidth(Scaled(100));
        btn_OK->Constraints()->SetMaxWidth(Scaled(300));
        btn_OK->Constraints()->SetMinHeight(Scaled(32));
        btn_OK->SetAutoSizeByText(true);
        // With a right edge at 380, a button that has grown to 120 moves to left 260.
        btn_OK->SetLeft(right - btn_OK->Width());
    }
    btn_Check->SetVisible(!ButtonCheckBox.empty());
    btn_Check->SetCaption(ButtonCheckBox);
    btn_Close->SetHint(foundation::LangStrings.Lan_ButtonClose);
    btn_Close->SetShowHint(false);

    // Comes last in the layout, since it needs the label's final place: top 60 and height 40 at
    // factor 1 give a client height of 215.
    SetClientHeight(lbl_MsgSubText->Top() + lbl_MsgSubText->Height() + Scaled(115));
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Only the first show arms the timer, so later shows do not move the box back over its
        // owner. A box centred on the screen is left where it is.
        if (Position() != vcl::poScreenCenter) timer_Focus->SetEnabled(true);
    }
}

void Tfrm_PublicMsg::timer_FocusTimer(rtl::TObject*)
{
    // Switched off first, which makes this a single shot even if a step below throws.
    timer_Focus->SetEnabled(false);
    // Placing and focusing are extras: if one raises an exception, the box stays usable where it
    // is.
    try {
        if (auto* owner = dynamic_cast<vcl::TWinControl*>(Owner())) RePos(owner);
        if (CanFocus()) SetFocus();
        BringToFront();
    } catch (const rtl::Exception&) {
    }
}

void Tfrm_PublicMsg::RePos(vcl::TWinControl* a_Owner)
{
    if (!a_Owner) return;
    win::RECT owner{};
    // HandleAllocated is asked first because Handle would create the owner's window. Without a
    // window, or if the call fails, the owner's own bounds serve instead.
    if (!a_Owner->HandleAllocated() || !win::GetWindowRect(a_Owner->Handle(), &owner))
        owner = {a_Owner->Left(), a_Owner->Top(), a_Owner->Left() + a_Owner->Width(), a_Owner->Top() + a_Owner->Height()};
    int left = owner.left + (owner.Width() - Width()) / 2;
    int top = owner.top + (owner.Height() - Height()) / 2;
    const win::RECT desktop = vcl::Screen->DesktopRect();
    left = std::max(left, int(desktop.left));
    top = std::max(top, int(desktop.top));
    // On a desktop of 1920 by 1080, a box of 400 by 200 worked out at left 1700 is moved back to
    // 1520, and its top is at most 840, which keeps 40 pixels free below it.
    if (left + Width() > desktop.right) left = desktop.right - Width();
    if (top + Height() > desktop.bottom - 40) top = desktop.bottom - Height() - 40;
    SetBounds(left, top, Width(), Height());
    // Keeps the bounds just set from being replaced by an automatic placement on a later show.
    SetPosition(vcl::poDesigned);
}

void Tfrm_PublicMsg::btn_OKClick(rtl::TObject*)
{
    // The callback runs while the box is still open and before the results are stored, so it
    // cannot read this click's answer from them. If it throws, the box does not close.
    if (OnMsgCloseYes) OnMsgCloseYes(nullptr);
    MsgResult = mcrOk;
    CheckboxResult = btn_Check->Checked();
    Close();
}

void Tfrm_PublicMsg::btn_CancleClick(rtl::TObject*)
{
    // CheckboxResult is left alone here: the tick counts only together with OK.
    MsgResult = mcrCancle;
    Close();
}

void Tfrm_PublicMsg::btn_CloseClick(rtl::TObject*) { Close(); }

void Tfrm_PublicMsg::DragMouseDown(rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { DragWindow(this); }

void Tfrm_PublicMsg::WndProc(vcl::TMessage& Message)
{
    if (Message.Msg == win::WM_QUERYENDSESSION) {
        // The session may end; the box goes first.
        Message.Result = 1;
        Close();
    }
    vcl::TForm::WndProc(Message);
    // Set again because the inherited handling may have put its own answer there; 1 lets the
    // session end.
    if (Message.Msg == win::WM_QUERYENDSESSION) Message.Result = 1;
}

} // namespace feedback
