// CPU per frame of the busy dialog's turning pointer (a 340 x 189 borderless window, a 32 x 32
// paint box, the pointer at 50 ticks a second), each measurement in a child process of its own
// and read with getrusage over the same wall time (10 s unless the first argument says otherwise):
//
//   skin/headless   the dialog on the in-memory display
//   skin/xvfb       the dialog on an Xvfb (started here)
//   cairo/bare      the bare cairo rotation of the same 32 x 32 frames into an image surface
//   cairo+present   the same, each frame then put on the Xvfb as a 32 x 32 image (XPutImage)
//   gtk/spinner     GTK 3's GtkSpinner in a window of the dialog's size on the Xvfb (its own
//                   frame rate; frames are its draws)
//
// Prints one line per measurement (frames, CPU ms, CPU us per frame) and the two ratios the
// pointer is held to: skin/xvfb against 2 x cairo+present, and skin/xvfb against gtk/spinner.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/busypointer/RotatePointer.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct TResult {
    long frames = 0;
    double cpuMs = 0;
};

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A 32 x 32 spinner: eight dots fading round the circle, straight alpha.
qv::TPngImage* SpinnerPicture()
{
    qv::TPngImage* p = qv::TPngImage::CreateBlank(6, 8, 32, 32);
    p->AlphaMode = qv::TPngAlphaMode::pamDefined;
    for (int y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p->GetScanline(y));
        for (int x = 0; x < 32; ++x) {
            double a = 0;
            for (int k = 0; k < 8; ++k) {
                const double t = k * M_PI / 4, cx = 16 + 11 * std::sin(t), cy = 16 - 11 * std::cos(t);
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d < 3.2) a = std::max(a, (1.0 - std::max(0.0, d - 2.2)) * (0.3 + 0.7 * k / 7.0));
            }
            row[x] = uint32_t(std::lround(a * 255)) << 24 | 0x3070D0;
        }
    }
    return p;
}

// Runs one measurement in a fresh process of this program (so each has its own main thread,
// rusage and display connection) and reads its result line.
TResult InChild(const char* self, int seconds, const char* which, const std::string& display)
{
    std::string command = std::string("'") + self + "' " + std::to_string(seconds) + " " + which;
    if (!display.empty()) command += " " + display;
    TResult r;
    if (FILE* out = popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%ld %lf", &r.frames, &r.cpuMs) != 2) r = {};
        pclose(out);
    }
    return r;
}

TResult SkinDialog(int seconds, const std::string& display)
{
    if (display.empty())
        backend::InstallHeadlessBackend();
    else
        win::SetDisplayBackend(backend::CreateX11Backend(display.c_str()));
    vcl::InitForms();
    qv::InstallApiHooks();
    qv::InstallVclHooks();
    auto* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(100, 100, 340, 189);
    form->SetColor(vcl::TColor(0xF7F7F7));
    auto* box = new vcl::TPaintBox(form);
    box->SetParent(form);
    box->SetBounds(154, 49, 32, 32);
    vcl::TPicture picture;
    qv::TPngImage* spinner = SpinnerPicture();
    picture.SetGraphic(spinner);
    spinner->Free();
    qv::TRotatePointer pointer(box, &picture);
    form->Show();
    vcl::Application->ProcessMessages();
    TResult r;
    pointer.OnTimer = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++r.frames; });
    pointer.StartTimer(true, true);
    const double start = CpuMs();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    win::RunModalLoop([&] { return std::chrono::steady_clock::now() >= end; });
    r.cpuMs = CpuMs() - start;
    return r;
}

// The same frames drawn by cairo alone: the picture turned about its centre into a cleared 32 x 32
// surface; with a display each frame is put on the screen as well. Paced at 50 frames a second.
TResult CairoFrames(int seconds, const std::string& display)
{
    qv::TPngImage* spinner = SpinnerPicture();
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    for (int y = 0; y < 32; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src) + y * cairo_image_surface_get_stride(src));
        const auto* s = reinterpret_cast<const uint32_t*>(spinner->GetScanline(y));
        for (int x = 0; x < 32; ++x) {
            const uint32_t a = s[x] >> 24;
            auto m = [&](int shift) { return (((s[x] >> shift) & 0xFF) * a / 255) << shift; };
            d[x] = a << 24 | m(16) | m(8) | m(0);
        }
    }
    cairo_surface_mark_dirty(src);
    spinner->Free();
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    Display* dpy = display.empty() ? nullptr : XOpenDisplay(display.c_str());
    Window w = 0;
    GC gc = nullptr;
    XImage* img = nullptr;
    if (dpy) {
        w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 340, 189, 0, 0, 0xF7F7F7);
        XMapWindow(dpy, w);
        gc = XCreateGC(dpy, w, 0, nullptr);
        img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0,
                           reinterpret_cast<char*>(cairo_image_surface_get_data(dst)), 32, 32, 32, 32 * 4);
        XSync(dpy, False);
    }
    TResult r;
    const double start = CpuMs();
    const auto t0 = std::chrono::steady_clock::now(), end = t0 + std::chrono::seconds(seconds);
    for (auto next = t0; next < end; next += std::chrono::milliseconds(20)) {
        cairo_t* cr = cairo_create(dst);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_translate(cr, 16, 16);
        cairo_rotate(cr, (r.frames % 90) * 4 * M_PI / 180);
        cairo_set_source_surface(cr, src, -16, -16);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(dst);
        if (dpy) {
            XPutImage(dpy, w, gc, img, 0, 0, 154, 49, 32, 32);
            XFlush(dpy);
        }
        ++r.frames;
        std::this_thread::sleep_until(next + std::chrono::milliseconds(20));
    }
    if (dpy) XSync(dpy, False);
    r.cpuMs = CpuMs() - start;
    if (img) {
        img->data = nullptr;
        XDestroyImage(img);
    }
    if (dpy) XCloseDisplay(dpy);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    return r;
}

TResult GtkSpinnerFrames(int seconds, const std::string& display)
{
    setenv("DISPLAY", display.c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) return {};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 340, 189);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_widget_set_size_request(spinner, 32, 32);
    gtk_fixed_put(GTK_FIXED(fixed), spinner, 154, 49);
    static TResult r;
    g_signal_connect_after(spinner, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                               ++r.frames;
                               return FALSE;
                           }),
                           nullptr);
    gtk_widget_show_all(window);
    gtk_spinner_start(GTK_SPINNER(spinner));
    for (int i = 0; i < 50; ++i) gtk_main_iteration_do(FALSE);
    r.frames = 0;
    const double start = CpuMs();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) gtk_main_iteration_do(TRUE);
    r.cpuMs = CpuMs() - start;
    return r;
}

double PerFrameUs(const TResult& r) { return r.frames ? r.cpuMs * 1e3 / double(r.frames) : 0; }

void Print(const char* name, const TResult& r)
{
    std::printf("%-16s frames %6ld   cpu %8.1f ms   %8.1f us/frame\n", name, r.frames, r.cpuMs, PerFrameUs(r));
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (argc > 2) { // one measurement, in this process
        const std::string which = argv[2], display = argc > 3 ? argv[3] : "";
        TResult r;
        if (which == "skin") r = SkinDialog(seconds, display);
        if (which == "cairo") r = CairoFrames(seconds, display);
        if (which == "gtk") r = GtkSpinnerFrames(seconds, display);
        std::printf("%ld %f\n", r.frames, r.cpuMs);
        return 0;
    }
    const char* self = "/proc/self/exe";
    char path[4096];
    if (const ssize_t n = readlink(self, path, sizeof path - 1); n > 0) {
        path[n] = 0;
        self = path;
    }
    const TResult headless = InChild(self, seconds, "skin", {});
    Print("skin/headless", headless);
    const TResult bare = InChild(self, seconds, "cairo", {});
    Print("cairo/bare", bare);
    if (!backend::testing::XvfbServer::Installed()) {
        std::printf("Xvfb is not installed: the display measurements are left out\n");
        return 0;
    }
    backend::testing::XvfbServer xvfb;
    if (!xvfb.Start("800x600x24")) return 1;
    const std::string display = xvfb.Display();
    const TResult x11 = InChild(self, seconds, "skin", display);
    Print("skin/xvfb", x11);
    const TResult present = InChild(self, seconds, "cairo", display);
    Print("cairo+present", present);
    const TResult gtk = InChild(self, seconds, "gtk", display);
    Print("gtk/spinner", gtk);
    if (PerFrameUs(present) > 0)
        std::printf("skin/xvfb : 2 x cairo+present = %.2f (goal <= 1)\n", PerFrameUs(x11) / (2 * PerFrameUs(present)));
    if (PerFrameUs(gtk) > 0)
        std::printf("skin/xvfb : gtk/spinner       = %.2f (goal <= 1)\n", PerFrameUs(x11) / PerFrameUs(gtk));
    if (PerFrameUs(bare) > 0)
        std::printf("skin/headless : cairo/bare    = %.2f\n", PerFrameUs(headless) / PerFrameUs(bare));
    return 0;
}
