#pragma once
// The hand-off of crashes to the maker's reporter program. The crash reporter catches every crash
// and calls TarnwickExceptHandler on the crashing thread. When the reporter program "Tarnwick.exe"
// is there, the handler prepends the bug report to the crash log "bugreport_new.txt" beside the
// program (in the temporary folder when that cannot be written), saves a screenshot, starts the
// reporter with both files on its command line and ends the process with exit code 0. Without the
// reporter the crash reporter's own handling runs.

#include "platform/packs/crash/CrashReporter.h"
#include "platform/rtl/String.h"

#include <string>
#include <vector>

namespace feedback {

// Registers TarnwickExceptHandler with the crash reporter (not synchronised with the main thread,
// main phase), and the display-lost handler: losing the display is written to the product's log
// and ends the program with kCrashExitCode. The program calls it before any other start-up step, and then
// feedback::InstallCrashScreenShot() (feedback/screenshot) for the screenshot it hands over.
void RegisterTarnwickHandler();
void UnregisterTarnwickHandler(); // also clears the settings

// Configures the hand-off: the product version (empty = the program's own file version), whether
// the reporter must not be started (then also no thread hooks and no screenshot), the language
// ("/Lan"), the GetInfo path ("/GetInfo") and the reporter (empty = "Tarnwick.exe" beside the
// program; relative paths are taken from the program's folder).
void InitTarnwick(const rtl::String& Version, bool DoNotLaunch, const rtl::String& Lan, const rtl::String& GetInfoPath,
                  const rtl::String& ReporterPath);

// The exit code of a process whose crash was handed to the reporter.
constexpr int kCrashExitCode = 1;

// Hands a crash to the reporter and ends the process with kCrashExitCode.
void TarnwickExceptHandler(packs::IExceptionInfo& exceptIntf, bool& handled);

// 1 "ET_BugReport_NoUI", 2 "ET_BugReport_AskUser", 3 "ET_BugReport_AskUserAndSilent" by the marker
// the exception's message holds (any case), else 0.
int GetBugReportMode(packs::IExceptionInfo& exceptIntf);
int GetBugReportModeOf(const rtl::String& message);

// The file version from the fixed version block as "a.b.c.d"; empty when the file has none.
rtl::String GetFileVersionText(const rtl::String& FileName);

// --- The pieces, open for tests.

// The bytes of one crash-log entry (UTF-8, CR LF), the empty line that closes it included.
std::string CrashLogEntry(const rtl::String& version, const rtl::String& report);
// Writes `path` as: byte-order mark, the entry, then the file's previous lines unchanged (each
// ended by CR LF). The new file is written beside the old and renamed over it, so a failure never
// loses the earlier entries. False when it could not be written.
bool PrependCrashLogEntry(const rtl::String& path, const rtl::String& version, const rtl::String& report);
// A crash-time file of this process's own in `folder` (the private temporary folder): `name`
// itself when it is free (then created exclusively, owner-only) or this user's own regular file
// from an earlier crash (made owner-only); else a fresh "<stem>-XXXXXX<ext>" beside it, so a name
// someone else made is never used. The path really made; empty when no file could be made.
rtl::String OwnCrashFile(const rtl::String& folder, const rtl::String& name);
// The reporter's argument vector (after the program's name), one value per element. An empty
// screenshot or crash-log path is left out of the file list.
std::vector<std::string> ReporterArguments(const rtl::String& exeName, int mode, const rtl::String& getInfoPath,
                                           const rtl::String& screenShot, const rtl::String& crashLog,
                                           const rtl::String& lan);

} // namespace feedback
