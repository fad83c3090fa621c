/*
 * Runs the threading layer from the main test thread: starting and waiting for threads, calls
 * handed over to the main thread, kept exceptions, self-freeing threads, events, monitors and
 * critical sections. TLambdaThread turns a callable into a thread body, and pumpUntil goes on
 * delivering queued calls while a test waits. What a test sees depends on who empties the main
 * thread's queue and when, so pumping happens at chosen points through CheckSynchronize or
 * WaitFor. The exception and wake hooks are shared by the process, and the tests that set one put
 * the previous one back.
 */
#include "platform/rtl/Threads.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace rtl;

namespace {

// A thread whose work is a callable.
class TLambdaThread : public TThread {
public:
    // `freed`, when given, must outlive the thread object, because the destructor writes through
    // it.
    explicit TLambdaThread(std::function<void(TLambdaThread&)> work, std::atomic<bool>* freed = nullptr)
        : m_work(std::move(work)), m_freed(freed) {}
    ~TLambdaThread() override
    {
        if (m_freed) *m_freed = true;
    }
    using TThread::Terminated;

protected:
    void Execute() override { m_work(*this); }

private:
    std::function<void(TLambdaThread&)> m_work;
    std::atomic<bool>* m_freed;
};

// Pumps the main thread's queue until `done` or about two seconds passed.
template<class F>
bool pumpUntil(F done)
{
    for (int i = 0; i < 400 && !done(); ++i) CheckSynchronize(5);
    // Asked once more after the loop, so a condition that turns true in the last round still
    // counts.
    return done();
}

} // namespace

TEST(Threads, SynchronizeAndQueueRunOnTheMainThreadInOrderWhileItWaits)
{
    std::vector<std::string> log;
    std::vector<uint32_t> ranOn;
    std::string caught;
    TLambdaThread worker([&](TLambdaThread& self) {
        // Returns without waiting; the call runs when the main thread pumps its queue inside
        // WaitFor.
        self.Queue([&] { log.push_back("queued 1"); ranOn.push_back(GetCurrentThreadID()); });
        // Blocks the worker until the main thread has run the call. Calls run in order, so "queued
        // 1" is in the log before it.
        self.Synchronize([&] { log.push_back("synchronized"); ranOn.push_back(GetCurrentThreadID()); });
        log.push_back("worker after synchronize"); // the main thread is blocked in WaitFor: no race
        try {
            self.Synchronize([] { throw EAbort(u"refused on main"); });
        } catch (const Exception& e) {
            caught = StringToUtf8(e.Message()); // raised again in the worker
        }
        self.Queue([&] { log.push_back("queued 2"); ranOn.push_back(GetCurrentThreadID()); });
        self.SetReturnValue(7);
    });
    worker.Start();
    EXPECT_EQ(worker.WaitFor(), 7);
    CheckSynchronize(); // what was queued after the last synchronized call
    EXPECT_EQ(log, (std::vector<std::string>{"queued 1", "synchronized", "worker after synchronize", "queued 2"}));
    EXPECT_EQ(ranOn, (std::vector<uint32_t>(3, MainThreadID())));
    EXPECT_EQ(caught, "refused on main");
    EXPECT_TRUE(worker.Finished());
    EXPECT_NE(worker.ThreadID(), MainThreadID());
}

TEST(Threads, OnTheMainThreadSynchronizeAndQueueRunAtOnce)
{
    int calls = 0;
    TThread::Synchronize(nullptr, [&] { ++calls; });
    TThread::Queue(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    // ForceQueue queues even when called on the main thread: the count stays 2 until the next
    // pump. CheckSynchronize then returns true because it ran something, and false on the empty
    // queue.
    TThread::ForceQueue(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(CheckSynchronize());
}

TEST(Threads, EndingRunsOnTerminateOnMainKeepsTheExceptionAndCallsTheHook)
{
    // The hook lambda captures nothing, so what it writes has to be static, and the counter is
    // reset in case the test is repeated in one process.
    static std::atomic<int> hookCalls{0};
    static std::string hookMessage;
    hookCalls = 0;
    auto previous = SetThreadExceptionHook([](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            hookMessage = x.what();
        }
        ++hookCalls;
    });
    uint32_t terminateOn = 0;
    TLambdaThread worker([](TLambdaThread&) { throw EInOutError(u"disk gone"); });
    worker.OnTerminate = TNotifyEvent::FromCallable([&](TObject* sender) {
        EXPECT_EQ(sender, &worker);
        terminateOn = GetCurrentThreadID();
    });
    worker.Start();
    worker.WaitFor();
    // Put back before the checks, since a failing ASSERT leaves the function at once.
    SetThreadExceptionHook(previous);
    EXPECT_EQ(terminateOn, MainThreadID());
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(hookMessage, "disk gone");
    // Asserted because rethrowing a null exception_ptr in the next line would be undefined.
    ASSERT_TRUE(worker.FatalException());
    EXPECT_THROW(std::rethrow_exception(worker.FatalException()), EInOutError);
}

TEST(Threads, FreeOnTerminateAndTerminate)
{
    std::atomic<bool> freed{false};
    auto* selfFreeing = new TLambdaThread([](TLambdaThread&) {}, &freed);
    bool terminated = false;
    selfFreeing->OnTerminate = TNotifyEvent::FromCallable([&](TObject*) { terminated = true; });
    // From here the object destroys itself at its end: there is no delete, and the pointer must
    // not be used after Start.
    selfFreeing->SetFreeOnTerminate(true);
    selfFreeing->Start();
    EXPECT_TRUE(pumpUntil([&] { return freed.load(); }));
    EXPECT_TRUE(terminated);

    TEvent started;
    TLambdaThread loop([&](TLambdaThread& self) {
        started.SetEvent();
        while (!self.Terminated()) Sleep(1);
    });
    EXPECT_THROW(loop.WaitFor(), EThread); // never started
    loop.Start();
    EXPECT_THROW(loop.Start(), EThread);
    // Makes sure the body is running before Terminate is called, so the loop really ends through
    // Terminated().
    EXPECT_EQ(started.WaitFor(2000), wrSignaled);
    loop.Terminate();
    loop.WaitFor();
    EXPECT_TRUE(loop.Finished());
}

TEST(Threads, WakeHookAndQueuedEventsOfAGoneThread)
{
    static std::atomic<int> wakes{0};
    wakes = 0;
    auto previous = SetWakeMainThread([] { ++wakes; });
    int ran = 0;
    {
        TLambdaThread worker([&](TLambdaThread& self) { self.Queue([&] { ++ran; }); });
        worker.Start();
        // Waiting off the main thread's queue: the queued call stays queued.
        std::thread([&] { worker.WaitFor(); }).join();
    } // the thread object goes: what it queued goes with it
    SetWakeMainThread(previous);
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_FALSE(CheckSynchronize());
    EXPECT_EQ(ran, 0);

    std::string error;
    std::thread([&] {
        try {
            CheckSynchronize();
        } catch (const EThread& e) {
            // Only the first 25 characters are compared, which is exactly the length of the text
            // expected below.
            error = StringToUtf8(e.Message()).substr(0, 25);
        }
    }).join();
    EXPECT_EQ(error, "CheckSynchronize called f");
}

TEST(Threads, AQueuedCallThatThrowsLeavesTheRestQueued)
{
    int later = 0;
    std::thread([&] {
        // Queued with a null owner from a plain std::thread: no thread object takes these calls
        // away when that thread ends.
        TThread::Queue(nullptr, [] { throw EAbort(u"x"); });
        TThread::Queue(nullptr, [&] { ++later; });
    }).join();
    // The throwing call has left the queue by the time its exception comes out; otherwise the
    // second pump would raise it again.
    EXPECT_THROW(CheckSynchronize(), EAbort);
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(later, 1);
}

TEST(Event, ManualAndAutomaticReset)
{
    // `second` is the result of a second wait after a single SetEvent: a manual event stays
    // signaled, while an automatic one is used up by the first successful wait.
    struct Case {
        bool manual;
        TWaitResult second;
    } cases[] = {{true, wrSignaled}, {false, wrTimeout}};
    for (const auto& c : cases) {
        TEvent e(c.manual, false);
        EXPECT_EQ(e.WaitFor(0), wrTimeout);
        std::thread setter([&] {
            Sleep(10);
            e.SetEvent();
        });
        EXPECT_EQ(e.WaitFor(5000), wrSignaled);
        setter.join();
        EXPECT_EQ(e.WaitFor(20), c.second) << c.manual;
        e.ResetEvent();
        EXPECT_EQ(e.WaitFor(0), wrTimeout);
    }
    TEvent initially(true, true);
    EXPECT_EQ(initially.WaitFor(0), wrSignaled);
}

TEST(Monitor, RecursiveExclusiveAndSafeUnderManyThreads)
{
    // The monitor belongs to the address; the value of the int plays no part.
    int guarded = 0;
    TMonitor::Enter(&guarded);
    TMonitor::Enter(&guarded); // recursive
    EXPECT_TRUE(TMonitor::IsLockedByCurrentThread(&guarded));
    bool otherGot = true;
    std::thread([&] { otherGot = TMonitor::Enter(&guarded, 20); }).join();
    EXPECT_FALSE(otherGot);
    TMonitor::Exit(&guarded);
    std::thread([&] { otherGot = TMonitor::TryEnter(&guarded); }).join();
    EXPECT_FALSE(otherGot); // still held once
    TMonitor::Exit(&guarded);
    EXPECT_FALSE(TMonitor::IsLockedByCurrentThread(&guarded));
    EXPECT_THROW(TMonitor::Exit(&guarded), ESyncObjectException);

    // Several objects, each counted by many threads under its own monitor.
    int counters[5] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread meets each counter 2000 / 5 = 400 times, so 8 threads bring a
                // counter to 3200 and the sum to 16000.
                int& c = counters[(t + i) % 5];
                TMonitorGuard guard(&c);
                // Read, sometimes yield, then write: without the monitor another thread could step
                // in between and its increment would be lost.
                int v = c;
                if (i % 64 == 0) std::this_thread::yield();
                c = v + 1;
            }
        });
    for (auto& t : threads) t.join();
    int total = 0;
    for (int c : counters) total += c;
    EXPECT_EQ(total, 8 * 2000);
    for (int c : counters) EXPECT_EQ(c, 8 * 2000 / 5);
}

TEST(CriticalSection, IsRecursiveAndWorksWithLockGuard)
{
    TCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    // Two entries need two leaves before another thread can get in.
    cs.Leave();
    cs.Leave();
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard guard(cs);
                ++shared;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, 4000);
}
