// Start to first painted frame of the feedback window, seen from outside on an Xvfb (started
// here), beside a minimal GTK 3 dialog of the same controls at the same places (this program
// itself, started with --gtk). Each run starts the program, polls the screen and stops the clock
// once the window's pixels match its settled frame (taken after a warm-up run that also fills
// the file cache), then kills the program. The two kinds alternate, so both see the same load.
//
//   feedback_first_frame_bench [rounds]      (default 15)
//
// Prints the median, minimum and maximum of each kind and the ratio of the medians (goal: the
// feedback window at most 0.5 x the GTK dialog). Beside them, the same start on the in-memory
// display (feedback_headless_frame, beside this program), timed inside its process and from the
// start of the process.

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/backend/x11/testing/XvfbServer.h"

#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// [SECTION] the GTK dialog -------------------------------------------------------------------

void Put(GtkWidget* fixed, GtkWidget* w, int x, int y, int width = -1, int height = -1)
{
    // With both sizes left at -1 the widget keeps its natural size. A size that is given acts as a
    // minimum request, so content that needs more room can still push the widget past it.
    if (width > 0 || height > 0) gtk_widget_set_size_request(w, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), w, x, y);
}

// Runs in the process that Spawn() starts for the GTK kind. It stays in gtk_main() until the
// window is destroyed; in a measurement it is ended by Kill() instead, so nothing after gtk_main()
// counts towards a figure.
int RunGtkDialog(int argc, char** argv)
{
    g_set_prgname("FeedbackGtk");
    gtk_init(&argc, &argv);
    // Find() looks for this string in the class part of WM_CLASS, so it has to equal windowClass
    // in Gtk(). If the two differ, Settle() waits its full 10 s and reports that no window
    // appeared.
    gdk_set_program_class("FeedbackGtk");
    // Animations and a blinking cursor would keep changing pixels after the first paint, and the
    // frame could then differ from the settled one it is compared with.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "* { font-size: 14px; }"
                                    "window { background: #ffffff; }"
                                    "#send { background: #2563EB; color: #ffffff; border: none; }"
                                    "#debug { font-size: 12px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vexa Tessaly Feedback");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 643, 429);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    Put(fixed, gtk_label_new("Feedback"), 13, 8);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close, "Close");
    Put(fixed, close, 602, 1, 40, 30);
    Put(fixed, gtk_label_new("Request Type:"), 13, 51);
    GtkWidget* types = gtk_combo_box_text_new();
    for (const char* t : {"I love it", "Suggestions", "Account issues", "Boxes issues", "Wallpapers issues",
                          "Personalization issues", "Widgets issues", "Mossling issues", "Parlo issues", "Search issues",
                          "Screenshot issues", "Others"})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(types), t);
    gtk_combo_box_set_active(GTK_COMBO_BOX(types), 0);
    Put(fixed, types, 13, 78, 270, 32);
    Put(fixed, gtk_label_new("Email Address:"), 304, 51);
    GtkWidget* mail = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(mail), 200);
    gtk_entry_set_placeholder_text(GTK_ENTRY(mail), "Please enter your valid email address here");
    Put(fixed, mail, 304, 78, 327, 32);
    Put(fixed, gtk_label_new("Description:"), 13, 126);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    GtkWidget* memo = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(memo), GTK_WRAP_WORD);
    gtk_container_add(GTK_CONTAINER(scroller), memo);
    Put(fixed, scroller, 13, 153, 619, 155);
    // The hint lies inside the text view's area (x 13 to 632, y 153 to 308) and is put into the
    // container after it, so it is drawn on top. It stands in for a placeholder, which GtkTextView
    // does not offer.
    GtkWidget* hint = gtk_label_new("Please describe your suggestions or encountered issues in detail to help us improve "
                                    "our product. (At least 20 characters)");
    gtk_label_set_line_wrap(GTK_LABEL(hint), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(hint), 68);
    gtk_label_set_xalign(GTK_LABEL(hint), 0);
    Put(fixed, hint, 22, 163, 594, 38);
    GtkWidget* add = gtk_button_new_with_label("Attachments");
    gtk_button_set_image(GTK_BUTTON(add), gtk_image_new_from_icon_name("list-add-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_button_set_always_show_image(GTK_BUTTON(add), TRUE);
    gtk_button_set_relief(GTK_BUTTON(add), GTK_RELIEF_NONE);
    Put(fixed, add, 13, 339);
    GtkWidget* send = gtk_button_new_with_label("Send");
    gtk_widget_set_name(send, "send");
    Put(fixed, send, 521, 332, 110, 40);
    GtkWidget* debug = gtk_check_button_new_with_label("Also send us the debug file for investigation.");
    gtk_widget_set_name(debug, "debug");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(debug), TRUE);
    Put(fixed, debug, 12, 396);
    GtkWidget* privacy = gtk_link_button_new_with_label("https://example.org/privacy", "Privacy Policy");
    // Shares the check box's name only to pick up the 12px rule that the style sheet gives to
    // #debug.
    gtk_widget_set_name(privacy, "debug");
    Put(fixed, privacy, 320, 390);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// [SECTION] the measurement ------------------------------------------------------------------

struct TKind {
    const char* name;
    // Matched against the X11 window class, and also the key into m_settled and a part of the
    // saved picture's name, so two kinds must not share one.
    const char* windowClass;
    // The first entry goes to execve() as the program, which does no PATH search, so it has to be
    // a path and not a bare name.
    std::vector<std::string> argv;
    // Only what this kind needs on top of the variables that Spawn() gives to each program.
    std::vector<std::string> env;
};

// Owns the X server, a connection of its own for looking at the screen, and a scratch folder that
// serves as the started programs' home. Start() has to succeed before Settle() or Run(), and each
// kind has to go through Settle() before Run(), because Run() compares against the frame stored
// there; without one, nothing matches and the run times out.
class TBench {
public:
    explicit TBench(std::string self) : m_self(std::move(self))
    {
        char pattern[] = "/tmp/tsl-firstframe-XXXXXX";
        m_root = ::mkdtemp(pattern);
        // The folders live as long as the bench, so whatever a program writes there in its warm-up
        // run is found again by the timed runs.
        for (const char* sub : {"home", "data", "config", "cache", "run", "tmp"}) fs::create_directories(m_root / sub);
        // The XDG base directory rules ask for a runtime folder that only its owner can access
        // (mode 0700), and libraries may complain about or refuse a wider one.
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        // Spawn() passes this file's path on in TSL_DEPLOYMENT_INI; the host in it is the loopback
        // address.
        std::ofstream(m_root / "d.ini") << "[Feedback]\nHost=127.0.0.1:9\n";
    }
    ~TBench()
    {
        // The connection is closed while the server is still running: Xlib treats a lost server as
        // a fatal error and would end the whole program.
        if (m_view) XCloseDisplay(m_view);
        m_xvfb.Stop();
        fs::remove_all(m_root);
    }

    bool Start()
    {
        if (!m_xvfb.Start("1280x800x24")) return false;
        // A client separate from the measured programs, so windows and pixels are read from the
        // server without any help from them.
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        return m_view != nullptr;
    }

    TKind Skin() const
    {
        // TSL_INSTALL_DIR is a string literal set by the build; the compiler joins it with the
        // file name that follows. No extra environment is needed here.
        return {"feedback window", "TFormFeedback", {TSL_INSTALL_DIR "/TessalyFeedback"}, {}};
    }
    TKind Gtk() const
    {
        // No accessibility bus, session bus or settings daemon to wait for: GTK at its quickest.
        return {"GTK 3 dialog", "FeedbackGtk", {m_self, "--gtk"},
                {"NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                 "GDK_BACKEND=x11"}};
    }

    // The settled frame of a kind, after a warm-up run.
    bool Settle(const TKind& kind)
    {
        const pid_t pid = Spawn(kind);
        Window w = 0;
        const bool found = WaitFor(10000, [&] { return (w = Find(kind.windowClass)) != 0; });
        if (found) {
            // The window counts as found as soon as it is mapped, possibly before it is painted.
            // The pause gives it time to finish, since this one grab becomes the reference for all
            // later runs of the kind.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            m_settled[kind.windowClass] = Grab(w);
            Save(m_settled[kind.windowClass], std::string("first-frame-") + kind.windowClass + ".png");
        }
        Kill(pid);
        // The grab is empty when the window's size or image could not be read, and such a frame is
        // no use as a reference.
        return found && !m_settled[kind.windowClass].empty();
    }

    // The headless start: milliseconds inside the process and from its start; < 0 on a failure.
    std::pair<double, double> RunHeadless() const
    {
        int out[2];
        if (::pipe(out) != 0) return {-1, -1};
        const auto t0 = Clock::now();
        // The pipe's write end becomes the child's standard output and no DISPLAY is passed. The
        // class stays empty because no window is searched for.
        const pid_t pid = Spawn({"headless", "", {(fs::path(m_self).parent_path() / "feedback_headless_frame").string()}, {}},
                                false, out[1]);
        ::close(out[1]);
        // Zero-filled and read one byte short of its size, so the text is terminated for atof()
        // whatever arrives.
        char text[64] = {};
        // Blocks until the child prints its figure or exits. The parent has closed its own copy of
        // the write end, so a child that dies silently gives end of file (n = 0, reported as -1)
        // and not an endless wait.
        const ssize_t n = ::read(out[0], text, sizeof text - 1);
        // Taken once the output has arrived, so this figure also covers fork, exec and the loading
        // of the program, which the child cannot time itself.
        const double outside = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ::close(out[0]);
        Kill(pid);
        return n > 0 ? std::make_pair(std::atof(text), outside) : std::make_pair(-1.0, -1.0);
    }

    // Milliseconds from the start of the process to its settled frame on the screen; < 0 on a
    // timeout. `mapped`: to the window's first appearance (painted or not).
    double Run(const TKind& kind, double& mapped)
    {
        const std::vector<uint32_t>& settled = m_settled[kind.windowClass];
        // The clock starts before the fork, so process creation and program loading are part of
        // the result.
        const auto t0 = Clock::now();
        const pid_t pid = Spawn(kind);
        double ms = -1;
        Window w = 0;
        mapped = -1;
        if (WaitFor(10000, [&] {
                // The search stops at the first hit: w is kept, so `mapped` is set once and later
                // polls only grab and compare. If the window never shows up, `mapped` stays -1 and
                // Summarise() leaves it out.
                if (!w && (w = Find(kind.windowClass)) != 0)
                    mapped = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                return w && Matches(Grab(w), settled);
            }))
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Kill(pid);
        // Find() goes by class alone, and the alternating order can bring the same kind up twice
        // in succession (0, 1, then 1, 0). The pause gives the server time to drop the dead
        // program's window before another search.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ms;
    }

private:
    static bool WaitFor(int ms, const std::function<bool()>& done)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            // The deadline is looked at only after a failed check, so the condition is tested at
            // least once, and a check that succeeds late still counts. With the 500 microsecond
            // sleep, the time of one check plus that sleep bounds how finely a start is resolved.
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    pid_t Spawn(const TKind& kind, bool display = true, int stdoutFd = -1) const
    {
        // This list is the complete environment of the child: execve() replaces the inherited one,
        // so the caller's own desktop settings do not reach the measured program.
        std::vector<std::string> env = kind.env;
        env.insert(env.end(), {"HOME=" + (m_root / "home").string(), "XDG_DATA_HOME=" + (m_root / "data").string(),
                               "XDG_CONFIG_HOME=" + (m_root / "config").string(),
                               "XDG_CACHE_HOME=" + (m_root / "cache").string(),
                               "XDG_RUNTIME_DIR=" + (m_root / "run").string(), "TMPDIR=" + (m_root / "tmp").string(),
                               "TSL_DEPLOYMENT_INI=" + (m_root / "d.ini").string(), "PATH=/usr/bin:/bin"});
        if (display) env.push_back("DISPLAY=" + m_xvfb.Display());
        // A copy, because execve() takes pointers to writable characters and `kind` is const.
        std::vector<std::string> args = kind.argv;
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv, envp;
            for (std::string& a : args) argv.push_back(a.data());
            for (std::string& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            // Error output is dropped, and so is standard output unless a descriptor was given for
            // it.
            if (null >= 0) ::dup2(null, 2), ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // In the parent this is the child's id, or -1 when fork() failed, which Kill() ignores. A
        // program that could not be executed shows up only as a child that exits with 127, and the
        // caller then runs into its timeout or end of file.
        return pid;
    }
    static void Kill(pid_t pid)
    {
        // Needed for a failed fork: kill() with -1 would signal every process this user may
        // signal, and with 0 the bench's own process group. For a real child, the wait that
        // follows reaps it, so it is gone before the next start.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Looks only at direct children of the root window, so a window that a window manager had put
    // into a frame of its own would not be found. Returns 0 when there is no match.
    Window Find(const char* className)
    {
        XSync(m_view, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(m_view, DefaultRootWindow(m_view), &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            // A window that exists but is not yet mapped is passed over; this makes the first hit
            // the moment of mapping that Run() records.
            if (!XGetWindowAttributes(m_view, children[i], &a) || a.map_state != IsViewable) continue;
            XClassHint hint{};
            if (!XGetClassHint(m_view, children[i], &hint)) continue;
            if (hint.res_class && std::strcmp(hint.res_class, className) == 0) found = children[i];
            // Xlib allocates both strings for each window asked, so they are freed on a match as
            // well as on a miss.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (children) XFree(children);
        return found;
    }

    // The window's pixels as the screen shows them (empty when it is gone).
    std::vector<uint32_t> Grab(Window w)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_view, w, &a) || a.width <= 0 || a.height <= 0) return {};
        int x = 0, y = 0;
        Window child = 0;
        // The image is read from the root window, so the window's origin is needed in screen
        // coordinates. Reading the root gives what is really visible there, including anything
        // that covers the window.
        XTranslateCoordinates(m_view, w, DefaultRootWindow(m_view), 0, 0, &x, &y, &child);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), x, y, unsigned(a.width), unsigned(a.height), AllPlanes,
                                ZPixmap);
        if (!img) return {};
        std::vector<uint32_t> out(size_t(a.width) * size_t(a.height) + 1);
        // The first element holds the size, the pixels follow row by row. A 643 x 429 window gives
        // 0x028301AD, so frames with equally many pixels but another shape, such as 400 x 640 and
        // 640 x 400, still differ.
        out[0] = uint32_t(a.width) << 16 | uint32_t(a.height);
        for (int j = 0; j < a.height; ++j)
            for (int i = 0; i < a.width; ++i) out[1 + size_t(j) * size_t(a.width) + size_t(i)] = uint32_t(XGetPixel(img, i, j)) & 0xFFFFFF;
        XDestroyImage(img);
        return out;
    }
    // A grabbed frame as a picture in $TSL_ARTEFACT_DIR (else the current folder), to look at.
    static void Save(const std::vector<uint32_t>& frame, const std::string& name)
    {
        if (frame.empty()) return;
        const int w = int(frame[0] >> 16), h = int(frame[0] & 0xFFFF);
        qv::TPngImagePtr png(qv::TPngImage::CreateARGB32(w, h));
        qv::TPngSurface s = png->PixelSurface();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Grab() keeps only the 24 colour bits, so full opacity is added here; otherwise
                // the picture would be entirely transparent.
                const uint32_t p = frame[1 + size_t(y) * size_t(w) + size_t(x)] | 0xFF000000u;
                std::memcpy(s.Bits + y * s.Stride + x * 4, &p, 4);
            }
        const rtl::Bytes bytes = png->SaveToBytes();
        // An empty variable is treated like an unset one.
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        std::ofstream((fs::path(dir && *dir ? dir : ".") / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The same size and at least 99.5 % of the pixels as settled (a caret may blink).
    static bool Matches(const std::vector<uint32_t>& now, const std::vector<uint32_t>& settled)
    {
        // Equal lengths are checked first so that the loop can index both frames, and the size
        // element then rules out another shape.
        if (now.size() != settled.size() || now.empty() || now[0] != settled[0]) return false;
        size_t same = 0;
        // Starts at 1 to leave out the size element, which is also why the total below is one less
        // than the length.
        for (size_t i = 1; i < now.size(); ++i) same += now[i] == settled[i];
        // For a 643 x 429 frame (275847 pixels) at least 274468 must be equal, so up to 1379 may
        // differ.
        return double(same) >= 0.995 * double(now.size() - 1);
    }

    // Absolute path of this program, used to start it again and to find feedback_headless_frame in
    // the same folder.
    std::string m_self;
    fs::path m_root;
    backend::testing::XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
    // Reference frames by windowClass, in the layout that Grab() returns.
    std::unordered_map<std::string, std::vector<uint32_t>> m_settled;
};

struct TStats {
    // These stay 0 when no run succeeded; main() relies on that before it divides by a median.
    double median = 0, min = 0, max = 0;
    int failed = 0;
};

// Negative values stand for failed runs: they are counted and then removed, so they do not pull
// the median or the minimum down. The list is taken by value because it is filtered and sorted
// here.
TStats Summarise(std::vector<double> values)
{
    TStats s;
    s.failed = int(std::count_if(values.begin(), values.end(), [](double v) { return v < 0; }));
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    // An even count takes the mean of the middle two: 10, 20, 30, 40 gives 25. With 15 values it
    // is the eighth.
    s.median = values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// The system's load averages, as /proc/loadavg gives them: both kinds share the machine, but a
// loaded machine stretches every start.
std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before everything else: the child started for the GTK kind must show its dialog
    // on the display it was given and not set up a bench of its own.
    if (argc > 1 && std::strcmp(argv[1], "--gtk") == 0) return RunGtkDialog(argc - 1, argv + 1);
    // atoi() gives 0 for text that is not a number, which the lower limit turns into one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (!backend::testing::XvfbServer::Installed()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }
    TBench bench(fs::canonical("/proc/self/exe").string());
    if (!bench.Start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string load = LoadAverage();
    // Index 0 is the feedback window and index 1 the GTK dialog in all the arrays below; the ratio
    // at the end depends on this order.
    const TKind kinds[] = {bench.Skin(), bench.Gtk()};
    // Both kinds are warmed up before the first timed run, so neither gains from files that the
    // other's runs have already loaded.
    for (const TKind& k : kinds)
        if (!bench.Settle(k)) {
            std::fprintf(stderr, "%s: no window appeared\n", k.name);
            return 1;
        }
    std::vector<double> times[2], maps[2], inside, outside;
    bench.RunHeadless(); // the file cache
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 2; ++i) {
            const int k = (r % 2) ? 1 - i : i; // alternate which kind goes first
            double mapped = -1;
            times[k].push_back(bench.Run(kinds[k], mapped));
            maps[k].push_back(mapped);
        }
        // Run once per round, between the pairs, so it is spread over the same stretch of time as
        // the two windowed kinds.
        const auto [in, out] = bench.RunHeadless();
        inside.push_back(in);
        outside.push_back(out);
    }
    TStats stats[2];
    for (int k = 0; k < 2; ++k) {
        stats[k] = Summarise(times[k]);
        std::printf("%-16s median %7.1f ms  min %7.1f  max %7.1f  (%d runs, %d timed out); mapped at %.1f ms\n",
                    kinds[k].name, stats[k].median, stats[k].min, stats[k].max, rounds, stats[k].failed,
                    Summarise(maps[k]).median);
    }
    const TStats in = Summarise(inside), out = Summarise(outside);
    std::printf("headless         median %7.1f ms in the process (min %.1f, max %.1f), %.1f ms from its start (%d failed)\n",
                in.median, in.min, in.max, out.median, in.failed);
    // Without a successful GTK run its median is 0 and there is nothing to divide by, so the line
    // is left out.
    if (stats[1].median > 0)
        std::printf("ratio feedback/GTK (medians): %.2f x   (goal <= 0.5 x)\n", stats[0].median / stats[1].median);
    // The second reading is taken here, after the last run, so a change in load during the
    // measurement shows.
    std::printf("machine load (1, 5, 15 min): before %s, after %s\n", load.c_str(), LoadAverage().c_str());
    return 0;
}
