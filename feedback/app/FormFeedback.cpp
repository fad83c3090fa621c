/*
 * Runs the feedback window: it dresses the designed controls with skin pictures and translated
 * texts, keeps the attachment list and drives a send. The request type lives in ComboBox_Subject;
 * the button and the tree list shown for it display and change that index. A send checks the
 * input, copies the values, starts a worker and stays in the loading window while a timer event
 * polls the shared outcome. Then it reports the result and calls EndProcess. Controls are touched
 * on the UI thread; the worker uses the copied values, the places and the outcome.
 */
#include "feedback/app/FormFeedback.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "feedback/app/Attachments.h"
#include "feedback/app/FormLoading.h"
#include "feedback/app/SkinPictures.h"
#include "feedback/app/Startup.h"
#include "feedback/email/EmailCheck.h"
#include "foundation/dpi/DpiApi.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/formscale/FormScale.h"
#include "foundation/lang/Language.h"
#include "foundation/scrambler/Scrambler.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/statistics/StatBridge.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "foundation/thread/DoThread.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/process/Mutex.h"
#include "platform/win/registry/Registry.h"
#include "platform/win/user/WinUser.h"
#include "services/account/UserInfo.h"
#include "services/links/AppGotoHelper.h"

#include <algorithm>

namespace feedback {

// The position is the combo box's item index: it forms the language key
// "ComboBox_Subject.Items[i]", supplies the default caption and is the fallback for the name sent.
// InitForm selects index 7, "Mossling issues", by number, so an entry put in before it shifts that
// choice.
const char16_t* const kRequestTypeNames[12] = {
    u"I love it",          u"Suggestions",     u"Account issues", u"Boxes issues",  u"Wallpapers issues",
    u"Personalization issues", u"Widgets issues", u"Mossling issues", u"Parlo issues", u"Search issues",
    u"Screenshot issues",  u"Others",
};

namespace {

constexpr const char16_t* kSection = u"TSL_Feedback";
// The list's colours by their index in its item skin.
constexpr int kLabelHoverColor = 2005, kItemHoverColor = 2009;

// The cast cuts the fraction off: at a scale of 1.5, 35 gives 52.5 and so 52.
int Scaled(int value) { return int(foundation::GetDpiScale() * float(value)); }

void LoadButtonPictures(qv::TQvImageButton* button, const rtl::String& normal, const rtl::String& down,
                        const rtl::String& over, const rtl::String& disabled)
{
    // An empty name leaves the picture of that state untouched, so callers pass {} for states that
    // have no picture of their own.
    if (!normal.empty()) LoadSkinPicture(button->ImageNormal(), u"images/" + normal);
    if (!down.empty()) LoadSkinPicture(button->ImageDown(), u"images/" + down);
    if (!over.empty()) LoadSkinPicture(button->ImageOver(), u"images/" + over);
    if (!disabled.empty()) LoadSkinPicture(button->ImageDisabled(), u"images/" + disabled);
}

rtl::String ReplaceFirst(rtl::String text, const rtl::String& what, const rtl::String& with)
{
    // Only the first occurrence is replaced. A translation without the placeholder comes back
    // unchanged.
    if (const size_t at = text.find(what); at != rtl::String::npos) text.replace(at, what.size(), with);
    return text;
}

// The top that puts a label's text on the line of a check box's caption, which the check box
// centres in its height.
int CaptionLineTop(vcl::TControl* checkBox, vcl::TControl* label)
{
    // A box 24 high at top 100 puts a label 16 high at 100 + 8 / 2 = 104. A label taller than the
    // box gets a negative offset and starts above it.
    return checkBox->Top() + (checkBox->Height() - label->Height()) / 2;
}

} // namespace

TFormFeedback::TFormFeedback(rtl::TComponent* AOwner)
    : vcl::TForm(AOwner), FOutcome(std::make_unique<TFeedbackSendOutcome>())
{
    // No send is running yet, so the flag starts as finished. The outcome exists from the start,
    // which lets btnCloseClick use it without a null test.
    FOutcome->FbFinished = true;
    // Both callers test this for empty first, so an empty EndProcess leaves the process running.
    // TerminateProcess runs no destructors, so whatever must be cleaned up or written has to be
    // done before the call.
    EndProcess = [] {
        win::RegCloseHives(); // folds the registry's log back, which _exit would leave for the next start
        win::TerminateProcess(win::GetCurrentProcess(), 0);
    };
}

TFormFeedback::~TFormFeedback() = default;

void TFormFeedback::DescribeClass(rtl::TClassBuilder<TFormFeedback>& c)
{
    using F = TFormFeedback;
    // The strings tie the names used in the form's design to members and handlers. The compiler
    // checks the member but not the string, so a renamed member must keep the name its design
    // uses.
    c.Field(u"pnlMain", &F::pnlMain).Stored(false);
    c.Field(u"lblTitle", &F::lblTitle).Stored(false);
    c.Field(u"lblRequestType", &F::lblRequestType).Stored(false);
    c.Field(u"ComboBox_Subject", &F::ComboBox_Subject).Stored(false);
    c.Field(u"pnlRequestType2", &F::pnlRequestType2).Stored(false);
    c.Field(u"lblChooseType2", &F::lblChooseType2).Stored(false);
    c.Field(u"QVTreeViewItem", &F::QVTreeViewItem).Stored(false);
    c.Field(u"item_model", &F::item_model).Stored(false);
    c.Field(u"lbl_default", &F::lbl_default).Stored(false);
    c.Field(u"lblEmailAddr", &F::lblEmailAddr).Stored(false);
    c.Field(u"edtMail", &F::edtMail).Stored(false);
    c.Field(u"lblBodyDesc", &F::lblBodyDesc).Stored(false);
    c.Field(u"btnMemoBg", &F::btnMemoBg).Stored(false);
    c.Field(u"QvMemo_Body", &F::QvMemo_Body).Stored(false);
    c.Field(u"pnl_text", &F::pnl_text).Stored(false);
    c.Field(u"lbl_text", &F::lbl_text).Stored(false);
    c.Field(u"ButtonAdd", &F::ButtonAdd).Stored(false);
    c.Field(u"ButtonAttachView", &F::ButtonAttachView).Stored(false);
    c.Field(u"btnSend", &F::btnSend).Stored(false);
    c.Field(u"chkSend", &F::chkSend).Stored(false);
    c.Field(u"lblPrivacy", &F::lblPrivacy).Stored(false);
    c.Field(u"btnClose", &F::btnClose).Stored(false);
    c.Field(u"Edit1", &F::Edit1).Stored(false);
    c.Field(u"QvMaskLayer", &F::QvMaskLayer).Stored(false);
    c.Field(u"dlgAttach", &F::dlgAttach).Stored(false);
    c.Field(u"pmAttach", &F::pmAttach).Stored(false);
    c.Field(u"QvImageNote1", &F::QvImageNote1).Stored(false);
    c.Field(u"QvImageNoteList1", &F::QvImageNoteList1).Stored(false);
    c.Field(u"QvSkinStyle_Main", &F::QvSkinStyle_Main).Stored(false);
    c.Field(u"QvFormSkin_Main", &F::QvFormSkin_Main).Stored(false);
    c.Method<&F::FormCreate>(u"FormCreate");
    c.Method<&F::FormShow>(u"FormShow");
    c.Method<&F::FormClose>(u"FormClose");
    c.Method<&F::DragMouseDown>(u"DragMouseDown");
    c.Method<&F::lblChooseType2Click>(u"lblChooseType2Click");
    c.Method<&F::ComboBox_SubjectCloseUp>(u"ComboBox_SubjectCloseUp");
    c.Method<&F::ComboBox_SubjectSelect>(u"ComboBox_SubjectSelect");
    c.Method<&F::QVTreeViewItemGetData>(u"QVTreeViewItemGetData");
    c.Method<&F::item_modelClick>(u"item_modelClick");
    c.Method<&F::QvMemo_BodyChange>(u"QvMemo_BodyChange");
    c.Method<&F::QvMemo_BodyEnter>(u"QvMemo_BodyEnter");
    c.Method<&F::QvMemo_BodyKeyDown>(u"QvMemo_BodyKeyDown");
    c.Method<&F::lbl_textClick>(u"lbl_textClick");
    c.Method<&F::ButtonAddClick>(u"ButtonAddClick");
    c.Method<&F::ButtonAttachViewClick>(u"ButtonAttachViewClick");
    c.Method<&F::pmAttachShow>(u"pmAttachShow");
    c.Method<&F::btnSendClick>(u"btnSendClick");
    c.Method<&F::lblPrivacyClick>(u"lblPrivacyClick");
    c.Method<&F::btnCloseClick>(u"btnCloseClick");
}

rtl::String TFormFeedback::Text(const rtl::String& Key, const rtl::String& Default) const
{
    return foundation::GlobalLanguage().ReadString(kSection, Key, Default);
}

// [SECTION] construction ----------------------------------------------------------------------

void TFormFeedback::LoadPictures()
{
    // Runs at creation and again from ScaleFeedbackForm when the skin package has changed, so each
    // step here must bear being repeated.
    LoadButtonPictures(lblChooseType2, u"droplist_normal.png", {}, u"droplist_focus.png", {});
    LoadSkinPicture(lblChooseType2->ImageSelected(), u"images/droplist_expand.png");
    LoadSkinPicture(ComboBox_Subject->Background(), u"images/droplist_normal.png");
    LoadButtonPictures(btnMemoBg, u"textinput_normal.png", {}, {}, {});
    LoadSkinPicture(ButtonAdd->DnNormalIcon(), u"images/icon_setting_add.png");
    LoadButtonPictures(ButtonAttachView, u"btn_wallpaper_more_normal.png", {}, u"btn_wallpaper_more_hover.png", {});
    LoadButtonPictures(btnSend, u"btn_blue_normal.png", u"btn_blue_perss.png", u"btn_blue_hover.png",
                       u"btn_blue_disabled.png");
    LoadSkinPicture(chkSend->CheckBoxNormalImage(), u"images/checkbox_unchecked.png");
    LoadSkinPicture(chkSend->CheckBoxCheckedImage(), u"images/checkbox_selected.png");
    LoadButtonPictures(btnClose, u"btn_win_close_normal.png", u"btn_win_close_press.png", u"btn_win_close_hover.png",
                       u"btn_win_close_disabled.png");
    LoadSkinPicture(edtMail->Image(qv::TQvEdit::ipNormal), u"images/textinput_normal.png");
    LoadSkinPicture(edtMail->Image(qv::TQvEdit::ipSelected), u"images/textinput_focus.png");
    LoadSkinPicture(edtMail->Image(qv::TQvEdit::ipOver), u"images/textinput_focus.png");
    LoadSkinPicture(edtMail->Image(qv::TQvEdit::ipError), u"images/textinput_error.png");
    LoadSkinPicture(QvFormSkin_Main->PicShadow(), u"images/bg_win_main.png");
    // Here and below the control's present colour is handed in as the default, so a second run
    // starts from what the first one set.
    pnlMain->SetColor(qv::TResource::GetColor(u"form.cl_tip_bg", pnlMain->Color(), true));
    // The placeholder lies on the memo: it takes the memo's background, and the skin's hint text.
    pnl_text->SetColor(QvMemo_Body->Color());
    lbl_text->AllSkin()->SetSkinClass(u"label_hint");
    // The description's and the drop-down list's scroll bars in the skin's look.
    QvMemo_Body->VScrollBar()->AllSkin()->SetSkinClass(u"scrollbar");
    QVTreeViewItem->VertScrollbar()->AllSkin()->SetSkinClass(u"scrollbar");
    // Text colours are kept as the skin's colour keys, so that they follow the skin in force.
    lblPrivacy->SetFontHoverColor(qv::ColorByName(u"text.cl_txt_hot", lblPrivacy->FontHoverColor()));
    // The drop-down's colours: the list's, its hover row's and their texts'.
    qv::TQvTvSkinItem* rows = QVTreeViewItem->AllSkinItem();
    QVTreeViewItem->SetColor(qv::TResource::GetColor(u"combo.cl_bg", QVTreeViewItem->Color(), true));
    QVTreeViewItem->SetFrameColor(qv::TResource::GetColor(u"combo.cl_border", QVTreeViewItem->FrameColor(), true));
    // The rows and the scroll bar lie inside the frame, as in the combo box's own list.
    qv::TDesignRect inside;
    inside.SetValue(1, 1, 1, 1);
    QVTreeViewItem->SetBorderRect(&inside);
    rows->SetColorValue(kItemHoverColor, qv::TResource::GetColor(u"combo.cl_item_hover", rows->ColorValue(kItemHoverColor), true));
    rows->TextFont()->SetColor(qv::ColorByName(u"combo.cl_txt", rows->TextFont()->Color()));
    // Taken after the font colour has been set, so that a hovered row's text has the same colour
    // as the others. Moved up, it would pick up the font's earlier colour.
    rows->SetColorValue(kLabelHoverColor, rows->TextFont()->Color());
}

void TFormFeedback::FormCreate(rtl::TObject*)
{
    vcl::Application->SetTitle(Caption());
    rtl::TStrings* designed = ComboBox_Subject->Items();
    // Saved before ChangeLanguage overwrites the items with translations, because RequestTypeText
    // needs the designed names for the send.
    for (int i = 0; i < designed->Count(); ++i) slDefRequestType.push_back(designed->Get(i));
    LoadPictures();
    ChangeLanguage();
    // Needs the translated items already in place, since it copies the selected one onto the
    // drop-down's face.
    InitForm();
    UpdateMailHint();
    // Comes after the texts, because the place of the privacy label is worked out from the check
    // box with its translated caption.
    ScaleFeedbackForm();
    // Created ahead of any send, because btnSendClick uses f_Loading without a null test.
    f_Loading = vcl::CreateForm<TFormLoading>(this);
    foundation::DoStatCommonInt(153, false, false, {});
}

void TFormFeedback::ChangeLanguage()
{
    foundation::TLanguage& lan = foundation::GlobalLanguage();
    // Without settings data the language object keeps the language it already has.
    if (foundation::SettingsData) lan.SetLanByName(foundation::SettingsData->CurLanguage);
    foundation::LoadLangStrings(&lan);
    lblTitle->SetCaption(Text(u"lblTitle.Caption", u"Feedback"));
    lblRequestType->SetCaption(Text(u"lblRequestType.Caption", u"Request Type:"));
    lblEmailAddr->SetCaption(Text(u"lblEmailAddr.Caption", u"Email Address:"));
    chkSend->SetCaption(Text(u"chkSend.Caption", u"Also send us the debug file for investigation."));
    lblPrivacy->SetCaption(Text(u"lblPrivacy.Caption", u"Privacy Policy"));
    ButtonAdd->SetCaption(Text(u"ButtonAdd.Caption", u"Attachments"));
    btnSend->SetCaption(Text(u"btnSend.Caption", u"Send"));
    btnClose->SetHint(foundation::LangStrings.Lan_ButtonClose);
    // The finished caption is also what CheckDescription and QvMemo_BodyEnter compare the memo's
    // text with, so the placeholder must be filled in here. The "20" repeats kMinDescriptionLength
    // as text; a new minimum has to be entered here and in btnSendClick too.
    lbl_text->SetCaption(rtl::StringReplace(
        Text(u"lbl_text.Caption", u"Please describe your suggestions or encountered issues in detail to help us improve "
                                  u"our product. (At least %s characters)"),
        u"%s", u"20", rtl::rfReplaceAll));
    lblBodyDesc->SetCaption(Text(u"lblBodyDesc.Caption", u"Description:"));
    edtMail->SetTextHint(Text(u"edtMail.TextHint", u"Please enter your valid email address here"));
    ButtonAttachView->SetHint(lan.ReadString(u"TSL_M", u"M_View", u"View"));
    rtl::TStrings* types = ComboBox_Subject->Items();
    // Items past the end of the built-in names take their present text as the default, which keeps
    // the array access in range.
    for (int i = 0; i < types->Count(); ++i)
        types->Put(i, Text(u"ComboBox_Subject.Items[" + rtl::IntToStr(int64_t(i)) + u"]",
                           i < int(std::size(kRequestTypeNames)) ? rtl::String(kRequestTypeNames[i]) : types->Get(i)));
    ComboBox_Subject->SetItemIndex(ComboBox_Subject->ItemIndex()); // its text follows the translated item

    // The drop-down list: one row per request type.
    QVTreeViewItem->Clear();
    // Rows are added in item order, so that a row's index can serve directly as the request type
    // in ChooseType.
    for (int i = 0; i < types->Count(); ++i)
        if (qv::TkListItem* row = QVTreeViewItem->AddChild(nullptr, -1)) row->SetCaption(types->Get(i));
    // The label follows the check box, so it is placed only after chkSend has its translated
    // caption.
    lblPrivacy->SetLeft(chkSend->Left() + chkSend->Width() + int(3 * foundation::GetDpiScale()));
    lblPrivacy->SetTop(CaptionLineTop(chkSend, lblPrivacy));
}

void TFormFeedback::InitForm()
{
    const std::vector<rtl::String>& args = ProgramArguments();
    // Only the first argument counts, compared in any case; without it the list starts at its
    // first type.
    SetRequestType(!args.empty() && rtl::SameText(args.front(), u"/mossling") ? 7 : 0);
    AttachList.clear();
    RefreshAttachments();
    // SetRequestType leaves the face's caption alone, so it is copied here, as in ChooseType. With
    // no selection the face keeps its caption.
    if (ComboBox_Subject->ItemIndex() >= 0) lblChooseType2->SetCaption(ComboBox_Subject->Text());

    const rtl::String accountMail = services::UserInfo() ? services::UserInfo()->UserEmail() : rtl::String();
    // Text already in the box wins. Otherwise the address saved by the last successful send is
    // used, with the signed-in account's address as the default.
    if (edtMail->Text().empty()) {
        qv::TSafeIniFile config;
        config.LoadFromFile(foundation::GetUserDataDir() + u"Config.ini");
        edtMail->SetText(config.ReadString(u"Feedback", u"UserMail", accountMail));
    }
    UpdateMailHint();
    QvMemo_Body->Clear();
    chkSend->SetChecked(true);
}

void TFormFeedback::SetRequestType(int TypeIndex)
{
    // An index outside the list selects nothing: with 12 items, both -1 and 12 end as -1. The face
    // is shown again in either case, since ComboBox_SubjectSelect may have hidden it.
    const bool valid = TypeIndex >= 0 && TypeIndex < ComboBox_Subject->Items()->Count();
    ComboBox_Subject->SetItemIndex(valid ? TypeIndex : -1);
    pnlRequestType2->SetVisible(true);
    lblChooseType2->SetButtonState(qv::ibsNormal);
}

rtl::String TFormFeedback::RequestTypeText() const
{
    // Gives the designed name and not the translated one on screen, so that the type sent does not
    // depend on the language. The saved names are used only while their number matches the items;
    // after that come the built-in names by index, and last the text shown.
    const int index = ComboBox_Subject->ItemIndex();
    const int count = ComboBox_Subject->Items()->Count();
    if (index < 0 || index >= count) return ComboBox_Subject->Text();
    if (int(slDefRequestType.size()) == count) return slDefRequestType[size_t(index)];
    return index < int(std::size(kRequestTypeNames)) ? rtl::String(kRequestTypeNames[index]) : ComboBox_Subject->Text();
}

void TFormFeedback::ScaleFeedbackForm()
{
    const std::vector<rtl::String>& args = ProgramArguments();
    // The handle is passed only if it already exists, since asking a VCL form for its handle
    // creates the window. A first argument "/Scale" turns scaling on whatever the work area is.
    const bool on = foundation::IsLargeWorkArea(HandleAllocated() ? Handle() : nullptr, !HandleAllocated()) ||
                    (!args.empty() && rtl::SameText(args.front(), u"/Scale"));
    // Set even when scaling is off, and before the first use of Scaled(), which reads the scale
    // that this call decides.
    foundation::SetDpiScaled(on);
    if (!on) return;
    if (rtl::FileExists(rtl::ExeFolder() + u"skin/black2.dll")) {
        QvSkinStyle_Main->SetSkinRccFile(u"black2.dll");
        LoadPictures(); // the pictures loaded at creation came from the normal package
    }
    foundation::ScaleFormSkinByDpi(QvFormSkin_Main);
    lbl_text->Constraints()->SetMaxWidth(QvMemo_Body->Width());
    foundation::ScaleFormByDpi(static_cast<vcl::TWinControl*>(this));
    // These sizes are given in unscaled pixels and set after ScaleFormByDpi, so that its pass does
    // not scale them a second time. At a scale of 2, 32 becomes 64.
    lblChooseType2->SetHeight(Scaled(32));
    ComboBox_Subject->SetComboboxHeight(Scaled(32));
    ComboBox_Subject->SetItemHeight(Scaled(32));
    ComboBox_Subject->BackgroundOption()->SetRight(Scaled(35));
    ComboBox_Subject->BackgroundOption()->SetLeft(Scaled(10));
    for (qv::TQvScrollBarEx* bar : {ComboBox_Subject->VScrollBar(), QVTreeViewItem->VertScrollbar()}) {
        // A list without a scroll bar, or a bar without a skin image, is passed over.
        if (!bar || !bar->AllSkinImage()) continue;
        bar->AllSkinImage()->Track_Option()->SetLeft(4);
        bar->AllSkinImage()->Track_Option()->SetRight(4);
        bar->AllSkinImage()->Track_Option()->SetBottom(10);
    }
    // Comes before lblPrivacy is placed, because the label's position is read from the check box's
    // left edge and width.
    chkSend->SetTextOffset(40);
    // never over the check box's caption, which a wider font or a longer translation makes longer
    lblPrivacy->SetLeft(std::max(Scaled(269) + 10, chkSend->Left() + chkSend->Width() + Scaled(3)));
    lblPrivacy->SetTop(CaptionLineTop(chkSend, lblPrivacy));
    QVTreeViewItem->SetItemHeight(Scaled(32));
    pmAttach->ItemHeight = Scaled(32);
    pmAttach->FontNormal()->SetHeight(-28);
    pmAttach->FontHighLight()->SetHeight(-28);
    // This multiplies the present size, unlike the fixed values above, so every run enlarges the
    // font again. It must therefore run once only, as FormCreate does. The hint font belongs to
    // the Screen object and not to this form.
    vcl::Screen->HintFont()->SetSize(int(float(vcl::Screen->HintFont()->Size()) * foundation::GetDpiScale()));
}

void TFormFeedback::FormShow(rtl::TObject*)
{
    MoveFocusToSink();
    win::RECT other{};
    const win::HWND settings = foundation::FindSettingsWindow();
    // Without a settings window, or when its rectangle cannot be read, the form is centred on the
    // whole screen.
    if (!settings || !win::GetWindowRect(settings, &other)) {
        other = {0, 0, vcl::Screen->Width(), vcl::Screen->Height()};
    }
    CenterFormOver(this, other);
}

// Hiding keeps the form and its controls alive; the process itself is ended through EndProcess.
void TFormFeedback::FormClose(rtl::TObject*, vcl::TCloseAction& Action) { Action = vcl::caHide; }

void TFormFeedback::MoveFocusToSink()
{
    // Takes the focus away from the input controls. CanFocus is asked first, here and at the other
    // SetFocus calls, so that a hidden or disabled control is not given the focus.
    if (Edit1 && Edit1->CanFocus()) Edit1->SetFocus();
}

void TFormFeedback::DragMouseDown(rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int)
{
    MoveFocusToSink();
    DragWindow(this);
}

// [SECTION] the request-type drop-down ------------------------------------------------------------

void TFormFeedback::lblChooseType2Click(rtl::TObject*)
{
    // Placed anew at each click, one pixel below the face and as wide as it, so that the list fits
    // after scaling too. A second click closes it again.
    QVTreeViewItem->SetBounds(pnlRequestType2->Left(), pnlRequestType2->Top() + pnlRequestType2->Height() + 1,
                              pnlRequestType2->Width(), QVTreeViewItem->Height());
    const bool show = !QVTreeViewItem->Visible();
    QVTreeViewItem->SetVisible(show);
    lblChooseType2->SetButtonState(show ? qv::ibsSelected : qv::ibsNormal);
    if (show && QVTreeViewItem->CanFocus()) QVTreeViewItem->SetFocus();
}

void TFormFeedback::ComboBox_SubjectCloseUp(rtl::TObject*) { lblChooseType2->SetButtonState(qv::ibsNormal); }

// A pick in the combo box itself uncovers it by hiding the face; the next SetRequestType brings
// the face back.
void TFormFeedback::ComboBox_SubjectSelect(rtl::TObject*) { pnlRequestType2->SetVisible(false); }

void TFormFeedback::QVTreeViewItemGetData(rtl::TObject*, qv::TkListItem* Item, int, qv::TOnEventParams&)
{
    if (!Item) return;
    const int row = Item->Index();
    const bool hot = row == QVTreeViewItem->MouseMoveRow();
    qv::TQvTvSkinItem* skin = QVTreeViewItem->AllSkinItem();
    // One pair of controls, item_model and lbl_default, is filled for whichever row is asked for.
    // Caption, both colours and tags must therefore be set on every call, or a row would show what
    // the row before it left, such as the hover colour.
    lbl_default->SetCaption(Item->Caption());
    item_model->SetColor(hot ? skin->ColorValue(kItemHoverColor) : QVTreeViewItem->Color());
    lbl_default->Font()->SetColor(hot ? skin->ColorValue(kLabelHoverColor) : skin->TextFont()->Color());
    item_model->SetTag(row);
    lbl_default->SetTag(row);
}

void TFormFeedback::item_modelClick(rtl::TObject* Sender)
{
    // The panel and its label both carry the row in their tag, so it does not matter which of the
    // two was clicked.
    if (auto* control = dynamic_cast<rtl::TComponent*>(Sender)) ChooseType(int(control->Tag()));
}

void TFormFeedback::ChooseType(int Index)
{
    HideTypeList();
    SetRequestType(Index);
    // For an index outside the list nothing is selected, and the face keeps its previous caption.
    if (ComboBox_Subject->ItemIndex() >= 0) lblChooseType2->SetCaption(ComboBox_Subject->Text());
}

void TFormFeedback::HideTypeList()
{
    QVTreeViewItem->SetVisible(false);
    lblChooseType2->SetButtonState(qv::ibsNormal);
}

void TFormFeedback::WndProc(vcl::TMessage& Message)
{
    vcl::TForm::WndProc(Message);
    // Windows sends WM_PARENTNOTIFY to a parent when a child window is pressed, with the point in
    // the parent's client coordinates. The message carries only presses on child windows, and it
    // is looked at after the base class has handled it. The list is tested for null because
    // messages can arrive before the design is loaded.
    if (Message.Msg == win::WM_PARENTNOTIFY && win::LOWORD(Message.WParam) == win::WM_LBUTTONDOWN &&
        QVTreeViewItem && QVTreeViewItem->Visible()) {
        const win::POINT p{win::GET_X_LPARAM(Message.LParam), win::GET_Y_LPARAM(Message.LParam)};
        // The right and bottom edges count as outside, as usual for Win32 rectangles: a list at
        // top 50 with height 100 covers y 50 to 149.
        auto inside = [&p](const win::RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
        // A press on the face is left to its click, which closes the list.
        if (!inside(QVTreeViewItem->BoundsRect()) && !inside(pnlRequestType2->BoundsRect())) HideTypeList();
    }
}

// [SECTION] the description --------------------------------------------------------------------

void TFormFeedback::QvMemo_BodyChange(rtl::TObject*) { pnl_text->SetVisible(QvMemo_Body->Text().empty()); }

void TFormFeedback::QvMemo_BodyEnter(rtl::TObject*)
{
    // If the memo holds the hint itself as text, it is emptied on entry, so that the user does not
    // type into the hint.
    if (!QvMemo_Body->Text().empty() && QvMemo_Body->Text() == lbl_text->Caption()) QvMemo_Body->Clear();
}

void TFormFeedback::QvMemo_BodyKeyDown(rtl::TObject*, uint16_t& Key, vcl::TShiftState Shift)
{
    QvMemo_Body->SetAntiCopy(false);
    if (Key == 'V' && Shift.Contains(vcl::ssCtrl)) {
        try {
            // Ctrl+V with no text on the clipboard, a picture for instance, is swallowed by
            // zeroing Key and setting AntiCopy, which the next key press clears above. If the
            // clipboard query throws, the key goes through as usual.
            if (!win::IsClipboardFormatAvailable(win::CF_TEXT) && !win::IsClipboardFormatAvailable(win::CF_UNICODETEXT)) {
                Key = 0;
                QvMemo_Body->SetAntiCopy(true);
            }
        } catch (...) {
        }
    }
}

void TFormFeedback::lbl_textClick(rtl::TObject*)
{
    // The placeholder lies over the memo and receives the click in its place, so the focus is
    // handed on.
    if (QvMemo_Body->CanFocus()) QvMemo_Body->SetFocus();
}

void TFormFeedback::UpdateMailHint()
{
    const rtl::String lan = foundation::GlobalLanguage().GetCurrentLan();
    const bool tip = rtl::SameText(lan, u"Vietnamese") || rtl::SameText(lan, u"Hebrew") || rtl::SameText(lan, u"Italian");
    // In these three languages an empty box also shows its text hint as a tooltip; in all other
    // cases the tooltip is cleared. The result depends on the box's text and its TextHint, so the
    // call belongs after both have been set.
    edtMail->SetHint(tip && edtMail->Text().empty() ? edtMail->TextHint() : rtl::String());
}

void TFormFeedback::ShowFeedbackMessage(const rtl::String& Text, TIconType IconType)
{
    QvMaskLayer->Show();
    // The last message form is deleted when the next one is made, so at most one exists at a time;
    // deleting the null pointer of the first call does nothing.
    delete FFormMessage;
    FFormMessage = vcl::CreateForm<Tfrm_PublicMsg>(this);
    // The parameter Text hides the method of the same name, hence this->.
    FFormMessage->MsgTitle = this->Text(u"lblTitle.Caption", u"Feedback");
    FFormMessage->MsgText = Text;
    FFormMessage->IconType = IconType;
    FFormMessage->ButtonOk = foundation::LangStrings.Lan_ButtonOK;
    FFormMessage->ButtonCancle.clear();
    FFormMessage->ButtonCheckBox.clear();
    // Blocks until the message is closed. The callers count on that: they move the focus, or end
    // the process, only afterwards.
    FFormMessage->ShowModal();
    QvMaskLayer->Hide();
}

// [SECTION] attachments ------------------------------------------------------------------------

void TFormFeedback::ButtonAddClick(rtl::TObject*)
{
    // The part before the bar is the text shown, the part after it holds the patterns, separated
    // by semicolons. A new file type has to go into both.
    dlgAttach->SetFilter(u"*.png,*.jpg,*.jpeg,*.bmp,*.webp,*.doc,*.docx,*.txt|*.png;*.jpg;*.jpeg;*.bmp;*.webp;*.doc;*.docx;*.txt");
    vcl::TOpenOptions options = dlgAttach->Options();
    options.Include(vcl::ofAllowMultiSelect);
    dlgAttach->SetOptions(options);
    if (!dlgAttach->Execute()) return;
    std::vector<rtl::String> selected;
    for (int i = 0; i < dlgAttach->Files()->Count(); ++i) selected.push_back((*dlgAttach->Files())[i]);
    AddAttachments(selected);
}

void TFormFeedback::AddAttachments(const std::vector<rtl::String>& Selected)
{
    if (Selected.empty()) return;
    // A selection is taken whole or not at all: any result but Ok returns before AttachList is
    // changed. With three files attached, picking three more gives 6 > 5 and is refused as
    // TooMany.
    switch (CheckAttachSelection(AttachList, Selected, [](const rtl::String& p) { return foundation::GetFolderSize(p); })) {
    case TAttachCheck::TooMany:
        ShowFeedbackMessage(Text(u"M_OutCount", u"Sorry, you cannot upload more than 5 files."), itInfo);
        return;
    case TAttachCheck::TooLarge:
        // The "10" repeats kMaxAttachmentBytes in MB as text, so a changed limit must be changed
        // here as well.
        ShowFeedbackMessage(ReplaceFirst(Text(u"M_OutMem", u"Failed to add attachment as the file size exceeds the "
                                                           u"maximum size limit of %s MB."),
                                         u"%s", u"10"),
                            itInfo);
        return;
    case TAttachCheck::Ok: break;
    }
    AppendAttachments(AttachList, Selected);
    RefreshAttachments();
}

void TFormFeedback::RefreshAttachments()
{
    // The last item is "Remove All", so the loop stops short of it, and a menu with fewer than two
    // items has no file rows. The number is written anew, and the name is taken from the item's
    // hint, which holds the full path.
    if (pmAttach && pmAttach->Items()->Count() >= 2)
        for (int i = 0; i + 1 < pmAttach->Items()->Count(); ++i) {
            vcl::TMenuItem* item = pmAttach->Items()->Items(i);
            item->SetCaption(rtl::IntToStr(int64_t(i + 1)) + u". " + rtl::ExtractFileName(item->Hint()));
        }
    // Set back to the bare text before the count is added; otherwise a second refresh would yield
    // "Attachments (2) (3)".
    ButtonAdd->SetCaption(Text(u"ButtonAdd.Caption", u"Attachments"));
    if (AttachList.empty()) {
        ButtonAttachView->SetVisible(false);
        return;
    }
    ButtonAdd->SetCaption(ButtonAdd->Caption() + rtl::Format(u" (%d)", {int64_t(AttachList.size())}));
    ButtonAttachView->SetVisible(true);
    // Placed only after the caption with its count is set, since the position is read from
    // ButtonAdd's bounds.
    ButtonAttachView->SetTop(ButtonAdd->Top() + (ButtonAdd->Height() - ButtonAttachView->Height()) / 2 + 1);
    ButtonAttachView->SetLeft(ButtonAdd->Left() + ButtonAdd->Width() + 24);
}

void TFormFeedback::BuildAttachMenu()
{
    // The menu is rebuilt from AttachList at each opening. The items go first and the buttons tied
    // to them after, so that no item is left with a deleted button.
    pmAttach->Items()->Clear();
    for (vcl::TControl* button : FRemoveButtons) delete button;
    FRemoveButtons.clear();
    for (size_t i = 0; i < AttachList.size(); ++i) {
        auto* item = new vcl::TMenuItem(pmAttach);
        item->SetEnabled(true);
        item->SetHint(AttachList[i]);
        item->SetCaption(rtl::IntToStr(int64_t(i + 1)) + u". " + rtl::ExtractFileName(AttachList[i]));
        // Owned by the form but deleted by hand at the next rebuild through FRemoveButtons; left
        // to the owner alone, the buttons of every earlier menu would pile up until the form ends.
        auto* remove = new qv::TQvImageButton(this);
        remove->SetAutoSize(true);
        LoadSkinPicture(remove->ImageNormal(), u"images/icon_menu_del.png");
        remove->SetAnchors({vcl::akLeft});
        remove->SetVisible(false);
        // The full path travels in SubCaption, where RemoveAttachClick reads it to find the entry
        // to remove.
        remove->SetSubCaption(AttachList[i]);
        remove->SetHint(foundation::GlobalLanguage().ReadString(u"TSL_ScheduleCommon", u"M_Remove", u"Remove"));
        remove->SetShowHint(true);
        remove->OnClick = rtl::TNotifyEvent::FromCallable([this](rtl::TObject* s) { RemoveAttachClick(s); });
        FRemoveButtons.push_back(remove);
        pmAttach->Items()->Add(item);
        pmAttach->AddMenuControl(item, remove, 8, 0);
    }
    // Must be added last, because RefreshAttachments leaves the final item out of its numbering.
    auto* all = new vcl::TMenuItem(pmAttach);
    all->SetCaption(Text(u"RemoveAll.Caption", u"Remove All"));
    all->SetImageIndex(0);
    all->OnClick = rtl::TNotifyEvent::FromCallable([this](rtl::TObject* s) { RemoveAllClick(s); });
    pmAttach->Items()->Add(all);
}

void TFormFeedback::ButtonAttachViewClick(rtl::TObject*)
{
    BuildAttachMenu();
    // The button's position is relative to the form's client area, so it is converted to the
    // screen coordinates that Popup takes. The menu opens two pixels below the button.
    win::POINT p{ButtonAttachView->Left(), ButtonAttachView->Top() + ButtonAttachView->Height() + 2};
    win::ClientToScreen(Handle(), &p);
    pmAttach->Popup(p.x, p.y);
}

void TFormFeedback::pmAttachShow(rtl::TObject*)
{
    // Reset first, so that a position from an earlier menu is not used. A point of 0, 0 stands for
    // an unknown position, which RemoveAttachClick lets pass.
    AttachMenuPt = {};
    if (qv::TQvMenuCtrl* window = qv::TQvSkinMenu::CurrentMenuWindow()) AttachMenuPt = {window->Left(), window->Top()};
}

void TFormFeedback::RemoveAttachClick(rtl::TObject* Sender)
{
    auto* button = dynamic_cast<qv::TQvImageButton*>(Sender);
    if (!button) return;
    rtl::OutputDebugString(u"------------remove ------------");
    win::POINT cursor{};
    // Only a cursor left of the column's right edge removes the file. With the menu at x 400 and a
    // scale of 2 the limit is 460: a cursor at 459 removes, one at 460 does not.
    win::GetCursorPos(&cursor);
    // the buttons' column: 30 pixels at 1x, as wide as the scaled buttons at 2x
    if (!(cursor.x < AttachMenuPt.x + Scaled(30) || (AttachMenuPt.x == 0 && AttachMenuPt.y == 0))) return;
    RemoveAttachment(AttachList, button->SubCaption());
    RefreshAttachments();
}

void TFormFeedback::RemoveAllClick(rtl::TObject* Sender)
{
    AttachList.clear();
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(Sender)) rtl::OutputDebugString(item->Caption());
    rtl::OutputDebugString(u"------------remove all------------");
    // With the list empty this hides the view button, so the outdated menu cannot be opened from
    // it; the next opening builds a new one.
    RefreshAttachments();
}

// [SECTION] the send ---------------------------------------------------------------------------

TFeedbackSendValues TFormFeedback::TakeSendValues() const
{
    // The values are matched to the struct's fields by position. Email and content are both
    // strings, so swapping them would still compile.
    return {edtMail->Text(), QvMemo_Body->Text(), chkSend->Checked(), RequestTypeText(), AttachList};
}

void TFormFeedback::btnSendClick(rtl::TObject*)
{
    // The address is checked first, then the description. The first failure shows its message,
    // puts the focus on the input concerned and returns, so the window stays open and nothing has
    // been sent.
    if (!IsValidEmail(edtMail->Text())) {
        ShowFeedbackMessage(Text(u"M_ErrEmail", u" Please make sure your email address is correct so that we can get "
                                                u"back to you."),
                            itInfo);
        if (edtMail->CanFocus()) edtMail->SetFocus();
        return;
    }
    switch (CheckDescription(QvMemo_Body->Text(), lbl_text->Caption())) {
    case TDescriptionCheck::Empty:
        ShowFeedbackMessage(Text(u"M_EptDescription", u"A description is required."), itInfo);
        if (QvMemo_Body->CanFocus()) QvMemo_Body->SetFocus();
        return;
    case TDescriptionCheck::TooShort:
        ShowFeedbackMessage(ReplaceFirst(Text(u"M_MrDescription", u"Feedback must be at least %s characters."), u"%s",
                                         u"20"),
                            itInfo);
        if (QvMemo_Body->CanFocus()) QvMemo_Body->SetFocus();
        return;
    case TDescriptionCheck::Ok: break;
    }

    // The values and the new outcome must be in place before the thread is created, because
    // SendFeedbackWork reads both members.
    FSendValues = TakeSendValues();
    // A new outcome starts with FbFinished false. The one from the constructor says finished,
    // which would make CheckSendEnd stop its timer at the first look.
    FOutcome = std::make_unique<TFeedbackSendOutcome>();
    QvMaskLayer->Show();
    f_Loading->OnCheck = rtl::TNotifyEvent::FromCallable([this](rtl::TObject* s) { CheckSendEnd(s); });
    foundation::TDoThread::Create(
        nullptr,
        foundation::TDoFunc::FromCallable([this](foundation::TDoThread*, rtl::TObject*, rtl::String&) { SendFeedbackWork(); }),
        foundation::TCommProcedure::FromCallable([this](foundation::TDoThread*, const rtl::String&) { SendFeedbackFinished(); }));
    // The lines below read FSuccess without looking at FbFinished again, so this call must not
    // return before the worker is done. SendFeedbackFinished closes the loading window.
    f_Loading->ShowLoading(Text(u"M_Loading", u"Sending feedback..."));
    QvMaskLayer->Hide();

    if (FOutcome->FSuccess) {
        foundation::DoStatCommonInt(154, false, false, {});
        qv::TIniFile config(foundation::GetUserDataDir() + u"Config.ini");
        // Saved only after a success, from the copy taken for the send, and read back by InitForm
        // at the next start.
        config.WriteString(u"Feedback", u"UserMail", FSendValues.Email);
        ShowFeedbackMessage(Text(u"M_Thanks", u"Thanks for your feedback. We will respond as soon as possible."), itOK);
    } else {
        ShowFeedbackMessage(Text(u"M_SendFailed", u"Failed to send your feedback. Please click OK to submit an online "
                                                  u"feedback."),
                            itWarn_High);
        // Windows 11 begins at build 22000, so build 19045 gives os=100 and 22631 gives os=110.
        // The trimmed address is encoded before it joins the parameters.
        const rtl::String extra = (foundation::GetRealOSVersion().Build < 22000 ? u"&os=100" : u"&os=110") +
                                  rtl::String(u"&ema=") + foundation::ScrambleEncodeUrlB(rtl::Trim(FSendValues.Email));
        services::TAppGotoHelper::OpenAppGoto(u"feedback", extra);
    }
    // Reached after success and failure alike, once the user has closed the message.
    if (EndProcess) EndProcess();
}

// Runs on the worker thread and holds references to these members, so none of them may be replaced
// while it runs.
void TFormFeedback::SendFeedbackWork() { RunFeedbackSend(FSendValues, SendPlaces, *FOutcome); }

void TFormFeedback::SendFeedbackFinished()
{
    // Closing a window belongs on the main thread, so the call is queued there; Queue does not
    // wait for it to run.
    rtl::TThread::Queue(nullptr, [this] { f_Loading->HideLoading(); });
}

void TFormFeedback::CheckSendEnd(rtl::TObject* Sender)
{
    // The acquire pairs with the release store at the end of RunFeedbackSend, so once the flag is
    // seen as true, FSuccess can be read here too. Switching off the timer that raised the event
    // ends the polling.
    if (FOutcome->FbFinished.load(std::memory_order_acquire))
        if (auto* timer = dynamic_cast<qv::TQvTimer*>(Sender)) timer->SetEnabled(false);
}

// [SECTION] the rest ---------------------------------------------------------------------------

void TFormFeedback::lblPrivacyClick(rtl::TObject*) { services::TAppGotoHelper::OpenAppGoto(u"privacy", {}); }

void TFormFeedback::btnCloseClick(rtl::TObject*)
{
    // A send still running leaves nothing behind either.
    FOutcome->RemoveLeftovers();
    // Must come after the removal above, because the process ends here without waiting for the
    // worker's own clean-up.
    if (EndProcess) EndProcess();
}

} // namespace feedback
