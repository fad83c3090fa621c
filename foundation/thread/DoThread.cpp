#include "foundation/thread/DoThread.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <exception>

namespace foundation {

namespace {

// An exception that is not the work's to report ends the process through the crash hand-off:
// rethrown where nothing catches it, it reaches the terminate handler that the crash road
// installs.
[[noreturn]] void passOnUnhandled(std::exception_ptr escaped) noexcept { std::rethrow_exception(escaped); }

} // namespace

void TDoThread::Create(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent)
{
    new TDoThread(ADataObj, std::move(AEvent), std::move(AFinishEvent));
}

TDoThread::TDoThread(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent)
    : FEvent(std::move(AEvent)), FDataObj(ADataObj), FFinishEvent(std::move(AFinishEvent))
{
    // Last step: from here on the worker owns the object and may free it at any moment.
    m_thread = std::thread([this] { Run(); });
    m_thread.detach();
}

TDoThread::~TDoThread() { delete FDataObj; }

void TDoThread::Run()
{
    try {
        Execute();
    } catch (...) {
        passOnUnhandled(std::current_exception());
    }
    delete this;
}

void TDoThread::Execute()
{
    rtl::String errorMsg;
    if (FEvent) {
        try {
            FEvent(this, FDataObj, errorMsg);
        } catch (const rtl::Exception& e) {
            errorMsg = rtl::Format(u"[%d]%s", {e.HelpContext(), e.Message()});
        }
    }
    if (FDataObj) {
        rtl::TObject* data = FDataObj;
        FDataObj = nullptr;
        delete data;
    }
    if (FFinishEvent) FFinishEvent(this, errorMsg);
}

} // namespace foundation
