// The containers do not lock by themselves; these tests share each one between threads that
// hold its monitor (Lock/UnLock, re-entrant) around every sequence of calls.
#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/lists/TPointerQuick.h"
#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

namespace {
constexpr int kThreads = 8;
constexpr int kPerThread = 400;

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

template<class Work>
void RunThreads(Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { work(t); });
    for (auto& th : threads) th.join();
}
} // namespace

TEST(SharedContainers, PointerQuickUnderItsMonitor)
{
    TPointerQuick list;
    int disposed = 0; // changed only while the monitor is held
    struct Counter {
        int* n;
        void Dispose(TPointerQuick*, const PBaseQuickListItem) { ++*n; }
    } counter{&disposed};
    list.DisposeEvent = rtl::Bind<&Counter::Dispose>(&counter);
    RunThreads([&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            list.Lock();
            list.Lock(); // re-entrant for the holder
            const intptr_t key = 1 + t * kPerThread + i;
            list.Add(P(key), P(-key));
            list.Add(P(key), P(key)); // a second item of this key, with another value
            if (i % 2) list.Remove(P(key), nullptr);
            list.UnLock();
            list.UnLock();
        }
    });
    // Each odd step removed one of the two items of its key.
    EXPECT_EQ(list.Count(), kThreads * kPerThread * 2 - kThreads * kPerThread / 2);
    EXPECT_EQ(disposed, kThreads * kPerThread / 2);
    for (int i = 1; i < list.Count(); ++i) {
        const auto a = reinterpret_cast<intptr_t>(list.Get(i - 1)), b = reinterpret_cast<intptr_t>(list.Get(i));
        ASSERT_LE(a, b);
    }
}

TEST(SharedContainers, HashTablesUnderTheirMonitors)
{
    std::unique_ptr<TPointerHash> pointers(TPointerHash::CreateWithValueHash(256));
    TStringHash strings(256);
    RunThreads([&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            const intptr_t key = 1 + t * kPerThread + i;
            pointers->Lock();
            pointers->Add(P(key), P(key + 1000000));
            if (i % 4 == 0) pointers->RemoveValue(P(key + 1000000));
            pointers->UnLock();

            strings.Lock();
            strings.Add(rtl::IntToStr(key), P(key));
            strings.Add(u"shared", P(key));
            strings.UnLock();
        }
    });
    EXPECT_EQ(pointers->Counter(), kThreads * kPerThread * 3 / 4);
    EXPECT_EQ(pointers->ValueHash()->Counter(), pointers->Counter());
    EXPECT_EQ(strings.Counter(), kThreads * kPerThread * 2);
    for (intptr_t key = 1; key <= kThreads * kPerThread; ++key) {
        EXPECT_EQ(strings.ValueOf(rtl::IntToStr(key)), P(key));
        void* const v = P(key);
        EXPECT_TRUE(strings.Find(u"shared", &v));
    }
}

TEST(SharedContainers, StringValueListUnderItsMonitor)
{
    TStringValueList list;
    RunThreads([&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            list.Lock();
            // Names that extend one another, written from several threads at once.
            list.SetValueForce(u"cl_bk" + rtl::IntToStr(i % 50), rtl::IntToStr(t));
            list.SetValueForce(u"cl_bk", rtl::IntToStr(i));
            list.UnLock();
        }
    });
    EXPECT_EQ(list.Count(), 51);
    EXPECT_GE(list.IndexOfName(u"cl_bk"), 0);
    for (int i = 0; i < 50; ++i) EXPECT_GE(list.IndexOfName(u"cl_bk" + rtl::IntToStr(i)), 0);
}
