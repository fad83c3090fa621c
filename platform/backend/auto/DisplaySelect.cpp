// Chooses and installs the display backend.

#include "platform/backend/auto/DisplaySelect.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/X11Backend.h"

#include <cstdlib>
#include <cstring>

namespace backend {

namespace {

// The X11 display to try, nullptr when the backend runs headless.
const char* X11DisplayToTry()
{
    const char* setting = std::getenv("TSL_DISPLAY_BACKEND");
    const bool forceHeadless = setting && std::strcmp(setting, "headless") == 0;
    const char* display = std::getenv("DISPLAY");
    return !forceHeadless && display && *display ? display : nullptr;
}

} // namespace

void PrepareDisplayBackend()
{
    if (const char* display = X11DisplayToTry()) PrepareX11Display(display);
}

const char* InstallDisplayBackend()
{
    if (const char* display = X11DisplayToTry()) {
        if (auto x11 = CreateX11Backend(display)) {
            win::SetDisplayBackend(std::move(x11));
            return "x11";
        }
    }
    InstallHeadlessBackend();
    return "headless";
}

} // namespace backend
