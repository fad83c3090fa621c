// Buffered painting: the buffers' bookkeeping before the window procedure, the background behind
// a control, windowed controls painted into a DC, covering siblings.

#include "CommonLib/QvControl/controlbase/SkinPaint.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

namespace {

using vcl::TControl;
using vcl::TWinControl;
using win::FALSE;
using win::TRUE;

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return IsRectEmptyEx(r) ? RECT{} : r;
}

bool Covers(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

bool DesignVisible(const TControl* c)
{
    if (c->ControlState().Contains(vcl::csDesignerHide) && c->IsDesigning()) return false;
    if (c->Visible()) return true;
    return c->IsDesigning() && !c->ControlStyle().Contains(vcl::csNoDesignVisible);
}

bool DrawsParentBackground(const TControl* c)
{
    if (!IsPanelOrCustom(c)) return false;
    TQvSkinClass* s = SkinFace(c)->AllSkin();
    return s && s->DrawParentBg();
}

// Windowed controls skipped while designing: both csDisplayDragImage and csMenuEvents.
bool DesignSkipped(const TControl* c)
{
    return c->IsDesigning() && c->ControlStyle().Contains(vcl::csDisplayDragImage) && c->ControlStyle().Contains(vcl::csMenuEvents);
}

// Restores a control-state flag that a routine sets for its duration (also on a throw).
class TStateMark {
public:
    TStateMark(TControl* c, vcl::TControlStateFlag f) : m_c(c), m_f(f), m_had(c && c->ControlState().Contains(f))
    {
        if (m_c) m_c->IncludeControlState(f);
    }
    ~TStateMark()
    {
        if (m_c && !m_had) m_c->ExcludeControlState(m_f);
    }

private:
    TControl* m_c;
    vcl::TControlStateFlag m_f;
    bool m_had;
};

class TSavedDC {
public:
    explicit TSavedDC(win::HDC dc) : m_dc(dc), m_level(win::SaveDC(dc)) {}
    ~TSavedDC() { win::RestoreDC(m_dc, m_level); }

private:
    win::HDC m_dc;
    int m_level;
};

bool ClipEmpty(win::HDC dc)
{
    RECT k;
    const int t = win::GetClipBox(dc, &k);
    return t == win::NULLREGION || t == win::ERROR;
}

} // namespace

win::SIZE GrownBufferSize(int BufferW, int BufferH, int W, int H)
{
    if (BufferW >= W && BufferH >= H) return win::SIZE{BufferW, BufferH};
    return win::SIZE{std::max(BufferW, W + std::max(W / 3, 200)), std::max(BufferH, H + std::max(H / 3, 200))};
}

// [SECTION] before the window procedure --------------------------------------------------------
void SkinPreWndProc(vcl::TWinControl* Control, vcl::TMessage& Message, TQvSkinClass* Skin)
{
    if (!Skin || !Control) return;
    const int W = Control->Width(), H = Control->Height();
    switch (Message.Msg) {
    case win::WM_WINDOWPOSCHANGING:
    case win::WM_WINDOWPOSCHANGED: {
        const auto* wp = reinterpret_cast<const win::WINDOWPOS*>(Message.LParam);
        if (!wp) return;
        const win::UINT f = wp->flags;
        const bool changed = Message.Msg == win::WM_WINDOWPOSCHANGED;
        const bool fullRepaint = IsKind(Control, TQvControlKind::Panel) && SkinFace(Control)->FullRepaint();
        if (changed && (f & 0xFF) > 63) { // shown, hidden or more
            Skin->SetDrawBufferBkgTk(0);
            Skin->SetDrawBufferRect(RECT{0, 0, W, H});
            if (!fullRepaint && Control->HandleAllocated()) win::InvalidateRect(Control->Handle(), nullptr, kNotifyShown);
            return;
        }
        const bool topLevel = !Control->Parent() && !Control->ParentWindow();
        const win::UINT mask = topLevel ? win::SWP_NOSIZE : (win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOZORDER);
        const bool sameSize = wp->cx == W && wp->cy == H;
        constexpr win::UINT kStateChanged = 0x8000;
        if ((f & mask) == mask) return;
        if (topLevel) {
            if (!changed && sameSize) return;
            if ((f & kStateChanged) && Control->HandleAllocated() && win::IsIconic(Control->Handle())) return;
            if (changed && (f & kStateChanged) && sameSize) return;
        } else if (!changed && !(f & win::SWP_NOSIZE) && (f & (win::SWP_NOMOVE | win::SWP_NOZORDER)) && (f & 0xFF) < 64 && sameSize) {
            return;
        }
        Skin->SetDrawBufferBkgTk(0);
        Skin->SetDrawBufferRect((f & win::SWP_NOSIZE) ? RECT{0, 0, W, H} : RECT{0, 0, wp->cx, wp->cy});
        if (!(changed && fullRepaint)) Control->Invalidate();
        return;
    }
    case win::CM_SYSCOLORCHANGE:
        if (Skin->Draw()->OnChanged) Skin->Draw()->OnChanged(Control);
        Skin->SetDrawBufferTk(0);
        Skin->SetDrawBufferBkgTk(0);
        Skin->SetDrawBufferRect(RECT{0, 0, W, H});
        if (Message.LParam == 2) {
            Message.LParam = 0; // the stamps only: the caller repaints
            return;
        }
        if (Control->HandleAllocated()) {
            const RECT whole{0, 0, W, H};
            win::sys::InvalidateRect(Control->Handle(), &whole, FALSE);
        }
        return;
    default:
        break;
    }
    if (Message.Msg >= win::WM_MOUSEFIRST && Message.Msg <= win::WM_MOUSELAST && Message.Msg != win::WM_MOUSEWHEEL) {
        if (Control->IsDesigning() && Message.Msg != win::WM_MOUSEMOVE && Message.Msg != win::WM_LBUTTONDOWN) return;
        const int s = Skin->DrawScale();
        if (s == 100) return;
        const int x = win::MulDiv(win::GET_X_LPARAM(Message.LParam), 100, s);
        const int y = win::MulDiv(win::GET_Y_LPARAM(Message.LParam), 100, s);
        Message.LParam = win::LPARAM(win::MAKELONG(win::WORD(x), win::WORD(y)));
    }
}

// [SECTION] covering siblings -------------------------------------------------------------------------
bool IsRectCoveredAbove(const std::vector<vcl::TControl*>* List, const vcl::TControl* Control, const vcl::TControl* Self,
                        const RECT& Rect, int Index)
{
    if (!List) {
        if (!Control || !Control->Parent()) return false;
        List = &Control->Parent()->ControlList();
    }
    for (size_t i = size_t(std::max(Index + 1, 0)); i < List->size(); ++i) {
        const TControl* s = (*List)[i];
        if (s == Self) break;
        if (!DesignVisible(s) || DrawsParentBackground(s) || !s->ControlStyle().Contains(vcl::csOpaque)) continue;
        RECT cover = s->BoundsRect();
        if (auto* w = dynamic_cast<const TWinControl*>(s)) {
            if (!w->HandleAllocated()) continue;
            RECT box;
            const int t = win::GetWindowRgnBox(const_cast<TWinControl*>(w)->Handle(), &box);
            if (t == win::COMPLEXREGION || t == win::NULLREGION) continue;
            if (t == win::SIMPLEREGION) cover = RECT{cover.left + box.left, cover.top + box.top, cover.left + box.right, cover.top + box.bottom};
        }
        if (Covers(cover, Rect)) return true;
    }
    return false;
}

// [SECTION] windowed controls into a DC ------------------------------------------------------------------
void PaintWinControlTo(vcl::TWinControl* Control, win::HDC DC, int X, int Y, const vcl::TControl* Self, const RECT* Rect,
                       const vcl::TControl* Parent)
{
    if (!Control || !DC || !Control->HandleAllocated()) return;
    win::HWND h = Control->Handle();
    RECT wr;
    if (!win::GetWindowRect(h, &wr)) return;
    RECT cr;
    win::GetClientRect(h, &cr);
    POINT co{};
    win::ClientToScreen(h, &co);
    const POINT clientOffset{co.x - wr.left, co.y - wr.top};
    RECT box{0, 0, Control->Width(), Control->Height()};
    const int rgn = win::GetWindowRgnBox(h, &box);
    if (rgn == win::NULLREGION) return;
    if (rgn == win::ERROR) box = RECT{0, 0, Control->Width(), Control->Height()};

    const TStateMark paintCopy(Control, vcl::csPaintCopy);
    const TSavedDC saved(DC);
    win::OffsetViewportOrgEx(DC, X, Y, nullptr);
    win::IntersectClipRect(DC, box.left, box.top, box.right, box.bottom);
    if (ClipEmpty(DC)) return;
    if (clientOffset.x != 0 || clientOffset.y != 0 || cr.Width() != Control->Width() || cr.Height() != Control->Height()) {
        {
            const TSavedDC frame(DC);
            win::ExcludeClipRect(DC, clientOffset.x, clientOffset.y, clientOffset.x + cr.Width(), clientOffset.y + cr.Height());
            const vcl::TColor brush = Control->Brush()->Color();
            if (ColorAlpha(brush) == 255) {
                win::HBRUSH b = win::CreateSolidBrush(vcl::ColorToRGB(brush));
                win::FillRect(DC, &box, b);
                win::DeleteObject(b);
            }
            win::SendMessageW(h, win::WM_PRINT, win::WPARAM(DC), win::PRF_NONCLIENT);
        }
        win::OffsetViewportOrgEx(DC, clientOffset.x, clientOffset.y, nullptr);
        win::IntersectClipRect(DC, 0, 0, cr.Width(), cr.Height());
    }
    const std::vector<TControl*> kids = Control->ControlList();
    {
        const TSavedDC own(DC);
        for (TControl* k : kids) {
            auto* kw = dynamic_cast<TWinControl*>(k);
            if (!kw || !kw->Visible() || DrawsParentBackground(kw) || !kw->ControlStyle().Contains(vcl::csOpaque)) continue;
            win::ExcludeClipRect(DC, kw->Left(), kw->Top(), kw->Left() + kw->Width(), kw->Top() + kw->Height());
        }
        // all of it under opaque children: only they are painted
        if (!ClipEmpty(DC)) {
            if (Control->ControlStyle().Contains(vcl::csOpaque)) win::BitBlt(DC, 0, 0, cr.Width(), cr.Height(), nullptr, 0, 0, win::BLACKNESS);
            Control->Perform(win::WM_ERASEBKGND, win::WPARAM(DC), win::LPARAM(DC));
            Control->Perform(win::WM_PAINT, win::WPARAM(DC), 0);
        }
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        auto* kw = dynamic_cast<TWinControl*>(kids[i]);
        if (!kw || kw == Self || !DesignVisible(kw) || kw->ControlState().Contains(vcl::csCreating) || DesignSkipped(kw)) continue;
        RECT kb = kw->BoundsRect();
        if (Rect && Parent) {
            // the child's bounds in Parent's client coordinates
            POINT tl{kb.left, kb.top};
            tl = Control->ClientToScreen(tl);
            tl = Parent->ScreenToClient(tl);
            const RECT mapped{tl.x, tl.y, tl.x + kw->Width(), tl.y + kw->Height()};
            if (IsRectEmptyEx(Intersect(mapped, *Rect))) continue;
        }
        if (IsRectCoveredAbove(&kids, kw, Self, kb, int(i))) continue;
        PaintWinControlTo(kw, DC, kw->Left(), kw->Top(), Self, Rect, Parent);
    }
}

// [SECTION] the background behind a control -------------------------------------------------------------
void PaintParentBackground(vcl::TControl* Control, vcl::TCanvas* Canvas, int OffsetX, int OffsetY)
{
    if (!Canvas) return;
    Canvas->Lock();
    try {
        PaintParentBackground(Control, Canvas->Handle(), OffsetX, OffsetY);
    } catch (...) {
        Canvas->Unlock();
        throw;
    }
    Canvas->Unlock();
}

void PaintParentBackground(vcl::TControl* Control, win::HDC DC, int OffsetX, int OffsetY)
{
    if (!Control || !Control->Parent() || !DC) return;
    TWinControl* parent = Control->Parent();
    const TStateMark paintCopy(parent, vcl::csPaintCopy);

    const POINT c = Control->ClientOrigin();
    const POINT b = parent->ClientToScreen(POINT{Control->Left(), Control->Top()});
    RECT k;
    const int kt = win::GetClipBox(DC, &k);
    if (kt == win::NULLREGION || kt == win::ERROR) k = RECT{0, 0, Control->Width(), Control->Height()};
    OffsetX += c.x - b.x;
    OffsetY += c.y - b.y;
    const RECT painted{OffsetX + Control->Left() + k.left, OffsetY + Control->Top() + k.top,
                       OffsetX + Control->Left() + k.left + std::min(Control->Width() - OffsetX, k.Width()),
                       OffsetY + Control->Top() + k.top + std::min(Control->Height() - OffsetY, k.Height())};
    const TSavedDC whole(DC);
    win::OffsetViewportOrgEx(DC, -(Control->Left() + OffsetX), -(Control->Top() + OffsetY), nullptr);
    {
        const TSavedDC own(DC);
        // (the class library here has no scrolling controls other than forms)
        if (DrawsParentBackground(parent)) PaintParentBackground(parent, DC, 0, 0);
        else parent->Perform(win::WM_ERASEBKGND, win::WPARAM(DC), win::LPARAM(DC));
        parent->PaintWindow(DC);
    }
    const std::vector<TControl*> list = parent->ControlList();
    for (size_t i = 0; i < list.size(); ++i) {
        TControl* s = list[i];
        if (s == Control) break;
        if (s == Control->Owner() && Control->ComponentStyle().Contains(rtl::csSubComponent)) continue;
        if (s->ControlState().Contains(vcl::csCreating) || (s->IsDesigning() && s->ControlState().Contains(vcl::csDesignerHide))) continue;
        const RECT sb = s->BoundsRect();
        const RECT meet = Intersect(sb, painted);
        if (IsRectEmptyEx(meet) || !DesignVisible(s) || s->InheritsFromName(u"TCustomButton")) continue;
        if (IsRectCoveredAbove(&list, s, Control, meet, int(i))) continue;
        auto* sw = dynamic_cast<TWinControl*>(s);
        if (sw && (!sw->HandleAllocated() || DesignSkipped(sw))) continue;
        const TStateMark copy(s, vcl::csPaintCopy);
        const TSavedDC at(DC);
        win::OffsetViewportOrgEx(DC, s->Left(), s->Top(), nullptr);
        win::IntersectClipRect(DC, 0, 0, s->Width(), s->Height());
        if (ClipEmpty(DC)) continue;
        if (sw) PaintWinControlTo(sw, DC, 0, 0, Control, nullptr, parent);
        else s->Perform(win::WM_PAINT, win::WPARAM(DC), 0);
    }
}

} // namespace qv
