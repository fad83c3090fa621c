#pragma once
// Threads and their meeting points with the main thread.
//
// TThread runs Execute on a thread of its own. Work that must happen on the main thread is handed
// over with Synchronize (the worker waits until it ran) or Queue (the worker goes on); the main
// thread runs it when its message loop calls CheckSynchronize. The window layer installs a wake-up
// hook (SetWakeMainThread) so that a loop blocked waiting for messages wakes when work arrives.
//
// A TThread is created suspended: Execute does not exist yet while the base constructor runs, so
// a class that starts at once calls Start() as the last step of its own constructor.
//
// Locks: TCriticalSection (recursive), TEvent (manual or automatic reset), and TMonitor, which
// locks any object by its address (recursive, with time-outs), with TMonitorGuard for a scope.

#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace rtl {

constexpr uint32_t INFINITE = 0xFFFFFFFF;

// The operating system's id of the calling thread and of the main thread (the one that started
// the program).
uint32_t GetCurrentThreadID();
uint32_t MainThreadID();
bool IsMainThread();

// Called from any thread when work for the main thread has been queued.
using TWakeMainThreadProc = void (*)();
// Installs the hook and returns the one it replaces (nullptr for none).
TWakeMainThreadProc SetWakeMainThread(TWakeMainThreadProc proc);

// Called on the worker thread with the exception that escaped a thread's Execute (the thread
// keeps it as FatalException as well). The crash hand-off installs it.
using TThreadExceptionHook = void (*)(std::exception_ptr exception);
TThreadExceptionHook SetThreadExceptionHook(TThreadExceptionHook hook);
TThreadExceptionHook GetThreadExceptionHook();

// Called first on every new TThread, on the thread itself, before Execute: the crash reporter
// gives the thread its alternate signal stack there.
using TThreadStartHook = void (*)();
// Installs the hook and returns the one it replaces (nullptr for none).
TThreadStartHook SetThreadStartHook(TThreadStartHook hook);

// Runs the work queued for the main thread, waiting up to `timeoutMs` for some to arrive when
// none is there. Only the main thread may call it (EThread otherwise). Returns true when anything
// ran. An exception of a queued call leaves here, after the call is out of the queue.
bool CheckSynchronize(uint32_t timeoutMs = 0);

class TThread : public TObject {
public:
    TThread();
    // The thread should have ended (WaitFor) before its object goes: the derived part is gone
    // by the time this destructor could stop it. As a last resort it terminates and waits.
    ~TThread() override;

    // Runs Execute on a new thread; EThread when it already started.
    void Start();
    // Asks Execute to end: Terminated() becomes true.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    bool Started() const { return m_started; }
    bool Finished() const { return m_finished.load(); }
    // Waits for the end and gives ReturnValue. On the main thread it keeps running synchronized
    // and queued work meanwhile, so a worker that synchronizes cannot block it. EThread when the
    // thread never started or the thread waits for itself.
    int WaitFor();

    // The object frees itself once Execute ended and OnTerminate ran. Set it before Start; the
    // creator must not touch the object afterwards.
    bool FreeOnTerminate() const { return m_freeOnTerminate; }
    void SetFreeOnTerminate(bool on) { m_freeOnTerminate = on; }
    int ReturnValue() const { return m_returnValue; }
    void SetReturnValue(int value) { m_returnValue = value; }
    uint32_t ThreadID() const { return m_threadId.load(); }
    // What escaped Execute, or nothing.
    std::exception_ptr FatalException() const { return m_fatalException; }

    // Runs on the main thread (synchronized) after Execute ended, before a self-freeing thread goes.
    TNotifyEvent OnTerminate;

    // Runs `method` on the main thread and waits for it; on the main thread itself it runs at once.
    // An exception of the method is raised again in the caller.
    void Synchronize(const std::function<void()>& method) { Synchronize(this, method); }
    static void Synchronize(TThread* thread, const std::function<void()>& method);
    // Hands `method` to the main thread without waiting; on the main thread it runs at once.
    void Queue(std::function<void()> method) { Queue(this, std::move(method)); }
    static void Queue(TThread* thread, std::function<void()> method);
    // Like Queue, but always through the queue, also on the main thread.
    static void ForceQueue(TThread* thread, std::function<void()> method);
    // Drops what `thread` queued and the main thread has not run yet.
    static void RemoveQueuedEvents(TThread* thread);

    // The TThread whose Execute runs on the calling thread, or nullptr.
    static TThread* CurrentThread();

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate on the main thread; called on the worker after Execute.
    virtual void DoTerminate();
    virtual void TerminatedSet() {}

private:
    void run();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_finishedSignal;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::atomic<uint32_t> m_threadId{0};
    bool m_started = false;
    std::atomic<bool> m_freeOnTerminate{false};
    int m_returnValue = 0;
    std::exception_ptr m_fatalException;
};

// A recursive lock, as the platform's critical sections are. Also usable with std::lock_guard.
class TCriticalSection : public TObject {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A signal threads wait for. With manual reset it stays signalled until ResetEvent; with automatic
// reset one waiter takes it and it drops back.
class TEvent : public TObject {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false)
        : m_manualReset(manualReset), m_signaled(initialState) {}
    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_manualReset;
    bool m_signaled;
};

// Locks on any object, by its address: recursive for the thread that holds it; the same object
// may be locked by any number of threads in turn. Exit by a thread that does not hold the lock
// raises ESyncObjectException "Object lock not owned".
class TMonitor {
public:
    static void Enter(const void* object) { Enter(object, INFINITE); }
    // False when the lock could not be taken within `timeoutMs`.
    static bool Enter(const void* object, uint32_t timeoutMs);
    static bool TryEnter(const void* object) { return Enter(object, 0); }
    static void Exit(const void* object);
    // True when the calling thread holds the object's lock.
    static bool IsLockedByCurrentThread(const void* object);
};

RTL_DECLARE_EXCEPTION(ESyncObjectException, Exception)

// Holds an object's monitor for a scope.
class TMonitorGuard {
public:
    explicit TMonitorGuard(const void* object) : m_object(object) { TMonitor::Enter(object); }
    ~TMonitorGuard() { TMonitor::Exit(m_object); }
    TMonitorGuard(const TMonitorGuard&) = delete;
    TMonitorGuard& operator=(const TMonitorGuard&) = delete;

private:
    const void* m_object;
};

} // namespace rtl
