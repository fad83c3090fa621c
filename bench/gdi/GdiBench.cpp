// AlphaBlend, SRCCOPY BitBlt, FillRect and HALFTONE StretchBlt of a 1920 x 1080 surface, and
// 10,000 short text runs, side by side with memcpy's, pixman's and cairo's equivalent operations
// on the same data.

#include "platform/win/gdi/FontFaces.h"
#include "platform/win/gdi/Gdi.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <pixman.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace win;

namespace {
// Times drawing calls on 32-bit surfaces in pairs, one function going through the GDI calls and
// its partner through another library, and leaves the comparison to the reported times. Source()
// builds one premultiplied input that the blend, copy and stretch pairs read, and Target() lends
// one destination to the copies and fills. Surfaces and fonts are made ahead of the timed loops,
// so setup stays out of the figures. For text, LayerText and CairoText turn the same index into
// the same string and position, and SameInk() compares their pixels first, so that the layer's
// text timing is skipped when the two draw differently.
constexpr int W = 1920, H = 1080;
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 32-bit bitmap selected into its own memory DC, with direct access to its pixels. There is no
// destructor, so a copy refers to the same handles and bits; the instances here live until the
// process ends.
struct Dib {
    HDC dc;
    HBITMAP bmp;
    uint32_t* bits;
    Dib(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        // A negative height makes the DIB top-down: row y starts at bits + y * w, the layout
        // pixman and memcpy are given too.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, 0, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bmp);
    }
};

// Premultiplied pixels with every alpha value.
void FillSource(uint32_t* p, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // c never exceeds a, so no colour channel is larger than alpha, as premultiplied
            // blending requires. At x = 10, y = 20: a = 30, c = 30 * 70 / 255 = 8, and the pixel
            // holds red 8, green 4 and blue 22.
            const uint32_t a = uint32_t((x + y) & 0xFF), c = a * ((x * 7) & 0xFF) / 255;
            p[size_t(y) * w + x] = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
        }
}

Dib& Source()
{
    // Filled inside the initializer, so the pixels are complete before any caller sees them and
    // are computed once for all benchmarks.
    static Dib s = [] {
        Dib d(W, H);
        FillSource(d.bits, W, H);
        return d;
    }();
    return s;
}

void BM_AlphaBlend_Layer(benchmark::State& st)
{
    Dib& src = Source();
    static Dib dst(W, H);
    // A constant alpha of 255 leaves the source's per-pixel alpha as the sole weight, which
    // matches pixman's OVER without a mask.
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    for (auto _ : st) {
        // Each pass must blend over the same grey; otherwise it would start from the previous
        // result. The fill is timed, and the pixman side pays for it as well.
        std::fill(dst.bits, dst.bits + size_t(W) * H, 0xFF808080u);
        AlphaBlend(dst.dc, 0, 0, W, H, src.dc, 0, 0, W, H, bf);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
}

void BM_AlphaBlend_Pixman(benchmark::State& st)
{
    Dib& src = Source();
    static std::vector<uint32_t> dst(size_t(W) * H);
    // pixman works directly on the caller's memory and takes the stride in bytes, here 1920 * 4 =
    // 7680.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, src.bits, W * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, dst.data(), W * 4);
    for (auto _ : st) {
        std::fill(dst.begin(), dst.end(), 0xFF808080u);
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::DoNotOptimize(dst[0]);
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// One target for the copies and fills of both sides: the same memory, so that its placement
// (pages, cache) cannot favour one side.
Dib& Target()
{
    static Dib t(W, H);
    return t;
}

// A 1920 x 1080 SRCCOPY between two DIB sections against memcpy of the same rows.
void BM_BitBlt_Layer(benchmark::State& st)
{
    Dib& src = Source();
    Dib& dst = Target();
    for (auto _ : st) {
        BitBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, SRCCOPY);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
    // One pass moves 1920 * 1080 * 4 = 8,294,400 bytes, from which the library derives the
    // throughput.
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

void BM_BitBlt_Memcpy(benchmark::State& st)
{
    Dib& src = Source();
    Dib& dst = Target();
    for (auto _ : st) {
        for (int y = 0; y < H; ++y) std::memcpy(dst.bits + size_t(y) * W, src.bits + size_t(y) * W, size_t(W) * 4);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

// FillRect of the whole 1920 x 1080 surface with a solid brush against pixman_fill.
void BM_FillRect_Layer(benchmark::State& st)
{
    Dib& dst = Target();
    HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
    const RECT r{0, 0, W, H};
    for (auto _ : st) {
        FillRect(dst.dc, &r, brush);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
    DeleteObject(brush);
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

void BM_FillRect_Pixman(benchmark::State& st)
{
    Dib& dst = Target();
    for (auto _ : st) {
        // Here the stride counts 32-bit words, not bytes, hence W. The filler is RGB(12, 34, 56)
        // in the DIB's pixel order: 0x0C, 0x22, 0x38. A COLORREF holds red in the low byte
        // instead, so the two constants must be changed together.
        pixman_fill(dst.bits, W, 32, 0, 0, W, H, 0x000C2238u);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}

// Both axes shrink by the same factor, 1920 / 1280 = 1080 / 720 = 1.5.
constexpr int SW = 1280, SH = 720; // the halftone target size

void BM_StretchHalftone_Layer(benchmark::State& st)
{
    Dib& src = Source();
    static Dib dst(SW, SH);
    // The mode is DC state, so setting it once before the loop covers each StretchBlt.
    SetStretchBltMode(dst.dc, HALFTONE);
    for (auto _ : st) {
        StretchBlt(dst.dc, 0, 0, SW, SH, src.dc, 0, 0, W, H, SRCCOPY);
        benchmark::DoNotOptimize(dst.bits[0]);
    }
}

void BM_StretchHalftone_Pixman(benchmark::State& st)
{
    Dib& src = Source();
    static std::vector<uint32_t> dst(size_t(SW) * SH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, src.bits, W * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, SW, SH, dst.data(), SW * 4);
    pixman_transform_t t;
    // A pixman transform maps destination to source coordinates, so shrinking needs a scale above
    // 1: destination x = 100 reads around source x = 150.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(W) / SW), pixman_double_to_fixed(double(H) / SH));
    pixman_image_set_transform(s, &t);
    int n = 0;
    // Box sampling at scale 1.5 averages the source area under each target pixel, the counterpart
    // of HALFTONE. The scales must equal those of the transform, or the box would cover the wrong
    // area.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n, pixman_double_to_fixed(double(W) / SW), pixman_double_to_fixed(double(H) / SH),
                                                                        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // pixman_image_set_filter keeps its own copy of the parameters, so the array can go at once.
    free(params);
    // Filter taps beyond the border repeat the edge pixel; without this they would read
    // transparent black and darken the rim.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, SW, SH);
        benchmark::DoNotOptimize(dst[0]);
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// The text runs: the same face file, em size (12 px) and grey antialiasing on both sides, black
// on white, each run placed with its baseline at the same point.
const char16_t* kRuns[] = {u"Send", u"Cancel", u"Feedback", u"Your e-mail", u"Attach log files", u"OK", u"Details...", u"Tessaly 3.2"};
// Must match kRuns entry by entry. Both tables need eight entries, because callers pick one with i
// & 7.
const char* kRuns8[] = {"Send", "Cancel", "Feedback", "Your e-mail", "Attach log files", "OK", "Details...", "Tessaly 3.2"};
constexpr int kTextRuns = 10000;
constexpr int TW = 800, TH = 600;

struct LayerText {
    Dib dst{TW, TH};
    HFONT font = nullptr;
    int ascent = 0;
    LayerText()
    {
        RegisterFontFile(u"Bench Sans", false, false, kFont);
        LOGFONTW lf;
        // A negative height asks for the em size, a positive one for the cell height; cairo's font
        // size is an em size too.
        lf.lfHeight = -12;
        std::u16string name = u"Bench Sans";
        std::copy(name.begin(), name.end(), lf.lfFaceName);
        font = CreateFontIndirectW(&lf);
        SelectObject(dst.dc, font);
        // Leaves the background alone, so just the glyphs are drawn, as cairo does.
        SetBkMode(dst.dc, TRANSPARENT);
        SetTextColor(dst.dc, RGB(0, 0, 0));
        TEXTMETRICW tm;
        GetTextMetricsW(dst.dc, &tm);
        // TextOutW places the top of the cell at y while cairo places the baseline there;
        // CairoText adds this ascent to bring both to one line.
        ascent = tm.tmAscent;
        Clear();
    }
    void Clear() { std::fill(dst.bits, dst.bits + size_t(TW) * TH, 0xFFFFFFFFu); }
    void Draw(int i)
    {
        // Index, x and y all derive from i, so both sides draw identical sequences. For i = 100:
        // run 4, "Attach log files", at x = 3700 % 700 = 200, y = 1300 % 580 = 140. The limits
        // leave room at the right and bottom edges.
        const char16_t* t = kRuns[i & 7];
        TextOutW(dst.dc, (i * 37) % 700, (i * 13) % 580, t, int(std::char_traits<char16_t>::length(t)));
    }
};

// Draws through cairo straight into dst, which must therefore not be resized while surf exists.
// The ascent comes from the layer rather than from cairo's own metrics, so that rounding cannot
// shift the baseline.
struct CairoText {
    std::vector<uint32_t> dst = std::vector<uint32_t>(size_t(TW) * TH, 0xFFFFFFFF);
    cairo_surface_t* surf = nullptr;
    cairo_t* cr = nullptr;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cf = nullptr;
    int ascent = 0;
    explicit CairoText(int layerAscent) : ascent(layerAscent)
    {
        surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(dst.data()), CAIRO_FORMAT_ARGB32, TW, TH, TW * 4);
        cr = cairo_create(surf);
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kFont, 0, &face);
        cf = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_set_font_face(cr, cf);
        cairo_set_font_size(cr, 12);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    ~CairoText()
    {
        cairo_destroy(cr);
        cairo_font_face_destroy(cf);
        cairo_surface_destroy(surf);
        // The FT_Face is owned here and not by cairo's font face; it has to be released before the
        // library it came from.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    void Clear() { std::fill(dst.begin(), dst.end(), 0xFFFFFFFFu); }
    void Draw(int i)
    {
        cairo_move_to(cr, (i * 37) % 700, (i * 13) % 580 + ascent);
        cairo_show_text(cr, kRuns8[i & 7]);
    }
    // Completes pending drawing, so that dst can be read directly afterwards.
    void Flush() { cairo_surface_flush(surf); }
};

LayerText& Layer()
{
    static LayerText t;
    return t;
}

// Ink of a white surface: the sum of (255 - green) over all pixels.
double Ink(const uint32_t* p, size_t n)
{
    double ink = 0;
    for (size_t i = 0; i < n; ++i) ink += 255 - ((p[i] >> 8) & 0xFF);
    return ink;
}

// Both sides draw the eight runs once on white; the pixels must agree: the total ink within 5 %
// and no more than 2 % of the inked pixels apart by more than a quarter of full coverage.
bool SameInk(benchmark::State& st)
{
    LayerText& l = Layer();
    CairoText c(l.ascent);
    l.Clear();
    c.Clear();
    for (int i = 0; i < 8; ++i) {
        const char16_t* t = kRuns[i];
        // Runs sit 20 px apart, from y = 10 to y = 150, so that 12 px lines do not overlap.
        TextOutW(l.dst.dc, 10, 10 + i * 20, t, int(std::char_traits<char16_t>::length(t)));
        cairo_move_to(c.cr, 10, 10 + i * 20 + l.ascent);
        cairo_show_text(c.cr, kRuns8[i]);
    }
    c.Flush();
    const size_t n = size_t(TW) * TH;
    const double inkLayer = Ink(l.dst.bits, n), inkCairo = Ink(c.dst.data(), n);
    size_t inked = 0, apart = 0;
    for (size_t i = 0; i < n; ++i) {
        // On white, 255 minus green is the coverage of black ink: 0 for untouched, 255 for solid.
        const int a = 255 - int((l.dst.bits[i] >> 8) & 0xFF), b = 255 - int((c.dst[i] >> 8) & 0xFF);
        inked += (a || b);
        apart += std::abs(a - b) > 64;
    }
    // The layer surface is shared with the benchmarks, so the comparison's runs are wiped before
    // timing starts.
    l.Clear();
    st.counters["ink_vs_cairo"] = inkLayer / inkCairo;
    st.counters["px_apart_pct"] = 100.0 * double(apart) / double(std::max<size_t>(inked, 1));
    // apart * 50 <= inked is the 2 % limit in integers: 5,000 inked pixels allow 100 that differ.
    const bool same = std::abs(inkLayer / inkCairo - 1) <= 0.05 && apart * 50 <= inked;
    if (!same) st.SkipWithError("the layer and cairo ink different pixels");
    return same;
}

void BM_Text_Layer(benchmark::State& st)
{
    // Runs before the timed loop and has already marked the state as skipped when it returns
    // false, so the loop must not be entered.
    if (!SameInk(st)) return;
    LayerText& l = Layer();
    for (auto _ : st) {
        for (int i = 0; i < kTextRuns; ++i) l.Draw(i);
        benchmark::DoNotOptimize(l.dst.bits[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kTextRuns);
}

void BM_Text_Cairo(benchmark::State& st)
{
    CairoText c(Layer().ascent);
    for (auto _ : st) {
        for (int i = 0; i < kTextRuns; ++i) c.Draw(i);
        // Inside the timing, so that any work cairo has postponed is charged to it.
        c.Flush();
        benchmark::DoNotOptimize(c.dst[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kTextRuns);
}

// Measuring the same runs: GetTextExtentPoint32W against cairo_text_extents.
void BM_TextExtent_Layer(benchmark::State& st)
{
    // Measuring uses the font that LayerText selected into this DC; nothing is drawn.
    LayerText& l = Layer();
    SIZE sz{};
    for (auto _ : st) {
        for (int i = 0; i < kTextRuns; ++i) {
            const char16_t* t = kRuns[i & 7];
            GetTextExtentPoint32W(l.dst.dc, t, int(std::char_traits<char16_t>::length(t)), &sz);
        }
        benchmark::DoNotOptimize(sz);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kTextRuns);
}

void BM_TextExtent_Cairo(benchmark::State& st)
{
    CairoText c(Layer().ascent);
    cairo_text_extents_t e{};
    for (auto _ : st) {
        for (int i = 0; i < kTextRuns; ++i) cairo_text_extents(c.cr, kRuns8[i & 7], &e);
        benchmark::DoNotOptimize(e);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kTextRuns);
}
} // namespace

// Each layer benchmark is registered just before its counterpart, which puts the two results next
// to each other in the report.
BENCHMARK(BM_AlphaBlend_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaBlend_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHalftone_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHalftone_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextExtent_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextExtent_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
