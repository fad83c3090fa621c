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
    // A null handle, or region data that can't be read, comes out as an empty region, so callers
    // can't tell the two from a region that really is empty.
    Region out;
    if (!region) return out;
    // With a null buffer the call returns just the byte count needed; the second call then fills a
    // buffer of that size.
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size < sizeof(RGNDATAHEADER)) return out;
    std::vector<uint8_t> buf(size);
    if (!GetRegionData(region, size, buf.data())) return out;
    RGNDATAHEADER header;
    std::memcpy(&header, buf.data(), sizeof header);
    // The count is held to what the buffer can contain, whatever the header says. With a 32-byte
    // header and 16-byte rectangles, 64 bytes yield at most two.
    const size_t count = std::min<size_t>(header.nCount, (size - sizeof header) / sizeof(RECT));
    for (size_t i = 0; i < count; ++i) {
        RECT r;
        std::memcpy(&r, buf.data() + sizeof header + i * sizeof(RECT), sizeof r);
        out.Union(r);
    }
    return out;
}

// The reverse of RegionFromHandle. The caller owns the handle and has to delete it, as
// GetUpdateRgn and GetWindowRgn do once they have copied from it.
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
    // If the region can't be created from the data, an empty one takes its place.
    return h ? h : CreateRectRgn(0, 0, 0, 0);
}

// [SECTION] backing store ------------------------------------------------------------------------------
void EnsureStore(WindowObject* top)
{
    // Fits the backing store to the window's current size. MakeDC calls it with the state lock
    // held, which the walk over State().dcs below relies on. Negative sizes count as zero.
    const int w = std::max<int>(top->rect.Width(), 0), h = std::max<int>(top->rect.Height(), 0);
    // Nothing to do when the size matches and the store holds pixels exactly if the area is above
    // zero.
    if (w == top->storeW && h == top->storeH && !top->store.empty() == (w * h > 0)) return;
    std::vector<uint32_t> next(size_t(w) * size_t(h), 0);
    // The overlap at the top left survives a resize and the rest starts as zero. Going from 100x50
    // to 120x40 keeps 100x40 pixels and leaves the 20 new columns at zero.
    const int cw = std::min(w, top->storeW), ch = std::min(h, top->storeH);
    for (int y = 0; y < ch; ++y)
        std::memcpy(&next[size_t(y) * size_t(w)], &top->store[size_t(y) * size_t(top->storeW)], size_t(cw) * 4);
    // From here the old memory is gone, so a DC still pointing at it has to be moved before
    // anything draws again; the loop over the recorded DCs does that.
    top->store = std::move(next);
    top->storeW = w;
    top->storeH = h;
    // DCs that draw into the old memory follow it (their clip resets to the surface)
    for (auto& [dc, rec] : State().dcs)
        if (rec.top == top) SetSurfaceDCBits(dc, top->store.empty() ? nullptr : top->store.data(), std::max(w, 1), std::max(h, 1), std::max(w, 1) * 4, true);
}

// Hands a changed rectangle, in the window's own coordinates, to the display. Child windows are
// turned away because they draw into their top-level window's store and have no picture of their
// own here; without a backend the call does nothing.
void Present(HWND top, const RECT& dirty)
{
    WindowObject* w = Live(top);
    if (!w || w->parent) return;
    if (DisplayBackend* b = GetDisplayBackend()) b->PresentWindow(top, dirty);
}

// [SECTION] invalidation -----------------------------------------------------------------------------
namespace {

// Update regions are kept in client coordinates, so the box starts at 0,0 and takes just the size
// from w->client, which is itself relative to the window.
RECT ClientBox(const WindowObject* w) { return {0, 0, w->client.Width(), w->client.Height()}; }

// A child's rectangle in its parent's client coordinates; its client area's offset.
Region ChildPart(const Region& parentRegion, const WindowObject* child)
{
    // child->rect is in the parent's client coordinates, so it can cut the region directly. The
    // shift then subtracts the child's place and its client offset: with rect.left 10 and
    // client.left 2, parent x 15 becomes child x 3. Parts over the child's border may turn
    // negative; InvalidateInternal cuts them off with ClientBox.
    Region r = parentRegion;
    r.Intersect(child->rect);
    r.Offset(-(child->rect.left + child->client.left), -(child->rect.top + child->client.top));
    return r;
}

// Decides whether a change to a window reaches its children. RDW_ALLCHILDREN wins over
// RDW_NOCHILDREN; with neither, children take part unless the parent has WS_CLIPCHILDREN, since a
// parent without it paints over them.
bool AffectsChildren(const WindowObject* w, UINT flags)
{
    if (flags & RDW_ALLCHILDREN) return true;
    if (flags & RDW_NOCHILDREN) return false;
    return !(w->style & WS_CLIPCHILDREN);
}

} // namespace

// Adds to a window's update region and passes the matching parts down the tree. It sends no
// message: the area accumulates until the queue's thread paints or PaintNow sends WM_PAINT. The
// recursion happens with the lock held, so State().mutex must allow the same thread to take it
// again.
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
            // The erase request is sticky: a later invalidation without erase does not cancel it.
            // BeginPaint clears it, as does validating the last of the region.
            if (erase) w->erase = true;
            // The shared pointer keeps the queue alive for the wake-up after the lock's scope
            // ends. It stays null when the region misses the client area, so nothing is woken for
            // an empty change.
            q = w->queue;
        }
        if (AffectsChildren(w, flags))
            for (HWND c : w->children) {
                // Hidden children gather no update area, and their own children are skipped with
                // them.
                WindowObject* cw = Live(c);
                if (!cw || !(cw->style & WS_VISIBLE)) continue;
                Region part = ChildPart(clientRegion, cw);
                if (!part.IsEmpty()) InvalidateInternal(c, part, erase, flags);
            }
    }
    if (q) q->Wake();
}

// Takes an area out of the update region, down the tree by the same child rule as
// InvalidateInternal. Hidden children are included here, and no queue is woken because no work is
// added.
void ValidateInternal(HWND hwnd, const Region& clientRegion, UINT flags)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return;
    w->update.Subtract(clientRegion);
    // An erase request has no meaning without an area to erase, so it goes with the last piece of
    // the region.
    if (w->update.IsEmpty()) w->erase = false;
    if (AffectsChildren(w, flags))
        for (HWND c : w->children)
            if (WindowObject* cw = Live(c)) ValidateInternal(c, ChildPart(clientRegion, cw), flags);
}

namespace {

// A dead window gives an empty region, which makes the invalidate and validate calls built on it
// harmless.
Region WholeClient(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    return w ? Region(ClientBox(w)) : Region();
}

// The real work behind InvalidateRect. A null window stands for each top-level window and ignores
// the rectangle; a null rectangle stands for the whole client area.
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
// InvalidateRect calls through this pointer, and its address is what gets registered, so whoever
// changes the pointer changes where those calls go.
InvalidateRectProc g_invalidateRect = &InvalidateRectPlain;
// The registration runs when the static variables of this unit are initialised. InvalidateRect
// mentions the flag, which also keeps it from counting as unused.
const bool g_invalidateRegistered =
    RegisterApiEntry("user32.dll", "InvalidateRect", reinterpret_cast<void**>(&g_invalidateRect));

} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    (void)g_invalidateRegistered;
    return g_invalidateRect(hwnd, rect, erase);
}

// Goes straight to the plain function and past the pointer, so a replacement that calls this one
// does not end up calling itself.
BOOL sys::InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) { return InvalidateRectPlain(hwnd, rect, erase); }

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    if (!Live(hwnd)) return FALSE;
    // The region is read into a copy; the handle stays with the caller, unlike the one given to
    // SetWindowRgn.
    InvalidateInternal(hwnd, region ? RegionFromHandle(region) : WholeClient(hwnd), erase, 0);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!Live(hwnd)) return FALSE;
    ValidateInternal(hwnd, rect ? Region(*rect) : WholeClient(hwnd), 0);
    // Validating the whole client area also withdraws a paint requested through RDW_INTERNALPAINT,
    // which PaintNow would otherwise honour even with an empty update region.
    if (!rect) hwnd->internalPaint = false;
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    if (!Live(hwnd)) return FALSE;
    ValidateInternal(hwnd, region ? RegionFromHandle(region) : WholeClient(hwnd), 0);
    return TRUE;
}

// The result says whether an area is waiting, so rect may be null. The last argument has no
// effect: asking does not erase the background.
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
    // The region is copied under the lock and turned into a GDI handle after it, so no GDI calls
    // are made while the window state is locked.
    Region copy;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!w || !region) return ERROR;
        copy = w->update;
    }
    HRGN h = HandleFromRegion(copy);
    // RGN_COPY fills the caller's own region and returns its kind, which becomes the result:
    // NULLREGION when nothing is waiting.
    const int type = CombineRgn(region, h, nullptr, RGN_COPY);
    DeleteObject(h);
    return type;
}

namespace {

// Sends WM_PAINT directly instead of waiting for the message loop, and skips a window that is
// hidden itself or through a parent. With children set, it goes on through the whole subtree.
void PaintNow(HWND hwnd, bool children)
{
    WindowObject* w = Live(hwnd);
    if (!w || !IsVisibleChain(hwnd)) return;
    if (!w->update.IsEmpty() || w->internalPaint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    // The WM_PAINT handler can destroy the window, so the handle is checked again before its
    // children are read.
    if (!children || !Live(hwnd)) return;
    std::vector<HWND> kids;
    {
        Lock lock(State().mutex);
        // A copy is walked because the handlers called below may add, remove or reorder children.
        kids = w->children;
    }
    // Children are stored topmost first, so walking backwards paints the lowest one first and
    // those that overlap it afterwards.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintNow(*it, true);
}

} // namespace

BOOL UpdateWindow(HWND hwnd)
{
    if (!Live(hwnd)) return FALSE;
    // Children are left out; their own update regions wait for the loop or for their own call.
    PaintNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    if (!hwnd) {
        // A null window repeats the request for each top-level window, with the same rectangle or
        // region read in each one's own client coordinates.
        for (HWND t : TopLevelWindows()) RedrawWindow(t, rect, region, flags);
        return TRUE;
    }
    if (!Live(hwnd)) return FALSE;
    // A region takes precedence over a rectangle, and with neither the whole client area is meant.
    Region area = region ? RegionFromHandle(region) : rect ? Region(*rect) : WholeClient(hwnd);
    // The flags are applied in a fixed order: invalidate, validate, then paint. With both
    // RDW_INVALIDATE and RDW_VALIDATE, the area just added is taken out again before PaintNow
    // looks at it.
    if (flags & RDW_INVALIDATE) InvalidateInternal(hwnd, area, flags & RDW_ERASE, flags);
    if (flags & RDW_INTERNALPAINT) hwnd->internalPaint = true;
    if (flags & RDW_VALIDATE) ValidateInternal(hwnd, area, flags);
    if (flags & RDW_NOINTERNALPAINT) hwnd->internalPaint = false;
    if ((flags & (RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW)) == (RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW))
        SendMessageW(hwnd, WM_NCPAINT, 1, 0); // the frame first, as the window paints now
    // Immediate painting goes down to the children just for RDW_ALLCHILDREN, even though the
    // invalidation above may have reached them without that flag.
    if (flags & RDW_UPDATENOW) PaintNow(hwnd, flags & RDW_ALLCHILDREN);
    return TRUE;
}

// [SECTION] device contexts ------------------------------------------------------------------------------
namespace {

// The part of a window that drawing may touch, in top-level window coordinates; with a limit only
// that part of it (windows that cannot reach into the limit are then passed over).
Region VisibleArea(HWND hwnd, bool whole, bool clipChildren, const RECT* limit = nullptr)
{
    // Starts from the window's own box, then narrows it by its region, by the client areas of its
    // ancestors, by siblings above it at each level, and finally by its children if asked. A dead
    // window has no visible area.
    WindowObject* w = Live(hwnd);
    if (!w) return {};
    const POINT o = WindowOriginInTop(hwnd);
    // w->client is relative to the window's corner, as the whole box is, so the same origin moves
    // either into top-level coordinates.
    RECT box = whole ? RECT{0, 0, w->rect.Width(), w->rect.Height()} : w->client;
    box.left += o.x;
    box.right += o.x;
    box.top += o.y;
    box.bottom += o.y;
    Region area(box);
    // Cutting to the limit first keeps the region small, so more siblings and children can be
    // passed over below.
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
    // The comparisons are strict, so rectangles that merely touch don't count: with b.right at
    // 100, a window starting at x 100 is skipped.
    auto subtract = [&b, &cut](const RECT& r) {
        if (r.left < b.right && b.left < r.right && r.top < b.bottom && b.top < r.bottom) cut.push_back({r.left, r.top, r.right, r.bottom});
    };
    // Takes the collected rectangles away in one step. The bounds are refreshed afterwards so
    // later tests use the smaller area.
    auto flush = [&area, &b, &cut] {
        if (cut.empty()) return;
        area.Subtract(Region::FromBoxes(cut));
        cut.clear();
        b = area.Bounds();
    };
    // origins follow the tree: a child's is its parent's plus the parent's client offset and its place
    POINT co = o;
    // Climbs from the window to the top. co is the origin of c in top-level coordinates. If co.x
    // is 52 and c sits at 40 in its parent, the parent's client starts at 12; with a client offset
    // of 4, the parent itself starts at 8, which is the next co.x.
    for (WindowObject* c = w; c->parent; c = LiveParent(c)) {
        WindowObject* p = LiveParent(c);
        if (!p) break;
        const POINT pc{co.x - c->rect.left, co.y - c->rect.top}; // the parent's client origin
        // A child can't draw outside its parent's client area, and the same holds at each level
        // further up.
        area.Intersect(RECT{pc.x, pc.y, pc.x + p->client.Width(), pc.y + p->client.Height()});
        b = area.Bounds();
        // The style is read from c, so an ancestor with WS_CLIPSIBLINGS also keeps its descendants
        // from drawing over the windows above it.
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
    // Done last, on whatever is left. Child rectangles are relative to the client origin, so they
    // are offset by wc even when the whole window is being drawn.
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

// Builds the DC behind GetDC, GetWindowDC and BeginPaint: a surface DC on the top-level window's
// store, clipped to what the window may touch, with its origin at the window or client corner. It
// is recorded in State().dcs until ReleaseDC takes it out.
HDC MakeDC(HWND hwnd, bool whole, const Region* clientClip, bool paint)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    WindowObject* top = RootOf(hwnd);
    // Must come before the store's pointer and size are read, since a resize replaces the memory.
    EnsureStore(top);
    const int sw = std::max(top->storeW, 1), sh = std::max(top->storeH, 1);
    // A window of zero area has no store, so its DC gets this single shared pixel and drawing
    // calls still have memory behind them. The clip is emptied further down, so nothing lands in
    // it.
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
        // The caller's clip is in client coordinates and is moved by the client origin, even when
        // the DC covers the whole window.
        clipInTop->Offset(o.x + w->client.left, o.y + w->client.top);
        limit = clipInTop->Bounds();
    }
    // VisibleArea gets the clip's bounding box to save work; the clip's exact shape is applied
    // afterwards.
    Region area = VisibleArea(hwnd, whole, w->style & WS_CLIPCHILDREN, clientClip ? &limit : nullptr);
    if (top->store.empty()) area.Clear();
    if (clipInTop) area.Intersect(*clipInTop);
    const std::vector<RECT> clip = area.Rects();
    SetDCSystemClipRects(dc, clip.data(), int(clip.size())); // the window's limit: no clip the application selects lifts it
    // Puts logical 0,0 at the window's or client's corner, although the surface starts at the
    // corner of the top-level window.
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    SetDCWindow(dc, hwnd);
    DCRecord rec;
    rec.hwnd = hwnd;
    rec.top = top;
    // Whatever could be drawn counts as changed: ReleaseDC presents these bounds without knowing
    // what was really drawn.
    rec.dirty = area.Bounds();
    rec.paint = paint;
    // The record lets EnsureStore point this DC at new memory if the window is resized while the
    // DC is out.
    State().dcs[dc] = rec;
    return dc;
}

// A DC for the screen as a whole has no window behind it, so it draws into one static pixel that
// is not shown anywhere.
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
        // An empty record has no top window, so ReleaseDC accepts and deletes this DC but presents
        // nothing.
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
    // The clip region counts just when DCX_INTERSECTRGN is set with it; of the other flags,
    // DCX_WINDOW is the one looked at.
    if (!(flags & DCX_INTERSECTRGN) || !clip) return MakeDC(hwnd, flags & DCX_WINDOW, nullptr, false);
    Region c = RegionFromHandle(clip);
    return MakeDC(hwnd, flags & DCX_WINDOW, &c, false);
}

// Gives a DC back and puts its drawing on screen. The window argument is not used: the record says
// which top-level window is affected. A DC without a record is left alone and gives 0.
int ReleaseDC(HWND, HDC dc)
{
    DCRecord rec;
    {
        Lock lock(State().mutex);
        auto it = State().dcs.find(dc);
        if (it == State().dcs.end()) return 0;
        rec = it->second;
        // The record goes before the DC is deleted, so that EnsureStore can't try to move a DC
        // that no longer exists.
        State().dcs.erase(it);
    }
    DeleteDC(dc);
    if (rec.top && Live(rec.top) && !rec.dirty.IsEmpty()) Present(rec.top, rec.dirty);
    return 1;
}

// Takes over the pending update region as the clip of a new DC and asks for the background to be
// erased when that is due.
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
        // The state is cleared before any message is sent, so an area invalidated during erasing
        // or painting forms a new update region and brings another WM_PAINT instead of getting
        // lost.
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
    // fErase tells the application that the background is still to be erased: TRUE just when
    // erasing was due and the WM_ERASEBKGND handler returned 0.
    if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps || !ps->hdc) return FALSE;
    // Releasing presents the painted area. The update region isn't touched, as BeginPaint emptied
    // it, so whatever was invalidated since then stays pending.
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// [SECTION] layered windows --------------------------------------------------------------------------------
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        // Attributes apply to top-level windows that already carry WS_EX_LAYERED. After this call
        // UpdateLayeredWindow refuses the window, because its mode is Attributes.
        if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
        w->layer = LayerMode::Attributes;
        // Without LWA_ALPHA the given alpha is ignored and the window counts as fully opaque.
        w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
        w->keyed = flags & LWA_COLORKEY;
        w->key = key & 0xFFFFFF;
        w->perPixel = false;
        // In this mode PixelsInto reads the backing store, so the images of the per-pixel mode are
        // dropped.
        w->layerPixels.clear();
        w->layerShown.Reset();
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
    // The flags are worked out from the stored values, so LWA_ALPHA set with an alpha of 255 is
    // not reported back.
    if (flags) *flags = (w->alpha != 255 ? LWA_ALPHA : 0) | (w->keyed ? LWA_COLORKEY : 0);
    return TRUE;
}

// [SECTION] layered surfaces -------------------------------------------------------------------------------
WindowObject::OwnedBitmap::~OwnedBitmap() { Reset(); }

// Takes ownership of b and deletes the bitmap held before, unless it is the same one. To give a
// bitmap away without deleting it, Release is used.
void WindowObject::OwnedBitmap::Reset(HBITMAP b)
{
    if (h && h != b) DeleteObject(h);
    h = b;
}

// Finds the image of a window in Update mode: the bitmap shown in place if there is one, otherwise
// the copied pixels, or null with neither. The stride is in pixels, so a pitch of 400 bytes gives
// 100.
const uint32_t* WindowObject::LayerBits(size_t& stride) const
{
    stride = size_t(std::max(layerW, 0));
    SurfaceInfo s;
    if (layerShown.h && GetBitmapSurface(layerShown.h, s) && s.bitCount == 32 && s.pitch > 0) {
        stride = size_t(s.pitch) / 4;
        return s.Pixels32(0);
    }
    return layerPixels.empty() ? nullptr : layerPixels.data();
}

namespace {

// Makes a 32-bit bitmap whose rows run in the same direction as the window's. The caller owns it.
HBITMAP NewLayerBitmap(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as the window's rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (b && !bits) {
        DeleteObject(b);
        return nullptr;
    }
    return b;
}

bool BitmapIs(HBITMAP b, int width, int height)
{
    SurfaceInfo s;
    return b && GetBitmapSurface(b, s) && s.width == width && s.height == height && s.bitCount == 32;
}

// True for a top-level layered window that is free to take images through UpdateLayeredWindow,
// which one in Attributes mode is not.
bool LayeredByUpdate(const WindowObject* w)
{
    return w && !w->parent && (w->exStyle & WS_EX_LAYERED) && w->layer != LayerMode::Attributes;
}

// The image drawn in place on src becomes what the window shows, without a copy, when it is the
// window's surface and covers the window exactly from its corner: src then draws into another
// surface of that size (one that held an older image). False when it cannot be so.
bool ShowSurfaceInPlace(HWND hwnd, WindowObject* w, HDC src, const SurfaceInfo& info, const POINT* srcPoint)
{
    HBITMAP shown = nullptr;
    int ww = 0, wh = 0;
    {
        Lock lock(State().mutex);
        // Just the DC handed out by GetLayeredSurfaceDC qualifies, since its bitmap belongs to the
        // window and can be swapped.
        if (!src || src != w->layerSurfaceDC) return false;
        shown = w->layerShown.h;
        ww = w->rect.Width();
        wh = w->rect.Height();
    }
    // srcPoint is in logical units of src, so it is converted to pixels before being compared with
    // the corner.
    POINT sp = srcPoint ? *srcPoint : POINT{};
    LPtoDP(src, &sp, 1);
    HBITMAP drawn = static_cast<HBITMAP>(GetCurrentObject(src, OBJ_BITMAP));
    if (sp.x != 0 || sp.y != 0 || info.width != ww || info.height != wh || !BitmapIs(drawn, ww, wh)) return false;
    // Two bitmaps take turns: the one shown so far becomes the next drawing surface if its size
    // still fits. Otherwise a new one is made, and the old one is deleted by the Reset below.
    HBITMAP next = BitmapIs(shown, ww, wh) ? shown : NewLayerBitmap(ww, wh);
    // Selecting next into src frees the drawn bitmap from the DC, which it has to be before the
    // window can keep it.
    if (!next || SelectObject(src, next) != drawn) {
        if (next && next != shown) DeleteObject(next);
        return false;
    }
    Lock lock(State().mutex);
    // The lock was not held during the swap, so the window may be gone. Nothing else owns the
    // drawn bitmap at this point, so it is deleted here.
    if (Live(hwnd) != w) {
        DeleteObject(drawn);
        return false;
    }
    // Without this, the Reset on the next line would delete the bitmap that src has just been
    // given.
    if (next == shown) w->layerShown.Release(); // it draws the next image now
    w->layerShown.Reset(drawn);
    w->layerPixels = {};
    w->layerW = ww;
    w->layerH = wh;
    return true;
}

} // namespace

// Hands out a DC with a 32-bit bitmap to draw a layered window's image on. A window has one such
// DC at a time; a second request gives null until ReleaseLayeredSurfaceDC.
HDC GetLayeredSurfaceDC(HWND hwnd, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    HBITMAP spare = nullptr;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        if (!LayeredByUpdate(w) || w->layerSurfaceDC) return nullptr;
        // Taking the spare out of the window under the lock gives this call sole ownership while
        // it works unlocked below.
        spare = w->layerSpare.Release();
    }
    if (spare && !BitmapIs(spare, width, height)) {
        DeleteObject(spare);
        spare = nullptr;
    }
    if (!spare) spare = NewLayerBitmap(width, height);
    HDC dc = spare ? CreateCompatibleDC(nullptr) : nullptr;
    if (dc && SelectObject(dc, spare)) {
        Lock lock(State().mutex);
        // The window may have died, changed mode or been given a surface by another call in the
        // meantime, so the conditions are tested again before the DC is stored.
        if (WindowObject* w = Live(hwnd); LayeredByUpdate(w) && !w->layerSurfaceDC) {
            w->layerSurfaceDC = dc;
            return dc;
        }
    }
    // The DC goes first, because a bitmap can't be deleted while it is selected.
    if (dc) DeleteDC(dc);
    if (spare) DeleteObject(spare);
    return nullptr;
}

BOOL ReleaseLayeredSurfaceDC(HWND hwnd, HDC dc)
{
    if (!dc) return FALSE;
    // The bitmap has to be looked up before the DC is deleted, as nothing else here records which
    // one it draws into.
    HBITMAP surface = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    bool ours = false;
    {
        Lock lock(State().mutex);
        WindowObject* w = Live(hwnd);
        // A DC that isn't the live window's surface is refused. If the window is already gone, the
        // DC and its bitmap are still freed below.
        if (w && w->layerSurfaceDC != dc) return FALSE;
        if (w) w->layerSurfaceDC = nullptr;
        ours = w != nullptr;
    }
    DeleteDC(dc); // the surface is no longer selected
    if (ours) {
        Lock lock(State().mutex);
        // The bitmap is kept for the next GetLayeredSurfaceDC when the spare slot is free;
        // otherwise it is deleted at the end.
        if (WindowObject* w = Live(hwnd); w && LayeredByUpdate(w) && !w->layerSpare.h && surface != w->layerShown.h) {
            w->layerSpare.h = surface; // the next image goes there
            return TRUE;
        }
    }
    if (surface) DeleteObject(surface);
    return TRUE;
}

// Gives a layered window its own image and, if asked, a new place and size. The image is shown in
// place when possible and copied otherwise. With no src, the picture stays and just position,
// alpha and key change.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* dstPoint, const SIZE* size, HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, DWORD flags)
{
    WindowObject* w = Live(hwnd);
    if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED) || w->layer == LayerMode::Attributes) return FALSE;
    if (size && (size->cx <= 0 || size->cy <= 0)) return FALSE;
    if (src && !size && w->layerPixels.empty() && (w->rect.Width() <= 0 || w->rect.Height() <= 0)) return FALSE;

    SurfaceInfo info;
    if (src && (!GetDCSurface(src, info) || info.bitCount != 32)) return FALSE;
    // Moving and sizing come first, because the image is then measured against the window's new
    // rectangle.
    if (dstPoint || size) {
        UINT f = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
        if (!dstPoint) f |= SWP_NOMOVE;
        if (!size) f |= SWP_NOSIZE;
        SetWindowPos(hwnd, nullptr, dstPoint ? dstPoint->x : 0, dstPoint ? dstPoint->y : 0, size ? size->cx : 0,
                     size ? size->cy : 0, f);
        // SetWindowPos can run application code that destroys the window.
        if (!Live(hwnd)) return FALSE;
    }
    const bool inPlace = src && ShowSurfaceInPlace(hwnd, w, src, info, srcPoint);
    {
        Lock lock(State().mutex);
        if (src && !inPlace) {
            // a copied image replaces one shown in place; that surface can take a later one
            if (w->layerShown.h && !w->layerSpare.h) w->layerSpare.h = w->layerShown.Release();
            // After a Release above this has nothing left to delete. If a spare already existed,
            // it deletes the bitmap that was shown.
            w->layerShown.Reset();
            const int ww = w->rect.Width(), wh = w->rect.Height();
            POINT sp = srcPoint ? *srcPoint : POINT{};
            LPtoDP(src, &sp, 1);
            // the source rows that lie inside the window are copied whole; the rest stays clear
            const bool covers = sp.x >= 0 && sp.y >= 0 && sp.x + ww <= info.width && sp.y + wh <= info.height;
            // rows of the window's width one after the other: one copy (a new image is not cleared first)
            const bool whole = covers && sp.x == 0 && info.width == ww && wh > 0 &&
                               (wh == 1 || info.Pixels32(sp.y + 1) - info.Pixels32(sp.y) == ww);
            if (whole) w->layerPixels.assign(info.Pixels32(sp.y), info.Pixels32(sp.y) + size_t(ww) * size_t(wh));
            else if (covers) w->layerPixels.resize(size_t(ww) * size_t(wh));
            else w->layerPixels.assign(size_t(ww) * size_t(wh), 0);
            w->layerW = ww;
            w->layerH = wh;
            // The span of window columns that the source covers. With sp.x at -10, a window 100
            // wide and a source 60 wide, x0 is 10 and x1 is 70, so 60 pixels are copied from
            // source column 0.
            const int x0 = std::max(0, -sp.x), x1 = std::min(ww, info.width - sp.x);
            for (int y = 0; y < wh && x1 > x0 && !whole; ++y) {
                const int sy = sp.y + y;
                // Window rows above or below the source are passed over and keep the zeros
                // assigned above.
                if (sy < 0 || sy >= info.height) continue;
                const uint32_t* row = info.Pixels32(sy);
                std::memcpy(w->layerPixels.data() + size_t(y) * size_t(ww) + size_t(x0), row + sp.x + x0, size_t(x1 - x0) * 4);
            }
        }
        w->layer = LayerMode::Update;
        // Without a blend function the image is fully opaque and its own alpha channel is ignored.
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
    // With no display backend, composition is reported as enabled.
    DisplayBackend* b = GetDisplayBackend();
    *enabled = !b || b->CompositionEnabled() ? TRUE : FALSE;
    return 0;
}

bool GetWindowPixels(HWND hwnd, PixelImage& image)
{
    int left = 0, top = 0;
    // The huge rectangle stands for the whole window; PartInWindow cuts it to the real size.
    return GetWindowPixels(hwnd, image, RECT{0, 0, 1 << 30, 1 << 30}, &left, &top);
}

namespace {

// Writes what the window shows inside c (window coordinates, within the window) into rows of
// `stride` pixels from out, every pixel of c: where the window has no pixels, or its region
// leaves them out, they are clear. False when it shows nothing (all clear). Under the lock.
bool PixelsInto(const WindowObject* w, const RECT& c, uint32_t* out, size_t stride)
{
    const int cw = std::max<int>(c.right - c.left, 0);
    auto clearRows = [&](int from, int to) {
        for (int y = from; y < to; ++y) std::memset(out + size_t(y - c.top) * stride, 0, size_t(cw) * 4);
    };
    // A hidden layer still fills the caller's buffer, with zeros, and the false result tells it
    // apart from a window that is simply transparent.
    if (w->layer == LayerMode::Hidden) {
        clearRows(c.top, c.bottom);
        return false;
    }
    const bool update = w->layer == LayerMode::Update;
    size_t srcStride = 0;
    const uint32_t* layerBits = update ? w->LayerBits(srcStride) : nullptr;
    const uint32_t* src = update ? layerBits : w->store.data();
    if (!update) srcStride = size_t(std::max(w->storeW, 0));
    // Without layer bits the source counts as 0x0, so the loops below don't touch the null pointer
    // and the area is cleared.
    const int sw = update ? (layerBits ? w->layerW : 0) : w->storeW, sh = update ? (layerBits ? w->layerH : 0) : w->storeH;
    const uint32_t a = w->alpha;
    const bool plainCopy = !w->keyed && a == 255 && update && w->perPixel; // premultiplied as it stands
    const bool opaqueCopy = !w->keyed && a == 255 && !update;                // the store's colours, opaque
    // The end of the rows the source can supply, kept within c. For c from 10 to 50, a source of
    // 30 rows gives 30 and rows 30 to 49 are cleared later; one of 5 rows gives 10 and the whole
    // of c is cleared.
    const int yEnd = std::clamp<int>(sh, c.top, c.bottom);
    const int xEnd = std::clamp<int>(sw, c.left, c.right);
    for (int y = c.top; y < yEnd; ++y) {
        const uint32_t* from = src + size_t(y) * srcStride;
        uint32_t* to = out + size_t(y - c.top) * stride;
        // Columns beyond the source's width are cleared, for instance when the window has grown
        // and its store has not yet followed.
        if (xEnd < c.right) std::memset(to + (xEnd - c.left), 0, size_t(c.right - xEnd) * 4);
        if (plainCopy) {
            if (xEnd > c.left) std::memcpy(to, from + c.left, size_t(xEnd - c.left) * 4);
            continue;
        }
        if (opaqueCopy) {
            for (int x = c.left; x < xEnd; ++x) to[x - c.left] = from[x] | 0xFF000000u;
            continue;
        }
        for (int x = c.left; x < xEnd; ++x) {
            uint32_t p = from[x];
            // The key is a COLORREF with red in the low byte, while pixels have blue there, so red
            // and blue are swapped before comparing: pixel 0x112233 matches key 0x332211. A match
            // becomes fully transparent.
            if (w->keyed && (((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)) == w->key) {
                p = 0;
            } else if (update && w->perPixel) {
                // premultiplied already; the constant alpha scales all four channels
                if (a != 255) {
                    // Scales one channel with rounding: 200 at alpha 128 is (25600 + 127) / 255,
                    // which gives 100.
                    auto s = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
                    p = s(24) | s(16) | s(8) | s(0);
                }
            } else {
                // The stored alpha byte isn't used here, so the pixel is made opaque first.
                // Scaling all four channels afterwards gives premultiplied colour: with alpha 128
                // the alpha byte becomes 128.
                p |= 0xFF000000u;
                if (a != 255) {
                    auto s = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
                    p = s(24) | s(16) | s(8) | s(0);
                }
            }
            to[x - c.left] = p;
        }
    }
    clearRows(yEnd, c.bottom);
    if (w->hasRegion) {
        // what the region's bands leave out of each row is cleared (the rectangles come sorted
        // by band, then left to right, and do not overlap)
        const std::vector<RECT> rects = w->region.Rects();
        // y is the first row not yet dealt with. Rows between it and the next band lie outside the
        // region and are cleared.
        int y = c.top;
        for (size_t i = 0; i < rects.size() && y < c.bottom;) {
            // i to j is one band: the rectangles that share a top edge.
            size_t j = i;
            while (j < rects.size() && rects[j].top == rects[i].top) ++j;
            const int top = std::max<int>(rects[i].top, c.top), bottom = std::min<int>(rects[i].bottom, c.bottom);
            if (bottom > top) {
                clearRows(y, top);
                for (int row = top; row < bottom; ++row) {
                    uint32_t* to = out + size_t(row - c.top) * stride;
                    // x runs along the row and what lies between rectangles is cleared. For c from
                    // 0 to 100 with rectangles 10 to 30 and 50 to 80, columns 0 to 9, 30 to 49 and
                    // 80 to 99 become zero.
                    int x = c.left;
                    for (size_t k = i; k < j; ++k) {
                        const int l = std::clamp<int>(rects[k].left, c.left, c.right), r = std::clamp<int>(rects[k].right, c.left, c.right);
                        if (l > x) std::memset(to + (x - c.left), 0, size_t(l - x) * 4);
                        x = std::max(x, r);
                    }
                    if (x < c.right) std::memset(to + (x - c.left), 0, size_t(c.right - x) * 4);
                }
                y = bottom;
            }
            i = j;
        }
        clearRows(y, c.bottom);
    }
    return true;
}

// The part of the window inside part, cut to the window and to width x height pixels.
RECT PartInWindow(const WindowObject* w, const RECT& part, int width, int height)
{
    // The part is first cut to the window, then its size is limited from its left and top edges.
    // Columns 50 to 200 of a window 120 wide, with a width limit of 40, come out as 50 to 90. A
    // negative limit gives an empty rectangle.
    const int ww = std::max<int>(w->rect.Width(), 0), wh = std::max<int>(w->rect.Height(), 0);
    RECT c{std::clamp<int>(part.left, 0, ww), std::clamp<int>(part.top, 0, wh), std::clamp<int>(part.right, 0, ww),
           std::clamp<int>(part.bottom, 0, wh)};
    c.right = std::max(c.left, std::min<LONG>(c.right, c.left + std::max(width, 0)));
    c.bottom = std::max(c.top, std::min<LONG>(c.bottom, c.top + std::max(height, 0)));
    return c;
}

} // namespace

bool GetWindowPixels(HWND hwnd, PixelImage& image, const RECT& part, int* left, int* top)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (left) *left = 0;
    if (top) *top = 0;
    // The outputs are reset before the checks, so a failed call leaves an empty image and no old
    // contents. For a hidden layer the result is also false, but the image has its size and is
    // clear.
    image.width = image.height = 0;
    image.pixels.clear();
    if (!w || w->parent) return false;
    const RECT c = PartInWindow(w, part, 1 << 30, 1 << 30);
    if (left) *left = c.left;
    if (top) *top = c.top;
    image.width = c.right - c.left;
    image.height = c.bottom - c.top;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    return PixelsInto(w, c, image.pixels.data(), size_t(image.width));
}

// Writes into the caller's memory instead of a PixelImage. The stride is in pixels, and out needs
// room for as many rows and columns as area reports, which the two maxima keep in bounds.
bool GetWindowPixels(HWND hwnd, const RECT& part, uint32_t* out, size_t stride, int maxWidth, int maxHeight, RECT* area)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (area) *area = {};
    if (!w || w->parent || !out) return false;
    const RECT c = PartInWindow(w, part, maxWidth, maxHeight);
    if (area) *area = c;
    return PixelsInto(w, c, out, stride);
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
            // Returning here skips both the sync and the repaint. The handle is already deleted by
            // then, because ownership passed to the window either way.
            if (w->hasRegion && w->region == next) return 1; // the same outline: nothing changes
            w->region = next;
            w->hasRegion = true;
        } else {
            // Removing a region that isn't there changes nothing, but counts as success.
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
        // The child's rectangle is already in the parent's client coordinates. The parent is
        // invalidated with erase, so it repaints what a new outline uncovers.
        if (redraw) InvalidateInternal(w->parent, parentArea, true, 0);
    } else if (redraw) {
        // A top-level window's pixels are still in its store or layer, so showing them again with
        // the new outline is enough and no WM_PAINT is needed.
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
        // A window without a region gives ERROR, which differs from a window whose region is
        // empty: that gives NULLREGION.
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
    // The kind follows from the number of rectangles; the empty case was settled above.
    return w->region.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// [SECTION] buffered painting ----------------------------------------------------------------------------------
struct PaintBufferObject {
    // Borrowed from the caller: it has to stay valid until EndBufferedPaint, which draws to it but
    // does not delete it.
    HDC target = nullptr;
    HDC dc = nullptr; // a memory DC with the buffer's top-down 32-bit DIB section
    HBITMAP bitmap = nullptr;
    // What the memory DC held before the buffer was selected; put back so the bitmap can be
    // deleted.
    HGDIOBJ old = nullptr;
    // The painted area in the target's coordinates, which are also the ones used to draw on the
    // buffer.
    RECT rect;
    // Points into the bitmap's own memory and is valid as long as the bitmap exists.
    uint32_t* pixels = nullptr;
};

namespace {
std::mutex g_buffersMutex;
std::unordered_set<PaintBufferObject*>& Buffers()
{
    static std::unordered_set<PaintBufferObject*> set;
    return set;
}
// A buffer handle is the object's address, so it is looked up in the set before it is used. An
// ended or unknown handle gives null instead of being read.
PaintBufferObject* LiveBuffer(HPAINTBUFFER b)
{
    std::lock_guard l(g_buffersMutex);
    return Buffers().count(b) ? b : nullptr;
}
} // namespace

HPAINTBUFFER BeginBufferedPaint(HDC target, const RECT* rect, BP_BUFFERFORMAT, BP_PAINTPARAMS*, HDC* paintDC)
{
    // Cleared first, so the caller sees a null DC on each failure after this.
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
    // Lets the caller draw with the target's coordinates: for a rectangle starting at x 100,
    // logical 100 lands on the buffer's first column.
    SetWindowOrgEx(b->dc, rect->left, rect->top, nullptr);
    *paintDC = b->dc;
    std::lock_guard l(g_buffersMutex);
    Buffers().insert(b.get());
    // The handle now owns the object; EndBufferedPaint is what frees it, whether or not the result
    // is drawn.
    return b.release();
}

BOOL BufferedPaintSetAlpha(HPAINTBUFFER buffer, const RECT* rect, BYTE alpha)
{
    PaintBufferObject* b = LiveBuffer(buffer);
    if (!b) return FALSE;
    const int w = b->rect.Width(), h = b->rect.Height();
    // The rectangle comes in target coordinates and is moved to the buffer's corner; null means
    // the whole buffer. It is then cut to the buffer, so nothing is written outside it.
    RECT r = rect ? RECT{rect->left - b->rect.left, rect->top - b->rect.top, rect->right - b->rect.left, rect->bottom - b->rect.top}
                  : RECT{0, 0, w, h};
    r.left = std::max<int>(r.left, 0);
    r.top = std::max<int>(r.top, 0);
    r.right = std::min<int>(r.right, w);
    r.bottom = std::min<int>(r.bottom, h);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t& p = b->pixels[size_t(y) * size_t(w) + size_t(x)];
            // Just the top byte is replaced. The colour channels stay as drawn and are not scaled
            // to the new alpha.
            p = (p & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        }
    return TRUE;
}

uint32_t* GetBufferedPaintBits(HPAINTBUFFER buffer, int* rowPixels)
{
    PaintBufferObject* b = LiveBuffer(buffer);
    if (!b) return nullptr;
    // Rows of 32-bit pixels need no padding, so the row length is simply the width. The returned
    // pointer is valid until EndBufferedPaint.
    if (rowPixels) *rowPixels = b->rect.Width();
    return b->pixels;
}

BOOL EndBufferedPaint(HPAINTBUFFER buffer, BOOL update)
{
    {
        std::lock_guard l(g_buffersMutex);
        // Removing the handle and testing it are one step under the lock, so of two calls for the
        // same buffer just one goes on to free it.
        if (!Buffers().erase(buffer)) return FALSE;
    }
    std::unique_ptr<PaintBufferObject> b(buffer);
    const RECT& r = b->rect;
    // Source and target use the same coordinates because BeginBufferedPaint moved the buffer's
    // window origin. With update FALSE the drawing is thrown away.
    if (update) BitBlt(b->target, r.left, r.top, r.Width(), r.Height(), b->dc, r.left, r.top, SRCCOPY);
    SelectObject(b->dc, b->old);
    DeleteDC(b->dc);
    DeleteObject(b->bitmap);
    return TRUE;
}

} // namespace win
