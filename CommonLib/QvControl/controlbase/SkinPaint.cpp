// Buffered painting: the buffers' bookkeeping before the window procedure, the background behind
// a control, windowed controls painted into a DC, covering siblings.

#include "CommonLib/QvControl/controlbase/SkinPaint.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Scope.h"
#include "platform/rtl/SysUtils.h"
#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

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

} // namespace

// All four bytes 0 (transparent black), past the alpha-keeping drawing, which would make it opaque.
void Blackness(win::HDC dc, const RECT& r)
{
    win::sys::BitBlt(dc, r.left, r.top, r.Width(), r.Height(), nullptr, 0, 0, win::BLACKNESS);
}

namespace {

bool ClipEmpty(win::HDC dc)
{
    RECT k;
    const int t = win::GetClipBox(dc, &k);
    return t == win::NULLREGION || t == win::ERROR;
}

} // namespace

namespace {

// Takes the logical rectangles out of DC's clip, all in one region: one exclusion each would
// rebuild the clip once per rectangle.
void ExcludeRects(win::HDC DC, const std::vector<RECT>& Rects)
{
    if (Rects.empty()) return;
    std::vector<uint8_t> data(sizeof(win::RGNDATAHEADER) + Rects.size() * sizeof(RECT));
    win::RGNDATAHEADER header;
    header.nCount = win::DWORD(Rects.size());
    header.nRgnSize = win::DWORD(Rects.size() * sizeof(RECT));
    std::memcpy(data.data(), &header, sizeof header);
    RECT* device = reinterpret_cast<RECT*>(data.data() + sizeof header); // as the clip is
    for (size_t i = 0; i < Rects.size(); ++i) {
        POINT p[2]{{Rects[i].left, Rects[i].top}, {Rects[i].right, Rects[i].bottom}};
        win::LPtoDP(DC, p, 2);
        const RECT r{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
        std::memcpy(device + i, &r, sizeof r);
    }
    win::HRGN out = win::ExtCreateRegion(nullptr, win::DWORD(data.size()), reinterpret_cast<const win::RGNDATAHEADER*>(data.data()));
    if (!out) return;
    win::ExtSelectClipRgn(DC, out, win::RGN_DIFF);
    win::DeleteObject(out);
}

// A layer form's rendering whose own picture is one value (its colour) fills the areas of its
// translucent children that no sibling overlaps just before each child blends over them, rather
// than with the rest of the form: the same pixels, and each blend reads pixels just written
// rather than ones written a whole form earlier. The form's painting leaves the areas out and
// says what value goes there; main thread only.
struct TDeferredFill {
    const TWinControl* control = nullptr;
    win::HDC dc = nullptr;
    std::vector<RECT> areas; // in the DC's logical coordinates
    bool filled = false;     // the form filled the rest with value
    uint32_t value = 0;
};
TDeferredFill* g_deferredFill = nullptr;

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
namespace {

// Whether sibling s, within bounds cover, hides Rect: visible, opaque, and its region (if any)
// simple and still around Rect.
bool SiblingCovers(const TControl* s, RECT cover, const RECT& Rect)
{
    if (!DesignVisible(s) || DrawsParentBackground(s) || !s->ControlStyle().Contains(vcl::csOpaque)) return false;
    if (auto* w = CastControl<const TWinControl>(s)) {
        if (!w->HandleAllocated()) return false;
        RECT box;
        const int t = win::GetWindowRgnBox(const_cast<TWinControl*>(w)->Handle(), &box);
        if (t == win::COMPLEXREGION || t == win::NULLREGION) return false;
        if (t == win::SIMPLEREGION) cover = RECT{cover.left + box.left, cover.top + box.top, cover.left + box.right, cover.top + box.bottom};
    }
    return Covers(cover, Rect);
}

// The siblings of a list with their bounds read once, for the walks that test each control
// against all that follow it (up to Self).
struct TSiblings {
    const std::vector<TControl*>& list;
    std::vector<RECT> bounds;
    size_t self; // Self's place, or the end
    TSiblings(const std::vector<TControl*>& List, const TControl* Self) : list(List), self(List.size())
    {
        bounds.reserve(List.size());
        for (size_t i = 0; i < List.size(); ++i) {
            bounds.push_back(List[i]->BoundsRect());
            if (List[i] == Self && self == List.size()) self = i;
        }
    }
    // IsRectCoveredAbove for the sibling at Index
    bool CoveredAbove(const RECT& Rect, size_t Index) const
    {
        const size_t end = self > Index ? self : list.size();
        for (size_t i = Index + 1; i < end; ++i) // what shows of a sibling lies within its bounds
            if (Covers(bounds[i], Rect) && SiblingCovers(list[i], bounds[i], Rect)) return true;
        return false;
    }
};

} // namespace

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
        // what shows of a sibling lies within its bounds: one that misses needs no closer look
        const RECT cover = s->BoundsRect();
        if (Covers(cover, Rect) && SiblingCovers(s, cover, Rect)) return true;
    }
    return false;
}

// [SECTION] windowed controls into a DC ------------------------------------------------------------------
bool PaintDefinesItsArea(const vcl::TWinControl* Control)
{
    const IQvSkinControl* face = Control && IsPanelOrCustom(Control) ? SkinFace(Control) : nullptr;
    const TQvSkinClass* skin = face ? face->AllSkin() : nullptr;
    return skin && skin->DrawBuffer() && !skin->DrawParentBg() && !Control->ControlState().Contains(vcl::csPrintClient);
}

namespace {

// Takes the areas of the visible opaque windowed children (those that draw no parent background)
// out of DC's clip.
void ExcludeOpaqueChildren(win::HDC DC, const std::vector<TControl*>& Kids)
{
    std::vector<RECT> rects;
    for (TControl* k : Kids) {
        auto* kw = CastControl<TWinControl>(k);
        if (!kw || !kw->Visible() || DrawsParentBackground(kw) || !kw->ControlStyle().Contains(vcl::csOpaque)) continue;
        rects.push_back(RECT{kw->Left(), kw->Top(), kw->Left() + kw->Width(), kw->Top() + kw->Height()});
    }
    ExcludeRects(DC, rects);
}

} // namespace

void PaintWinControlTo(vcl::TWinControl* Control, win::HDC DC, int X, int Y, const vcl::TControl* Self, const RECT* Rect,
                       const vcl::TControl* Parent)
{
    if (!Control || !DC || !Control->HandleAllocated()) return;
    win::HWND h = Control->Handle();
    RECT client; // in the window's coordinates
    if (!win::GetClientRectInWindow(h, &client)) return;
    const RECT cr{0, 0, client.Width(), client.Height()};
    const POINT clientOffset{client.left, client.top};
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
    const TSiblings siblings(kids, Self);
    // a layer form's rendering just begun: clearing the picture again changes nothing
    IQvSkinControl* layer = SkinFace(Control);
    const bool blank = layer && layer->LayerDrawingDC() == DC && layer->LayerDrawingBlank();
    // the layer form's rendering: its translucent children that no sibling overlaps get their
    // background just before they paint (when the form's picture is one value)
    TDeferredFill deferred;
    std::vector<bool> deferredAt;
    if (layer && layer->LayerDrawingDC() == DC && !Rect) {
        deferredAt.assign(kids.size(), false);
        for (size_t i = 0; i < kids.size(); ++i) {
            auto* kw = CastControl<TWinControl>(kids[i]);
            if (!kw || kw == Self || !kw->Visible() || !DesignVisible(kw) || !kw->HandleAllocated() ||
                kw->ControlState().Contains(vcl::csCreating) || DesignSkipped(kw) || !DrawsParentBackground(kw))
                continue;
            const RECT& kb = siblings.bounds[i];
            if (kb.right <= kb.left || kb.bottom <= kb.top) continue;
            bool alone = true; // (then nothing covers it either)
            for (size_t j = 0; j < kids.size() && alone; ++j) {
                const RECT& o = siblings.bounds[j];
                alone = j == i || o.right <= o.left || o.bottom <= o.top || o.right <= kb.left || kb.right <= o.left ||
                        o.bottom <= kb.top || kb.bottom <= o.top;
            }
            if (!alone) continue;
            deferredAt[i] = true;
            deferred.areas.push_back(kb);
        }
        if (!deferred.areas.empty()) {
            deferred.control = Control;
            deferred.dc = DC;
        }
    }
    {
        std::optional<TSavedDC> own; // the children are painted with the clip as it was
        if (!kids.empty()) own.emplace(DC);
        ExcludeOpaqueChildren(DC, kids);
        // all of it under opaque children: only they are painted
        if (!ClipEmpty(DC)) {
            // Opaque as above: a parent-background drawer keeps what lies under it, and a control
            // that sets all of its area needs no clear first.
            if (Control->ControlStyle().Contains(vcl::csOpaque) && !DrawsParentBackground(Control) && !blank &&
                !PaintDefinesItsArea(Control))
                Blackness(DC, RECT{0, 0, cr.Width(), cr.Height()});
            Control->Perform(win::WM_ERASEBKGND, win::WPARAM(DC), win::LPARAM(DC));
            if (blank) layer->EndLayerDrawingBlank();
            const rtl::TValueScope scope(g_deferredFill, deferred.control ? &deferred : g_deferredFill);
            Control->Perform(win::WM_PAINT, win::WPARAM(DC), 0);
        }
        if (blank) layer->EndLayerDrawingBlank();
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        if (deferred.filled && deferredAt[i]) // what the form's painting left out there
            win::FillSurfaceRect(DC, Intersect(siblings.bounds[i], RECT{0, 0, Control->Width(), Control->Height()}), deferred.value);
        auto* kw = CastControl<TWinControl>(kids[i]);
        if (!kw || kw == Self || !DesignVisible(kw) || kw->ControlState().Contains(vcl::csCreating) || DesignSkipped(kw)) continue;
        const RECT& kb = siblings.bounds[i];
        if (Rect && Parent) {
            // the child's bounds in Parent's client coordinates
            POINT tl{kb.left, kb.top};
            tl = Control->ClientToScreen(tl);
            tl = Parent->ScreenToClient(tl);
            const RECT mapped{tl.x, tl.y, tl.x + kw->Width(), tl.y + kw->Height()};
            if (IsRectEmptyEx(Intersect(mapped, *Rect))) continue;
        }
        if (!(deferredAt.size() && deferredAt[i]) && siblings.CoveredAbove(kb, i)) continue; // a child alone is not covered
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
    const TSiblings siblings(list, Control);
    for (size_t i = 0; i < list.size(); ++i) {
        TControl* s = list[i];
        if (s == Control) break;
        if (s == Control->Owner() && Control->ComponentStyle().Contains(rtl::csSubComponent)) continue;
        if (s->ControlState().Contains(vcl::csCreating) || (s->IsDesigning() && s->ControlState().Contains(vcl::csDesignerHide))) continue;
        const RECT meet = Intersect(siblings.bounds[i], painted);
        if (IsRectEmptyEx(meet) || !DesignVisible(s) || s->InheritsFromName(u"TCustomButton")) continue;
        if (siblings.CoveredAbove(meet, i)) continue;
        auto* sw = CastControl<TWinControl>(s);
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

// [SECTION] buffered painting -----------------------------------------------------------------------
namespace {

constexpr unsigned kRgba = 6; // the PNG colour type of 8-bit RGBA

uint32_t NewStamp()
{
    const uint32_t t = rtl::GetTickCount();
    return t ? t : 1;
}

TPngImage* BlankPicture(int w, int h)
{
    TPngImage* p = TPngImage::CreateBlank(kRgba, 8, w, h, true);
    if (p) p->AlphaMode = TPngAlphaMode::pamPremultiplied;
    return p;
}

win::HDC PictureDC(TPngImage* p)
{
    vcl::TCanvas* c = p ? p->Canvas() : nullptr;
    return c ? c->Handle() : nullptr;
}

// The scratch pictures of the paint runs: kept after a run for the next of the same size, handed
// out blank as new ones are (a nested paint takes one of its own).
class TScratchPool {
public:
    TPngImage* Take(int w, int h)
    {
        for (size_t i = 0; i < m_free.size(); ++i) {
            TPngImage* p = m_free[i];
            if (p->Width() != w || p->Height() != h) continue;
            m_free.erase(m_free.begin() + std::ptrdiff_t(i));
            const TPngSurface s = p->PixelSurface();
            if (!s.Bits) {
                p->Free();
                break;
            }
            for (int y = 0; y < s.Height; ++y) std::memset(s.Bits + std::ptrdiff_t(y) * s.Stride, 0, size_t(s.Width) * 4);
            p->AlphaMode = TPngAlphaMode::pamPremultiplied;
            return p;
        }
        return BlankPicture(w, h);
    }
    void Give(TPngImage* p)
    {
        if (!p) return;
        constexpr size_t kKept = 8;
        if (m_free.size() >= kKept) {
            m_free.front()->Free();
            m_free.erase(m_free.begin());
        }
        m_free.push_back(p);
    }

private:
    std::vector<TPngImage*> m_free;
};

TScratchPool& Scratches()
{
    static auto* pool = new TScratchPool; // never freed: pictures may outlive static destructors
    return *pool;
}

struct TScratchGive {
    void operator()(TPngImage* p) const { Scratches().Give(p); }
};
using TScratchHold = std::unique_ptr<TPngImage, TScratchGive>;

// A buffer smaller than the control is made anew (blank) at the grown size; the caller drops its
// stamp, so a blank buffer never passes for a valid one. False when it could not be made.
bool EnsureBuffer(TPngImage* buffer, int W, int H, bool& grown)
{
    grown = false;
    if (!buffer) return false;
    if (buffer->Width() >= W && buffer->Height() >= H) return true;
    const win::SIZE s = GrownBufferSize(buffer->Width(), buffer->Height(), W, H);
    buffer->MakeBlank(kRgba, 8, s.cx, s.cy);
    buffer->AlphaMode = TPngAlphaMode::pamPremultiplied;
    grown = true;
    return buffer->Width() >= W && buffer->Height() >= H;
}


void CopyArea(TPngImage* dst, TPngImage* src, const RECT& r)
{
    if (dst && src && !IsRectEmptyEx(r)) dst->CopyBitBlt(src, r.Width(), r.Height(), r.left, r.top, r.left, r.top);
}

// A picture that nothing gave alpha to (all of it 0) becomes opaque; true when it did.
bool OpaqueWithoutAlpha(TPngImage* p, const RECT& r)
{
    const TPngSurface s = p->PixelSurface();
    if (!s.Bits) return false;
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(s.Bits + std::ptrdiff_t(y) * s.Stride); };
    const RECT c = Intersect(r, RECT{0, 0, s.Width, s.Height});
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x)
            if (row(y)[x] >> 24) return false;
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) row(y)[x] |= 0xFF000000u;
    return !IsRectEmptyEx(c);
}

struct TPaintRun {
    TWinControl* control;
    TQvSkinClass* skin;
    int W, H;
    bool given;        // painting into the DC of the message
    win::HDC target;   // where the control's picture goes
    RECT paintArea;    // client coordinates
    TScratchHold picture; // the paint picture (nil: painting straight into the target, uncached)
    RECT pictureArea{};   // the part of it that holds the control (the rest is a scratch's leftovers)
    TPngImage* cached = nullptr; // else the valid draw buffer, output as it is
    bool blankTarget = false;    // the target is transparent black where the picture goes
    bool clearPending = false;   // it is to be cleared before anything but a whole copy goes onto it
    // Before a drawing onto the target that does not replace every pixel of the paint area.
    void SettleClear()
    {
        if (clearPending) Blackness(target, RECT{0, 0, W, H});
        clearPending = false;
    }
    win::HDC paintDC = nullptr;
    int savedPaintDC = 0;
    bool fromCaches = false; // what goes under the picture is the cached background or nothing
};

// A merged control's picture holds its background: the target is cleared under it (a clear still
// pending does that), so the picture goes on as a copy.
void MergeClear(TPaintRun& run, const RECT& area)
{
    if (!run.clearPending) Blackness(run.target, area);
    run.blankTarget = true; // black where the picture goes: the rest of a paint buffer already is
}

int PrepareSkinBuffers(TPaintRun& run, bool needBg)
{
    TQvSkinClass* skin = run.skin;
    TWinControl* control = run.control;
    const int W = run.W, H = run.H;
    const RECT whole{0, 0, W, H};
    int result = skin->DrawParentBg() && control->Parent() ? 1 : 0;
    bool merge = false;
    run.fromCaches = result == 0 || skin->DrawParentBg_Custom;
    if (result == 1 && needBg) {
        run.blankTarget = false;
        if (skin->DrawParentBg_Custom) {
            if (skin->DrawBufferBkgTk() == 0) {
                skin->SetDrawBufferTk(0);
                skin->SetDrawBufferBkgTk(NewStamp());
            }
        } else {
            merge = skin->Draw()->MergeBkg() && skin->DrawAlpha() == 255 && skin->DrawScale() == 100;
            if (merge && skin->DrawBufferBkgTk() == 0) skin->SetDrawBufferTk(0);
            RECT bgArea = whole;
            if (!(skin->DrawBufferBkgTk() == 0 && IsRectEmptyEx(skin->DrawBufferRect())))
                if (!UnionRectEx(bgArea, run.paintArea, skin->DrawBufferRect())) bgArea = run.paintArea;
            bool grown = false;
            const bool haveCache = EnsureBuffer(skin->DrawBufferBkg(), W, H, grown);
            if (grown) {
                skin->SetDrawBufferBkgTk(0);
                bgArea = whole;
            }
            // the source: the control, or its ancestor DrawParentBg_Deep - 1 levels up
            TControl* source = control;
            int offX = 0, offY = 0;
            for (int i = 1; i < skin->DrawParentBg_Deep && source->Parent() && source->Parent()->Parent(); ++i) {
                offX += source->Left();
                offY += source->Top();
                source = source->Parent();
            }
            const int blur = skin->DrawBkgBlur();
            // A layer form rendering itself into the target has the parent's pixels there already.
            const TWinControl* layer = GetLayerForm(control);
            const IQvSkinControl* layerFace = layer ? SkinFace(layer) : nullptr;
            const bool layerDrawing = run.given && layerFace && layerFace->LayerDrawingDC() == run.target;
            const bool blurReady = blur <= 0 || (skin->DrawBufferBkgBlur() && skin->DrawBufferBkgBlur()->Width() >= W &&
                                                 skin->DrawBufferBkgBlur()->Height() >= H);
            const bool cachedBg = haveCache && skin->DrawBufferBkgTk() != 0 && blurReady && !(layerDrawing && blur <= 0);
            const bool bgPartial = !(bgArea.left == 0 && bgArea.top == 0 && bgArea.right == W && bgArea.bottom == H);
            TPngImage* cache = blur > 0 ? skin->DrawBufferBkgBlur() : skin->DrawBufferBkg();
            win::HDC cacheDC = cachedBg && !merge ? PictureDC(cache) : nullptr;
            if (cachedBg && (merge || cacheDC)) {
                // the valid background straight from its cache onto the target
                const RECT area = run.given ? whole : run.paintArea;
                run.fromCaches = true;
                if (merge) MergeClear(run, area);
                else {
                    const RECT from = blur > 0 ? (run.given ? whole : bgArea) : area;
                    win::BitBlt(run.target, from.left, from.top, from.Width(), from.Height(), cacheDC, from.left, from.top, win::SRCCOPY);
                    run.clearPending = false; // every pixel of the paint area replaced
                }
            } else if (win::HDC bkgDC = layerDrawing && blur <= 0 && !merge && haveCache && !(run.given && bgPartial)
                                            ? PictureDC(skin->DrawBufferBkg()) : nullptr) {
                // the layer form's picture is the background: the cache takes it where the target
                // may be drawn (as a rebuild through a scratch picture would, which then writes
                // the same pixels back)
                if (skin->DrawBufferBkgTk() == 0 && !bgPartial) Blackness(bkgDC, whole);
                RECT clip{};
                if (win::GetClipBox(run.target, &clip) != win::ERROR) {
                    clip = Intersect(clip, bgArea);
                    if (!IsRectEmptyEx(clip))
                        win::BitBlt(bkgDC, clip.left, clip.top, clip.Width(), clip.Height(), run.target, clip.left, clip.top, win::SRCCOPY);
                }
                skin->SetDrawBufferBkgTk(NewStamp());
                if (OpaqueWithoutAlpha(skin->DrawBufferBkg(), bgArea)) {
                    const RECT area = run.given ? whole : run.paintArea;
                    win::BitBlt(run.target, area.left, area.top, area.Width(), area.Height(), bkgDC, area.left, area.top, win::SRCCOPY);
                }
            } else if (TScratchHold temp(Scratches().Take(W, H)); !PictureDC(temp.get()) || !haveCache) {
                if (!layerDrawing) {
                    run.SettleClear();
                    PaintParentBackground(source, run.target, offX, offY);
                }
            } else {
                win::HDC tempDC = PictureDC(temp.get());
                if (cachedBg) {
                    if (!merge) CopyArea(temp.get(), cache, run.given ? whole : bgArea);
                } else {
                    // a partial rebuild keeps the cache outside the dirty area (the blur reads it too)
                    const bool partial = !(bgArea.left == 0 && bgArea.top == 0 && bgArea.right == W && bgArea.bottom == H);
                    if (skin->DrawBufferBkgTk() != 0 || partial) CopyArea(temp.get(), skin->DrawBufferBkg(), run.given || blur > 0 ? whole : bgArea);
                    else Blackness(tempDC, whole);
                    if (layerDrawing) {
                        RECT clip{};
                        if (win::GetClipBox(run.target, &clip) != win::ERROR) {
                            clip = Intersect(clip, bgArea);
                            if (!IsRectEmptyEx(clip))
                                win::BitBlt(tempDC, clip.left, clip.top, clip.Width(), clip.Height(), run.target, clip.left, clip.top, win::SRCCOPY);
                        }
                    } else {
                        const TSavedDC clip(tempDC);
                        win::IntersectClipRect(tempDC, bgArea.left, bgArea.top, bgArea.right, bgArea.bottom);
                        PaintParentBackground(source, tempDC, offX, offY);
                    }
                    OpaqueWithoutAlpha(temp.get(), bgArea);
                    skin->SetDrawBufferBkgTk(NewStamp());
                    CopyArea(skin->DrawBufferBkg(), temp.get(), bgArea);
                    if (blur > 0) {
                        if (!skin->DrawBufferBkgBlur()) skin->SetDrawBufferBkgBlur(BlankPicture(0, 0));
                        bool g2 = false;
                        EnsureBuffer(skin->DrawBufferBkgBlur(), W, H, g2);
                        const int s = skin->DrawScale();
                        const int bw = s < 100 ? win::MulDiv(W, s, 100) : W, bh = s < 100 ? win::MulDiv(H, s, 100) : H;
                        temp->GaussBlur(blur, bw, bh, 0, 0);
                        CopyArea(skin->DrawBufferBkgBlur(), temp.get(), whole);
                    }
                }
                // the background onto the target
                const RECT area = run.given ? whole : run.paintArea;
                if (merge) MergeClear(run, area);
                else if (blur > 0) win::BitBlt(run.target, 0, 0, W, H, tempDC, 0, 0, win::SRCCOPY);
                else win::BitBlt(run.target, area.left, area.top, area.Width(), area.Height(), tempDC, area.left, area.top, win::SRCCOPY);
                if (!merge) run.clearPending = false; // every pixel of the paint area replaced
            }
        }
    }
    // what has to be drawn anew into the draw buffer
    RECT drawArea = whole;
    if (skin->DrawScale() == 100 && !(skin->DrawBufferTk() == 0 && IsRectEmptyEx(skin->DrawBufferRect())))
        if (!UnionRectEx(drawArea, run.paintArea, skin->DrawBufferRect())) drawArea = run.paintArea;
    bool touched = false, grown = false;
    const bool haveDraw = EnsureBuffer(skin->DrawBuffer(), W, H, grown);
    if (grown) {
        skin->SetDrawBufferTk(0); // a blank buffer is never valid
        drawArea = whole;
        touched = true;
    }
    const bool wholeArea = drawArea.left == 0 && drawArea.top == 0 && drawArea.right == W && drawArea.bottom == H;
    if (haveDraw && skin->DrawBufferTk() != 0 && skin->Draw()->DrawBlur() <= 0 && (run.given || wholeArea)) {
        run.cached = skin->DrawBuffer(); // valid and drawn as it is: no copy
        PictureDC(run.cached);           // with its DC the drawing layer blends it in one pass
        return 2;
    }
    run.picture.reset(haveDraw ? Scratches().Take(W, H) : nullptr);
    run.paintDC = PictureDC(run.picture.get());
    if (!run.paintDC) {
        run.picture.reset(); // painting uncached, straight into the target
        run.paintDC = run.target;
        if (run.clearPending) Blackness(run.target, whole);
        run.clearPending = false;
        skin->SetDrawBufferTk(0);
    } else {
        run.pictureArea = run.given || skin->Draw()->DrawBlur() > 0 ? whole : drawArea;
        CopyArea(run.picture.get(), skin->DrawBuffer(), run.pictureArea);
    }
    if (skin->DrawBufferTk() != 0 && run.picture) return 2;
    skin->SetDrawBufferTk(run.picture ? NewStamp() : 0);
    skin->SetDrawBufferRect(RECT{});
    run.savedPaintDC = win::SaveDC(run.paintDC);
    if (skin->DrawScale() == 100) {
        win::IntersectClipRect(run.paintDC, drawArea.left, drawArea.top, drawArea.right, drawArea.bottom);
        if (merge && run.picture) {
            TPngImage* bg = skin->DrawBkgBlur() > 0 && skin->DrawBufferBkgBlur() ? skin->DrawBufferBkgBlur() : skin->DrawBufferBkg();
            CopyArea(run.picture.get(), bg, drawArea);
            touched = true;
        }
    } else {
        const int s = skin->DrawScale();
        const RECT& p = run.paintArea;
        win::IntersectClipRect(run.paintDC, win::MulDiv(p.left, 100, s), win::MulDiv(p.top, 100, s),
                               win::MulDiv(p.right, 100, s) + 1, win::MulDiv(p.bottom, 100, s) + 1);
    }
    if (!touched) Blackness(run.paintDC, drawArea);
    return result;
}

// The valid draw buffer at the drawn size (gray and smoothed as it is drawn), made once while the
// buffer stays unchanged: scaling onto transparent black at full opacity keeps each sample as it
// is, so blending this 1:1 gives the pixels the scaled drawing gives. Nil where that would not hold.
TPngImage* ScaledBuffer(TQvSkinClass* skin, int W, int H, int toW, int toH)
{
    TPngImage* buffer = skin->DrawBuffer();
    if (!buffer || toW <= 0 || toH <= 0 || buffer->AlphaMode != TPngAlphaMode::pamPremultiplied || !buffer->Header() ||
        buffer->Header()->BitCount() != 32 || buffer->TransparentColor() != kNoColor)
        return nullptr;
    const TQvSkinClass::TScaledKey key{skin->DrawBufferGen(), W, H, toW, toH,
                                       int(skin->Draw()->SmoothFilter()) * 2 + (skin->Draw()->DrawGray() ? 1 : 0)};
    TPngImage* scaled = skin->DrawBufferScaled();
    if (scaled && skin->DrawBufferScaledKey() == key) return scaled;
    if (!scaled || scaled->Width() != toW || scaled->Height() != toH) {
        scaled = BlankPicture(toW, toH);
        if (!PictureDC(scaled)) {
            if (scaled) scaled->Free();
            skin->SetDrawBufferScaled(nullptr, {});
            return nullptr;
        }
    } else {
        Blackness(PictureDC(scaled), RECT{0, 0, toW, toH});
    }
    buffer->DrawRect(win::HDC(nullptr), 0, 0, toW, toH, 0, 0, W, H, 255, skin->Draw()->DrawGray(),
                     skin->Draw()->SmoothFilter(), scaled);
    scaled->AlphaMode = TPngAlphaMode::pamPremultiplied;
    skin->SetDrawBufferScaled(scaled, key);
    return scaled;
}

// A valid buffer drawn as it stands was last touched a frame or more ago: its rows are short and
// far apart, so loading them one by one waits on memory row after row. Asked for all at once (while
// they fit the cache comfortably), the loads overlap.
void PrefetchRows(TPngImage* picture, int W, int H)
{
    const TPngSurface s = picture->PixelSurface();
    const int w = std::min(W, s.Width), h = std::min(H, s.Height);
    constexpr int64_t kMostBytes = 256 * 1024;
    if (!s.Bits || w <= 0 || h <= 0 || int64_t(w) * h * 4 > kMostBytes) return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = s.Bits + std::ptrdiff_t(y) * s.Stride;
        for (int x = 0; x < w * 4; x += 64) __builtin_prefetch(row + x, 0, 3);
        __builtin_prefetch(row + w * 4 - 1, 0, 3);
    }
}

// Whether the valid draw buffer behind DC holds one value all over the w x h that a copy from
// (0, 0) reads (a form of one colour): then filling with it puts what the copy would, without
// reading the buffer. Looked at once per change of the buffer.
bool OneValue(TQvSkinClass* skin, win::HDC dc, int w, int h, uint32_t& value)
{
    win::SurfaceInfo s;
    POINT at{};
    if (!win::GetDCSurface(dc, s) || s.bitCount != 32 || !win::LPtoDP(dc, &at, 1)) return false;
    if (w <= 0 || h <= 0 || at.x < 0 || at.y < 0 || at.x > s.width - w || at.y > s.height - h) return false;
    TQvSkinClass::TUniform& u = skin->DrawBufferUniform();
    const TQvSkinClass::TUniformKey key{skin->DrawBufferGen(), at.x, at.y, w, h};
    if (!u.known || !(u.key == key)) {
        u = TQvSkinClass::TUniform{key, true, true, s.Pixels32(at.y)[at.x]};
        for (int y = 0; y < h && u.uniform; ++y) {
            const uint32_t* row = s.Pixels32(at.y + y) + at.x;
            u.uniform = std::all_of(row, row + w, [&](uint32_t p) { return p == u.value; });
        }
    }
    value = u.value;
    return u.uniform;
}

// The control's picture onto the target: blurred, scaled, with its opacity, gray and smoothing.
void OutputPicture(TPaintRun& run)
{
    TPngImage* picture = run.picture ? run.picture.get() : run.cached;
    if (!picture) return;
    if (picture == run.cached) PrefetchRows(picture, run.W, run.H);
    TQvSkinClass* skin = run.skin;
    if (int blur = skin->Draw()->DrawBlur(); blur > 0 && run.picture) run.picture->GaussBlur(blur, run.W, run.H);
    const int s = skin->DrawScale();
    const int toW = win::MulDiv(run.W, s, 100), toH = win::MulDiv(run.H, s, 100);
    TPngImage* scaled = picture == run.cached && s != 100 ? ScaledBuffer(skin, run.W, run.H, toW, toH) : nullptr;
    // over transparent black a premultiplied picture drawn 1:1 at full opacity is itself: a copy,
    // not a blend (the kept scaled picture is gray and smoothed already)
    if (run.blankTarget && skin->DrawAlpha() == 255 &&
        (scaled || (s == 100 && !skin->Draw()->DrawGray() && picture->AlphaMode == TPngAlphaMode::pamPremultiplied &&
                    picture->Header() && picture->Header()->BitCount() == 32)))
        if (win::HDC from = PictureDC(scaled ? scaled : picture)) {
            const int w = scaled ? toW : run.W, h = scaled ? toH : run.H;
            uint32_t value = 0;
            if (!scaled && picture == run.cached && OneValue(skin, from, w, h, value)) {
                TDeferredFill* d = g_deferredFill;
                if (d && d->control == run.control && d->dc == run.target && run.given && !d->filled) {
                    const TSavedDC rest(run.target);
                    ExcludeRects(run.target, d->areas);
                    win::FillSurfaceRect(run.target, RECT{0, 0, w, h}, value);
                    d->filled = true;
                    d->value = value;
                } else {
                    win::FillSurfaceRect(run.target, RECT{0, 0, w, h}, value);
                }
            } else {
                win::sys::BitBlt(run.target, 0, 0, w, h, from, 0, 0, win::SRCCOPY);
            }
            if (run.clearPending) { // what the shrunk picture leaves
                if (w < run.W) Blackness(run.target, RECT{w, 0, run.W, run.H});
                if (h < run.H) Blackness(run.target, RECT{0, h, std::min(w, run.W), run.H});
            }
            run.clearPending = false; // every pixel of the control replaced
            return;
        }
    run.SettleClear();
    if (scaled) {
        scaled->DrawRect(run.target, 0, 0, toW, toH, 0, 0, toW, toH, BYTE(skin->DrawAlpha()), false, TPngSmoothFilter::psfDefault,
                         nullptr);
        return;
    }
    picture->DrawRect(run.target, 0, 0, toW, toH, 0, 0, run.W, run.H, BYTE(skin->DrawAlpha()), skin->Draw()->DrawGray(),
                      skin->Draw()->SmoothFilter(), nullptr);
}

// What a cached paint over the whole control puts on a window depends on these alone.
TQvSkinClass::TComposedKey ComposedKey(TQvSkinClass* skin, const TWinControl* control, int W, int H)
{
    const TQvSkinClassDraw* d = skin->Draw();
    const bool parentBg = skin->DrawParentBg() && control->Parent();
    const int look = int(d->SmoothFilter()) | (d->DrawGray() ? 1 << 4 : 0) | (d->MergeBkg() ? 1 << 5 : 0) |
                     (parentBg ? 1 << 6 : 0) | (skin->DrawParentBg_Custom ? 1 << 7 : 0) | (skin->DrawBkgBlur() << 8);
    return {skin->DrawBufferGen(), parentBg ? skin->DrawBufferBkgGen() : 0u, W, H, skin->DrawAlpha(), skin->DrawScale(), look};
}

// A dirty area left within the control changes nothing for a paint of all of it with valid buffers.
bool WithinControl(const RECT& r, int W, int H)
{
    return IsRectEmptyEx(r) || (r.left >= 0 && r.top >= 0 && r.right <= W && r.bottom <= H);
}

// A paint of the whole control whose buffers are valid: it would put the kept composed picture
// there again; its DC (nil when that is not kept or no longer what it would put).
win::HDC ValidComposed(TQvSkinClass* skin, const TWinControl* control, int W, int H, const RECT& area)
{
    TPngImage* c = skin->DrawBufferComposed();
    if (!c || !(area == RECT{0, 0, W, H}) || !WithinControl(skin->DrawBufferRect(), W, H) || skin->DrawBufferTk() == 0 ||
        skin->Draw()->DrawBlur() > 0 || (skin->DrawParentBg() && control->Parent() && skin->DrawBufferBkgTk() == 0))
        return nullptr;
    return skin->DrawBufferComposedKey() == ComposedKey(skin, control, W, H) ? PictureDC(c) : nullptr;
}

// After a cached paint of the whole control that the window shows whole, its pixels there are
// the composed picture: kept for the next uncovering.
void KeepComposed(const TPaintRun& run, int r)
{
    const RECT whole{0, 0, run.W, run.H};
    RECT clip{};
    if (r != 2 || !run.cached || !run.fromCaches || !(run.paintArea == whole) || !WithinControl(run.skin->DrawBufferRect(), run.W, run.H) ||
        win::GetClipBox(run.target, &clip) != win::SIMPLEREGION || !(clip == whole))
        return;
    TPngImage* c = run.skin->DrawBufferComposed();
    if (!c || c->Width() != run.W || c->Height() != run.H) c = BlankPicture(run.W, run.H);
    win::HDC dc = PictureDC(c);
    if (!dc) {
        if (c && c != run.skin->DrawBufferComposed()) c->Free();
        return;
    }
    win::BitBlt(dc, 0, 0, run.W, run.H, run.target, 0, 0, win::SRCCOPY);
    run.skin->SetDrawBufferComposed(c, ComposedKey(run.skin, run.control, run.W, run.H));
}

void PlainPaint(TWinControl* control, win::HDC dc)
{
    vcl::TMessage m{win::WM_PAINT, win::WPARAM(dc), 0, 0};
    PreviousControlHooks().WMPaint(control, m);
}

// Paints the control into run.paintDC as PrepareSkinBuffers asked, and keeps what it drew.
void PaintAndKeep(TPaintRun& run, int r, bool viaPrint)
{
    if (r < 2) {
        if (r == 0) run.control->Perform(win::WM_ERASEBKGND, win::WPARAM(run.paintDC), win::LPARAM(run.paintDC));
        if (viaPrint) run.control->Perform(win::WM_PRINTCLIENT, win::WPARAM(run.paintDC), win::PRF_CLIENT);
        else PlainPaint(run.control, run.paintDC);
    }
    if (run.savedPaintDC) win::RestoreDC(run.paintDC, run.savedPaintDC);
    run.savedPaintDC = 0;
    // only what the picture holds goes back: the buffer keeps the rest as it was
    if (run.picture && r < 2) CopyArea(run.skin->DrawBuffer(), run.picture.get(), run.pictureArea);
}

} // namespace

void SkinWMPaint(vcl::TWinControl* Control, vcl::TMessage& Message, TQvSkinClass* Skin)
{
    if (!Control) return;
    const int W = Control->Width(), H = Control->Height();
    win::HDC given = reinterpret_cast<win::HDC>(Message.WParam);
    if (given) {
        // our own buffered paint asking for the drawing, or no buffers: the plain painting
        if (!Skin || !Skin->DrawBuffer() || Control->ControlState().Contains(vcl::csPrintClient)) {
            PlainPaint(Control, given);
            return;
        }
        bool needBg = Skin->DrawParentBg() && Skin->DrawBkgBlur() > 0;
        if (Skin->DrawParentBg() && Skin->Draw()->MergeBkg() && Skin->DrawAlpha() == 255 && Skin->DrawScale() == 100) {
            needBg = true;
            if (Skin->DrawBufferBkgTk() == 0) Skin->SetDrawBufferTk(0);
        }
        if (Skin->DrawParentBg_Custom && Skin->DrawBufferBkgTk() == 0) {
            Skin->SetDrawBufferTk(0);
            Skin->SetDrawBufferBkgTk(NewStamp());
        }
        TPaintRun run{Control, Skin, W, H, true, given, RECT{0, 0, W, H}, nullptr};
        // without the parent's background the control starts from transparent black
        run.blankTarget = run.clearPending = !Skin->DrawParentBg();
        if (!IsRectEmptyEx(Skin->DrawBufferRect())) run.paintArea = Intersect(run.paintArea, Skin->DrawBufferRect());
        const int r = PrepareSkinBuffers(run, needBg);
        PaintAndKeep(run, r, false);
        OutputPicture(run);
        if (run.clearPending) Blackness(given, RECT{0, 0, W, H});
        return;
    }
    if (!Control->HandleAllocated()) return;
    win::HWND h = Control->Handle();
    win::PAINTSTRUCT ps;
    win::HDC dc = win::BeginPaint(h, &ps);
    if (!dc) return;
    if (Message.LParam == kPaintValidateOnly1 || Message.LParam == kPaintValidateOnly2 || !Skin) {
        if (!Skin && Message.LParam != kPaintValidateOnly1 && Message.LParam != kPaintValidateOnly2) PlainPaint(Control, dc);
        win::EndPaint(h, &ps);
        return;
    }
    if (!Skin->DrawBuffer()) Skin->CreateDrawBuffer();
    // Straight into the window's pixels: the window DC is clipped to the update region, so drawing
    // there gives what a paint buffer of the update's bounds copied there would, once the parts
    // that would have gone onto the buffer's transparent black are cleared first.
    if (win::SurfaceInfo surface; win::GetDCSurface(dc, surface) && surface.bitCount == 32) {
        if (win::HDC composed = ValidComposed(Skin, Control, W, H, ps.rcPaint)) {
            win::BitBlt(dc, 0, 0, W, H, composed, 0, 0, win::SRCCOPY);
        } else {
            const TScopedDC32 alpha(dc, Control);
            TPaintRun run{Control, Skin, W, H, false, dc, ps.rcPaint, nullptr};
            run.blankTarget = run.clearPending = true;
            const int r = PrepareSkinBuffers(run, true);
            PaintAndKeep(run, r, true);
            OutputPicture(run);
            run.SettleClear();
            KeepComposed(run, r);
        }
        win::EndPaint(h, &ps);
        return;
    }
    win::HDC bufDC = nullptr;
    win::HPAINTBUFFER pb = win::BeginBufferedPaint(dc, &ps.rcPaint, win::BPBF_TOPDOWNDIB, nullptr, &bufDC);
    if (pb) {
        Blackness(bufDC, RECT{0, 0, W, H});
        MakeDC32(bufDC, Control);
        TPaintRun run{Control, Skin, W, H, false, bufDC, ps.rcPaint, nullptr};
        run.blankTarget = true;
        const int r = PrepareSkinBuffers(run, true);
        PaintAndKeep(run, r, true);
        OutputPicture(run);
        RemoveDC32(bufDC, Control);
        win::EndBufferedPaint(pb, win::TRUE);
    }
    win::EndPaint(h, &ps);
}

} // namespace qv
