/*
 * Drives TLogManage and TLogObj against real files in a temporary folder, reading the written
 * bytes back to judge the result. ReadLog takes the byte-order mark off and reports it, and Lines
 * cuts the rest at CR LF, so marks, stamps and line counts can be checked separately. HeldFile
 * plays a second writer through flock, while symbolic links and a lowered file-size limit create
 * the awkward disk states. Several tests set a tiny size limit so that the second write has to
 * rotate. The last test forks real writers and accounts for the lines they wrote.
 */
#include "foundation/log/Log.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

using namespace foundation;
using rtl::String;
using rtl::S;

namespace {

namespace fs = std::filesystem;

using tsltest::TempDir;

std::string ReadRaw(const String& file)
{
    // Binary mode keeps CR LF and the two-byte units exactly as stored. A file that cannot be
    // opened reads as an empty string, so the caller cannot tell it from an empty one.
    std::ifstream in(rtl::ToSysPath(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's text without the byte-order mark; `hadBom` tells whether it began with FF FE.
String ReadLog(const String& file, bool* hadBom = nullptr)
{
    std::string raw = ReadRaw(file);
    // The casts matter where char is signed: the byte FF would otherwise compare as -1 and not
    // match 0xFF.
    bool bom = raw.size() >= 2 && uint8_t(raw[0]) == 0xFF && uint8_t(raw[1]) == 0xFE;
    if (hadBom) *hadBom = bom;
    // Two raw bytes make one character and an odd last byte is dropped: 7 bytes give 3 characters.
    // The mark becomes one character, hence substr(1) below.
    String text(raw.size() / 2, u'\0');
    memcpy(text.data(), raw.data(), text.size() * 2);
    return bom ? text.substr(1) : text;
}

std::vector<std::string> Lines(const String& text)
{
    std::vector<std::string> lines;
    std::string utf8 = rtl::StringToUtf8(text);
    size_t start = 0;
    // For "a\r\nb\r\n" the finds at 1 and 4 give "a" and "b" and leave start at 6, the full size.
    // An unfinished last line is not returned but fails the check after the loop.
    for (size_t crlf; (crlf = utf8.find("\r\n", start)) != std::string::npos; start = crlf + 2)
        lines.push_back(utf8.substr(start, crlf - start));
    EXPECT_EQ(start, utf8.size()) << "text after the last CR LF";
    return lines;
}

// Group 1 is the text behind the stamp. The stamp takes 23 characters and two spaces follow, the
// 25 used in the size sums below.
const std::regex Stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*)$)");

// Holds the file open with its writer lock, as another writer would.
struct HeldFile {
    int fd;
    explicit HeldFile(const String& name)
    {
        fd = open(rtl::ToSysPath(name).c_str(), O_WRONLY | O_CREAT, 0644);
        // LOCK_NB makes a lock that is already taken fail the check at once instead of hanging the
        // test.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor also gives the lock up.
    ~HeldFile() { close(fd); }
};

} // namespace

TEST(LogManage, LinesAreStampedUtf16WithOneByteOrderMark)
{
    TempDir dir;
    TLogManage log;
    log.SetLogFile(dir / "app.log");
    log.WriteToLog(u"first");
    // Characters of two and three UTF-8 bytes show that the text survives the way to UTF-16 and
    // back.
    log.WriteToLog(S("zweite Zeile \xC3\xA4 \xE4\xB8\xAD"));
    // A single call with a line break inside yields two lines, so the four calls make the five
    // lines expected below.
    log.WriteToLog(u"one\r\ntwo");
    log.SetWriteDT(false);
    log.WriteToLog(u"plain");

    bool bom = false;
    String text = ReadLog(dir / "app.log", &bom);
    EXPECT_TRUE(bom);
    // ReadLog has already removed a leading mark, so one found here would be a second.
    EXPECT_EQ(text.find(u'\xFEFF'), String::npos) << "only the first line gets the mark";
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 5u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, Stamped));
    EXPECT_EQ(m[1], "first");
    ASSERT_TRUE(std::regex_match(lines[1], m, Stamped));
    EXPECT_EQ(m[1], "zweite Zeile \xC3\xA4 \xE4\xB8\xAD");
    ASSERT_TRUE(std::regex_match(lines[2], m, Stamped));
    EXPECT_EQ(m[1], "one");
    EXPECT_EQ(lines[3], "two") << "continuation lines carry no time stamp";
    EXPECT_EQ(lines[4], "plain");
}

TEST(LogManage, MissingFolderIsCreatedAndExistingFileGetsNoSecondMark)
{
    TempDir dir;
    String file = dir / "a/b/c/app.log";
    {
        // The inner block ends the first manager before the second starts, which therefore meets
        // an existing file with content.
        TLogManage log;
        log.SetLogFile(file);
        log.WriteToLog(u"one");
    }
    TLogManage again;
    again.SetLogFile(file);
    again.WriteToLog(u"two");
    String text = ReadLog(file);
    EXPECT_EQ(Lines(text).size(), 2u);
    EXPECT_EQ(text.find(u'\xFEFF'), String::npos);
}

TEST(LogManage, FileAtTheLimitRotatesBeforeTheNextLine)
{
    TempDir dir;
    String file = dir / "app.log";
    {
        // Exactly the limit, not one byte more: this pins down that reaching the limit is enough
        // to rotate. The first two bytes are patched to look like a log's mark.
        std::string full(DefaultLogFileSizeMax, 'x');
        full[0] = char(0xFF);
        full[1] = char(0xFE);
        std::ofstream(rtl::ToSysPath(file), std::ios::binary) << full;
    }
    TLogManage log;
    log.SetLogFile(file);
    log.WriteToLog(u"after");
    // An unchanged size in the backup shows that the old file was set aside whole, before the new
    // line was added.
    EXPECT_EQ(rtl::FileSizeOf(file + u".bak1"), DefaultLogFileSizeMax);
    bool bom = false;
    auto lines = Lines(ReadLog(file, &bom));
    EXPECT_TRUE(bom);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("after"), std::string::npos);
}

TEST(LogManage, FileBelowTheLimitGrowsByOneLine)
{
    TempDir dir;
    String file = dir / "app.log";
    TLogManage log;
    log.SetLogFile(file);
    log.SetFileSizeMax(100);
    log.WriteToLog(String(30, u'a')); // 2 + 2 * (25 + 30 + 2) bytes: over the limit now
    log.WriteToLog(u"b");             // rotates first
    // The first line makes 116 bytes and still went in whole, because the file was under 100 when
    // the write began. The limit is tested before a line and does not cut one.
    EXPECT_GT(rtl::FileSizeOf(file + u".bak1"), 100);
    EXPECT_EQ(Lines(ReadLog(file)).size(), 1u);
}

TEST(LogManage, BackupsShiftUpAndTheOldestGoes)
{
    TempDir dir;
    String file = dir / "app.log";
    // Each old backup holds its own name as content, so the shift can be read off afterwards.
    for (const char* name : {"app.log.bak1", "app.log.bak2", "app.log.bak3"})
        std::ofstream(rtl::ToSysPath(dir / name), std::ios::binary) << name;
    TLogManage log;
    log.SetLogFile(file);
    log.SetBakLogCount(3);
    // A single line is longer than four bytes, so the second write must rotate.
    log.SetFileSizeMax(4);
    log.WriteToLog(u"old");
    log.WriteToLog(u"new");
    // The text of the former bak3 is gone, bak2 and bak1 have each moved up one number, and the
    // log with "old" has become bak1.
    EXPECT_EQ(ReadRaw(dir / "app.log.bak3"), "app.log.bak2");
    EXPECT_EQ(ReadRaw(dir / "app.log.bak2"), "app.log.bak1");
    EXPECT_NE(rtl::StringToUtf8(ReadLog(dir / "app.log.bak1")).find("old"), std::string::npos);
    EXPECT_FALSE(rtl::FileExists(dir / "app.log.bak4"));
}

TEST(LogManage, DetailLinesNeedTheSwitchFile)
{
    TempDir dir;
    TLogManage log;
    log.SetDetailSwitchFolder(rtl::Utf8ToString(dir.path.string()));
    log.SetLogFile(dir / "app.log");
    log.WriteToLog(u"detail", true);
    EXPECT_FALSE(rtl::FileExists(dir / "app.log")) << "no file is created for a dropped line";
    std::ofstream(rtl::ToSysPath(dir / "detaillog.ldt")) << "";
    // The same object has to notice the switch file that has just appeared, without being set up
    // again.
    log.WriteToLog(u"detail", true);
    log.WriteToLog(u"normal");
    // The second detail line and the normal one; the detail line dropped earlier is not made up
    // for.
    EXPECT_EQ(Lines(ReadLog(dir / "app.log")).size(), 2u);
}

TEST(LogManage, HeldFilesSendLinesToNumberedSiblings)
{
    TempDir dir;
    TLogManage log;
    log.SetLogFile(dir / "app.log");
    // Creates app.log empty and locks it, which is why its size must still be 0 at the end.
    HeldFile held(dir / "app.log");
    log.WriteToLog(u"to one");
    // Both locks are held during the second write, so the line has to pass over two names.
    HeldFile heldToo(dir / "app_1.log");
    log.WriteToLog(u"to two");
    EXPECT_EQ(rtl::FileSizeOf(dir / "app.log"), 0);
    EXPECT_EQ(Lines(ReadLog(dir / "app_1.log")).size(), 1u);
    EXPECT_EQ(Lines(ReadLog(dir / "app_2.log")).size(), 1u);
}

TEST(LogManage, LinkAtTheLogNameIsRefusedAndItsTargetUntouched)
{
    TempDir dir;
    // Far above the 64-byte limit set below, so a logger that followed the link would find this
    // file due for rotation.
    const std::string precious(405 * 1024, 'p');
    std::ofstream(rtl::ToSysPath(dir / "precious.txt"), std::ios::binary) << precious;
    fs::create_symlink(dir.path / "precious.txt", dir.path / "app.log");
    fs::create_symlink(dir.path / "nowhere.txt", dir.path / "app_1.log"); // dangling: not created
    TLogManage log;
    log.SetLogFile(dir / "app.log");
    log.SetFileSizeMax(64);
    // One stamped line takes 2 + 2 * (25 + 41 + 2) = 138 bytes, above the limit of 64. So each
    // write after the first rotates, and the live file ends with a single line.
    for (int i = 0; i < 20; ++i) log.WriteToLog(u"a line that rotates the file now and then");
    EXPECT_EQ(ReadRaw(dir / "precious.txt"), precious);
    EXPECT_FALSE(fs::exists(dir.path / "nowhere.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "app.log"));
    EXPECT_EQ(Lines(ReadLog(dir / "app_2.log")).size(), 1u) << "the lines go to the next sibling";
    EXPECT_GT(rtl::FileSizeOf(dir / "app_2.log.bak1"), 64);
}

TEST(LogManage, LinkAtTheBackupNameIsReplacedNotWrittenThrough)
{
    TempDir dir;
    std::ofstream(rtl::ToSysPath(dir / "precious.txt"), std::ios::binary) << "keep";
    fs::create_symlink(dir.path / "precious.txt", dir.path / "app.log.bak1");
    TLogManage log;
    log.SetLogFile(dir / "app.log");
    log.SetBakLogCount(1);
    log.SetFileSizeMax(4);
    // Nothing needs rotating yet; the link at the backup name is first met by the next write.
    log.WriteToLog(u"old");
    log.WriteToLog(u"new");
    EXPECT_EQ(ReadRaw(dir / "precious.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir.path / "app.log.bak1"));
    EXPECT_NE(rtl::StringToUtf8(ReadLog(dir / "app.log.bak1")).find("old"), std::string::npos);
}

// The file-size limit makes the backup copy fail part way, as a full disk does.
TEST(LogManage, RotationThatRunsOutOfSpaceLeavesNoPartialBackup)
{
    TempDir dir;
    String file = dir / "app.log";
    TLogManage log;
    log.SetLogFile(file);
    log.SetFileSizeMax(8192);
    while (rtl::FileSizeOf(file) < 8192) log.WriteToLog(u"a line that fills the log to its limit");
    const int64_t full = rtl::FileSizeOf(file);

    struct sigaction ignore {}, old {};
    // The default action of SIGXFSZ ends the process. Ignored, it lets the oversized write fail
    // with an error that the logger can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Half the size of the full log, so a copy of it must stop part way. Only the soft limit is
    // lowered, which lets the saved value be put back without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    log.WriteToLog(u"this line needs a rotation that cannot be finished");
    // The limit holds for the whole process, so it is lifted before the checks run.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(rtl::FileExists(file + u".bak1")) << "the partial backup is removed";
    EXPECT_EQ(rtl::FileSizeOf(file), full) << "the log itself is kept whole";
    log.WriteToLog(u"with room again");
    // With room again the same rotation succeeds, and the backup has the size the log had before
    // the failed attempt.
    EXPECT_EQ(rtl::FileSizeOf(file + u".bak1"), full);
    EXPECT_EQ(Lines(ReadLog(file)).size(), 1u);
}

TEST(LogManage, SameNameInOtherCaseKeepsTheOpenFile)
{
    TempDir dir;
    TLogManage log;
    log.SetShareWrite(false); // the file stays open (and held) between lines
    log.SetLogFile(dir / "app.log");
    log.WriteToLog(u"one");
    // Differs from the open name only in case; both lines must land in app.log and no second file
    // may appear.
    log.SetLogFile(dir / "APP.LOG");
    log.WriteToLog(u"two");
    EXPECT_EQ(Lines(ReadLog(dir / "app.log")).size(), 2u);
    EXPECT_FALSE(rtl::FileExists(dir / "APP.LOG"));
    log.SetLogFile(dir / "other.log"); // a new name closes the file
    HeldFile probe(dir / "app.log");   // would fail to lock if still held
}

TEST(LogObj, ObjectThatNeverWroteDeletesItsEmptyFile)
{
    TempDir dir;
    // Created and destroyed with no write between, so the destructor is what has to remove the
    // file.
    delete new TLogObj(dir / "empty.log");
    EXPECT_FALSE(rtl::FileExists(dir / "empty.log"));
    {
        TLogObj obj(dir / "used.log");
        obj.WriteLog(u"x");
    }
    EXPECT_TRUE(rtl::FileExists(dir / "used.log"));
}

TEST(LogManage, TwoProcessesShareOneFileAcrossRotations)
{
    TempDir dir;
    String file = dir / "shared.log";
    constexpr int LinesPerWriter = 400;
    constexpr int Writers = 2;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TLogManage log;
            log.SetLogFile(file);
            log.SetFileSizeMax(8192);
            // Enough backups that none is dropped: 800 lines of at most 148 bytes are about
            // 118,000 bytes, some 15 files of 8192.
            log.SetBakLogCount(200);
            // The padding digit names the writer, so a line mixed from two processes would show.
            String pad(40, u'0' + w);
            for (int i = 0; i < LinesPerWriter; ++i)
                log.WriteToLog(u"w" + rtl::IntToStr(w) + u" " + rtl::IntToStr(i) + u" " + pad);
            // Leaves without running the test framework's exit code, which belongs to the parent.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Every line of every writer is found exactly once, whole, in the log, a sibling or a backup.
    std::map<std::string, int> seen;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        ++files;
        String name = rtl::Utf8ToString(entry.path().string());
        bool bom = false;
        String text = ReadLog(name, &bom);
        // A file without text has no mark to check.
        if (text.empty()) continue;
        EXPECT_TRUE(bom) << entry.path();
        // A file just under 8192 may still take one more line of up to 148 bytes, so 200 leaves
        // enough slack.
        EXPECT_LE(rtl::FileSizeOf(name), 8192 + 200) << "over the limit by more than a line";
        for (const std::string& line : Lines(text)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, Stamped)) << line;
            std::regex body(R"(^w(\d) (\d+) (\d{40})$)");
            std::smatch b;
            std::string content = m[1];
            ASSERT_TRUE(std::regex_match(content, b, body)) << "broken line: " << line;
            EXPECT_EQ(b[3].str(), std::string(40, char('0' + std::stoi(b[1]))));
            // The key is writer and line number, such as "1:17". The 800 keys with a count of 1
            // checked below mean no line was lost or written twice.
            ++seen[b[1].str() + ":" + b[2].str()];
        }
    }
    EXPECT_GT(files, 3) << "the test should have rotated";
    EXPECT_EQ(seen.size(), size_t(Writers * LinesPerWriter));
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
}
