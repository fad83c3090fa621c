#pragma once
// Named mutexes across the processes of one user, as the platform's CreateMutex gives them to a
// program that must run once: the first process to create a name holds it until its handle is
// closed or the process ends (a crash included); a later creator gets a handle too, and the last
// error says ERROR_ALREADY_EXISTS. Each name is an advisory lock on a file in the user's runtime
// folder ($XDG_RUNTIME_DIR) or, without one, in the private temporary folder.

#include "platform/win/base/WinTypes.h"

namespace win {

constexpr DWORD ERROR_ALREADY_EXISTS = 183;

using LPCMUTEXNAME = const char16_t*;

// Gives a handle, or nullptr (last error set) when the lock file cannot be opened or the name is
// empty. The last error is 0 when this call took the name, ERROR_ALREADY_EXISTS when another
// handle (of any process, this one included) holds it. The security attributes are ignored; the
// initial-owner flag too (the first creator always holds the name).
HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, LPCMUTEXNAME name);
BOOL CloseHandle(HANDLE handle);

// The process itself, for TerminateProcess.
HANDLE GetCurrentProcess();
// Ends the current process at once with the exit code: no unit finalization, no atexit
// routines, no flushing of buffered streams. Other processes' handles: FALSE.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

} // namespace win
