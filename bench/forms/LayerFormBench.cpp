// One frame of a 1280x800 layered skinned form holding 100 skinned panels (gradients, half of
// them translucent): the form paints itself with its children into one picture (its window's own
// surface) and hands it to its window. Side by side in one run:
//
//   BM_Layer_Frame/<region>      render and present on the in-memory display (region 1: rounded
//                                corners, as the product's forms have)
//   BM_Layer_Resize              one step of a resize drag: a new size, rendered and presented
//   BM_Memset                    a write of the frame's 1280x800x4 bytes through memory
//   BM_Gtk_Frame                 GTK 3: an offscreen window of 100 images drawn into a cairo image
//                                surface
//   BM_Ratio_Frame/<against>     the headless frame and, in turn in each iteration, the memory
//                                write (0), GTK's offscreen frame (1) or the frame with the region (2,
//                                then "ratio" = without / with); a shared machine's load falls on both.
//                                3: the memory write into a buffer the caches do not hold (the next
//                                of 16 frame-sized buffers, 64 MB, twice the last-level cache): the
//                                write of 0 finds its buffer in the cache when the frame left it there
//   BM_Ratio_Pixels              the frame's copies and blends alone (the same drawing calls on
//                                pictures of the same sizes, without the controls) in turn with
//                                the memory write: how far the pixel kernels are from it
//   BM_Layer_FrameX11/<region>   render and present to an X server (an Xvfb the benchmark starts)
//   BM_Gtk_FrameX11              GTK 3: an RGBA toplevel window redrawn on its frame clock
//
// Goals: headless <= 5x the memory write and <= 1x GTK; X11 <= 1.5x GTK, the region <= +10 %;
// resize >= 60 frames a second.

#include "bench/InTurn.h"
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/forms/LayerForm.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 800, kCols = 10, kRows = 10, kCellW = 128, kCellH = 80;

backend::testing::XvfbServer& Xvfb()
{
    static backend::testing::XvfbServer server;
    return server;
}
// An X display for GTK and the X11 runs: the one in DISPLAY, else an Xvfb of our own.
const char* XDisplay()
{
    static std::string name = [] {
        if (const char* d = std::getenv("DISPLAY")) return std::string(d);
        if (!backend::testing::XvfbServer::Installed() || !Xvfb().Start("1400x900x24")) return std::string();
        setenv("DISPLAY", Xvfb().Display().c_str(), 1);
        return Xvfb().Display();
    }();
    return name.empty() ? nullptr : name.c_str();
}

struct LayerWindow {
    std::unique_ptr<qv::TQvLayerForm> form;
    std::unique_ptr<qv::TQvFormSkin> skin;
    explicit LayerWindow(bool region)
    {
        form = std::make_unique<qv::TQvLayerForm>(nullptr);
        form->SetBounds(0, 0, kW, kH);
        form->SetColor(vcl::TColor(0x00F0E8E0));
        for (int i = 0; i < kCols * kRows; ++i) {
            auto* p = new qv::TQvPanel(form.get());
            p->SetParent(form.get());
            p->SetBounds(8 + (i % kCols) * kCellW, 6 + (i / kCols) * kCellH, kCellW - 16, kCellH - 12);
            const uint32_t alpha = i % 2 ? 0xB0000000u : 0;
            p->SetColor(vcl::TColor((0x00204080u + uint32_t(i * 997 % 0x7F7F7F)) | alpha));
            p->SetColorTo(vcl::TColor((0x00C08040u ^ uint32_t(i * 613 % 0x3F3F3F)) | alpha));
        }
        if (region) {
            skin = std::make_unique<qv::TQvFormSkin>(form.get());
            skin->EllipseSize()->SetSize(16, 16);
            skin->InitSkin();
        }
        form->Show();
    }
};

struct Setup {
    Setup()
    {
        backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InitializeImageLibrary();
        qv::StartSkinUnit();
    }
};
void EnsureSetup() { static Setup s; }

LayerWindow& Window(bool region)
{
    EnsureSetup();
    static LayerWindow plain(false), rounded(true);
    return region ? rounded : plain;
}

void BM_Layer_Frame(benchmark::State& state)
{
    LayerWindow& w = Window(state.range(0) != 0);
    for (auto _ : state) w.form->RenderLayeredForm();
}
BENCHMARK(BM_Layer_Frame)->ArgName("region")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Layer_Resize(benchmark::State& state)
{
    LayerWindow& w = Window(true);
    int step = 0;
    for (auto _ : state) {
        const int d = (step++ % 20) * 4;
        w.form->SetBounds(0, 0, kW - d, kH - d / 2);
    }
    w.form->SetBounds(0, 0, kW, kH);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Layer_Resize)->Unit(benchmark::kMicrosecond);

void BM_Memset(benchmark::State& state)
{
    std::vector<uint32_t> frame(size_t(kW) * kH);
    int v = 0;
    for (auto _ : state) {
        std::memset(frame.data(), ++v, frame.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

// [SECTION] GTK 3 -----------------------------------------------------------------------------------
struct GtkSide {
    GtkWidget* offscreen = nullptr;
    GtkWidget* toplevel = nullptr;
    cairo_surface_t* surface = nullptr;
    bool ok = false;
    GdkPixbuf* pixbuf = nullptr;

    static GtkWidget* Grid(GdkPixbuf* pb)
    {
        GtkWidget* fixed = gtk_fixed_new();
        for (int i = 0; i < kCols * kRows; ++i) {
            GtkWidget* image = gtk_image_new_from_pixbuf(pb);
            gtk_fixed_put(GTK_FIXED(fixed), image, 8 + (i % kCols) * kCellW, 6 + (i / kCols) * kCellH);
        }
        return fixed;
    }
    GtkSide()
    {
        if (!XDisplay() || !gtk_init_check(nullptr, nullptr)) return;
        pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kCellW - 16, kCellH - 12);
        gdk_pixbuf_fill(pixbuf, 0x4080C0B0);
        offscreen = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(offscreen), kW, kH);
        gtk_container_add(GTK_CONTAINER(offscreen), Grid(pixbuf));
        gtk_widget_show_all(offscreen);
        for (int n = 0; n < 200 && gtk_widget_get_allocated_width(offscreen) < kW; ++n) gtk_main_iteration_do(FALSE);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        ok = gtk_widget_get_allocated_width(offscreen) >= kW;
    }
    void DrawOffscreen()
    {
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(offscreen, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    // An RGBA toplevel, redrawn whole on each of its frame clock's frames.
    bool MakeToplevel()
    {
        if (toplevel) return true;
        toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GdkScreen* screen = gtk_widget_get_screen(toplevel);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(toplevel, rgba);
        gtk_window_set_decorated(GTK_WINDOW(toplevel), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(toplevel), kW, kH);
        gtk_container_add(GTK_CONTAINER(toplevel), Grid(pixbuf));
        gtk_widget_show_all(toplevel);
        for (int n = 0; n < 400 && gtk_widget_get_allocated_width(toplevel) < kW; ++n) gtk_main_iteration_do(FALSE);
        return gtk_widget_get_allocated_width(toplevel) >= kW;
    }
    void FrameToplevel()
    {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(toplevel);
        const int64_t before = gdk_frame_clock_get_frame_counter(clock);
        gtk_widget_queue_draw(toplevel);
        while (gdk_frame_clock_get_frame_counter(clock) == before) gtk_main_iteration_do(TRUE);
        gdk_display_sync(gtk_widget_get_display(toplevel));
    }
};
GtkSide& Gtk()
{
    static GtkSide side;
    return side;
}

void BM_Gtk_Frame(benchmark::State& state)
{
    GtkSide& g = Gtk();
    if (!g.ok) {
        state.SkipWithError("GTK has no display");
        return;
    }
    for (auto _ : state) g.DrawOffscreen();
}
BENCHMARK(BM_Gtk_Frame)->Unit(benchmark::kMicrosecond);

void BM_Ratio_Frame(benchmark::State& state)
{
    LayerWindow& w = Window(false);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    int v = 0;
    const int against = int(state.range(0));
    if (against == 1 && !Gtk().ok) {
        state.SkipWithError("GTK has no display");
        return;
    }
    LayerWindow& rounded = Window(true);
    constexpr size_t kColdFrames = 16;
    std::vector<std::vector<uint32_t>> cold(against == 3 ? kColdFrames : 0, std::vector<uint32_t>(frame.size()));
    size_t next = 0;
    tslbench::InTurn(state, [&] { w.form->RenderLayeredForm(); }, [&] {
        if (against == 3) {
            std::vector<uint32_t>& f = cold[next++ % kColdFrames];
            std::memset(f.data(), ++v, f.size() * sizeof(uint32_t));
            benchmark::ClobberMemory();
        } else if (against == 0) {
            std::memset(frame.data(), ++v, frame.size() * sizeof(uint32_t));
            benchmark::ClobberMemory();
        } else if (against == 1) {
            Gtk().DrawOffscreen();
        } else {
            rounded.form->RenderLayeredForm();
        }
    });
}
BENCHMARK(BM_Ratio_Frame)->ArgName("against")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// [SECTION] the frame's pixel work alone -------------------------------------------------------------
// The window's two surfaces (drawn in turn) and the panels' kept pictures at the sizes the frame
// has them (grown buffers), drawn as the frame draws them: the form's one colour filled around the
// opaque panels, the opaque panels copied, the translucent ones blended.
struct PixelScene {
    struct Picture {
        win::HDC dc = nullptr;
        win::HBITMAP bitmap = nullptr;
        uint32_t* bits = nullptr;
        Picture(int w, int h, uint32_t fill)
        {
            win::BITMAPINFO bi{};
            bi.bmiHeader.biWidth = w;
            bi.bmiHeader.biHeight = -h;
            bi.bmiHeader.biBitCount = 32;
            void* p = nullptr;
            bitmap = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &p, nullptr, 0);
            bits = static_cast<uint32_t*>(p);
            dc = win::CreateCompatibleDC(nullptr);
            win::SelectObject(dc, bitmap);
            std::fill(bits, bits + size_t(w) * h, fill);
        }
    };
    std::vector<std::unique_ptr<Picture>> surfaces, panels;
    int turn = 0;
    PixelScene()
    {
        EnsureSetup();
        for (int i = 0; i < 2; ++i) surfaces.push_back(std::make_unique<Picture>(kW, kH, 0));
        for (int i = 0; i < kCols * kRows; ++i) panels.push_back(std::make_unique<Picture>(kCellW - 16 + 200, kCellH - 12 + 200, i % 2 ? 0xB0402010u : 0xFF804020u));
    }
    void Frame()
    {
        win::HDC dc = surfaces[size_t(turn++ % 2)]->dc;
        const int saved = win::SaveDC(dc);
        for (int i = 0; i < kCols * kRows; i += 2) {
            const int x = 8 + (i % kCols) * kCellW, y = 6 + (i / kCols) * kCellH;
            win::ExcludeClipRect(dc, x, y, x + kCellW - 16, y + kCellH - 12);
        }
        win::FillSurfaceRect(dc, win::RECT{0, 0, kW, kH}, 0xFFF0E8E0u);
        win::RestoreDC(dc, saved);
        const win::BLENDFUNCTION over{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
        for (int i = 0; i < kCols * kRows; ++i) {
            const int x = 8 + (i % kCols) * kCellW, y = 6 + (i / kCols) * kCellH;
            if (i % 2) win::AlphaBlend(dc, x, y, kCellW - 16, kCellH - 12, panels[size_t(i)]->dc, 0, 0, kCellW - 16, kCellH - 12, over);
            else win::sys::BitBlt(dc, x, y, kCellW - 16, kCellH - 12, panels[size_t(i)]->dc, 0, 0, win::SRCCOPY);
        }
    }
};

void BM_Ratio_Pixels(benchmark::State& state)
{
    static PixelScene scene;
    std::vector<uint32_t> frame(size_t(kW) * kH);
    int v = 0;
    tslbench::InTurn(state, [&] { scene.Frame(); }, [&] {
        std::memset(frame.data(), ++v, frame.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Ratio_Pixels)->Unit(benchmark::kMicrosecond);

// [SECTION] on an X server ---------------------------------------------------------------------------
void BM_Layer_FrameX11(benchmark::State& state)
{
    LayerWindow& w = Window(state.range(0) != 0);
    static bool onX = [] {
        const char* d = XDisplay();
        auto x11 = d ? backend::CreateX11Backend(d) : nullptr;
        if (!x11) return false;
        win::SetDisplayBackend(std::move(x11)); // the windows move to the X server
        return true;
    }();
    if (!onX) {
        state.SkipWithError("no X server");
        return;
    }
    auto* x = dynamic_cast<win::DisplayBackend*>(win::GetDisplayBackend());
    for (auto _ : state) {
        w.form->RenderLayeredForm();
        x->PumpEvents();
    }
}
BENCHMARK(BM_Layer_FrameX11)->ArgName("region")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Gtk_FrameX11(benchmark::State& state)
{
    GtkSide& g = Gtk();
    if (!g.ok || !g.MakeToplevel()) {
        state.SkipWithError("GTK has no display");
        return;
    }
    for (auto _ : state) g.FrameToplevel();
}
BENCHMARK(BM_Gtk_FrameX11)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
