// What the replacements cost: on plain DCs (where they only test the target and pass the call on)
// and on alpha targets, side by side with the plain routine in one run.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <benchmark/benchmark.h>

using namespace win;

namespace {
using Buffer = gditest::Surface;

enum Mode { kPlainRoutine, kHookedPlainDc, kHookedAlphaTarget };

void Setup(Mode mode, Buffer& b)
{
    if (mode == kPlainRoutine) qv::RemoveApiHooks();
    else qv::InstallApiHooks();
    if (mode == kHookedAlphaTarget) qv::MakeDC32(b.dc, &b);
}

void FillRect64(benchmark::State& state)
{
    Buffer b(256, 256, 0);
    Setup(Mode(state.range(0)), b);
    HBRUSH brush = CreateSolidBrush(0x00336699);
    RECT r{10, 10, 74, 74};
    for (auto _ : state) benchmark::DoNotOptimize(FillRect(b.dc, &r, brush));
    DeleteObject(brush);
    qv::RemoveApiHooks();
}
BENCHMARK(FillRect64)->Arg(kPlainRoutine)->Arg(kHookedPlainDc)->Arg(kHookedAlphaTarget);

void TextOut20(benchmark::State& state)
{
    Buffer b(256, 64, 0);
    Setup(Mode(state.range(0)), b);
    SetBkMode(b.dc, TRANSPARENT);
    for (auto _ : state) benchmark::DoNotOptimize(TextOutW(b.dc, 4, 4, u"Twenty characters ab", 20));
    qv::RemoveApiHooks();
}
BENCHMARK(TextOut20)->Arg(kPlainRoutine)->Arg(kHookedPlainDc)->Arg(kHookedAlphaTarget);
} // namespace

BENCHMARK_MAIN();
