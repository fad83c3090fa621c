// A second process for the display tests: finds a window by class and caption on the display,
// restores and raises it as a second start of the program does with the first one's window.
// Exit codes: 0 raised, 1 no display, 2 not found, 3 could not raise, 4 no rectangle.
// Usage: tool CLASS CAPTION [RECTFILE] (the window's rectangle is written there as "l t r b").

#include "platform/backend/x11/X11Backend.h"
#include "platform/rtl/String.h"
#include "platform/win/user/WinUser.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) return 64;
    auto x11 = backend::CreateX11Backend(nullptr);
    if (!x11) return 1;
    win::SetDisplayBackend(std::move(x11));
    const rtl::String cls = rtl::Utf8ToString(argv[1]), caption = rtl::Utf8ToString(argv[2]);
    win::HWND w = win::FindWindowW(cls.c_str(), caption.c_str());
    int rc = 2;
    if (w) {
        win::ShowWindow(w, win::SW_RESTORE);
        rc = win::SetForegroundWindow(w) ? 0 : 3;
        win::RECT r{};
        if (rc == 0 && argc == 4) {
            if (FILE* f = win::GetWindowRect(w, &r) ? std::fopen(argv[3], "w") : nullptr) {
                std::fprintf(f, "%d %d %d %d", int(r.left), int(r.top), int(r.right), int(r.bottom));
                std::fclose(f);
            } else {
                rc = 4;
            }
        }
    }
    win::SetDisplayBackend(nullptr);
    return rc;
}
