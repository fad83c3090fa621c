// The feedback window on the headless display, with the shipped skin packages and language files
// beside the test program (as in the install tree): request types, the e-mail pre-fill, the input
// checks, the paste guard, the attachment limits and menu, the send's outcome and the close
// button, and the window's pixels.
#include "feedback/app/FormFeedback.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/forms/FormShadow.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "feedback/app/Designs.h"
#include "feedback/app/FormLoading.h"
#include "feedback/app/Startup.h"
#include "feedback/app/tests/AppTestSupport.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/dpi/DpiApi.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "foundation/lang/Language.h"
#include "foundation/settings/SettingsData.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/user/WinUser.h"
#include "services/account/UserInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <unistd.h>

using namespace feedback;
namespace fs = std::filesystem;

namespace {

constexpr const char* testKeyA = "t3stk3yab0123456789xyz";

fs::path& Root()
{
    static fs::path root;
    return root;
}

backend::HeadlessBackend* Display() { return dynamic_cast<backend::HeadlessBackend*>(win::GetDisplayBackend()); }

void Pump()
{
    for (int i = 0; i < 5; ++i) vcl::Application->ProcessMessages();
}

// The messages shown while it lives, each answered with OK as soon as it is up.
class MessageAnswers {
public:
    explicit MessageAnswers(TFormFeedback* window) : m_timer(new qv::TQvTimer(nullptr))
    {
        m_timer->SetInterval(15);
        m_timer->SetOnTimer(rtl::TNotifyEvent::FromCallable([this, window](rtl::TObject*) {
            Tfrm_PublicMsg* box = window->FFormMessage;
            if (!box || !box->Visible() || box == m_answered) return;
            m_answered = box;
            Texts.push_back(box->MsgText);
            Icons.push_back(box->IconType);
            box->btn_OKClick(box->btn_OK);
        }));
        m_timer->SetEnabled(true);
    }
    ~MessageAnswers() { delete m_timer; }
    std::vector<rtl::String> Texts;
    std::vector<TIconType> Icons;

private:
    qv::TQvTimer* m_timer;
    Tfrm_PublicMsg* m_answered = nullptr;
};

class FeedbackWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Root() = apptest::MakeProgramFolders("tsl-window", {"tmp", "app", "files", "bin"});
        // The browser stand-in writes the address it was asked to open.
        const fs::path opener = Root() / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (Root() / "opened.txt").string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", ((Root() / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        WriteDeployment({});
        StartProcessObjects();
        RegisterFeedbackClasses();
        RegisterFeedbackDesigns();
        vcl::InitForms();
    }
    static void TearDownTestSuite()
    {
        StopProcessObjects();
        fs::remove_all(Root());
    }

    void SetUp() override
    {
        SetProgramArguments({});
        foundation::SettingsData->CurLanguage = u"English";
        fs::remove(ConfigPath());
        fs::remove(Root() / "opened.txt");
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (services::UserInfo()) {
            qv::TSafeIniFile none;
            services::UserInfo()->LoadFromIni(none, {});
        }
        WriteDeployment({});
    }

    static void WriteDeployment(const std::string& more)
    {
        testsupport::WriteTextFile((Root() / "d.ini").string(), "[Network]\nCaFile=" + testsupport::Certificates().caFile +
                                                                    "\nTimeout=3\n[Scrambler]\nKeyA=" + testKeyA + "\n" + more);
        ::setenv("TSL_DEPLOYMENT_INI", (Root() / "d.ini").c_str(), 1);
        foundation::ReloadDeploymentSettings();
    }
    static fs::path ConfigPath() { return rtl::StringToUtf8(foundation::GetUserDataDir() + u"Config.ini"); }

    void Open()
    {
        delete window;
        window = vcl::CreateForm<TFormFeedback>(nullptr);
        window->EndProcess = [this] {
            ++ended;
            tempAtEnd.clear();
            for (const auto& e : fs::directory_iterator(Root() / "tmp")) tempAtEnd.push_back(e.path().filename().string());
        };
    }
    void OpenShown()
    {
        Open();
        window->Show();
        Pump();
    }
    std::string File(const std::string& relative, uintmax_t size, char fill = 'x') const
    {
        const fs::path path = Root() / "files" / relative;
        fs::create_directories(path.parent_path());
        if (size < 1024 * 1024 * 64) {
            std::ofstream(path, std::ios::binary) << std::string(size, fill);
        } else {
            std::ofstream(path, std::ios::binary).close();
            fs::resize_file(path, size); // a sparse file of that size
        }
        return path.string();
    }
    static std::vector<rtl::String> S(std::initializer_list<std::string> paths)
    {
        std::vector<rtl::String> out;
        for (const std::string& p : paths) out.push_back(rtl::S(p));
        return out;
    }
    void SetInput(const rtl::String& mail, const rtl::String& text)
    {
        window->edtMail->SetText(mail);
        window->QvMemo_Body->SetText(text);
    }

    // The window's (or another form's) part of a screenshot, saved for a person to look at.
    void SaveShot(const win::PixelImage& shot, const char* name, vcl::TControl* form = nullptr) const
    {
        if (!form) form = window;
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        const fs::path out = fs::path(dir && *dir ? dir : ".") / name;
        const int w = form->Width(), h = form->Height();
        qv::TPngImagePtr png(qv::TPngImage::CreateARGB32(w, h));
        qv::TPngSurface s = png->PixelSurface();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = shot.At(form->Left() + x, form->Top() + y) | 0xFF000000u;
                std::memcpy(s.Bits + y * s.Stride + x * 4, &p, 4);
            }
        const rtl::Bytes bytes = png->SaveToBytes();
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The box of the pixels in a control's rectangle (inset) that differ from its first pixel, and
    // the darkest of them (0xRRGGBB as the screen holds it).
    struct Ink {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        uint32_t darkest = 0xFFFFFF;
    };
    static Ink InkOf(const win::PixelImage& shot, vcl::TControl* c, int inset)
    {
        return InkIn(shot, c, win::RECT{inset, inset, c->Width() - inset, c->Height() - inset});
    }
    // The same in a part of the control (client coordinates).
    static Ink InkIn(const win::PixelImage& shot, vcl::TControl* c, const win::RECT& part)
    {
        const win::POINT o = c->ClientToScreen(win::POINT{0, 0});
        const uint32_t back = shot.At(o.x + part.left, o.y + part.top) & 0xFFFFFF;
        Ink k;
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x) {
                const uint32_t p = shot.At(o.x + x, o.y + y) & 0xFFFFFF;
                int most = 0;
                for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(p >> shift & 0xFF) - int(back >> shift & 0xFF)));
                if (most < 48) continue;
                k.left = std::min(k.left, x), k.right = std::max(k.right, x);
                k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
                auto sum = [](uint32_t v) { return (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF); };
                if (sum(p) < sum(k.darkest)) k.darkest = p;
            }
        return k;
    }
    // Text drawn in `color` (0xRRGGBB): its darkest pixel is that colour, or a little lighter
    // where no stem covers a whole pixel, never darker.
    static void ExpectInkOf(const Ink& k, uint32_t color, const std::string& what)
    {
        ASSERT_GE(k.right, 0) << what << ": no ink";
        for (int shift : {0, 8, 16}) {
            EXPECT_GE(int(k.darkest >> shift & 0xFF), int(color >> shift & 0xFF) - 2) << what << std::hex << " " << k.darkest;
            EXPECT_LE(int(k.darkest >> shift & 0xFF), int(color >> shift & 0xFF) + 40) << what << std::hex << " " << k.darkest;
        }
    }
    // A TColor (red in the low byte) as the screen holds it (0xRRGGBB).
    static uint32_t ScreenRgb(vcl::TColor color)
    {
        const uint32_t rgb = vcl::ColorToRGB(color);
        return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    }

    TFormFeedback* window = nullptr;
    int ended = 0;
    std::vector<std::string> tempAtEnd;
};

} // namespace

TEST_F(FeedbackWindow, RequestTypeShownInTheLanguageAndSentInEnglish)
{
    foundation::TLanguage chinese(u"TSL");
    chinese.SetLanByName(u"Chinese");
    const rtl::String chineseType7 = chinese.ReadString(u"TSL_Feedback", u"ComboBox_Subject.Items[7]", {});
    const rtl::String chineseType3 = chinese.ReadString(u"TSL_Feedback", u"ComboBox_Subject.Items[3]", {});
    const rtl::String chineseType0 = chinese.ReadString(u"TSL_Feedback", u"ComboBox_Subject.Items[0]", {});
    ASSERT_FALSE(chineseType7.empty());
    ASSERT_NE(chineseType7, u"Mossling issues");
    // The face shows what the window started with: choosing in code leaves it to the row click.
    struct Case {
        std::vector<rtl::String> args;
        const char16_t* language;
        int choose; // -1: as started
        rtl::String shown, sent, face;
    } cases[] = {
        {{}, u"English", -1, u"I love it", u"I love it", u"I love it"},
        {{u"/mossling"}, u"English", -1, u"Mossling issues", u"Mossling issues", u"Mossling issues"},
        {{u"/MossLing", u"x"}, u"Chinese", -1, chineseType7, u"Mossling issues", chineseType7},
        {{u"x", u"/mossling"}, u"English", -1, u"I love it", u"I love it", u"I love it"},
        {{}, u"Chinese", 3, chineseType3, u"Boxes issues", chineseType0},
        {{}, u"Missing", 11, u"Others", u"Others", u"I love it"}, // no such file: English
    };
    for (const Case& c : cases) {
        SetProgramArguments(c.args);
        foundation::SettingsData->CurLanguage = c.language;
        Open();
        if (c.choose >= 0) window->SetRequestType(c.choose);
        EXPECT_EQ(window->lblChooseType2->Caption(), c.face) << rtl::StringToUtf8(c.language) << " " << c.choose;
        EXPECT_EQ(window->RequestTypeText(), c.sent);
        EXPECT_EQ(window->TakeSendValues().RequestType, c.sent);
        // The combo box is the model: its items as shown, one drop-down row each.
        qv::TQvComboBox* combo = window->ComboBox_Subject;
        EXPECT_EQ(combo->Text(), c.shown);
        ASSERT_EQ(combo->Items()->Count(), 12);
        ASSERT_EQ(window->QVTreeViewItem->Items()->Count(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(window->QVTreeViewItem->Items()->GetItem(i)->Caption(), combo->Items()->Get(i)) << i;
    }
    // The model never shows, neither its face nor its own list.
    EXPECT_FALSE(window->ComboBox_Subject->Visible());
    EXPECT_FALSE(window->ComboBox_Subject->ComboPanel()->Visible());
    // An index out of range clears the choice: the combo box's (empty) text is what goes.
    window->SetRequestType(12);
    EXPECT_EQ(window->ComboBox_Subject->ItemIndex(), -1);
    EXPECT_EQ(window->lblChooseType2->Caption(), u"I love it");
    EXPECT_TRUE(window->pnlRequestType2->Visible());
    EXPECT_EQ(window->RequestTypeText(), window->ComboBox_Subject->Text());
    EXPECT_EQ(window->RequestTypeText(), u"");
}

TEST_F(FeedbackWindow, TheListChoosesARowAndClosesOnAClickOutside)
{
    OpenShown();
    qv::TQvTreeView* list = window->QVTreeViewItem;
    // A point of row `row` of the open list, `x` from its left, on the screen.
    auto rowPoint = [&](int row, int x) {
        return list->ClientToScreen(win::POINT{x, row * list->ItemHeight() + list->ItemHeight() / 2});
    };
    auto open = [&] {
        window->lblChooseType2Click(window->lblChooseType2);
        Pump();
    };
    open();
    ASSERT_TRUE(list->Visible());
    EXPECT_EQ(list->Top(), window->pnlRequestType2->Top() + window->pnlRequestType2->Height() + 1);
    EXPECT_EQ(window->lblChooseType2->ButtonState(), qv::ibsSelected);

    // Every row is the template with its own text; the row under the pointer takes the hover colour.
    const win::POINT over = rowPoint(1, 8);
    Display()->MouseMove(over.x, over.y);
    Pump();
    const win::PixelImage shot = Display()->Screenshot();
    SaveShot(shot, "feedback-window-types.png");
    const uint32_t hover = vcl::ColorToRGB(list->AllSkinItem()->ColorValue(2009));
    const uint32_t hoverRgb = (hover & 0xFF) << 16 | (hover & 0xFF00) | (hover >> 16 & 0xFF);
    EXPECT_EQ(shot.At(over.x, over.y) & 0xFFFFFF, hoverRgb);
    const win::POINT plain = rowPoint(3, 8);
    EXPECT_NE(shot.At(plain.x, plain.y) & 0xFFFFFF, hoverRgb);
    std::vector<uint32_t> texts[2];
    for (int row = 0; row < 2; ++row)
        for (int x = 16; x < 120; ++x) texts[row].push_back(shot.At(rowPoint(row, x).x, rowPoint(row, x).y));
    EXPECT_NE(texts[0], texts[1]); // "I love it", "Suggestions"

    // A click on a row's text or beside it chooses that row and closes the list.
    struct Click {
        int row, x;
        const char16_t* chosen;
    } clicks[] = {{2, 30, u"Account issues"}, {4, 8, u"Wallpapers issues"}};
    for (const Click& c : clicks) {
        if (!list->Visible()) open();
        const win::POINT p = rowPoint(c.row, c.x);
        Display()->Click(p.x, p.y);
        Pump();
        EXPECT_FALSE(list->Visible()) << c.row;
        EXPECT_EQ(window->RequestTypeText(), c.chosen);
        EXPECT_EQ(window->lblChooseType2->Caption(), c.chosen);
        EXPECT_EQ(window->lblChooseType2->ButtonState(), qv::ibsNormal);
    }

    // A press on the title while the list is open closes it and chooses nothing.
    open();
    ASSERT_TRUE(list->Visible());
    Display()->Click(window->Left() + window->lblTitle->Left() + 3, window->Top() + window->lblTitle->Top() + 3);
    Pump();
    EXPECT_FALSE(list->Visible());
    EXPECT_EQ(window->RequestTypeText(), u"Wallpapers issues");

    // A click on the face opens the list and the next one closes it again.
    const win::POINT face = window->lblChooseType2->ClientToScreen(win::POINT{60, window->lblChooseType2->Height() / 2});
    for (const bool shown : {true, false, true, false}) {
        Display()->Click(face.x, face.y);
        Pump();
        EXPECT_EQ(list->Visible(), shown);
        EXPECT_EQ(window->lblChooseType2->ButtonState(), shown ? qv::ibsSelected : qv::ibsNormal);
    }
    EXPECT_EQ(window->RequestTypeText(), u"Wallpapers issues");
}

TEST_F(FeedbackWindow, TheDesignsBindTheButtonsSkinClasses)
{
    Open();
    auto* box = vcl::CreateForm<Tfrm_PublicMsg>(window);
    struct Case {
        qv::TQvImageButton* button;
        const char16_t* skinClass;
    } cases[] = {
        {window->btnSend, u"btn_blue"},  {window->btnClose, u"btn_close"}, {box->btn_Close, u"btn_WinClose"},
        {box->btn_Cancle, u"btn_Gray"}, {box->btn_OK, u"btn_Bule"},      {box->btn_Check, u"btn_Check"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.button->AllSkin(), nullptr);
        EXPECT_EQ(c.button->AllSkin()->SkinClass(), c.skinClass) << rtl::StringToUtf8(c.button->Name());
        EXPECT_TRUE(c.button->ImageNormal()->Graphic() || c.button->CheckBoxNormalImage()->Graphic())
            << rtl::StringToUtf8(c.button->Name());
    }
    // The classes' values reached the buttons: the blue buttons' white text, the skin's margins.
    EXPECT_EQ(vcl::ColorToRGB(window->btnSend->Font()->Color()), 0xFFFFFF);
    EXPECT_EQ(vcl::ColorToRGB(box->btn_OK->Font()->Color()), 0xFFFFFF);
    EXPECT_EQ(box->btn_OK->ImageOption()->Left(), 38);
    EXPECT_EQ(box->btn_Check->Font()->Height(), -11);
}

TEST_F(FeedbackWindow, ApplyLanTranslatesTheWindowsComponentsFromTheLanguageFile)
{
    // A language of its own, in a folder of its own, holding the window's section only.
    const fs::path folder = Root() / "lang";
    fs::create_directories(folder);
    testsupport::WriteTextFile((folder / "Testish.lng").string(),
                               "[Main]\nDisplayName=Testish\n"
                               "[TSL_FormFeedback]\n"
                               "lblTitle.Caption=T-Feedback\nlblTitle.Hint=T-drag me\n"
                               "lblBodyDesc.Caption=T-Description<br>below\n"
                               "ComboBox_Subject.Items[0].Caption=T-love\n"
                               "ComboBox_Subject.Items[4].Caption=T-wallpapers\n"
                               "ComboBox_Subject.Items[11].Caption=T-others\n"
                               "btnSend.Caption=T-Send\nbtnSend.Hint=T-send it\n"
                               "chkSend.Caption=T-debug too\n"
                               "btnClose.Hint=T-Close\nButtonAttachView.Hint=T-View\n");
    foundation::TLanguage& lan = foundation::GlobalLanguage();
    struct Restore {
        foundation::TLanguage& lan;
        rtl::String dir;
        ~Restore()
        {
            lan.SetLanDir(dir, false);
            lan.SetLanByName(u"English");
        }
    } restore{lan, lan.GetDir()};

    OpenShown();
    window->SetRequestType(4);
    const rtl::String mail = window->lblEmailAddr->Caption();
    lan.SetLanDir(rtl::S(folder.string()), false);
    foundation::SettingsData->CurLanguage = u"Testish";
    window->ChangeLanguage();
    ASSERT_EQ(lan.GetCurrentLan(), u"Testish");
    lan.ApplyLan(window);

    qv::TQvComboBox* combo = window->ComboBox_Subject;
    EXPECT_EQ(combo->ItemIndex(), 4);
    EXPECT_EQ(combo->Text(), u"T-wallpapers");
    EXPECT_EQ(combo->Items()->Get(0), u"T-love");
    EXPECT_EQ(combo->Items()->Get(1), u"Suggestions"); // no key: the text stays
    EXPECT_EQ(combo->Items()->Get(11), u"T-others");
    EXPECT_EQ(window->RequestTypeText(), u"Wallpapers issues");
    struct Text {
        rtl::String shown, expected;
    } texts[] = {
        {window->lblTitle->Caption(), u"T-Feedback"},
        {window->lblTitle->Hint(), u"T-drag me"},
        {window->lblBodyDesc->Caption(), u"T-Description\r\nbelow"},
        {window->lblEmailAddr->Caption(), mail},
        {window->btnSend->Caption(), u"T-Send"},
        {window->btnSend->Hint(), u"T-send it"},
        {window->chkSend->Caption(), u"T-debug too"},
        {window->btnClose->Hint(), u"T-Close"},
        {window->ButtonAttachView->Hint(), u"T-View"},
    };
    for (const Text& t : texts) EXPECT_EQ(t.shown, t.expected);
    Pump();
    SaveShot(Display()->Screenshot(), "feedback-window-applylan.png");
}

TEST_F(FeedbackWindow, TheSavedAddressWinsOverTheAccountsAddress)
{
    struct Case {
        const char16_t* saved; // nullptr: no Config.ini
        const char16_t* account;
        const char16_t* shown;
    } cases[] = {
        {nullptr, u"account@example.org", u"account@example.org"},
        {u"saved@example.org", u"account@example.org", u"saved@example.org"},
        {u"saved@example.org", nullptr, u"saved@example.org"},
        {nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        fs::remove(ConfigPath());
        if (c.saved) qv::TIniFile(rtl::S(ConfigPath().string())).WriteString(u"Feedback", u"UserMail", c.saved);
        qv::TSafeIniFile account;
        if (c.account) {
            account.WriteString(u"device", u"id", u"dev-1");
            account.WriteString(u"user", u"email", c.account);
            account.WriteString(u"user", u"token", u"t");
        }
        services::UserInfo()->LoadFromIni(account, u"dev-1");
        Open();
        EXPECT_EQ(window->edtMail->Text(), c.shown) << (c.saved ? "saved" : "-") << (c.account ? " account" : " -");
        EXPECT_TRUE(window->chkSend->Checked());
        EXPECT_TRUE(window->QvMemo_Body->Text().empty());
    }
}

TEST_F(FeedbackWindow, TheChecksStopTheSendWithAMessageAndTheFocusOnTheField)
{
    OpenShown();
    const rtl::String hint = window->lbl_text->Caption();
    ASSERT_NE(hint.find(u"(At least 20 characters)"), rtl::String::npos);
    struct Case {
        const char16_t* mail;
        rtl::String text;
        const char16_t* message;
        bool focusOnMail;
    } cases[] = {
        {u"not-an-address", u"12345678901234567890", u" Please make sure your email address is correct so that we can get back to you.", true},
        {u"a@example.org", u"", u"A description is required.", false},
        {u"a@example.org", u" \r\n ", u"A description is required.", false},
        {u"a@example.org", u"  " + hint + u"\r\n", u"A description is required.", false},
        {u"a@example.org", u"   1234567890123456789  \r\n", u"Feedback must be at least 20 characters.", false},
    };
    for (const Case& c : cases) {
        SetInput(c.mail, c.text);
        window->MoveFocusToSink();
        MessageAnswers answers(window);
        window->btnSendClick(window->btnSend);
        ASSERT_EQ(answers.Texts.size(), 1u) << rtl::StringToUtf8(c.text);
        EXPECT_EQ(answers.Texts[0], rtl::Trim(c.message)); // the language file's text, without the default's blank
        EXPECT_EQ(answers.Icons[0], itInfo);
        EXPECT_EQ(vcl::Screen->ActiveControl(), c.focusOnMail ? static_cast<vcl::TWinControl*>(window->edtMail)
                                                               : static_cast<vcl::TWinControl*>(window->QvMemo_Body))
            << rtl::StringToUtf8(c.message);
        EXPECT_EQ(ended, 0);
    }
    // The placeholder shows exactly while the memo is empty; entering a memo that holds the
    // hint empties it.
    window->QvMemo_Body->SetText(hint);
    EXPECT_FALSE(window->pnl_text->Visible());
    window->QvMemo_BodyEnter(window->QvMemo_Body);
    EXPECT_TRUE(window->QvMemo_Body->Text().empty());
    EXPECT_TRUE(window->pnl_text->Visible());
}

TEST_F(FeedbackWindow, PastingAPictureDoesNothingPastingTextWorks)
{
    OpenShown();
    window->QvMemo_Body->SetFocus();
    Pump();
    auto paste = [&] {
        Display()->KeyDown(win::VK_CONTROL);
        Display()->Type('V', {});
        Display()->KeyUp(win::VK_CONTROL);
        Pump();
    };
    // A picture only (a 1 x 1 DIB).
    std::vector<uint8_t> dib(40 + 4, 0);
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 32;
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    win::EmptyClipboard();
    win::SetClipboardBytes(win::CF_DIB, dib);
    win::CloseClipboard();
    paste();
    EXPECT_TRUE(window->QvMemo_Body->Text().empty());
    EXPECT_TRUE(window->QvMemo_Body->AntiCopy());

    // Text: pasted, and the guard is off again.
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    win::EmptyClipboard();
    win::SetClipboardText(u"pasted words");
    win::CloseClipboard();
    paste();
    EXPECT_EQ(window->QvMemo_Body->Text(), u"pasted words");
    EXPECT_FALSE(window->QvMemo_Body->AntiCopy());
}

TEST_F(FeedbackWindow, AttachmentLimitsCountTheWholeSelection)
{
    const uintmax_t MB = 1024 * 1024;
    const std::string small1 = File("s1.txt", 10), small2 = File("s2.txt", 10), small3 = File("s3.txt", 10),
                      small4 = File("s4.txt", 10), small5 = File("s5.txt", 10), small6 = File("s6.txt", 10);
    const std::string four1 = File("4a.png", 4 * MB), four2 = File("4b.png", 4 * MB), four3 = File("4c.png", 4 * MB);
    const std::string half1 = File("h1.doc", 5 * MB), half2 = File("h2.doc", 5 * MB), oneByte = File("one.txt", 1);
    // Over 4 GB together: a 32-bit sum would wrap to 100 bytes.
    const std::string huge = File("huge.bmp", (uintmax_t(1) << 32) - 100), tail = File("tail.txt", 200);
    const std::string upper = File("Case/Report.TXT", 10);
    const std::string lower = (Root() / "files" / "case" / "report.txt").string();

    const rtl::String count = u"Sorry, you cannot upload more than 5 files.";
    const rtl::String size = u"Failed to add attachment as the file size exceeds the maximum size limit of 10 MB.";
    struct Case {
        const char* name;
        std::vector<rtl::String> attached, selected;
        rtl::String message; // empty: accepted
        size_t countAfter;
    } cases[] = {
        {"four and two", S({small1, small2, small3, small4}), S({small5, small6}), count, 4},
        {"four and one", S({small1, small2, small3, small4}), S({small5}), {}, 5},
        {"three of 4 MB", {}, S({four1, four2, four3}), size, 0},
        {"exactly 10 MB", S({half1}), S({half2}), {}, 2},
        {"one byte more", S({half1, half2}), S({oneByte}), size, 2},
        {"over 4 GB", {}, S({huge, tail}), size, 0},
        {"case-only duplicate adds nothing", S({upper}), S({lower}), {}, 1},
        {"and counts", S({upper, small1, small2, small3}), S({lower, small4}), count, 4},
    };
    Open();
    for (const Case& c : cases) {
        window->RemoveAllClick(nullptr);
        window->AddAttachments(c.attached);
        ASSERT_EQ(window->Attachments().size(), c.attached.size()) << c.name;
        MessageAnswers answers(window);
        window->AddAttachments(c.selected);
        EXPECT_EQ(window->Attachments().size(), c.countAfter) << c.name;
        if (c.message.empty()) EXPECT_TRUE(answers.Texts.empty()) << c.name;
        else {
            ASSERT_EQ(answers.Texts.size(), 1u) << c.name;
            EXPECT_EQ(answers.Texts[0], c.message) << c.name;
            EXPECT_EQ(answers.Icons[0], itInfo);
        }
    }
}

TEST_F(FeedbackWindow, TheButtonCountsTheFilesAndTheMenuRemovesThem)
{
    const std::string a = File("one/a.txt", 3), b = File("two/b.txt", 3), c = File("three/c.txt", 3);
    OpenShown();
    EXPECT_EQ(window->ButtonAdd->Caption(), u"Attachments");
    EXPECT_FALSE(window->ButtonAttachView->Visible());
    window->AddAttachments(S({a, b, c}));
    EXPECT_EQ(window->ButtonAdd->Caption(), u"Attachments (3)");
    ASSERT_TRUE(window->ButtonAttachView->Visible());
    EXPECT_EQ(window->ButtonAttachView->Left(), window->ButtonAdd->Left() + window->ButtonAdd->Width() + 24);
    EXPECT_EQ(window->ButtonAttachView->Top(),
              window->ButtonAdd->Top() + (window->ButtonAdd->Height() - window->ButtonAttachView->Height()) / 2 + 1);

    // Open, its rows are 32 high and their captions drawn in the skin's menu text colour.
    window->ButtonAttachViewClick(window->ButtonAttachView);
    Pump();
    qv::TQvMenuCtrl* menu = window->pmAttach->MainMenuWindow();
    ASSERT_NE(menu, nullptr);
    const win::RECT row = menu->GetItemRect(0), button = menu->GetItemControlRect(0);
    EXPECT_EQ(row.bottom - row.top, 32);
    const win::PixelImage shot = Display()->Screenshot();
    SaveShot(shot, "feedback-attachment-menu.png", menu);
    const Ink caption = InkIn(shot, menu, win::RECT{button.right + 2, row.top + 1, row.right - 1, row.bottom - 1});
    const uint32_t text = ScreenRgb(qv::TResource::GetColor(u"menu.cl_txt", vcl::clNone, true));
    ExpectInkOf(caption, text, "menu row");
    window->pmAttach->Hide();

    vcl::TMenuItem* items = window->pmAttach->Items();
    ASSERT_EQ(items->Count(), 4);
    EXPECT_EQ(items->Items(0)->Caption(), u"1. a.txt");
    EXPECT_EQ(items->Items(2)->Caption(), u"3. c.txt");
    EXPECT_EQ(items->Items(2)->Hint(), rtl::S(c));
    EXPECT_EQ(items->Items(3)->Caption(), u"Remove All");

    // The remove button of the second file, clicked in the buttons' column of the menu last shown.
    qv::TQvImageButton remove(nullptr);
    win::SetCursorPos(menu->Left() + 12, menu->Top() + 12);
    remove.SetSubCaption(rtl::S(b) + u" ");
    window->RemoveAttachClick(&remove);
    EXPECT_EQ(window->Attachments(), S({a, c}));
    EXPECT_EQ(window->ButtonAdd->Caption(), u"Attachments (2)");
    window->RemoveAttachClick(window->edtMail); // not a remove button
    EXPECT_EQ(window->Attachments().size(), 2u);

    window->RemoveAllClick(items->Items(3));
    EXPECT_TRUE(window->Attachments().empty());
    EXPECT_EQ(window->ButtonAdd->Caption(), u"Attachments");
    EXPECT_FALSE(window->ButtonAttachView->Visible());
}

// The menu's icons come from the design's image note through its list: "Remove All" shows the
// remove icon in the icon column, each file's remove button sits in that column too, and the row
// number starts clear right of it; at 2x the rows and fonts are scaled.
TEST_F(FeedbackWindow, TheAttachmentMenuDrawsItsIconsBesideTheRowNumbers)
{
    const std::string a = File("one/a.txt", 3), b = File("two/b.txt", 3);
    struct Case {
        std::vector<rtl::String> args;
        int scale;
    };
    qv::TQvImageButton remove(nullptr);
    for (const Case& k : {Case{{}, 1}, Case{{u"/Scale"}, 2}}) {
        SCOPED_TRACE(k.scale);
        SetProgramArguments(k.args);
        OpenShown();
        ASSERT_EQ(window->pmAttach->Images(), window->QvImageNoteList1);
        ASSERT_EQ(window->QvImageNoteList1->ImgNote(), window->QvImageNote1);
        EXPECT_EQ(window->QvImageNoteList1->Count(), 2);
        EXPECT_EQ(window->QvImageNoteList1->Width(), 16 * k.scale); // the skin package in force
        EXPECT_EQ(window->pmAttach->ItemHeight, 32 * k.scale);
        EXPECT_EQ(window->pmAttach->FontNormal()->Height(), -14 * k.scale);
        EXPECT_EQ(window->pmAttach->FontHighLight()->Height(), -14 * k.scale);

        window->AddAttachments(S({a, b}));
        window->ButtonAttachViewClick(window->ButtonAttachView);
        Pump();
        qv::TQvMenuCtrl* menu = window->pmAttach->MainMenuWindow();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->ItemCount(), 3);
        const win::PixelImage shot = Display()->Screenshot();
        SaveShot(shot, k.scale == 1 ? "feedback-attachment-icons.png" : "feedback-attachment-icons-2x.png", menu);
        const uint32_t iconInk = 0x4B5563; // the skin's icon stroke
        const win::RECT button = menu->GetItemControlRect(0);
        for (int i = 0; i < 3; ++i) {
            const win::RECT row = menu->GetItemRect(i);
            EXPECT_EQ(row.bottom - row.top, 32 * k.scale);
            // The icon: in the button's column, on every row ("Remove All" through the list).
            const Ink icon = InkIn(shot, menu, win::RECT{1, row.top + 1, button.right, row.bottom - 1});
            ExpectInkOf(icon, iconInk, "icon of row " + std::to_string(i));
            EXPECT_GE(icon.left, button.left) << i;
            // The caption ("1. a.txt", "Remove All"): all of it right of the icon's column, with a gap.
            const Ink caption = InkIn(shot, menu, win::RECT{button.right, row.top + 1, row.right - 1, row.bottom - 1});
            ASSERT_GE(caption.right, 0) << i;
            EXPECT_GT(caption.left, button.right + 2) << i;
            EXPECT_GT(caption.left, icon.right + 4) << i;
        }
        // A remove click counts over the whole button column (the menu's place recorded on show),
        // not over the row's text.
        remove.SetSubCaption(rtl::S(b));
        const win::POINT origin = menu->ClientToScreen(win::POINT{0, 0});
        win::SetCursorPos(origin.x + button.right + 20, origin.y + button.top);
        window->RemoveAttachClick(&remove);
        EXPECT_EQ(window->Attachments().size(), 2u);
        win::SetCursorPos(origin.x + button.right - 2, origin.y + button.top);
        window->RemoveAttachClick(&remove);
        EXPECT_EQ(window->Attachments(), S({a}));
        window->pmAttach->Hide();
    }
}

namespace {

std::string FeedbackPlan(const std::string& feedbackAnswers)
{
    return R"({"routes":[{"method":"POST","path":"/tslfeedback/feedback.php","answers":)" + feedbackAnswers +
           R"(},{"method":"GET","path":"/online","answers":[{"status":200,"body":"true"}]}]})";
}

} // namespace

TEST_F(FeedbackWindow, TheSendsOutcomeSavesTheAddressOrOpensTheOnlinePage)
{
    const std::string attachment = File("send/notes.txt", 64);
    struct Case {
        std::string answers;
        bool success;
    } cases[] = {
        {R"([{"status":200,"body":"{\"msg\":\"SUCCESS\"}"}])", true},
        {R"([{"status":200,"body":"{\"msg\":\"busy\"}"}])", false},
        {R"([{"status":500,"body":"{\"msg\":\"success\"}"}])", false},
    };
    for (const Case& c : cases) {
        testsupport::HttpsTestServer server(FeedbackPlan(c.answers));
        WriteDeployment("[Services]\nLinkHost=" + server.HostAndPort() + "\n");
        fs::remove(ConfigPath());
        fs::remove(Root() / "opened.txt");
        ended = 0;
        OpenShown();
        window->SendPlaces = {rtl::S((Root() / "app").string() + "/"), rtl::S((Root() / "tmp").string() + "/"),
                              rtl::S(server.Url("/tslfeedback/feedback.php"))};
        SetInput(u" me@example.org ", u"The wallpaper does not change at all.");
        window->AddAttachments(S({attachment}));
        MessageAnswers answers(window);
        window->btnSendClick(window->btnSend);

        EXPECT_EQ(ended, 1) << c.answers;
        EXPECT_TRUE(tempAtEnd.empty()) << "left in the temporary folder: " << tempAtEnd.front();
        EXPECT_EQ(server.RequestCount("/tslfeedback/feedback.php", "POST"), 1);
        ASSERT_EQ(answers.Texts.size(), 1u) << c.answers;
        const rtl::String saved =
            fs::exists(ConfigPath()) ? qv::TIniFile(rtl::S(ConfigPath().string())).ReadString(u"Feedback", u"UserMail", u"-")
                                     : rtl::String(u"-");
        // The browser is started in the background: its stand-in's note comes a little later.
        std::string opened;
        for (int i = 0; i < 100 && !c.success && opened.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::ifstream in(Root() / "opened.txt"); in) std::getline(in, opened);
        }
        if (c.success) {
            EXPECT_EQ(answers.Texts[0], u"Thanks for your feedback. We will respond as soon as possible.");
            EXPECT_EQ(answers.Icons[0], itOK);
            EXPECT_EQ(saved, u"me@example.org"); // written as in the box, read back as the profile API reads
            EXPECT_FALSE(fs::exists(Root() / "opened.txt"));
        } else {
            EXPECT_EQ(answers.Texts[0], u"Failed to send your feedback. Please click OK to submit an online feedback.");
            EXPECT_EQ(answers.Icons[0], itWarn_High);
            EXPECT_EQ(saved, u"-") << "saved after a failed send";
            // The link's host is chosen once per process (the first failing case's server).
            EXPECT_EQ(opened.rfind("https://127.0.0.1:", 0), 0u) << opened;
            EXPECT_NE(opened.find("/appgoto?name=tsl&"), std::string::npos) << opened;
            EXPECT_NE(opened.find("&to=feedback&os=1"), std::string::npos) << opened;
            EXPECT_NE(opened.find("&ema="), std::string::npos) << opened;
        }
    }
}

TEST_F(FeedbackWindow, TheCloseButtonDuringASendLeavesNothingBehind)
{
    testsupport::HttpsTestServer server(FeedbackPlan(R"([{"status":200,"delay":1.5,"body":"{\"msg\":\"success\"}"}])"));
    OpenShown();
    window->SendPlaces = {rtl::S((Root() / "app").string() + "/"), rtl::S((Root() / "tmp").string() + "/"),
                          rtl::S(server.Url("/tslfeedback/feedback.php"))};
    SetInput(u"me@example.org", u"The wallpaper does not change at all.");
    window->AddAttachments(S({File("close/notes.txt", 64)}));

    // While the answer is awaited the archive exists; the close button ends the process with
    // nothing left in the temporary folder.
    std::vector<std::string> tempBeforeClose;
    auto* closer = new qv::TQvTimer(nullptr);
    closer->SetInterval(50);
    closer->SetOnTimer(rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) {
        if (server.RequestCount("/tslfeedback/feedback.php") == 0) return;
        closer->SetEnabled(false);
        for (const auto& e : fs::directory_iterator(Root() / "tmp")) tempBeforeClose.push_back(e.path().filename().string());
        window->btnCloseClick(window->btnClose);
    }));
    closer->SetEnabled(true);
    MessageAnswers answers(window);
    window->btnSendClick(window->btnSend);
    delete closer;

    ASSERT_EQ(tempBeforeClose.size(), 1u);
    EXPECT_EQ(tempBeforeClose[0].rfind("TSL.", 0), 0u);
    EXPECT_EQ(tempBeforeClose[0].size(), 4u + 8u + 4u) << "the archive " << tempBeforeClose[0];
    EXPECT_GE(ended, 1);
    EXPECT_TRUE(tempAtEnd.empty());
    EXPECT_TRUE(fs::is_empty(Root() / "tmp"));
}

TEST_F(FeedbackWindow, ScaledByTheSwitchWithTheLargeSkin)
{
    SetProgramArguments({u"/SCALE"});
    Open();
    EXPECT_TRUE(foundation::IsDpiScaled());
    EXPECT_EQ(window->ClientWidth(), 643 * 2);
    EXPECT_EQ(window->btnSend->Width(), 110 * 2);
    // The privacy link at its scaled place, pushed right only by a check box caption that would
    // run under it (the English one in the fonts here; the Chinese one is short).
    for (const char16_t* language : {u"English", u"Chinese"}) {
        foundation::SettingsData->CurLanguage = language;
        Open();
        const int captionEnd = window->chkSend->Left() + window->chkSend->Width();
        EXPECT_EQ(window->lblPrivacy->Left(), std::max(269 * 2 + 10, captionEnd + 6)) << rtl::StringToUtf8(language);
        EXPECT_GT(window->lblPrivacy->Left(), captionEnd);
    }
    foundation::SettingsData->CurLanguage = u"English";
    EXPECT_EQ(window->QvSkinStyle_Main->SkinRccFile(), u"black2.dll");
    EXPECT_EQ(window->ComboBox_Subject->ComboboxHeight(), 64);
    EXPECT_EQ(window->ComboBox_Subject->ItemHeight(), 64);
    EXPECT_EQ(window->ComboBox_Subject->BackgroundOption()->Left(), 20);
    EXPECT_EQ(window->ComboBox_Subject->BackgroundOption()->Right(), 70);
    EXPECT_EQ(window->QVTreeViewItem->ItemHeight(), 64);
    // The placeholder's width limit scaled with the memo it lies on: its text fits its panel.
    EXPECT_EQ(window->lbl_text->Constraints()->MaxWidth(), window->QvMemo_Body->Width());
    EXPECT_LE(window->lbl_text->Height(), window->pnl_text->Height());
    // The e-mail field's hint and text in its font, scaled; the placeholder in the hint colour.
    EXPECT_EQ(window->edtMail->Font()->Height(), -28);
    EXPECT_EQ(vcl::ColorToRGB(window->lbl_text->Font()->Color()),
              vcl::ColorToRGB(qv::TResource::GetColor(u"text.cl_txt_hint", vcl::clNone, true)));
    SetProgramArguments({});
    Open();
    EXPECT_FALSE(foundation::IsDpiScaled());
    EXPECT_EQ(window->ClientWidth(), 643);
}

TEST_F(FeedbackWindow, PixelsOfTheShippedSkin)
{
    OpenShown();
    window->edtMail->SetText(u"someone@example.org");
    Pump();
    // Centred on the screen.
    EXPECT_EQ(window->Left(), (vcl::Screen->Width() - window->Width()) / 2);
    EXPECT_EQ(window->Top(), (vcl::Screen->Height() - window->Height()) / 2);

    const win::PixelImage shot = Display()->Screenshot();
    auto at = [&](vcl::TControl* c, int x, int y) {
        win::POINT p{x, y};
        p = c->ClientToScreen(p);
        return shot.At(p.x, p.y) & 0xFFFFFFu;
    };
    // The Send button's blue face, left of its caption.
    EXPECT_EQ(at(window->btnSend, 12, 20), 0x2563EBu);
    EXPECT_EQ(at(window->btnSend, 100, 28), 0x2563EBu);
    // The debug check box is checked (blue) at the control's left, and the caption starts right of it.
    EXPECT_EQ(at(window->chkSend, 8, window->chkSend->Height() / 2 - 6), 0x2563EBu);
    // The placeholder lies on the memo's own background.
    const uint32_t memo = at(window->QvMemo_Body, window->QvMemo_Body->Width() - 30, window->QvMemo_Body->Height() - 10);
    EXPECT_EQ(at(window->pnl_text, window->pnl_text->Width() - 2, window->pnl_text->Height() - 2), memo);
    EXPECT_EQ(memo, 0xFFFFFFu);

    SaveShot(shot, "feedback-window.png");
}

TEST_F(FeedbackWindow, ChineseTextsForAPersonToLookAt)
{
    foundation::SettingsData->CurLanguage = u"Chinese";
    OpenShown();
    EXPECT_NE(window->btnSend->Caption(), u"Send");
    EXPECT_NE(window->lbl_text->Caption().find(u"20"), rtl::String::npos);
    SaveShot(Display()->Screenshot(), "feedback-window-chinese.png");
}

// Both hints are drawn in the skin's hint colour, the e-mail field's in the field's own font: the
// hint's ink is as wide and as high as the same text in a 14 px label.
TEST_F(FeedbackWindow, TheHintsTakeTheSkinsHintColourAndTheFieldsFont)
{
    OpenShown();
    const vcl::TColor hintColor = qv::TResource::GetColor(u"text.cl_txt_hint", vcl::clNone, true);
    ASSERT_NE(hintColor, vcl::clNone);
    EXPECT_EQ(vcl::ColorToRGB(window->lbl_text->Font()->Color()), vcl::ColorToRGB(hintColor));
    EXPECT_EQ(vcl::ColorToRGB(window->edtMail->FontEmptyColor()), vcl::ColorToRGB(hintColor));
    EXPECT_EQ(window->edtMail->Font()->Height(), -14);
    EXPECT_EQ(window->edtMail->Font()->Name(), u"Segoe UI");

    auto* sample = new qv::TQvLabel(window);
    sample->SetParent(window->pnlMain);
    sample->Font()->SetName(u"Segoe UI");
    sample->Font()->SetHeight(-14);
    sample->SetCaption(window->edtMail->TextHint());
    sample->SetLeft(150);
    sample->SetTop(6);
    ASSERT_TRUE(window->edtMail->HintShowing());
    Pump();
    const win::PixelImage shot = Display()->Screenshot();
    SaveShot(shot, "feedback-window-hints.png");

    auto ink = [&](vcl::TControl* c, int inset) { return InkOf(shot, c, inset); };
    const Ink hint = ink(window->edtMail, 3), label = ink(sample, 0);
    ASSERT_GE(hint.right, 0);
    ASSERT_GE(label.right, 0);
    EXPECT_NEAR(hint.right - hint.left, label.right - label.left, 1);
    EXPECT_NEAR(hint.bottom - hint.top, label.bottom - label.top, 1);

    // The placeholder's ink: no pixel darker than the hint colour, the darkest close to it.
    ExpectInkOf(ink(window->lbl_text, 0), ScreenRgb(hintColor), "placeholder");
}

// Every text of the three windows takes its colour from the skin: each font holds the key of its
// skin colour (so a new skin recolours it), which resolves to the shipped skin's value, and the
// darkest pixel of each drawn label is that value (not the black of an unset font).
TEST_F(FeedbackWindow, EveryTextOfTheThreeWindowsTakesItsSkinColour)
{
    OpenShown();
    window->QvMemo_Body->SetText(u"The widgets vanish after a restart.");
    auto* box = vcl::CreateForm<Tfrm_PublicMsg>(window);
    box->MsgText = u"Send failed";
    box->MsgSubText = u"Please check your network and try again.";
    box->ButtonOk = u"OK";
    box->ButtonCancle = u"Cancel";
    box->ButtonCheckBox = u"Don't show again";
    TFormLoading* busy = window->f_Loading;
    busy->lb_Title->SetCaption(u"Sending feedback...");

    enum Form { Window, Box, Busy };
    struct Case {
        Form form;
        vcl::TControl* control;
        vcl::TColor color; // as the control holds it
        const char16_t* skinColor;
        bool drawn; // a label on the form's background: its ink is checked
    } cases[] = {
        {Window, window->lblTitle, window->lblTitle->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->lblRequestType, window->lblRequestType->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->lblEmailAddr, window->lblEmailAddr->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->lblBodyDesc, window->lblBodyDesc->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->QvMemo_Body, window->QvMemo_Body->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->lblPrivacy, window->lblPrivacy->Font()->Color(), u"text.cl_txt_normal", true},
        {Window, window->lblPrivacy, window->lblPrivacy->FontHoverColor(), u"text.cl_txt_hot", false},
        {Window, window->lbl_text, window->lbl_text->Font()->Color(), u"text.cl_txt_hint", false}, // drawn: see above
        {Window, window->lblChooseType2, window->lblChooseType2->Font()->Color(), u"combo.cl_txt", false},
        {Window, window->lbl_default, window->QVTreeViewItem->AllSkinItem()->TextFont()->Color(), u"combo.cl_txt", false},
        {Window, window->ButtonAdd, window->ButtonAdd->Font()->Color(), u"text.cl_txt_normal", false},
        {Window, window->chkSend, window->chkSend->Font()->Color(), u"text.cl_txt_normal", false},
        {Window, window->edtMail, window->edtMail->Font()->Color(), u"text.cl_txt_normal", false},
        {Window, window->edtMail, window->edtMail->FontEmptyColor(), u"text.cl_txt_hint", false},
        {Window, window->btnSend, window->btnSend->Font()->Color(), u"button.cl_txt_blue", false},
        {Window, nullptr, window->pmAttach->FontNormal()->Color(), u"menu.cl_txt", false},
        {Window, nullptr, window->pmAttach->FontDisabled()->Color(), u"menu.cl_txt_disabled", false},
        {Box, box->lbl_Title, box->lbl_Title->Font()->Color(), u"text.cl_txt_normal", true},
        {Box, box->lbl_MsgText, box->lbl_MsgText->Font()->Color(), u"text.cl_txt_normal", true},
        {Box, box->lbl_MsgSubText, box->lbl_MsgSubText->Font()->Color(), u"text.cl_txt_normal", true},
        {Box, box->btn_OK, box->btn_OK->Font()->Color(), u"button.cl_txt_blue", false},
        {Box, box->btn_Cancle, box->btn_Cancle->Font()->Color(), u"button.cl_txt_gray", false},
        {Box, box->btn_Check, box->btn_Check->Font()->Color(), u"text.cl_txt_normal", false},
        {Busy, busy->lb_Title, busy->lb_Title->Font()->Color(), u"text.cl_txt_normal", true},
    };
    // The dialogs shown one at a time over the window, as the program shows them; the ink is read
    // off the screenshot.
    auto shoot = [&](Form form, const char* name) {
        vcl::TCustomForm* forms[] = {window, box, busy};
        box->SetVisible(form == Box);
        busy->SetVisible(form == Busy);
        // The box places itself over the window once, shortly after it is first shown.
        for (int i = 0; i < 400 && box->timer_Focus->Enabled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Pump();
        }
        Pump();
        const win::PixelImage shot = Display()->Screenshot();
        if (name) SaveShot(shot, name, forms[form]);
        return shot;
    };
    const win::PixelImage shots[] = {shoot(Window, "feedback-window-colours.png"), shoot(Box, "feedback-message-colours.png"),
                                     shoot(Busy, "feedback-busy-colours.png")};
    for (const Case& c : cases) {
        const std::string what = c.control ? rtl::StringToUtf8(c.control->Name()) : "pmAttach";
        const vcl::TColor skin = qv::TResource::GetColor(c.skinColor, vcl::clNone, true);
        ASSERT_NE(skin, vcl::clNone) << rtl::StringToUtf8(c.skinColor);
        EXPECT_EQ(c.color, qv::ColorNameKey(c.skinColor)) << what << " " << rtl::StringToUtf8(c.skinColor);
        EXPECT_EQ(vcl::ColorToRGB(c.color), vcl::ColorToRGB(skin)) << what;
        if (!c.drawn) continue;
        ExpectInkOf(InkOf(shots[c.form], c.control, 0), ScreenRgb(skin), what);
    }

    // Under the mouse the privacy link turns to the skin's hot text colour.
    const win::POINT link = window->lblPrivacy->ClientToScreen(
        win::POINT{window->lblPrivacy->Width() / 2, window->lblPrivacy->Height() / 2});
    Display()->MouseMove(link.x, link.y);
    ExpectInkOf(InkOf(shoot(Window, nullptr), window->lblPrivacy, 0),
                ScreenRgb(qv::TResource::GetColor(u"text.cl_txt_hot", vcl::clNone, true)), "lblPrivacy under the mouse");
    Display()->MouseMove(0, 0);

    // Another value of the skin's text colour reaches the labels of every window when they are
    // next drawn.
    const vcl::TColor key = qv::ColorNameKey(u"text.cl_txt_normal");
    auto setNormal = [&](uint32_t value) {
        uint32_t before;
        {
            rtl::TMonitorGuard guard(qv::ColorRegistry);
            before = std::exchange(qv::FindColorItem(key)->BGR, value);
        }
        qv::NotifySkinColorsChanged();
        return before;
    };
    const uint32_t shipped = setNormal(0x0000C0); // red
    const std::pair<Form, vcl::TControl*> recoloured[] = {{Window, window->lblTitle}, {Box, box->lbl_MsgText}, {Busy, busy->lb_Title}};
    for (const auto& [form, label] : recoloured) {
        label->Invalidate();
        ExpectInkOf(InkOf(shoot(form, nullptr), label, 0), 0xC00000, rtl::StringToUtf8(label->Name()));
    }
    setNormal(shipped);
    busy->SetVisible(false);
    box->SetVisible(false);
}

// A full repaint of the shown window, however it comes (and a skin switch), draws the card and its
// labels as the first paint did once the description's placeholder has gone: the card in the
// skin's card colour, the labels' text in theirs (not the black of a picture kept only in part).
TEST_F(FeedbackWindow, AFullRepaintDrawsTheCardAndItsLabelsAgain)
{
    OpenShown();
    const uint32_t card = ScreenRgb(qv::TResource::GetColor(u"form.cl_tip_bg", vcl::clNone, true));
    const uint32_t text = ScreenRgb(qv::TResource::GetColor(u"text.cl_txt_normal", vcl::clNone, true));
    SetInput(u"", u"The widgets vanish after a restart.");
    Pump();
    const struct {
        const char* how;
        std::function<void()> repaint;
    } ways[] = {
        {"as shown", [] {}},
        {"RedrawWindow", [&] { win::RedrawWindow(window->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ALLCHILDREN); }},
        {"skin redraw", [] { qv::TQvSkinStyle::Redraw(); }},
        {"hidden and shown", [&] {
             window->Hide();
             Pump();
             window->Show();
         }},
        {"RedrawWindow now", [&] {
             win::RedrawWindow(window->Handle(), nullptr, nullptr,
                               win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_FRAME | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
         }},
        {"skin classes", [] { qv::TQvSkinStyle::UpdateSkinClass(); }},
        {"card repaint", [&] { window->pnlMain->Repaint(); }},
        {"skin switch", [&] { window->QvSkinStyle_Main->SetSkinRccFile(u"black2.dll"); }},
        {"skin back", [&] { window->QvSkinStyle_Main->SetSkinRccFile(u"black.dll"); }},
    };
    for (const auto& way : ways) {
        way.repaint();
        for (int i = 0; i < 3; ++i) Pump();
        const win::PixelImage shot = Display()->Screenshot();
        if (&way == &ways[std::size(ways) - 1]) SaveShot(shot, "feedback-window-repainted.png");
        for (qv::TQvLabel* label : {window->lblTitle, window->lblEmailAddr, window->lblBodyDesc}) {
            const std::string what = std::string(way.how) + " " + rtl::StringToUtf8(label->Name());
            const win::POINT l = label->ClientToScreen(win::POINT{0, 0});
            EXPECT_EQ(shot.At(l.x, l.y) & 0xFFFFFF, card) << what;
            ExpectInkOf(InkOf(shot, label, 0), text, what);
        }
    }
}

// While a dialog is up the window lies under its mask: a blurred picture of itself in its own
// colours (the Send button stays blue inside, not gray), its texts' edges softened.
TEST_F(FeedbackWindow, TheMaskShowsTheWindowBlurredInItsColours)
{
    OpenShown();
    const win::PixelImage before = Display()->Screenshot();
    window->QvMaskLayer->Show();
    Pump();
    const win::PixelImage masked = Display()->Screenshot();
    SaveShot(masked, "feedback-window-masked.png");
    const win::POINT face = window->btnSend->ClientToScreen(win::POINT{12, 20});
    EXPECT_EQ(before.At(face.x, face.y) & 0xFFFFFF, 0x2563EBu);
    const uint32_t blurredFace = masked.At(face.x, face.y) & 0xFFFFFF;
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(blurredFace >> shift & 0xFF), int(0x2563EBu >> shift & 0xFF), 8) << std::hex << blurredFace;
    // The title's darkest pixel is lighter once blurred, and its ink spreads.
    const Ink sharp = InkOf(before, window->lblTitle, 0), soft = InkOf(masked, window->lblTitle, 0);
    auto sum = [](uint32_t v) { return (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF); };
    EXPECT_GT(sum(soft.darkest), sum(sharp.darkest) + 60) << std::hex << soft.darkest << " " << sharp.darkest;
    window->QvMaskLayer->Hide();
    Pump();
    const win::PixelImage after = Display()->Screenshot();
    EXPECT_EQ(after.At(face.x, face.y) & 0xFFFFFF, 0x2563EBu);
}

// The description's and the drop-down list's scroll bars are drawn from the skin's scroll-bar
// pictures (a rounded gray thumb on a faint track, no arrow buttons), at 1x and at 2x.
TEST_F(FeedbackWindow, TheScrollBarsTakeTheSkinsPictures)
{
    constexpr uint32_t thumb = 0xC4C9D0; // the skin's thumb
    for (const bool scaled : {false, true}) {
        SetProgramArguments(scaled ? std::vector<rtl::String>{u"/Scale"} : std::vector<rtl::String>{});
        OpenShown();
        rtl::String text;
        for (int i = 0; i < 30; ++i) text += u"A line of a long description\r\n";
        window->QvMemo_Body->SetText(text);
        window->lblChooseType2Click(window->lblChooseType2);
        Pump();
        const win::PixelImage shot = Display()->Screenshot();
        SaveShot(shot, scaled ? "feedback-window-scroll-bars-2x.png" : "feedback-window-scroll-bars.png");
        vcl::TControl* bars[] = {window->QvMemo_Body->VScrollBar(), window->QVTreeViewItem->VertScrollbar()};
        for (vcl::TControl* bar : bars) {
            const std::string what = std::string(scaled ? "2x " : "1x ") + (bar == bars[0] ? "memo" : "list");
            ASSERT_TRUE(bar->Visible()) << what;
            const win::POINT o = bar->ClientToScreen(win::POINT{0, 0});
            int thumbPixels = 0, arrowInk = 0;
            for (int y = 0; y < bar->Height(); ++y)
                for (int x = 0; x < bar->Width(); ++x) {
                    const uint32_t p = shot.At(o.x + x, o.y + y) & 0xFFFFFF;
                    thumbPixels += p == thumb;
                    // the plain look's arrows and frame are dark
                    arrowInk += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) < 3 * 0x80;
                }
            EXPECT_GT(thumbPixels, 10 * (scaled ? 2 : 1)) << what;
            EXPECT_EQ(arrowInk, 0) << what;
        }
        delete window;
        window = nullptr;
    }
    SetProgramArguments({});
}

// The privacy link stands on the check box caption's line: the caps of "Also" and "Privacy" start
// on the same row, at 1x and at 2x.
TEST_F(FeedbackWindow, ThePrivacyLinkSharesTheCheckBoxCaptionsLine)
{
    for (const bool scaled : {false, true}) {
        SetProgramArguments(scaled ? std::vector<rtl::String>{u"/Scale"} : std::vector<rtl::String>{});
        OpenShown();
        const win::PixelImage shot = Display()->Screenshot();
        const int f = scaled ? 2 : 1;
        qv::TQvImageButton* check = window->chkSend;
        const int textLeft = check->LastTextRect().left;
        const Ink a = InkIn(shot, check, win::RECT{textLeft, 0, textLeft + 6 * f, check->Height()});
        const Ink p = InkIn(shot, window->lblPrivacy, win::RECT{0, 0, 6 * f, window->lblPrivacy->Height()});
        ASSERT_GE(a.right, 0);
        ASSERT_GE(p.right, 0);
        const int aTop = check->Top() + a.top, pTop = window->lblPrivacy->Top() + p.top;
        EXPECT_EQ(aTop, pTop) << (scaled ? "2x" : "1x");
        delete window;
        window = nullptr;
    }
    SetProgramArguments({});
}

// Dragged by its title, the window takes its shadow along at every step: the shadow's frame keeps
// 10 pixels around the window (it was left at the place of the drag's first step).
TEST_F(FeedbackWindow, TheShadowFollowsTheWindowWhileItIsDragged)
{
    OpenShown();
    vcl::TForm* shadow = window->QvFormSkin_Main->FormShadowBg();
    ASSERT_NE(shadow, nullptr);
    ASSERT_TRUE(shadow->Visible());
    auto around = [&] {
        win::RECT w{}, s{};
        win::GetWindowRect(window->Handle(), &w);
        win::GetWindowRect(shadow->Handle(), &s);
        return std::pair{w, s};
    };
    auto expectAround = [&](const std::string& when) {
        const auto [w, s] = around();
        EXPECT_EQ(s.left, w.left - 10) << when;
        EXPECT_EQ(s.top, w.top - 10) << when;
        EXPECT_EQ(s.right, w.right + 10) << when;
        EXPECT_EQ(s.bottom, w.bottom + 10) << when;
    };
    expectAround("shown");
    const int left = around().first.left, top = around().first.top;
    const win::POINT start = window->lblTitle->ClientToScreen(win::POINT{3, 3});
    // The mouse travels while the move loop runs: a timer drives it, one step a tick.
    const win::POINT steps[] = {{start.x - 40, start.y - 10}, {start.x - 90, start.y - 20}, {start.x - 130, start.y + 15}};
    size_t step = 0;
    std::vector<std::string> seen;
    qv::TQvTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetOnTimer(rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) {
        if (step > 0) {
            const auto [w, s] = around();
            if (s.left != w.left - 10 || s.top != w.top - 10) seen.push_back("behind after step " + std::to_string(step));
        }
        if (step < std::size(steps)) {
            Display()->MouseMove(steps[step].x, steps[step].y);
            ++step;
        } else {
            Display()->MouseUp();
            timer.SetEnabled(false);
        }
    }));
    Display()->MouseMove(start.x, start.y);
    timer.SetEnabled(true);
    Display()->MouseDown();
    for (int i = 0; i < 20 && timer.Enabled(); ++i) Pump();
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(seen, std::vector<std::string>{});
    expectAround("dropped");
    EXPECT_EQ(around().first.left, left - 130);
    EXPECT_EQ(around().first.top, top + 15);
}

// The open drop-down list is framed all round in the skin's border colour, beside its scroll bar
// and its rows too (the bar covered the frame's right side), at 1x and at 2x.
TEST_F(FeedbackWindow, TheDropDownListsFrameRunsRoundItsScrollBar)
{
    for (const bool scaled : {false, true}) {
        SetProgramArguments(scaled ? std::vector<rtl::String>{u"/Scale"} : std::vector<rtl::String>{});
        OpenShown();
        window->lblChooseType2Click(window->lblChooseType2);
        Pump();
        qv::TQvTreeView* list = window->QVTreeViewItem;
        ASSERT_TRUE(list->VertScrollbar()->Visible());
        const uint32_t frame = ScreenRgb(qv::TResource::GetColor(u"combo.cl_border", vcl::clNone, true));
        const win::PixelImage shot = Display()->Screenshot();
        const win::POINT o = list->ClientToScreen(win::POINT{0, 0});
        const int w = list->Width(), h = list->Height();
        int off[4] = {0, 0, 0, 0}; // left, top, right, bottom
        for (int y = 0; y < h; ++y) {
            off[0] += (shot.At(o.x, o.y + y) & 0xFFFFFF) != frame;
            off[2] += (shot.At(o.x + w - 1, o.y + y) & 0xFFFFFF) != frame;
        }
        for (int x = 0; x < w; ++x) {
            off[1] += (shot.At(o.x + x, o.y) & 0xFFFFFF) != frame;
            off[3] += (shot.At(o.x + x, o.y + h - 1) & 0xFFFFFF) != frame;
        }
        EXPECT_EQ(std::vector<int>(off, off + 4), std::vector<int>(4, 0)) << (scaled ? "2x" : "1x");
        delete window;
        window = nullptr;
    }
    SetProgramArguments({});
}
