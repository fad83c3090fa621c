// A second process for the display tests of posted messages between processes.
//   tool send CLASS CAPTION MSG WPARAM LPARAM: finds the window by class and caption on the
//     display and posts the message to it. Exit codes: 0 posted, 1 no display, 2 not found,
//     3 could not post.
//   tool receive CLASS CAPTION: shows a window of that class and caption, prints "READY", and
//     prints "GOT <msg> <wParam> <lParam>" for the first application message (WM_USER and
//     above) that reaches it, within ten seconds. Exit codes: 0 received, 1 no display, 4 none.

#include "platform/backend/x11/X11Backend.h"
#include "platform/rtl/String.h"
#include "platform/win/user/WinUser.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool g_got = false;

win::LRESULT ReceiverProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l)
{
    if (msg >= win::WM_USER && !g_got) {
        g_got = true;
        std::printf("GOT %u %lu %ld\n", unsigned(msg), static_cast<unsigned long>(w), static_cast<long>(l));
        std::fflush(stdout);
        return 0;
    }
    return win::DefWindowProcW(h, msg, w, l);
}

int receive(const rtl::String& cls, const rtl::String& caption)
{
    win::WNDCLASSEXW wc;
    wc.lpfnWndProc = &ReceiverProc;
    wc.lpszClassName = cls.c_str();
    win::RegisterClassExW(&wc);
    win::HWND w = win::CreateWindowExW(0, cls.c_str(), caption.c_str(), win::WS_POPUP, 10, 10, 40, 40, nullptr, nullptr, nullptr, nullptr);
    win::ShowWindow(w, win::SW_SHOW);
    std::printf("READY\n");
    std::fflush(stdout);
    const win::UINT_PTR timer = win::SetTimer(nullptr, 0, 10000, nullptr);
    win::MSG m;
    while (!g_got && win::GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == win::WM_TIMER && !m.hwnd) break;
        win::DispatchMessageW(&m);
    }
    win::KillTimer(nullptr, timer);
    win::DestroyWindow(w);
    return g_got ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return 64;
    const std::string mode = argv[1];
    auto x11 = backend::CreateX11Backend(nullptr);
    if (!x11) return 1;
    win::SetDisplayBackend(std::move(x11));
    const rtl::String cls = rtl::Utf8ToString(argv[2]), caption = rtl::Utf8ToString(argv[3]);
    int rc = 64;
    if (mode == "receive") {
        rc = receive(cls, caption);
    } else if (mode == "send" && argc == 7) {
        win::HWND w = win::FindWindowW(cls.c_str(), caption.c_str());
        rc = !w ? 2
                : win::PostMessageW(w, win::UINT(std::strtoul(argv[4], nullptr, 10)), win::WPARAM(std::strtoul(argv[5], nullptr, 10)),
                                    win::LPARAM(std::strtol(argv[6], nullptr, 10)))
                      ? 0
                      : 3;
    }
    win::SetDisplayBackend(nullptr);
    return rc;
}
