#pragma once
// The headless display: top-level windows live only in memory, input is synthesised by the
// caller, the virtual screen's monitors and work areas are whatever a test sets, and the screen
// can be read back as pixels. It is a complete backend: the program runs on it unchanged when
// there is no display.

#include "platform/win/user/DisplayBackend.h"

#include <map>
#include <mutex>

namespace backend {

class HeadlessBackend final : public win::DisplayBackend {
public:
    // The monitors of $TSL_HEADLESS_MONITORS when it holds a layout (see ParseMonitorLayout), else
    // one 1920 x 1080 monitor at 96 DPI, work area without a 40-pixel bottom panel.
    HeadlessBackend();
    const char* Name() const override { return "headless"; }

    // [SECTION] the virtual screen
    void SetMonitors(const std::vector<win::MonitorDesc>& monitors); // sends WM_DISPLAYCHANGE
    void SetWorkArea(size_t monitor, const win::RECT& work);         // sends WM_SETTINGCHANGE
    // Whether the virtual screen has a compositing manager (DwmIsCompositionEnabled); true at first.
    void SetCompositionEnabled(bool on) { m_composition = on; }
    // The screen as it looks: black, then every visible top-level window bottom to top
    // (premultiplied "over"), clipped to the virtual screen.
    win::PixelImage Screenshot() const;
    win::RECT VirtualScreen() const;

    // [SECTION] synthetic input (screen coordinates; buttons 0 left, 1 right, 2 middle)
    void MouseMove(int x, int y);
    void MouseDown(int button = 0);
    void MouseUp(int button = 0);
    void Click(int x, int y, int button = 0);
    void Wheel(int delta);
    void KeyDown(win::UINT vk, const rtl::String& text = {});
    void KeyUp(win::UINT vk);
    void Type(win::UINT vk, const rtl::String& text) { KeyDown(vk, text); KeyUp(vk); }

    // [SECTION] what the display was asked to do
    int PresentCount(win::HWND hwnd) const;
    int CursorShape() const { return m_cursorShape; }
    win::HWND CaptureWindow() const { return m_capture; }
    win::HWND ActivatedWindow() const { return m_activated; }

    // Windows of "another process" that FindWindow can find and raise.
    uint64_t AddForeignWindow(const rtl::String& className, const rtl::String& caption);
    int ForeignRaiseCount(uint64_t id) const;
    int ForeignLastShowCommand(uint64_t id) const;
    void SetForeignWindowRect(uint64_t id, const win::RECT& rect);

    // [SECTION] the backend interface
    void CreateWindow(win::HWND hwnd) override;
    void DestroyWindow(win::HWND hwnd) override;
    void SyncWindow(win::HWND hwnd, unsigned what) override;
    void PresentWindow(win::HWND hwnd, const win::RECT& dirty) override;
    void ActivateWindow(win::HWND hwnd) override { m_activated = hwnd; }
    void SetCapture(win::HWND hwnd) override { m_capture = hwnd; }
    void SetPopupGrab(win::HWND hwnd) override { m_popupGrab = hwnd; }
    win::HWND PopupGrabWindow() const { return m_popupGrab; }
    bool BeginSystemMove(win::HWND, win::POINT) override { return false; }
    void SetCursorShape(win::HWND, int idcShape) override { m_cursorShape = idcShape; }
    int EventFd() override { return -1; }
    void PumpEvents() override {}
    win::POINT CursorPos() override { return m_cursor; }
    void SetCursorPos(win::POINT point) override;
    std::vector<win::MonitorDesc> Monitors() override;
    bool CompositionEnabled() override { return m_composition; }
    bool SetClipboardText(const rtl::String& text) override;
    bool GetClipboardText(rtl::String& text) override;
    std::vector<win::UINT> ClipboardFormats() override;
    bool SetClipboardBytes(win::UINT format, const std::vector<uint8_t>& data) override; // kept in memory
    bool GetClipboardBytes(win::UINT format, std::vector<uint8_t>& data) override;
    void EmptyClipboard() override;
    uint64_t FindForeignWindow(const rtl::String* className, const rtl::String* caption) override;
    bool ForeignWindowExists(uint64_t id) override;
    bool ShowForeignWindow(uint64_t id, int showCmd) override;
    bool RaiseForeignWindow(uint64_t id, bool activate) override;
    bool PostForeignMessage(uint64_t id, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) override;
    bool ForeignWindowRect(uint64_t id, win::RECT& rect) override;

    // The messages posted to a foreign window, in order.
    struct PostedMessage {
        win::UINT msg;
        win::WPARAM wParam;
        win::LPARAM lParam;
    };
    std::vector<PostedMessage> ForeignPostedMessages(uint64_t id) const;

private:
    struct Foreign {
        rtl::String className, caption;
        int raises = 0;
        int lastShow = -1;
        win::RECT rect{};
        std::vector<PostedMessage> posted;
    };
    mutable std::mutex m_mutex;
    std::vector<win::MonitorDesc> m_monitors;
    std::map<win::HWND, int> m_presents;
    std::map<uint64_t, Foreign> m_foreign;
    win::POINT m_cursor;
    int m_cursorShape = 0;
    win::HWND m_capture = nullptr, m_popupGrab = nullptr;
    win::HWND m_activated = nullptr;
    bool m_composition = true;
    bool m_hasText = false;
    rtl::String m_clipboard;
    std::map<win::UINT, std::vector<uint8_t>> m_clipData;
};

// A monitor layout in text: monitors separated by ",", each "WxH+X+Y", then optionally "@DPI"
// (96 without) and "-P" for a panel of P pixels along its bottom (left out of the work area); the
// first is the primary. "1920x1080+0+0@96-40,2560x1440+1920+0@144" is two monitors side by side.
// Empty when the text is no such layout.
std::vector<win::MonitorDesc> ParseMonitorLayout(const std::string& text);

// Installs a new headless backend and returns it (owned by the window layer).
HeadlessBackend* InstallHeadlessBackend();

} // namespace backend
