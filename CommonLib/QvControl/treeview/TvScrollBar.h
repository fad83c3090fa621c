#pragma once
// The view's scroll state per axis: range, page, position, step sizes, visibility (hidden while
// the range fits in the page) and the margins the bar keeps from the view's edges. The engine
// lays out and scrolls through this surface only; the skinned scroll bar control takes its place
// behind the same calls.

#include "platform/rtl/Event.h"
#include "platform/win/base/WinTypes.h"

#include <algorithm>

namespace qv {

class TTvScrollBar {
public:
    explicit TTvScrollBar(bool Vertical) : FVertical(Vertical) {}
    bool Vertical() const { return FVertical; }
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int PageSize() const { return FPage; }
    int Position() const { return FPosition; }
    // Position clamped into Min..Max - Page + 1 (Min..Max without a page).
    void SetParams(int AMin, int AMax, int APage, int APos)
    {
        FMin = AMin;
        FMax = std::max(AMax, AMin);
        FPage = std::max(APage, 0);
        FPosition = Clamp(APos);
    }
    // Sets the position (clamped); NoPaint: without telling OnChange.
    void SetPos(int Value, bool NoPaint)
    {
        const int v = Clamp(Value);
        if (v == FPosition) return;
        FPosition = v;
        if (!NoPaint && OnChange) OnChange(nullptr);
    }
    void SetPosition(int Value) { SetPos(Value, false); }
    bool Shown() const { return FShown; }
    void SetShown(bool v) { FShown = v; }
    // Shown, and the range does not fit in the page (AutoHide).
    bool Visible() const { return FShown && FMax - FMin >= FPage; }
    int SmallChange() const { return FSmall; }
    void SetSmallChange(int v) { FSmall = v; }
    int LargeChange() const { return FLarge; }
    void SetLargeChange(int v) { FLarge = v; }
    // The bar's thickness (its width when vertical, height when horizontal).
    int Thickness() const { return FThickness; }
    void SetThickness(int v) { FThickness = v; }
    int Width() const { return FVertical ? FThickness : FBounds.right - FBounds.left; }
    int Height() const { return FVertical ? FBounds.bottom - FBounds.top : FThickness; }
    // Margins: Left, Top, Right, Bottom.
    win::RECT Margins{};
    win::RECT BoundsRect() const { return FBounds; }
    void SetBoundsRect(const win::RECT& r) { FBounds = r; }
    void Refresh() {}
    rtl::TNotifyEvent OnChange;

private:
    int Clamp(int v) const
    {
        const int hi = FPage > 0 ? std::max(FMin, FMax - FPage + 1) : FMax;
        return std::clamp(v, FMin, hi);
    }
    bool FVertical;
    int FMin = 0, FMax = 0, FPage = 0, FPosition = 0;
    int FSmall = 1, FLarge = 1;
    int FThickness = 17;
    bool FShown = true;
    win::RECT FBounds{};
};

} // namespace qv
