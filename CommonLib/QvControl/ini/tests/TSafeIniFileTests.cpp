/*
 * Checks TSafeIniFile, which holds its sections in memory and exchanges them with streams or files
 * as a whole. Most tests load raw bytes through a memory stream, query or change the object and
 * compare the bytes it saves. The tests on TempFolder take the same path through real files, where
 * the binding to a path, the change state and the outcome of the first load decide whether the
 * destructor writes. Failed loads and saves are reported in LoadSaveFile_LastError instead of by
 * an exception, so a test reads that code right after the call.
 */
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/ini/tests/IniTestUtil.h"

#include <sys/stat.h>

using namespace qv;
using namespace initest;
using rtl::Bytes;
using rtl::String;

namespace {

// SaveToStream also runs EncryptStreamCallback, so with a callback set this returns the enciphered
// bytes and not the text.
Bytes Saved(TSafeIniFile& ini)
{
    rtl::TMemoryStream out;
    ini.SaveToStream(out);
    return out.Data();
}

// The bytes pass through DecryptStreamCallback when one is set, so it has to be assigned before
// this call.
void LoadBytes(TSafeIniFile& ini, const Bytes& bytes)
{
    rtl::TMemoryStream in(bytes);
    ini.LoadFromStream(in);
}

// A byte-wise XOR, standing in for a real cipher.
void XorStream(rtl::TStream& source, rtl::TStream& dest)
{
    // A source that was just written stands at its end, where ReadRemaining would find nothing.
    source.SetPosition(0);
    Bytes b = source.ReadRemaining();
    // Applying the same XOR twice restores the input, so one function serves as both encrypting
    // and decrypting callback.
    for (auto& c : b) c ^= 0x5A;
    dest.WriteBytes(b);
}

// Throws before touching either stream, to show that an error inside a callback ends up as an
// error code.
void FailingStream(rtl::TStream&, rtl::TStream&) { throw rtl::Exception(u"bad key"); }

using IniFile = TempFolder;

} // namespace

TEST(TSafeIniFile, TrimmedLinesSaveAsExactUtf16WithBom)
{
    TSafeIniFile ini;
    LoadBytes(ini, Raw("  [Main]  \r\n  Key = Value  \r\n"));
    EXPECT_EQ(ini.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(ini.ReadString(u"main", u"KEY", u"-"), u"Value");
    // Each section is followed by a blank line, the last one included, hence the two line ends at
    // the close. Blanks around the line and around the equals sign are gone.
    EXPECT_EQ(Saved(ini), Utf16Le(u"[Main]\r\nKey=Value\r\n\r\n"));

    // What was written reads back equal and writes the same bytes again.
    TSafeIniFile again;
    LoadBytes(again, Saved(ini));
    EXPECT_EQ(Saved(again), Saved(ini));
}

TEST(TSafeIniFile, EncodingsFollowTheByteOrderMark)
{
    const String text = u"[S]\r\nk=caf\u00e9 \u20ac\r\n";
    const struct {
        const char* name;
        Bytes bytes;
        String expected;
    } cases[] = {
        {"utf-8 bom", Raw("\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9 \xE2\x82\xAC\r\n"), u"caf\u00e9 \u20ac"},
        {"utf-16 le", Utf16Le(text), u"caf\u00e9 \u20ac"},
        {"utf-16 be", Utf16Be(text), u"caf\u00e9 \u20ac"},
        {"ansi", Raw("[S]\nk=caf\xE9 \x80\n"), u"caf\u00e9 \u20ac"},
        // UTF-8 without a mark is read as the code page, byte by byte.
        {"utf-8 no bom", Raw("[S]\nk=\xC3\xA9"), u"\u00c3\u00a9"},
    };
    for (const auto& c : cases) {
        TSafeIniFile ini;
        LoadBytes(ini, c.bytes);
        EXPECT_EQ(ini.ReadString(u"S", u"k", u"-"), c.expected) << c.name;
        // The encoding of the source is not kept: whatever was loaded, the save is UTF-16 LE with
        // a mark.
        EXPECT_EQ(Saved(ini), Utf16Le(u"[S]\r\nk=" + c.expected + u"\r\n\r\n")) << c.name;
    }
}

TEST(TSafeIniFile, ParsingRules)
{
    TSafeIniFile ini;
    // Lines end in CR, LF or both here, and each form has to count as one break. The key before
    // the first header, the comments and the empty lines are dropped while parsing.
    LoadBytes(ini, Raw("orphan=1\r\n; comment\r[A]\r\n\r\n;x=2\nplain line\nk = 1\nk=2\n [A] \nk=3\n[ B ]\nk=v=w\n\tk2\t=\t\n"
                       "[C]\nc=1\x00[D]\nd=1"));
    rtl::TStringList sections;
    ini.ReadSections(sections);
    // A repeated header stays a separate entry and is not merged with the first, and the blanks
    // inside [ B ] are trimmed.
    EXPECT_EQ(sections.ToVector(), (std::vector<String>{u"A", u"A", u"B", u"C"}));
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"-"), u"1");  // first section, first line
    // Only the first equals sign separates key and value; the second belongs to the value.
    EXPECT_EQ(ini.ReadString(u"B", u"k", u"-"), u"v=w");
    EXPECT_EQ(ini.ReadString(u"B", u"k2", u"-"), u"");
    EXPECT_EQ(ini.ReadString(u"C", u"c", u"-"), u"1");
    EXPECT_EQ(ini.ReadString(u"D", u"d", u"-"), u"-"); // after the NUL
    rtl::TStringList lines;
    ini.ReadSectionValues(u"A", lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<String>{u"plain line", u"k=1", u"k=2"}));
    // The list still holds the values from the call above, and ReadSection replaces them.
    ini.ReadSection(u"A", lines);
    // A line without an equals sign is kept and listed, but its key name is empty.
    EXPECT_EQ(lines.ToVector(), (std::vector<String>{u"", u"k", u"k"}));
    EXPECT_EQ(Saved(ini), Utf16Le(u"[A]\r\nplain line\r\nk=1\r\nk=2\r\n\r\n[A]\r\nk=3\r\n\r\n[B]\r\nk=v=w\r\nk2=\r\n\r\n[C]\r\nc=1\r\n\r\n"));
}

TEST(TSafeIniFile, WritesLandWhereReadsLook)
{
    TSafeIniFile ini;
    LoadBytes(ini, Raw("[A]\nk=1\n[B]\n[A]\nk=3\n"));
    // The last header parsed repeats "A"; the write must still go to the first "A".
    ini.WriteString(u"A", u"k", u"9");
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"-"), u"9");
    ini.WriteString(u"a", u"K", u"10"); // other case: found without case
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"-"), u"10");
    // Blanks around a value are kept in memory, as trimming is a matter of parsing.
    ini.WriteString(u"New", u"x", u" spaced ");
    EXPECT_EQ(ini.ReadString(u"new", u"x", u"-"), u" spaced ");
    ini.EraseSection(u"New"); // drops the cached index
    // After the erase this must create the section anew. An index remembered from before would
    // point at a place that no longer holds it.
    ini.WriteString(u"New", u"y", u"2");
    EXPECT_EQ(ini.ReadString(u"New", u"y", u"-"), u"2");
    EXPECT_EQ(ini.ReadString(u"New", u"x", u"-"), u"-");
}

TEST(TSafeIniFile, AllowSameIdentAppends)
{
    TSafeIniFile ini;
    ini.AllowSameIdent = true;
    ini.WriteString(u"S", u"k", u"1");
    // With the flag set a write adds a line instead of replacing one, while a read still returns
    // the first match.
    ini.WriteString(u"S", u"k", u"2");
    EXPECT_EQ(ini.ReadString(u"S", u"k", u"-"), u"1");
    EXPECT_EQ(Saved(ini), Utf16Le(u"[S]\r\nk=1\r\nk=2\r\n\r\n"));
    ini.AllowSameIdent = false;
    // With the flag off again the first k is replaced and the second stays, so the file reads k=3
    // and then k=2.
    ini.WriteString(u"S", u"k", u"3");
    EXPECT_EQ(Saved(ini), Utf16Le(u"[S]\r\nk=3\r\nk=2\r\n\r\n"));
}

TEST(TSafeIniFile, CaseSensitiveAppliesToSectionsAndKeys)
{
    TSafeIniFile ini;
    LoadBytes(ini, Raw("[Main]\nKey=1\n"));
    // Set after the load, so the switch has to change look-ups over lines that are already in
    // memory.
    ini.SetCaseSensitive(true);
    EXPECT_EQ(ini.ReadString(u"main", u"Key", u"-"), u"-");
    EXPECT_EQ(ini.ReadString(u"Main", u"key", u"-"), u"-");
    EXPECT_EQ(ini.ReadString(u"Main", u"Key", u"-"), u"1");
    ini.WriteString(u"main", u"Key", u"2");
    // "main" no longer matches "Main", so the write above added a second section.
    EXPECT_EQ(ini.Sections()->Count(), 2);
}

TEST(TSafeIniFile, LineBreaksCannotAddSectionsOrKeys)
{
    TSafeIniFile ini;
    ini.WriteString(u"S", u"mail", u"a@b.c\r\n[Evil]\r\nx=1");
    // Section names are flattened as well. The header is then saved as [S [T]] and reads back as
    // the one name "S [T]", because the last bracket closes it.
    ini.WriteString(u"S\n[T]", u"k", u"v");
    ini.WriteString(u"S", u"[x", u"y]");  // would read back as a section header
    ini.WriteString(u"S", u"a=b", u"c");  // would read back as another key
    // The lengths are explicit so that the NUL is part of the strings. It becomes a blank in the
    // key and in the value.
    ini.WriteString(u"S", String(u"n\0m", 3), String(u"v\0w", 3));

    TSafeIniFile back;
    // Parsing the saved text again is the real check, since a name or value that broke its line
    // would show up here as an extra section or key.
    LoadBytes(back, Saved(ini));
    rtl::TStringList sections;
    back.ReadSections(sections);
    EXPECT_EQ(sections.ToVector(), (std::vector<String>{u"S", u"S [T]"}));
    rtl::TStringList keys;
    back.ReadSection(u"S", keys);
    EXPECT_EQ(keys.ToVector(), (std::vector<String>{u"mail", u"n m"}));
    EXPECT_EQ(back.ReadString(u"S", u"mail", u"-"), u"a@b.c [Evil] x=1");
    EXPECT_EQ(back.ReadString(u"S", u"n m", u"-"), u"v w");
    // What was kept in memory equals what reads back.
    EXPECT_EQ(ini.ReadString(u"S", u"mail", u"-"), back.ReadString(u"S", u"mail", u"-"));
}

TEST(TSafeIniFile, SetStringsSplitsEmbeddedLineBreaks)
{
    rtl::TStringList list;
    list.Add(u"[A]\r\nk=1");
    // The end of a list entry counts as a line break but not as the end of a section, so x=2 still
    // belongs to the A opened in the entry before.
    list.Add(u"x=2\n[B]\ry=3");
    TSafeIniFile ini;
    ini.SetStrings(list);
    EXPECT_EQ(Saved(ini), Utf16Le(u"[A]\r\nk=1\r\nx=2\r\n\r\n[B]\r\ny=3\r\n\r\n"));
}

TEST(TSafeIniFile, ValueFormats)
{
    TSafeIniFile ini;
    ini.WriteFloat(u"V", u"f", 1.5);
    ini.WriteBool(u"V", u"t", true);
    ini.WriteBool(u"V", u"n", false);
    ini.WriteInteger(u"V", u"i", -12);
    ini.WriteInt64(u"V", u"big", INT64_MAX);
    ini.WriteDateTime(u"V", u"d", rtl::EncodeDateTime(2021, 3, 7, 14, 5, 9, 42));
    // Stores the bits of the double as a decimal integer, so the value comes back exactly and not
    // rounded to milliseconds.
    ini.WriteDateTimeAsInt(u"V", u"di", 1.0);
    EXPECT_EQ(Saved(ini), Utf16Le(u"[V]\r\nf=1.5\r\nt=1\r\nn=0\r\ni=-12\r\nbig=9223372036854775807\r\n"
                                  u"d=03/07/2021 14:05:09:042\r\ndi=4607182418800017408\r\n\r\n"));
    EXPECT_EQ(ini.ReadInt64(u"V", u"big", 0), INT64_MAX);
    EXPECT_EQ(rtl::DecodeDateTime(ini.ReadDateTime(u"V", u"d", 0)).millisecond, 42);
    EXPECT_EQ(ini.ReadDateTimeFromInt(u"V", u"di", 0), 1.0);

    LoadBytes(ini, Raw("[R]\nf=2,25\nh=0x1F\nbare=0x\nb=7\nbad=x\nempty=\n"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"R", u"f", 0), 2.25);
    EXPECT_EQ(ini.ReadInt64(u"R", u"h", -1), 31);
    EXPECT_EQ(ini.ReadInteger(u"R", u"h", -1), 31);
    // A prefix without digits is no number, so the default is returned instead of 0.
    EXPECT_EQ(ini.ReadInt64(u"R", u"bare", -1), -1);
    // 7 reads as true, so a flag in the file need not be exactly 1.
    EXPECT_TRUE(ini.ReadBool(u"R", u"b", false));
    EXPECT_TRUE(ini.ReadBool(u"R", u"bad", true));
    EXPECT_EQ(ini.ReadInteger(u"R", u"bad", 5), 5);
    // The key exists but is empty, and a float read then gives the default, whereas ReadString
    // returns the empty value.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"R", u"empty", 4.5), 4.5);
    EXPECT_EQ(ini.ReadDateTime(u"R", u"bad", 3.0), 3.0);
    EXPECT_EQ(ini.ReadDateTimeFromInt(u"R", u"empty", 3.0), 3.0);
}

TEST(TSafeIniFile, BinaryStreamsAsHex)
{
    TSafeIniFile ini;
    // The leading zero byte would be lost if the data were handled as text or as one number. Each
    // byte takes two digits, so three bytes make "00AB7F".
    rtl::TMemoryStream in(Bytes{0x00, 0xAB, 0x7F});
    ini.WriteBinaryStream(u"B", u"blob", in);
    EXPECT_EQ(ini.ReadString(u"B", u"blob", u""), u"00AB7F");
    rtl::TMemoryStream out;
    // The result is the number of bytes decoded, not the number of hex digits.
    EXPECT_EQ(ini.ReadBinaryStream(u"B", u"blob", out), 3);
    EXPECT_EQ(out.Data(), (Bytes{0x00, 0xAB, 0x7F}));
}

TEST(TSafeIniFile, KeysAndSectionsQueries)
{
    TSafeIniFile ini;
    LoadBytes(ini, Raw("[A]\nk=1\nj=2\n[Empty]\n"));
    EXPECT_TRUE(ini.SectionExists(u"a"));
    EXPECT_FALSE(ini.SectionExists(u"Empty")); // a section without lines counts as missing
    EXPECT_TRUE(ini.ValueExists(u"A", u"J"));
    ini.DeleteKey(u"A", u"k");
    EXPECT_FALSE(ini.ValueExists(u"A", u"k"));
    EXPECT_EQ(ini.ReadString(u"A", u"j", u"-"), u"2");
    ini.Clear();
    EXPECT_EQ(ini.Sections()->Count(), 0);
    EXPECT_TRUE(ini.IniChanged());
}

TEST(TSafeIniFile, CipherRoundTripThroughBothCallbacks)
{
    TSafeIniFile ini;
    ini.EncryptStreamCallback = XorStream;
    ini.WriteString(u"Account", u"token", u"s3cr3t");
    const Bytes cipher = Saved(ini); // the stream gets the enciphered text
    Bytes plain = Utf16Le(u"[Account]\r\ntoken=s3cr3t\r\n\r\n");
    ASSERT_EQ(cipher.size(), plain.size());
    for (auto& c : plain) c ^= 0x5A;
    EXPECT_EQ(cipher, plain);

    TSafeIniFile reader;
    // Must be set before the load, which deciphers the bytes before it parses them.
    reader.DecryptStreamCallback = XorStream;
    LoadBytes(reader, cipher);
    EXPECT_EQ(reader.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(reader.ReadString(u"account", u"token", u"-"), u"s3cr3t");
}

TEST_F(IniFile, CipherRoundTripThroughFiles)
{
    {
        TSafeIniFile ini(Path("user.dat"), nullptr, XorStream, XorStream);
        ini.WriteString(u"User", u"name", u"\u00e9ric");
    } // saved by the destructor
    const Bytes stored = ReadBytes("user.dat");
    ASSERT_FALSE(stored.empty());
    // The plain text starts with the mark byte FF, which the XOR turns into A5. Finding FF here
    // would mean the save went round the callback.
    EXPECT_NE(stored[0], 0xFF);
    TSafeIniFile ini(Path("user.dat"), nullptr, XorStream, XorStream);
    EXPECT_EQ(ini.ReadString(u"User", u"name", u"-"), u"\u00e9ric");
    // Loading in the constructor leaves the object unchanged, so the destructor has no reason to
    // write.
    EXPECT_FALSE(ini.IniChanged());
}

TEST_F(IniFile, ChangeStateAndDestructorSaves)
{
    WriteBytes("a.ini", Raw("[S]\nk=1\n"));
    { TSafeIniFile unchanged(Path("a.ini"), nullptr); }
    // A rewrite would be visible at once, as it would turn these bytes into UTF-16 with a mark.
    EXPECT_EQ(ReadBytes("a.ini"), Raw("[S]\nk=1\n")); // not rewritten

    {
        TSafeIniFile ini(Path("a.ini"), nullptr);
        EXPECT_FALSE(ini.IniChanged());
        ini.WriteString(u"S", u"k", u"2");
        EXPECT_TRUE(ini.IniChanged());
        // Saves and clears the change state. The erase and the write that follow set it again, so
        // the destructor saves once more, and only T remains.
        ini.UpdateFile();
        EXPECT_FALSE(ini.IniChanged());
        ini.EraseSection(u"S");
        EXPECT_TRUE(ini.IniChanged());
        ini.WriteString(u"T", u"x", u"1");
    }
    EXPECT_EQ(ReadBytes("a.ini"), Utf16Le(u"[T]\r\nx=1\r\n\r\n"));

    {
        TSafeIniFile plain;
        // Loading from a path does not bind the object to it; that takes the constructor with a
        // path, or Rename.
        plain.LoadFromFile(Path("a.ini"));
        EXPECT_TRUE(plain.IniChanged()); // a reload replaces the sections
        plain.WriteString(u"T", u"x", u"2");
    } // bound to no file: never writes
    EXPECT_EQ(ReadBytes("a.ini"), Utf16Le(u"[T]\r\nx=1\r\n\r\n"));

    TSafeIniFile renamed;
    renamed.WriteString(u"R", u"r", u"1");
    // Binds the object to the path, and with false the section written before is kept, so
    // UpdateFile has something to save.
    renamed.Rename(Path("b.ini"), false);
    renamed.UpdateFile();
    EXPECT_EQ(ReadBytes("b.ini"), Utf16Le(u"[R]\r\nr=1\r\n\r\n"));
}

TEST_F(IniFile, FailedConstructionLoadNeverOverwrites)
{
    WriteBytes("c.ini", Raw("[S]\nk=1\n"));
    {
        // The fourth argument is the decrypting callback, so the load fails inside the
        // constructor. The object then holds none of the file's content, and although the write
        // below changes it, saving it in the destructor would wipe out the file.
        TSafeIniFile ini(Path("c.ini"), nullptr, nullptr, FailingStream);
        EXPECT_NE(ini.LoadSaveFile_LastError, 0u);
        ini.WriteString(u"S", u"k", u"2");
    }
    EXPECT_EQ(ReadBytes("c.ini"), Raw("[S]\nk=1\n"));
}

TEST_F(IniFile, FailedLoadKeepsContentMissingFileEmpties)
{
    WriteBytes("d.ini", Raw("[S]\nk=1\n"));
    TSafeIniFile ini;
    ini.LoadFromFile(Path("d.ini"));
    // The content of the first load is in place when the second one fails, so the check on k shows
    // that sections are replaced only after a load has succeeded.
    ini.DecryptStreamCallback = FailingStream;
    ini.LoadFromFile(Path("d.ini"));
    EXPECT_NE(ini.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(ini.ReadString(u"S", u"k", u"-"), u"1");

    // A missing file is no error: the sections are emptied and the earlier code is reset to 0.
    ini.LoadFromFile(Path("missing.ini"));
    EXPECT_EQ(ini.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(ini.Sections()->Count(), 0);

    // LoadFromStream reports 1 and does not reset a previous code first.
    rtl::TMemoryStream in(Raw("[S]"));
    // The failing callback is still set, so this load fails too.
    ini.LoadFromStream(in);
    EXPECT_EQ(ini.LoadSaveFile_LastError, 1u);
}

TEST_F(IniFile, ConstructorCreatesMissingFileAndFolder)
{
    {
        // Given an encoding, the constructor starts the new file with that encoding's mark. With a
        // null encoding, as for plain.ini below, it creates a file of zero bytes.
        TSafeIniFile ini(Path("sub/dir/new.ini"), &rtl::TEncoding::Unicode());
        EXPECT_EQ(ini.LoadSaveFile_LastError, 0u);
    }
    EXPECT_EQ(ReadBytes("sub/dir/new.ini"), (Bytes{0xFF, 0xFE}));
    { TSafeIniFile ini(Path("plain.ini"), nullptr); }
    // ReadBytes gives an empty result for a missing file too, so existence has to be checked on
    // its own.
    EXPECT_TRUE(rtl::FileExists(Path("plain.ini")));
    EXPECT_TRUE(ReadBytes("plain.ini").empty());
}

TEST_F(IniFile, SaveIsAtomicAndKeepsPermissions)
{
    WriteBytes("ro.ini", Raw("[Old]\n"));
    // Replacing a file needs write permission on its folder, not on the file, so the save is
    // expected to work even at mode 0444.
    ASSERT_EQ(::chmod(rtl::ToSysPath(Path("ro.ini")).c_str(), 0444), 0);
    TSafeIniFile ini;
    ini.WriteString(u"New", u"k", u"v");
    ini.SaveToFile(Path("ro.ini"));
    EXPECT_EQ(ini.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(ReadBytes("ro.ini"), Utf16Le(u"[New]\r\nk=v\r\n\r\n"));
    struct stat st{};
    ASSERT_EQ(::stat(rtl::ToSysPath(Path("ro.ini")).c_str(), &st), 0);
    // The new file takes over the mode of the old one, unlike TIniFile, which makes a read-only
    // file writable.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(EntryCount(), 1u); // nothing left beside it

    // Saving creates the missing folders on the way to the file.
    ini.SaveToFile(Path("deep/er/x.ini"));
    EXPECT_EQ(ini.LoadSaveFile_LastError, 0u);
    EXPECT_EQ(ReadBytes("deep/er/x.ini"), Utf16Le(u"[New]\r\nk=v\r\n\r\n"));
}

TEST_F(IniFile, FailedSaveReportsAndLeavesOldFile)
{
    WriteBytes("file", Raw("x"));
    TSafeIniFile ini;
    ini.WriteString(u"S", u"k", u"v");
    ini.SaveToFile(Path("file/sub.ini")); // a file stands where the folder should be
    // A path that cannot be created gives a different code from the 1 that a failing callback
    // gives below.
    EXPECT_EQ(ini.LoadSaveFile_LastError, 3u);
    EXPECT_EQ(ReadBytes("file"), Raw("x"));

    ini.EncryptStreamCallback = FailingStream;
    WriteBytes("keep.ini", Raw("[K]\n"));
    // The callback throws before the target is replaced, so the old bytes have to be intact
    // afterwards.
    ini.SaveToFile(Path("keep.ini"));
    EXPECT_EQ(ini.LoadSaveFile_LastError, 1u);
    EXPECT_EQ(ReadBytes("keep.ini"), Raw("[K]\n"));
}

// Reordering the lines by any path (here a custom sort of the section list) must not leave the
// look-up hashes pointing at the old places.
TEST(TSafeIniFile, LookUpsFollowReorderedLines)
{
    TIniHashedStringList list;
    list.Add(u"b=1");
    list.Add(u"a=2");
    // Looking a name up before the sort lets the list build its hashes for the old order. Without
    // this line the checks below could pass on hashes first built after the sort.
    ASSERT_EQ(list.IndexOfName(u"a"), 1);
    // Compares whole lines, so "a=2" moves ahead of "b=1".
    list.CustomSort([](const rtl::TStringList& l, int x, int y) { return rtl::CompareStr(l.Get(x), l.Get(y)); });
    EXPECT_EQ(list.IndexOfName(u"a"), 0);
    EXPECT_EQ(list.IndexOf(u"b=1"), 1);
    // A second way to reorder: the swap puts the lines back, and both look-ups have to follow
    // again.
    list.Exchange(0, 1);
    EXPECT_EQ(list.IndexOfName(u"a"), 1);
    EXPECT_EQ(list.IndexOf(u"b=1"), 0);

    TSafeIniFile ini;
    ini.WriteString(u"Zeta", u"k", u"z");
    ini.WriteString(u"Alpha", u"k", u"a");
    // Fills the section look-up before the sort, for the same reason as above.
    ASSERT_EQ(ini.ReadString(u"Zeta", u"k", u""), u"z");
    ini.Sections()->CustomSort([](const rtl::TStringList& l, int x, int y) { return rtl::CompareStr(l.Get(x), l.Get(y)); });
    EXPECT_EQ(ini.ReadString(u"Zeta", u"k", u""), u"z");
    EXPECT_EQ(ini.ReadString(u"Alpha", u"k", u""), u"a");
    // A write has to find the moved section too; through an old index it would land in Alpha.
    ini.WriteString(u"Zeta", u"k2", u"z2");
    EXPECT_EQ(ini.ReadString(u"Zeta", u"k2", u""), u"z2");
}
