// The skinned memo (603 x 139, its bar, word wrap) beside GTK 3's GtkTextView of the same size,
// under one Xvfb: setting 1 MB of paragraphs plus a 100,000-character paragraph without blanks,
// typing at the end until painted, a page scroll, a resize (a full re-wrap and the first page,
// against GTK's re-validation) and 2 MB against 1 MB. Each side runs in a process of its own;
// figures are medians in milliseconds. Usage: editor_bench [rounds]

#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/forms/Forms.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSteps = 5; // typed characters and page steps per round

struct Figures {
    double set1 = 0, type = 0, page = 0, resize = 0, set2 = 0;
};

double Now() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// 1 MB (or 2 MB) of paragraphs of words, then one paragraph of 100,000 characters without blanks.
std::string MakeText(size_t megabytes)
{
    std::string t;
    const std::string para = "The quick brown fox jumps over the lazy dog while the feedback form waits for a description. ";
    while (t.size() < megabytes * 1000000) {
        for (int i = 0; i < 6; ++i) t += para;
        t += "\n";
    }
    t += std::string(100000, 'x');
    return t;
}

// [SECTION] the skinned memo
Figures RunMemo(int rounds)
{
    using namespace qv;
    vcl::InitForms();
    InstallVclHooks();
    auto* form = new vcl::TForm(nullptr);
    form->SetBounds(20, 20, 660, 200);
    auto* memo = new TQvMemo(form);
    memo->SetParent(form);
    memo->SetBounds(21, 21, 603, 139);
    memo->SetColor(vcl::clWhite);
    memo->SetWordWrap(true);
    memo->VScrollBar()->SetAutoHide(true);
    form->Show();
    auto painted = [&] {
        memo->Update();
        vcl::Application->ProcessMessages();
    };
    painted();
    const rtl::String text1 = rtl::Utf8ToString(MakeText(1)), text2 = rtl::Utf8ToString(MakeText(2));
    Figures f;
    std::vector<double> set1, type, page, resize, set2;
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        memo->SetText(text2);
        painted();
        set2.push_back(Now() - t);
        if (std::getenv("TSL_BENCH_TRACE")) std::fprintf(stderr, "memo set 2 MB: %.1f ms\n", set2.back());
        t = Now();
        memo->SetText(text1);
        painted();
        set1.push_back(Now() - t);
        memo->SetSelStart(memo->Editor().Length());
        memo->Perform(win::EM_SCROLLCARET);
        painted();
        for (int i = 0; i < kSteps; ++i) {
            t = Now();
            memo->Perform(win::WM_CHAR, 'a', 1);
            painted();
            type.push_back(Now() - t);
        }
        memo->SetTopRow(0);
        painted();
        for (int i = 0; i < kSteps; ++i) {
            t = Now();
            memo->Perform(win::EM_SCROLL, win::SB_PAGEDOWN);
            painted();
            page.push_back(Now() - t);
        }
        t = Now();
        memo->SetBounds(21, 21, 503 + (r % 2) * 50, 139);
        painted();
        resize.push_back(Now() - t);
    }
    f.set1 = Median(set1), f.type = Median(type), f.page = Median(page), f.resize = Median(resize), f.set2 = Median(set2);
    delete form;
    RemoveVclHooks();
    vcl::DoneForms();
    return f;
}

// [SECTION] GTK's text view
int g_draws = 0; // draws of the text view

// Until the view has drawn again after a change (GTK paints on its frame clock), then until GTK
// has nothing left to do (layout validation runs in idle steps); at most 60 s.
void Idle(bool waitForDraw = true)
{
    const double end = Now() + 60000;
    const int before = g_draws;
    while (waitForDraw && g_draws == before && Now() < end) gtk_main_iteration_do(TRUE);
    while (gtk_events_pending() && Now() < end) gtk_main_iteration_do(FALSE);
}

gboolean CountDraw(GtkWidget*, cairo_t*, gpointer)
{
    ++g_draws;
    return FALSE;
}

Figures RunGtk(int rounds)
{
    gtk_init(nullptr, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 660, 200);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroll, 603 + 17, 139);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    g_signal_connect_after(view, "draw", G_CALLBACK(CountDraw), nullptr);
    GtkWidget* box = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(box), scroll, 21, 21);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    Idle(false);
    // the scrolls and the first round's setup need not wait for a draw that never comes

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    const std::string text1 = MakeText(1), text2 = MakeText(2);
    Figures f;
    std::vector<double> set1, type, page, resize, set2;
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        gtk_text_buffer_set_text(buffer, text2.c_str(), int(text2.size()));
        Idle();
        set2.push_back(Now() - t);
        if (std::getenv("TSL_BENCH_TRACE")) std::fprintf(stderr, "gtk set 2 MB: %.1f ms\n", set2.back());
        t = Now();
        gtk_text_buffer_set_text(buffer, text1.c_str(), int(text1.size()));
        Idle();
        set1.push_back(Now() - t);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_place_cursor(buffer, &end);
        gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(buffer));
        Idle(false);
        for (int i = 0; i < kSteps; ++i) {
            t = Now();
            gtk_text_buffer_insert_at_cursor(buffer, "a", 1);
            Idle();
            type.push_back(Now() - t);
        }
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_place_cursor(buffer, &start);
        gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(buffer));
        Idle(false);
        for (int i = 0; i < kSteps; ++i) {
            t = Now();
            g_signal_emit_by_name(view, "move-cursor", GTK_MOVEMENT_PAGES, 1, FALSE);
            Idle();
            page.push_back(Now() - t);
        }
        t = Now();
        gtk_widget_set_size_request(scroll, 503 + (r % 2) * 50 + 17, 139);
        Idle();
        resize.push_back(Now() - t);
    }
    f.set1 = Median(set1), f.type = Median(type), f.page = Median(page), f.resize = Median(resize), f.set2 = Median(set2);
    return f;
}

// Runs one side in a child process and reads its figures back through a pipe.
bool InChild(const std::function<Figures()>& run, Figures& out)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Figures f = run();
        const ssize_t w = write(fds[1], &f, sizeof f);
        _exit(w == ssize_t(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t r = read(fds[0], &out, sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r == ssize_t(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    backend::testing::XvfbServer xvfb;
    if (!xvfb.Start("1024x768x24")) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    Figures ours, gtk;
    const bool a = std::getenv("TSL_BENCH_GTK_ONLY") ? true : InChild(
        [&] {
            win::SetDisplayBackend(backend::CreateX11Backend(xvfb.Display().c_str()));
            const Figures f = RunMemo(rounds);
            win::SetDisplayBackend(nullptr);
            return f;
        },
        ours);
    const bool b = std::getenv("TSL_BENCH_MEMO_ONLY") ? true : InChild([&] { return RunGtk(rounds); }, gtk);
    if (!a || !b) {
        std::fprintf(stderr, "a side failed (memo %d, gtk %d)\n", a, b);
        return 1;
    }
    std::printf("%-34s %10s %10s %8s %s\n", "median ms", "TQvMemo", "GtkText", "ratio", "goal");
    auto row = [](const char* name, double m, double g, const char* goal) {
        std::printf("%-34s %10.3f %10.3f %8.3f %s\n", name, m, g, g > 0 ? m / g : 0.0, goal);
    };
    row("set 1 MB + 100k paragraph", ours.set1, gtk.set1, "<= 1.0");
    row("type one character at the end", ours.type, gtk.type, "<= 1.5");
    row("page down", ours.page, gtk.page, "<= 1.0");
    row("resize: re-wrap and first page", ours.resize, gtk.resize, "<= 0.25");
    std::printf("%-34s %10.3f %10.3f %8.3f %s\n", "2 MB / 1 MB", ours.set2 / ours.set1, gtk.set2 / gtk.set1,
                ours.set2 / ours.set1, "<= 2.2 (memo)");
    return 0;
}
