#pragma once
// The program's message box: a borderless, skinned dialog with an icon, a title, a bold main
// text and a sub text, up to two buttons and an optional check box. Set the properties, show it
// modally, then read MsgResult and CheckboxResult.

#include "platform/vcl/forms/Forms.h"

namespace vcl {
class TShape;
}
namespace qv {
class TQvFormSkin;
class TQvImageButton;
class TQvImageNote;
class TQvLabel;
class TQvTimer;
} // namespace qv

namespace feedback {

// The icon shown, by picture index.
enum TIconType { itWarn_High, itWarn_Middle, itWarn_Low, itWarn_0, itInfo, itQuestion, itOK };
RTL_ENUM(TIconType, itWarn_High, itWarn_Middle, itWarn_Low, itWarn_0, itInfo, itQuestion, itOK)
// How the box was left.
enum TMsgClickReslut { mcrOk, mcrCancle };
RTL_ENUM(TMsgClickReslut, mcrOk, mcrCancle)

class Tfrm_PublicMsg : public vcl::TForm {
    RTL_CLASS(Tfrm_PublicMsg, vcl::TForm)
public:
    explicit Tfrm_PublicMsg(rtl::TComponent* AOwner);
    static void DescribeClass(rtl::TClassBuilder<Tfrm_PublicMsg>& c);

    TIconType IconType = itInfo;
    rtl::String MsgTitle;
    rtl::String MsgText;
    rtl::String MsgSubText;
    rtl::String ButtonOk;       // empty hides the OK button
    rtl::String ButtonCancle;   // empty hides the cancel button
    rtl::String ButtonCheckBox; // empty hides the check box
    TMsgClickReslut MsgResult = mcrCancle;
    bool CheckboxResult = false; // the check box's state when OK was pressed
    rtl::TNotifyEvent OnMsgCloseYes;

    // Centres the box over a_Owner, kept on the desktop (40 pixels above its bottom).
    void RePos(vcl::TWinControl* a_Owner);

    // The design's components.
    vcl::TShape* shp_Broder = nullptr;
    qv::TQvImageButton* btn_Close = nullptr;
    qv::TQvLabel* lbl_Title = nullptr;
    qv::TQvImageButton* btn_Cancle = nullptr;
    qv::TQvImageButton* btn_OK = nullptr;
    qv::TQvImageNote* imgNote_Icon = nullptr;
    qv::TQvLabel* lbl_MsgText = nullptr;
    qv::TQvLabel* lbl_MsgSubText = nullptr;
    qv::TQvImageButton* btn_Check = nullptr;
    qv::TQvTimer* timer_Focus = nullptr;
    qv::TQvFormSkin* QvFormSkin = nullptr;

    // The design's event handlers.
    void FormCreate(rtl::TObject* Sender);
    void FormShow(rtl::TObject* Sender);
    void btn_OKClick(rtl::TObject* Sender);
    void btn_CancleClick(rtl::TObject* Sender);
    void btn_CloseClick(rtl::TObject* Sender);
    void timer_FocusTimer(rtl::TObject* Sender);
    void DragMouseDown(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void LoadPictures();
    bool m_shownOnce = false;
};

// The skin pictures of the box's icons, in TIconType order.
extern const char16_t* const kMessageIconPictures[7];

// Starts moving a borderless window with the mouse, as a drag of its caption would.
void DragWindow(vcl::TWinControl* form);

} // namespace feedback
