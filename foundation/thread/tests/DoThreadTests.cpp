/*
 * Checks what a one-shot worker does and in which order, seen from outside, as Create hands back
 * no thread object. The tests therefore watch the callbacks, and a Probe whose destructor raises a
 * flag. runAndWait turns the finish callback into a value to wait for; where no finish runs, the
 * tests poll the flag or wait on the exception hook instead.
 */
#include "foundation/thread/DoThread.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace foundation;

namespace {

// A data object that reports its end.
class Probe : public rtl::TObject {
public:
    explicit Probe(std::atomic<bool>& freed) : m_freed(freed) {}
    // Writes through a reference, so the flag must outlive the worker that deletes the probe.
    ~Probe() override { m_freed = true; }

private:
    std::atomic<bool>& m_freed;
};

// Filled inside the finish callback, so dataFreedBefore tells whether the data object was gone by
// then and thread is the one the callback ran on.
struct Finish {
    rtl::String errorMsg;
    bool dataFreedBefore = false;
    std::thread::id thread;
};

Finish runAndWait(TDoFunc work, rtl::TObject* data, std::atomic<bool>* freed)
{
    std::promise<Finish> done;
    // The callback captures locals by reference, which works because this function does not return
    // before the result is set. freed may be null when there is no data object.
    TDoThread::Create(data, std::move(work), TCommProcedure::FromCallable([&](TDoThread* t, const rtl::String& msg) {
        EXPECT_NE(t, nullptr);
        done.set_value({msg, freed ? freed->load() : false, std::this_thread::get_id()});
    }));
    // The worker may have answered already; the promise keeps the value until the future asks for
    // it.
    auto f = done.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return f.get();
}

} // namespace

TEST(DoThread, FamilyExceptionBecomesErrorTextAndDataIsFreedFirst)
{
    std::atomic<bool> freed{false};
    const Finish f = runAndWait(TDoFunc::FromCallable([](TDoThread*, rtl::TObject* data, rtl::String&) {
                                    EXPECT_NE(data, nullptr);
                                    throw rtl::Exception(u"boom");
                                }),
                                new Probe(freed), &freed);
    // 0 is the help context of an exception thrown without one; the second case passes 42 and gets
    // "[42]" in front.
    EXPECT_EQ(f.errorMsg, u"[0]boom");
    EXPECT_TRUE(f.dataFreedBefore);
    EXPECT_NE(f.thread, std::this_thread::get_id());

    const Finish g = runAndWait(TDoFunc::FromCallable([](TDoThread*, rtl::TObject*, rtl::String&) {
                                    throw rtl::EConvertError(u"bad \u00E9", 42);
                                }),
                                nullptr, nullptr);
    EXPECT_EQ(g.errorMsg, u"[42]bad \u00E9");
}

TEST(DoThread, TextSetByTheWorkPassesUnchanged)
{
    const Finish f = runAndWait(TDoFunc::FromCallable([](TDoThread*, rtl::TObject*, rtl::String& msg) { msg = u"my text"; }),
                                nullptr, nullptr);
    EXPECT_EQ(f.errorMsg, u"my text");
}

TEST(DoThread, WithoutWorkTheFinishRunsWithEmptyTextAndDataIsFreed)
{
    std::atomic<bool> freed{false};
    const Finish f = runAndWait(nullptr, new Probe(freed), &freed);
    EXPECT_EQ(f.errorMsg, u"");
    EXPECT_TRUE(f.dataFreedBefore);
}

TEST(DoThread, WithoutFinishTheDataObjectIsStillFreed)
{
    std::atomic<bool> freed{false};
    TDoThread::Create(new Probe(freed), nullptr, nullptr);
    // No callback announces the end, so this polls for up to 500 * 2 ms, about a second, and stops
    // as soon as the flag is set.
    for (int i = 0; i < 500 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(freed);
}

TEST(DoThread, OtherExceptionsGoToTheThreadExceptionHookWithoutFinish)
{
    // Static, since the hook lambda captures nothing and could not name a local promise.
    static std::promise<std::string> escaped;
    // A promise takes one value only, so a repeated run of the test needs a new one.
    escaped = std::promise<std::string>();
    const rtl::TThreadExceptionHook previous = rtl::SetThreadExceptionHook([](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            escaped.set_value(x.what());
        }
    });
    std::atomic<bool> finished{false};
    std::atomic<bool> freed{false};
    TDoThread::Create(new Probe(freed), TDoFunc::FromCallable([](TDoThread*, rtl::TObject*, rtl::String&) {
                          throw std::runtime_error("not ours");
                      }),
                      TCommProcedure::FromCallable([&](TDoThread*, const rtl::String&) { finished = true; }));
    auto f = escaped.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f.get(), "not ours");
    // The hook can fire before the thread object is destroyed, so the data object's end needs a
    // wait of its own.
    for (int i = 0; i < 500 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(freed); // the thread still frees itself and its data object
    // Checked after the flag: on this path the data object is freed by the destructor, when
    // Execute has already been left and no finish can follow.
    EXPECT_FALSE(finished);
    rtl::SetThreadExceptionHook(previous);
}
