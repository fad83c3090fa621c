#pragma once
// The feedback program's start-up, in two stages.
//
// Stage 1 brings the process-wide objects up in their fixed order: the crash hand-off first (so
// every later failure reaches it), the picture and skin libraries, the product's log and
// folders, DPI awareness, the language object and the settings, the service client, and the
// display; what takes long and has no effect the program sees (opening libraries, the display's
// connection, the font configuration) starts on threads right after the crash hand-off and is
// waited for where it is first needed. Stage 2 is the main block: the single-instance guard, the
// product version into the crash hand-off, the test crash switch, the statistics library, then
// the main window.

#include "platform/rtl/String.h"

#include <vector>

namespace feedback {

// The named mutex and the running window that a second start raises.
inline constexpr const char16_t* kInstanceMutexName = u"TSL_FeedBackV4";
inline constexpr const char16_t* kFeedbackWindowClass = u"TFormFeedback";
inline constexpr const char16_t* kFeedbackWindowCaption = u"Vexa Tessaly Feedback";

// The exit code of a start without a display to show the window on.
inline constexpr int kNoDisplayExitCode = 2;

// Before anything else: the heap takes the windows' pixel buffers and keeps what is freed, so
// that a start does not fault in fresh pages for every buffer it makes and drops again (in a
// virtual machine each new page costs microseconds).
void PrepareHeapForStart();

// Stage 1. Gives the display backend's name ("x11", "headless"). Runs once; a second call only
// gives the name again.
const char* StartProcessObjects();
// The reverse of stage 1, for a normal end of the message loop (the window's own ends terminate
// the process without it).
void StopProcessObjects();

// Whether the display check lets the program go on: a real display, or the headless backend
// asked for by TSL_DISPLAY_BACKEND. Otherwise writes one line to standard error saying so.
bool DisplayAvailable(const char* backendName);

// Stage 2, step 1: takes the mutex "TSL_FeedBackV4", held until the process ends. When another
// process holds it, raises that process's feedback window (restore, show, foreground, top) and
// ends this process at once with exit code 0.
void CheckSingleInstance();
// Restores and raises the running feedback window; false when none is found.
bool RaiseRunningFeedbackWindow();

// Step 3: the crash hand-off with the product version.
void InitTarnwickForProduct(const rtl::String& version);

// Step 4: raises the test crash (a plain exception, message "/testbugreport") when the first
// argument is "/testbugreport" in any case; other arguments are not looked at.
void CheckTestBugReport(const std::vector<rtl::String>& arguments);
bool IsFirstArgument(const std::vector<rtl::String>& arguments, const rtl::String& switchText);

// Step 5: the statistics library from the program's folder, handed the statistics parameters
// when it loaded; a missing library leaves statistics off, silently.
void InitVelmorant();

// The main block after stage 1 and the display check: the single-instance guard, the product
// version into the crash hand-off, the test crash switch, the statistics library, then the
// feedback window and the message loop. Gives the exit code of a normal end.
int RunFeedbackProgram();

// The command line after the program's name, as texts.
std::vector<rtl::String> CommandLineArguments(int argc, char** argv);
// The program's arguments as the start-up took them (the windows read their switches there).
const std::vector<rtl::String>& ProgramArguments();
void SetProgramArguments(std::vector<rtl::String> arguments);

} // namespace feedback
