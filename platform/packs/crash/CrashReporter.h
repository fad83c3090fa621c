#pragma once
// Our crash reporter. Once installed it catches every crash of the process, in every thread:
// fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; handled on an alternate stack where the
// thread has one), C++ exceptions that escape a thread or main (through std::terminate), and
// exceptions that the program hands over from its own top-level catch blocks (HandleException).
//
// For each crash it builds a bug report - exception class, message and address, a stack trace of
// the crashing thread, a "hardware" section from the real machine and the registered report
// sections - and offers it to the registered exception handlers on the crashing thread. A handler
// that sets `handled` takes the crash over (normally it ends the process itself; if it returns,
// the process ends quietly with exit code 0). When no handler takes it, the reporter's own handling
// runs: the report is added to its own report file and written to stderr, and the process ends
// with a non-zero status (a signal is raised again with its default action, an exception ends
// with exit code 1).
//
// A crash is handled once: a second thread crashing meanwhile waits for the process to end.
// Building the report allocates memory and reads files, which is not async-signal-safe, so it is
// best effort with a last resort: the crash's first facts (class, address, thread, raw stack
// trace) are kept in static storage before anything else runs, and when the heap cannot be used
// (a plain allocation does not return within 2 s, as after a crash inside the allocator), the
// whole handling takes longer than 30 s, or the handling itself faults, those facts are written
// to the reporter's own report file and stderr with plain system calls, the handlers are skipped
// and the process ends as in the reporter's own handling. The work runs on a stack of the
// reporter's own (4 MB), whatever stack the crashing thread was on.

#include "platform/rtl/String.h"

#include <cstdint>
#include <exception>

namespace packs {

enum TSyncType { stDontSync, stTrySyncCallAtOnce };
enum TExceptPhase { epQuickFiltering, epMainPhase, epCompleteReport };

// What a handler learns about the crash it is offered.
class IExceptionInfo {
public:
    virtual ~IExceptionInfo() = default;
    virtual rtl::String ExceptClass() const = 0;   // "SIGSEGV", "EConvertError", "std::runtime_error"
    virtual rtl::String ExceptMessage() const = 0;
    virtual uintptr_t ExceptAddress() const = 0;   // the faulting instruction or the throw site; 0 unknown
    virtual int64_t CrashedThreadId() const = 0;   // the kernel's thread id
    virtual int Signal() const = 0;                // the signal number, 0 for exceptions
    virtual rtl::String BugReport() const = 0;     // the whole report text, CR LF line ends
    // The please-wait box shown while the report is finished; a handler switches it off.
    virtual bool ShowPleaseWaitBox() const = 0;
    virtual void SetShowPleaseWaitBox(bool show) = 0;
    // Saves a screenshot of the program's windows as PNG. False (and no file) when there is no
    // display backend to take it from.
    virtual bool SaveScreenShot(const rtl::String& pngPath) = 0;
};

using TExceptHandler = void (*)(IExceptionInfo& exceptIntf, bool& handled);

// Installs the reporter (idempotent) and adds a handler. Handlers are offered the crash in the
// order they were registered, on the crashing thread (every sync type behaves as stDontSync:
// the main thread may be the one that crashed).
void RegisterExceptionHandler(TExceptHandler handler, TSyncType sync, TExceptPhase phase = epMainPhase);
void UnregisterExceptionHandler(TExceptHandler handler);

// A named section of the bug report; the function is called while the report is built. Registering
// a name that exists replaces only its function.
using TBugReportSection = rtl::String (*)();
void RegisterBugReportPlugin(const rtl::String& name, const rtl::String& description, TBugReportSection section);
void UnregisterBugReportPlugin(const rtl::String& name);

// Installs the signal handlers, the terminate handler and an alternate signal stack for the
// calling thread and, through the run-time library's thread-start hook, for every TThread the
// program starts. Idempotent.
void InstallCrashReporter();
// Gives the calling thread an alternate signal stack of its own, so that even a stack overflow in
// it can be reported; it is given back when the thread ends. TThreads get it at their start;
// threads made otherwise call it themselves.
void InstallAltStackForThisThread();

// Whether exceptions that escape the program's own threads (TThread.Execute) are reported,
// switched on once by the program's start-up. Off, such a thread keeps the exception as its
// FatalException and the crash goes unreported, as the class library does.
void SetThreadHooks(bool on);
bool ThreadHooksOn();

// Reports an exception that reached the top of the program or of one of its threads. Does not
// return.
[[noreturn]] void HandleException(std::exception_ptr exception);

// The screenshot seam: the program installs the routine that writes its windows as PNG (this
// library knows no picture format). Without one, SaveScreenShot writes nothing and answers False.
using TScreenShotWriter = bool (*)(const rtl::String& pngPath);
void SetScreenShotWriter(TScreenShotWriter writer);

// The reporter's own report file (default: "bugreport.txt" in the program's folder, the temporary
// folder when that cannot be written).
void SetOwnBugReportFile(const rtl::String& path);

} // namespace packs
