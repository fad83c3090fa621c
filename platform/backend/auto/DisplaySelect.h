#pragma once
// Choosing the display at start-up. The setting TSL_DISPLAY_BACKEND (environment) names the
// backend: "headless" always runs without a display; "x11" or an unset/empty value use the X11
// display named by $DISPLAY when it can be opened. Without a display the headless backend runs.

namespace backend {

// Installs the chosen backend into the window layer and returns its name ("x11", "headless").
const char* InstallDisplayBackend();

// Early in a start, when InstallDisplayBackend is to come later: opens the display it would try
// on a thread of its own (nothing when it would run headless), so that the install finds the
// connection made. The chosen backend and what the install does stay the same.
void PrepareDisplayBackend();

} // namespace backend
