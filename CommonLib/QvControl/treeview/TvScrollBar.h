#pragma once
// One of the view's two skinned scroll bars as the engine uses it: range, page, position, step
// sizes, visibility (hidden while the range fits in the page, or always when the skin switches
// the bar off) and the margins it keeps from the view's edges. The bar itself is a windowless
// child of the engine, named "VertScrollBar" or "HorzScrollBar"; a bar that is freed leaves the
// engine with a range of nothing. The engine sets ranges once per burst of row changes: every
// read or move of the bar first lets it bring them up to date (SetBeforeUse).

#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"

#include <functional>
#include <utility>

namespace qv {

class TTvScrollBar {
public:
    // Makes the bar as a sub-component and graphic child of Engine.
    TTvScrollBar(TQvGraphicControl* Engine, bool Vertical);
    TTvScrollBar(const TTvScrollBar&) = delete;
    TTvScrollBar& operator=(const TTvScrollBar&) = delete;
    TQvScrollBarEx* Bar() const { return FBar; }
    void Forget() { FBar = nullptr; }
    bool Vertical() const { return FVertical; }
    int Min() const { Sync(); return FBar ? FBar->Min() : 0; }
    int Max() const { Sync(); return FBar ? FBar->Max() : 0; }
    int PageSize() const { Sync(); return FBar ? FBar->PageSize() : 0; }
    int Position() const { Sync(); return FBar ? FBar->Position() : 0; }
    // Position clamped into Min..Max - Page + 1 (Min..Max without a page).
    void SetParams(int AMin, int AMax, int APage, int APos)
    {
        if (FBar) FBar->SetParams(AMin, AMax, APos, APage);
    }
    // Sets the position (clamped); NoPaint: without laying out and repainting the bar.
    void SetPos(int Value, bool NoPaint)
    {
        Sync();
        if (FBar) FBar->SetPos(Value, !NoPaint);
    }
    void SetPosition(int Value) { SetPos(Value, false); }
    bool Shown() const { return FShown; }
    void SetShown(bool v);
    bool Visible() const { Sync(); return FBar && FBar->Visible(); }
    int SmallChange() const { Sync(); return FBar ? FBar->SmallChange() : 0; }
    void SetSmallChange(int v)
    {
        if (FBar) FBar->SetSmallChange(v);
    }
    int LargeChange() const { Sync(); return FBar ? FBar->LargeChange() : 0; }
    void SetLargeChange(int v)
    {
        if (FBar) FBar->SetLargeChange(v);
    }
    // The bar's thickness (its width when vertical, height when horizontal).
    int Thickness() const { Sync(); return !FBar ? 0 : FVertical ? FBar->Width() : FBar->Height(); }
    int Width() const { Sync(); return FBar ? FBar->Width() : 0; }
    int Height() const { Sync(); return FBar ? FBar->Height() : 0; }
    // Margins: Left, Top, Right, Bottom.
    win::RECT Margins{};
    win::RECT BoundsRect() const { Sync(); return FBar ? FBar->BoundsRect() : win::RECT{}; }
    void SetBoundsRect(const win::RECT& r)
    {
        if (FBar) FBar->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    void Refresh()
    {
        if (FBar) FBar->Refresh();
    }

    // The bar with its ranges up to date.
    TQvScrollBarEx* SyncedBar() const { Sync(); return FBar; }
    // While *Due holds, every read or move of the bar first calls Sync.
    void SetBeforeUse(const bool* Due, std::function<void()> Sync)
    {
        FDue = Due;
        FSync = std::move(Sync);
    }

private:
    void Sync() const
    {
        if (FDue && *FDue) FSync();
    }
    const bool* FDue = nullptr;
    std::function<void()> FSync;
    bool FVertical;
    bool FShown = true;
    TQvScrollBarEx* FBar;
};

} // namespace qv
