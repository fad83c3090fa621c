// TQvTimer: when ticks arrive (under the fake clock and under the real loop), what restarts the
// interval, a timer freed inside its own tick, timers set up from a thread without a loop, and
// exceptions of a handler.

#include "CommonLib/QvControl/timer/QvTimer.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/forms/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace qv;

namespace {

// Handles what is due now and returns once the queue is empty. Advancing the fake clock only moves
// the time; the ticks are delivered here, so the tests pump after each Advance before they look at
// a count.
void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(&m);
}

// Runs the loop until `done` holds or `ms` have passed on the real clock.
bool PumpUntil(const std::function<bool()>& done, uint64_t ms = 2000)
{
    const uint64_t end = rtl::SystemTickCount64() + ms;
    // The condition is tested before the deadline, so one that holds just as time runs out still
    // counts. A condition that is always false turns this into a plain timed pump, as the worker
    // test uses it with 50 ms.
    while (!done()) {
        if (rtl::SystemTickCount64() >= end) return false;
        Pump();
        rtl::Sleep(1);
    }
    return true;
}

// The handler is bound to this object's address, so a Ticks must outlive the timers that call it.
// The tests declare it before their timers, which makes it the later one to be destroyed.
struct Ticks {
    int count = 0;
    uint32_t thread = 0;
    void OnTick(rtl::TObject*)
    {
        ++count;
        thread = rtl::GetCurrentThreadID();
    }
    rtl::TNotifyEvent Handler() { return rtl::Bind<&Ticks::OnTick>(this); }
};

// Compares against the count at the start instead of 0, so timers that already run elsewhere do
// not matter. TearDown runs after the locals of the test body are destroyed, hence timers on the
// stack must be gone by then.
class QvTimerTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = TQvTimer::LiveTimerCount(); }
    void TearDown() override { EXPECT_EQ(TQvTimer::LiveTimerCount(), baseline) << "every system timer was killed"; }
    int baseline = 0;
};

TEST_F(QvTimerTest, RunsOnlyWithAHandlerAndTicksEveryInterval)
{
    rtl::TFakeTickClock clock;
    Ticks ticks;
    TQvTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Running()) << "no system timer before OnTimer is assigned";
    // Time that passes without a system timer must not count towards the first interval: the 999
    // ms after the handler is assigned still give no tick.
    clock.Advance(5000);
    Pump();

    timer.SetOnTimer(ticks.Handler());
    EXPECT_TRUE(timer.Running());
    clock.Advance(999);
    Pump();
    EXPECT_EQ(ticks.count, 0);
    clock.Advance(1);
    Pump();
    EXPECT_EQ(ticks.count, 1);
    clock.Advance(1000);
    Pump();
    EXPECT_EQ(ticks.count, 2);

    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    clock.Advance(5000);
    Pump();
    EXPECT_EQ(ticks.count, 2);
    // Leaving 0 starts a timer again, SetEnabled(false) kills it, and enabling makes a new one
    // that needs the full 200 ms for the third tick.
    timer.SetInterval(200);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    timer.SetEnabled(true);
    clock.Advance(200);
    Pump();
    EXPECT_EQ(ticks.count, 3);
}

TEST_F(QvTimerTest, WhatRestartsTheInterval)
{
    rtl::TFakeTickClock clock;
    Ticks first, second;
    TQvTimer timer;
    timer.SetInterval(100);
    timer.SetOnTimer(first.Handler());

    // the same value again, and one handler replaced by another: the interval runs on
    clock.Advance(60);
    // 60 of the 100 ms are over. None of these three calls may restart the timer, so 40 ms more
    // complete the interval; after a restart the tick would be due only at 160.
    timer.SetInterval(100);
    timer.SetEnabled(true);
    timer.SetOnTimer(second.Handler());
    clock.Advance(40);
    Pump();
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.count, 1);

    // a new interval starts again
    clock.Advance(60);
    // 101 differs from 100, so the timer is made anew and the 60 ms already waited are lost. The
    // next 60 ms would have reached the old interval but give no tick; 60 + 41 = 101 does.
    timer.SetInterval(101);
    clock.Advance(60);
    Pump();
    EXPECT_EQ(second.count, 1);
    clock.Advance(41);
    Pump();
    EXPECT_EQ(second.count, 2);

    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(timer.Running()) << "clearing the handler stops the timer";
    clock.Advance(1000);
    Pump();
    EXPECT_EQ(second.count, 2);
}

TEST_F(QvTimerTest, TicksFromTheRealLoop)
{
    Ticks ticks;
    TQvTimer timer;
    timer.SetInterval(10);
    timer.SetOnTimer(ticks.Handler());
    const uint64_t start = rtl::GetTickCount64();
    // The 2000 ms limit ends the loop if no ticks come, so a failure shows in the count below and
    // not as a hang.
    EXPECT_TRUE(win::RunModalLoop([&] { return ticks.count >= 3 || rtl::GetTickCount64() - start > 2000; }));
    EXPECT_GE(ticks.count, 3);
    // Only the two gaps between the three ticks are certain to lie after `start`, which is read
    // when the timer already runs; hence 20 ms and not 30.
    EXPECT_GE(rtl::GetTickCount64() - start, 20u) << "three ticks take at least two intervals";
    EXPECT_EQ(ticks.thread, rtl::MainThreadID());
}

TEST_F(QvTimerTest, ATimerFreedInItsOwnTickStopsCleanly)
{
    rtl::TFakeTickClock clock;
    struct SelfFreeing {
        TQvTimer* timer = new TQvTimer();
        int ticks = 0;
        void OnTick(rtl::TObject* sender)
        {
            ++ticks;
            EXPECT_EQ(sender, timer);
            // This destroys the timer whose handler is running. The holder is a separate object,
            // so its fields may still be used afterwards, but the timer may not.
            delete timer;
            timer = nullptr;
        }
    } holder;
    TQvTimer* other = new TQvTimer();
    Ticks otherTicks;
    other->SetInterval(100);
    other->SetOnTimer(otherTicks.Handler());
    holder.timer->SetInterval(50);
    holder.timer->SetOnTimer(rtl::Bind<&SelfFreeing::OnTick>(&holder));
    // The self-freeing timer's 50 ms have passed twice here and the other's 100 ms once, yet the
    // freed one may tick a single time.
    clock.Advance(100); // both are due in the same pump
    Pump();
    EXPECT_EQ(holder.ticks, 1);
    EXPECT_EQ(holder.timer, nullptr);
    EXPECT_EQ(otherTicks.count, 1) << "the other timer still ticks";
    clock.Advance(1000);
    Pump();
    EXPECT_EQ(holder.ticks, 1);
    delete other;
}

TEST_F(QvTimerTest, ATimerSetUpOnAWorkerTicksOnTheMainLoop)
{
    Ticks ticks;
    TQvTimer* timer = nullptr;
    std::thread worker([&] {
        timer = new TQvTimer();
        timer->SetInterval(10);
        timer->SetOnTimer(ticks.Handler());
        EXPECT_TRUE(timer->Running()) << "its creation waits for the main loop";
    });
    // The main thread does not pump before the join, so the posted creation is still waiting when
    // the live count is compared.
    worker.join();
    EXPECT_EQ(TQvTimer::LiveTimerCount(), baseline) << "nothing made on the worker";
    EXPECT_TRUE(PumpUntil([&] { return ticks.count >= 1; }));
    EXPECT_EQ(ticks.count, 1);
    EXPECT_EQ(ticks.thread, rtl::MainThreadID());

    // freed on another thread: the main loop kills its system timer and no tick reaches it
    std::thread([&] { delete timer; }).join();
    // Read after the delete has finished. The 50 ms of pumping would span five intervals of 10 ms,
    // enough for a stray tick to show.
    const int seen = ticks.count;
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(ticks.count, seen);

    // a creation posted from a worker for a timer that is gone by the time the loop runs it
    std::thread([&] {
        auto* t = new TQvTimer();
        t->SetOnTimer(ticks.Handler());
        delete t;
    }).join();
    // Runs the creation that was posted for the deleted timer. It must leave no system timer
    // behind, which TearDown checks through the live count.
    Pump();
}

TEST_F(QvTimerTest, NoTimerTicksWhileAHandlersErrorIsReported)
{
    rtl::TFakeTickClock clock;
    vcl::InitForms();
    struct Reporter {
        rtl::TFakeTickClock* clock;
        int reports = 0;
        rtl::TObject* sender = nullptr;
        void OnException(rtl::TObject* s, const std::exception_ptr&)
        {
            ++reports;
            // Kept to show that the timer itself arrives as Sender.
            sender = s;
            // a message box would run a loop here: timers come due and are skipped
            clock->Advance(500);
            Pump();
        }
    } reporter{&clock};
    vcl::Application->OnException = rtl::Bind<&Reporter::OnException>(&reporter);

    Ticks ticks;
    TQvTimer failing, other;
    failing.SetInterval(100);
    bool thrown = false;
    failing.SetOnTimer(rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) {
        // Only the first tick throws, so later ticks of this timer add no reports while the test
        // goes on.
        if (thrown) return;
        thrown = true;
        throw rtl::EConvertError(u"bad");
    }));
    other.SetInterval(100);
    other.SetOnTimer(ticks.Handler());
    clock.Advance(100);
    Pump();
    EXPECT_EQ(reporter.reports, 1) << "the error came once, not again from the nested loop";
    EXPECT_EQ(reporter.sender, &failing);
    // Both timers are due in the same pump and their order is left open: the other one has ticked
    // once if it came first, otherwise not at all.
    EXPECT_LE(ticks.count, 1) << "at most the tick before the error";
    const int before = ticks.count;
    clock.Advance(100);
    Pump();
    EXPECT_EQ(ticks.count, before + 1) << "after the report timers tick again";
    // The handler refers to `thrown`, which is declared after the timer and so is destroyed before
    // it.
    failing.SetOnTimer(nullptr);

    // what is no exception of the class library's family passes on to the loop's caller
    TQvTimer foreign;
    foreign.SetInterval(100);
    foreign.SetOnTimer(rtl::TNotifyEvent::FromCallable([](rtl::TObject*) { throw std::runtime_error("foreign"); }));
    clock.Advance(100);
    EXPECT_THROW(Pump(), std::runtime_error);
    // Without this the handler could throw again from the next Pump.
    foreign.SetOnTimer(nullptr);
    Pump();
    vcl::DoneForms();
}

// Stands in for a creation that fails: 0 means no timer, and errno supplies the reason that the
// expected message is built from.
win::UINT_PTR FailingSet(win::UINT, win::TIMERCONTEXTPROC, void*)
{
    static std::atomic<int> calls{0};
    ++calls;
    errno = EAGAIN;
    return 0;
}

TEST_F(QvTimerTest, ThreeFailedAttemptsRaiseOutOfResources)
{
    const TQvTimer::TTimerService previous = TQvTimer::SetTimerService({&FailingSet, [](win::UINT_PTR) -> win::BOOL { return 0; }});
    Ticks ticks;
    TQvTimer timer;
    // The pauses between the attempts are real waiting time, so they are measured on the system
    // clock, with 10 ms of tolerance below 2 * 100.
    const uint64_t start = rtl::SystemTickCount64();
    try {
        timer.SetOnTimer(ticks.Handler());
        ADD_FAILURE() << "no error";
    } catch (const EOutOfResources& e) {
        const rtl::String expected = rtl::SysErrorMessage(EAGAIN) + u":" + rtl::IntToStr(TQvTimer::LiveTimerCount());
        EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_GE(rtl::SystemTickCount64() - start, 190u) << "two pauses of 100 ms between the attempts";
    EXPECT_FALSE(timer.Running());
    // The service is shared by all timers, so the previous one has to be put back for the tests
    // that follow.
    TQvTimer::SetTimerService(previous);
}

// Reads the values by property name through the class description, so a renamed property or a
// changed default shows here even when the C++ getters still agree.
TEST(QvTimerClass, PublishesItsPropertiesWithTheirDefaults)
{
    TQvTimer timer;
    EXPECT_EQ(rtl::GetPropValue(&timer, u"Interval"), u"1000");
    EXPECT_EQ(rtl::GetPropValue(&timer, u"Enabled"), u"True");
    EXPECT_NE(timer.ClassInfo()->FindProperty(u"OnTimer"), nullptr);
}

} // namespace
