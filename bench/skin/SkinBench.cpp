// Loading a skin of 500 pictures from zip packages, cold and from the cache.
//
// The skin: a shared package "public.rcc" whose "main.ini" names every picture in an image
// section, and a style package "bench.rcc" with its "main.ini", "color_setting.ini" and the 500
// pictures (16 to 256 px, UI-like drawing with alpha, written by libpng with its defaults,
// stored in the container as pictures usually are). SKIN_BENCH_SCALE=n makes them n times wider.
//
//   BM_ColdLoad_Store      register both packages (which reads every main.ini and
//                          color_setting.ini into the registries), then resolve and decode all
//                          pictures through the store's cache (GetSkinGraphic)
//   BM_ColdLoad_Reference  the same members read with libzip (opened, found by name, read) and
//                          the pictures decoded with libpng into their rows
//   BM_CachedLookup        GetSkinGraphic of a picture already in the cache
#include "CommonLib/QvControl/resource/PLumapak.h"
#include "platform/closed/lumapak/testing/ZipWriter.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using closed::testing::TZipMember;

namespace {

// Times loading a generated skin through the resource store and through plain libzip and libpng,
// so the two costs can be set side by side. A single Skin, built on the first call of skin(),
// writes the packages to a temporary folder and keeps the store open until the process ends. The
// store's benchmarks empty its cache, then go through loadStore, which registers both packages
// before it asks for pictures. The reference reads the same files with no state kept between
// iterations. Before cached lookups are timed, a sample of the store's pictures is compared with
// libpng's output.
constexpr int kPictures = 500;

// Returns tightly packed RGBA rows, top row first, the same for the same arguments. Alpha draws a
// rounded rectangle from d, the distance to its outline, negative inside. For 16x16 the radius r
// is 2.4: at x=8, y=0 d is 0 and alpha about 127, at the corner d is about 0.99 and alpha 0, and
// in the middle d is -2.4 and alpha 255.
std::vector<uint8_t> drawPicture(int w, int h, int seed)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    const float r = std::max(2.0f, std::min(w, h) * 0.15f);
    uint32_t s = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps, which this generator relies on. The noise is taken from
            // high bits because the low bits of such a generator repeat after few steps.
            s = s * 1664525u + 1013904223u;
            const float dx = std::max(0.0f, std::max(r - x, x - (w - 1 - r)));
            const float dy = std::max(0.0f, std::max(r - y, y - (h - 1 - r)));
            const float d = std::sqrt(dx * dx + dy * dy) - r;
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            // At most 40 + 179 + 3 = 222, so red never wraps.
            q[0] = uint8_t(40 + (x * 180) / w + ((s >> 28) & 3));
            q[1] = uint8_t(60 + (y * 150) / h);
            q[2] = uint8_t((seed * 37 + x + y) & 0xFF);
            q[3] = uint8_t(std::clamp(0.5f - d, 0.0f, 1.0f) * 255);
        }
    return p;
}

std::string encodePng(const std::vector<uint8_t>& rgba, int w, int h)
{
    png_image image;
    // libpng needs the fields not set below, its private pointer among them, to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer the call only works out the size, which the string must have before the
    // second call writes into it. A row stride of 0 means rows without gaps, as drawPicture lays
    // them.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Owns the folder and the store's lifetime. names and paths run in parallel: samePixels uses one
// index for both.
struct Skin {
    fs::path folder;
    std::vector<std::string> names;   // "images/pNNN.png"
    std::vector<rtl::String> paths;   // the same as the store is asked for them
    size_t pictureBytes = 0;
    size_t pixels = 0;

    Skin()
    {
        // mkdtemp puts the chosen name into the string itself, so it has to be a writable copy.
        std::string t = (fs::temp_directory_path() / "skin-bench-XXXXXX").string();
        folder = ::mkdtemp(t.data());
        int scale = 1;
        // Text that is no number gives 0 from atoi and so ends as a scale of 1.
        if (const char* s = std::getenv("SKIN_BENCH_SCALE")) scale = std::max(1, std::atoi(s));
        const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
        std::vector<TZipMember> style;
        std::string publicIni, colours = "[validate]\r\ntype=RGB\r\n[text]\r\n";
        for (int i = 0; i < kPictures; ++i) {
            // Heights repeat every ten pictures and each third picture is three times as wide: at
            // scale 1, picture 0 is 48x16 and picture 9 is 768x256.
            const int h = sizes[i % 10], w = h * scale * (i % 3 == 0 ? 3 : 1);
            const std::string name = "images/p" + std::to_string(i) + ".png";
            std::string file = encodePng(drawPicture(w, h, i), w, h);
            pictureBytes += file.size();
            pixels += size_t(w) * h;
            // The bytes are moved away here, so their size has to be added up before.
            style.push_back({name, std::move(file), true});
            names.push_back(name);
            paths.push_back(rtl::Utf8ToString(name));
            publicIni += "[pic" + std::to_string(i) + "]\r\nclass=image\r\nimgname=" + name + "\r\nimgopt=4,4,4,4,1\r\n";
            // Starting at 100000 keeps each value at six digits: picture 7 gives cl_7=#100007.
            colours += "cl_" + std::to_string(i) + "=#" + std::to_string(100000 + i) + "\r\n";
        }
        style.push_back({"main.ini", "[validate]\r\nskinname=bench\r\n[TQvPanel]\r\nclass=TQvPanel\r\nColor=text.cl_1\r\n"});
        style.push_back({"color_setting.ini", colours});
        closed::testing::WriteZip((folder / "bench.rcc").string(), style);
        closed::testing::WriteZip((folder / "public.rcc").string(), {{"main.ini", publicIni}});
        qv::InitSkinColors();
        qv::InitResourceStore();
    }
    // Runs at process exit, as the object is static. The store is closed before its package files
    // are deleted, and the two Done calls reverse the order of the Init calls.
    ~Skin()
    {
        qv::DoneResourceStore();
        qv::DoneSkinColors();
        fs::remove_all(folder);
    }
    rtl::String package(const char* name) const { return rtl::Utf8ToString((folder / name).string()); }
};

// Building on first use keeps the cost of drawing and packing out of the timings, since each
// benchmark calls this ahead of its loop.
Skin& skin()
{
    static Skin s;
    return s;
}

void counters(benchmark::State& state, const Skin& s)
{
    state.counters["pictures"] = kPictures;
    state.counters["zip_MB"] = double(s.pictureBytes) / 1e6;
    state.counters["Mpixels"] = double(s.pixels) / 1e6;
}

// The cast relies on each path of the skin naming a PNG picture.
void loadStore(const Skin& s)
{
    qv::TResource::Register(s.package("public.rcc"), false);
    qv::TResource::Register(s.package("bench.rcc"), false);
    for (const rtl::String& path : s.paths) {
        auto* png = static_cast<qv::TPngImage*>(qv::GetSkinGraphic(path));
        benchmark::DoNotOptimize(png->GetScanline(png->Height() - 1)); // decodes every row
    }
}

// Unloading stands at the start of an iteration and is not timed. What the last iteration loaded
// is therefore still there for the check after the loop.
void BM_ColdLoad_Store(benchmark::State& state)
{
    Skin& s = skin();
    for (auto _ : state) {
        state.PauseTiming();
        qv::UnloadSkinCache(true);
        state.ResumeTiming();
        loadStore(s);
    }
    // color_setting.ini has one cl_ entry per picture, so fewer than 500 names means it was not
    // read in full.
    if (qv::SkinSectionRegistry->Count() == 0 || qv::ColorNameList->Count() < kPictures) state.SkipWithError("skin not read");
    counters(state, s);
}

// Gives the unpacked bytes, or an empty vector if the member is not found or cannot be opened.
// decodeLibpng turns an empty vector into a failure, because its first read already runs past the
// end.
std::vector<uint8_t> readMember(zip_t* zip, const char* name)
{
    const zip_int64_t index = zip_name_locate(zip, name, 0);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(zip, zip_uint64_t(index), 0, &st) != 0) return {};
    std::vector<uint8_t> bytes(size_t(st.size));
    zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!f) return {};
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    return bytes;
}

// A read position in a buffer it does not own; the buffer must outlive the decoding.
struct MemReader {
    const std::vector<uint8_t>* data;
    size_t pos;
};

void readFn(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes. png_error does not return but jumps to the setjmp in
    // decodeLibpng, so the copy below never runs past the end.
    if (r->pos + n > r->data->size()) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// Asks for no conversions, so rows arrive in the file's own format, here four bytes a pixel. A
// 48x16 picture has 192 bytes a row and 3072 in all.
bool decodeLibpng(const std::vector<uint8_t>& file)
{
    MemReader r{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<uint8_t[]> out;
    // Zero on the first pass; a libpng error comes back here with another value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, readFn);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.reset(new uint8_t[rowBytes * h]);
    // png_read_image wants one pointer per row; they all point into the single block above.
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out[y * rowBytes];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(out.get());
    return w > 0;
}

// Both archives are opened anew in each iteration, so reading their directories is part of the
// time. The ini members are only read, not parsed.
void BM_ColdLoad_Reference(benchmark::State& state)
{
    Skin& s = skin();
    const std::string publicPath = (s.folder / "public.rcc").string(), stylePath = (s.folder / "bench.rcc").string();
    for (auto _ : state) {
        int error = 0;
        zip_t* pub = zip_open(publicPath.c_str(), ZIP_RDONLY, &error);
        zip_t* style = zip_open(stylePath.c_str(), ZIP_RDONLY, &error);
        benchmark::DoNotOptimize(readMember(pub, "main.ini").size());
        benchmark::DoNotOptimize(readMember(style, "main.ini").size());
        benchmark::DoNotOptimize(readMember(style, "color_setting.ini").size());
        for (const std::string& name : s.names)
            if (!decodeLibpng(readMember(style, name.c_str()))) state.SkipWithError("libpng");
        zip_discard(pub);
        zip_discard(style);
    }
    counters(state, s);
}

// Every picture the store decoded has the pixels libpng gives (its last pixel, straight alpha).
bool samePixels(const Skin& s)
{
    // Steps of 7 take 72 of the 500 pictures and, as 7 and 10 share no factor, still reach all ten
    // heights.
    for (size_t i = 0; i < s.paths.size(); i += 7) {
        auto* png = static_cast<qv::TPngImage*>(qv::GetSkinGraphic(s.paths[i]));
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        int error = 0;
        zip_t* zip = zip_open((s.folder / "bench.rcc").string().c_str(), ZIP_RDONLY, &error);
        const std::vector<uint8_t> file = readMember(zip, s.names[i].c_str());
        zip_discard(zip);
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
        // Set between the two read calls, because the first fills in the file's own format. BGRA
        // is the byte order the surface is compared in.
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) return false;
        const qv::TPngSurface surface = png->PixelSurface();
        if (!surface.Bits || surface.Width != int(image.width) || surface.Height != int(image.height)) return false;
        // The surface may pad its rows, while bgra is packed. For 48x16 with a stride of 192 this
        // is 15 * 192 + 47 * 4 = 3068, the same as 3072 - 4.
        const size_t last = (size_t(surface.Height) - 1) * size_t(surface.Stride) + (size_t(surface.Width) - 1) * 4;
        // This corner pixel has alpha 0 but colour bytes that are not all zero, so premultiplied
        // pixels would not match.
        if (std::memcmp(surface.Bits + last, &bgra[bgra.size() - 4], 4) != 0) return false;
    }
    return true;
}

// Loading and comparing happen before the loop and are not timed. The loop then walks all the
// paths in turn, going from 499 back to 0.
void BM_CachedLookup(benchmark::State& state)
{
    Skin& s = skin();
    qv::UnloadSkinCache(true);
    loadStore(s);
    if (!samePixels(s)) state.SkipWithError("the store's pictures differ from libpng's");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::GetSkinGraphic(s.paths[i]));
        if (++i == s.paths.size()) i = 0;
    }
}

} // namespace

// The minimum time makes a slow load repeat often enough for a steadier mean.
BENCHMARK(BM_ColdLoad_Store)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColdLoad_Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CachedLookup)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
