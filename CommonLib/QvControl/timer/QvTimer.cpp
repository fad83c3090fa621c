#include "CommonLib/QvControl/timer/QvTimer.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/forms/Forms.h"

#include <atomic>

namespace qv {

namespace {

std::atomic<int> liveTimers{0};
// True while a timer's exception is being reported on this thread: no timer of the thread ticks
// meanwhile (the report may run a modal loop).
thread_local bool reportingTimerError = false;

std::mutex serviceLock;
TQvTimer::TTimerService& Service()
{
    static TQvTimer::TTimerService service = TQvTimer::DefaultTimerService();
    return service;
}
TQvTimer::TTimerService CurrentService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return Service();
}

// Guards TLink::Owner, which a timer's destruction on another thread clears.
std::mutex linkLock;

void ReportTimerError(rtl::TObject* sender, std::exception_ptr error)
{
    reportingTimerError = true;
    struct Reset {
        ~Reset() { reportingTimerError = false; }
    } reset;
    if (vcl::Application) {
        vcl::Application->HandleException(sender, error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        rtl::OutputDebugString(u"Qv_Timer: " + e.Message()); // nobody to show it to
    }
}

} // namespace

struct TQvTimer::TLink {
    TQvTimer* Owner = nullptr;
};

struct TQvTimer::TAlive {
    std::mutex Lock;
    TQvTimer* Self = nullptr;
};

TQvTimer::TTimerService TQvTimer::DefaultTimerService()
{
    return {[](win::UINT elapse, win::TIMERCONTEXTPROC proc, void* context) { return win::SetContextTimer(elapse, proc, context); },
            [](win::UINT_PTR id) { return win::KillTimer(nullptr, id); }};
}

TQvTimer::TTimerService TQvTimer::SetTimerService(TTimerService service)
{
    std::lock_guard<std::mutex> lock(serviceLock);
    TTimerService previous = Service();
    Service() = service.Set && service.Kill ? service : DefaultTimerService();
    return previous;
}

int TQvTimer::LiveTimerCount() { return liveTimers.load(); }

TQvTimer::TQvTimer(rtl::TComponent* AOwner) : rtl::TComponent(AOwner), FAlive(std::make_shared<TAlive>())
{
    FAlive->Self = this;
}

TQvTimer::~TQvTimer()
{
    {
        std::lock_guard<std::mutex> lock(FAlive->Lock); // waits for a posted creation that runs now
        FAlive->Self = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FEnabled = false;
    if (!FTimerId) return;
    if (rtl::IsMainThread()) {
        KillCurrent();
        return;
    }
    // The system timer lives on the main thread: it is killed there. A tick that comes first
    // finds no owner and kills the timer itself.
    {
        std::lock_guard<std::mutex> l(linkLock);
        FLink->Owner = nullptr;
    }
    rtl::TThread::ForceQueue(nullptr, [id = FTimerId, link = FLink] {
        if (CurrentService().Kill(id)) --liveTimers;
        delete link;
    });
}

void TQvTimer::DescribeClass(rtl::TClassBuilder<TQvTimer>& c)
{
    c.Property(u"Enabled", &TQvTimer::Enabled, &TQvTimer::SetEnabled).Default(true);
    c.Property(u"Interval", &TQvTimer::Interval, &TQvTimer::SetInterval).Default(1000u);
    c.Property(u"OnTimer", &TQvTimer::OnTimer, &TQvTimer::SetOnTimer);
}

void TQvTimer::SetEnabled(bool Value)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TQvTimer::SetInterval(unsigned Value)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TQvTimer::SetOnTimer(const rtl::TNotifyEvent& Value)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const bool changed = !(Value == FOnTimer);
    const bool startsOrStops = !Value || !FOnTimer;
    FOnTimer = Value;
    if (changed && startsOrStops) UpdateTimer();
}

void TQvTimer::Timer()
{
    const rtl::TNotifyEvent handler = FOnTimer; // the handler may free this timer
    if (handler) handler(this);
}

bool TQvTimer::Running() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FTimerId != 0 || FPending;
}

void TQvTimer::UpdateTimer()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (rtl::IsMainThread()) {
        ApplyTimer();
        return;
    }
    if (FPending) return; // the posted creation will look at the state as it is then
    FPending = true;
    rtl::TThread::ForceQueue(nullptr, [alive = FAlive] {
        std::lock_guard<std::mutex> guard(alive->Lock);
        TQvTimer* self = alive->Self;
        if (!self) return;
        std::lock_guard<std::recursive_mutex> lock(self->FLock);
        self->FPending = false;
        try {
            self->ApplyTimer();
        } catch (const rtl::Exception&) {
            ReportTimerError(self, std::current_exception());
        }
    });
}

void TQvTimer::KillCurrent()
{
    if (!FTimerId) return;
    if (CurrentService().Kill(FTimerId)) --liveTimers;
    {
        std::lock_guard<std::mutex> l(linkLock);
        FLink->Owner = nullptr;
    }
    delete FLink; // a tick running now has taken its owner already and does not look back
    FLink = nullptr;
    FTimerId = 0;
}

void TQvTimer::ApplyTimer()
{
    KillCurrent();
    if (FInterval == 0 || !FEnabled || !FOnTimer) return;
    const TTimerService service = CurrentService();
    auto* link = new TLink{this};
    win::UINT_PTR id = 0;
    for (int attempt = 1; attempt <= 3 && !id; ++attempt) {
        id = service.Set(win::UINT(FInterval), &TQvTimer::TimerProc, link);
        if (!id && attempt < 3) rtl::Sleep(100);
    }
    if (!id) {
        delete link;
        throw EOutOfResources(rtl::SysErrorMessage(rtl::GetLastError()) + u":" + rtl::IntToStr(liveTimers.load()));
    }
    FTimerId = id;
    FLink = link;
    ++liveTimers;
}

void TQvTimer::TimerProc(void* Context, win::UINT_PTR Id, win::DWORD)
{
    TQvTimer* timer = nullptr;
    {
        std::lock_guard<std::mutex> l(linkLock);
        timer = static_cast<TLink*>(Context)->Owner;
    }
    if (!timer) {
        if (CurrentService().Kill(Id)) --liveTimers;
        return;
    }
    if (reportingTimerError) return;
    // Nothing here touches the timer after Timer(): its handler may have freed it.
    try {
        timer->Timer();
    } catch (const rtl::Exception&) {
        ReportTimerError(timer, std::current_exception());
    }
}

} // namespace qv
