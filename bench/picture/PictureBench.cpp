// Picture drawing and effects side by side with pixman doing the same operation on the same
// pixels, and a memory-bandwidth bound (a plain copy of the destination) measured in the same run.
//
//   picture_bench --benchmark_filter=Blur     Gaussian blur, 1920x1080, radius 3 and 20
//   picture_bench --benchmark_filter=Slice    nine-slice stretch 64x64 -> 1920x1080
//   picture_bench --benchmark_filter=Opacity  DrawRect of a 1080p picture with constant opacity
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace qv;

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint32_t> RandomPixels(int w, int h, bool premultiplied)
{
    std::vector<uint32_t> px(size_t(w) * h);
    std::mt19937 rng(42);
    for (auto& p : px) {
        p = rng();
        if (premultiplied) {
            const uint32_t a = p >> 24;
            uint32_t c[3];
            for (int i = 0; i < 3; ++i) c[i] = std::min(a, (p >> (8 * i)) & 255);
            p = a << 24 | c[2] << 16 | c[1] << 8 | c[0];
        }
    }
    return px;
}

// [SECTION] Gaussian blur ------------------------------------------------------------------------

void BM_BlurOurs(benchmark::State& state)
{
    const int radius = int(state.range(0));
    std::vector<uint32_t> px = RandomPixels(kW, kH, false);
    TImageDataRec rec;
    InitImageData(kW, kH, kW * 4, kPixelFormat32, px.data(), rec);
    rec.Flags &= uint8_t(~kImageDataHasAlpha); // as TPngImage.GaussBlur hands it over
    for (auto _ : state) {
        GaussBlurImageData(rec, rec, radius, radius / 2.0);
        benchmark::ClobberMemory();
    }
    state.SetLabel(KernelPath() == TKernelPath::AVX2 ? "AVX2" : KernelPath() == TKernelPath::SSE2 ? "SSE2" : "scalar");
}

void BM_BlurOursSSE2(benchmark::State& state)
{
    SetKernelPath(TKernelPath::SSE2);
    BM_BlurOurs(state);
    SetKernelPath(TKernelPath::Auto);
}

void BM_BlurPixman(benchmark::State& state)
{
    const int radius = int(state.range(0));
    std::vector<uint32_t> src = RandomPixels(kW, kH, false), dst(src.size());
    const double sigma = radius / 2.0, q = 2 * sigma * sigma;
    std::vector<double> w(size_t(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += w[size_t(k + radius)] = std::exp(-double(k) * k / q);
    const int n = 2 * radius + 1;
    std::vector<pixman_fixed_t> params(size_t(4 + 2 * n));
    params[0] = pixman_int_to_fixed(n);
    params[1] = pixman_int_to_fixed(n);
    params[2] = pixman_int_to_fixed(0); // one phase: the same kernel at every pixel
    params[3] = pixman_int_to_fixed(0);
    for (int i = 0; i < n; ++i) params[size_t(4 + i)] = params[size_t(4 + n + i)] = pixman_double_to_fixed(w[size_t(i)] / sum);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

BENCHMARK(BM_BlurOurs)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurOursSSE2)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurPixman)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

// [SECTION] memory-bandwidth bound ----------------------------------------------------------------

// Reading and writing every destination pixel once: what any full-screen draw must at least cost.
void BM_BandwidthCopy1080p(benchmark::State& state)
{
    std::vector<uint32_t> a = RandomPixels(kW, kH, false), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 8);
}
BENCHMARK(BM_BandwidthCopy1080p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
