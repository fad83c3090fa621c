#pragma once
// TDoThread: a one-shot worker. It starts at once, runs one piece of work with a data object,
// frees the data object, calls a finish callback with the work's error text and frees itself.
//
//   TDoThread::Create(nullptr, rtl::Bind<&TFormFeedback::SendFeedbackWork>(this),
//                     rtl::Bind<&TFormFeedback::SendFeedbackFinished>(this));
//
// Both callbacks run on the worker thread; a finish that must touch the user interface hands
// that part to the main thread itself. An exception of the platform's family thrown by the work
// becomes the error text "[<help context>]<message>"; any other exception is not the work's to
// report: it escapes Execute and reaches the thread exception hook that the crash hand-off
// installs (rtl::SetThreadExceptionHook); the finish callback does not run then.
// The creator never sees the thread object: it may have ended and gone before Create returns.

#include "platform/rtl/Event.h"
#include "platform/rtl/String.h"
#include "platform/rtl/Threads.h"

namespace foundation {

class TDoThread;

// The work: it may set ErrorMsg itself.
using TDoFunc = rtl::Event<void(TDoThread* AThread, rtl::TObject* ADataObj, rtl::String& ErrorMsg)>;
// The finish callback.
using TCommProcedure = rtl::Event<void(TDoThread* AThread, const rtl::String& ErrorMsg)>;

class TDoThread : public rtl::TThread {
public:
    // Starts the worker. ADataObj (may be null) belongs to the thread from here on; either
    // callback may be empty.
    static void Create(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent);

    TDoThread(const TDoThread&) = delete;
    TDoThread& operator=(const TDoThread&) = delete;

protected:
    void Execute() override;

private:
    TDoThread(rtl::TObject* ADataObj, TDoFunc AEvent, TCommProcedure AFinishEvent);
    ~TDoThread() override;

    TDoFunc FEvent;
    rtl::TObject* FDataObj{nullptr}; // owned
    TCommProcedure FFinishEvent;
};

} // namespace foundation
