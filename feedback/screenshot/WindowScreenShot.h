#pragma once
// The crash screenshot: a picture of this process's visible top-level windows, saved as PNG.
//
// The picture is taken from the window layer's own surfaces (what each window shows), not from
// the display, so it is the same on the headless and the X11 backend and needs no round trip to a
// display server. The windows are composed at their screen positions, bottom of the z-order first
// ("over", premultiplied), into one picture of their bounding box; where no window is, the picture
// is transparent. The PNG is 8-bit RGBA with straight alpha.
//
// It runs inside the crash handling, on the crashing thread, so it is careful: the capture and the
// encoding run on a helper thread that the crashing thread waits for with a deadline. When the
// window layer's lock is held (by the crashing thread itself, or by a thread that does not let go)
// the helper blocks, the deadline passes and the screenshot is skipped instead of deadlocking.
// The picture is capped at kMaxScreenShotSide pixels a side; the file is written beside its name
// and renamed over it, so a failure never leaves a half-written file.
//
// The program's start-up installs it right after the crash hand-off:
//     feedback::RegisterTarnwickHandler();
//     feedback::InstallCrashScreenShot();

#include "platform/rtl/String.h"
#include "platform/win/user/DisplayBackend.h"

#include <chrono>

namespace feedback {

// Installs SaveCrashScreenShot as the crash reporter's screenshot writer (idempotent).
void InstallCrashScreenShot();

// The crash reporter's screenshot writer: when a display backend is up and at least one window
// shows something, writes the picture to pngPath and answers True. Otherwise, and on any failure
// or timeout, answers False and leaves no file at pngPath (a screenshot of an earlier crash there
// is removed, so the path never names a picture of another moment). Never throws.
bool SaveCrashScreenShot(const rtl::String& pngPath);

// --- The pieces, open for tests.

constexpr int kMaxScreenShotSide = 8192;

struct WindowsPicture {
    win::RECT box;           // screen coordinates of the picture (the windows' bounding box, cut)
    win::PixelImage image;   // premultiplied 0xAARRGGBB, top-down
};

// Composes the visible, not minimised top-level windows into their bounding box. Windows wider or
// taller than kMaxScreenShotSide are left out; a box larger than that is cut to its top-left
// kMaxScreenShotSide x kMaxScreenShotSide. False when no window shows anything. Takes the window
// layer's lock once per call into the layer, so it blocks while another thread holds it.
bool ComposeProgramWindows(WindowsPicture& picture);

// The PNG file of a composed picture (RGBA, straight alpha). Throws on failure.
rtl::Bytes EncodeScreenShotPng(const win::PixelImage& image);

// The writer with its deadlines: the capture must finish within captureTimeout, capture and
// encoding together within totalTimeout.
bool SaveProgramWindowsScreenShot(const rtl::String& pngPath, std::chrono::milliseconds captureTimeout,
                                  std::chrono::milliseconds totalTimeout);

} // namespace feedback
