// Decode and encode times of skin-sized pictures (16 to 256 px, flat UI drawing with alpha) and of
// 1920x1080 pictures (photo-like RGB, flat UI RGBA) and a 16-bit skin picture, for our codec, libpng
// and libspng in one run; and the peak memory of decoding a 4096x4096 picture, for all three.
// The input files are written by libpng with its default settings. Sizes are reported as counters.
// Every decoder writes into new memory each time (as loading a picture does); ours stores the run
// and decodes it into its own layout (24-bit B,G,R with an alpha plane), the others into their
// native PNG row format.
#include "CommonLib/QvControl/png/PngImage.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Picture {
    int w, h, channels;
    std::vector<uint8_t> pixels; // RGB or RGBA, 8 bits, or 16 bits big-endian when depth is 16
    std::vector<uint8_t> file;   // libpng default encoding
    int depth = 8;
    size_t RowBytes() const { return size_t(w) * channels * depth / 8; }
    size_t Bytes() const { return RowBytes() * h; }
};

// 16-bit samples from 8-bit ones: the high byte as drawn, a varied low byte.
std::vector<uint8_t> Widen16(const std::vector<uint8_t>& p)
{
    std::vector<uint8_t> out(p.size() * 2);
    for (size_t i = 0; i < p.size(); ++i) {
        out[2 * i] = p[i];
        out[2 * i + 1] = uint8_t((i * 29) ^ p[i]);
    }
    return out;
}

// Photo-like with a soft alpha: the large picture of the memory measurement.
std::vector<uint8_t> DrawPhotoAlpha(int w, int h);

// Flat UI: rounded rectangles, borders and a glyph-like pattern with antialiased alpha edges.
std::vector<uint8_t> DrawFlat(int w, int h)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    const float r = std::max(2.0f, std::min(w, h) * 0.12f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = std::max(0.0f, std::max(r - x, x - (w - 1 - r)));
            const float dy = std::max(0.0f, std::max(r - y, y - (h - 1 - r)));
            const float d = std::sqrt(dx * dx + dy * dy) - r;
            const uint8_t a = uint8_t(std::clamp(0.5f - d, 0.0f, 1.0f) * 255);
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            const bool border = d > -2.0f;
            const bool band = (y * 8 / std::max(1, h)) % 2 == 0;
            q[0] = border ? 40 : band ? 230 : 210;
            q[1] = border ? 90 : band ? 235 : 220;
            q[2] = border ? 160 : 245;
            q[3] = a;
            if (((x / 6) + (y / 9)) % 7 == 0 && !border) { q[0] = q[1] = q[2] = 30; }
        }
    return p;
}

// Photo-like: smooth shapes plus sensor noise.
std::vector<uint8_t> DrawPhoto(int w, int h)
{
    std::vector<uint8_t> p(size_t(w) * h * 3);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = int((s >> 24) & 15) - 8;
            const float fx = float(x) / w, fy = float(y) / h;
            const float v1 = 0.5f + 0.5f * std::sin(fx * 7.0f + std::cos(fy * 5.0f) * 2.0f);
            const float v2 = 0.5f + 0.5f * std::cos(fy * 9.0f - fx * 3.0f);
            uint8_t* q = &p[(size_t(y) * w + x) * 3];
            q[0] = uint8_t(std::clamp(int(v1 * 200 + 30) + noise, 0, 255));
            q[1] = uint8_t(std::clamp(int((v1 * 0.4f + v2 * 0.6f) * 190 + 40) + noise, 0, 255));
            q[2] = uint8_t(std::clamp(int(v2 * 150 + 60) + noise, 0, 255));
        }
    return p;
}

std::vector<uint8_t> DrawPhotoAlpha(int w, int h)
{
    const std::vector<uint8_t> rgb = DrawPhoto(w, h);
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
        std::memcpy(&p[i * 4], &rgb[i * 3], 3);
        const size_t x = i % size_t(w), y = i / size_t(w);
        p[i * 4 + 3] = uint8_t(std::clamp(int(255 - (x + y) * 200 / size_t(w + h)) + int(rgb[i * 3] & 7) - 4, 0, 255));
    }
    return p;
}

void WriteFn(png_structp png, png_bytep in, png_size_t n)
{
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), in, in + n);
}

std::vector<uint8_t> LibpngEncode(const std::vector<uint8_t>& pixels, int w, int h, int channels, int depth = 8)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) { png_destroy_write_struct(&png, &info); return {}; }
    png_set_write_fn(png, &out, WriteFn, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows{size_t(h)};
    for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<png_bytep>(&pixels[size_t(y) * w * channels * depth / 8]);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const Picture& Get(int id)
{
    static std::map<int, Picture> cache;
    auto it = cache.find(id);
    if (it != cache.end()) return it->second;
    Picture p;
    switch (id) {
    case 0: p = {16, 16, 4, DrawFlat(16, 16), {}}; break;
    case 1: p = {64, 64, 4, DrawFlat(64, 64), {}}; break;
    case 2: p = {256, 256, 4, DrawFlat(256, 256), {}}; break;
    case 3: p = {1920, 1080, 3, DrawPhoto(1920, 1080), {}}; break;
    case 4: p = {1920, 1080, 4, DrawFlat(1920, 1080), {}}; break;
    case 5: p = {64, 64, 4, Widen16(DrawFlat(64, 64)), {}, 16}; break;
    default: p = {4096, 4096, 4, DrawPhotoAlpha(4096, 4096), {}}; break;
    }
    p.file = LibpngEncode(p.pixels, p.w, p.h, p.channels, p.depth);
    if (const char* dir = std::getenv("PNG_BENCH_DUMP")) { // the inputs, for looking at them
        rtl::TMemoryStream(p.file).SaveToFile(rtl::Utf8ToString(std::string(dir) + "/" + std::to_string(id) + ".png"));
    }
    return cache.emplace(id, std::move(p)).first->second;
}

const char* kNames[] = {"skin16_rgba", "skin64_rgba", "skin256_rgba", "photo1080_rgb", "ui1080_rgba", "skin64_rgba16",
                        "photo4096_rgba"};
constexpr int kTimedClasses = 6; // the 4096 x 4096 picture is for the memory measurement

void SetLabels(benchmark::State& state, const Picture& p)
{
    state.SetLabel(kNames[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.Bytes()));
}

// [SECTION] decoding ------------------------------------------------------------------------------

void BM_Decode_Ours(benchmark::State& state)
{
    const Picture& p = Get(int(state.range(0)));
    rtl::TMemoryStream stream(p.file);
    for (auto _ : state) {
        qv::TPngImagePtr png(new qv::TPngImage());
        stream.SetPosition(0);
        png->LoadFromStream(stream);
        benchmark::DoNotOptimize(png->GetScanline(0)); // decodes
    }
    SetLabels(state, p);
}

struct MemReader {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void ReadFn(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// The file into new memory (as loading a picture gets), in libpng's native rows.
bool LibpngDecode(const Picture& p)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[p.Bytes()]);
    std::vector<png_bytep> rows(size_t(p.h));
    for (int y = 0; y < p.h; ++y) rows[size_t(y)] = &out[size_t(y) * p.RowBytes()];
    MemReader r{&p.file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, ReadFn);
    png_read_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(out.get());
    return true;
}

void BM_Decode_Libpng(benchmark::State& state)
{
    const Picture& p = Get(int(state.range(0)));
    for (auto _ : state)
        if (!LibpngDecode(p)) { state.SkipWithError("libpng"); break; }
    SetLabels(state, p);
}

void BM_Decode_Spng(benchmark::State& state)
{
    const Picture& p = Get(int(state.range(0)));
    const size_t size = p.Bytes();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, p.file.data(), p.file.size());
        if (spng_decode_image(ctx, out.get(), size, SPNG_FMT_PNG, 0)) state.SkipWithError("spng");
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.get());
    }
    SetLabels(state, p);
}

// [SECTION] peak memory ---------------------------------------------------------------------------

// Resident high-water mark above the resident size at the start of `decode`, measured in a child
// process of its own, so that what one decoder leaves with the allocator does not count for the
// next. Linux only (clear_refs resets the high-water mark).
double PeakMiB(const std::function<void()>& decode)
{
    auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(name, 0) == 0) return std::atoll(line.c_str() + std::strlen(name)) * 1024LL;
        return -1LL;
    };
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = field("VmRSS:");
        decode();
        const double mib = double(field("VmHWM:") - before) / (1 << 20);
        (void)!::write(fds[1], &mib, sizeof mib);
        ::_exit(0);
    }
    ::close(fds[1]);
    double mib = -1;
    if (::read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return mib;
}

// The 4096 x 4096 picture decoded once by each decoder, each in its own process, side by side.
void BM_DecodePeakMemory(benchmark::State& state)
{
    const Picture& p = Get(6);
    const size_t size = p.Bytes();
    double ours = 0, libpng = 0, spng = 0;
    rtl::TMemoryStream stream(p.file); // the file in memory, as the others read it
    for (auto _ : state) {
        ours = PeakMiB([&] {
            stream.SetPosition(0);
            qv::TPngImagePtr png(new qv::TPngImage());
            png->LoadFromStream(stream);
            benchmark::DoNotOptimize(png->GetScanline(0));
        });
        libpng = PeakMiB([&] { LibpngDecode(p); });
        spng = PeakMiB([&] {
            std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
            spng_ctx* ctx = spng_ctx_new(0);
            spng_set_png_buffer(ctx, p.file.data(), p.file.size());
            spng_decode_image(ctx, out.get(), size, SPNG_FMT_PNG, 0);
            spng_ctx_free(ctx);
            benchmark::DoNotOptimize(out.get());
        });
    }
    state.SetLabel("photo4096_rgba");
    state.counters["file_MiB"] = double(p.file.size()) / (1 << 20);
    state.counters["ours_MiB"] = ours;
    state.counters["libpng_MiB"] = libpng;
    state.counters["spng_MiB"] = spng;
    state.counters["ours_x_libpng"] = ours / libpng;
}

// [SECTION] encoding ------------------------------------------------------------------------------

qv::TPngImagePtr Decoded(const Picture& p)
{
    qv::TPngImagePtr png(new qv::TPngImage());
    png->LoadFromBytes(p.file.data(), p.file.size());
    png->UniquePng(); // own, decoded pixels: saving encodes them
    return png;
}

// level 0: the picture's defaults (level 1, Sub only); otherwise that level with all five filters.
void EncodeOurs(benchmark::State& state, int level)
{
    const Picture& p = Get(int(state.range(0)));
    auto png = Decoded(p);
    if (level) {
        png->SetCompressionLevel(level);
        png->SetFilters(qv::TFilters{qv::TFilter::pfNone, qv::TFilter::pfSub, qv::TFilter::pfUp, qv::TFilter::pfAverage,
                                     qv::TFilter::pfPaeth});
    }
    size_t size = 0;
    for (auto _ : state) {
        rtl::TMemoryStream out;
        png->SaveToStream(out);
        size = out.Data().size();
    }
    SetLabels(state, p);
    state.counters["bytes"] = double(size);
    state.counters["vs_libpng"] = double(size) / double(p.file.size());
}
void BM_Encode_Ours_Default(benchmark::State& state) { EncodeOurs(state, 0); }
void BM_Encode_Ours_Level6AllFilters(benchmark::State& state) { EncodeOurs(state, 6); }
void BM_Encode_Ours_Level9AllFilters(benchmark::State& state) { EncodeOurs(state, 9); }

void BM_Encode_Libpng(benchmark::State& state)
{
    const Picture& p = Get(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) size = LibpngEncode(p.pixels, p.w, p.h, p.channels).size();
    SetLabels(state, p);
    state.counters["bytes"] = double(size);
    state.counters["vs_libpng"] = 1.0;
}

void BM_Encode_Spng(benchmark::State& state)
{
    const Picture& p = Get(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_ihdr ihdr{};
        ihdr.width = uint32_t(p.w);
        ihdr.height = uint32_t(p.h);
        ihdr.bit_depth = 8;
        ihdr.color_type = p.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        spng_set_ihdr(ctx, &ihdr);
        if (spng_encode_image(ctx, p.pixels.data(), p.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) state.SkipWithError("spng");
        int err = 0;
        size_t len = 0;
        void* buf = spng_get_png_buffer(ctx, &len, &err);
        size = len;
        free(buf);
        spng_ctx_free(ctx);
    }
    SetLabels(state, p);
    state.counters["bytes"] = double(size);
    state.counters["vs_libpng"] = double(size) / double(p.file.size());
}

} // namespace

BENCHMARK(BM_Decode_Ours)->DenseRange(0, kTimedClasses - 1);
BENCHMARK(BM_Decode_Libpng)->DenseRange(0, kTimedClasses - 1);
BENCHMARK(BM_Decode_Spng)->DenseRange(0, kTimedClasses - 1);
BENCHMARK(BM_DecodePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours_Default)->DenseRange(0, 4);
BENCHMARK(BM_Encode_Ours_Level6AllFilters)->DenseRange(0, 4);
BENCHMARK(BM_Encode_Ours_Level9AllFilters)->DenseRange(0, 4);
BENCHMARK(BM_Encode_Libpng)->DenseRange(0, 4);
BENCHMARK(BM_Encode_Spng)->DenseRange(0, 4);

BENCHMARK_MAIN();
