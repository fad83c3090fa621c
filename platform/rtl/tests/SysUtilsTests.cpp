/*
 * Checks the system helpers: text, numbers, formatting, dates, files, paths, the tick clock and
 * libraries opened at run time. The first groups are mostly tables of input and expected output.
 * The file tests work in a fresh folder that is deleted when the test ends; two of them hook into
 * the middle of an atomic write and clear the hooks straight after it, so that later writes run
 * without them. The library tests open real system libraries and need a name that does not exist
 * as the counterpart.
 */
#include "platform/rtl/SysUtils.h"

#include "platform/rtl/OnDemandLibrary.h"

#include "platform/rtl/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rtl;

namespace {

using rtl_test::messageOf;

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string pattern = StringToUtf8(GetTempDir()) + "rtl-test-XXXXXX";
        m_path = Utf8ToString(::mkdtemp(pattern.data()));
    }
    ~TempFolder() { std::system(("rm -rf '" + StringToUtf8(m_path) + "'").c_str()); }
    String operator/(StringView name) const { return PathCombine(m_path, name); }
    const String& path() const { return m_path; }

private:
    String m_path;
};

} // namespace

TEST(Text, TrimRemovesBlanksAndControlCharacters)
{
    // Control characters include NUL. Strings that contain one are built with an explicit length,
    // since a plain literal would end at the first NUL. Blanks between letters stay.
    struct Case {
        String in, both, left, right;
    } cases[] = {
        {u" \t\r\n a b \x01\x1F", u"a b", u"a b \x01\x1F", u" \t\r\n a b"},
        {String(u"\0x\0", 3), u"x", String(u"x\0", 2), String(u"\0x", 2)},
        {u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0"}, // no-break space is kept
        {u"   ", u"", u"", u""},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.in), c.both);
        EXPECT_EQ(TrimLeft(c.in), c.left);
        EXPECT_EQ(TrimRight(c.in), c.right);
    }
}

TEST(Text, CaseSearchAndReplace)
{
    EXPECT_EQ(UpperCase(u"ab\u00E9"), u"AB\u00E9");            // ASCII only
    EXPECT_EQ(AnsiUpperCase(u"ab\u00E9\u0444"), u"AB\u00C9\u0424"); // every letter
    EXPECT_TRUE(SameText(u"Feedback", u"FEEDBACK"));
    // SameText folds ASCII letters only, so the accented pair differs here; the Ansi form in the
    // next line folds it.
    EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
    EXPECT_TRUE(AnsiSameText(u"\u00E9", u"\u00C9"));
    // Case is ignored: c comes before D although its character code is the larger one.
    EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
    // Positions count from zero: four letters, "feed", stand before the match.
    EXPECT_EQ(PosText(u"BACK", u"feedback"), 4u);
    // Flags of 0 replace the first match only; leaving the flags out, as two lines below, replaces
    // all of them.
    EXPECT_EQ(StringReplace(u"a-b-c", u"-", u"+", 0), u"a+b-c");
    EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"", rfReplaceAll | rfIgnoreCase), u"abc");
    EXPECT_EQ(StringReplace(u"aaa", u"a", u"aa"), u"aaaaaa"); // no re-scan of inserted text
    EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
    EXPECT_EQ(DequotedStr(u"\"a\"\"b\""), u"a\"b");
    EXPECT_EQ(SplitString(u"a||b|", u"|"), (std::vector<String>{u"a", u"", u"b", u""}));
}

TEST(Numbers, StrToIntDefTakesDecimalAndHexAndRefusesTheRest)
{
    // The default of -5 marks a refusal. Hexadecimal may fill all 32 bits, sign included, so
    // $FFFFFFFF is -1, while decimal 2147483648 is one too large. A sign must stand before the
    // prefix and makes the digits a magnitude: -$1F is -31, but -$FFFFFFFF would be -4294967295
    // and does not fit.
    struct Case {
        String text;
        int value;
    } cases[] = {
        {u"42", 42},       {u"  -17 ", -17},  {u"$1F", 31},        {u"0x1f", 31},
        {u"$FFFFFFFF", -1}, {u"0xFFFFFFFF", -1}, {u"2147483648", -5}, {u"-2147483648", INT32_MIN},
        {u"12a", -5},      {u"", -5},         {u"$", -5},          {u"1 2", -5},
        {u"+7", 7},        {u"0x", -5},       {u"1.0", -5},        {u"\uFF11", -5}, // a full-width digit
        {u"-$1F", -31},    {u"+0x1f", 31},    {u"-$", -5},         {u"+0x", -5},
        {u"$-1", -5},      {u"0x+1", -5},     {u"$ 1", -5},        {u"-$FFFFFFFF", -5},
        // Hexadecimal wider than 32 bits does not fit, even where its low 32 bits would.
        {u"$FFFFFFFFFFFFFFFF", -5}, {u"0xFFFFFFFF80000000", -5}, {u"$100000000", -5},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, -5), c.value) << StringToUtf8(c.text);
    EXPECT_EQ(StrToInt64Def(u"9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(StrToInt64Def(u"9223372036854775808", 0), 0);
    EXPECT_EQ(StrToInt64Def(u"$FFFFFFFFFFFFFFFF", 0), -1); // 64-bit hexadecimal fills the sign
    // The magnitude is 2 to the power of 63, which fits only with the minus sign.
    EXPECT_EQ(StrToInt64Def(u"-$8000000000000000", 0), INT64_MIN);
    EXPECT_EQ(StrToInt64Def(u"$10000000000000000", 0), 0);
    EXPECT_EQ(messageOf([] { StrToInt(u"abc"); }), "'abc' is not a valid integer value");
    EXPECT_EQ(IntToHex(255, 4), u"00FF");
    // The comma is no decimal separator, so the text is refused and the default returned.
    EXPECT_EQ(StrToFloatDef(u"1,5", -1), -1);
    EXPECT_EQ(StrToFloatDef(u" 2.5e1 ", -1), 25);
    EXPECT_EQ(FloatToStr(0.1), u"0.1");
}

TEST(Format, ClassLibraryForms)
{
    // An index also moves the running position: "%1:s %0:s %s" takes b, then a, then the argument
    // after index 0, which is b again. A star takes the width from the argument before the value,
    // so {4, 1} pads 1 to four characters. A negative int in hexadecimal shows its 32 bits, and
    // the tie 2.5 rounds to the even 2.
    struct Case {
        String format;
        std::initializer_list<FormatArg> args;
        String out;
    } cases[] = {
        {u"%s and %d", {u"text", 12}, u"text and 12"},
        {u"[%x] [%X]", {255, 255}, u"[FF] [FF]"},
        {u"%x", {-1}, u"FFFFFFFF"},
        {u"%.2f", {3.14159}, u"3.14"},
        {u"%.0f", {2.5}, u"2"},
        {u"[%-5s]", {u"ab"}, u"[ab   ]"},
        {u"[%5d]", {42}, u"[   42]"},
        {u"[%.3d]", {7}, u"[007]"},
        {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
        {u"[%*d]", {4, 1}, u"[   1]"},
        {u"%d%%", {50}, u"50%"},
        {u"[%d]%s", {0, u"boom"}, u"[0]boom"},
        {u"%.1f", {int64_t(3)}, u"3.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.out) << StringToUtf8(c.format);

    // Wrong types, missing arguments, unfinished specifiers and unknown letters all raise the same
    // exception. The width of 2 to the power of 40 has 32 zero low bits, so cutting it to an int
    // before the check would let it pass as 0.
    struct Bad {
        String format;
        std::initializer_list<FormatArg> args;
    } bad[] = {
        {u"%d", {u"text"}}, {u"%s", {1}}, {u"%d %d", {1}}, {u"%", {}}, {u"%q", {1}}, {u"%f", {u"x"}},
        {u"%*d", {1}}, {u"%*d", {u"4", 1}}, {u"%.*s", {}}, {u"%5", {1}}, {u"%2:d", {1}}, {u"%0:", {1}},
        // A width or precision from the arguments is held to the limit written ones have, so a
        // wild argument cannot ask for gigabytes of padding.
        {u"%*d", {1000000000, 1}}, {u"%.*d", {1000000000, 1}}, {u"%*d", {int64_t(1) << 40, 1}},
    };
    for (const auto& b : bad) EXPECT_THROW(Format(b.format, b.args), EConvertError) << StringToUtf8(b.format);
    EXPECT_EQ(messageOf([] { Format(u"%d", {u"x"}); }), "Format '%d' invalid or incompatible with argument");
}

TEST(DateTime, PatternsTheSystemUses)
{
    const TDateTime t = EncodeDateTime(2024, 2, 29, 13, 5, 9, 7);
    // The letter m is the month unless an hour stands before it; n is the minute in either place.
    // A single letter drops the leading zero, and am/pm at the end of a pattern changes the hour
    // in front of it from 13 to 1.
    struct Case {
        String pattern, out;
    } cases[] = {
        {u"yyyy-mm-dd hh:nn:ss.zzz", u"2024-02-29 13:05:09.007"},
        {u"mmddyyhhnnsszzz", u"022924130509007"},
        {u"hh:mm", u"13:05"},          // mm after an hour means minutes
        {u"h:m:s", u"13:5:9"},
        {u"d/m/yy", u"29/2/24"},
        {u"dddd, mmmm d", u"Thursday, February 29"},
        {u"ddd mmm", u"Thu Feb"},
        {u"hh 'mm' \"dd\"", u"13 mm dd"}, // quoted text is literal
        {u"h:nn am/pm", u"1:05 PM"},
        {u"z", u"7"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.out) << StringToUtf8(c.pattern);
    // The last millisecond of a day stays in that day.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", EncodeDateTime(1999, 12, 31, 23, 59, 59, 999)),
              u"1999-12-31 23:59:59.999");
    // Before the epoch the fraction still counts forward from midnight.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn", -1.25), u"1899-12-29 06:00");
    // Values outside the calendar (years 1 to 9999) and NaN decode to its nearest end (NaN to
    // day zero) instead of overflowing.
    struct Odd {
        // Days -693593 and 2958465 are the two ends of the calendar, and their .5 still decodes to
        // noon. Values beyond either end give the last millisecond of that end day, at the lower
        // end too.
        TDateTime value;
        String out;
    } odd[] = {
        {1e300, u"9999-12-31 23:59:59.999"},   {-1e300, u"0001-01-01 23:59:59.999"},
        {1e15, u"9999-12-31 23:59:59.999"},    {std::nan(""), u"1899-12-30 00:00:00.000"},
        {-693593.5, u"0001-01-01 12:00:00.000"}, {2958465.5, u"9999-12-31 12:00:00.000"},
    };
    for (const auto& o : odd) EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", o.value), o.out) << o.value;
    // A quote that is not closed makes the rest of the pattern literal.
    EXPECT_EQ(FormatDateTime(u"'unclosed", t), u"unclosed");
    // Runs longer than the longest known form fall back to that form: the full month and day
    // names, four digits of the year and three of the milliseconds.
    EXPECT_EQ(FormatDateTime(u"mmmmmm dddddd yyyyy zzzz", t), u"February Thursday 2024 007");
    const DateParts p = DecodeDateTime(t);
    // Days count from Sunday as 1, so Thursday is 5.
    EXPECT_EQ(p.dayOfWeek, 5);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
}

namespace {
// Read by the hook in the next test, which captures nothing and so needs a global.
std::string g_seamFolder;
// Counts this process's open descriptors from the Linux proc folder. Reading that folder takes a
// descriptor itself, so the result is one too high; that cancels out when two counts are compared.
int OpenDescriptors()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
}
} // namespace

// Another thread making a folder while a file is written atomically: the seam runs it at the
// moment the temporary file is made, when the umask used to be 0.
TEST(Files, AtomicWritesNeverTouchTheUmask)
{
    TempFolder tmp;
    const mode_t saved = ::umask(022);
    // The path has to be ready before the write starts, because the hook uses it from inside the
    // write.
    g_seamFolder = ToSysPath(tmp / u"made-meanwhile");
    SetWriteFileAtomicSeamsForTests({[] { ::mkdir(g_seamFolder.c_str(), 0777); }, nullptr});
    const bool written = WriteFileAtomic(tmp / u"new.txt", "x", 1);
    SetWriteFileAtomicSeamsForTests({});
    // The mask can only be read by setting it: this call puts the old one back and returns the one
    // the write left behind.
    const mode_t during = ::umask(saved);
    // The checks wait until the hooks and the mask are restored, since a failed ASSERT leaves the
    // test at once.
    ASSERT_TRUE(written);
    EXPECT_EQ(during, 022u);
    struct stat st;
    ASSERT_EQ(::stat(g_seamFolder.c_str(), &st), 0);
    // 0777 without the bits of 022 is 0755; with a mask of 0 at that moment the folder would have
    // come out as 0777.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the folder made meanwhile got the umask";
    ASSERT_EQ(::stat(ToSysPath(tmp / u"new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Files, AtomicWriteWhoseSyncFailsClosesAndRemovesItsFile)
{
    TempFolder tmp;
    const String file = tmp / u"kept.txt";
    ASSERT_TRUE(WriteFileAtomic(file, "old", 3));
    const int before = OpenDescriptors();
    // The second hook stands in for the sync and fails as a disk error would, after the new file
    // has been opened.
    SetWriteFileAtomicSeamsForTests({nullptr, [](int) { errno = EIO; return -1; }});
    const bool written = WriteFileAtomic(file, "new", 3);
    SetWriteFileAtomicSeamsForTests({});
    EXPECT_FALSE(written);
    // The cause has to survive the cleanup, although closing and removing the file come after the
    // failed sync.
    EXPECT_EQ(GetLastError(), EIO);
    EXPECT_EQ(OpenDescriptors(), before) << "the descriptor is closed";
    EXPECT_EQ(*ReadFileBytes(file), (Bytes{'o', 'l', 'd'}));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(ToSysPath(tmp.path()))) entries += e.is_regular_file();
    // Only the old file is left, so the temporary one is gone.
    EXPECT_EQ(entries, 1);
}

TEST(Files, ForceDirectoriesAtomicWritesAndRenames)
{
    TempFolder tmp;
    const String deep = tmp / u"a/b/c\u00E9";
    EXPECT_TRUE(ForceDirectories(deep + u"/"));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep)); // already there
    const String file = tmp / u"f.txt";
    ASSERT_TRUE(WriteFileAtomic(file, "one", 3));
    EXPECT_FALSE(ForceDirectories(file + u"/sub")); // a file is in the way

    // A rewrite keeps the file's permissions and leaves no temporary file behind.
    ::chmod(ToSysPath(file).c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(file, "two!", 4));
    struct stat st;
    ASSERT_EQ(::stat(ToSysPath(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FileSizeOf(file), 4);
    EXPECT_EQ(*ReadFileBytes(file), (Bytes{'t', 'w', 'o', '!'}));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(ToSysPath(tmp.path()))) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    // The write does not create missing folders; it fails.
    EXPECT_FALSE(WriteFileAtomic(tmp / u"missing/x.txt", "x", 1));

    // A link at the name is replaced, never written through: its target keeps its bytes.
    const String target = tmp / u"target.txt", link = tmp / u"settings.lnk";
    ASSERT_TRUE(WriteFileAtomic(target, "old", 3));
    ::chmod(ToSysPath(target).c_str(), 0600);
    ASSERT_EQ(::symlink(ToSysPath(target).c_str(), ToSysPath(link).c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(link, "new", 3));
    // lstat looks at the name itself, where stat would follow a link and could not tell a link
    // from a plain file.
    ASSERT_EQ(::lstat(ToSysPath(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u); // no wider than the file it stood for
    EXPECT_EQ(*ReadFileBytes(link), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(*ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    DeleteFile(link);
    DeleteFile(target);

    // Renaming never replaces an existing file (nor a dangling link).
    const String other = tmp / u"g.txt";
    ASSERT_TRUE(WriteFileAtomic(other, "g", 1));
    EXPECT_FALSE(RenameFile(file, other));
    EXPECT_EQ(GetLastError(), EEXIST);
    // A check that follows links would find nothing at this name, as the target does not exist;
    // the rename still has to see that it is taken.
    ASSERT_EQ(::symlink("/nonexistent-target", ToSysPath(tmp / u"link").c_str()), 0);
    EXPECT_FALSE(RenameFile(file, tmp / u"link"));
    EXPECT_TRUE(RenameFile(file, tmp / u"h.txt"));
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(FileExists(tmp / u"h.txt"));
    EXPECT_FALSE(RenameFile(file, tmp / u"i.txt")); // the source is gone

    EXPECT_TRUE(DeleteFile(other));
    EXPECT_FALSE(DeleteFile(other));
    // Zero is a valid size, so a missing file is reported as -1.
    EXPECT_EQ(FileSizeOf(other), -1);
    EXPECT_FALSE(FileAge(other));
    EXPECT_TRUE(FileAge(tmp / u"h.txt"));
}

TEST(Paths, PiecesOfAPath)
{
    // The folder keeps its trailing slash and the directory drops it, except for the root, where
    // the slash is all there is. The extension starts at the last dot of the name alone: "/a.b/c"
    // has none, and "c.tar.gz" has ".gz".
    struct Case {
        String path, name, folder, dir, ext;
    } cases[] = {
        {u"/a/b/c.txt", u"c.txt", u"/a/b/", u"/a/b", u".txt"},
        {u"c.tar.gz", u"c.tar.gz", u"", u"", u".gz"},
        {u"/a.b/c", u"c", u"/a.b/", u"/a.b", u""},
        {u"/x", u"x", u"/", u"/", u""},
        {u"/a/b/", u"", u"/a/b/", u"/a/b", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << StringToUtf8(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << StringToUtf8(c.path);
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << StringToUtf8(c.path);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << StringToUtf8(c.path);
    }
    // The dot belongs to the folder, so the new extension is appended and nothing is cut off.
    EXPECT_EQ(ChangeFileExt(u"/a.b/c", u".zip"), u"/a.b/c.zip");
    EXPECT_EQ(ChangeFileExt(u"/a/c.txt", u""), u"/a/c");
    EXPECT_EQ(ExpandFileName(u"/a/./b/../c"), u"/a/c");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a//"), u"/a");
    // Exactly one slash joins the parts though both bring one, and a leading slash does not make
    // the second part start at the root.
    EXPECT_EQ(PathCombine(u"/a/", u"/b"), u"/a/b");
}

TEST(TickClock, AFakeClockDrivesEveryReaderAndGoesBackWhenItEnds)
{
    const uint64_t before = GetTickCount64();
    {
        TFakeTickClock clock(0xFFFFFFF0ull);
        EXPECT_EQ(GetTickCount64(), 0xFFFFFFF0ull);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
        clock.Advance(0x20);
        // 0xFFFFFFF0 + 0x20 is 0x100000010; the 32-bit reader keeps the low half, 0x10.
        EXPECT_EQ(GetTickCount64(), 0x1'0000'0010ull);
        EXPECT_EQ(GetTickCount(), 0x10u) << "the 32-bit tick wraps";
        EXPECT_THROW(TFakeTickClock second, EInvalidOperation);
        EXPECT_EQ(GetTickCount64(), 0x1'0000'0010ull) << "a refused second clock leaves the first in place";
        // The system reader goes on showing the real clock while a fake one is in place.
        EXPECT_GE(SystemTickCount64(), before);
    }
    const uint64_t after = GetTickCount64();
    EXPECT_GE(after, before);
    // The fake clock stood about 50 days after zero; a difference of under a minute shows that
    // readers are back on the real clock.
    EXPECT_LT(after - before, 60000u);
    TFakeTickClock fromNow;
    EXPECT_GE(fromNow.Now(), after) << "by default the fake clock starts where the real one stands";
}

TEST(OnDemandLibrary, OpensTheFirstFileThatLoadsAndGivesNothingForWhatIsMissing)
{
    // The names are tried in order, and the first one does not exist.
    TOnDemandLibrary maths("libtsl-no-such-library.so.1", "libm.so.6");
    using Cos = double (*)(double);
    const Cos cosine = maths.Function<Cos>("cos");
    ASSERT_NE(cosine, nullptr) << "the fallback file opens when the first is missing";
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(maths.Function<Cos>("tsl_no_such_function"), nullptr);

    TOnDemandLibrary missing("libtsl-no-such-library.so.1");
    EXPECT_EQ(missing.Function<Cos>("cos"), nullptr);
    EXPECT_EQ(missing.Function<Cos>("cos"), nullptr) << "a library that did not open is not tried again";
}

TEST(OnDemandLibrary, AMissingRequiredLibraryOrFunctionEndsTheProgramAsTheLoaderWould)
{
    using Cos = double (*)(double);
    TOnDemandLibrary maths("libm.so.6");
    EXPECT_DOUBLE_EQ(maths.RequiredFunction<Cos>("cos")(0.0), 1.0);
    // EXPECT_EXIT runs the statement in a child process, so the exit ends only that child, and its
    // error output is matched against the text. 127 is the status the dynamic loader itself exits
    // with.
    EXPECT_EXIT(TOnDemandLibrary("libtsl-no-such-library.so.1").RequiredFunction<Cos>("cos"), testing::ExitedWithCode(127),
                "error while loading shared libraries: libtsl-no-such-library.so.1: cannot open shared object file");
    EXPECT_EXIT(maths.RequiredFunction<Cos>("tsl_no_such_function"), testing::ExitedWithCode(127),
                "symbol lookup error: libm.so.6: undefined symbol: tsl_no_such_function");
}

TEST(OnDemandLibrary, PreloadedLibrariesAreOpenBeforeTheirFirstCall)
{
    // A library that no test of this program links or opens, and one that is missing.
    const char* file = "libXdmcp.so.6";
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
    // In that case the preload could not be told apart from the earlier load, so the test is
    // skipped.
    if (void* loaded = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(loaded);
        GTEST_SKIP() << file << " is loaded already";
    }
    // Opens the library just to learn whether it is installed, and closes it at once so that this
    // probe does not hold it open.
    if (void* present = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) ::dlclose(present);
    else GTEST_SKIP() << file << " is not installed";
    PreloadLibraries({"libtsl-no-such-library.so.1", file});
    void* handle = nullptr;
    // Preloading happens on another thread, so the test polls, up to 2000 times with a millisecond
    // between tries. RTLD_NOLOAD keeps the poll from loading the library itself.
    for (int i = 0; i < 2000 && !(handle = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(handle, nullptr) << "opened on the preloading thread, past the missing file";
    ::dlclose(handle);
}
