// The headless display: in-memory top-level windows, synthetic input and a virtual screen.

#include "platform/backend/headless/HeadlessBackend.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace backend {

using namespace win;

// Each comma-separated item reads WxH+X+Y, then optionally @dpi, then optionally -panel, in that
// order. "1920x1080+0+0@120-40,1280x1024+1920+0" gives a primary monitor at 120 dpi with a work
// area 1040 high, and a second one spanning x 1920 to 3200 at 96 dpi. One bad item rejects the
// whole list, so callers see either a complete layout or an empty one.
std::vector<MonitorDesc> ParseMonitorLayout(const std::string& text)
{
    std::vector<MonitorDesc> monitors;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        int w = 0, h = 0, x = 0, y = 0, dpi = 96, panel = 0, used = 0;
        const char* s = item.c_str();
        // The signs of X and Y separate the numbers, as %d reads a sign itself; "-1280" places a
        // monitor left of the origin. %n stores how many characters were used and does not count
        // as a conversion, hence 4.
        if (std::sscanf(s, "%dx%d%d%d%n", &w, &h, &x, &y, &used) != 4 || w <= 0 || h <= 0) return {};
        s += used;
        if (*s == '@') {
            if (std::sscanf(s, "@%d%n", &dpi, &used) != 1 || dpi < 24 || dpi > 960) return {};
            s += used;
        }
        if (*s == '-') {
            // The dash is a literal here, not a sign. Keeping panel below h leaves a work area at
            // least one pixel high.
            if (std::sscanf(s, "-%d%n", &panel, &used) != 1 || panel < 0 || panel >= h) return {};
            s += used;
        }
        // Anything left over, such as a panel given before the dpi, makes the item invalid.
        if (*s) return {};
        MonitorDesc m;
        m.bounds = {x, y, x + w, y + h};
        m.work = {x, y, x + w, y + h - panel};
        // The first item listed becomes the primary monitor.
        m.primary = monitors.empty();
        m.dpi = dpi;
        m.name = u"\\\\.\\DISPLAY" + rtl::IntToStr(int64_t(monitors.size() + 1));
        monitors.push_back(m);
    }
    return monitors;
}

HeadlessBackend::HeadlessBackend()
{
    // An unset variable and an unusable layout end the same way: one 1920x1080 monitor with 40
    // pixels kept free at the bottom, so m_monitors is never empty after construction.
    if (const char* layout = std::getenv("TSL_HEADLESS_MONITORS")) {
        m_monitors = ParseMonitorLayout(layout);
        if (!m_monitors.empty()) return;
    }
    MonitorDesc m;
    m.bounds = {0, 0, 1920, 1080};
    m.work = {0, 0, 1920, 1040};
    m.primary = true;
    m.dpi = 96;
    m.name = u"\\\\.\\DISPLAY1";
    m_monitors.push_back(m);
}

HeadlessBackend* InstallHeadlessBackend()
{
    auto backend = std::make_unique<HeadlessBackend>();
    // Taken before the move, since the window layer owns the backend afterwards. The caller gets a
    // pointer it must not delete.
    HeadlessBackend* raw = backend.get();
    SetDisplayBackend(std::move(backend));
    return raw;
}

// [SECTION] the virtual screen ---------------------------------------------------------------------
void HeadlessBackend::SetMonitors(const std::vector<MonitorDesc>& monitors)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_monitors = monitors;
    }
    // Sent after the lock is released: m_mutex is not recursive, so a handler that asks for
    // Monitors would otherwise deadlock. The flag is true when only a work area changed, as in
    // SetWorkArea.
    InputDisplayChanged(false);
}

void HeadlessBackend::SetWorkArea(size_t monitor, const RECT& work)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // An unknown monitor changes nothing and sends no notification.
        if (monitor >= m_monitors.size()) return;
        m_monitors[monitor].work = work;
    }
    InputDisplayChanged(true);
}

std::vector<MonitorDesc> HeadlessBackend::Monitors()
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_monitors;
}

RECT HeadlessBackend::VirtualScreen() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    RECT v{};
    // The first monitor replaces the empty rectangle instead of being joined with it, or the
    // origin would always be part of the result. Monitors at x -1280 to 0 and 0 to 1920 give -1280
    // to 1920; no monitors give an empty rectangle.
    bool first = true;
    for (const MonitorDesc& m : m_monitors) {
        const RECT& b = m.bounds;
        v = first ? b : RECT{std::min(v.left, b.left), std::min(v.top, b.top), std::max(v.right, b.right), std::max(v.bottom, b.bottom)};
        first = false;
    }
    return v;
}

PixelImage HeadlessBackend::Screenshot() const
{
    // VirtualScreen takes the lock itself, so this method must not hold it here.
    const RECT v = VirtualScreen();
    PixelImage shot;
    shot.width = v.Width();
    shot.height = v.Height();
    shot.pixels.assign(size_t(shot.width) * size_t(shot.height), 0xFF000000u);
    std::vector<HWND> tops = TopLevelWindows();
    // Walks the list from its end, so that a window nearer the front of the list covers those
    // behind it. Hidden and minimised windows are left out.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        WindowView view;
        if (!GetWindowView(*it, view) || !view.visible || view.iconic) continue;
        PixelImage img;
        if (!GetWindowPixels(*it, img)) continue;
        for (int y = 0; y < img.height; ++y) {
            // Screen coordinates become image rows by subtracting the virtual screen's origin,
            // which may be negative; columns work the same way. Pixels outside are skipped one by
            // one, so a window may hang over any edge.
            const int sy = view.rect.top + y - v.top;
            if (sy < 0 || sy >= shot.height) continue;
            for (int x = 0; x < img.width; ++x) {
                const int sx = view.rect.left + x - v.left;
                if (sx < 0 || sx >= shot.width) continue;
                const uint32_t s = img.At(x, y);
                const uint32_t a = s >> 24;
                uint32_t& d = shot.pixels[size_t(sy) * size_t(shot.width) + size_t(sx)];
                if (a == 255) {
                    d = s;
                } else if (a != 0 || (s & 0xFFFFFF)) {
                    // Source-over blending for colours already multiplied by their alpha: the
                    // source is added as it is, and only the backdrop is scaled. With source 128,
                    // alpha 128 and backdrop 200 the result is 128 + (200 * 127 + 127) / 255 =
                    // 228. Adding 127 rounds to nearest, and the cap stops a channel from spilling
                    // into its neighbour.
                    auto ch = [&](int shift) {
                        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                        return std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
                    };
                    d = ch(24) | ch(16) | ch(8) | ch(0);
                }
            }
        }
    }
    return shot;
}

// [SECTION] synthetic input ----------------------------------------------------------------------
void HeadlessBackend::MouseMove(int x, int y)
{
    // Stored before the event goes out, because buttons and the wheel carry no position of their
    // own and report m_cursor.
    m_cursor = {x, y};
    InputMouseMove(m_cursor);
}

void HeadlessBackend::MouseDown(int button) { InputMouseButton(button, true, m_cursor); }
void HeadlessBackend::MouseUp(int button) { InputMouseButton(button, false, m_cursor); }

void HeadlessBackend::Click(int x, int y, int button)
{
    // The move must come first, or the press would land at the previous position.
    MouseMove(x, y);
    MouseDown(button);
    MouseUp(button);
}

void HeadlessBackend::Wheel(int delta) { InputMouseWheel(delta, false, m_cursor); }
void HeadlessBackend::KeyDown(UINT vk, const rtl::String& text) { InputKey(vk, true, text); }
void HeadlessBackend::KeyUp(UINT vk) { InputKey(vk, false, {}); }

// Goes through MouseMove, so a cursor placed by the program also produces a move event.
void HeadlessBackend::SetCursorPos(POINT point) { MouseMove(point.x, point.y); }

// [SECTION] windows --------------------------------------------------------------------------------
void HeadlessBackend::CreateWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_presents[hwnd] = 0;
}

void HeadlessBackend::DestroyWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Forgets the count along with any capture or activation held by this window, so no handle of
    // a destroyed window stays behind.
    m_presents.erase(hwnd);
    if (m_capture == hwnd) m_capture = nullptr;
    if (m_activated == hwnd) m_activated = nullptr;
}

// Nothing to do without a native window: Screenshot asks the window layer for position and pixels
// when it is called.
void HeadlessBackend::SyncWindow(HWND, unsigned) {}

void HeadlessBackend::PresentWindow(HWND hwnd, const RECT&)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // A handle without an entry gets one here, counting from zero.
    m_presents[hwnd]++;
}

int HeadlessBackend::PresentCount(HWND hwnd) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_presents.find(hwnd);
    return it == m_presents.end() ? 0 : it->second;
}

// [SECTION] clipboard and foreign windows ----------------------------------------------------------
bool HeadlessBackend::SetClipboardText(const rtl::String& text)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_clipboard = text;
    // An empty text counts as no text: GetClipboardText then returns false, although setting it
    // succeeded.
    m_hasText = !text.empty();
    m_clipData.clear(); // a text replaces the whole content
    return true;
}

bool HeadlessBackend::SetClipboardBytes(UINT format, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Keeps any text and other formats. To offer both, set the text first, since SetClipboardText
    // discards all bytes stored before it.
    m_clipData[format] = data;
    return true;
}

bool HeadlessBackend::GetClipboardBytes(UINT format, std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_clipData.find(format);
    if (it == m_clipData.end()) return false;
    data = it->second;
    return true;
}

void HeadlessBackend::EmptyClipboard()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_clipboard.clear();
    m_hasText = false;
    m_clipData.clear();
}

bool HeadlessBackend::GetClipboardText(rtl::String& text)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_hasText) return false;
    text = m_clipboard;
    return true;
}

std::vector<UINT> HeadlessBackend::ClipboardFormats()
{
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<UINT> formats;
    // One stored text is announced under both text formats; the formats stored as bytes follow.
    if (m_hasText) formats = {CF_UNICODETEXT, CF_TEXT};
    for (const auto& [format, data] : m_clipData) formats.push_back(format);
    return formats;
}

uint64_t HeadlessBackend::AddForeignWindow(const rtl::String& className, const rtl::String& caption)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Ids run 0x1000, 0x1001 and so on. They stay unique because no method here removes an entry,
    // and 0 remains free to mean "not found".
    const uint64_t id = 0x1000 + m_foreign.size();
    m_foreign[id] = Foreign{className, caption};
    return id;
}

int HeadlessBackend::ForeignRaiseCount(uint64_t id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    return it == m_foreign.end() ? 0 : it->second.raises;
}

int HeadlessBackend::ForeignLastShowCommand(uint64_t id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    // -1 stands for an unknown id, whereas the raise count answers 0 for one.
    return it == m_foreign.end() ? -1 : it->second.lastShow;
}

uint64_t HeadlessBackend::FindForeignWindow(const rtl::String* className, const rtl::String* caption)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // A null argument matches everything. The class name is compared without regard to case, the
    // caption exactly; the first match wins.
    for (auto& [id, f] : m_foreign)
        if ((!className || rtl::SameText(*className, f.className)) && (!caption || *caption == f.caption)) return id;
    return 0;
}

void HeadlessBackend::SetForeignWindowRect(uint64_t id, const win::RECT& rect)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // An unknown id is ignored silently, as this method has no result to report it with.
    if (auto it = m_foreign.find(id); it != m_foreign.end()) it->second.rect = rect;
}

bool HeadlessBackend::ForeignWindowRect(uint64_t id, win::RECT& rect)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    if (it == m_foreign.end()) return false;
    rect = it->second.rect;
    return true;
}

bool HeadlessBackend::ForeignWindowExists(uint64_t id)
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_foreign.count(id) != 0;
}

bool HeadlessBackend::ShowForeignWindow(uint64_t id, int showCmd)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    if (it == m_foreign.end()) return false;
    // Only records the command for ForeignLastShowCommand; nothing is shown or hidden.
    it->second.lastShow = showCmd;
    return true;
}

bool HeadlessBackend::PostForeignMessage(uint64_t id, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    if (it == m_foreign.end()) return false;
    // Messages are kept in the order they were posted and delivered to nobody;
    // ForeignPostedMessages hands out a copy of the list.
    it->second.posted.push_back({msg, wParam, lParam});
    return true;
}

std::vector<HeadlessBackend::PostedMessage> HeadlessBackend::ForeignPostedMessages(uint64_t id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    return it == m_foreign.end() ? std::vector<PostedMessage>() : it->second.posted;
}

bool HeadlessBackend::RaiseForeignWindow(uint64_t id, bool)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_foreign.find(id);
    if (it == m_foreign.end()) return false;
    // Counts the request whatever the second argument says; the order of the windows does not
    // change.
    it->second.raises++;
    return true;
}

} // namespace backend
