/*
 * Runs the gathering of debug information against real files in a temporary tree and checks what
 * lands in the work folder. A test puts a library and settings into the fixture's program folder,
 * then usually calls gather(), which loads the settings and runs both gathering steps. The
 * environment variables behind the application-data macros belong to the whole process, so the
 * fixture saves them and puts them back. Cutting and zipping are tested apart, in folders of their
 * own.
 */
#include "feedback/debuginfo/InfoCollection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace feedback;
namespace fs = std::filesystem;

namespace {

// Repeats the formula the fake library writes its reports with, so a test can work out the
// expected tail itself. Each block of 26 letters starts one letter further on: index 0 gives 'a',
// 1 gives 'h', and 26 gives (182 + 1) % 26 = 1, 'b'. A tail cut one byte too early or too late
// therefore does not compare equal.
std::string pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + (i * 7 + i / 26) % 26);
    return s;
}

// A program folder, a work folder and the application-data folders in one temporary tree.
class InfoCollectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable string
        // and not a literal.
        std::string t = (fs::temp_directory_path() / "debuginfo-XXXXXX").string();
        root = ::mkdtemp(t.data());
        app = root / "app";
        work = root / "work";
        fs::create_directories(app);
        fs::create_directories(work);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            saved.emplace_back(v, old ? old : "");
        }
        ::setenv("XDG_DATA_HOME", (root / "local").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "roaming").c_str(), 1);
        fs::create_directories(root / "local");
        fs::create_directories(root / "roaming");
    }
    void TearDown() override
    {
        for (auto& [k, v] : saved) ::setenv(k.c_str(), v.c_str(), 1);
        fs::remove_all(root);
    }
    void library(const char* built) { fs::copy_file(built, app / "Kestrin.dll"); }
    void settings(const std::string& lines) { tsltest::WriteFileBytes(app / "Update/Update.ini", "[Bugreport]\n" + lines); }
    rtl::String S(const fs::path& p) const { return rtl::S(p.string()); }
    // Sorted because a directory iterator gives no fixed order. Names compare by byte, so expected
    // lists put upper-case names before lower-case ones.
    std::vector<std::string> workFiles() const
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // LoadConfig comes first because both gathering steps work from the limits it reads. The work
    // folder gets its trailing slash here, since the fake library appends file names straight to
    // the folder it is given.
    void gather(TInfoCollection& info)
    {
        info.LoadConfig(S(app / "Update/Update.ini"));
        info.GatherKestrinInfo(S(work) + u"/");
        info.GatherFilesFromConfig(S(work) + u"/");
    }

    fs::path root, app, work;
    std::vector<std::pair<std::string, std::string>> saved;
};

} // namespace

TEST_F(InfoCollectionTest, DefaultsWithoutSettingsAddNothing)
{
    // The library is present, so an empty work folder shows that limits of 0 hold the reports
    // back, not a missing library.
    library(KESTRIN_DLL);
    TInfoCollection info(S(app));
    gather(info);
    EXPECT_NE(info.FhKestrinLib, nullptr);
    EXPECT_EQ(info.FLimitZipFileSize, 5120);
    EXPECT_EQ(info.FPageFileSize, 100);
    EXPECT_EQ(info.FLimitTaskInfoSize, 0);
    EXPECT_TRUE(workFiles().empty());

    settings("Task_Txt_Size=0\nSystemInfo_Txt=-3\nvexaFiles=plain.txt\nvexaFiles_Size=0\nPageSize=x\n");
    tsltest::WriteFileBytes(app / "plain.txt", "p");
    TInfoCollection zero(S(app));
    gather(zero);
    EXPECT_EQ(zero.FPageFileSize, 100); // not a number: the default
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(InfoCollectionTest, TaskReportKeepsItsLastTwoKilobytes)
{
    library(FAKE_KESTRIN);
    settings("Task_Txt_Size=2\n");
    TInfoCollection info(S(app));
    gather(info);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"calls.txt", "task.txt"}));
    // 2 x 1024 = 2048 bytes are kept, so the expected text is bytes 7952 to 9999 of the report.
    EXPECT_EQ(tsltest::ReadFileBytes(work / "task.txt"), pattern(10000).substr(10000 - 2048));
}

TEST_F(InfoCollectionTest, ReportsInTableOrderAndAMissingExportIsSkipped)
{
    library(FAKE_KESTRIN); // has no GetDnsGetInfo
    settings("Vexa_Debug_Info_Txt_Size=1\nUninstall_Txt_Size=1\nDnsGetInfo_Txt_Size=1\nFilesInfo_Txt_Size=1\n"
             "Task_Txt_Size=1\nSystemInfo_Txt=20\n");
    TInfoCollection info(S(app));
    gather(info);
    // One line per call, in the order made. The DNS report has a limit too, but it leaves no line
    // and does not stop the three reports after it.
    EXPECT_EQ(tsltest::ReadFileBytes(work / "calls.txt"), "GetPelkoDebugInfo\nGetUninstallInfo\nGetFilesInfo\nGetTaskInfo\nGetSystemInfo\n");
    EXPECT_FALSE(fs::exists(work / "dnsGetinfo.txt"));
    for (const char* f : {"Vexa_Debug_Info.txt", "uninstall.txt", "FilesInfo.txt", "task.txt"}) EXPECT_EQ(fs::file_size(work / f), 1024u) << f;
    EXPECT_EQ(fs::file_size(work / "SystemInfo.txt"), 10000u); // shorter than its limit: whole
}

TEST_F(InfoCollectionTest, OurLibraryWritesRealReports)
{
    library(KESTRIN_DLL);
    settings("Vexa_Debug_Info_Txt_Size=64\nUninstall_Txt_Size=64\nDnsGetInfo_Txt_Size=64\nFilesInfo_Txt_Size=64\n"
             "Task_Txt_Size=64\nSystemInfo_Txt=64\n");
    TInfoCollection info(S(app));
    gather(info);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"FilesInfo.txt", "SystemInfo.txt", "Vexa_Debug_Info.txt",
                                                     "dnsGetinfo.txt", "task.txt", "uninstall.txt"}));
    for (auto& e : fs::directory_iterator(work)) {
        EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
        EXPECT_LE(fs::file_size(e.path()), 64u * 1024) << e.path();
    }
    EXPECT_NE(tsltest::ReadFileBytes(work / "SystemInfo.txt").find("file systems:"), std::string::npos);
    EXPECT_NE(tsltest::ReadFileBytes(work / "Vexa_Debug_Info.txt").find("VmRSS:"), std::string::npos);
}

TEST_F(InfoCollectionTest, LibraryMissingOrLackingAnExport)
{
    settings("Task_Txt_Size=4\nUninstall_Txt_Size=4\n");
    TInfoCollection none(S(app));
    gather(none);
    EXPECT_EQ(none.FhKestrinLib, nullptr);
    EXPECT_TRUE(workFiles().empty());

    library(KESTRIN_PARTIAL_DLL); // has no GetTaskInfo
    TInfoCollection partial(S(app));
    gather(partial);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"uninstall.txt"}));
}

TEST_F(InfoCollectionTest, ConfiguredFilesFromTheExample)
{
    tsltest::WriteFileBytes(root / "local/x.log", "local");
    tsltest::WriteFileBytes(app / "plain.txt", pattern(10000));
    // Names and sizes pair up by position: x.log gets 0 and is left out, plain.txt gets 4 and
    // keeps 4 x 1024 = 4096 bytes, 5904 to 9999.
    settings("vexaFiles=%LocalAppData%\\x.log;plain.txt\nvexaFiles_Size=0;4\n");
    TInfoCollection info(S(app));
    gather(info);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"plain.txt"}));
    EXPECT_EQ(tsltest::ReadFileBytes(work / "plain.txt"), pattern(10000).substr(10000 - 4096));
    EXPECT_EQ(fs::file_size(app / "plain.txt"), 10000u); // the original stays whole
}

TEST_F(InfoCollectionTest, ConfiguredFilesOfAnySizeCopyOnlyTheirTail)
{
    // A log far larger than the work folder may grow (here: than this process may write) still
    // gives its last kilobytes; a named pipe is skipped without waiting for a writer.
    std::string tail = pattern(10000).substr(10000 - 2048);
    {
        // 3,145,728 filler bytes come before the 2048 bytes of tail. The inner block closes the
        // stream, so the whole file is written before the write limit drops.
        std::ofstream big(app / "big.log", std::ios::binary);
        big << std::string(3 << 20, 'z') << tail;
    }
    ASSERT_EQ(::mkfifo((app / "pipe.log").c_str(), 0600), 0);
    settings("vexaFiles=pipe.log;big.log\nvexaFiles_Size=1;2\n");
    TInfoCollection info(S(app));
    // Called step by step rather than through gather(), so that only the copying of the files runs
    // under the limit.
    info.LoadConfig(S(app / "Update/Update.ini"));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops, to 1,048,576 bytes; the hard limit stays, so the old value can be
    // restored afterwards without privileges.
    small.rlim_cur = 1 << 20;
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // becomes a failed write, so an attempt to copy the whole file shows up as a failed test.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    info.GatherFilesFromConfig(S(work) + u"/");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"big.log"}));
    EXPECT_EQ(tsltest::ReadFileBytes(work / "big.log"), tail);
}

TEST_F(InfoCollectionTest, ConfiguredFilesMacrosExtrasAndMissing)
{
    tsltest::WriteFileBytes(root / "local/Vexa/l.log", "local");
    tsltest::WriteFileBytes(root / "roaming/r.log", "roaming");
    tsltest::WriteFileBytes(app / "a.txt", "a");
    tsltest::WriteFileBytes(app / "c.txt", "c");
    // Five names meet four sizes. missing.txt still uses up the third size, so a.txt keeps the
    // fourth. A copy lands under its bare file name: Vexa/l.log becomes l.log.
    settings("vexaFiles=%localappdata%/Vexa/l.log;%APPDATA%\\r.log;missing.txt;a.txt;c.txt\nvexaFiles_Size=1;1;1;1\n");
    TInfoCollection info(S(app));
    gather(info);
    // c.txt has no size entry: ignored.
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"a.txt", "l.log", "r.log"}));
}

TEST_F(InfoCollectionTest, ConfiguredFilesCannotLeaveTheirFolder)
{
    tsltest::WriteFileBytes(root / "secret.txt", "secret");
    tsltest::WriteFileBytes(app / "inside.txt", "inside");
    fs::create_symlink(root / "secret.txt", app / "link.txt");
    EXPECT_EQ(ExpandGatherPath(u"../secret.txt", S(app)), u"");
    // No folder named sub exists, and none is needed to resolve the path: the first ".." cancels
    // sub, the second steps above the program folder.
    EXPECT_EQ(ExpandGatherPath(u"sub\\..\\..\\secret.txt", S(app)), u"");
    EXPECT_EQ(ExpandGatherPath(u"%LocalAppData%/../secret.txt", S(app)), u"");
    EXPECT_EQ(ExpandGatherPath(u"link.txt", S(app)), u"");
    EXPECT_EQ(ExpandGatherPath(u"sub/../inside.txt", S(app)), S(app / "inside.txt"));
    // An absolute path is still taken from the program's folder.
    EXPECT_EQ(ExpandGatherPath(S(root / "secret.txt"), S(app)), S(app) + S(root / "secret.txt"));

    // Each refused name has a size of 1, so only its location can keep it out; the last entry
    // shows that refusals do not stop the run.
    settings("vexaFiles=../secret.txt;link.txt;%AppData%/../secret.txt;inside.txt\nvexaFiles_Size=1;1;1;1\n");
    TInfoCollection info(S(app));
    gather(info);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"inside.txt"}));
}

TEST(KeepFileTail, CutsOnlyLongerFiles)
{
    std::string t = (fs::temp_directory_path() / "tail-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    fs::path f = dir / "log.txt";
    KeepFileTail(rtl::S(f.string()), 10); // missing: nothing happens
    EXPECT_FALSE(fs::exists(f));
    tsltest::WriteFileBytes(f, "0123456789");
    KeepFileTail(rtl::S(f.string()), 10);
    EXPECT_EQ(tsltest::ReadFileBytes(f), "0123456789");
    KeepFileTail(rtl::S(f.string()), 4);
    EXPECT_EQ(tsltest::ReadFileBytes(f), "6789");
    std::string big = pattern(300000);
    tsltest::WriteFileBytes(f, big);
    KeepFileTail(rtl::S(f.string()), 200000);
    EXPECT_EQ(tsltest::ReadFileBytes(f), big.substr(100000));
    KeepFileTail(rtl::S(f.string()), 0);
    EXPECT_EQ(fs::file_size(f), 0u);
    // One entry is left in the folder: no temporary file written beside the original remains after
    // the cuts.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(ZipFolder, WorkFolderReadBackByAnIndependentReader)
{
    std::string t = (fs::temp_directory_path() / "zipfolder-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    fs::path folder = dir / "TSL.AbCd1234";
    tsltest::WriteFileBytes(folder / "bugreport_new.txt", "log");
    tsltest::WriteFileBytes(folder / "Vexa_Debug_Info.txt", pattern(3000));
    tsltest::WriteFileBytes(folder / "Attachments/0_a.txt", "attachment");
    rtl::String zip = rtl::S((dir / "out/TSL.AbCd1234.zip").string());
    // The result counts files only: the Attachments folder gets an entry in the archive but is not
    // among the 3.
    EXPECT_EQ(ZipFolder(rtl::S(folder.string()), zip, u""), 3);

    // testzip reads the entries and returns None when no checksum fails. A failed assert makes
    // python exit with a nonzero status, which pclose reports below.
    std::string cmd = "python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                      "for i in z.infolist(): print(i.filename, i.compress_type, i.file_size)\" '" +
                      rtl::StringToUtf8(zip) + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 512> buf;
    size_t n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ASSERT_TRUE(p);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out, "Attachments/ 0 0\nAttachments/0_a.txt 8 10\nVexa_Debug_Info.txt 8 3000\nbugreport_new.txt 8 3\n");

    fs::create_directories(dir / "empty");
    EXPECT_EQ(ZipFolder(rtl::S((dir / "empty").string()), rtl::S((dir / "e.zip").string()), u""), 0);
    fs::remove_all(dir);
}
