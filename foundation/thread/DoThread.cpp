#include "foundation/thread/DoThread.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace foundation {

void TDoThread::Create(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent)
{
    new TDoThread(ADataObj, std::move(AEvent), std::move(AFinishEvent));
}

TDoThread::TDoThread(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent)
    : FEvent(std::move(AEvent)), FDataObj(ADataObj), FFinishEvent(std::move(AFinishEvent))
{
    SetFreeOnTerminate(true);
    Start(); // last step: from here on the worker owns the object and may free it at any moment
}

// Also frees the data object when an exception that is not the work's escaped.
TDoThread::~TDoThread() { delete FDataObj; }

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
