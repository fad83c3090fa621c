#pragma once
// The program's only main window: a borderless, skinned form on which the user picks a request
// type, enters an e-mail address and a description, attaches files, chooses whether the debug
// information goes along and sends it all. It ends the process itself: after a send, or by its
// close button.

#include "feedback/app/FeedbackSend.h"
#include "feedback/app/FormPublicMsg.h"
#include "platform/vcl/forms/Forms.h"

#include <memory>
#include <vector>

namespace vcl {
class TEdit;
class TMenuItem;
class TOpenDialog;
} // namespace vcl
namespace qv {
class TQvComboBox;
class TQvEdit;
class TQvFormSkin;
class TQvImageButton;
class TQvImageNote;
class TQvImageNoteList;
class TQvLabel;
class TQvMaskLayer;
class TQvMemo;
class TQvPanel;
class TQvSkinMenu;
class TQvSkinStyle;
class TQvTreeView;
class TkListItem;
struct TOnEventParams;
} // namespace qv

namespace feedback {

class TFormLoading;

// The twelve request types as designed (English): what is sent, whatever the language shown.
extern const char16_t* const kRequestTypeNames[12];

class TFormFeedback : public vcl::TForm {
    RTL_CLASS(TFormFeedback, vcl::TForm)
public:
    explicit TFormFeedback(rtl::TComponent* AOwner);
    ~TFormFeedback() override;
    static void DescribeClass(rtl::TClassBuilder<TFormFeedback>& c);

    void InitForm();
    void ChangeLanguage();
    // An index of the combo box's items selects that type; anything else clears the choice.
    void SetRequestType(int TypeIndex);
    // The English name of the chosen type (the combo box's text when none is chosen).
    rtl::String RequestTypeText() const;
    // Shows one message in the skinned message box over the blur mask; returns when closed.
    void ShowFeedbackMessage(const rtl::String& Text, TIconType IconType);
    void UpdateMailHint();
    void ScaleFeedbackForm();
    void MoveFocusToSink();
    void RefreshAttachments();
    void BuildAttachMenu();
    // Adds files as the add dialog's selection does (with its limits and messages).
    void AddAttachments(const std::vector<rtl::String>& Selected);
    const std::vector<rtl::String>& Attachments() const { return AttachList; }

    // The values a send takes from the controls; nothing is read from them afterwards.
    TFeedbackSendValues TakeSendValues() const;
    // Where the send looks and posts (tests point it elsewhere).
    TFeedbackSendPlaces SendPlaces = DefaultFeedbackSendPlaces();
    // How the process ends after a send or by the close button (tests replace it).
    std::function<void()> EndProcess;

    // The design's components.
    qv::TQvPanel* pnlMain = nullptr;
    qv::TQvLabel* lblTitle = nullptr;
    qv::TQvLabel* lblRequestType = nullptr;
    qv::TQvComboBox* ComboBox_Subject = nullptr; // the request types' model: items and the chosen index
    qv::TQvPanel* pnlRequestType2 = nullptr;
    qv::TQvImageButton* lblChooseType2 = nullptr;
    qv::TQvTreeView* QVTreeViewItem = nullptr;
    qv::TQvPanel* item_model = nullptr; // the drop-down's row template
    qv::TQvLabel* lbl_default = nullptr;
    qv::TQvLabel* lblEmailAddr = nullptr;
    qv::TQvEdit* edtMail = nullptr;
    qv::TQvLabel* lblBodyDesc = nullptr;
    qv::TQvImageButton* btnMemoBg = nullptr;
    qv::TQvMemo* QvMemo_Body = nullptr;
    qv::TQvPanel* pnl_text = nullptr;
    qv::TQvLabel* lbl_text = nullptr;
    qv::TQvImageButton* ButtonAdd = nullptr;
    qv::TQvImageButton* ButtonAttachView = nullptr;
    qv::TQvImageButton* btnSend = nullptr;
    qv::TQvImageButton* chkSend = nullptr;
    qv::TQvLabel* lblPrivacy = nullptr;
    qv::TQvImageButton* btnClose = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    qv::TQvMaskLayer* QvMaskLayer = nullptr;
    vcl::TOpenDialog* dlgAttach = nullptr;
    qv::TQvSkinMenu* pmAttach = nullptr;
    qv::TQvImageNote* QvImageNote1 = nullptr; // the menu's icons, presented by QvImageNoteList1
    qv::TQvImageNoteList* QvImageNoteList1 = nullptr;
    qv::TQvSkinStyle* QvSkinStyle_Main = nullptr;
    qv::TQvFormSkin* QvFormSkin_Main = nullptr;

    // The design's event handlers.
    void FormCreate(rtl::TObject* Sender);
    void FormShow(rtl::TObject* Sender);
    void FormClose(rtl::TObject* Sender, vcl::TCloseAction& Action);
    void DragMouseDown(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void lblChooseType2Click(rtl::TObject* Sender);
    void ComboBox_SubjectCloseUp(rtl::TObject* Sender);
    void ComboBox_SubjectSelect(rtl::TObject* Sender);
    // Fills the row template for one row of the drop-down list.
    void QVTreeViewItemGetData(rtl::TObject* Sender, qv::TkListItem* Item, int ColumnIndex, qv::TOnEventParams& Params);
    // A click on a row (its template or the template's label) chooses the row's type.
    void item_modelClick(rtl::TObject* Sender);
    void QvMemo_BodyChange(rtl::TObject* Sender);
    void QvMemo_BodyEnter(rtl::TObject* Sender);
    void QvMemo_BodyKeyDown(rtl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
    void lbl_textClick(rtl::TObject* Sender);
    void ButtonAddClick(rtl::TObject* Sender);
    void ButtonAttachViewClick(rtl::TObject* Sender);
    void pmAttachShow(rtl::TObject* Sender);
    void RemoveAttachClick(rtl::TObject* Sender);
    void RemoveAllClick(rtl::TObject* Sender);
    void btnSendClick(rtl::TObject* Sender);
    void lblPrivacyClick(rtl::TObject* Sender);
    void btnCloseClick(rtl::TObject* Sender);

    // The send's halves, open for tests.
    void SendFeedbackWork();
    void SendFeedbackFinished();
    void CheckSendEnd(rtl::TObject* Sender);
    bool FSuccess() const { return FOutcome->FSuccess; }
    bool FbFinished() const { return FOutcome->FbFinished.load(); }
    TFormLoading* f_Loading = nullptr;
    Tfrm_PublicMsg* FFormMessage = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void LoadPictures();
    void HideTypeList();
    void ChooseType(int Index);
    rtl::String Text(const rtl::String& Key, const rtl::String& Default) const;

    std::vector<rtl::String> AttachList;
    win::POINT AttachMenuPt{};
    std::vector<rtl::String> slDefRequestType;
    std::unique_ptr<TFeedbackSendOutcome> FOutcome;
    TFeedbackSendValues FSendValues;
    std::vector<vcl::TControl*> FRemoveButtons;
};

} // namespace feedback
