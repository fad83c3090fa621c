// The input method of windows: a window is its own input context; committed text arrives as
// WM_IME_COMPOSITION with GCS_RESULTSTR and, unless a window handles it, becomes WM_CHARs.

#include "platform/win/user/UserImpl.h"

#include <algorithm>
#include <cstring>

namespace win {

namespace {
HIMC ContextOf(HWND hwnd) { return reinterpret_cast<HIMC>(hwnd); }
HWND WindowOf(HIMC himc) { return reinterpret_cast<HWND>(himc); }

// Tells the display what the top-level window of hwnd needs of the input method now.
void TellDisplay(HWND hwnd)
{
    DisplayBackend* b = GetDisplayBackend();
    WindowObject* w = Live(hwnd);
    if (!b || !w) return;
    const POINT o = ClientOriginOnScreen(hwnd);
    const RECT& c = w->imeCaret;
    b->SetInputMethod(RootOf(hwnd), !w->imeOff, RECT{o.x + c.left, o.y + c.top, o.x + c.right, o.y + c.bottom});
}
} // namespace

HIMC ImmGetContext(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    return w && !w->imeOff ? ContextOf(hwnd) : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

HIMC ImmAssociateContext(HWND hwnd, HIMC himc)
{
    HIMC previous = nullptr;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w) return nullptr;
        previous = w->imeOff ? nullptr : ContextOf(hwnd);
        w->imeOff = himc == nullptr;
    }
    if (GetFocus() == hwnd) TellDisplay(hwnd);
    return previous;
}

LONG ImmGetCompositionStringW(HIMC himc, DWORD index, void* buffer, DWORD bufferBytes)
{
    if (!himc || !Live(WindowOf(himc)) || index != DWORD(GCS_RESULTSTR)) return 0;
    const rtl::String& text = CurrentQueue()->compositionText;
    const DWORD bytes = DWORD(text.size() * sizeof(char16_t));
    if (!buffer || bufferBytes == 0) return LONG(bytes);
    // Whole characters only: never the first half of a pair.
    size_t units = std::min<size_t>(text.size(), bufferBytes / sizeof(char16_t));
    if (units > 0 && units < text.size() && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
    std::memcpy(buffer, text.data(), units * sizeof(char16_t));
    return LONG(units * sizeof(char16_t));
}

BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form)
{
    const HWND hwnd = WindowOf(himc);
    {
        Lock lock(State().mutex);
        WindowObject* w = himc ? Live(hwnd) : nullptr;
        if (!w || !form) return FALSE;
        // the caret's rectangle when one is given (CFS_RECT), else a point
        const POINT p = form->ptCurrentPos;
        w->imeCaret = (form->dwStyle & CFS_RECT) ? form->rcArea : RECT{p.x, p.y, p.x + 1, p.y + 1};
    }
    if (GetFocus() == hwnd) TellDisplay(hwnd);
    return TRUE;
}

void InputComposition(const rtl::String& text)
{
    if (text.empty()) return;
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (target) PostInput(target, WM_IME_COMPOSITION, 0, GCS_RESULTSTR, text);
}

// The default handling: each unit of the result as WM_CHAR, as typed.
void DefaultComposition(HWND hwnd, LPARAM lParam)
{
    if (!(lParam & GCS_RESULTSTR)) return;
    const rtl::String text = CurrentQueue()->compositionText;
    for (char16_t c : text) SendMessageW(hwnd, WM_CHAR, WPARAM(c), 1);
}

// The focus moved to hwnd: the display learns what its input method must do.
void ImeFocusChanged(HWND hwnd)
{
    if (hwnd) TellDisplay(hwnd);
}

} // namespace win
