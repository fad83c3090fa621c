#include "platform/packs/crash/CrashReporter.h"

#include "platform/packs/crash/BugReport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace packs {

namespace {

struct Section {
    rtl::String name, description;
    TBugReportSection function;
};

struct Registry {
    std::timed_mutex lock;
    std::vector<TExceptHandler> handlers;
    std::vector<Section> sections;
    TScreenShotWriter screenShotWriter = nullptr;
    rtl::String ownReportFile;
};

Registry& registry()
{
    static Registry* r = new Registry; // never destroyed: crashes may come during exit
    return *r;
}

std::atomic<bool> g_threadHooks{false};
std::atomic<pid_t> g_crashingThread{0};
std::once_flag g_installed;
const int g_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

// --- The last resort. The crash may have come inside the memory allocator (heap corruption) or
// while the crashed code held a lock that building the report needs; the report would then wait
// forever. So the first facts of a crash are kept in static storage before anything else runs,
// and a watchdog (SIGALRM) or a fault inside the handling writes them with plain system calls
// alone: no heap, no locks. The handlers do not run then; the process ends as in the reporter's
// own handling.

constexpr unsigned HeapProbeSeconds = 2;  // how long a plain allocation may take
constexpr unsigned HandlingSeconds = 30;  // how long the whole handling may take
constexpr int MaxRawFrames = 128;

struct RawCrash {
    int signal = 0;
    pid_t threadId = 0;
    uintptr_t address = 0;
    void* frames[MaxRawFrames];
    int frameCount = 0;
};
RawCrash g_raw;
std::atomic<bool> g_lastResortStarted{false};
// The reporter's own report files as system paths, kept ready for the last resort.
char g_ownReportPath[PATH_MAX];
char g_tempReportPath[PATH_MAX];

void copyPath(char (&to)[PATH_MAX], const rtl::String& path)
{
    std::string sys = rtl::ToSysPath(path);
    if (sys.size() >= sizeof to) sys.clear();
    std::memcpy(to, sys.c_str(), sys.size() + 1);
}

// A fixed-size text built without the heap.
struct RawText {
    char data[512];
    size_t size = 0;
    void add(const char* s)
    {
        while (*s && size < sizeof data) data[size++] = *s++;
    }
    void addNumber(uint64_t v, unsigned base, int minDigits)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 24);
        while (n < minDigits && n < 24) digits[n++] = '0';
        while (n && size < sizeof data) data[size++] = digits[--n];
    }
};

void rawWrite(int fd, const char* data, size_t size)
{
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

void writeRawReport(int fd)
{
    const char* name = "signal";
    switch (g_raw.signal) {
    case 0: name = "unhandled exception"; break;
    case SIGSEGV: name = "SIGSEGV"; break;
    case SIGBUS: name = "SIGBUS"; break;
    case SIGILL: name = "SIGILL"; break;
    case SIGFPE: name = "SIGFPE"; break;
    case SIGABRT: name = "SIGABRT"; break;
    }
    RawText t;
    t.add("process id         : ");
    t.addNumber(uint64_t(::getpid()), 10, 1);
    t.add("\r\ncrashed thread     : ");
    t.addNumber(uint64_t(g_raw.threadId), 10, 1);
    t.add("\r\nexception class    : ");
    t.add(name);
    t.add("\r\nexception message  : the full report could not be built (the crash left the heap or a lock unusable)");
    t.add("\r\nexception address  : ");
    t.addNumber(g_raw.address, 16, 16);
    t.add("\r\n\r\nstack trace of thread ");
    t.addNumber(uint64_t(g_raw.threadId), 10, 1);
    t.add(":\r\n");
    rawWrite(fd, t.data, t.size);
    // Writes one line per frame and does not allocate.
    ::backtrace_symbols_fd(g_raw.frames, g_raw.frameCount, fd);
    rawWrite(fd, "\r\n", 2);
}

[[noreturn]] void lastResort()
{
    ::alarm(0);
    for (const char* path : {g_ownReportPath, g_tempReportPath}) {
        if (!*path) continue;
        int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        writeRawReport(fd);
        ::close(fd);
        break;
    }
    writeRawReport(STDERR_FILENO);
    if (g_raw.signal) {
        struct sigaction sa{};
        sa.sa_handler = SIG_DFL;
        ::sigaction(g_raw.signal, &sa, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, g_raw.signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(g_raw.signal);
    }
    ::_exit(g_raw.signal ? 128 + g_raw.signal : 1);
}

void onWatchdog(int)
{
    if (!g_lastResortStarted.exchange(true)) lastResort();
    ::_exit(g_raw.signal ? 128 + g_raw.signal : 1);
}

// Called first by every kind of crash, before anything that may need the heap or a lock.
void keepRawFacts(int signal, uintptr_t address)
{
    g_raw.signal = signal;
    g_raw.threadId = currentThreadId();
    g_raw.address = address;
    g_raw.frameCount = ::backtrace(g_raw.frames, MaxRawFrames);
    struct sigaction sa{};
    sa.sa_handler = onWatchdog; // on the current stack: the alternate stack may hold the crash's frame
    sigfillset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    // An allocation too large for the per-thread cache takes the allocator's lock: when the crash
    // came with that lock held, the watchdog ends the wait.
    ::alarm(HeapProbeSeconds);
    void* volatile probe = std::malloc(64 << 10); // volatile: the pair must not be left out
    std::free(probe);
    // Should anything later hang (a lock held by the crashed code, say), end the process anyway.
    ::alarm(HandlingSeconds);
}

void writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

class TCrashException final : public IExceptionInfo {
public:
    TCrashException(TCrashFacts facts, rtl::String report) : m_facts(std::move(facts)), m_report(std::move(report)) {}
    rtl::String ExceptClass() const override { return m_facts.exceptClass; }
    rtl::String ExceptMessage() const override { return m_facts.message; }
    uintptr_t ExceptAddress() const override { return m_facts.address; }
    int64_t CrashedThreadId() const override { return m_facts.threadId; }
    int Signal() const override { return m_facts.signal; }
    rtl::String BugReport() const override { return m_report; }
    bool ShowPleaseWaitBox() const override { return m_pleaseWait; }
    void SetShowPleaseWaitBox(bool show) override { m_pleaseWait = show; }
    bool SaveScreenShot(const rtl::String& pngPath) override
    {
        TScreenShotWriter writer = registry().screenShotWriter;
        return writer && writer(pngPath);
    }

private:
    TCrashFacts m_facts;
    rtl::String m_report;
    bool m_pleaseWait = true;
};

rtl::String ownReportFile()
{
    rtl::String file = registry().ownReportFile;
    return file.empty() ? rtl::ExeFolder() + u"bugreport.txt" : file;
}

// Adds the report to the reporter's own file: appended, so earlier reports stay.
bool appendOwnReport(const rtl::String& path, const std::string& text)
{
    // Owner-only, and only into a regular file of this user: never one someone else made.
    int fd = ::open(rtl::ToSysPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    writeAll(fd, text);
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

[[noreturn]] void ownHandling(const TCrashFacts& facts, const rtl::String& report)
{
    std::string text = rtl::StringToUtf8(report) + "\r\n";
    if (!appendOwnReport(ownReportFile(), text)) appendOwnReport(rtl::GetPrivateTempDir() + u"bugreport.txt", text);
    writeAll(STDERR_FILENO, text);
    if (facts.signal) {
        ::signal(facts.signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, facts.signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(facts.signal);
        ::_exit(128 + facts.signal);
    }
    ::_exit(1);
}

// Runs on the crashing thread once the facts are known.
[[noreturn]] void reportCrash(TCrashFacts facts)
{
    Registry& r = registry();
    bool locked = r.lock.try_lock_for(std::chrono::seconds(1));
    std::vector<TExceptHandler> handlers = r.handlers;
    std::vector<std::pair<rtl::String, TBugReportSection>> sections;
    for (const Section& s : r.sections) sections.emplace_back(s.name, s.function);
    if (locked) r.lock.unlock();

    rtl::String report = BuildBugReport(facts, sections);
    TCrashException info(facts, report);
    for (TExceptHandler handler : handlers) {
        bool handled = false;
        handler(info, handled);
        if (handled) ::_exit(0);
    }
    ownHandling(facts, report);
}

// The report is built and the handlers run on a stack of the reporter's own: the crashing thread
// may be on a small alternate signal stack (or have overflowed its own).
constexpr size_t CrashStackSize = 4 << 20;
void* g_crashStack = nullptr;
ucontext_t g_crashContext, g_crashedContext;
TCrashFacts* g_pendingFacts = nullptr;

void runPendingCrash() { reportCrash(std::move(*g_pendingFacts)); }

[[noreturn]] void reportCrashOnOwnStack(TCrashFacts facts)
{
    g_pendingFacts = new TCrashFacts(std::move(facts));
    if (g_crashStack && ::getcontext(&g_crashContext) == 0) {
        g_crashContext.uc_stack.ss_sp = g_crashStack;
        g_crashContext.uc_stack.ss_size = CrashStackSize;
        g_crashContext.uc_link = nullptr;
        ::makecontext(&g_crashContext, runPendingCrash, 0);
        ::swapcontext(&g_crashedContext, &g_crashContext);
    }
    runPendingCrash(); // no stack of our own: carry on where we are
    ::_exit(1);
}

// Only the first crash is handled. Another thread that crashes meanwhile waits for the end; the
// handling thread itself crashing again falls back to the last resort, and a fault in that ends
// the process at once.
bool claimCrash(int signal)
{
    pid_t me = currentThreadId();
    pid_t expected = 0;
    if (g_crashingThread.compare_exchange_strong(expected, me)) return true;
    if (expected == me) {
        if (!g_lastResortStarted.exchange(true)) lastResort();
        if (signal) {
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
        ::_exit(127);
    }
    for (;;) ::pause();
}

rtl::String demangle(const char* name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = status == 0 && d ? d : name;
    std::free(d);
    return rtl::S(s);
}

// Class and message of an exception object.
void describe(std::exception_ptr e, TCrashFacts& facts)
{
    try {
        std::rethrow_exception(e);
    } catch (const rtl::Exception& x) {
        facts.exceptClass = x.ClassName();
        facts.message = x.Message();
    } catch (const std::exception& x) {
        facts.exceptClass = demangle(typeid(x).name());
        facts.message = rtl::S(x.what());
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        facts.exceptClass = t ? demangle(t->name()) : rtl::String(u"unknown exception");
    }
}

std::vector<void*> currentFrames()
{
    void* frames[128];
    int n = ::backtrace(frames, 128);
    return std::vector<void*>(frames, frames + std::max(n, 0));
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    claimCrash(signal);
    uintptr_t address = 0;
    bool writeAccess = false;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    if (uc) {
        address = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
        writeAccess = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    }
#elif defined(__aarch64__)
    if (uc) address = uintptr_t(uc->uc_mcontext.pc);
#endif
    keepRawFacts(signal, address);
    TCrashFacts facts;
    facts.signal = signal;
    facts.threadId = g_raw.threadId;
    facts.faultAddress = uintptr_t(info ? info->si_addr : nullptr);
    facts.signalCode = info ? info->si_code : 0;
    facts.address = address;
    facts.writeAccess = writeAccess;
    facts.frames.assign(g_raw.frames, g_raw.frames + g_raw.frameCount);
    // Start the trace at the faulting instruction, below the handler's own frames.
    for (size_t i = 0; i < facts.frames.size(); ++i)
        if (uintptr_t(facts.frames[i]) == facts.address) {
            facts.frames.erase(facts.frames.begin(), facts.frames.begin() + long(i));
            break;
        }
    DescribeSignal(facts);
    reportCrashOnOwnStack(std::move(facts));
}

void onTerminate()
{
    claimCrash(0);
    keepRawFacts(0, 0);
    TCrashFacts facts;
    facts.threadId = currentThreadId();
    facts.frames = currentFrames();
    if (std::exception_ptr e = std::current_exception()) {
        describe(e, facts);
        // The exception found no handler, so the stack was not unwound: the frames below the
        // throw are still there. The trace starts at the code that threw.
        TrimToThrowSite(facts);
    } else {
        facts.exceptClass = u"std::terminate";
        facts.message = u"terminate called without an active exception";
    }
    reportCrashOnOwnStack(std::move(facts));
}

} // namespace

namespace {

// The alternate stack a thread got here; given back when the thread ends.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack()
    {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};
thread_local AltStack t_altStack;

} // namespace

void InstallAltStackForThisThread()
{
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const size_t size = 1 << 20;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t s{};
    s.ss_sp = memory;
    s.ss_size = size;
    if (::sigaltstack(&s, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    t_altStack.memory = memory;
    t_altStack.size = size;
}

void InstallCrashReporter()
{
    std::call_once(g_installed, [] {
        currentFrames(); // loads the unwinder now, not in the middle of a crash
        InstallAltStackForThisThread();
        rtl::SetThreadStartHook(&InstallAltStackForThisThread); // every worker thread gets its own
        void* stack = ::mmap(nullptr, CrashStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (stack != MAP_FAILED) g_crashStack = stack;
        copyPath(g_ownReportPath, ownReportFile());
        copyPath(g_tempReportPath, rtl::GetPrivateTempDir() + u"bugreport.txt");
        struct sigaction sa{};
        sa.sa_sigaction = onSignal;
        // SA_NODEFER: a fault inside the handling comes back here and reaches the last resort.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int s : g_signals) ::sigaction(s, &sa, nullptr);
        std::set_terminate(onTerminate);
    });
}

void RegisterExceptionHandler(TExceptHandler handler, TSyncType, TExceptPhase)
{
    InstallCrashReporter();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.handlers.push_back(handler);
}

void UnregisterExceptionHandler(TExceptHandler handler)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase(r.handlers, handler);
}

void RegisterBugReportPlugin(const rtl::String& name, const rtl::String& description, TBugReportSection section)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (Section& s : r.sections)
        if (rtl::SameText(s.name, name)) {
            s.function = section;
            return;
        }
    r.sections.push_back({name, description, section});
}

void UnregisterBugReportPlugin(const rtl::String& name)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.sections, [&](const Section& s) { return rtl::SameText(s.name, name); });
}

namespace {

void onThreadEscape(std::exception_ptr exception)
{
    if (g_threadHooks) HandleException(exception);
}

} // namespace

void SetThreadHooks(bool on)
{
    InstallCrashReporter();
    g_threadHooks = on;
    // The program's threads catch what escapes their work and hand it over here.
    rtl::SetThreadExceptionHook(on ? onThreadEscape : nullptr);
}

bool ThreadHooksOn() { return g_threadHooks; }

void HandleException(std::exception_ptr exception)
{
    claimCrash(0);
    keepRawFacts(0, 0);
    TCrashFacts facts;
    facts.threadId = currentThreadId();
    facts.frames = currentFrames();
    if (!facts.frames.empty()) facts.frames.erase(facts.frames.begin()); // this routine
    if (exception) describe(exception, facts);
    else facts.exceptClass = u"unknown exception";
    reportCrashOnOwnStack(std::move(facts));
}

void SetScreenShotWriter(TScreenShotWriter writer)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.screenShotWriter = writer;
}

void SetOwnBugReportFile(const rtl::String& path)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.ownReportFile = path;
    copyPath(g_ownReportPath, path.empty() ? rtl::ExeFolder() + u"bugreport.txt" : path);
}

} // namespace packs
