/*
 * Checks how INI-style language files are parsed, decoded, edited and saved, and how a language
 * object built on a folder of such files picks a language and serves its texts. The first group
 * feeds text or raw bytes to an ini object and reads the result back through its public calls. The
 * second group fills a temporary folder with .lng files, points a TLanguage at it, and selects a
 * language before looking up texts. Two tests also touch process-wide state, the user data folder
 * function and the shared text record, and put it back at their end.
 */
#include "foundation/lang/ExtIniFile.h"
#include "foundation/lang/Language.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace foundation;
using rtl::S;
using rtl::String;

namespace {

namespace fs = std::filesystem;

using tsltest::TempDir;

// Binary mode keeps CR LF and zero bytes exactly as given. The stream is a temporary, so the file
// is flushed and closed when the statement ends and can be loaded on the next line.
void WriteBytes(const String& file, const std::string& bytes)
{
    std::ofstream(rtl::ToSysPath(file), std::ios::binary) << bytes;
}

// Splits each UTF-16 unit low byte first, so U+4E2D becomes 2D 4E. Without the mark, a loader has
// only the bytes themselves to tell the encoding from.
std::string Utf16Le(const String& text, bool bom)
{
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// High byte first, so U+4E2D becomes 4E 2D. The mark FE FF is always written here.
std::string Utf16Be(const String& text)
{
    std::string out("\xFE\xFF", 2);
    for (char16_t c : text) {
        out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// Goes through a string list rather than a file or stream, so these tests cover the line rules
// apart from encoding detection. It returns the object it was given, not a copy.
TExtIniFile& Parsed(TExtIniFile& ini, const char* utf8)
{
    rtl::TStringList lines;
    lines.SetText(S(utf8));
    ini.SetStrings(lines);
    return ini;
}

} // namespace

TEST(ExtIniFile, ParsingRules)
{
    TExtIniFile ini;
    Parsed(ini,
           "orphan=before any section\n"
           "[ Main ]\n"
           "   name  =  value with blanks   \n"
           "two=a=b\n"
           "empty=\n"
           "; comment=no\n"
           "#hash=yes\n"
           "[broken\n"
           "quoted=\"kept\"\n"
           "bare line\n"
           "dup=first\n"
           "dup=second\n"
           "[main]\n"
           "dup=other section\n"
           "\t[Other]\t\n"
           "k=v\n");
    struct Case { const char16_t *section, *key, *expected; };
    // The "<default>" marker separates a missing key from an empty value: "empty" must give ""
    // while "bare line" must give the marker. A broken header does not end its section, so
    // "quoted" after it still belongs to Main.
    const Case cases[] = {
        {u"Main", u"name", u"value with blanks"},
        {u"Main", u"two", u"a=b"},
        {u"Main", u"empty", u""},
        {u"Main", u"; comment", u"<default>"},
        {u"Main", u"#hash", u"yes"},
        {u"Main", u"[broken", u"<default>"},
        {u"Main", u"quoted", u"\"kept\""},
        {u"Main", u"bare line", u"<default>"},
        {u"MAIN", u"DUP", u"first"},
        {u"Other", u"k", u"v"},
        {u"", u"orphan", u"<default>"},
        {u"Missing", u"k", u"<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, u"<default>"), c.expected) << rtl::StringToUtf8(c.key);

    rtl::TStringList names;
    ini.ReadSections(names);
    // Sections that differ only in case are listed separately and not merged, although a lookup
    // without case reaches only the first of them.
    EXPECT_EQ(names.ToVector(), (std::vector<String>{u"Main", u"main", u"Other"}));
    ini.ReadSection(u"Main", names);
    // The comment line is left out, but "[broken" and "bare line" each keep a place with an empty
    // name. Both "dup" lines are listed, though reading finds only the first.
    EXPECT_EQ(names.ToVector(), (std::vector<String>{u"name", u"two", u"empty", u"#hash", u"", u"quoted", u"", u"dup", u"dup"}));
    ini.ReadSectionValues(u"Main", names);
    EXPECT_EQ(names[0], u"name=value with blanks");
    EXPECT_EQ(names[4], u"[broken");
    EXPECT_EQ(names[6], u"bare line");
    // The list still holds the values of Main here, so a count of zero shows that an unknown
    // section clears it.
    ini.ReadSectionValues(u"nothing", names);
    EXPECT_EQ(names.Count(), 0);

    // The switch works on content already parsed. "MAIN" now matches nothing, and "main" reaches
    // the second section, which the first one hid before.
    ini.SetCaseSensitive(true);
    EXPECT_EQ(ini.ReadString(u"MAIN", u"name", u"-"), u"-");
    EXPECT_EQ(ini.ReadString(u"main", u"dup", u"-"), u"other section");
}

TEST(ExtIniFile, EditsActOnTheFirstMatch)
{
    TExtIniFile ini;
    Parsed(ini, "[S]\na=1\nb=2\na=3\n[S]\nc=4\n");
    // Section and key match without case, so this changes the first "a" in place. Had it added a
    // line instead, the delete below would not uncover the value 3.
    ini.WriteString(u"s", u"A", u"new");
    EXPECT_EQ(ini.ReadString(u"S", u"a", u""), u"new");
    ini.DeleteKey(u"S", u"a");
    EXPECT_EQ(ini.ReadString(u"S", u"a", u""), u"3") << "the second line is found once the first is gone";
    // Only the first [S] goes; the second one, with c=4, then answers for that name.
    ini.EraseSection(u"S");
    EXPECT_EQ(ini.ReadString(u"S", u"c", u""), u"4");
    ini.WriteString(u"New", u"k", u"v");
    // "v" is no number, so the caller's default 7 comes back. The value 12 below reads as itself,
    // and as true because it is not zero.
    EXPECT_EQ(ini.ReadInteger(u"New", u"k", 7), 7);
    ini.WriteString(u"New", u"n", u"12");
    EXPECT_EQ(ini.ReadInteger(u"New", u"n", 7), 12);
    EXPECT_TRUE(ini.ReadBool(u"New", u"n", false));

    rtl::TStringList lines;
    ini.GetStrings(lines);
    // The surviving second [S] comes first and the new section last, each followed by a blank
    // line.
    EXPECT_EQ(lines.Text(), u"[S]\r\nc=4\r\n\r\n[New]\r\nk=v\r\nn=12\r\n\r\n");
}

TEST(ExtIniFile, EncodingsWithAndWithoutByteOrderMark)
{
    TempDir dir;
    // The literal is split after \xA7 because a hex escape takes in all hex digits that follow,
    // and the "a" of "ais" is one.
    const String text = S("[Main]\r\nDisplayName=Fran\xC3\xA7" "ais \xE4\xB8\xAD\r\n");
    const String expected = S("Fran\xC3\xA7" "ais \xE4\xB8\xAD");
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"utf8-bom", "\xEF\xBB\xBF" + rtl::StringToUtf8(text)},
        {"utf8", rtl::StringToUtf8(text)},
        {"utf16le-bom", Utf16Le(text, true)},
        {"utf16le", Utf16Le(text, false)},
        {"utf16be-bom", Utf16Be(text)},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        TExtIniFile ini;
        EXPECT_TRUE(ini.TryLoadFromFile(dir / c.name)) << c.name;
        EXPECT_EQ(ini.ReadString(u"Main", u"DisplayName", u""), expected) << c.name;
    }
    // A lone E9 followed by CR is not valid UTF-8, so the text has to be read as single-byte
    // characters, where E9 is the letter that UTF-8 writes as C3 A9.
    WriteBytes(dir / "ansi", "[Main]\r\nDisplayName=Caf\xE9\r\n");
    TExtIniFile ansi;
    ansi.LoadFromFile(dir / "ansi");
    EXPECT_EQ(ansi.ReadString(u"Main", u"DisplayName", u""), S("Caf\xC3\xA9"));

    // Saving writes UTF-16 with its mark; loading it gives the same content.
    TExtIniFile saved;
    saved.LoadFromFile(dir / "utf8");
    saved.SaveToFile(dir / "saved.ini");
    std::ifstream in((dir.path / "saved.ini").string(), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
    TExtIniFile reloaded;
    reloaded.LoadFromFile(dir / "saved.ini");
    EXPECT_EQ(reloaded.ReadString(u"main", u"displayname", u""), expected);
}

TEST(ExtIniFile, FailedLoadsKeepTheContentAndDamageNeverCrashes)
{
    TempDir dir;
    TExtIniFile ini;
    Parsed(ini, "[A]\nk=v\n");
    ini.LoadFromFile(dir / "missing.lng");
    EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"v");
    ini.LoadFromFile(dir.Str()); // a folder
    EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"v");
    WriteBytes(dir / "other.lng", "[B]\nx=y\n");
    ini.LoadFromFile(dir / "other.lng");
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"gone"), u"gone") << "a load replaces everything";

    // The fixed seed gives the same 300 inputs on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 300; ++n) {
        std::string junk(random() % 200, '\0');
        // Draws from 16 bytes: ini syntax, line ends, pieces of byte-order marks, a cut-off UTF-8
        // lead byte and two letters. The explicit length is needed because the zero byte would
        // otherwise end the string early.
        for (char& c : junk) c = std::string("[]=;\r\n \xFF\xFE\xEF\xBB\xBF\0\xC3" "ab", 16)[random() % 16];
        rtl::TMemoryStream stream(rtl::Bytes(junk.begin(), junk.end()));
        TExtIniFile damaged;
        damaged.LoadFromStream(stream);
        // The result is ignored, since junk may by chance form this section and key; the call only
        // has to return. The section name below needs letters that the 16 bytes cannot produce, so
        // its fallback is certain.
        damaged.ReadString(u"a", u"b", u"fallback");
        EXPECT_EQ(damaged.ReadString(u"no such section", u"b", u"fallback"), u"fallback");
    }
}

// --- The language object ------------------------------------------------------------------------

namespace {

// A temporary folder whose files get a UTF-8 mark, so their encoding is never in question.
struct LanguageFolder : TempDir {
    void Add(const char* file, const char* utf8)
    {
        WriteBytes(*this / file, "\xEF\xBB\xBF" + std::string(utf8));
    }
};

// Shared by several tests: the count of four [TSL_M] lines and the two spellings of the break tag
// are both checked below, so an edit here can break tests far away.
const char* EnglishFile =
    "[Main]\nDisplayName=English (US)\n"
    "[TSL_M]\nLan_ButtonOK=Okay\nLan_ButtonClose=Shut\nM_Multi=one<br>two\nM_Empty=\n"
    "[TSL_Feedback]\nM_Thanks=Thanks<BR>for your feedback.\n"
    "[WallPaper]\nRemove_M=Take away\n[TSL_TipWindow]\ncancelBtn=Not now\n"
    "[Tarnwick_M]\nbtnLowMem_Reboot.Caption=Restart\n[Settings_M]\nApply_M=Use\nM_MsgBoxNow=At once\n";

} // namespace

TEST(Language, MissingLanguageFallsBackToEnglish)
{
    LanguageFolder dir;
    dir.Add("English.lng", EnglishFile);
    dir.Add("Deutsch.lng", "[TSL_M]\nLan_ButtonOK=Gut\n");
    TLanguage lang(u"TSL", dir.Str());
    // True means that some language was loaded, not that the requested one exists.
    EXPECT_TRUE(lang.SetLanByName(u"Klingon"));
    EXPECT_EQ(lang.GetCurrentLan(), u"English");
    EXPECT_EQ(lang.GetCurrentRealLan(), u"English (US)");
    EXPECT_EQ(lang.GetM(u"Lan_ButtonOK"), u"Okay");

    EXPECT_TRUE(lang.SetLanByName(u"deutsch")) << "file names compare without case";
    EXPECT_EQ(lang.GetM(u"lan_buttonok"), u"Gut");
    EXPECT_EQ(lang.GetCurrentRealLan(), u"deutsch") << "no DisplayName: the file name";

    // Names that are no plain file names never leave the folder.
    dir.Add("../outside.lng", "[TSL_M]\nLan_ButtonOK=Escaped\n");
    // The file does exist one level up, so getting English shows that the name was refused, not
    // that the file was missing.
    EXPECT_TRUE(lang.SetLanByName(u"../outside"));
    EXPECT_EQ(lang.GetCurrentLan(), u"English");
    // This file lies beside the temporary folder, not in it, so it is removed by name.
    fs::remove(dir.path.parent_path() / "outside.lng");
}

TEST(Language, WithoutFilesEverythingGivesTheDefaults)
{
    LanguageFolder dir;
    TLanguage lang(u"TSL", dir.Str());
    // With no English file either, the fallback has nothing to load and the call fails.
    EXPECT_FALSE(lang.SetLanByName(u"English"));
    EXPECT_EQ(lang.GetCurrentLan(), u"");
    EXPECT_EQ(lang.ReadString(u"TSL_Feedback", u"M_Thanks", u"Thank you"), u"Thank you");
    EXPECT_EQ(lang.GetM(u"Lan_ButtonOK"), u"");
    EXPECT_EQ(lang.GetM(u"Lan_ButtonOK", u"OK"), u"OK");
    EXPECT_TRUE(lang.GetLanNames().Empty());

    // A later failed load keeps what was loaded.
    dir.Add("English.lng", EnglishFile);
    ASSERT_TRUE(lang.SetLanByName(u"English"));
    fs::remove(dir.path / "English.lng");
    EXPECT_FALSE(lang.SetLanByName(u"English"));
    EXPECT_EQ(lang.GetM(u"Lan_ButtonOK"), u"Okay");
}

TEST(Language, LineBreaksMessagesAndSections)
{
    LanguageFolder dir;
    dir.Add("English.lng", EnglishFile);
    TLanguage lang(u"TSL", dir.Str());
    ASSERT_TRUE(lang.SetLanByName(u"English"));
    // ReadString turns the break tag into CR LF in either case, while GetM below hands out the
    // stored text unchanged.
    EXPECT_EQ(lang.ReadString(u"TSL_Feedback", u"M_Thanks", u""), u"Thanks\r\nfor your feedback.");
    EXPECT_EQ(lang.ReadString(u"TSL_M", u"M_Multi", u""), u"one\r\ntwo");
    EXPECT_EQ(lang.GetM(u"M_Multi"), u"one<br>two");
    EXPECT_EQ(lang.GetM(u"M_Empty", u"default"), u"") << "an empty value is a value";
    EXPECT_EQ(lang.GetMList().Count(), 4);
    auto lines = lang.GetLanMessage(u"Settings_M");
    EXPECT_EQ(lines->ToVector(), (std::vector<String>{u"Apply_M=Use", u"M_MsgBoxNow=At once"}));
    // An unknown section gives an empty list that can still be dereferenced, not a null result.
    EXPECT_EQ(lang.GetLanMessage(u"Nothing")->Count(), 0);
}

TEST(Language, FolderScanAndDisplayNames)
{
    LanguageFolder dir;
    dir.Add("English.lng", EnglishFile);
    dir.Add("Francais.LNG", "[Main]\nDisplayName=Fran\xC3\xA7" "ais\n[TSL_M]\nLan_ButtonOK=D'accord\n");
    dir.Add("notes.txt", "[Main]\n");
    TLanguage lang(u"TSL", dir.Str());
    // The extension is matched without case and cut off, and notes.txt is skipped. The display
    // names below follow the same order.
    EXPECT_EQ(lang.GetLanNames().ToVector(), (std::vector<String>{u"English", u"Francais"}));
    EXPECT_EQ(lang.GetLanRealNames().ToVector(), (std::vector<String>{u"English (US)", S("Fran\xC3\xA7" "ais")}));
    // Choosing by display name has no English fallback, unlike SetLanByName, so the current
    // language stays empty.
    EXPECT_FALSE(lang.SetLanByRealName(u"Esperanto"));
    EXPECT_EQ(lang.GetCurrentLan(), u"");
    // C3 87 is the capital of C3 A7, so the comparison must fold case beyond ASCII.
    EXPECT_TRUE(lang.SetLanByRealName(S("FRAN\xC3\x87" "AIS")));
    EXPECT_EQ(lang.GetM(u"Lan_ButtonOK"), u"D'accord");
}

TEST(Language, ConfiguredLanguageFromTheSettingsFile)
{
    TempDir data;
    EXPECT_EQ(GetConfigLanguageName(data.Str()), u"English") << "no settings file: the default";
    WriteBytes(data / "Config.ini", Utf16Le(u"[Main]\r\nLanguage=Deutsch\r\n[Feedback]\r\nUserMail=a@b.c\r\n", true));
    EXPECT_EQ(GetConfigLanguageName(data.Str()), u"Deutsch");
    WriteBytes(data / "Config.ini", "[Other]\nx=1\n");
    EXPECT_EQ(GetConfigLanguageName(data.Str()), u"English");
    // An empty folder name gives an empty result, not the English default.
    EXPECT_EQ(GetConfigLanguageName(String()), u"");

    // The lambda refers to the local folder object, so it must be taken out again before the test
    // returns.
    SetUserDataDirFunc([&] { return data.Str(); });
    WriteBytes(data / "Config.ini", "[Main]\nLanguage=Italiano\n");
    EXPECT_EQ(GetConfigLanguageName(), u"Italiano");
    SetUserDataDirFunc(nullptr);
}

TEST(Language, SharedTextsComeFromTheirSections)
{
    LanguageFolder dir;
    dir.Add("English.lng", EnglishFile);
    TLanguage lang(u"TSL", dir.Str());
    // The record is global: starting from fresh defaults keeps texts loaded elsewhere from
    // affecting the checks.
    LangStrings = TLangStrings{};
    // A null language is accepted and leaves the built-in texts in place.
    LoadLangStrings(nullptr);
    EXPECT_EQ(LangStrings.Lan_ButtonOK, u"OK");
    ASSERT_TRUE(lang.SetLanByName(u"English"));
    LoadLangStrings(&lang);
    EXPECT_EQ(LangStrings.Lan_ButtonOK, u"Okay");
    EXPECT_EQ(LangStrings.Lan_ButtonClose, u"Shut");
    EXPECT_EQ(LangStrings.Lan_WindowClose, u"Shut") << "one key feeds both texts";
    EXPECT_EQ(LangStrings.Remove_M, u"Take away");
    EXPECT_EQ(LangStrings.cancelBtn, u"Not now");
    EXPECT_EQ(LangStrings.btnLowMem_Reboot, u"Restart");
    EXPECT_EQ(LangStrings.Apply_M, u"Use");
    EXPECT_EQ(LangStrings.M_MsgBoxNow, u"At once");
    EXPECT_EQ(LangStrings.Lan_ButtonCancel, u"Cancel") << "missing keys keep the English default";
    LangStrings = TLangStrings{};
}
