/*
 * Checks the text of the crash report sections from two sides. Hand-made process and module
 * entries go through the formatters and are compared with exact strings, so column widths and line
 * breaks count; the live tests gather from the running system and look only for facts that hold on
 * it. Digests are compared with the output of md5sum, and version reading with small PE images
 * written to a temporary folder.
 */
#include "feedback/crash/ReportSections.h"
#include "foundation/sysinfo/tests/PeBuilder.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace feedback;

namespace {

// These values reappear in the rows ProcessTableLayout expects: priority 32 as "normal", runTime
// 65000 as "1:05 min". Changing one here means changing the expected text too.
TProcessEntry entry(uint32_t pid, const char16_t* name, const char16_t* folder)
{
    TProcessEntry e;
    e.pid = pid;
    e.name = name;
    e.folder = folder;
    e.priority = 32;
    e.handles = 12;
    e.threads = 3;
    e.io = 7;
    e.mem = 25;
    e.vmem = 4;
    e.runTime = 65000;
    return e;
}

// Returns what the command wrote to standard output. If popen fails, both the loop and pclose are
// skipped and the result is empty; the exit status is dropped.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    std::array<char, 512> buf;
    size_t n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    if (p) ::pclose(p);
    return out;
}

} // namespace

TEST(ReportSections, RunTimeBoundaries)
{
    EXPECT_EQ(FormatRunTime(0, u'.'), u"0 ms");
    EXPECT_EQ(FormatRunTime(999, u'.'), u"999 ms");
    EXPECT_EQ(FormatRunTime(1234, u'.'), u"1.23 s");
    // Hundredths are cut, not rounded: 1239 ms would round to 1,24. The same rule keeps 59999 ms
    // at 59.99 s instead of showing 60.00 s.
    EXPECT_EQ(FormatRunTime(1239, u','), u"1,23 s");
    EXPECT_EQ(FormatRunTime(59999, u'.'), u"59.99 s");
    EXPECT_EQ(FormatRunTime(65000, u'.'), u"1:05 min");
    EXPECT_EQ(FormatRunTime(3600000, u'.'), u"1:00 h");
    // 90061000 ms is 25 h, 1 min and 1 s: hours run on past 24 and the seconds are dropped.
    EXPECT_EQ(FormatRunTime(90061000, u'.'), u"25:01 h");
}

TEST(ReportSections, PriorityNames)
{
    EXPECT_EQ(PriorityName(32), u"normal");
    EXPECT_EQ(PriorityName(0x4000), u"normal-");
    EXPECT_EQ(PriorityName(32768), u"normal+");
    EXPECT_EQ(PriorityName(256), u"realtime");
    EXPECT_EQ(PriorityName(-1), u"");
    EXPECT_EQ(PriorityName(0), u"");
    // A value without a name is shown in hex, so the report still tells what was read; -1 and 0
    // above give an empty text instead.
    EXPECT_EQ(PriorityName(0x1234), u"$1234");
}

TEST(ReportSections, ProcessTableLayout)
{
    // Only the name and the thread count are set, so the Idle row shows the defaults of the entry:
    // io -1 and no priority name before the comma.
    TProcessEntry idle;
    idle.name = u"Idle";
    idle.threads = 4;
    TProcessEntry a = entry(1, u"systemd", u"/usr/lib/systemd");
    // The longest pid sets the width of the column: 1a2b has four hex digits, so the others become
    // 0000 and 0001.
    TProcessEntry b = entry(0x1a2b, u"feedback", u"/opt/app");
    // The text brings its own comma, because it follows the run time directly.
    b.cpuText = u",12%";
    b.gdi = 0;
    b.user = 0;
    b.handles = 1234;
    rtl::String text = FormatProcessReport({idle, a, b}, u"M", u"\r\nD");
    EXPECT_EQ(text,
              u"pid, name   gdi,u,hnd,thd| io|mem,  vmem| runtime, cpu\r\n"
              u"0000 Idle     0 0 0   , 4| -1|   0M,  0M| ,0 ms               \r\n"
              u"0001 systemd  0 0 12  , 3|  7|  25M,  4M| normal,1:05 min     /usr/lib/systemd\r\n"
              u"1a2b feedback 0 0 1234, 3|  7|  25M,  4M| normal,1:05 min,12% /opt/app\r\n"
              u"\r\n"
              u"Virtual memory:M\r\n"
              u"GlobalAtomInfo:\r\n"
              u"DesktopHeap:\r\nD\r\n");

    // A session other than 0 brings the "sid " column; session 0 stays blank in it.
    a.session = 12;
    // Without b the longest pid has one digit, so the same entries now start with 0 and 1.
    rtl::String withSessions = FormatProcessReport({idle, a}, u"M", u"D");
    EXPECT_TRUE(rtl::StartsStr(u"pid, name  sid gdi,u,hnd", withSessions)) << rtl::StringToUtf8(withSessions);
    EXPECT_NE(withSessions.find(u"\r\n1 systemd 12 0 0 12  , 3"), rtl::String::npos) << rtl::StringToUtf8(withSessions);
    EXPECT_NE(withSessions.find(u"\r\n0 Idle       0 0 0   , 4"), rtl::String::npos) << rtl::StringToUtf8(withSessions);
}

TEST(ReportSections, ModuleTableLayout)
{
    // The two bases cover both address widths: 400000 is padded to eight digits, while
    // 7f0012345000 keeps its twelve. The empty info of the second entry must still leave its
    // column blank.
    std::vector<TModuleEntry> modules = {{0x400000, u"app", u"/opt/app", u"MD5:0123,1.2.3.4"},
                                         {0x7f0012345000, u"libc.so.6", u"/usr/lib/x86_64-linux-gnu", u""}};
    EXPECT_EQ(FormatModuleReport(modules), u"00400000 app       MD5:0123,1.2.3.4 /opt/app\r\n"
                                           u"7f0012345000 libc.so.6                  /usr/lib/x86_64-linux-gnu");
    EXPECT_EQ(FormatByteSize(512, u'.'), u"512 bytes");
    EXPECT_EQ(FormatByteSize(1536, u'.'), u"1.5 KB");
    // This count lies a fraction of a byte below 12.3 times 2^30, so cutting the digits would give
    // 12.2; the value has to be rounded.
    EXPECT_EQ(FormatByteSize(uint64_t(13207024435), u'.'), u"12.3 GB");
}

TEST(ReportSections, LiveModulesListTheProgramWithItsDigestAndLibcWithout)
{
    std::vector<TModuleEntry> modules = GatherModules();
    rtl::String exe = rtl::ExtractFileName(rtl::ParamStr0());
    // md5sum prints the 32 hex digits first and the file name after them, hence the cut.
    std::string md5 = run("md5sum '" + rtl::ToSysPath(rtl::ParamStr0()) + "'").substr(0, 32);
    bool program = false, libc = false;
    uintptr_t last = 0;
    for (const TModuleEntry& m : modules) {
        EXPECT_GE(m.base, last); // address order
        last = m.base;
        if (m.fileName == exe) {
            program = true;
            // The comma separates digest and version; nothing follows it because the test program
            // has no version resource.
            EXPECT_EQ(m.info, u"MD5:" + rtl::S(md5) + u",");
        }
        // glibc's library file is called libc.so.6 or, in older releases, libc-2.x.so.
        if (rtl::StartsStr(u"libc.so", m.fileName) || rtl::StartsStr(u"libc-", m.fileName)) {
            libc = true;
            if (rtl::StartsStr(u"/usr/", m.folder)) {
                EXPECT_EQ(m.info, u""); // inside the OS folder: no digest
            }
        }
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(libc);
    EXPECT_NE(GetModuleListReport().find(exe), rtl::String::npos);
}

TEST(ReportSections, LiveProcessesListThisProcessAndPidOne)
{
    rtl::String text = GetProcessListReport();
    std::string utf8 = rtl::StringToUtf8(text);
    ASSERT_TRUE(rtl::StartsStr(u"pid, name", text));
    // The table prints pids in lower-case hex, so process 6699 has to be looked for as 1a2b.
    std::string self = rtl::StringToUtf8(rtl::LowerCase(rtl::IntToHex(uint32_t(::getpid()))));
    bool foundSelf = false, foundOne = false, foundIdle = false;
    std::istringstream lines(utf8);
    std::string line;
    std::string exe = rtl::StringToUtf8(rtl::ExtractFileName(rtl::ParamStr0()));
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        std::string pid = line.substr(0, space);
        if (pid.find_first_not_of("0") == std::string::npos && line.find(" Idle ") != std::string::npos) foundIdle = true;
        // Strips the padding, whose width depends on the largest pid running. For an all-zero pid
        // the search returns npos, which substr would answer with an exception; min turns it into
        // the length and so into an empty text.
        std::string trimmed = pid.substr(std::min(pid.find_first_not_of('0'), pid.size()));
        if (trimmed == self) {
            foundSelf = true;
            EXPECT_NE(line.find(exe), std::string::npos) << line;
            EXPECT_NE(line.find("normal,"), std::string::npos) << line;
        }
        if (trimmed == "1") foundOne = true;
    }
    EXPECT_TRUE(foundSelf) << utf8;
    EXPECT_TRUE(foundOne) << utf8;
    EXPECT_TRUE(foundIdle) << utf8;
    EXPECT_NE(utf8.find("\r\n\r\nVirtual memory:"), std::string::npos);
    EXPECT_EQ(utf8.find("Virtual memory:error"), std::string::npos);
    EXPECT_NE(utf8.find("\r\nGlobalAtomInfo:\r\nDesktopHeap:\r\nWin32PrioritySeparation=$00,PagingFiles="), std::string::npos);
    EXPECT_TRUE(utf8.ends_with("\r\n"));
}

TEST(ReportSections, ModuleVersionFromTheFixedBlockElseTheText)
{
    namespace fs = std::filesystem;
    std::string t = (fs::temp_directory_path() / "modver-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    petest::VersionLayout layout;
    petest::writeFile((dir / "a.dll").string(), petest::peImage(petest::versionResource(layout)));
    // With all four fixed numbers at zero the version must come from the text of the resource,
    // which b.dll shows by the added word.
    layout.v[0] = layout.v[1] = layout.v[2] = layout.v[3] = 0;
    petest::writeFile((dir / "b.dll").string(), petest::peImage(petest::versionResource(layout)));
    EXPECT_EQ(ModuleVersionText(rtl::S((dir / "a.dll").string())), u"4.1.0.5");
    EXPECT_EQ(ModuleVersionText(rtl::S((dir / "b.dll").string())), u"4.1.0.5 text");
    // The running test is an ELF program, not a PE image, so there is no version to read and no
    // error either.
    EXPECT_EQ(ModuleVersionText(rtl::ParamStr0()), u"");
    EXPECT_EQ(FileMD5(rtl::S((dir / "missing").string())), u"");
    petest::writeFile((dir / "abc").string(), {'a', 'b', 'c'});
    EXPECT_EQ(FileMD5(rtl::S((dir / "abc").string())), u"900150983cd24fb0d6963f7d28e17f72"); // RFC 1321
    // The checks above are EXPECT, not ASSERT, so a failed comparison still reaches this removal.
    fs::remove_all(dir);
}
