// A skinned panel painting its windowless children: 100 translucent 120x40 images whose draw
// buffers are valid (their own painting is skipped, the cached picture is blended), side by side
// in one run with AlphaBlend of 100 cached 120x40 pictures at the same places and opacity.
//
//   BM_PanelPaintControls   the panel's PaintControls into a 32-bit paint buffer
//   BM_AlphaBlendCached     AlphaBlend of the 100 cached pictures into the same buffer
//   BM_Ratio                both in turn in each iteration (a shared machine's load then falls
//                           on both alike); counter "ratio" = painting time / blending time
//
// Counter "paints": the images' own paintings during the timed loop (0: every buffer stayed valid).

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kCount = 100, kW = 120, kH = 40, kCols = 10;
constexpr int kPanelW = kCols * (kW + 4), kPanelH = (kCount / kCols) * (kH + 4);
constexpr int kAlpha = 200;

using Dib = gditest::Surface;

// The picture of control i: a two-colour split with a soft edge, premultiplied, mostly opaque.
void DrawPicture(uint32_t* px, int stride, int i)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t a = x < 4 || x >= kW - 4 ? 128u : 255u;
            const uint32_t r = uint32_t((x * 2 + i * 7) & 0xFF) * a / 255, g = uint32_t((y * 5 + i * 3) & 0xFF) * a / 255,
                           b = uint32_t((i * 29) & 0xFF) * a / 255;
            px[size_t(y) * stride + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
}

struct Scene {
    std::unique_ptr<vcl::TForm> form;
    qv::TQvPanel* panel = nullptr;
    std::vector<qv::TQvImage*> images;
    std::vector<std::unique_ptr<Dib>> cached;
    std::unique_ptr<Dib> target;
    int paints = 0;

    Scene()
    {
        backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InstallVclHooks();
        qv::InstallApiHooks();
        qv::InstallControlParts();
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, kPanelW + 40, kPanelH + 40);
        panel = new qv::TQvPanel(form.get());
        panel->SetParent(form.get());
        panel->SetBounds(10, 10, kPanelW, kPanelH);
        for (int i = 0; i < kCount; ++i) {
            qv::TPngImage* png = qv::TPngImage::CreateARGB32(kW, kH);
            const qv::TPngSurface s = png->PixelSurface();
            DrawPicture(reinterpret_cast<uint32_t*>(s.Bits), s.Stride / 4, i);
            png->SetAlphaPreMultiplied(true);
            auto* img = new qv::TQvImage(form.get());
            img->SetParent(panel);
            img->SetBounds(2 + (i % kCols) * (kW + 4), 2 + (i / kCols) * (kH + 4), kW, kH);
            img->Picture()->SetGraphic(png);
            png->Free();
            img->AllSkin()->SetDrawAlpha(kAlpha);
            img->OnPaint = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { ++paints; });
            images.push_back(img);
            auto pic = std::make_unique<Dib>(kW, kH, 0);
            DrawPicture(pic->bits, kW, i);
            cached.push_back(std::move(pic));
        }
        target = std::make_unique<Dib>(kPanelW, kPanelH, 0);
        qv::TPngImage::MakeDC32(target->dc, this);
        form->Show();
        win::RedrawWindow(form->Handle(), nullptr, nullptr, win::RDW_UPDATENOW | win::RDW_ALLCHILDREN);
        PaintControls(); // every buffer made and stamped
    }
    void PaintControls()
    {
        win::SelectClipRgn(target->dc, nullptr);
        panel->PaintControls(target->dc, nullptr);
    }
    void AlphaBlendCached()
    {
        const win::BLENDFUNCTION bf{win::AC_SRC_OVER, 0, kAlpha, win::AC_SRC_ALPHA};
        for (int i = 0; i < kCount; ++i) {
            const qv::TQvImage* img = images[size_t(i)];
            win::AlphaBlend(target->dc, img->Left(), img->Top(), kW, kH, cached[size_t(i)]->dc, 0, 0, kW, kH, bf);
        }
    }
};
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_PanelPaintControls(benchmark::State& state)
{
    Scene& s = TheScene();
    const int before = s.paints;
    for (auto _ : state) {
        s.PaintControls();
        benchmark::ClobberMemory();
    }
    state.counters["paints"] = double(s.paints - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_PanelPaintControls)->Unit(benchmark::kMicrosecond);

void BM_AlphaBlendCached(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        s.AlphaBlendCached();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_AlphaBlendCached)->Unit(benchmark::kMicrosecond);

void BM_Ratio(benchmark::State& state)
{
    Scene& s = TheScene();
    using Clock = std::chrono::steady_clock;
    Clock::duration paint{}, blend{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.PaintControls();
        const auto t1 = Clock::now();
        s.AlphaBlendCached();
        const auto t2 = Clock::now();
        paint += t1 - t0;
        blend += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["paint_us"] = std::chrono::duration<double, std::micro>(paint).count() / n;
    state.counters["blend_us"] = std::chrono::duration<double, std::micro>(blend).count() / n;
    state.counters["ratio"] = double(paint.count()) / double(std::max<Clock::rep>(1, blend.count()));
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
