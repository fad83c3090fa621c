#include "feedback/crash/TarnwickHandoff.h"

#include "foundation/log/Log.h"
#include "foundation/sysinfo/FileVersion.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/process/Process.h"
#include "platform/win/user/DisplayBackend.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>


namespace feedback {

namespace {

struct TSettings {
    rtl::String version;
    rtl::String getInfoPath;
    rtl::String reporterPath;
    rtl::String lan;
    bool doNotLaunch = false;
    bool threadHooksOn = false;
};

std::timed_mutex g_lock;
TSettings& settings()
{
    static TSettings* s = new TSettings; // lives until the process ends: crashes may come late
    return *s;
}

const char* const ModeNames[] = {nullptr, "ET_BugReport_NoUI", "ET_BugReport_AskUser", "ET_BugReport_AskUserAndSilent"};

// A path not starting at the root is taken from the program's folder.
rtl::String absoluteFromProgramFolder(const rtl::String& path)
{
    return rtl::StartsStr(u"/", path) ? path : rtl::ExpandFileName(rtl::ExeFolder() + path);
}

void debugOutput(const char* text)
{
    std::string line = std::string(text) + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Starts the reporter without a shell, in a session of its own so it outlives this process, with
// no descriptor of ours but the standard three.
bool startReporter(const rtl::String& reporter, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{rtl::ToSysPath(reporter)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    win::TStartOptions options;
    options.newSession = true;
    return win::StartProcess(argv, options) > 0;
}

// Old lines are kept byte for byte (whatever their encoding), each ended by CR LF.
std::string normalisedLines(const rtl::Bytes& old)
{
    size_t start = old.size() >= 3 && old[0] == 0xEF && old[1] == 0xBB && old[2] == 0xBF ? 3 : 0;
    std::string out;
    out.reserve(old.size() - start + 64);
    bool open = false;
    for (size_t i = start; i < old.size(); ++i) {
        uint8_t c = old[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            open = false;
            if (c == '\r' && i + 1 < old.size() && old[i + 1] == '\n') ++i;
        } else {
            out += char(c);
            open = true;
        }
    }
    if (open) out += "\r\n";
    return out;
}

} // namespace

namespace {

// Nothing can be shown once the display is gone: the loss goes to the product's log and the
// program ends as after a crash, without running exit handlers that would reach for the display.
void DisplayLostHandler(const rtl::String& reason)
{
    foundation::WriteLog(reason);
    ::_exit(kCrashExitCode);
}

} // namespace

void RegisterTarnwickHandler()
{
    packs::RegisterExceptionHandler(TarnwickExceptHandler, packs::stDontSync, packs::epMainPhase);
    win::SetDisplayLostHandler(&DisplayLostHandler);
}

void UnregisterTarnwickHandler()
{
    packs::UnregisterExceptionHandler(TarnwickExceptHandler);
    std::lock_guard guard(g_lock);
    bool hooks = settings().threadHooksOn;
    settings() = TSettings{};
    settings().threadHooksOn = hooks;
}

void InitTarnwick(const rtl::String& Version, bool DoNotLaunch, const rtl::String& Lan, const rtl::String& GetInfoPath,
                  const rtl::String& ReporterPath)
{
    std::lock_guard guard(g_lock);
    TSettings& s = settings();
    if (!DoNotLaunch && !s.threadHooksOn) {
        packs::SetThreadHooks(true);
        s.threadHooksOn = true;
    }
    s.version = Version.empty() ? GetFileVersionText(rtl::ParamStr0()) : Version;
    s.getInfoPath = GetInfoPath;
    s.reporterPath = ReporterPath;
    s.lan = Lan;
    s.doNotLaunch = DoNotLaunch;
}

rtl::String GetFileVersionText(const rtl::String& FileName)
{
    foundation::TFileInfo info;
    if (!foundation::ReadFileVersionInfoEx(FileName, info)) return {};
    return foundation::FixedFileVersionText(info.VsFixedFileInfo);
}

int GetBugReportModeOf(const rtl::String& message)
{
    rtl::String upper = rtl::UpperCase(message);
    if (upper.find(u"TARNWICK_1NOUI") != rtl::String::npos) return 1;
    if (upper.find(u"TARNWICK_2ASKUSER") != rtl::String::npos) return 2;
    if (upper.find(u"TARNWICK_3ASKUSERANDSILENT") != rtl::String::npos) return 3;
    return 0;
}

int GetBugReportMode(packs::IExceptionInfo& exceptIntf) { return GetBugReportModeOf(exceptIntf.ExceptMessage()); }

std::string CrashLogEntry(const rtl::String& version, const rtl::String& report)
{
    std::string entry = "Main_Version      : " + rtl::StringToUtf8(version) + "\r\n";
    entry += rtl::StringToUtf8(report) + "\r\n";
    entry += std::string(75, '=') + "\r\n";
    entry += "\r\n";
    return entry;
}

bool PrependCrashLogEntry(const rtl::String& path, const rtl::String& version, const rtl::String& report)
{
    std::string text = "\xEF\xBB\xBF" + CrashLogEntry(version, report);
    if (rtl::FileExists(path)) {
        auto old = rtl::ReadFileBytes(path);
        if (!old) return false; // never replace a log that could not be read
        text += normalisedLines(*old);
    } else if (rtl::DirectoryExists(path)) {
        return false;
    }
    return rtl::WriteFileAtomic(path, text.data(), text.size());
}

rtl::String OwnCrashFile(const rtl::String& folder, const rtl::String& name)
{
    const rtl::String wanted = rtl::IncludeTrailingPathDelimiter(folder) + name;
    const std::string path = rtl::ToSysPath(wanted);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return wanted;
        }
        if (errno != EEXIST) break;
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue; // gone meanwhile: try to make it again
        if (fd < 0) break;
        struct stat st;
        const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
        if (own) ::fchmod(fd, 0600);
        ::close(fd);
        if (own) return wanted;
        break;
    }
    const rtl::String ext = rtl::ExtractFileExt(name);
    std::string pattern = rtl::ToSysPath(rtl::ChangeFileExt(wanted, u"") + u"-XXXXXX" + ext);
    const int fd = ::mkstemps(pattern.data(), int(rtl::StringToUtf8(ext).size()));
    if (fd < 0) return {};
    ::close(fd);
    return rtl::Utf8ToString(pattern);
}

std::vector<std::string> ReporterArguments(const rtl::String& exeName, int mode, const rtl::String& getInfoPath,
                                           const rtl::String& screenShot, const rtl::String& crashLog,
                                           const rtl::String& lan)
{
    std::vector<std::string> args = {"/AntRun", "/App", rtl::StringToUtf8(exeName)};
    if (mode >= 1 && mode <= 3) {
        args.push_back("/Exception");
        args.push_back(ModeNames[mode]);
    }
    if (!getInfoPath.empty()) {
        args.push_back("/GetInfo");
        args.push_back(rtl::StringToUtf8(absoluteFromProgramFolder(getInfoPath)));
    }
    args.push_back("/files");
    args.push_back(rtl::StringToUtf8(screenShot.empty() || crashLog.empty() ? screenShot + crashLog : screenShot + u"|" + crashLog));
    if (!lan.empty()) {
        args.push_back("/Lan");
        args.push_back(rtl::StringToUtf8(lan));
    }
    return args;
}

void TarnwickExceptHandler(packs::IExceptionInfo& exceptIntf, bool& handled)
{
    debugOutput("exceptHandler ********************* ");
    // The settings were written at start-up; should the crash come while they are being written,
    // take them as they are rather than wait.
    bool locked = g_lock.try_lock_for(std::chrono::milliseconds(500));
    TSettings& s = settings();
    s.reporterPath = s.reporterPath.empty() ? rtl::ExeFolder() + u"Tarnwick.exe" : absoluteFromProgramFolder(s.reporterPath);
    TSettings current = s;
    if (locked) g_lock.unlock();

    if (!rtl::FileExists(current.reporterPath)) return; // the crash reporter's own handling goes on

    exceptIntf.SetShowPleaseWaitBox(false);
    // Files made now go to the private temporary folder, under names this process made.
    const rtl::String temp = foundation::GetTempFolder();
    rtl::String screenShot;
    if (!current.doNotLaunch) {
        screenShot = OwnCrashFile(temp, u"screenshots.png");
        // A missing screenshot still leaves its path: the name is ours, in our own folder.
        if (!screenShot.empty() && !exceptIntf.SaveScreenShot(screenShot)) ::unlink(rtl::ToSysPath(screenShot).c_str());
    }

    rtl::String report = exceptIntf.BugReport();
    rtl::String crashLog = rtl::ExeFolder() + u"bugreport_new.txt";
    if (!PrependCrashLogEntry(crashLog, current.version, report)) {
        crashLog = OwnCrashFile(temp, u"bugreport_new.txt");
        if (!crashLog.empty()) PrependCrashLogEntry(crashLog, current.version, report);
    }

    if (!current.doNotLaunch) {
        std::vector<std::string> args = ReporterArguments(rtl::ExtractFileName(rtl::ParamStr0()), GetBugReportMode(exceptIntf),
                                                          current.getInfoPath, screenShot, crashLog, current.lan);
        if (!startReporter(current.reporterPath, args)) startReporter(current.reporterPath, args);
    }
    handled = true;
    // The process crashed: end it with a failure code, so that whoever started it does not take
    // the crash for a normal end.
    ::_exit(kCrashExitCode);
}

} // namespace feedback
