#pragma once
// TQvTimer, the skin library's window-less timer: a thread timer of the window layer that carries
// the timer object as its context, so no window, window procedure or generated code is needed.
//
// A timer runs exactly while Interval is not 0, Enabled is set and OnTimer is assigned; each change
// of these creates the system timer anew, so the interval starts again. Replacing one handler by
// another keeps the running timer. System timers live on the main thread and tick from its
// message loop: a timer set up from another thread (one without a loop of its own) has its
// creation posted to the main thread's loop.
//
// OnTimer may free its own timer. An exception (of the rtl::Exception family) that escapes
// OnTimer goes to the application's HandleException with the timer as Sender; while it is being
// reported no timer of that thread ticks.

#include "platform/rtl/Classes.h"
#include "platform/rtl/Event.h"
#include "platform/win/user/WinUser.h"

#include <memory>
#include <mutex>

namespace qv {

class EOutOfResources : public rtl::Exception {
public:
    using Exception::Exception;
};

class TQvTimer : public rtl::TComponent {
    RTL_CLASS(TQvTimer, rtl::TComponent)
public:
    explicit TQvTimer(rtl::TComponent* AOwner = nullptr);
    ~TQvTimer() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTimer>& c);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    unsigned Interval() const { return FInterval; } // milliseconds
    void SetInterval(unsigned Value);
    rtl::TNotifyEvent OnTimer() const { return FOnTimer; }
    void SetOnTimer(const rtl::TNotifyEvent& Value);
    // Fires OnTimer (this) when it is assigned.
    virtual void Timer();

    // Whether a system timer runs (or its creation is on its way to the main thread).
    bool Running() const;
    // System timers currently made by TQvTimer objects.
    static int LiveTimerCount();

    // The window layer's timer calls, replaceable so that tests can make creation fail.
    struct TTimerService {
        win::UINT_PTR (*Set)(win::UINT Elapse, win::TIMERCONTEXTPROC Proc, void* Context);
        win::BOOL (*Kill)(win::UINT_PTR Id);
    };
    static TTimerService SetTimerService(TTimerService Service); // returns the previous one
    static TTimerService DefaultTimerService();

private:
    struct TLink;  // the context of one system timer; outlives the object until the timer is killed
    struct TAlive; // lets work posted to the main thread know whether the object is still there
    void UpdateTimer();
    void ApplyTimer(); // on the main thread, under FLock
    void KillCurrent();
    static void TimerProc(void* Context, win::UINT_PTR Id, win::DWORD Time);

    unsigned FInterval = 1000;
    win::UINT_PTR FTimerId = 0; // the running system timer; 0 = none
    rtl::TNotifyEvent FOnTimer;
    bool FEnabled = true;
    TLink* FLink = nullptr;      // context of FTimerId
    bool FPending = false;       // a creation posted to the main thread has not run yet
    std::shared_ptr<TAlive> FAlive;
    mutable std::recursive_mutex FLock;
};

} // namespace qv
