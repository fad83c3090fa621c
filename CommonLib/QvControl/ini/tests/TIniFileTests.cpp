/*
 * Checks TIniFile against the bytes on disk. A test starts from a written image or from no file at
 * all, opens it, edits it and compares the file afterwards. Edits are expected in the file as soon
 * as the call returns, since no test flushes or destroys the object before comparing. The other
 * lines, the encoding and the line ends must survive an edit, which is why whole files are
 * compared and not just the values read back.
 */
#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/tests/IniTestUtil.h"

#include <sys/stat.h>

using namespace qv;
using namespace initest;
using rtl::Bytes;
using rtl::String;

namespace {
using ProfileFile = TempFolder;

// Adapts the listing methods, which fill a TStrings, to a vector that EXPECT_EQ can compare and
// print.
std::vector<String> Lines(const std::function<void(rtl::TStrings&)>& read)
{
    rtl::TStringList list;
    read(list);
    return list.ToVector();
}
} // namespace

TEST_F(ProfileFile, NewFileGetsTheUtf16Mark)
{
    // The folder cfg does not exist yet, so the constructor has to create it along with the file.
    TIniFile ini(Path("cfg/Config.ini"));
    EXPECT_EQ(ReadBytes("cfg/Config.ini"), (Bytes{0xFF, 0xFE}));
    ini.WriteString(u"Feedback", u"UserMail", u"a@b.c");
    EXPECT_EQ(ReadBytes("cfg/Config.ini"), Utf16Le(u"[Feedback]\r\nUserMail=a@b.c\r\n"));
    ini.WriteString(u"Main", u"Language", u"English");
    // A blank line sets the second section off from the first, while the first one follows the
    // mark directly.
    EXPECT_EQ(ReadBytes("cfg/Config.ini"), Utf16Le(u"[Feedback]\r\nUserMail=a@b.c\r\n\r\n[Main]\r\nLanguage=English\r\n"));
    EXPECT_EQ(ini.ReadString(u"feedback", u"usermail", u"-"), u"a@b.c");

    // An existing file of zero bytes is treated like a new one and gets the mark too.
    WriteBytes("empty.ini", {});
    TIniFile empty(Path("empty.ini"));
    EXPECT_EQ(ReadBytes("empty.ini"), (Bytes{0xFF, 0xFE}));
}

TEST_F(ProfileFile, EditsKeepEveryOtherLineByteForByte)
{
    const String original = u"; product settings\r\n"
                            u"\r\n"
                            u"[Main]\r\n"
                            u"  Language = English  \r\n"
                            u"unknown line\r\n"
                            u"; trailing comment of Main\r\n"
                            u"\r\n"
                            u"[Feedback]\r\n"
                            u"UserMail=\"old@x.y\"\r\n"
                            u"Other = 1\r\n";
    WriteBytes("Config.ini", Utf16Le(original));
    TIniFile ini(Path("Config.ini"));
    EXPECT_EQ(ReadBytes("Config.ini"), Utf16Le(original)); // opening changes nothing
    EXPECT_EQ(ini.ReadString(u"Main", u"Language", u"-"), u"English");
    EXPECT_EQ(ini.ReadString(u"Feedback", u"UserMail", u"-"), u"old@x.y"); // one pair of quotes removed

    ini.WriteString(u"Feedback", u"UserMail", u"new@x.y");
    // The new key goes below the last line of the section that is neither blank nor a comment, so
    // the trailing comment stays last. The header is found without regard to case and keeps its
    // own spelling.
    ini.WriteString(u"MAIN", u"Scale", u"1");
    ini.DeleteKey(u"Feedback", u"Other");
    EXPECT_EQ(ReadBytes("Config.ini"), Utf16Le(u"; product settings\r\n"
                                               u"\r\n"
                                               u"[Main]\r\n"
                                               u"  Language = English  \r\n"
                                               u"unknown line\r\n"
                                               u"Scale=1\r\n"
                                               u"; trailing comment of Main\r\n"
                                               u"\r\n"
                                               u"[Feedback]\r\n"
                                               u"UserMail=new@x.y\r\n"));

    // The header, the keys and the unknown line go, but comments and blank lines stay, even those
    // that stood inside the section.
    ini.EraseSection(u"main");
    EXPECT_EQ(ReadBytes("Config.ini"), Utf16Le(u"; product settings\r\n"
                                               u"\r\n"
                                               u"; trailing comment of Main\r\n"
                                               u"\r\n"
                                               u"[Feedback]\r\n"
                                               u"UserMail=new@x.y\r\n"));
}

TEST_F(ProfileFile, EncodingsAndLineEndsAreKept)
{
    // In the first case the file ends without a line break, so one is added before n, using the LF
    // the file already has. Plain ASCII without a mark takes the euro sign as UTF-8. A lone E9
    // byte is not valid UTF-8, so the last file counts as code page text and takes the euro sign
    // as the single byte 80.
    const struct {
        const char* name;
        Bytes before;
        Bytes after;
    } cases[] = {
        {"utf-8 bom, lf", Raw("\xEF\xBB\xBF# x\n[S]\nk=\xC3\xA9"), Raw("\xEF\xBB\xBF# x\n[S]\nk=\xC3\xA9\nn=\xE2\x82\xAC\n")},
        {"ascii, cr lf", Raw("[S]\r\nk=1\r\n"), Raw("[S]\r\nk=1\r\nn=\xE2\x82\xAC\r\n")},
        {"utf-16 be", Utf16Be(u"[S]\r\nk=1\r\n"), Utf16Be(u"[S]\r\nk=1\r\nn=\u20ac\r\n")},
        // The code page holds the euro sign: the file stays in the code page.
        {"ansi", Raw("[S]\r\nk=\xE9\r\n"), Raw("[S]\r\nk=\xE9\r\nn=\x80\r\n")},
    };
    for (const auto& c : cases) {
        WriteBytes("e.ini", c.before);
        TIniFile ini(Path("e.ini"));
        ini.WriteString(u"S", u"n", u"\u20ac");
        EXPECT_EQ(ReadBytes("e.ini"), c.after) << c.name;
        EXPECT_EQ(ini.ReadString(u"S", u"n", u"-"), u"\u20ac") << c.name;
    }

    // A character the code page lacks turns the file into UTF-16 LE rather than lose it.
    WriteBytes("a.ini", Raw("[S]\r\nk=\xE9\r\n"));
    TIniFile ini(Path("a.ini"));
    ini.WriteString(u"S", u"n", u"\u4e2d");
    // The whole file is converted, not just the new line: the old byte E9 becomes the UTF-16 unit
    // 00E9, and a mark is put in front.
    EXPECT_EQ(ReadBytes("a.ini"), Utf16Le(u"[S]\r\nk=\u00e9\r\nn=\u4e2d\r\n"));
}

TEST_F(ProfileFile, ListingsAndQueries)
{
    WriteBytes("l.ini", Utf16Le(u"[A]\r\nx=1\r\ny = 'q'\r\nx=2\r\nplain\r\n[B]\r\n[a]\r\nz=3\r\n"));
    TIniFile ini(Path("l.ini"));
    // The later [a] is the same name as [A] without case, so it is listed once, in the first
    // spelling.
    EXPECT_EQ(Lines([&](auto& s) { ini.ReadSections(s); }), (std::vector<String>{u"A", u"B"}));
    // A repeated key is listed each time it occurs, but "plain" has no equals sign and is no key.
    // The z under the second header is not reached.
    EXPECT_EQ(Lines([&](auto& s) { ini.ReadSection(u"a", s); }), (std::vector<String>{u"x", u"y", u"x"}));
    // The second x shows 1 and not 2, because the value listed is the one a look-up by name finds,
    // and that is the first match.
    EXPECT_EQ(Lines([&](auto& s) { ini.ReadSectionValues(u"A", s); }), (std::vector<String>{u"x=1", u"y=q", u"x=1"}));
    EXPECT_TRUE(ini.SectionExists(u"A"));
    // B has a header but no keys: ReadSections lists it, yet it does not count as existing.
    EXPECT_FALSE(ini.SectionExists(u"B"));
    EXPECT_TRUE(ini.ValueExists(u"A", u"Y"));
    EXPECT_FALSE(ini.ValueExists(u"A", u"z"));
    EXPECT_EQ(ini.ReadInteger(u"A", u"x", 0), 1);
    EXPECT_EQ(ini.ReadString(u"missing", u"x", u"dflt"), u"dflt");
    EXPECT_EQ(TIniFile::IniFileVersion(), u"TIniFileHelper v0.3k");
}

TEST_F(ProfileFile, LineBreaksCannotAddSectionsOrKeys)
{
    TIniFile ini(Path("x.ini"));
    ini.WriteString(u"S", u"v", u"a\r\n[Evil]\r\nk=1");
    // This name would read back as a section header, and the next one as key "a" with value "b=c".
    // Both writes are dropped, so v stays the only key.
    ini.WriteString(u"S", u"[k", u"v]");
    ini.WriteString(u"S", u"a=b", u"c");
    EXPECT_EQ(Lines([&](auto& s) { ini.ReadSections(s); }), (std::vector<String>{u"S"}));
    EXPECT_EQ(Lines([&](auto& s) { ini.ReadSection(u"S", s); }), (std::vector<String>{u"v"}));
    EXPECT_EQ(ini.ReadString(u"S", u"v", u"-"), u"a [Evil] k=1");
}

TEST_F(ProfileFile, FormatsAndReadOnlyFiles)
{
    TIniFile ini(Path("f.ini"));
    ini.WriteFloat(u"V", u"f", 0.1 + 0.2);
    ini.WriteBool(u"V", u"b", true);
    ini.WriteDateTime(u"V", u"d", rtl::EncodeDateTime(2021, 3, 7, 14, 5, 9, 42));
    ini.WriteInt64(u"V", u"i", -5);
    EXPECT_EQ(ReadBytes("f.ini"), Utf16Le(u"[V]\r\nf=0.3\r\nb=1\r\nd=03/07/2021 14:05:09:042\r\ni=-5\r\n"));
    // The sum was stored with fifteen digits, so what comes back is 0.3.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"V", u"f", 0), 0.3);
    EXPECT_EQ(ini.ReadInt64(u"V", u"i", 0), -5);

    // Mode 0444 lets nobody write. Opening adds the owner's write bit alone, which gives 0644.
    ASSERT_EQ(::chmod(rtl::ToSysPath(Path("f.ini")).c_str(), 0444), 0);
    TIniFile again(Path("f.ini")); // a read-only file is made writable, as the profile layer needs
    struct stat st{};
    ASSERT_EQ(::stat(rtl::ToSysPath(Path("f.ini")).c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    again.WriteString(u"V", u"b", u"0");
    EXPECT_FALSE(again.ReadBool(u"V", u"b", true));
    // Shows that the rewrites left no temporary or backup file in the folder.
    EXPECT_EQ(EntryCount(), 1u);
}
