// Invalidation and painting: update regions that coalesce until the thread's loop asks for
// WM_PAINT, BeginPaint/EndPaint, window DCs over the top-level window's backing store, layered
// windows (attributes and per-pixel updates), window regions, and what a window shows.

#include "platform/win/user/UserImpl.h"

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace win {

// [SECTION] regions of the drawing layer ---------------------------------------------------------
Region RegionFromHandle(HRGN region)
{
    Region out;
    if (!region) return out;
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size < sizeof(RGNDATAHEADER)) return out;
    std::vector<uint8_t> buf(size);
    if (!GetRegionData(region, size, buf.data())) return out;
    RGNDATAHEADER header;
    std::memcpy(&header, buf.data(), sizeof header);
    const size_t count = std::min<size_t>(header.nCount, (size - sizeof header) / sizeof(RECT));
    for (size_t i = 0; i < count; ++i) {
        RECT r;
        std::memcpy(&r, buf.data() + sizeof header + i * sizeof(RECT), sizeof r);
        out.Union(r);
    }
    return out;
}

HRGN HandleFromRegion(const Region& region)
{
    std::vector<RECT> rects = region.Rects();
    std::vector<uint8_t> buf(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER header;
    header.nCount = DWORD(rects.size());
    header.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    header.rcBound = region.Bounds();
    std::memcpy(buf.data(), &header, sizeof header);
    if (!rects.empty()) std::memcpy(buf.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    HRGN h = ExtCreateRegion(nullptr, DWORD(buf.size()), reinterpret_cast<const RGNDATAHEADER*>(buf.data()));
    return h ? h : CreateRectRgn(0, 0, 0, 0);
}

// [SECTION] backing store ------------------------------------------------------------------------------
void EnsureStore(WindowObject* top)
{
    const int w = std::max<int>(top->rect.Width(), 0), h = std::max<int>(top->rect.Height(), 0);
    if (w == top->storeW && h == top->storeH && !top->store.empty() == (w * h > 0)) return;
    std::vector<uint32_t> next(size_t(w) * size_t(h), 0);
    const int cw = std::min(w, top->storeW), ch = std::min(h, top->storeH);
    for (int y = 0; y < ch; ++y)
        std::memcpy(&next[size_t(y) * size_t(w)], &top->store[size_t(y) * size_t(top->storeW)], size_t(cw) * 4);
    top->store = std::move(next);
    top->storeW = w;
    top->storeH = h;
    // DCs that draw into the old memory follow it (their clip resets to the surface)
    for (auto& [dc, rec] : State().dcs)
        if (rec.top == top) SetSurfaceDCBits(dc, top->store.empty() ? nullptr : top->store.data(), std::max(w, 1), std::max(h, 1), std::max(w, 1) * 4, true);
}

void Present(HWND top, const RECT& dirty)
{
    WindowObject* w = Live(top);
    if (!w || w->parent) return;
    if (DisplayBackend* b = GetDisplayBackend()) b->PresentWindow(top, dirty);
}

// [SECTION] invalidation -----------------------------------------------------------------------------
namespace {

RECT ClientBox(const WindowObject* w) { return {0, 0, w->client.Width(), w->client.Height()}; }

// A child's rectangle in its parent's client coordinates; its client area's offset.
Region ChildPart(const Region& parentRegion, const WindowObject* child)
{
    Region r = parentRegion;
    r.Intersect(child->rect);
    r.Offset(-(child->rect.left + child->client.left), -(child->rect.top + child->client.top));
    return r;
}

bool AffectsChildren(const WindowObject* w, UINT flags)
{
    if (flags & RDW_ALLCHILDREN) return true;
    if (flags & RDW_NOCHILDREN) return false;
    return !(w->style & WS_CLIPCHILDREN);
}

} // namespace

void InvalidateInternal(HWND hwnd, const Region& clientRegion, bool erase, UINT flags)
{
    std::shared_ptr<ThreadQueue> q;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w) return;
        Region r = clientRegion;
        r.Intersect(ClientBox(w));
        if (!r.IsEmpty()) {
            w->update.Union(r);
            if (erase) w->erase = true;
            q = w->queue;
        }
        if (AffectsChildren(w, flags))
            for (HWND c : w->children) {
                WindowObject* cw = Live(c);
                if (!cw || !(cw->style & WS_VISIBLE)) continue;
                Region part = ChildPart(clientRegion, cw);
                if (!part.IsEmpty()) InvalidateInternal(c, part, erase, flags);
            }
    }
    if (q) q->Wake();
}

void ValidateInternal(HWND hwnd, const Region& clientRegion, UINT flags)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return;
    w->update.Subtract(clientRegion);
    if (w->update.IsEmpty()) w->erase = false;
    if (AffectsChildren(w, flags))
        for (HWND c : w->children)
            if (WindowObject* cw = Live(c)) ValidateInternal(c, ChildPart(clientRegion, cw), flags);
}

namespace {

Region WholeClient(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    return w ? Region(ClientBox(w)) : Region();
}

BOOL InvalidateRectPlain(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!hwnd) {
        for (HWND t : TopLevelWindows()) InvalidateInternal(t, WholeClient(t), erase, 0);
        return TRUE;
    }
    if (!Live(hwnd)) return FALSE;
    InvalidateInternal(hwnd, rect ? Region(*rect) : WholeClient(hwnd), erase, 0);
    return TRUE;
}

// Callers reach InvalidateRect through this entry, so a replacement can stand in front of it.
using InvalidateRectProc = BOOL (*)(HWND, const RECT*, BOOL);
InvalidateRectProc g_invalidateRect = &InvalidateRectPlain;
const bool g_invalidateRegistered =
    RegisterApiEntry("user32.dll", "InvalidateRect", reinterpret_cast<void**>(&g_invalidateRect));

} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    (void)g_invalidateRegistered;
    return g_invalidateRect(hwnd, rect, erase);
}

BOOL sys::InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) { return InvalidateRectPlain(hwnd, rect, erase); }

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    if (!Live(hwnd)) return FALSE;
    InvalidateInternal(hwnd, region ? RegionFromHandle(region) : WholeClient(hwnd), erase, 0);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!Live(hwnd)) return FALSE;
    ValidateInternal(hwnd, rect ? Region(*rect) : WholeClient(hwnd), 0);
    if (!rect) hwnd->internalPaint = false;
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    if (!Live(hwnd)) return FALSE;
    ValidateInternal(hwnd, region ? RegionFromHandle(region) : WholeClient(hwnd), 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->update.Bounds();
    return !w->update.IsEmpty();
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL)
{
    Region copy;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w || !region) return ERROR;
        copy = w->update;
    }
    HRGN h = HandleFromRegion(copy);
    const int type = CombineRgn(region, h, nullptr, RGN_COPY);
    DeleteObject(h);
    return type;
}

namespace {

void PaintNow(HWND hwnd, bool children)
{
    WindowObject* w = Live(hwnd);
    if (!w || !IsVisibleChain(hwnd)) return;
    if (!w->update.IsEmpty() || w->internalPaint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    if (!children || !Live(hwnd)) return;
    std::vector<HWND> kids;
    {
        Lock lock(State().mutex);
        kids = w->children;
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintNow(*it, true);
}

} // namespace

BOOL UpdateWindow(HWND hwnd)
{
    if (!Live(hwnd)) return FALSE;
    PaintNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    if (!hwnd) {
        for (HWND t : TopLevelWindows()) RedrawWindow(t, rect, region, flags);
        return TRUE;
    }
    if (!Live(hwnd)) return FALSE;
    Region area = region ? RegionFromHandle(region) : rect ? Region(*rect) : WholeClient(hwnd);
    if (flags & RDW_INVALIDATE) InvalidateInternal(hwnd, area, flags & RDW_ERASE, flags);
    if (flags & RDW_INTERNALPAINT) hwnd->internalPaint = true;
    if (flags & RDW_VALIDATE) ValidateInternal(hwnd, area, flags);
    if (flags & RDW_NOINTERNALPAINT) hwnd->internalPaint = false;
    if ((flags & (RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW)) == (RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW))
        SendMessageW(hwnd, WM_NCPAINT, 1, 0); // the frame first, as the window paints now
    if (flags & RDW_UPDATENOW) PaintNow(hwnd, flags & RDW_ALLCHILDREN);
    return TRUE;
}

// [SECTION] device contexts ------------------------------------------------------------------------------
namespace {

// The part of a window that drawing may touch, in top-level window coordinates; with a limit only
// that part of it (windows that cannot reach into the limit are then passed over).
Region VisibleArea(HWND hwnd, bool whole, bool clipChildren, const RECT* limit = nullptr)
{
    WindowObject* w = Live(hwnd);
    if (!w) return {};
    const POINT o = WindowOriginInTop(hwnd);
    RECT box = whole ? RECT{0, 0, w->rect.Width(), w->rect.Height()} : w->client;
    box.left += o.x;
    box.right += o.x;
    box.top += o.y;
    box.bottom += o.y;
    Region area(box);
    if (limit) area.Intersect(*limit);
    if (w->hasRegion) {
        Region shape = w->region;
        shape.Offset(o.x, o.y);
        area.Intersect(shape);
    }
    // a rectangle that misses what is left takes nothing away; the rest go at once (one
    // subtraction each is quadratic in the rectangles of what is left)
    RECT b = area.Bounds();
    std::vector<pixman_box32_t> cut;
    auto subtract = [&b, &cut](const RECT& r) {
        if (r.left < b.right && b.left < r.right && r.top < b.bottom && b.top < r.bottom) cut.push_back({r.left, r.top, r.right, r.bottom});
    };
    auto flush = [&area, &b, &cut] {
        if (cut.empty()) return;
        area.Subtract(Region::FromBoxes(cut));
        cut.clear();
        b = area.Bounds();
    };
    // origins follow the tree: a child's is its parent's plus the parent's client offset and its place
    POINT co = o;
    for (WindowObject* c = w; c->parent; c = LiveParent(c)) {
        WindowObject* p = LiveParent(c);
        if (!p) break;
        const POINT pc{co.x - c->rect.left, co.y - c->rect.top}; // the parent's client origin
        area.Intersect(RECT{pc.x, pc.y, pc.x + p->client.Width(), pc.y + p->client.Height()});
        b = area.Bounds();
        if (c->style & WS_CLIPSIBLINGS) {
            for (HWND s : p->children) {
                if (s == c) break; // siblings above come first
                WindowObject* sw = s;
                if (sw->destroyed || sw->foreign || !(sw->style & WS_VISIBLE)) continue;
                subtract(RECT{pc.x + sw->rect.left, pc.y + sw->rect.top, pc.x + sw->rect.right, pc.y + sw->rect.bottom});
            }
            flush();
        }
        co = POINT{pc.x - p->client.left, pc.y - p->client.top};
    }
    if (clipChildren) {
        const POINT wc{o.x + w->client.left, o.y + w->client.top};
        for (HWND k : w->children) {
            WindowObject* kw = k;
            if (kw->destroyed || kw->foreign || !(kw->style & WS_VISIBLE)) continue;
            subtract(RECT{wc.x + kw->rect.left, wc.y + kw->rect.top, wc.x + kw->rect.right, wc.y + kw->rect.bottom});
        }
        flush();
    }
    return area;
}

HDC MakeDC(HWND hwnd, bool whole, const Region* clientClip, bool paint)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    WindowObject* top = RootOf(hwnd);
    EnsureStore(top);
    const int sw = std::max(top->storeW, 1), sh = std::max(top->storeH, 1);
    static uint32_t empty = 0;
    void* bits = top->store.empty() ? &empty : top->store.data();
    HDC dc = CreateSurfaceDC(bits, top->store.empty() ? 1 : sw, top->store.empty() ? 1 : sh, (top->store.empty() ? 1 : sw) * 4, true);
    if (!dc) return nullptr;
    const POINT o = WindowOriginInTop(hwnd);
    const POINT origin = whole ? o : POINT{o.x + w->client.left, o.y + w->client.top};
    std::optional<Region> clipInTop;
    RECT limit{};
    if (clientClip) {
        clipInTop.emplace(*clientClip);
        clipInTop->Offset(o.x + w->client.left, o.y + w->client.top);
        limit = clipInTop->Bounds();
    }
    Region area = VisibleArea(hwnd, whole, w->style & WS_CLIPCHILDREN, clientClip ? &limit : nullptr);
    if (top->store.empty()) area.Clear();
    if (clipInTop) area.Intersect(*clipInTop);
    const std::vector<RECT> clip = area.Rects();
    SetDCSystemClipRects(dc, clip.data(), int(clip.size())); // the window's limit: no clip the application selects lifts it
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    SetDCWindow(dc, hwnd);
    DCRecord rec;
    rec.hwnd = hwnd;
    rec.top = top;
    rec.dirty = area.Bounds();
    rec.paint = paint;
    State().dcs[dc] = rec;
    return dc;
}

HDC ScreenDC()
{
    static uint32_t pixel = 0;
    return CreateSurfaceDC(&pixel, 1, 1, 4, true);
}

} // namespace

HDC GetDC(HWND hwnd)
{
    if (!hwnd) {
        HDC dc = ScreenDC();
        Lock lock(State().mutex);
        State().dcs[dc] = DCRecord{};
        return dc;
    }
    return MakeDC(hwnd, false, nullptr, false);
}

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd) return GetDC(nullptr);
    return MakeDC(hwnd, true, nullptr, false);
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags)
{
    if (!hwnd) return GetDC(nullptr);
    if (!(flags & DCX_INTERSECTRGN) || !clip) return MakeDC(hwnd, flags & DCX_WINDOW, nullptr, false);
    Region c = RegionFromHandle(clip);
    return MakeDC(hwnd, flags & DCX_WINDOW, &c, false);
}

int ReleaseDC(HWND, HDC dc)
{
    DCRecord rec;
    {
        Lock lock(State().mutex);
        auto it = State().dcs.find(dc);
        if (it == State().dcs.end()) return 0;
        rec = it->second;
        State().dcs.erase(it);
    }
    DeleteDC(dc);
    if (rec.top && Live(rec.top) && !rec.dirty.IsEmpty()) Present(rec.top, rec.dirty);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps)
{
    WindowObject* w = Live(hwnd);
    if (!w || !ps) return nullptr;
    Region area;
    bool erase = false;
    {
        Lock lock(State().mutex);
        area = w->update;
        erase = w->erase;
        w->update.Clear();
        w->erase = false;
        w->internalPaint = false;
    }
    HDC dc = MakeDC(hwnd, false, &area, true);
    if (!dc) return nullptr;
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    ps->rcPaint = area.Bounds();
    ps->fErase = FALSE;
    if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps || !ps->hdc) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// [SECTION] layered windows --------------------------------------------------------------------------------
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
        w->layer = LayerMode::Attributes;
        w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
        w->keyed = flags & LWA_COLORKEY;
        w->key = key & 0xFFFFFF;
        w->perPixel = false;
        w->layerPixels.clear();
    }
    Sync(hwnd, SYNC_STYLE);
    Present(hwnd, {0, 0, hwnd->rect.Width(), hwnd->rect.Height()});
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || w->layer != LayerMode::Attributes) return FALSE;
    if (key) *key = w->key;
    if (alpha) *alpha = w->alpha;
    if (flags) *flags = (w->alpha != 255 ? LWA_ALPHA : 0) | (w->keyed ? LWA_COLORKEY : 0);
    return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* dstPoint, const SIZE* size, HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, DWORD flags)
{
    WindowObject* w = Live(hwnd);
    if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED) || w->layer == LayerMode::Attributes) return FALSE;
    if (size && (size->cx <= 0 || size->cy <= 0)) return FALSE;
    if (src && !size && w->layerPixels.empty() && (w->rect.Width() <= 0 || w->rect.Height() <= 0)) return FALSE;

    SurfaceInfo info;
    if (src && (!GetDCSurface(src, info) || info.bitCount != 32)) return FALSE;
    if (dstPoint || size) {
        UINT f = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
        if (!dstPoint) f |= SWP_NOMOVE;
        if (!size) f |= SWP_NOSIZE;
        SetWindowPos(hwnd, nullptr, dstPoint ? dstPoint->x : 0, dstPoint ? dstPoint->y : 0, size ? size->cx : 0,
                     size ? size->cy : 0, f);
        if (!Live(hwnd)) return FALSE;
    }
    {
        Lock lock(State().mutex);
        if (src) {
            const int ww = w->rect.Width(), wh = w->rect.Height();
            POINT sp = srcPoint ? *srcPoint : POINT{};
            LPtoDP(src, &sp, 1);
            // the source rows that lie inside the window are copied whole; the rest stays clear
            const bool covers = sp.x >= 0 && sp.y >= 0 && sp.x + ww <= info.width && sp.y + wh <= info.height;
            if (covers) w->layerPixels.resize(size_t(ww) * size_t(wh));
            else w->layerPixels.assign(size_t(ww) * size_t(wh), 0);
            w->layerW = ww;
            w->layerH = wh;
            const int x0 = std::max(0, -sp.x), x1 = std::min(ww, info.width - sp.x);
            for (int y = 0; y < wh && x1 > x0; ++y) {
                const int sy = sp.y + y;
                if (sy < 0 || sy >= info.height) continue;
                const uint32_t* row = info.Pixels32(sy);
                std::memcpy(w->layerPixels.data() + size_t(y) * size_t(ww) + size_t(x0), row + sp.x + x0, size_t(x1 - x0) * 4);
            }
        }
        w->layer = LayerMode::Update;
        w->alpha = blend ? blend->SourceConstantAlpha : 255;
        w->perPixel = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
        w->keyed = flags & ULW_COLORKEY;
        w->key = key & 0xFFFFFF;
    }
    Sync(hwnd, SYNC_STYLE);
    Present(hwnd, {0, 0, w->rect.Width(), w->rect.Height()});
    return TRUE;
}

LONG DwmIsCompositionEnabled(BOOL* enabled)
{
    if (!enabled) return LONG(0x80070057); // E_INVALIDARG
    DisplayBackend* b = GetDisplayBackend();
    *enabled = !b || b->CompositionEnabled() ? TRUE : FALSE;
    return 0;
}

bool GetWindowPixels(HWND hwnd, PixelImage& image)
{
    int left = 0, top = 0;
    return GetWindowPixels(hwnd, image, RECT{0, 0, 1 << 30, 1 << 30}, &left, &top);
}

bool GetWindowPixels(HWND hwnd, PixelImage& image, const RECT& part, int* left, int* top)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (left) *left = 0;
    if (top) *top = 0;
    if (!w || w->parent) return false;
    const int ww = std::max<int>(w->rect.Width(), 0), wh = std::max<int>(w->rect.Height(), 0);
    const RECT c{std::clamp<int>(part.left, 0, ww), std::clamp<int>(part.top, 0, wh), std::clamp<int>(part.right, 0, ww),
                 std::clamp<int>(part.bottom, 0, wh)};
    const int cw = std::max<int>(c.right - c.left, 0), ch = std::max<int>(c.bottom - c.top, 0);
    if (left) *left = c.left;
    if (top) *top = c.top;
    image.width = cw;
    image.height = ch;
    image.pixels.assign(size_t(cw) * size_t(ch), 0);
    if (w->layer == LayerMode::Hidden) return false;
    const bool update = w->layer == LayerMode::Update;
    const std::vector<uint32_t>& src = update ? w->layerPixels : w->store;
    const int sw = update ? w->layerW : w->storeW, sh = update ? w->layerH : w->storeH;
    const uint32_t a = w->alpha;
    const bool plainCopy = !w->keyed && a == 255 && update && w->perPixel; // premultiplied as it stands
    for (int y = c.top; y < std::min<int>(c.bottom, sh); ++y) {
        const uint32_t* from = src.data() + size_t(y) * size_t(sw);
        uint32_t* to = image.pixels.data() + size_t(y - c.top) * size_t(cw);
        const int xEnd = std::min<int>(c.right, sw);
        if (plainCopy) {
            if (xEnd > c.left) std::memcpy(to, from + c.left, size_t(xEnd - c.left) * 4);
            continue;
        }
        for (int x = c.left; x < xEnd; ++x) {
            uint32_t p = from[x];
            if (w->keyed && (((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)) == w->key) {
                p = 0;
            } else if (update && w->perPixel) {
                // premultiplied already; the constant alpha scales all four channels
                if (a != 255) {
                    auto s = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
                    p = s(24) | s(16) | s(8) | s(0);
                }
            } else {
                p |= 0xFF000000u;
                if (a != 255) {
                    auto s = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
                    p = s(24) | s(16) | s(8) | s(0);
                }
            }
            to[x - c.left] = p;
        }
    }
    if (w->hasRegion) {
        // keep what the region's rectangles cover, row by row; clear the rest
        std::vector<uint32_t> kept(image.pixels.size(), 0);
        for (const RECT& r : w->region.Rects()) {
            const int l = std::max<int>(r.left, c.left), t = std::max<int>(r.top, c.top);
            const int rr = std::min<int>(r.right, c.right), b = std::min<int>(r.bottom, c.bottom);
            for (int y = t; y < b && rr > l; ++y) {
                const size_t at = size_t(y - c.top) * size_t(cw) + size_t(l - c.left);
                std::memcpy(kept.data() + at, image.pixels.data() + at, size_t(rr - l) * 4);
            }
        }
        image.pixels.swap(kept);
    }
    return true;
}

// [SECTION] window regions -----------------------------------------------------------------------------------
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    {
        Lock lock(State().mutex);
        if (region) {
            Region next = RegionFromHandle(region);
            DeleteObject(region); // the region belongs to the window now
            if (w->hasRegion && w->region == next) return 1; // the same outline: nothing changes
            w->region = next;
            w->hasRegion = true;
        } else {
            if (!w->hasRegion) return 1;
            w->region.Clear();
            w->hasRegion = false;
        }
    }
    Sync(hwnd, SYNC_REGION);
    if (w->parent) {
        Region area(w->rect);
        Region parentArea = area;
        parentArea.Offset(0, 0);
        if (redraw) InvalidateInternal(w->parent, parentArea, true, 0);
    } else if (redraw) {
        Present(hwnd, {0, 0, w->rect.Width(), w->rect.Height()});
    }
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    Region copy;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w || !w->hasRegion || !region) return ERROR;
        copy = w->region;
    }
    HRGN h = HandleFromRegion(copy);
    const int type = CombineRgn(region, h, nullptr, RGN_COPY);
    DeleteObject(h);
    return type;
}

int GetWindowRgnBox(HWND hwnd, RECT* box)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !w->hasRegion) return ERROR;
    if (box) *box = w->region.Bounds();
    if (w->region.IsEmpty()) return NULLREGION;
    return w->region.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// [SECTION] buffered painting ----------------------------------------------------------------------------------
struct PaintBufferObject {
    HDC target = nullptr;
    HDC dc = nullptr; // a memory DC with the buffer's top-down 32-bit DIB section
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    RECT rect;
    uint32_t* pixels = nullptr;
};

namespace {
std::mutex g_buffersMutex;
std::unordered_set<PaintBufferObject*>& Buffers()
{
    static std::unordered_set<PaintBufferObject*> set;
    return set;
}
PaintBufferObject* LiveBuffer(HPAINTBUFFER b)
{
    std::lock_guard l(g_buffersMutex);
    return Buffers().count(b) ? b : nullptr;
}
} // namespace

HPAINTBUFFER BeginBufferedPaint(HDC target, const RECT* rect, BP_BUFFERFORMAT, BP_PAINTPARAMS*, HDC* paintDC)
{
    if (paintDC) *paintDC = nullptr;
    if (!target || !rect || !paintDC || rect->Width() <= 0 || rect->Height() <= 0) return nullptr;
    if (GetObjectType(target) != OBJ_DC && GetObjectType(target) != OBJ_MEMDC) return nullptr;
    auto b = std::make_unique<PaintBufferObject>();
    b->target = target;
    b->rect = *rect;
    const int w = rect->Width(), h = rect->Height();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    b->dc = CreateCompatibleDC(nullptr);
    b->bitmap = b->dc ? CreateDIBSection(b->dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!b->bitmap || !bits) {
        if (b->dc) DeleteDC(b->dc);
        return nullptr;
    }
    b->pixels = static_cast<uint32_t*>(bits); // a new DIB section is transparent black already
    b->old = SelectObject(b->dc, b->bitmap);
    SetWindowOrgEx(b->dc, rect->left, rect->top, nullptr);
    *paintDC = b->dc;
    std::lock_guard l(g_buffersMutex);
    Buffers().insert(b.get());
    return b.release();
}

BOOL BufferedPaintSetAlpha(HPAINTBUFFER buffer, const RECT* rect, BYTE alpha)
{
    PaintBufferObject* b = LiveBuffer(buffer);
    if (!b) return FALSE;
    const int w = b->rect.Width(), h = b->rect.Height();
    RECT r = rect ? RECT{rect->left - b->rect.left, rect->top - b->rect.top, rect->right - b->rect.left, rect->bottom - b->rect.top}
                  : RECT{0, 0, w, h};
    r.left = std::max<int>(r.left, 0);
    r.top = std::max<int>(r.top, 0);
    r.right = std::min<int>(r.right, w);
    r.bottom = std::min<int>(r.bottom, h);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t& p = b->pixels[size_t(y) * size_t(w) + size_t(x)];
            p = (p & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        }
    return TRUE;
}

uint32_t* GetBufferedPaintBits(HPAINTBUFFER buffer, int* rowPixels)
{
    PaintBufferObject* b = LiveBuffer(buffer);
    if (!b) return nullptr;
    if (rowPixels) *rowPixels = b->rect.Width();
    return b->pixels;
}

BOOL EndBufferedPaint(HPAINTBUFFER buffer, BOOL update)
{
    {
        std::lock_guard l(g_buffersMutex);
        if (!Buffers().erase(buffer)) return FALSE;
    }
    std::unique_ptr<PaintBufferObject> b(buffer);
    const RECT& r = b->rect;
    if (update) BitBlt(b->target, r.left, r.top, r.Width(), r.Height(), b->dc, r.left, r.top, SRCCOPY);
    SelectObject(b->dc, b->old);
    DeleteDC(b->dc);
    DeleteObject(b->bitmap);
    return TRUE;
}

} // namespace win
