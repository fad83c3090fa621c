// The shipped language files: the English texts are the program's own texts, every English key
// has its Chinese translation, and the Chinese texts have glyphs in the fonts the program finds.
#include "foundation/lang/ExtIniFile.h"
#include "foundation/lang/Language.h"
#include "platform/rtl/StringList.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace {

using rtl::String;

// Tests the English and Chinese language files against the table of texts below, against each
// other and against the installed fonts. The first test looks up each table row through TLanguage,
// then counts the file's keys to rule out extra ones. The second walks the English keys and looks
// each one up in Chinese. The third asks fontconfig which characters its fallback fonts cover and
// tests the Chinese values against that set. The tests share only this folder and the U helper, so
// they can run in any order.
const String kDir = rtl::Utf8ToString(TSL_LANGUAGE_DIR);

struct Text {
    const char* Section;
    const char* Key;
    const char* English;
};

// The texts as the program quotes them (its defaults when a key is missing).
const Text kTexts[] = {
    {"Main", "DisplayName", "English"},
    {"TSL_M", "Lan_ButtonCancel", "Cancel"},
    {"TSL_M", "Lan_ButtonClose", "Close"},
    {"TSL_M", "Lan_ButtonContinue", "Continue"},
    {"TSL_M", "Lan_ButtonNo", "No"},
    {"TSL_M", "Lan_ButtonOK", "OK"},
    {"TSL_M", "Lan_ButtonDelete", "Delete"},
    {"TSL_M", "Lan_ButtonClear", "Clear"},
    {"TSL_M", "Lan_ButtonYES", "Yes"},
    {"TSL_M", "Lan_ButtonReset", "Reset"},
    {"TSL_M", "Lan_ButtonFinish", "Finish"},
    {"TSL_M", "Lan_ButtonUpdate", "Update"},
    {"TSL_M", "Lan_ButtonInstall", "Install"},
    {"TSL_M", "Lan_Details", "Details"},
    {"TSL_M", "Lan_Exit", "Exit"},
    {"TSL_M", "M_Hide", "Hide"},
    {"TSL_M", "Lan_LoadingD", "Loading..."},
    {"TSL_M", "Lan_CheckingD", "Checking..."},
    {"TSL_M", "Lan_Name", "Name"},
    {"TSL_M", "Lan_Notagain", "Don't show this again"},
    {"TSL_M", "M_TypeSearch", "Search"},
    {"TSL_M", "M_ClrSearch", "Clear Search"},
    {"TSL_M", "Lan_More", "More"},
    {"TSL_M", "Lan_WindowMax", "Maximum"},
    {"TSL_M", "Lan_WindowMin", "Minimize"},
    {"TSL_M", "Lan_WindowRest", "Restore"},
    {"TSL_M", "Lan_WindowOptions", "Options"},
    {"TSL_M", "Lan_WindowBack", "Back"},
    {"TSL_M", "M_CreateBoxHear", "Create a Box"},
    {"TSL_M", "M_CreateFolderHear", "Create a Folder Portal"},
    {"TSL_M", "M_PrivateTitle", "Private Box"},
    {"TSL_M", "M_ShowPassword", "Show password"},
    {"TSL_M", "M_HidePassword", "Hide password"},
    {"TSL_M", "M_ExitBoxInfo",
     "Once Boxes is disabled, Widgets is also unavailable, and Private Box will disappear with its inner items still "
     "protected. Do you still want to disable Boxes?"},
    {"TSL_M", "M_View", "View"},
    {"WallPaper", "Remove_M", "Remove"},
    {"TSL_TipWindow", "cancelBtn", "Later"},
    {"Tarnwick_M", "btnLowMem_Reboot.Caption", "Reboot"},
    {"Settings_M", "Apply_M", "Apply"},
    {"Settings_M", "M_MsgBoxNow", "Now"},
    {"TSL_Feedback", "lblTitle.Caption", "Feedback"},
    {"TSL_Feedback", "lblRequestType.Caption", "Request Type:"},
    {"TSL_Feedback", "lblEmailAddr.Caption", "Email Address:"},
    {"TSL_Feedback", "chkSend.Caption", "Also send us the debug file for investigation."},
    {"TSL_Feedback", "lblPrivacy.Caption", "Privacy Policy"},
    {"TSL_Feedback", "ButtonAdd.Caption", "Attachments"},
    {"TSL_Feedback", "btnSend.Caption", "Send"},
    {"TSL_Feedback", "lbl_text.Caption",
     "Please describe your suggestions or encountered issues in detail to help us improve our product. (At least %s "
     "characters)"},
    {"TSL_Feedback", "lblBodyDesc.Caption", "Description:"},
    {"TSL_Feedback", "edtMail.TextHint", "Please enter your valid email address here"},
    {"TSL_Feedback", "ComboBox_Subject.Items[0]", "I love it"},
    {"TSL_Feedback", "ComboBox_Subject.Items[1]", "Suggestions"},
    {"TSL_Feedback", "ComboBox_Subject.Items[2]", "Account issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[3]", "Boxes issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[4]", "Wallpapers issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[5]", "Personalization issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[6]", "Widgets issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[7]", "Mossling issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[8]", "Parlo issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[9]", "Search issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[10]", "Screenshot issues"},
    {"TSL_Feedback", "ComboBox_Subject.Items[11]", "Others"},
    // The program's own text begins with a blank; values in language files are read trimmed,
    // so the file holds it without (the program adds nothing back: the message reads the same).
    {"TSL_Feedback", "M_ErrEmail", "Please make sure your email address is correct so that we can get back to you."},
    {"TSL_Feedback", "M_EptDescription", "A description is required."},
    {"TSL_Feedback", "M_MrDescription", "Feedback must be at least %s characters."},
    {"TSL_Feedback", "M_Loading", "Sending feedback..."},
    {"TSL_Feedback", "M_Thanks", "Thanks for your feedback. We will respond as soon as possible."},
    {"TSL_Feedback", "M_SendFailed", "Failed to send your feedback. Please click OK to submit an online feedback."},
    {"TSL_Feedback", "M_OutCount", "Sorry, you cannot upload more than 5 files."},
    {"TSL_Feedback", "M_OutMem",
     "Failed to add attachment as the file size exceeds the maximum size limit of %s MB."},
    {"TSL_Feedback", "RemoveAll.Caption", "Remove All"},
    {"TSL_ScheduleCommon", "M_Remove", "Remove"},
};

// Turns the table's UTF-8 literals into the UTF-16 strings the language classes take.
String U(const char* s) { return rtl::Utf8ToString(s); }

// Together the two halves prove equality: the loop shows that each row is in the file, and the
// equal totals then leave no room for another key.
TEST(LanguageFiles, EnglishTextsAreTheProgramsTexts)
{
    foundation::TLanguage lang(u"TSL", kDir);
    // ASSERT ends the test here, since without the language each row below would fail for the same
    // reason.
    ASSERT_TRUE(lang.SetLanByName(u"English"));
    EXPECT_EQ(lang.GetCurrentRealLan(), u"English");
    for (const Text& t : kTexts) {
        // No row has the text "<missing>", so an absent key cannot pass by way of the default.
        EXPECT_EQ(rtl::StringToUtf8(lang.ReadString(U(t.Section), U(t.Key), u"<missing>")), t.English)
            << t.Section << "/" << t.Key;
        // GetM takes a key without a section, so it is tried only for rows of TSL_M, where it must
        // give the same text as ReadString.
        if (std::string(t.Section) == "TSL_M") EXPECT_EQ(rtl::StringToUtf8(lang.GetM(U(t.Key))), t.English) << t.Key;
    }
    // And nothing else: every key of the file is one of the program's.
    foundation::TExtIniFile ini;
    // Read again as a plain ini file, because listing sections and keys is done through this
    // class.
    ASSERT_TRUE(ini.TryLoadFromFile(kDir + u"/English.lng"));
    rtl::TStringList sections, keys;
    ini.ReadSections(sections);
    size_t count = 0;
    for (int s = 0; s < sections.Count(); ++s) {
        ini.ReadSection(sections[s], keys);
        // The sum relies on ReadSection replacing what keys held from the section before.
        count += size_t(keys.Count());
    }
    // A row entered twice in the table would also fail here, as the file's key would be counted
    // once and the table's rows twice.
    EXPECT_EQ(count, std::size(kTexts));
}

// The walk starts from the English keys, so a key found only in Chinese.lng is not looked at.
TEST(LanguageFiles, ChineseTranslatesEveryEnglishKey)
{
    foundation::TExtIniFile english, chinese;
    ASSERT_TRUE(english.TryLoadFromFile(kDir + u"/English.lng"));
    ASSERT_TRUE(chinese.TryLoadFromFile(kDir + u"/Chinese.lng"));
    rtl::TStringList sections, keys;
    english.ReadSections(sections);
    // Guards against passing on nothing: with no sections the loop would never run. The table
    // names eight sections, so more than five leaves some slack.
    ASSERT_GT(sections.Count(), 5);
    for (int s = 0; s < sections.Count(); ++s) {
        english.ReadSection(sections[s], keys);
        for (int k = 0; k < keys.Count(); ++k) {
            // With an empty default, a missing key and a key without a value fail alike.
            const String zh = chinese.ReadString(sections[s], keys[k], u"");
            EXPECT_FALSE(zh.empty()) << rtl::StringToUtf8(sections[s]) << "/" << rtl::StringToUtf8(keys[k]);
            // Placeholders survive translation.
            const String en = english.ReadString(sections[s], keys[k], u"");
            // Compares only whether %s occurs, not how often, and in both directions. M_OutMem has
            // it in English and so must have it in Chinese, while a plain text such as "Cancel"
            // must not gain one.
            EXPECT_EQ(en.find(u"%s") != String::npos, zh.find(u"%s") != String::npos) << rtl::StringToUtf8(keys[k]);
        }
    }
    // The same file once more through TLanguage, the class that picks a language by name.
    foundation::TLanguage lang(u"TSL", kDir);
    ASSERT_TRUE(lang.SetLanByName(u"Chinese"));
    // The language is selected as "Chinese" but reports its name in its own script; for English
    // the two names are the same.
    EXPECT_EQ(rtl::StringToUtf8(lang.GetCurrentRealLan()), "简体中文");
    EXPECT_EQ(rtl::StringToUtf8(lang.GetM(u"Lan_ButtonOK")), "确定");
}

// The program's face is "Segoe UI"; fontconfig's fallback list for it must have a glyph for every
// character of the Chinese texts, so none is drawn as a missing-glyph box.
TEST(LanguageFiles, ChineseTextsHaveGlyphs)
{
    ASSERT_TRUE(FcInit());
    // The language in the pattern makes fontconfig prefer fonts that cover simplified Chinese.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Segoe UI:lang=zh-cn"));
    // Both substitutions have to come before sorting: the first applies the configured rules, such
    // as aliases for a face that is not installed, and the second fills in what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcCharSet* coverage = nullptr;
    // Besides the sorted fonts this returns the union of their characters in coverage, so one
    // lookup answers for the whole fallback list. FcTrue drops fonts that add no character to
    // those before them.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, &coverage, &result);
    ASSERT_NE(fonts, nullptr);
    ASSERT_NE(coverage, nullptr);
    foundation::TExtIniFile chinese;
    ASSERT_TRUE(chinese.TryLoadFromFile(kDir + u"/Chinese.lng"));
    rtl::TStringList sections, values;
    chinese.ReadSections(sections);
    int missing = 0;
    for (int s = 0; s < sections.Count(); ++s) {
        chinese.ReadSectionValues(sections[s], values);
        // Looks up each UTF-16 unit by itself as a code point, which fits characters up to U+FFFF,
        // such as 确 at U+786E. Control characters below 0x20 are skipped, since they need no
        // glyph.
        for (int i = 0; i < values.Count(); ++i)
            for (char16_t c : values.ValueFromIndex(i))
                if (c >= 0x20 && !FcCharSetHasChar(coverage, c)) {
                    ++missing;
                    // ADD_FAILURE lets the loop go on, so one run lists each missing character
                    // with its whole entry. The cast to int makes the stream print the code as a
                    // number, here in hex.
                    ADD_FAILURE() << "no glyph for U+" << std::hex << int(c) << " in " << rtl::StringToUtf8(values[i]);
                }
    }
    // EXPECT does not leave the test, so the fontconfig objects below are released even when
    // glyphs are missing.
    EXPECT_EQ(missing, 0);
    // The character set, the font set and the pattern belong to the caller and have to be released
    // before FcFini closes the library.
    FcCharSetDestroy(coverage);
    FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    FcFini(); // the library's own caches, so leak checks see only ours
}

} // namespace
