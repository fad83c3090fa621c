#include "feedback/screenshot/WindowScreenShot.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/packs/crash/CrashReporter.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace feedback {

namespace {

using win::HWND;
using win::PixelImage;
using win::RECT;

// Screen rectangles in 64 bits: window rectangles may lie anywhere in the int range.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
};

Box toBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Premultiplied "over": the source on top of what the picture holds.
uint32_t over(uint32_t src, uint32_t dst)
{
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (src == 0) return dst;
    auto channel = [&](int shift) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

void drawWindow(const PixelImage& window, int64_t offsetX, int64_t offsetY, PixelImage& picture)
{
    const int64_t x0 = std::max<int64_t>(0, -offsetX), x1 = std::min<int64_t>(window.width, picture.width - offsetX);
    const int64_t y0 = std::max<int64_t>(0, -offsetY), y1 = std::min<int64_t>(window.height, picture.height - offsetY);
    for (int64_t y = y0; y < y1; ++y) {
        uint32_t* row = picture.pixels.data() + size_t(y + offsetY) * size_t(picture.width);
        for (int64_t x = x0; x < x1; ++x) row[x + offsetX] = over(window.At(int(x), int(y)), row[x + offsetX]);
    }
}

// Straight alpha from premultiplied, rounded to the nearest value.
uint8_t unpremultiply(uint32_t channel, uint32_t alpha)
{
    if (alpha == 255) return uint8_t(channel);
    if (alpha == 0) return 0;
    return uint8_t(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

// What the helper thread hands back. Shared with the helper, which may outlive a caller that gave
// up waiting.
struct ShotJob {
    enum class Stage { Capturing, Encoding, Done };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Capturing;
    rtl::Bytes png; // empty: nothing to save
};

void advance(ShotJob& job, ShotJob::Stage stage, rtl::Bytes png = {})
{
    {
        std::lock_guard guard(job.mutex);
        job.stage = stage;
        job.png = std::move(png);
    }
    job.changed.notify_all();
}

void runJob(const std::shared_ptr<ShotJob>& job)
{
    rtl::Bytes png;
    try {
        WindowsPicture picture;
        const bool any = ComposeProgramWindows(picture);
        advance(*job, ShotJob::Stage::Encoding);
        if (any) png = EncodeScreenShotPng(picture.image);
    } catch (...) {
        png.clear(); // out of memory or a picture the encoder refused: no screenshot
    }
    advance(*job, ShotJob::Stage::Done, std::move(png));
}

// The PNG of the program's windows, or nothing when the work did not finish in time.
rtl::Bytes takeScreenShot(std::chrono::milliseconds captureTimeout, std::chrono::milliseconds totalTimeout)
{
    auto job = std::make_shared<ShotJob>();
    // The helper takes no asynchronous signals (the crash handling's watchdog alarm is meant for
    // the crashing thread); faults stay open, so a fault in the helper is still reported.
    sigset_t all, previous;
    ::sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigdelset(&all, fault);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread(runJob, job).detach();
    } catch (...) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) return {};
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(job->mutex);
    if (!job->changed.wait_until(lock, start + captureTimeout, [&] { return job->stage != ShotJob::Stage::Capturing; }))
        return {}; // the window layer's lock is held: the helper stays blocked and is left behind
    if (!job->changed.wait_until(lock, start + totalTimeout, [&] { return job->stage == ShotJob::Stage::Done; }))
        return {};
    return std::move(job->png);
}

} // namespace

bool ComposeProgramWindows(WindowsPicture& picture)
{
    struct Shown {
        HWND hwnd;
        Box rect;
    };
    std::vector<Shown> shown; // bottom of the z-order first
    const std::vector<HWND> tops = win::TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        win::WindowView view;
        if (!win::GetWindowView(*it, view) || !view.visible || view.iconic) continue;
        const Box r = toBox(view.rect);
        if (r.Width() <= 0 || r.Height() <= 0 || r.Width() > kMaxScreenShotSide || r.Height() > kMaxScreenShotSide) continue;
        shown.push_back({*it, r});
    }
    if (shown.empty()) return false;

    Box box = shown.front().rect;
    for (const Shown& s : shown) {
        box.left = std::min(box.left, s.rect.left);
        box.top = std::min(box.top, s.rect.top);
        box.right = std::max(box.right, s.rect.right);
        box.bottom = std::max(box.bottom, s.rect.bottom);
    }
    box.right = std::min<int64_t>(box.right, box.left + kMaxScreenShotSide);
    box.bottom = std::min<int64_t>(box.bottom, box.top + kMaxScreenShotSide);

    PixelImage& image = picture.image;
    image.width = int(box.Width());
    image.height = int(box.Height());
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    bool any = false;
    for (const Shown& s : shown) {
        PixelImage window;
        // The window's pixels at this moment; its size may have changed since its view was read,
        // and drawing clips to the picture either way.
        if (!win::GetWindowPixels(s.hwnd, window)) continue;
        drawWindow(window, s.rect.left - box.left, s.rect.top - box.top, image);
        any = true;
    }
    picture.box = RECT{win::LONG(box.left), win::LONG(box.top), win::LONG(box.right), win::LONG(box.bottom)};
    return any;
}

rtl::Bytes EncodeScreenShotPng(const PixelImage& image)
{
    qv::TPngImagePtr png(qv::TPngImage::CreateBlank(6, 8, image.width, image.height, false, false, true));
    const qv::TPngSurface surface = png->PixelSurface();
    if (!surface.Bits || surface.Width != image.width || surface.Height != image.height) return {};
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = surface.Bits + size_t(y) * size_t(surface.Stride);
        for (int x = 0; x < image.width; ++x, out += 4) {
            const uint32_t p = image.At(x, y), a = p >> 24;
            out[0] = unpremultiply(p & 0xFF, a);         // B
            out[1] = unpremultiply((p >> 8) & 0xFF, a);  // G
            out[2] = unpremultiply((p >> 16) & 0xFF, a); // R
            out[3] = uint8_t(a);
        }
    }
    png->SetAlphaPreMultiplied(false);
    return png->SaveToBytes();
}

bool SaveProgramWindowsScreenShot(const rtl::String& pngPath, std::chrono::milliseconds captureTimeout,
                                  std::chrono::milliseconds totalTimeout)
{
    try {
        rtl::Bytes png;
        if (win::GetDisplayBackend()) png = takeScreenShot(captureTimeout, totalTimeout);
        if (!png.empty() && rtl::WriteFileAtomic(pngPath, png.data(), png.size())) return true;
        rtl::DeleteFile(pngPath); // not an earlier crash's picture under this crash's name
        return false;
    } catch (...) {
        return false;
    }
}

bool SaveCrashScreenShot(const rtl::String& pngPath)
{
    // The capture normally takes milliseconds; two seconds cover a lock held briefly by another
    // thread. Encoding the largest picture takes a few seconds; the crash handling as a whole has
    // thirty.
    return SaveProgramWindowsScreenShot(pngPath, std::chrono::seconds(2), std::chrono::seconds(10));
}

void InstallCrashScreenShot() { packs::SetScreenShotWriter(&SaveCrashScreenShot); }

} // namespace feedback
