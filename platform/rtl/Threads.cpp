/*
 * Runs TThread objects on std::thread and carries work from them to the main thread through one
 * process-wide queue. Synchronize and ForceQueue append a shared entry, signal the queue and call
 * the wake hook; CheckSynchronize pops the entries on the main thread and runs them outside the
 * queue's lock. The end of a thread is signalled through the same queue, so a main thread in
 * WaitFor serves calls and notices the end in one wait. TEvent is a flag behind a mutex and a
 * condition variable, and TMonitor keeps a sharded table of timed mutexes keyed by object address.
 */
#include "platform/rtl/Threads.h"

#include "platform/rtl/SysUtils.h"

#include <chrono>
#include <deque>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace rtl {

// --- Thread ids ---------------------------------------------------------------------------------

uint32_t GetCurrentThreadID() { return uint32_t(::syscall(SYS_gettid)); }

namespace {
// Static initialisation runs on the thread that starts the program.
const uint32_t g_mainThreadId = GetCurrentThreadID();

std::atomic<TWakeMainThreadProc> g_wakeMainThread{nullptr};
std::atomic<TThreadExceptionHook> g_threadExceptionHook{nullptr};
thread_local TThread* t_currentThread = nullptr;

std::chrono::milliseconds toDuration(uint32_t ms) { return std::chrono::milliseconds(ms); }
} // namespace

uint32_t MainThreadID() { return g_mainThreadId; }
bool IsMainThread() { return GetCurrentThreadID() == g_mainThreadId; }

TWakeMainThreadProc SetWakeMainThread(TWakeMainThreadProc proc) { return g_wakeMainThread.exchange(proc); }

std::atomic<TThreadStartHook> g_threadStartHook{nullptr};
TThreadStartHook SetThreadStartHook(TThreadStartHook hook) { return g_threadStartHook.exchange(hook); }
TThreadExceptionHook SetThreadExceptionHook(TThreadExceptionHook hook) { return g_threadExceptionHook.exchange(hook); }
TThreadExceptionHook GetThreadExceptionHook() { return g_threadExceptionHook.load(); }

// --- The main thread's queue --------------------------------------------------------------------

namespace {

// Held by shared_ptr because the queue lets go of the entry when it is popped, while a
// synchronizing worker still has to read done and error.
struct SyncEntry {
    TThread* thread = nullptr;
    std::function<void()> method;
    bool synchronous = false;
    // Guarded by the queue's lock. It is set after error, so a worker that has seen it may read
    // error without the lock.
    bool done = false;
    std::exception_ptr error;
};

struct SyncQueue {
    std::mutex lock;
    std::condition_variable arrived;  // the main thread waits for work (or a thread's end)
    std::condition_variable finished; // workers wait for their synchronized calls
    std::deque<std::shared_ptr<SyncEntry>> entries;
    uint64_t signals = 0;             // counts arrivals and thread ends, for waiters
};

// Built on first use, so the queue does not depend on the order in which static objects are
// initialised.
SyncQueue& syncQueue()
{
    static SyncQueue q;
    return q;
}

// Wakes a waiting main thread without giving it work: the changed counter alone satisfies the
// waiters' predicates while entries stays empty.
void signalMainThread()
{
    SyncQueue& q = syncQueue();
    {
        std::lock_guard guard(q.lock);
        ++q.signals;
    }
    q.arrived.notify_all();
}

void enqueue(const std::shared_ptr<SyncEntry>& entry)
{
    SyncQueue& q = syncQueue();
    {
        std::lock_guard guard(q.lock);
        q.entries.push_back(entry);
        ++q.signals;
    }
    q.arrived.notify_all();
    // Called after the queue's lock is released, since the mutex is not recursive and a hook that
    // reached the queue would block on it.
    if (TWakeMainThreadProc wake = g_wakeMainThread.load()) wake();
}

} // namespace

bool CheckSynchronize(uint32_t timeoutMs)
{
    if (!IsMainThread())
        throw EThread(Format(u"CheckSynchronize called from thread %u, which is not the main thread", {GetCurrentThreadID()}));
    SyncQueue& q = syncQueue();
    size_t budget;
    {
        std::unique_lock guard(q.lock);
        if (q.entries.empty() && timeoutMs > 0) {
            // Remembering the counter lets the wait end for a thread's end too, which adds no
            // entry. With timeoutMs 0 the wait is skipped altogether.
            const uint64_t seen = q.signals;
            auto ready = [&] { return !q.entries.empty() || q.signals != seen; };
            if (timeoutMs == INFINITE) q.arrived.wait(guard, ready);
            else q.arrived.wait_for(guard, toDuration(timeoutMs), ready);
        }
        // Only what is there now: work that queued calls add waits for the next round.
        budget = q.entries.size();
    }
    bool ran = false;
    for (; budget > 0; --budget) {
        std::shared_ptr<SyncEntry> entry;
        {
            std::lock_guard guard(q.lock);
            // The queue can be shorter than the count taken above: a method that just ran may have
            // called CheckSynchronize itself or removed queued entries.
            if (q.entries.empty()) break;
            entry = q.entries.front();
            q.entries.pop_front();
        }
        ran = true;
        if (!entry->synchronous) {
            entry->method(); // an exception leaves to the message loop's caller
            continue;
        }
        // The exception belongs to the worker that called Synchronize, so it is stored for that
        // thread and does not stop this loop.
        try {
            entry->method();
        } catch (...) {
            entry->error = std::current_exception();
        }
        {
            std::lock_guard guard(q.lock);
            entry->done = true;
        }
        // All synchronizing workers share this condition variable, so all are woken and each
        // checks the done flag of its own entry.
        q.finished.notify_all();
    }
    return ran;
}

// --- TThread ------------------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread()
{
    const bool ownThread = m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    if (m_started && !m_finished && !ownThread) {
        Terminate();
        // WaitFor refuses a thread that frees itself, so the flag has to be cleared before the
        // call.
        m_freeOnTerminate = false;
        WaitFor();
    }
    if (m_thread.joinable()) {
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the program, so one of the two must happen.
        if (ownThread) m_thread.detach();
        else m_thread.join();
    }
    // Queued methods may have captured this object, so those that have not run are dropped. After
    // the join the thread can add no more.
    RemoveQueuedEvents(this);
}

void TThread::Start()
{
    std::lock_guard guard(m_lock); // run() waits for this, so m_thread is set before it can end
    if (m_started) throw EThread(u"Cannot call Start on a running or terminated thread");
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

// An exception from Execute is kept and reported but does not skip DoTerminate, so OnTerminate
// gets its turn either way. m_finished is set only after both.
void TThread::run()
{
    {
        std::lock_guard gate(m_lock);
    }
    t_currentThread = this;
    m_threadId = GetCurrentThreadID();
    if (TThreadStartHook hook = g_threadStartHook.load()) hook();
    try {
        // A thread terminated before it gets here skips Execute but still goes through
        // DoTerminate.
        if (!Terminated()) Execute();
    } catch (...) {
        m_fatalException = std::current_exception();
        if (TThreadExceptionHook hook = g_threadExceptionHook.load()) hook(m_fatalException);
    }
    try {
        DoTerminate();
    } catch (...) {
        // The first exception is the one kept: a failure in DoTerminate does not replace one from
        // Execute, though the hook is told of both.
        if (!m_fatalException) m_fatalException = std::current_exception();
        if (TThreadExceptionHook hook = g_threadExceptionHook.load()) hook(std::current_exception());
    }
    const bool freeSelf = m_freeOnTerminate;
    {
        std::lock_guard guard(m_lock);
        // Set under m_lock so that a worker in WaitFor cannot test the flag, miss the notification
        // and then sleep for good.
        m_finished = true;
    }
    m_finishedSignal.notify_all();
    // A main thread in WaitFor sleeps on the queue's condition variable, not on m_finishedSignal,
    // so it needs a signal of its own.
    signalMainThread();
    t_currentThread = nullptr;
    if (freeSelf) delete this; // the destructor sees its own thread and detaches it
}

void TThread::DoTerminate()
{
    // The worker blocks here until the main thread has run the handler. An exception of the
    // handler comes back through Synchronize and is caught in run().
    if (OnTerminate) Synchronize(this, [this] { OnTerminate(this); });
}

void TThread::Terminate()
{
    // The flag goes first, so an override of TerminatedSet that wakes Execute finds Terminated()
    // already true.
    m_terminated = true;
    TerminatedSet();
}

int TThread::WaitFor()
{
    if (!m_started) throw EThread(u"Cannot call WaitFor on a thread that was never started");
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        throw EThread(u"A thread cannot wait for itself");
    if (m_freeOnTerminate) throw EThread(u"Cannot call WaitFor on a thread that frees itself");
    if (IsMainThread()) {
        // Keep the main thread's queue going: the worker may synchronize on its way out.
        SyncQueue& q = syncQueue();
        while (!m_finished) {
            {
                std::unique_lock guard(q.lock);
                const uint64_t seen = q.signals;
                // An arrival, a thread's end or m_finished ends the wait; 200 ms is only the upper
                // bound for one round.
                q.arrived.wait_for(guard, std::chrono::milliseconds(200),
                                   [&] { return m_finished || !q.entries.empty() || q.signals != seen; });
            }
            // Called with the queue's lock released, because CheckSynchronize takes it itself. The
            // waiting was done above, hence the timeout of 0.
            CheckSynchronize(0);
        }
    } else {
        std::unique_lock guard(m_lock);
        m_finishedSignal.wait(guard, [&] { return m_finished.load(); });
    }
    // m_finished is set before run() returns, so the join covers the thread's last steps.
    if (m_thread.joinable()) m_thread.join();
    return m_returnValue;
}

void TThread::Synchronize(TThread* thread, const std::function<void()>& method)
{
    if (!method) return;
    // The main thread would wait for an entry that only it can run, so it calls the method
    // directly.
    if (IsMainThread()) {
        method();
        return;
    }
    auto entry = std::make_shared<SyncEntry>();
    entry->thread = thread;
    entry->method = method;
    entry->synchronous = true;
    enqueue(entry);
    SyncQueue& q = syncQueue();
    {
        std::unique_lock guard(q.lock);
        // There is no time-out: the worker stays here until the main thread calls
        // CheckSynchronize. A caller must hold no lock that the main thread needs on the way
        // there.
        q.finished.wait(guard, [&] { return entry->done; });
    }
    if (entry->error) std::rethrow_exception(entry->error);
}

void TThread::Queue(TThread* thread, std::function<void()> method)
{
    if (!method) return;
    if (IsMainThread()) {
        method();
        return;
    }
    ForceQueue(thread, std::move(method));
}

void TThread::ForceQueue(TThread* thread, std::function<void()> method)
{
    if (!method) return;
    auto entry = std::make_shared<SyncEntry>();
    entry->thread = thread;
    entry->method = std::move(method);
    enqueue(entry);
}

// The match is by pointer, so nullptr drops the asynchronous entries that were queued without a
// thread.
void TThread::RemoveQueuedEvents(TThread* thread)
{
    SyncQueue& q = syncQueue();
    std::lock_guard guard(q.lock);
    // Synchronized calls stay: their thread is waiting for them.
    std::erase_if(q.entries, [&](const std::shared_ptr<SyncEntry>& e) { return !e->synchronous && e->thread == thread; });
}

TThread* TThread::CurrentThread() { return t_currentThread; }

// --- TEvent -------------------------------------------------------------------------------------

void TEvent::SetEvent()
{
    {
        std::lock_guard guard(m_lock);
        m_signaled = true;
    }
    // With automatic reset only one waiter can take the signal, so waking more would be useless.
    // Setting an event that is already signalled adds nothing.
    if (m_manualReset) m_changed.notify_all();
    else m_changed.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard guard(m_lock);
    m_signaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs)
{
    std::unique_lock guard(m_lock);
    auto signaled = [&] { return m_signaled; };
    if (timeoutMs == INFINITE) m_changed.wait(guard, signaled);
    else if (!m_changed.wait_for(guard, toDuration(timeoutMs), signaled)) return wrTimeout;
    // Still under the lock, so no second waiter can see the same signal.
    if (!m_manualReset) m_signaled = false;
    return wrSignaled;
}

// --- TMonitor -----------------------------------------------------------------------------------

namespace {

// One lock per locked object, made when the first thread asks and dropped when the last one
// leaves, so objects never share a lock (sharing could deadlock threads that hold different
// objects). The table is split in shards to keep look-ups from queueing behind one another.
struct MonitorLock {
    std::timed_mutex mutex;
    // Atomic because a thread that has just taken the mutex writes it without the shard's lock,
    // while others read it under that lock.
    std::atomic<std::thread::id> owner{};
    int recursion = 0; // touched by the owner only
    int users = 0;     // holders and waiters; guarded by the shard
};

struct MonitorShard {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<MonitorLock>> locks;
};

constexpr size_t kShards = 64;

MonitorShard& shardOf(const void* object)
{
    static MonitorShard shards[kShards];
    const auto address = reinterpret_cast<uintptr_t>(object);
    // The low four bits are dropped because alignment often leaves them equal. Address 0x12340
    // gives 0x1234 ^ 0x12 = 0x1226, and modulo 64 that is shard 38.
    return shards[(address >> 4 ^ address >> 12) % kShards];
}

} // namespace

bool TMonitor::Enter(const void* object, uint32_t timeoutMs)
{
    if (!object) throw EArgumentException(u"TMonitor needs an object");
    const auto me = std::this_thread::get_id();
    MonitorShard& shard = shardOf(object);
    MonitorLock* lock;
    {
        std::lock_guard guard(shard.lock);
        auto& slot = shard.locks[object];
        if (!slot) slot = std::make_unique<MonitorLock>();
        lock = slot.get();
        // Only the calling thread ever stores its own id, so a match is certain. Re-entry raises
        // recursion but not users, which counts a holder once.
        if (lock->owner.load() == me) {
            ++lock->recursion;
            return true;
        }
        // Counted before the shard's lock is released; otherwise a leaving holder could erase the
        // entry while this thread waits on its mutex.
        ++lock->users;
    }
    bool taken;
    if (timeoutMs == INFINITE) {
        lock->mutex.lock();
        taken = true;
    } else if (timeoutMs == 0) {
        taken = lock->mutex.try_lock();
    } else {
        taken = lock->mutex.try_lock_for(toDuration(timeoutMs));
    }
    if (taken) {
        lock->owner = me;
        lock->recursion = 1;
        return true;
    }
    std::lock_guard guard(shard.lock);
    // The attempt failed, so this thread's count is taken back. If the holder has left in the
    // meantime, the entry goes here.
    if (--lock->users == 0) shard.locks.erase(object);
    return false;
}

void TMonitor::Exit(const void* object)
{
    const auto me = std::this_thread::get_id();
    MonitorShard& shard = shardOf(object);
    std::lock_guard guard(shard.lock);
    auto it = shard.locks.find(object);
    if (it == shard.locks.end() || it->second->owner.load() != me) throw ESyncObjectException(u"Object lock not owned");
    MonitorLock* lock = it->second.get();
    // After two Enter calls recursion is 2: the first Exit brings it to 1 and returns, the second
    // to 0 and releases the mutex.
    if (--lock->recursion > 0) return;
    // Cleared before the unlock: the next holder stores its id without the shard's lock, and a
    // later clear could wipe it out.
    lock->owner = std::thread::id();
    lock->mutex.unlock();
    // Waiters are counted in users, so the entry outlives this call while somebody still waits on
    // its mutex.
    if (--lock->users == 0) shard.locks.erase(it);
}

bool TMonitor::IsLockedByCurrentThread(const void* object)
{
    MonitorShard& shard = shardOf(object);
    std::lock_guard guard(shard.lock);
    auto it = shard.locks.find(object);
    return it != shard.locks.end() && it->second->owner.load() == std::this_thread::get_id();
}

} // namespace rtl
