// One frame of a 1280x800 window of 200 skinned panels (translucent, merged with their parent's
// background, drawn shrunk, and plain; a second window blurs what lies behind every panel), side
// by side in one run with GTK 3 drawing the same tree into a cairo image surface and with a plain
// copy of the window's pixels.
//
//   BM_Skin_Damage40/<blur>/<spot>  one 40x40 invalidation of the window (through the skin, so the panels
//                            that show it are invalidated too), then every window painted
//   BM_Gtk_Damage40          the same tree drawn by GTK into an image surface clipped to the same
//                            40x40 area
//   BM_Skin_Uncovered        every window invalidated plainly (as uncovering does), then painted:
//                            the panels draw their cached pictures
//   BM_Gtk_Full              GTK drawing the whole tree
//   BM_Memcpy                a copy of the window's 1280x800 pixels
//   BM_Ratio_Damage40/<spot> the skin's frame and GTK's in turn in each iteration (a shared
//                            machine's load then falls on both alike); "ratio" = skin / GTK
//   BM_Ratio_Uncovered       the uncovered repaint and the copy in turn; "ratio" = repaint / copy
//
// Counters: "paints" is how many panels painted themselves per frame (the others came from their
// caches), "repainted" is the area the windows were asked to repaint after the damage (every
// window's update rectangle), "invalidated" the damaged area. GTK needs a display: without
// DISPLAY an Xvfb is started for it; the skin side always runs on the in-memory display.

#include "bench/InTurn.h"
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/forms/Forms.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 800, kCols = 20, kRows = 10, kCellW = 64, kCellH = 80, kPanelW = 56, kPanelH = 70;
// Over the corners of four panels: a translucent and a merged column, or a shrunk and a plain one
// (the plain panels are opaque and not repainted).
constexpr win::RECT kDamages[2] = {{556, 380, 596, 420}, {690, 380, 730, 420}};

enum Kind { kTranslucent, kMerged, kShrunk, kPlain };
Kind KindOf(int i) { return Kind(i % 4); }
// Each panel's two colours (BGR, as the class library's colours).
uint32_t ColorA(int i) { return 0x00204080u + uint32_t(i * 997 % 0x7F7F7F); }
uint32_t ColorB(int i) { return 0x00C08040u ^ uint32_t(i * 613 % 0x3F3F3F); }

// [SECTION] the skin's window -----------------------------------------------------------------------
struct SkinWindow {
    std::unique_ptr<vcl::TForm> form;
    std::vector<qv::TQvPanel*> panels;
    int paints = 0; // the panels' own paintings

    explicit SkinWindow(bool blurred)
    {
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, kW, kH);
        form->SetClientSize(kW, kH);
        form->SetColor(vcl::TColor(0x00D0C8C0));
        for (int i = 0; i < kCols * kRows; ++i) {
            auto* p = new qv::TQvPanel(form.get());
            p->SetParent(form.get());
            p->SetBounds(4 + (i % kCols) * kCellW, 5 + (i / kCols) * kCellH, kPanelW, kPanelH);
            const Kind k = KindOf(i);
            const uint32_t alpha = k == kTranslucent || k == kMerged ? 0xB0000000u : 0;
            p->SetColor(vcl::TColor(ColorA(i) | alpha));
            p->SetColorTo(vcl::TColor(ColorB(i) | alpha));
            p->SetColorToVert(true);
            if (k == kTranslucent) p->AllSkin()->SetDrawAlpha(200);
            if (k == kMerged) p->AllSkin()->Draw()->SetMergeBkg(true);
            if (k == kShrunk) p->AllSkin()->SetDrawScale(80);
            if (blurred) p->AllSkin()->SetDrawBkgBlur(4);
            p->OnPaint = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { ++paints; });
            panels.push_back(p);
        }
        form->Show();
        Paint();
    }
    void Paint() { win::RedrawWindow(form->Handle(), nullptr, nullptr, win::RDW_UPDATENOW | win::RDW_ALLCHILDREN); }
    // The area every window is asked to repaint now.
    long long PendingArea()
    {
        auto area = [](win::HWND h) {
            win::RECT r{};
            return win::GetUpdateRect(h, &r, win::BOOL(0)) ? (long long)(r.right - r.left) * (r.bottom - r.top) : 0LL;
        };
        long long sum = area(form->Handle());
        for (qv::TQvPanel* p : panels) sum += area(p->Handle());
        return sum;
    }
};

struct SkinSide {
    SkinSide()
    {
        backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InstallVclHooks();
        qv::InstallApiHooks();
        plain = std::make_unique<SkinWindow>(false);
        blurred = std::make_unique<SkinWindow>(true);
    }
    std::unique_ptr<SkinWindow> plain, blurred;
};
SkinSide& Skin()
{
    static SkinSide side;
    return side;
}

// [SECTION] the same tree in GTK --------------------------------------------------------------------
struct GtkSide {
    backend::testing::XvfbServer xvfb;
    GtkWidget* window = nullptr;
    cairo_surface_t* surface = nullptr;
    bool ok = false;

    static gboolean DrawBackground(GtkWidget* w, cairo_t* cr, gpointer)
    {
        cairo_set_source_rgb(cr, 0xC0 / 255.0, 0xC8 / 255.0, 0xD0 / 255.0);
        cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
        cairo_fill(cr);
        return FALSE;
    }
    static gboolean DrawPanel(GtkWidget* w, cairo_t* cr, gpointer data)
    {
        const int i = GPOINTER_TO_INT(data);
        const Kind k = KindOf(i);
        const double a = k == kTranslucent || k == kMerged ? 0xB0 / 255.0 : 1.0;
        const double wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
        if (k == kShrunk) cairo_scale(cr, 0.8, 0.8);
        auto rgb = [](uint32_t bgr, double& r, double& g, double& b) {
            r = (bgr & 0xFF) / 255.0;
            g = ((bgr >> 8) & 0xFF) / 255.0;
            b = ((bgr >> 16) & 0xFF) / 255.0;
        };
        double r0, g0, b0, r1, g1, b1;
        rgb(ColorA(i), r0, g0, b0);
        rgb(ColorB(i), r1, g1, b1);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, ht);
        cairo_pattern_add_color_stop_rgba(grad, 0, r0, g0, b0, a);
        cairo_pattern_add_color_stop_rgba(grad, 1, r1, g1, b1, a);
        cairo_set_source(cr, grad);
        cairo_rectangle(cr, 0, 0, wd, ht);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        return FALSE;
    }

    GtkSide()
    {
        if (!std::getenv("DISPLAY")) {
            if (!backend::testing::XvfbServer::Installed() || !xvfb.Start("1400x900x24")) return;
            setenv("DISPLAY", xvfb.Display().c_str(), 1);
        }
        if (!gtk_init_check(nullptr, nullptr)) return;
        window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), kW, kH);
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_app_paintable(fixed, TRUE);
        g_signal_connect(fixed, "draw", G_CALLBACK(DrawBackground), nullptr);
        gtk_container_add(GTK_CONTAINER(window), fixed);
        for (int i = 0; i < kCols * kRows; ++i) {
            GtkWidget* area = gtk_drawing_area_new();
            gtk_widget_set_size_request(area, kPanelW, kPanelH);
            if (KindOf(i) == kTranslucent) gtk_widget_set_opacity(area, 200 / 255.0);
            g_signal_connect(area, "draw", G_CALLBACK(DrawPanel), GINT_TO_POINTER(i));
            gtk_fixed_put(GTK_FIXED(fixed), area, 4 + (i % kCols) * kCellW, 5 + (i / kCols) * kCellH);
        }
        gtk_widget_show_all(window);
        for (int n = 0; n < 200 && gtk_widget_get_allocated_width(window) < kW; ++n) gtk_main_iteration_do(FALSE);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        ok = gtk_widget_get_allocated_width(window) >= kW;
    }
    void Draw(const win::RECT* clip)
    {
        cairo_t* cr = cairo_create(surface);
        if (clip) {
            cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
            cairo_clip(cr);
        }
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
};
GtkSide& Gtk()
{
    static GtkSide side;
    return side;
}

// [SECTION] benchmarks ------------------------------------------------------------------------------
void BM_Skin_Damage40(benchmark::State& state)
{
    SkinWindow& w = state.range(0) ? *Skin().blurred : *Skin().plain;
    const win::RECT& kDamage = kDamages[state.range(1)];
    win::InvalidateRect(w.form->Handle(), &kDamage, win::BOOL(0));
    const long long repainted = w.PendingArea();
    w.Paint();
    const int before = w.paints;
    for (auto _ : state) {
        win::InvalidateRect(w.form->Handle(), &kDamage, win::BOOL(0));
        w.Paint();
    }
    state.counters["paints"] = double(w.paints - before) / double(state.iterations());
    state.counters["repainted"] = double(repainted);
    state.counters["invalidated"] = double((kDamage.right - kDamage.left) * (kDamage.bottom - kDamage.top));
}
BENCHMARK(BM_Skin_Damage40)->ArgNames({"blur", "spot"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_Gtk_Damage40(benchmark::State& state)
{
    GtkSide& g = Gtk();
    if (!g.ok) {
        state.SkipWithError("GTK has no display");
        return;
    }
    for (auto _ : state) g.Draw(&kDamages[state.range(0)]);
}
BENCHMARK(BM_Gtk_Damage40)->ArgName("spot")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Skin_Uncovered(benchmark::State& state)
{
    SkinWindow& w = *Skin().plain;
    auto uncover = [&] {
        win::sys::InvalidateRect(w.form->Handle(), nullptr, win::BOOL(0));
        for (qv::TQvPanel* p : w.panels) win::sys::InvalidateRect(p->Handle(), nullptr, win::BOOL(0));
    };
    const int before = w.paints;
    for (auto _ : state) {
        uncover();
        w.Paint();
    }
    state.counters["paints"] = double(w.paints - before) / double(state.iterations());
}
BENCHMARK(BM_Skin_Uncovered)->Unit(benchmark::kMicrosecond);

void BM_Gtk_Full(benchmark::State& state)
{
    GtkSide& g = Gtk();
    if (!g.ok) {
        state.SkipWithError("GTK has no display");
        return;
    }
    for (auto _ : state) g.Draw(nullptr);
}
BENCHMARK(BM_Gtk_Full)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(kW) * kH, 0x11223344u), to(size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

using tslbench::InTurn;

void BM_Ratio_Damage40(benchmark::State& state)
{
    GtkSide& g = Gtk();
    if (!g.ok) {
        state.SkipWithError("GTK has no display");
        return;
    }
    SkinWindow& w = *Skin().plain;
    const win::RECT& damage = kDamages[state.range(0)];
    InTurn(
        state,
        [&] {
            win::InvalidateRect(w.form->Handle(), &damage, win::BOOL(0));
            w.Paint();
        },
        [&] { g.Draw(&damage); });
}
BENCHMARK(BM_Ratio_Damage40)->ArgName("spot")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Ratio_Uncovered(benchmark::State& state)
{
    SkinWindow& w = *Skin().plain;
    std::vector<uint32_t> from(size_t(kW) * kH, 0x11223344u), to(size_t(kW) * kH);
    InTurn(
        state,
        [&] {
            win::sys::InvalidateRect(w.form->Handle(), nullptr, win::BOOL(0));
            for (qv::TQvPanel* p : w.panels) win::sys::InvalidateRect(p->Handle(), nullptr, win::BOOL(0));
            w.Paint();
        },
        [&] {
            std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
            benchmark::ClobberMemory();
        });
}
BENCHMARK(BM_Ratio_Uncovered)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
