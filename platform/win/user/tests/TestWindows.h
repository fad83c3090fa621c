#pragma once
// A small fixture for window tests on the headless display: a window class whose procedure
// records the messages it gets (and can be told what to do with some of them), and helpers that
// pump the calling thread's queue.

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace wintest {

using namespace win;

struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
};

inline std::vector<Rec>& Log()
{
    static std::vector<Rec> log;
    return log;
}

// Handlers by message for the recording procedure; a handler's result replaces DefWindowProc.
inline std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>>& Handlers()
{
    static std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> h;
    return h;
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    Log().push_back({hwnd, msg, w, l});
    auto it = Handlers().find(msg);
    if (it != Handlers().end()) return it->second(hwnd, w, l);
    return DefWindowProcW(hwnd, msg, w, l);
}

// Dispatches what is in the queue now (and what that produces) without waiting.
inline int Pump()
{
    MSG m;
    int n = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

inline std::vector<UINT> Messages(HWND hwnd, const std::vector<UINT>& only)
{
    std::vector<UINT> out;
    for (const Rec& r : Log())
        if ((!hwnd || r.hwnd == hwnd) && (only.empty() || std::find(only.begin(), only.end(), r.msg) != only.end()))
            out.push_back(r.msg);
    return out;
}

inline int Count(HWND hwnd, UINT msg)
{
    int n = 0;
    for (const Rec& r : Log())
        if (r.hwnd == hwnd && r.msg == msg) ++n;
    return n;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = backend::InstallHeadlessBackend();
        Log().clear();
        Handlers().clear();
        WNDCLASSEXW wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &RecordingProc;
        wc.lpszClassName = u"TRecorder";
        RegisterClassExW(&wc);
    }
    void TearDown() override
    {
        for (HWND h : TopLevelWindows()) DestroyWindow(h);
        Pump();
        UnregisterClassW(u"TRecorder", nullptr);
        Handlers().clear();
        SetDisplayBackend(nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND Popup(int x, int y, int w, int h, DWORD exStyle = 0, HWND owner = nullptr, DWORD style = WS_POPUP | WS_VISIBLE)
    {
        return CreateWindowExW(exStyle, u"TRecorder", u"popup", style, x, y, w, h, owner, nullptr, nullptr, nullptr);
    }
    HWND Child(HWND parent, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE, int id = 1)
    {
        return CreateWindowExW(0, u"TRecorder", u"child", style, x, y, w, h, parent,
                               reinterpret_cast<void*>(intptr_t(id)), nullptr, nullptr);
    }
    backend::HeadlessBackend* screen = nullptr;
};

} // namespace wintest
