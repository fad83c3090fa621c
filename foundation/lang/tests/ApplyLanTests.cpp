// Translating a form: each component by the rows of its class, a missing key leaving the text,
// the combo box keeping its selected index, report pages as forms of their own, a failing
// component ending the walk with the earlier ones translated, and every form of the application.

#include "foundation/lang/Language.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/labels/LabelTransparent.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/minihtml/QvHtmLabel.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace foundation;
using rtl::String;

namespace {

namespace fs = std::filesystem;

// A label whose caption cannot be set once it is armed.
class TBrokenLabel : public qv::TQvLabel {
public:
    using qv::TQvLabel::TQvLabel;
    // Starts off, so a test can build and name the label before making it fail.
    bool Armed = false;
    void SetCaption(const String& Value) override
    {
        // TLanguage calls SetCaption through a TQvLabel pointer, and the override turns that call
        // into the failure.
        if (Armed) throw std::runtime_error("broken");
        qv::TQvLabel::SetCaption(Value);
    }
};

// A report page of the program's debug window: translated as a form of its own.
class TReportTab : public rtl::TComponent {
    // IsReportPage compares ClassName with "TReportTab", so this class name must stay as it is for
    // the tab to be walked.
    RTL_CLASS(TReportTab, rtl::TComponent)
public:
    using rtl::TComponent::TComponent;
};

// Gives each test a temporary language folder and a TLanguage already loaded from it. The form is
// left to the test, which creates it under Application and deletes it before it ends.
class ApplyLan : public ::testing::Test {
protected:
    // The headless forms and the hooks are set up once, ahead of all tests of the suite, since the
    // tests create real forms and controls.
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        qv::InstallVclHooks();
    }
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/fnd-applylan-XXXXXX";
        dir = mkdtemp(pattern);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before SetLanByName reads it. Rows such as "imgOff.Hint" and "tabDebug.Caption"
        // hold texts that must not show up, which exposes a walk that reads too much.
        std::ofstream(dir / "English.lng", std::ios::binary) << "\xEF\xBB\xBF"
            "[TSL_FormTest]\n"
            "lblTitle.Caption=Feedback\n"
            "lblTitle.Hint=Tell us\n"
            "lblHtml.Caption=<b>Bold</b> words\n"
            "lblPlain.Caption=Plain\n"
            "imgOn.Hint=Note hint\n"
            "imgOff.Hint=Never shown\n"
            "btnSend.Caption=Send\n"
            "btnSend.Hint=Send it<br>now\n"
            "miRemove.Caption=Remove\n"
            "cbType.Items[0].Caption=Suggestion\n"
            "cbType.Items[2].Caption=Praise\n"
            "tvList.Columns[1].Caption=Size\n"
            "lblBroken.Caption=never\n"
            "lblAfter.Caption=never either\n"
            "tabDebug.Caption=not a caption row\n"
            "[TSL_tabDebug]\n"
            "lblInTab.Caption=Inside the tab\n"
            "[TSL_FormOther]\n"
            "lblOther.Caption=Other form\n";
        lang = std::make_unique<TLanguage>(u"TSL", rtl::Utf8ToString(dir.string()));
        ASSERT_TRUE(lang->SetLanByName(u"English"));
    }
    void TearDown() override
    {
        lang.reset();
        fs::remove_all(dir);
    }
    // The owner decides which walk reaches the component, while a control's parent is the
    // fixture's form whatever the owner is. The form must therefore be set before the first call.
    // Components that are not controls, such as the menu item and the report tab, have no parent
    // to set, hence the compile-time check.
    template <class T>
    T* Add(rtl::TComponent* owner, const String& name)
    {
        T* c = new T(owner);
        c->SetName(name);
        if constexpr (std::is_base_of_v<vcl::TControl, T>) c->SetParent(form);
        return c;
    }
    fs::path dir;
    std::unique_ptr<TLanguage> lang;
    vcl::TForm* form = nullptr;
};

// Sets up one component per branch of the walk, plus cases that must stay unchanged, then
// translates the form once and checks them together.
TEST_F(ApplyLan, EachComponentTakesTheTextsOfItsClass)
{
    form = new vcl::TForm(vcl::Application);
    form->SetName(u"FormTest");
    auto* title = Add<qv::TQvLabel>(form, u"lblTitle");
    title->SetCaption(u"Title");
    auto* html = Add<qv::TQvHtmLabel>(form, u"lblHtml");
    auto* plain = Add<qv::TLabel>(form, u"lblPlain");
    // The language file has no row for this name, so both designed texts must survive.
    auto* untouched = Add<qv::TQvLabel>(form, u"lblMissing");
    untouched->SetCaption(u"Designed");
    untouched->SetHint(u"Designed hint");
    auto* on = Add<qv::TQvImageNote>(form, u"imgOn");
    on->SetShowHint(true);
    auto* off = Add<qv::TQvImageNote>(form, u"imgOff");
    off->SetHint(u"Kept");
    auto* send = Add<qv::TQvImageButton>(form, u"btnSend");
    auto* item = Add<vcl::TMenuItem>(form, u"miRemove");
    item->SetCaption(u"Remove item");
    auto* combo = Add<qv::TQvComboBox>(form, u"cbType");
    // The file has rows for items 0 and 2 but not for 1, so "Problem" has to stay between two
    // replaced texts.
    for (const char16_t* t : {u"Suggestion (en)", u"Problem", u"Praise (en)"}) combo->Items()->Add(t);
    combo->SetItemIndex(2);
    auto* list = Add<qv::TQvTreeView>(form, u"tvList");
    // The row for the second column alone exists: index 1 turns "Bytes" into "Size" and index 0
    // keeps "Name".
    list->Columns()->Add()->SetCaption(u"Name");
    list->Columns()->Add()->SetCaption(u"Bytes");
    auto* tab = Add<TReportTab>(form, u"tabDebug");
    // Owned by the tab, so the form's own loop does not see it. It is reached through the nested
    // walk, under section "TSL_tabDebug".
    auto* inTab = Add<qv::TQvLabel>(tab, u"lblInTab");

    lang->ApplyLan(form);

    EXPECT_EQ(title->Caption(), u"Feedback");
    EXPECT_EQ(title->Hint(), u"Tell us");
    EXPECT_EQ(html->Caption(), u"<b>Bold</b> words");
    EXPECT_EQ(plain->Caption(), u"Plain");
    EXPECT_EQ(untouched->Caption(), u"Designed");
    EXPECT_EQ(untouched->Hint(), u"Designed hint");
    EXPECT_EQ(on->Hint(), u"Note hint");
    EXPECT_EQ(off->Hint(), u"Kept"); // its ShowHint is off
    EXPECT_EQ(send->Caption(), u"Send");
    // The row holds "Send it<br>now", and ReadString turns the tag into CR LF.
    EXPECT_EQ(send->Hint(), u"Send it\r\nnow");
    EXPECT_EQ(item->Caption(), u"Remove");
    EXPECT_EQ(combo->Items()->Get(0), u"Suggestion");
    EXPECT_EQ(combo->Items()->Get(1), u"Problem");
    EXPECT_EQ(combo->Items()->Get(2), u"Praise");
    EXPECT_EQ(combo->ItemIndex(), 2);
    // The shown text must follow the translated item, not just the index.
    EXPECT_EQ(combo->Text(), u"Praise");
    EXPECT_EQ(list->Columns()->GetItem(0)->Caption(), u"Name");
    EXPECT_EQ(list->Columns()->GetItem(1)->Caption(), u"Size");
    EXPECT_EQ(inTab->Caption(), u"Inside the tab");
    delete form;
}

// Components are walked in the order they were created: lblTitle is done, lblBroken throws and
// lblAfter is not reached. The last has a row of its own, so its unchanged caption proves that the
// walk stopped.
TEST_F(ApplyLan, AFailingComponentEndsTheWalkWithTheEarlierOnesTranslated)
{
    form = new vcl::TForm(vcl::Application);
    form->SetName(u"FormTest");
    auto* title = Add<qv::TQvLabel>(form, u"lblTitle");
    // Armed after Add has returned, so the exception comes from the walk and not from the set-up.
    Add<TBrokenLabel>(form, u"lblBroken")->Armed = true;
    auto* after = Add<qv::TQvLabel>(form, u"lblAfter");
    after->SetCaption(u"After");
    EXPECT_NO_THROW(lang->ApplyLan(form));
    EXPECT_EQ(title->Caption(), u"Feedback");
    EXPECT_EQ(after->Caption(), u"After");
    delete form;
}

// Walks the same form before and after it gets a name, so the name is what makes the difference.
// The second walk goes through Application and must reach both forms.
TEST_F(ApplyLan, AFormWithoutANameIsLeftAloneAndEveryFormOfTheApplicationIsWalked)
{
    form = new vcl::TForm(vcl::Application);
    auto* title = Add<qv::TQvLabel>(form, u"lblTitle");
    title->SetCaption(u"Title");
    lang->ApplyLan(form);
    EXPECT_EQ(title->Caption(), u"Title");

    form->SetName(u"FormTest");
    auto* other = new vcl::TForm(vcl::Application);
    other->SetName(u"FormOther");
    // Built by hand because Add would make the fixture's form its parent.
    auto* label = new qv::TQvLabel(other);
    label->SetName(u"lblOther");
    label->SetParent(other);
    lang->ApplyLan();
    EXPECT_EQ(title->Caption(), u"Feedback");
    EXPECT_EQ(label->Caption(), u"Other form");
    // Both forms are removed so that Application does not carry them into a later test.
    delete other;
    delete form;
}

} // namespace
