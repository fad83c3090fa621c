// Picture drawing and effects side by side with pixman doing the same operation on the same
// pixels, and a memory-bandwidth bound (a plain copy of the destination) measured in the same run.
//
//   picture_bench --benchmark_filter=Blur     Gaussian blur, 1920x1080, radius 3 and 20
//   picture_bench --benchmark_filter=Slice    nine-slice stretch 64x64 -> 1920x1080
//   picture_bench --benchmark_filter=Opacity  DrawRect of a 1080p picture with constant opacity
// On a shared machine compare medians of interleaved runs:
//   picture_bench --benchmark_filter='Opacity|Slice|Bound' --benchmark_repetitions=10 \
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace qv;

namespace {

// Times three picture operations, each in our code on the automatically chosen kernels, in our
// code held to SSE2, and in pixman, plus two plain memory loops as a lower bound. RandomPixels
// feeds them all from one fixed seed, so rival runs start from identical pixels. PictureOf puts
// such pixels into a picture, and PixmanOf lets pixman work on that picture's own memory. The
// kernel path is a setting shared by the whole process, so a benchmark that changes it has to put
// it back before the next one runs.
constexpr int kW = 1920, kH = 1080;

// The generator restarts from the same seed on each call, so equal sizes and modes give equal
// pixels. In premultiplied data no colour may exceed its alpha, so each channel is cut down to
// alpha, not multiplied by it: 0x80FF4010 becomes 0x80804010.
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
        // Source and destination are the same record, so each iteration blurs the result of the
        // one before. Sigma is half the radius, 1.5 for radius 3 and 10 for radius 20, as in
        // BM_BlurPixman.
        GaussBlurImageData(rec, rec, radius, radius / 2.0);
        benchmark::ClobberMemory();
    }
    // Asked for before returning, while a path forced by BM_BlurOursSSE2 is still in force, so the
    // label tells the two runs apart.
    state.SetLabel(KernelPath() == TKernelPath::AVX2 ? "AVX2" : KernelPath() == TKernelPath::SSE2 ? "SSE2" : "scalar");
}

void BM_BlurOursSSE2(benchmark::State& state)
{
    SetKernelPath(TKernelPath::SSE2);
    BM_BlurOurs(state);
    // Without this, later benchmarks in the process would stay on SSE2 and their figures would be
    // wrong, above all when runs are interleaved in random order.
    SetKernelPath(TKernelPath::Auto);
}

void BM_BlurPixman(benchmark::State& state)
{
    const int radius = int(state.range(0));
    std::vector<uint32_t> src = RandomPixels(kW, kH, false), dst(src.size());
    const double sigma = radius / 2.0, q = 2 * sigma * sigma;
    std::vector<double> w(size_t(2 * radius + 1));
    double sum = 0;
    // Builds the bell curve and its total in one pass; dividing by the total later keeps overall
    // brightness. For radius 3, q is 4.5, the centre weight is 1 and the outermost are exp(-2),
    // about 0.135; the total is about 3.69, so the centre ends up near 0.27.
    for (int k = -radius; k <= radius; ++k) sum += w[size_t(k + radius)] = std::exp(-double(k) * k / q);
    const int n = 2 * radius + 1;
    std::vector<pixman_fixed_t> params(size_t(4 + 2 * n));
    params[0] = pixman_int_to_fixed(n);
    params[1] = pixman_int_to_fixed(n);
    params[2] = pixman_int_to_fixed(0); // one phase: the same kernel at every pixel
    params[3] = pixman_int_to_fixed(0);
    // Four header values come first, then the horizontal weights, then the vertical ones. For
    // radius 3 (n = 7) these fill entries 4 to 10 and 11 to 17 of the 18.
    for (int i = 0; i < n; ++i) params[size_t(4 + i)] = params[size_t(4 + n + i)] = pixman_double_to_fixed(w[size_t(i)] / sum);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
    // Repeats the border pixels outwards. By default pixman reads transparent black outside the
    // image, which would fade the edges.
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
// Iterations(1) fixes the run at a single pass, so without repetitions the figure is one sample
// and not an average.
BENCHMARK(BM_BlurPixman)->Arg(3)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

// [SECTION] pictures --------------------------------------------------------------------------------

TPngImagePtr PictureOf(int w, int h, bool premultiplied)
{
    TPngImagePtr p(TPngImage::CreateBlank(6, 8, w, h));
    const std::vector<uint32_t> px = RandomPixels(w, h, premultiplied);
    // Copied row by row, so the picture may space its rows differently from the tightly packed
    // vector.
    for (int y = 0; y < h; ++y) std::memcpy(p->GetScanline(y), px.data() + size_t(y) * w, size_t(w) * 4);
    // The mode has to agree with how the pixels were made, as it tells the drawing code whether
    // colours already carry their alpha.
    p->AlphaMode = premultiplied ? TPngAlphaMode::pamPremultiplied : TPngAlphaMode::pamDefined;
    return p;
}

// Wraps the picture's pixels without copying them: pixman draws straight into p, which must
// outlive the returned image. The caller releases the image with pixman_image_unref, which leaves
// the pixels alone.
pixman_image_t* PixmanOf(TPngImage& p)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, p.Width(), p.Height(), reinterpret_cast<uint32_t*>(p.GetScanline(0)),
                                    p.BytesPerRow());
}

// [SECTION] nine-slice stretch 64x64 -> 1920x1080 -------------------------------------------------------

constexpr int kSrc = 64, kMargin = 12;

void BM_SliceOurs(benchmark::State& state)
{
    TPngImagePtr src = PictureOf(kSrc, kSrc, true), dst = PictureOf(kW, kH, true);
    for (auto _ : state) {
        DrawNineSlice(nullptr, nullptr, src.get(), {0, 0, kW, kH}, kMargin, kMargin, kMargin, kMargin, sdmStretch,
                      nullptr, 0, dst.get());
        benchmark::ClobberMemory();
    }
}

void BM_SliceOursSSE2(benchmark::State& state)
{
    SetKernelPath(TKernelPath::SSE2);
    BM_SliceOurs(state);
    SetKernelPath(TKernelPath::Auto);
}

// The same nine pieces, each an OVER composite of a sub-image with a nearest scale transform.
void BM_SlicePixman(benchmark::State& state)
{
    TPngImagePtr src = PictureOf(kSrc, kSrc, true), dst = PictureOf(kW, kH, true);
    pixman_image_t* d = PixmanOf(*dst);
    // The source is square, so one pair of tables serves both axes: starts 0, 12, 52 and sizes 12,
    // 40, 12. The destination needs its own for each axis, with a middle piece of 1896 x 1056.
    const int m = kMargin, sx[3] = {0, m, kSrc - m}, sw[3] = {m, kSrc - 2 * m, m};
    const int dx[3] = {0, m, kW - m}, dw[3] = {m, kW - 2 * m, m}, dy[3] = {0, m, kH - m}, dh[3] = {m, kH - 2 * m, m};
    std::vector<pixman_image_t*> pieces;
    std::vector<std::array<int, 4>> places;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Points at the piece's first pixel inside the source; the stride stays that of the
            // whole source, so each step down lands in the same column.
            auto* bits = reinterpret_cast<uint32_t*>(src->GetScanline(sx[j])) + sx[i];
            pixman_image_t* piece = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw[i], sw[j], bits, src->BytesPerRow());
            pixman_transform_t t;
            // A pixman transform maps destination to source, so the factor is source size over
            // destination size: 1 for a corner, 40 / 1896 (about 0.021) across the middle.
            pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw[i]) / dw[i]),
                                        pixman_double_to_fixed(double(sw[j]) / (j == 1 ? dh[1] : dh[j])));
            pixman_image_set_transform(piece, &t);
            pixman_image_set_filter(piece, PIXMAN_FILTER_NEAREST, nullptr, 0);
            pieces.push_back(piece);
            places.push_back({dx[i], dy[j], dw[i], dh[j]});
        }
    for (auto _ : state) {
        for (size_t k = 0; k < pieces.size(); ++k)
            pixman_image_composite32(PIXMAN_OP_OVER, pieces[k], nullptr, d, 0, 0, 0, 0, places[k][0], places[k][1],
                                     places[k][2], places[k][3]);
        benchmark::ClobberMemory();
    }
    for (auto* p : pieces) pixman_image_unref(p);
    pixman_image_unref(d);
}

BENCHMARK(BM_SliceOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceOursSSE2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlicePixman)->Unit(benchmark::kMillisecond);

// [SECTION] DrawRect with constant opacity of a 1080p picture -----------------------------------------

void BM_OpacityOurs(benchmark::State& state)
{
    TPngImagePtr src = PictureOf(kW, kH, true), dst = PictureOf(kW, kH, true);
    for (auto _ : state) {
        src->DrawRect(win::HDC(nullptr), 0, 0, kW, kH, 0, 0, kW, kH, 128, false, TPngSmoothFilter::psfDefault, dst.get());
        benchmark::ClobberMemory();
    }
}

void BM_OpacityOursSSE2(benchmark::State& state)
{
    SetKernelPath(TKernelPath::SSE2);
    BM_OpacityOurs(state);
    SetKernelPath(TKernelPath::Auto);
}

void BM_OpacityPixman(benchmark::State& state)
{
    TPngImagePtr src = PictureOf(kW, kH, true), dst = PictureOf(kW, kH, true);
    pixman_image_t* s = PixmanOf(*src);
    pixman_image_t* d = PixmanOf(*dst);
    // Opacity 128 of 255 as a 16-bit channel: 0x80 repeated is 0x8080. Only the alpha of this mask
    // counts, so its colours stay 0.
    const pixman_color_t half{0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

BENCHMARK(BM_OpacityOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpacityOursSSE2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpacityPixman)->Unit(benchmark::kMillisecond);

// [SECTION] memory-bandwidth bounds ---------------------------------------------------------------------

// What a full-screen draw must at least cost: reading and writing every destination pixel once
// (the nine-slice stretch: its source stays in the cache) ...
void BM_BoundReadWrite1080p(benchmark::State& state)
{
    std::vector<uint32_t> d = RandomPixels(kW, kH, false);
    for (auto _ : state) {
        uint32_t* p = d.data();
        // The new value depends on the old one, so each pixel has to be read as well as written.
        for (size_t i = 0; i < d.size(); ++i) p[i] ^= 0x01010101u;
        benchmark::ClobberMemory();
    }
    // Eight bytes a pixel, four read and four written: 16,588,800 for each pass over 1920 x 1080.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()) * 8);
}

// ... and with a 1080p source read as well (the opacity draw).
void BM_BoundTwoReadsOneWrite1080p(benchmark::State& state)
{
    std::vector<uint32_t> s = RandomPixels(kW, kH, false), d(s.size());
    for (auto _ : state) {
        const uint32_t* a = s.data();
        uint32_t* p = d.data();
        for (size_t i = 0; i < d.size(); ++i) p[i] += a[i];
        benchmark::ClobberMemory();
    }
    // Twelve bytes a pixel: four read from the source, four read from the destination and four
    // written back.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()) * 12);
}

BENCHMARK(BM_BoundReadWrite1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundTwoReadsOneWrite1080p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
