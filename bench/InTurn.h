#pragma once
// Two pieces of work timed in turn in each iteration of one benchmark, so that a shared machine's
// load falls on both alike: counters "a_us" and "b_us" (means per iteration) and "ratio" = a / b.
// The times are the thread's CPU time: on a crowded machine the wall clock mostly measures the
// waits for a processor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace tslbench {

template <class A, class B>
void InTurn(benchmark::State& state, A&& a, B&& b)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3; // microseconds
    };
    double ta = 0, tb = 0;
    for (auto _ : state) {
        const double t0 = now();
        a();
        const double t1 = now();
        b();
        const double t2 = now();
        ta += t1 - t0;
        tb += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["a_us"] = ta / n;
    state.counters["b_us"] = tb / n;
    state.counters["ratio"] = ta / std::max(tb, 1e-3);
}

} // namespace tslbench
