#pragma once
// The text of a bug report: the facts of one crash, the stack trace of the crashing thread, the
// "hardware" section and the registered sections. Part of the crash reporter; not for callers.

#include "platform/rtl/String.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace packs {

using TBugReportSection = rtl::String (*)();

struct TCrashFacts {
    rtl::String exceptClass;
    rtl::String message;
    uintptr_t address = 0;       // faulting instruction or throw site
    uintptr_t faultAddress = 0;  // the data address of a memory fault
    bool writeAccess = false;
    int signal = 0;
    int signalCode = 0;
    int64_t threadId = 0;
    std::vector<void*> frames;
};

// Fills class and message of a signal crash ("SIGSEGV", "Access violation at address ...").
void DescribeSignal(TCrashFacts& facts);
// Drops the frames of the exception machinery so the trace starts where the exception was
// thrown, and takes that place as the exception's address.
void TrimToThrowSite(TCrashFacts& facts);

// One line per frame: address, module file name, and the routine with its offset where the
// module's symbols tell it. With firstIsExact the first frame is a faulting instruction rather
// than a return address.
rtl::String FormatStackTrace(const std::vector<void*>& frames, bool firstIsExact);
// CPU, memory, machine and display facts of the running system.
rtl::String HardwareSection();

rtl::String BuildBugReport(const TCrashFacts& facts,
                           const std::vector<std::pair<rtl::String, TBugReportSection>>& sections);

} // namespace packs
