// Chooses and installs the display backend.

#include "platform/backend/auto/DisplaySelect.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/X11Backend.h"

#include <cstdlib>
#include <cstring>

namespace backend {

const char* InstallDisplayBackend()
{
    const char* setting = std::getenv("TSL_DISPLAY_BACKEND");
    const bool forceHeadless = setting && std::strcmp(setting, "headless") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!forceHeadless && display && *display) {
        if (auto x11 = CreateX11Backend(display)) {
            win::SetDisplayBackend(std::move(x11));
            return "x11";
        }
    }
    InstallHeadlessBackend();
    return "headless";
}

} // namespace backend
