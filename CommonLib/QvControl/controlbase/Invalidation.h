#pragma once
// Invalidation of skinned windows. Skinned windowed controls may show their parent's background
// (blurred or not), blur or scale their own drawing, and live on layered forms that have no
// ordinary painting: when something is invalidated, the windows that show it through their
// transparency are invalidated too, their background caches dropped and their dirty areas
// recorded for buffered painting. InvalidateRectHook stands in the window layer's InvalidateRect
// entry and so sees every invalidation of a window; InvalidateControlRect does the same for
// windowless controls (the whole control, or a part of it).
//
// Notices: InvalidateRect with one of the erase values below does not invalidate the window
// itself, only the windows that depend on it (with erase FALSE).

#include "CommonLib/QvControl/controlbase/ControlBase.h"

namespace qv {

// The window moved or changed: siblings above it that show it are invalidated.
constexpr win::BOOL kNotifyMoved = -999;
// As kNotifyMoved, and each invalidated dependent is repainted at once.
constexpr win::BOOL kNotifyMovedNow = -998;
// The window grew: only its children are walked.
constexpr win::BOOL kNotifyGrown = -997;
// Shown, hidden or aligned: children and siblings are walked.
constexpr win::BOOL kNotifyShown = -996;
bool IsNotifyCode(win::BOOL erase);

// The replacement of the window layer's InvalidateRect (also called directly). Off the main
// thread it only passes the call on.
win::BOOL InvalidateRectHook(win::HWND Wnd, const RECT* Rect, win::BOOL Erase);
// The routine that stood in the entry before the hook (the plain one when none did).
win::BOOL RealInvalidateRect(win::HWND Wnd, const RECT* Rect, win::BOOL Erase);
void SetPreviousInvalidateRect(void* Routine);

// Invalidates a windowless control, or the part Rect (its own coordinates) of it, through its
// graphic parents, and the controls that show it.
void InvalidateControlRect(vcl::TControl* Control, bool IsVisible, bool IsOpaque, const RECT* Rect);

// Rect's top-left (screen) relative to the control's client origin; a windowless control without
// a parent raises EInvalidOperation.
POINT ScreenRectToClient(const vcl::TControl* Control, const RECT& Rect);

// The control's parent form when that is a layer form, else nil.
vcl::TWinControl* GetLayerForm(const vcl::TControl* Control);

} // namespace qv
