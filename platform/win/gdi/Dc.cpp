// Device contexts: memory DCs and DCs over caller-owned surfaces, their drawing state, SaveDC and
// RestoreDC, coordinate origins and clipping.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace win::gdi {

// Creates device contexts, keeps their state and works out where drawing may land. A DC is
// registered on creation, and the entry points taking a handle resolve it through LookupDc, so an
// unknown handle gives a failure value. Setters change the current state `st`; SaveDC copies it
// onto a stack and RestoreDC moves a copy back, with object references kept in step by AddRefState
// and ReleaseState. Clip changes go through WritableClip or reset the clip, and they set
// `effectiveDirty`, after which Dc::Clip rebuilds the cached region that visibility tests and clip
// results read.
Bitmap* DefaultBitmap();
bool IsDcBrush(const GdiObject* o);
bool IsDcPen(const GdiObject* o);
Brush* SystemBrush(int index);
void AddRefState(DcState& s, Dc* dc);
void ReleaseState(DcState& s);

namespace {
// Screen values shared by the whole process: GetDeviceCaps reads them for whichever DC is asked,
// and SetScreenDeviceCaps replaces them.
std::atomic<int> g_dpiX{96}, g_dpiY{96}, g_screenW{1920}, g_screenH{1080};

// The deleter pairs pixman_region32_fini with delete, so the rectangles a region holds go away
// with its last owner, be it the current state or a saved one.
std::shared_ptr<pixman_region32_t> NewRegion()
{
    auto* r = new pixman_region32_t;
    pixman_region32_init(r);
    return std::shared_ptr<pixman_region32_t>(r, [](pixman_region32_t* p) {
        pixman_region32_fini(p);
        delete p;
    });
}

// The clip region of the current state, made private to it (copy on write) for changing.
pixman_region32_t* WritableClip(Dc* d)
{
    // A use count above 1 means a saved state still holds the same region. Changing it in place
    // would alter what RestoreDC brings back, so the current state gets its own copy first. With
    // no clip yet the result is an empty region, and the caller has to fill it and set `hasClip`.
    if (!d->st.clip || d->st.clip.use_count() > 1) {
        auto fresh = NewRegion();
        if (d->st.clip) pixman_region32_copy(fresh.get(), d->st.clip.get());
        d->st.clip = fresh;
    }
    // Set here, before the caller has changed the region, so Clip() must not be called between
    // this and the end of the change.
    d->effectiveDirty = true;
    return d->st.clip.get();
}

void SurfaceBounds(Dc* d, pixman_region32_t* out)
{
    const SurfaceInfo s = d->Surface();
    SetRect(out, 0, 0, s.width, s.height);
}
} // namespace

// Intersects the surface bounds, the clip region and the system clip, all in device pixels, and
// keeps the result until `effectiveDirty` is set again. Code that changes one of the three must
// set that flag, or drawing goes on with the old region. The pointer leads to the DC's own member,
// so a later call may change what it shows.
const pixman_region32_t* Dc::Clip()
{
    if (effectiveDirty) {
        SurfaceBounds(this, &effective);
        if (st.hasClip && st.clip) pixman_region32_intersect(&effective, &effective, st.clip.get());
        if (hasSystemClip) pixman_region32_intersect(&effective, &effective, &systemClip);
        effectiveDirty = false;
    }
    return &effective;
}

Dc* LookupDc(HDC dc) { return Lookup<Dc>(dc, OBJ_DC); }

// Stricter than LookupDc: the surface must also have 32 bits per pixel and a pixel pointer. On
// those two failures `out` has already been filled, so callers go by the returned pointer.
Dc* LookupTarget(HDC dc, SurfaceInfo& out)
{
    Dc* d = LookupDc(dc);
    if (!d) return nullptr;
    out = d->Surface();
    if (out.bitCount != 32 || !out.scan0) return nullptr;
    return d;
}

Brush* ResolveBrush(Dc* dc, HBRUSH brush)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // Small handle values are system colour indexes plus one, as window class brushes use them:
    // COLOR_WINDOW + 1 is 6 and gives SystemBrush(5). The test comes before Lookup because such a
    // value is no object handle.
    if (v >= 1 && v <= 31) return SystemBrush(int(v - 1));
    Brush* b = Lookup<Brush>(brush, OBJ_BRUSH);
    if (b && dc && IsDcBrush(b)) b->color = dc->st.dcBrushColor;
    return b;
}

// The stock DC pen has no colour of its own for one DC, so a pen with this DC's colour is built in
// `storage`. The returned pointer may lead there, so `storage` must live as long as the result is
// used.
Pen* CurrentPen(Dc* dc, Pen& storage)
{
    Pen* p = dc->st.pen;
    if (p && IsDcPen(p)) {
        storage = Pen();
        storage.color = dc->st.dcPenColor;
        return &storage;
    }
    return p;
}

// Works as CurrentPen does: for the DC brush the result points into the caller's `storage`,
// otherwise at the selected brush itself.
Brush* CurrentBrush(Dc* dc, Brush& storage)
{
    Brush* b = dc->st.brush;
    if (b && IsDcBrush(b)) {
        storage = Brush();
        storage.color = dc->st.dcBrushColor;
        return &storage;
    }
    return b;
}

Font* CurrentFont(Dc* dc) { return dc->st.font ? dc->st.font : DefaultGuiFont(); }

namespace {
Dc* NewDc(bool memory)
{
    auto* d = new Dc();
    d->memory = memory;
    d->st.pen = static_cast<Pen*>(static_cast<PenObject*>(GetStockObject(BLACK_PEN)));
    d->st.brush = static_cast<Brush*>(static_cast<BrushObject*>(GetStockObject(WHITE_BRUSH)));
    d->st.font = static_cast<Font*>(static_cast<FontObject*>(GetStockObject(SYSTEM_FONT)));
    d->st.bitmap = memory ? DefaultBitmap() : nullptr;
    // References are taken once the four objects are in place, matching the ReleaseState that
    // DeleteDC or RestoreDC later runs on this state.
    AddRefState(d->st, d);
    RegisterObject(d, OBJ_DC);
    return d;
}
} // namespace

} // namespace win::gdi

namespace win {
using namespace gdi;

HDC CreateCompatibleDC(HDC dc)
{
    // A null handle is accepted and an invalid one refused. Nothing is copied from `dc`; the new
    // DC starts with the default bitmap and stock objects.
    if (dc && !LookupDc(dc)) return nullptr;
    return NewDc(true);
}

HDC CreateSurfaceDC(void* bits, int width, int height, int stride, bool topDown)
{
    // The same tests as in SetSurfaceDCBits, made before the DC exists, so the call below cannot
    // refuse the arguments and leave a DC without a surface. A width of 100 needs a stride of at
    // least 400, and the stride must be a multiple of 4.
    if (!bits || width <= 0 || height <= 0 || stride < width * 4 || (stride & 3)) return nullptr;
    Dc* d = NewDc(false);
    SetSurfaceDCBits(d, bits, width, height, stride, topDown);
    return d;
}

BOOL SetSurfaceDCBits(HDC dc, void* bits, int width, int height, int stride, bool topDown)
{
    Dc* d = LookupDc(dc);
    // Memory DCs are refused because their pixels come from the selected bitmap, not from
    // `external`.
    if (!d || d->memory || !bits || width <= 0 || height <= 0 || stride < width * 4 || (stride & 3)) return FALSE;
    SurfaceInfo s;
    s.width = width;
    s.height = height;
    s.bitCount = 32;
    // scan0 is the top row on screen, which in a bottom-up buffer is the last row in memory. With
    // height 3 and stride 400 it is bits + 800 and the pitch is -400, so adding the pitch moves
    // one row down in both layouts. The product is taken in ptrdiff_t so that it does not overflow
    // int.
    s.scan0 = topDown ? static_cast<uint8_t*>(bits) : static_cast<uint8_t*>(bits) + ptrdiff_t(height - 1) * stride;
    s.pitch = topDown ? stride : -stride;
    d->external = s;
    // The clip was in pixels of the former surface and is dropped. The system clip and the clips
    // in saved states stay as they are.
    d->st.hasClip = false;
    d->st.clip.reset();
    d->effectiveDirty = true;
    return TRUE;
}

// Limits drawing to the union of the rectangles, in device pixels. A count of 0 is valid and
// leaves an empty system clip, which hides everything; to lift the limit call SetDCSystemClip with
// a null region. Empty or reversed rectangles are left out.
BOOL SetDCSystemClipRects(HDC dc, const RECT* rects, int count)
{
    Dc* d = LookupDc(dc);
    if (!d || count < 0 || (count > 0 && !rects)) return FALSE;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        if (rects[i].right > rects[i].left && rects[i].bottom > rects[i].top)
            boxes.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    // The old region is released first because pixman_region32_init_rects overwrites the structure
    // without freeing what it held. If it fails, an empty region takes its place, so the DC draws
    // nothing rather than ignoring the limit.
    pixman_region32_fini(&d->systemClip);
    if (!pixman_region32_init_rects(&d->systemClip, boxes.data(), int(boxes.size()))) pixman_region32_init(&d->systemClip);
    d->hasSystemClip = true;
    d->effectiveDirty = true;
    return TRUE;
}

BOOL SetDCSystemClip(HDC dc, HRGN region)
{
    Dc* d = LookupDc(dc);
    if (!d) return FALSE;
    // Null lifts the limit. A handle that is not a region leaves the present limit in force and
    // returns FALSE.
    if (!region) {
        d->hasSystemClip = false;
    } else {
        Region* r = Lookup<Region>(region, OBJ_REGION);
        if (!r) return FALSE;
        pixman_region32_copy(&d->systemClip, &r->rgn);
        d->hasSystemClip = true;
    }
    d->effectiveDirty = true;
    return TRUE;
}

void SetDCWindow(HDC dc, HWND window)
{
    if (Dc* d = LookupDc(dc)) d->window = window;
}

HWND WindowFromDC(HDC dc)
{
    Dc* d = LookupDc(dc);
    return d ? d->window : nullptr;
}

// Succeeds for any bit depth as long as there are pixels, where LookupTarget insists on 32 bits.
// For a valid DC `info` is filled even when the answer is false.
bool GetDCSurface(HDC dc, SurfaceInfo& info)
{
    Dc* d = LookupDc(dc);
    if (!d) return false;
    info = d->Surface();
    return info.scan0 != nullptr;
}

bool GetBitmapSurface(HBITMAP bitmap, SurfaceInfo& info)
{
    Bitmap* b = Lookup<Bitmap>(bitmap, OBJ_BITMAP);
    if (!b) return false;
    info = b->Surface();
    return true;
}

BOOL FillSurfaceRect(HDC dc, const RECT& rect, uint32_t value)
{
    SurfaceInfo s;
    Dc* d = LookupTarget(dc, s);
    if (!d) return FALSE;
    // Converted in 64 bits so that large coordinates plus an origin do not wrap, then ordered, so
    // a rectangle with swapped corners fills the same area.
    const int64_t l = std::min(d->DevX64(rect.left), d->DevX64(rect.right)), r = std::max(d->DevX64(rect.left), d->DevX64(rect.right));
    const int64_t t = std::min(d->DevY64(rect.top), d->DevY64(rect.bottom)), b = std::max(d->DevY64(rect.top), d->DevY64(rect.bottom));
    FillClipped(d, s, l, t, r, b, value);
    return TRUE;
}

void SetScreenDeviceCaps(int dpiX, int dpiY, int width, int height)
{
    // A value of zero or less leaves that setting as it was, so a caller can change one alone.
    if (dpiX > 0) g_dpiX = dpiX;
    if (dpiY > 0) g_dpiY = dpiY;
    if (width > 0) g_screenW = width;
    if (height > 0) g_screenH = height;
}

// Returns the old sink and, through `previousContext`, its context, so a caller can put both back
// afterwards. A null sink clears the context too. For an invalid DC the result is also null, and
// `previousContext` is not written.
TextCoverageSink SetTextCoverageSink(HDC dc, TextCoverageSink sink, void* context, void** previousContext)
{
    Dc* d = LookupDc(dc);
    if (!d) return nullptr;
    TextCoverageSink old = d->sink;
    if (previousContext) *previousContext = d->sinkContext;
    d->sink = sink;
    d->sinkContext = sink ? context : nullptr;
    return old;
}

// Swaps the pointer stored under `mark` and returns the old one. `mark` is used directly as an
// array index, so it must be a real DcMark value.
void* SetDcMark(HDC dc, DcMark mark, void* value)
{
    Dc* d = LookupDc(dc);
    if (!d) return nullptr;
    void*& slot = d->marks[size_t(mark)];
    void* old = slot;
    slot = value;
    return old;
}

void* GetDcMark(HDC dc, DcMark mark)
{
    Dc* d = LookupDc(dc);
    return d ? d->marks[size_t(mark)] : nullptr;
}

BOOL DeleteDC(HDC dc)
{
    Dc* d = LookupDc(dc);
    if (!d) return FALSE;
    // The handle stops resolving before the state is torn down. Then the references of the saved
    // levels are released as well as the current ones, since SaveDC took a set for each level.
    UnregisterObject(d);
    for (auto& s : d->saved) ReleaseState(s);
    ReleaseState(d->st);
    delete d;
    return TRUE;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    Dc* d = LookupDc(dc);
    if (!d) return nullptr;
    switch (type) {
    case OBJ_PEN: return d->st.pen;
    case OBJ_BRUSH: return d->st.brush;
    case OBJ_FONT: return d->st.font;
    case OBJ_BITMAP: return d->st.bitmap;
    default: return nullptr;
    }
}

int SaveDC(HDC dc)
{
    Dc* d = LookupDc(dc);
    if (!d) return 0;
    // The copy shares the clip region with the current state, which is what makes WritableClip
    // copy it at the next change. The references are added to the copy, so both states own theirs.
    // The result is the 1-based level that RestoreDC accepts.
    d->saved.push_back(d->st);
    AddRefState(d->saved.back(), d);
    return int(d->saved.size());
}

BOOL RestoreDC(HDC dc, int savedDC)
{
    Dc* d = LookupDc(dc);
    if (!d || savedDC == 0) return FALSE;
    const int levels = int(d->saved.size());
    // Positive values name a level and negative ones count back from the top. With 3 saved levels,
    // -1 gives 3 and -3 gives 1, while -4 gives 0 and is refused below.
    const int target = savedDC > 0 ? savedDC : levels + 1 + savedDC;
    if (target < 1 || target > levels) return FALSE;
    // Order matters here: the current state gives up its references before it is overwritten, and
    // the target's references move into it with the contents. That is why the release loop starts
    // one level above the target, while resize drops the target level too.
    ReleaseState(d->st);
    d->st = std::move(d->saved[size_t(target - 1)]);
    for (size_t i = size_t(target); i < d->saved.size(); ++i) ReleaseState(d->saved[i]);
    d->saved.resize(size_t(target - 1));
    // Done after the releases, so that the restored bitmap names this DC as its holder. The
    // surface may have changed with the bitmap, hence the dirty flag as well.
    if (d->st.bitmap) d->st.bitmap->selectedIn = d;
    d->effectiveDirty = true;
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    // A null handle is allowed and gets the same answers as a valid DC.
    if (dc && !LookupDc(dc)) return 0;
    switch (index) {
    case HORZRES: return g_screenW;
    case VERTRES: return g_screenH;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX: return g_dpiX;
    case LOGPIXELSY: return g_dpiY;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800 | 0x0200 | 0x0400; // bitblt, bitmap64, stretchblt, stretchdib, dibtodev
    case SHADEBLENDCAPS: return 0x3F;                                     // constant and per-pixel alpha, gradients
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
#define DC_OR(fail)        \
    Dc* d = LookupDc(dc);  \
    if (!d) return fail;

// Origins and converted points that would leave the int range stop at its ends.
namespace {
// Sets (`relative` false) or moves (`relative` true) one of the DC's origins.
BOOL changeOrigin(HDC dc, POINT DcState::*origin, bool relative, int x, int y, POINT* previous)
{
    DC_OR(FALSE)
    POINT& o = d->st.*origin;
    if (previous) *previous = o;
    // The sum is formed in 64 bits and held to the int range: an origin of 2147483640 moved by 100
    // stops at 2147483647 instead of wrapping. The old value was handed out above, before this
    // line replaces it.
    o = relative ? POINT{SaturateInt(int64_t(o.x) + x), SaturateInt(int64_t(o.y) + y)} : POINT{x, y};
    return TRUE;
}

BOOL readOrigin(HDC dc, POINT DcState::*origin, POINT* out)
{
    DC_OR(FALSE)
    if (out) *out = d->st.*origin;
    return TRUE;
}
} // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) { return changeOrigin(dc, &DcState::viewportOrg, false, x, y, previous); }
BOOL GetViewportOrgEx(HDC dc, POINT* origin) { return readOrigin(dc, &DcState::viewportOrg, origin); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) { return changeOrigin(dc, &DcState::viewportOrg, true, dx, dy, previous); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) { return changeOrigin(dc, &DcState::windowOrg, false, x, y, previous); }
BOOL GetWindowOrgEx(HDC dc, POINT* origin) { return readOrigin(dc, &DcState::windowOrg, origin); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous) { return changeOrigin(dc, &DcState::windowOrg, true, dx, dy, previous); }
BOOL LPtoDP(HDC dc, POINT* points, int count)
{
    DC_OR(FALSE)
    for (int i = 0; i < count; ++i) points[i] = POINT{SaturateInt(d->DevX64(points[i].x)), SaturateInt(d->DevY64(points[i].y))};
    return TRUE;
}
BOOL DPtoLP(HDC dc, POINT* points, int count)
{
    // The inverse of LPtoDP. With the viewport origin at 10 and the window origin at 3 the offset
    // is 7, so device x 20 becomes logical 13.
    DC_OR(FALSE)
    const int64_t offX = int64_t(d->st.viewportOrg.x) - d->st.windowOrg.x, offY = int64_t(d->st.viewportOrg.y) - d->st.windowOrg.y;
    for (int i = 0; i < count; ++i) points[i] = POINT{SaturateInt(points[i].x - offX), SaturateInt(points[i].y - offY)};
    return TRUE;
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous)
{
    DC_OR(FALSE)
    if (previous) *previous = d->st.brushOrg;
    d->st.brushOrg = POINT{x, y};
    return TRUE;
}

namespace {
// One field of the DC's current state: the setters give the old value, `fail` for a handle that
// is no DC or (with `valid`) a value out of range.
template<class T> T ExchangeState(HDC dc, T DcState::*field, T value, T fail, bool valid = true)
{
    Dc* d = LookupDc(dc);
    // An invalid value leaves the state untouched and returns the same `fail` as a bad handle:
    // SetROP2 with 17, one past R2_WHITE, returns 0.
    if (!d || !valid) return fail;
    const T old = d->st.*field;
    d->st.*field = value;
    return old;
}
template<class T> T ReadState(HDC dc, T DcState::*field, T fail)
{
    Dc* d = LookupDc(dc);
    return d ? d->st.*field : fail;
}
} // namespace

int SetROP2(HDC dc, int mode) { return ExchangeState(dc, &DcState::rop2, mode, 0, mode >= R2_BLACK && mode <= R2_WHITE); }
int GetROP2(HDC dc) { return ReadState(dc, &DcState::rop2, 0); }
int SetBkMode(HDC dc, int mode) { return ExchangeState(dc, &DcState::bkMode, mode, 0, mode == TRANSPARENT || mode == OPAQUE); }
int GetBkMode(HDC dc) { return ReadState(dc, &DcState::bkMode, 0); }
COLORREF SetBkColor(HDC dc, COLORREF color) { return ExchangeState(dc, &DcState::bkColor, color, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return ReadState(dc, &DcState::bkColor, CLR_INVALID); }
COLORREF SetTextColor(HDC dc, COLORREF color) { return ExchangeState(dc, &DcState::textColor, color, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return ReadState(dc, &DcState::textColor, CLR_INVALID); }
UINT SetTextAlign(HDC dc, UINT align) { return ExchangeState(dc, &DcState::textAlign, align, UINT(GDI_ERROR)); }
UINT GetTextAlign(HDC dc) { return ReadState(dc, &DcState::textAlign, UINT(GDI_ERROR)); }
int SetStretchBltMode(HDC dc, int mode)
{
    return ExchangeState(dc, &DcState::stretchMode, mode, 0, mode >= BLACKONWHITE && mode <= HALFTONE);
}
int GetStretchBltMode(HDC dc) { return ReadState(dc, &DcState::stretchMode, 0); }
int SetPolyFillMode(HDC dc, int mode) { return ExchangeState(dc, &DcState::polyFill, mode, 0, mode == ALTERNATE || mode == WINDING); }
int GetPolyFillMode(HDC dc) { return ReadState(dc, &DcState::polyFill, 0); }
COLORREF SetDCBrushColor(HDC dc, COLORREF color) { return ExchangeState(dc, &DcState::dcBrushColor, color, CLR_INVALID); }
COLORREF SetDCPenColor(HDC dc, COLORREF color) { return ExchangeState(dc, &DcState::dcPenColor, color, CLR_INVALID); }
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    DC_OR(FALSE)
    if (previous) *previous = d->st.position;
    d->st.position = POINT{x, y};
    return TRUE;
}
BOOL GetCurrentPositionEx(HDC dc, POINT* position)
{
    DC_OR(FALSE)
    if (position) *position = d->st.position;
    return TRUE;
}
// The failure value is the lowest int, because 0 and small negative spacings are ordinary old
// values.
int SetTextCharacterExtra(HDC dc, int extra) { return ExchangeState(dc, &DcState::charExtra, extra, int(0x80000000)); }
BOOL GdiFlush() { return TRUE; }

// [SECTION] clipping --------------------------------------------------------------------------
namespace {
// The type describes the effective clip, so the surface bounds and the system clip count in what
// the clip functions return.
int ClipResult(Dc* d) { return RegionType(d->Clip()); }

// The current clip as a region: the clip region, or the whole surface without one.
void CurrentClipOrSurface(Dc* d, pixman_region32_t* out)
{
    if (d->st.hasClip && d->st.clip) pixman_region32_copy(out, d->st.clip.get());
    else SurfaceBounds(d, out);
}
} // namespace

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    DC_OR(ERROR)
    Region* r = Lookup<Region>(region, OBJ_REGION);
    // Without a region only RGN_COPY has a meaning: it removes the clip, so drawing is again
    // limited by the surface and the system clip alone.
    if (!r) {
        if (mode != RGN_COPY) return ERROR;
        d->st.hasClip = false;
        d->st.clip.reset();
        d->effectiveDirty = true;
        return ClipResult(d);
    }
    pixman_region32_t current;
    pixman_region32_init(&current);
    // A separate copy is needed because WritableClip hands back the region about to be
    // overwritten, and with no clip set that one is empty while the combination must start from
    // the whole surface.
    CurrentClipOrSurface(d, &current);
    pixman_region32_t* clip = WritableClip(d);
    switch (mode) {
    // The region is used as it stands, in device pixels; the DC's origins are not applied to it,
    // and moving them later does not move the clip.
    case RGN_COPY: pixman_region32_copy(clip, &r->rgn); break;
    case RGN_AND: pixman_region32_intersect(clip, &current, &r->rgn); break;
    case RGN_OR: pixman_region32_union(clip, &current, &r->rgn); break;
    case RGN_DIFF: pixman_region32_subtract(clip, &current, &r->rgn); break;
    // Exclusive or is built from two differences and a union: [0,10) with [5,15) gives [0,5) and
    // [10,15).
    case RGN_XOR: {
        pixman_region32_t a, b;
        pixman_region32_init(&a);
        pixman_region32_init(&b);
        pixman_region32_subtract(&a, &current, &r->rgn);
        pixman_region32_subtract(&b, &r->rgn, &current);
        pixman_region32_union(clip, &a, &b);
        pixman_region32_fini(&a);
        pixman_region32_fini(&b);
        break;
    }
    default: pixman_region32_fini(&current); return ERROR;
    }
    pixman_region32_fini(&current);
    d->st.hasClip = true;
    return ClipResult(d);
}

// Returns 1 with a copy of the clip, 0 when none is set, which leaves `region` unchanged, and -1
// for a bad handle. The system clip is not part of the answer.
int GetClipRgn(HDC dc, HRGN region)
{
    DC_OR(-1)
    Region* r = Lookup<Region>(region, OBJ_REGION);
    if (!r) return -1;
    if (!d->st.hasClip || !d->st.clip) return 0;
    pixman_region32_copy(&r->rgn, d->st.clip.get());
    return 1;
}

namespace {
// Combines the current clip (or the whole surface) with a logical rectangle.
int combineClipRect(HDC dc, int left, int top, int right, int bottom,
                    pixman_bool_t (*combine)(pixman_region32_t*, const pixman_region32_t*, const pixman_region32_t*))
{
    DC_OR(ERROR)
    pixman_region32_t current, rect;
    pixman_region32_init(&current);
    pixman_region32_init(&rect);
    CurrentClipOrSurface(d, &current);
    SetRect(&rect, d->DevX(left), d->DevY(top), d->DevX(right), d->DevY(bottom));
    // `current` was copied before WritableClip is called, as in ExtSelectClipRgn. On a 100 by 100
    // surface with no clip, excluding the left half therefore leaves x 50 to 100.
    combine(WritableClip(d), &current, &rect);
    pixman_region32_fini(&current);
    pixman_region32_fini(&rect);
    d->st.hasClip = true;
    return ClipResult(d);
}
} // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return combineClipRect(dc, left, top, right, bottom, pixman_region32_intersect);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return combineClipRect(dc, left, top, right, bottom, pixman_region32_subtract);
}

int OffsetClipRgn(HDC dc, int dx, int dy)
{
    // Moves the clip by device pixels. With no clip set nothing moves and the present type is
    // returned.
    DC_OR(ERROR)
    if (d->st.hasClip && d->st.clip) pixman_region32_translate(WritableClip(d), dx, dy);
    return ClipResult(d);
}

int GetClipBox(HDC dc, RECT* rect)
{
    DC_OR(ERROR)
    if (!rect) return ERROR;
    const pixman_region32_t* c = d->Clip();
    const int type = RegionType(c);
    if (type == NULLREGION) {
        *rect = RECT{};
        return NULLREGION;
    }
    // The extents are in device pixels and go back to logical ones by taking off the offset: with
    // an offset of 10, device 0 to 100 is reported as -10 to 90.
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(c));
    *rect = RECT{e->x1 - d->OffX(), e->y1 - d->OffY(), e->x2 - d->OffX(), e->y2 - d->OffY()};
    return type;
}

BOOL RectVisible(HDC dc, const RECT* rect)
{
    DC_OR(FALSE)
    if (!rect) return FALSE;
    int l = d->DevX(rect->left), t = d->DevY(rect->top), r = d->DevX(rect->right), b = d->DevY(rect->bottom);
    // Reversed corners are put in order, since the pixman test needs a proper box. An empty
    // rectangle counts as not visible, and a partial overlap counts as visible.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l == r || t == b) return FALSE;
    pixman_box32_t box{l, t, r, b};
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(d->Clip()), &box) != PIXMAN_REGION_OUT;
}

BOOL PtVisible(HDC dc, int x, int y)
{
    DC_OR(FALSE)
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(d->Clip()), d->DevX(x), d->DevY(y), nullptr);
}

} // namespace win
