// A window's PaintControls of 100 translucent 120x40 windowless skinned controls whose cached
// pictures are valid, side by side with AlphaBlend of those 100 pictures onto the same target
// (the least any cached painting has to do). The goal: at most twice the blend (one extra copy
// per control).

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kCols = 10, kRows = 10, kW = 120, kH = 40, kTargetW = kCols * kW, kTargetH = kRows * kH;

class TFilled : public qv::TQvGraphicControl {
public:
    using qv::TQvGraphicControl::TQvGraphicControl;

protected:
    void Paint() override
    {
        Canvas()->Brush()->SetColor(Color());
        Canvas()->FillRect(win::RECT{0, 0, Width(), Height()});
    }
};

struct Scene {
    gditest::Surface target{kTargetW, kTargetH, 0};
    win::HDC dc = target.dc;
    std::unique_ptr<vcl::TCustomControl> host;
    std::vector<TFilled*> controls;
    Scene()
    {
        host = std::make_unique<vcl::TCustomControl>(nullptr);
        host->SetBounds(0, 0, kTargetW, kTargetH);
        for (int i = 0; i < kCols * kRows; ++i) {
            auto* c = new TFilled(nullptr);
            c->SetColor(vcl::TColor(0x102030 * (i % 7 + 1)));
            c->SetBounds((i % kCols) * kW, (i / kCols) * kH, kW, kH);
            c->AllSkin()->SetDrawAlpha(128);
            c->SetParent(host.get());
            controls.push_back(c);
        }
        host->PaintControls(dc, nullptr); // every stamp valid from here on
    }
    ~Scene() { host.reset(); }
};

void PaintControlsCached(benchmark::State& state)
{
    Scene s;
    for (auto _ : state) s.host->PaintControls(s.dc, nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCols * kRows);
}
BENCHMARK(PaintControlsCached)->Unit(benchmark::kMicrosecond);

void AlphaBlendCachedPictures(benchmark::State& state)
{
    Scene s;
    for (auto _ : state)
        for (TFilled* c : s.controls)
            c->AllSkin()->DrawBuffer()->DrawRect(s.dc, c->Left(), c->Top(), kW, kH, 0, 0, kW, kH, 128, false,
                                                 c->AllSkin()->Draw()->SmoothFilter(), nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCols * kRows);
}
BENCHMARK(AlphaBlendCachedPictures)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    backend::InstallHeadlessBackend();
    vcl::InitForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
