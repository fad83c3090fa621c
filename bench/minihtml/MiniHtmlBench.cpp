// Measuring and drawing a 2,000-word mini-HTML text with 40 links and font changes at 600 pixels
// wide with RenderHtml, beside Pango laying out and drawing the same text (its own markup) into a
// cairo image of the same size.

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/minihtml/MiniHtml.h"
#include "platform/rtl/String.h"
#include "platform/win/gdi/FontFaces.h"
#include "platform/win/gdi/Gdi.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>

namespace {

// Runs two benchmarks over the same generated words, each iteration doing one measuring step and
// one drawing step on a 600 x 4000 image at 32 bits a pixel. MakeTexts builds both spellings of
// the text, and each benchmark uses the one its engine reads. The RenderHtml side draws through a
// canvas on the memory DC of a Dib, the Pango side into a cairo surface. Set-up stays outside the
// timed loops, and both report their line count, so a difference in wrapping shows beside the
// times.
constexpr int kWidth = 600, kHeight = 4000;
const char* kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

// The same text twice: mini-HTML and Pango markup. Every 50th word is a link, every 37th bold,
// every 61st red.
void MakeTexts(std::string& mini, std::string& pango)
{
    for (int i = 0; i < 2000; ++i) {
        std::string w = kWords[i % 10];
        std::string m = w, p = w;
        // The order of the tests settles overlaps: words 0 and 1850 (50 x 37) become links, not
        // bold. That gives 40 links, 53 bold words and 32 red ones; 40 is also the number of link
        // styles BM_RenderHtml supplies.
        if (i % 50 == 0) {
            m = "<A HREF=\"https://example.org/" + std::to_string(i) + "\">" + w + "</A>";
            p = "<u><span foreground=\"#1060C0\">" + w + "</span></u>";
        } else if (i % 37 == 0) {
            m = "<B>" + w + "</B>";
            p = "<b>" + w + "</b>";
        } else if (i % 61 == 0) {
            m = "<FONT COLOR=#FF0000>" + w + "</FONT>";
            p = "<span foreground=\"#FF0000\">" + w + "</span>";
        }
        mini += m + " ";
        pango += p + " ";
    }
}

struct Dib {
    win::HDC dc;
    win::HBITMAP bmp;
    win::HGDIOBJ old;
    Dib()
    {
        win::BITMAPINFO bi{};
        bi.bmiHeader.biWidth = kWidth;
        // A negative height makes the bitmap top-down, with row 0 first in memory.
        bi.bmiHeader.biHeight = -kHeight;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = win::CreateCompatibleDC(nullptr);
        old = win::SelectObject(dc, bmp);
    }
    ~Dib()
    {
        // The old object goes back first, so that the bitmap is no longer selected into a DC when
        // it is deleted.
        win::SelectObject(dc, old);
        win::DeleteDC(dc);
        win::DeleteObject(bmp);
    }
};

void BM_RenderHtml(benchmark::State& state)
{
    win::RegisterFontFile(u"Bench Sans", false, false, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    win::RegisterFontFile(u"Bench Sans", true, false, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    qv::InitSkinColors();
    std::string mini, pango;
    MakeTexts(mini, pango);
    Dib dib;
    vcl::TCanvas canvas;
    canvas.SetHandle(dib.dc);
    canvas.Font()->SetName(u"Bench Sans");
    canvas.Font()->SetHeight(-13);
    vcl::TFont linkFont;
    // Assigned after the name and height are set, so links take the face and size of the plain
    // text.
    linkFont.Assign(canvas.Font());
    linkFont.SetStyle({vcl::fsUnderline});
    // TColor keeps blue in the high byte: 0xC06010 is the #1060C0 of the Pango markup.
    linkFont.SetColor(vcl::TColor(0xC06010));
    // Sized before any address is taken: links holds pointers into this vector, so growing it
    // later would leave them dangling.
    std::vector<qv::THtmlLinkStyle> styles(40);
    qv::THtmlLinkStyles links;
    for (auto& s : styles) {
        s.Font = &linkFont;
        links.push_back(&s);
    }
    qv::TRenderHtmlInput in;
    in.Canvas = &canvas;
    in.Links = &links;
    in.Text = rtl::Utf8ToString(mini);
    in.Rect = win::RECT{0, 0, kWidth, kHeight};
    in.WordWrap = true;
    int lines = 0;
    for (auto _ : state) {
        qv::TRenderHtmlOutput out;
        in.MeasureOnly = true;
        qv::RenderHtml(in, out);
        in.MeasureOnly = false;
        qv::RenderHtml(in, out);
        lines = out.LineCount;
        benchmark::DoNotOptimize(out.Height);
    }
    state.counters["lines"] = lines;
    canvas.SetHandle(nullptr);
}
BENCHMARK(BM_RenderHtml)->Unit(benchmark::kMillisecond);

void BM_Pango(benchmark::State& state)
{
    std::string mini, markup;
    MakeTexts(mini, markup);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 10");
    int lines = 0;
    for (auto _ : state) {
        // A new layout each time, or Pango would reuse the line breaks of the iteration before.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        // Pango counts 1024 units to a pixel, so 600 pixels are 614400 units.
        pango_layout_set_width(layout, kWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_markup(layout, markup.c_str(), -1);
        int w = 0, h = 0;
        // Asking for the size forces the line breaking, which the drawing below then reuses.
        pango_layout_get_pixel_size(layout, &w, &h); // measure
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout); // draw
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(h);
        g_object_unref(layout);
    }
    state.counters["lines"] = lines;
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Pango)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
