// Drawing objects: the handle registry, stock objects, pens, brushes, bitmaps and DIB transfers
// between bitmaps and memory, selection into DCs, deletion and GetObject.

#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace win::gdi {

// [SECTION] handle registry --------------------------------------------------------------------
namespace {
// Guards the registry map. RegisterObject, UnregisterObject and the slow path of ObjectTypeOf take
// it; it is not recursive, so none of them may be called while it is held.
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}
// The map is allocated once and never freed, so an object that is destroyed while the program's
// statics are being torn down can still unregister itself. Access it with RegistryMutex held.
std::unordered_map<const GdiObject*, DWORD>& Registry()
{
    static auto* r = new std::unordered_map<const GdiObject*, DWORD>();
    return *r;
}

// Each thread remembers its last few answers while no object left the registry or changed its
// type (a drawing call looks up the same handles again and again; the table is large and cold).
std::atomic<uint64_t> g_registryChanges{0};
// One remembered answer. It counts as valid while changes still equals g_registryChanges, so a
// single increment of that counter makes the remembered answers of all threads stale without
// touching their memory.
struct RecentType {
    const GdiObject* object = nullptr;
    DWORD type = 0;
    uint64_t changes = 0;
};
// Four slots filled in turn by t_recentNext. Unused slots hold a null object, which cannot match
// because ObjectTypeOf turns null away before searching.
thread_local RecentType t_recent[4];
thread_local unsigned t_recentNext = 0;
} // namespace

// Adding a new address does not raise the change counter: ObjectTypeOf never remembers a miss, so
// no thread can hold a wrong answer for it. Registering a known address again with another type
// does raise it, since the old type may be remembered.
void RegisterObject(GdiObject* object, DWORD type)
{
    std::lock_guard lock(RegistryMutex());
    auto [it, added] = Registry().try_emplace(object, type);
    if (!added && it->second != type) {
        it->second = type;
        g_registryChanges.fetch_add(1);
    }
}

// The counter must rise here because the allocator may hand the same address to a new object of
// another type, and a remembered answer would then name the old type. Unregistering an unknown
// address changes nothing.
void UnregisterObject(GdiObject* object)
{
    std::lock_guard lock(RegistryMutex());
    if (Registry().erase(object)) g_registryChanges.fetch_add(1);
}

// Gives the registered type, or 0 for null and for an address that is not registered. The handle
// is compared as an address and never dereferenced, so a stale handle can be asked about. A hit in
// this thread's slots avoids the lock; a miss reads the map and replaces the oldest slot.
DWORD ObjectTypeOf(const GdiObject* object)
{
    if (!object) return 0;
    const uint64_t changes = g_registryChanges.load();
    for (const RecentType& r : t_recent)
        if (r.object == object && r.changes == changes) return r.type;
    DWORD type = 0;
    uint64_t at = 0;
    {
        std::lock_guard lock(RegistryMutex());
        auto it = Registry().find(object);
        if (it == Registry().end()) return 0;
        type = it->second;
        at = g_registryChanges.load(); // under the lock: no change can slip in between
    }
    // Stored with the counter value read under the lock, not the one read on entry, so that the
    // type and its stamp belong together.
    t_recent[t_recentNext++ % 4] = RecentType{object, type, at};
    return type;
}

// [SECTION] DIB row conversion ----------------------------------------------------------------
void FetchRow32(const uint8_t* row, int bitCount, const RGBQUAD* colors, int x0, int count, uint32_t* out)
{
    auto fromQuad = [](const RGBQUAD& q) { return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16; };
    switch (bitCount) {
    case 32: std::memcpy(out, row + size_t(x0) * 4, size_t(count) * 4); break;
    case 24:
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(x0 + i) * 3;
            // Memory order is blue, green, red, so the first byte becomes the low byte of the
            // result.
            out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        }
        break;
    case 16: // 5-5-5
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(x0 + i) * 2;
            unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
            // Five bits are widened to eight by repeating the top bits at the bottom, so that full
            // intensity stays full: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            out[i] = ((b << 3) | (b >> 2)) | ((g << 3) | (g >> 2)) << 8 | ((r << 3) | (r >> 2)) << 16;
        }
        break;
    case 8:
        for (int i = 0; i < count; ++i) out[i] = fromQuad(colors[row[x0 + i]]);
        break;
    case 4:
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            // Two pixels share a byte, the left one in the high half: x = 4 reads the high four
            // bits of byte 2, x = 5 the low four.
            const uint8_t b = row[x >> 1];
            out[i] = fromQuad(colors[(x & 1) ? (b & 15) : (b >> 4)]);
        }
        break;
    case 1:
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            // The leftmost pixel is the highest bit: x = 10 lies in byte 1 and is shifted down by
            // 7 - 2 = 5.
            out[i] = fromQuad(colors[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        }
        break;
    // An unknown depth yields zero pixels, so out is filled whatever the input.
    default: std::fill(out, out + count, 0u);
    }
}

namespace {

// Stores 32-bit pixels into a 32- or 24-bit row; palette rows are not written (false).
bool StoreRow32(uint8_t* row, int bitCount, int x0, int count, const uint32_t* in)
{
    if (bitCount == 32) {
        std::memcpy(row + size_t(x0) * 4, in, size_t(count) * 4);
        return true;
    }
    if (bitCount == 24) {
        for (int i = 0; i < count; ++i) {
            uint8_t* p = row + size_t(x0 + i) * 3;
            p[0] = uint8_t(in[i]);
            p[1] = uint8_t(in[i] >> 8);
            p[2] = uint8_t(in[i] >> 16);
        }
        return true;
    }
    // Depths of 16 bits and below end here with the row untouched. GetDIBits and SetDIBits take
    // false as the signal to stop.
    return false;
}

constexpr int kMaxDimension = 32767 * 2; // larger bitmaps are refused rather than allocated
// Checked on top of the side limit, because two permitted sides can still multiply to too much: at
// 65534 pixels and 32 bits a row takes 262136 bytes, so 8192 rows pass and 8193 are refused.
constexpr size_t kMaxBytes = size_t(1) << 31;

// Rows are padded to a multiple of four bytes. Ten pixels of 24 bits are 240 bits: (240 + 31) / 32
// = 8 words, so 32 bytes, the last two of them padding.
int StrideOf(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

bool ValidBitCount(int bitCount) { return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32; }

// Common constructor of bitmaps. Returns null for a side that is zero, negative or too large, for
// an unsupported depth and for too many bytes. Pixels start as zero. The caller receives a
// registered object with no references, which DeleteObject can destroy at once.
Bitmap* NewBitmap(int width, int height, int bitCount, bool topDown, bool dib)
{
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension || !ValidBitCount(bitCount)) return nullptr;
    const int stride = StrideOf(width, bitCount);
    const size_t bytes = size_t(stride) * size_t(height);
    if (bytes > kMaxBytes) return nullptr;
    auto* b = new Bitmap();
    b->width = width;
    b->height = height;
    b->bitCount = bitCount;
    b->stride = stride;
    b->topDown = topDown;
    b->dib = dib;
    b->storage.assign(bytes, 0);
    // bits points into storage, so storage must not be resized or reassigned after this.
    b->bits = b->storage.data();
    // A 1-bit bitmap gets entry 1 set to white here; CreateDIBSection afterwards overwrites the
    // entries its caller supplies.
    if (bitCount == 1) {
        b->colorCount = 2;
        b->colors[1] = RGBQUAD{255, 255, 255, 0};
    }
    RegisterObject(b, OBJ_BITMAP);
    return b;
}

// Number of palette entries that follow the header. Zero or an oversized biClrUsed means the full
// table: at 8 bits, 16 gives 16, while 0 and 300 give 256. Depths above 8 have none.
int ColorTableSize(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8) return 0;
    const int full = 1 << h.biBitCount;
    return h.biClrUsed && int(h.biClrUsed) < full ? int(h.biClrUsed) : full;
}

// Source rows of a DIB in memory: (info, bits) -> row pointer by DIB scan (0 = first in memory).
struct DibView {
    const uint8_t* bits = nullptr;
    int width = 0, height = 0, bitCount = 0, stride = 0;
    bool topDown = false;
    RGBQUAD colors[256] = {};
    // ViewOf reports refusal by leaving bits null, so a view must pass this test before its rows
    // are read; the depth is checked here and not in ViewOf.
    bool Valid() const { return bits && width > 0 && height > 0 && ValidBitCount(bitCount); }
    // Row by top-based y.
    const uint8_t* RowTop(int y) const { return bits + size_t(topDown ? y : height - 1 - y) * stride; }
};

// Describes the caller's memory without copying the pixels, so the view is usable as long as that
// memory is. The palette is copied.
DibView ViewOf(const void* bits, const BITMAPINFO* info)
{
    DibView v;
    if (!bits || !info) return v;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return v;
    // The smallest LONG is refused because its negation does not fit, and the height is negated
    // below for top-down images.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min()) return v;
    v.bits = static_cast<const uint8_t*>(bits);
    v.width = h.biWidth;
    v.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    v.topDown = h.biHeight < 0;
    v.bitCount = h.biBitCount;
    v.stride = StrideOf(v.width, v.bitCount);
    const int n = ColorTableSize(h);
    // Entries beyond the supplied table stay black, so a pixel index past biClrUsed still reads a
    // defined colour.
    for (int i = 0; i < n; ++i) v.colors[i] = info->bmiColors[i];
    return v;
}

} // namespace

// Exposed to Blit.cpp through these two functions.
bool DibRowsFromInfo(const void* bits, const BITMAPINFO* info, int& width, int& height, int& bitCount, int& stride, bool& topDown, RGBQUAD* colors)
{
    DibView v = ViewOf(bits, info);
    if (!v.Valid()) return false;
    width = v.width;
    height = v.height;
    bitCount = v.bitCount;
    stride = v.stride;
    topDown = v.topDown;
    // Copies all 256 entries whatever the depth, so colors must have room for that many. On
    // failure none of the outputs is written.
    std::memcpy(colors, v.colors, sizeof(v.colors));
    return true;
}

// [SECTION] stock objects ---------------------------------------------------------------------
namespace {
// The array is indexed directly by the stock numbers up to DC_PEN (19); slots 9 and 15 stay null.
// The default bitmap has number 21, beyond the array, and so a field of its own. The system colour
// brushes are filled in on demand by SystemBrush.
struct Stock {
    GdiObject* objects[20] = {};
    Bitmap* defaultBitmap = nullptr;
    Brush* sysBrushes[COLOR_ENDCOLORS + 1] = {};
};

Pen* MakePen(UINT style, int width, COLORREF color, bool stock)
{
    auto* p = new Pen();
    p->style = style;
    // Zero and negative widths become 1, so a pen is at least one pixel wide.
    p->width = width < 1 ? 1 : width;
    p->color = color & 0x00FFFFFF ? color : color; // the high byte is kept for callers that read it back
    p->stock = stock;
    RegisterObject(p, OBJ_PEN);
    return p;
}

Brush* MakeBrush(UINT style, COLORREF color, int hatch, bool stock)
{
    auto* b = new Brush();
    b->style = style;
    b->color = color;
    b->hatch = hatch;
    b->stock = stock;
    RegisterObject(b, OBJ_BRUSH);
    return b;
}

// The face name must be shorter than LF_FACESIZE, since it is copied without a length check and
// the zeroed rest of the array serves as its terminator.
Font* MakeStockFont(int height, const char16_t* face, int weight)
{
    auto* f = new Font();
    f->log.lfHeight = height;
    f->log.lfWeight = weight;
    std::u16string_view name(face);
    std::copy(name.begin(), name.end(), f->log.lfFaceName);
    f->stock = true;
    RegisterObject(f, OBJ_FONT);
    return f;
}

// Built on first use; the language runs the initialiser once even when threads arrive together.
// The table is never freed, so stock handles stay valid until the process ends. Nothing called
// inside the initialiser may call Stocks() again, as it would re-enter an unfinished static.
Stock& Stocks()
{
    static Stock* s = [] {
        auto* st = new Stock();
        st->objects[WHITE_BRUSH] = MakeBrush(BS_SOLID, RGB(255, 255, 255), 0, true);
        st->objects[LTGRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(192, 192, 192), 0, true);
        st->objects[GRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(128, 128, 128), 0, true);
        st->objects[DKGRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(64, 64, 64), 0, true);
        st->objects[BLACK_BRUSH] = MakeBrush(BS_SOLID, 0, 0, true);
        st->objects[NULL_BRUSH] = MakeBrush(BS_NULL, 0, 0, true);
        st->objects[WHITE_PEN] = MakePen(PS_SOLID, 1, RGB(255, 255, 255), true);
        st->objects[BLACK_PEN] = MakePen(PS_SOLID, 1, 0, true);
        st->objects[NULL_PEN] = MakePen(PS_NULL, 1, 0, true);
        Font* system = MakeStockFont(16, u"System", FW_BOLD);
        Font* gui = MakeStockFont(-11, u"Tahoma", FW_NORMAL);
        Font* fixed = MakeStockFont(16, u"Courier New", FW_NORMAL);
        // Several stock numbers share one font object, so equal handles for OEM_FIXED_FONT,
        // ANSI_FIXED_FONT and SYSTEM_FIXED_FONT are expected.
        st->objects[OEM_FIXED_FONT] = fixed;
        st->objects[ANSI_FIXED_FONT] = fixed;
        st->objects[ANSI_VAR_FONT] = gui;
        st->objects[SYSTEM_FONT] = system;
        st->objects[DEVICE_DEFAULT_FONT] = system;
        st->objects[SYSTEM_FIXED_FONT] = fixed;
        st->objects[DEFAULT_GUI_FONT] = gui;
        st->objects[DC_BRUSH] = MakeBrush(BS_SOLID, RGB(255, 255, 255), 0, true);
        st->objects[DC_PEN] = MakePen(PS_SOLID, 1, 0, true);
        Bitmap* one = NewBitmap(1, 1, 32, true, false);
        one->stock = true;
        st->defaultBitmap = one;
        return st;
    }();
    return *s;
}
} // namespace

Bitmap* DefaultBitmap() { return Stocks().defaultBitmap; }
Font* DefaultGuiFont() { return static_cast<Font*>(Stocks().objects[SYSTEM_FONT]); }
// Identity tests: a DC brush or pen is recognised by being the stock object itself, not by its
// style or colour.
bool IsDcBrush(const GdiObject* o) { return o == Stocks().objects[DC_BRUSH]; }
bool IsDcPen(const GdiObject* o) { return o == Stocks().objects[DC_PEN]; }

// One brush per colour number, created at the first request and then kept. Its colour is refreshed
// on each call, so the handle stays the same when the scheme changes. Returns null outside
// 0..COLOR_ENDCOLORS.
Brush* SystemBrush(int index)
{
    if (index < 0 || index > COLOR_ENDCOLORS) return nullptr;
    Stock& s = Stocks();
    static std::mutex m;
    // Held across GetSysColor, which takes g_sysColorMutex. The order is therefore this lock
    // first; a caller already holding g_sysColorMutex would deadlock.
    std::lock_guard lock(m);
    if (!s.sysBrushes[index]) s.sysBrushes[index] = MakeBrush(BS_SOLID, GetSysColor(index), 0, true);
    s.sysBrushes[index]->color = GetSysColor(index);
    return s.sysBrushes[index];
}

// [SECTION] reference counts of selected objects ----------------------------------------------
void AddRef(Selectable* o)
{
    if (o) ++o->refs;
}

void DestroyObject(GdiObject* o);

// Both parameters name the same object, once as its counter and once as the GdiObject that the
// registry and DestroyObject work with. The last release carries out a deletion that DeleteObject
// postponed; stock objects survive it. The object may be gone on return.
void Release(Selectable* o, GdiObject* asObject)
{
    if (!o) return;
    if (--o->refs <= 0) {
        o->refs = 0;
        if (o->deletePending && !o->stock) DestroyObject(asObject);
    }
}

// Counts the objects a DC state refers to and is undone by ReleaseState; each call needs its
// counterpart, or a postponed deletion would come too early or not at all.
void AddRefState(DcState& s, struct Dc* dc)
{
    AddRef(s.bitmap);
    AddRef(s.pen);
    AddRef(s.brush);
    AddRef(s.font);
    if (s.bitmap) s.bitmap->selectedIn = dc;
}

void ReleaseState(DcState& s)
{
    if (s.bitmap) {
        Bitmap* b = s.bitmap;
        // Tested before the release: a count of 1 means this state holds the last reference, so
        // the bitmap becomes free for another DC. With more references left, it remains tied to
        // its DC.
        if (b->refs <= 1) b->selectedIn = nullptr;
        Release(b, b);
    }
    Release(s.pen, s.pen);
    Release(s.brush, s.brush);
    // The pointers in the state are not cleared and may now refer to destroyed objects, so the
    // state must be refilled or discarded.
    Release(s.font, s.font);
}

void DestroyObject(GdiObject* o)
{
    // Unregistering comes first. Once the memory is freed, another thread may receive the same
    // address and register a new object there, and a later erase would remove that one.
    UnregisterObject(o);
    delete o;
}

} // namespace win::gdi

namespace win {
using namespace gdi;

// [SECTION] public object API -----------------------------------------------------------------
HGDIOBJ GetStockObject(int index)
{
    // Handled before the range check, since its number lies outside the array.
    if (index == DEFAULT_BITMAP) return static_cast<HBITMAP>(DefaultBitmap());
    if (index < 0 || index >= 20 || index == 9 || index == DEFAULT_PALETTE) return nullptr;
    return Stocks().objects[index];
}

DWORD GetObjectType(HGDIOBJ object)
{
    // The registry answers OBJ_DC for a DC; whether it is a memory DC is read from the object
    // itself, which is why the handle must be known to the registry before the cast.
    const DWORD t = ObjectTypeOf(object);
    if (t == OBJ_DC) return static_cast<const Dc*>(static_cast<const DeviceContext*>(object))->memory ? OBJ_MEMDC : OBJ_DC;
    return t;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    // Style bits outside the mask are accepted and kept; only the low four bits are checked
    // against the known styles.
    if (style < 0 || (style & PS_STYLE_MASK) > PS_INSIDEFRAME) return nullptr;
    return MakePen(UINT(style), width, color, false);
}

// Only the x part of the width is used.
HPEN CreatePenIndirect(const LOGPEN* pen) { return pen ? CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr; }

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*)
{
    if (!brush) return nullptr;
    // The style is kept whole, including bits such as PS_GEOMETRIC, and the object is an ordinary
    // OBJ_PEN. The dash arguments have no effect, and a null brush gives colour 0.
    return MakePen(style, int(width), brush->lbStyle == BS_NULL ? 0 : brush->lbColor, false);
}

HBRUSH CreateSolidBrush(COLORREF color) { return MakeBrush(BS_SOLID, color, 0, false); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    return MakeBrush(BS_HATCHED, color, hatch, false);
}

// Takes a snapshot: the pixels are converted to 32 bits, top row first, into the brush's own
// array. The bitmap may be redrawn or deleted afterwards without affecting the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    Bitmap* b = Lookup<Bitmap>(bitmap, OBJ_BITMAP);
    if (!b) return nullptr;
    Brush* brush = MakeBrush(BS_PATTERN, 0, 0, false);
    brush->patternW = b->width;
    brush->patternH = b->height;
    brush->pattern.resize(size_t(b->width) * b->height);
    SurfaceInfo s = b->Surface();
    for (int y = 0; y < b->height; ++y) FetchRow32(s.Row(y), b->bitCount, b->colors, 0, b->width, &brush->pattern[size_t(y) * b->width]);
    return brush;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush) return nullptr;
    switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_NULL: return MakeBrush(BS_NULL, 0, 0, false);
    case BS_HATCHED: return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    // For a pattern, lbHatch carries the bitmap handle. The lookup in CreatePatternBrush yields
    // null if it is not a registered bitmap.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default: return nullptr;
    }
}

// Creates a bitmap whose pixels the caller can write directly. The section handle and offset are
// not used: the memory belongs to the bitmap, so the pointer returned through bits ends with it.
// That pointer is set to null first, so it is defined after a failure too.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (bits) *bits = nullptr;
    if (!info) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 32 || h.biBitCount == 16))) return nullptr;
    if (h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min()) return nullptr;
    // The sign of the height carries the row order: -100 makes a top-down bitmap 100 rows high.
    Bitmap* b = NewBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount, h.biHeight < 0, true);
    if (!b) return nullptr;
    b->colorCount = ColorTableSize(h);
    for (int i = 0; i < b->colorCount; ++i) b->colors[i] = info->bmiColors[i];
    if (bits) *bits = b->bits;
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // The display is 32-bit; a compatible bitmap is a 32-bit device bitmap (no bmBits).
    if (width == 0 || height == 0) return static_cast<HBITMAP>(DefaultBitmap());
    // Negative sides are taken by their absolute value. An empty size has already been answered
    // with the shared stock bitmap, on which DeleteObject succeeds without doing anything.
    return NewBitmap(width < 0 ? -width : width, height < 0 ? -height : height, 32, true, false);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits)
{
    if (planes != 1 || (bitCount != 1 && bitCount != 32 && bitCount != 24 && bitCount != 8 && bitCount != 4)) return nullptr;
    Bitmap* b = NewBitmap(width, height, int(bitCount), true, false);
    if (!b) return nullptr;
    if (bits) {
        // Source rows are padded to two bytes, stored ones to four, so rows are copied one by one.
        // Three pixels of 24 bits take 10 bytes in the source and 12 in the bitmap.
        const int srcStride = ((width * int(bitCount) + 15) / 16) * 2; // device bitmaps: rows word-aligned
        for (int y = 0; y < height; ++y)
            std::memcpy(b->bits + size_t(y) * b->stride, static_cast<const uint8_t*>(bits) + size_t(y) * srcStride, size_t(std::min(srcStride, b->stride)));
    }
    return b;
}

// Copies whole rows from the top, padded to two bytes, and returns the bytes written. A bitmap 5
// pixels wide at 8 bits has 6-byte rows, so a buffer of 20 bytes receives three rows and the
// result is 18. A buffer smaller than one row gives 0.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits)
{
    Bitmap* b = Lookup<Bitmap>(bitmap, OBJ_BITMAP);
    if (!b || size <= 0 || !bits) return 0;
    const int rowBytes = ((b->width * b->bitCount + 15) / 16) * 2;
    LONG written = 0;
    SurfaceInfo s = b->Surface();
    for (int y = 0; y < b->height && written + rowBytes <= size; ++y) {
        std::memcpy(static_cast<uint8_t*>(bits) + written, s.Row(y), size_t(rowBytes));
        written += rowBytes;
    }
    return written;
}

// No dimension is stored with a bitmap, so a valid one reports 0 by 0.
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size)
{
    if (!Lookup<Bitmap>(bitmap, OBJ_BITMAP) || !size) return FALSE;
    *size = SIZE{0, 0};
    return TRUE;
}

// Works in three ways: with biBitCount 0 it describes the bitmap, with null bits it fills in the
// size and palette, otherwise it copies scans and returns their number. The width must equal the
// bitmap's.
int GetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info, UINT)
{
    Bitmap* b = Lookup<Bitmap>(bitmap, OBJ_BITMAP);
    if (!b || !info || info->bmiHeader.biSize < 40) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount == 0) {
        // Fill in the description only.
        h.biWidth = b->width;
        h.biHeight = b->height; // bottom-up, as the platform reports
        h.biPlanes = 1;
        h.biBitCount = WORD(b->bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(b->stride) * DWORD(b->height);
        h.biClrUsed = 0;
        return b->height;
    }
    if (!ValidBitCount(h.biBitCount) || h.biWidth != b->width) return 0;
    const bool topDown = h.biHeight < 0;
    const int height = topDown ? -h.biHeight : h.biHeight;
    if (height <= 0) return 0;
    const int dstStride = StrideOf(b->width, h.biBitCount);
    h.biSizeImage = DWORD(dstStride) * DWORD(height);
    const bool samePalette = h.biBitCount == b->bitCount && h.biBitCount <= 8;
    // Palette formats are delivered only from a bitmap of the same depth, because there is no
    // reduction of colours to a palette. The whole table is written, so at 8 bits the caller's
    // info needs room for 256 entries after the header.
    if (h.biBitCount <= 8) {
        if (!samePalette) return 0;
        for (int i = 0; i < (1 << h.biBitCount); ++i) info->bmiColors[i] = b->colors[i];
    }
    if (!bits) return int(std::min<UINT>(scanLines, UINT(height)));
    const SurfaceInfo s = b->Surface();
    std::vector<uint32_t> row(size_t(b->width));
    int copied = 0;
    for (UINT scan = startScan; scan < startScan + scanLines && scan < UINT(height) && int(scan) < b->height; ++scan) {
        // A DIB scan counts from the bottom for bottom-up layouts and from the top otherwise.
        const int yTop = topDown ? int(scan) : b->height - 1 - int(scan);
        // The buffer starts with the first requested scan, not with scan 0 of the image.
        uint8_t* dst = static_cast<uint8_t*>(bits) + size_t(scan - startScan) * dstStride;
        if (samePalette || h.biBitCount == b->bitCount) {
            std::memcpy(dst, s.Row(yTop), size_t(std::min(dstStride, b->stride)));
        } else {
            FetchRow32(s.Row(yTop), b->bitCount, b->colors, 0, b->width, row.data());
            // Of the differing depths, 32 and 24 bits can be produced; for another target the call
            // ends with the rows done so far.
            if (!StoreRow32(dst, h.biBitCount, 0, b->width, row.data())) return copied;
        }
        ++copied;
    }
    return copied;
}

int SetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT)
{
    Bitmap* b = Lookup<Bitmap>(bitmap, OBJ_BITMAP);
    DibView v = ViewOf(bits, info);
    if (!b || !v.Valid() || v.width != b->width) return 0;
    const SurfaceInfo s = b->Surface();
    std::vector<uint32_t> row(size_t(b->width));
    int copied = 0;
    for (UINT scan = startScan; scan < startScan + scanLines && int(scan) < v.height; ++scan) {
        const int yTop = v.topDown ? int(scan) : v.height - 1 - int(scan);
        // Positions follow the DIB's height, so a taller DIB loses the rows below the bitmap's
        // edge. With 10 bottom-up scans and a bitmap of 8 rows, scans 0 and 1 map to rows 9 and 8
        // and are skipped without being counted.
        if (yTop >= b->height) continue;
        const uint8_t* src = v.bits + size_t(scan - startScan) * v.stride;
        if (v.bitCount == b->bitCount) {
            std::memcpy(s.Row(yTop), src, size_t(std::min(v.stride, b->stride)));
        } else {
            FetchRow32(src, v.bitCount, v.colors, 0, v.width, row.data());
            if (!StoreRow32(s.Row(yTop), b->bitCount, 0, b->width, row.data())) return copied;
        }
        ++copied;
    }
    return copied;
}

// Reads the table of the bitmap selected in the DC and returns the number of entries copied: with
// 16 colours, start 10 and count 20 give 6. A DIB section above 8 bits has no entries and gives 0.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors)
{
    Dc* d = LookupDc(dc);
    if (!d || !d->st.bitmap || !colors) return 0;
    Bitmap* b = d->st.bitmap;
    UINT n = 0;
    for (UINT i = start; i < UINT(b->colorCount) && n < count; ++i) colors[n++] = b->colors[i];
    return n;
}

// Changes the colours but not the pixel indexes, so existing pixels take on the new colours when
// next converted. Pattern brushes made earlier keep theirs, having stored converted pixels.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors)
{
    Dc* d = LookupDc(dc);
    if (!d || !d->st.bitmap || !colors) return 0;
    Bitmap* b = d->st.bitmap;
    UINT n = 0;
    for (UINT i = start; i < UINT(b->colorCount) && n < count; ++i) b->colors[i] = colors[n++];
    return n;
}

// Puts the object in the DC and returns the previous one; null means failure. The new object is
// counted and stored before the old one is released, because that release may destroy the old
// object. Selecting the current object again leaves the counts alone.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    Dc* d = LookupDc(dc);
    const DWORD type = ObjectTypeOf(object);
    if (!d || !type) return nullptr;
    DcState& s = d->st;
    switch (type) {
    case OBJ_PEN: {
        Pen* p = static_cast<Pen*>(static_cast<PenObject*>(object));
        Pen* old = s.pen;
        if (old == p) return old;
        AddRef(p);
        s.pen = p;
        Release(old, old);
        return old;
    }
    case OBJ_BRUSH: {
        Brush* b = static_cast<Brush*>(static_cast<BrushObject*>(object));
        Brush* old = s.brush;
        if (old == b) return old;
        AddRef(b);
        s.brush = b;
        Release(old, old);
        return old;
    }
    case OBJ_FONT: {
        Font* f = static_cast<Font*>(static_cast<FontObject*>(object));
        Font* old = s.font;
        if (old == f) return old;
        AddRef(f);
        s.font = f;
        Release(old, old);
        return old;
    }
    case OBJ_BITMAP: {
        // Bitmaps can be selected into memory DCs only.
        if (!d->memory) return nullptr;
        Bitmap* b = static_cast<Bitmap*>(static_cast<BitmapObject*>(object));
        Bitmap* old = s.bitmap;
        if (old == b) return old;
        if (b->selectedIn && b->selectedIn != d && !b->stock) return nullptr; // one DC at a time
        AddRef(b);
        b->selectedIn = d;
        s.bitmap = b;
        if (old) {
            // Same test as in ReleaseState: the old bitmap is freed for other DCs when this was
            // its last reference.
            if (old->refs <= 1) old->selectedIn = nullptr;
            Release(old, old);
        }
        // A new surface: the clip region is dropped, as the platform does.
        s.hasClip = false;
        s.clip.reset();
        d->effectiveDirty = true;
        return old;
    }
    case OBJ_REGION: {
        const int r = SelectClipRgn(dc, static_cast<HRGN>(static_cast<RegionObject*>(object)));
        // For a region the result is not a handle but the region code cast to one, SIMPLEREGION as
        // 2 for example; ERROR becomes null.
        return reinterpret_cast<HGDIOBJ>(intptr_t(r));
    }
    default: return nullptr;
    }
}

// An unregistered handle, null included, has type 0 and returns FALSE, as does a DC. Regions and
// palettes are destroyed at once, without a count.
BOOL DeleteObject(HGDIOBJ object)
{
    const DWORD type = ObjectTypeOf(object);
    switch (type) {
    case OBJ_PEN:
    case OBJ_BRUSH:
    case OBJ_FONT:
    case OBJ_BITMAP: {
        // The cast goes through the concrete class so that the compiler can find the Selectable
        // part of the object; a direct cast from the handle type is not possible.
        Selectable* sel = nullptr;
        if (type == OBJ_PEN) sel = static_cast<Pen*>(static_cast<PenObject*>(object));
        if (type == OBJ_BRUSH) sel = static_cast<Brush*>(static_cast<BrushObject*>(object));
        if (type == OBJ_FONT) sel = static_cast<Font*>(static_cast<FontObject*>(object));
        if (type == OBJ_BITMAP) sel = static_cast<Bitmap*>(static_cast<BitmapObject*>(object));
        // Reports success but keeps the object, because stock objects are shared by the whole
        // program.
        if (sel->stock) return TRUE;
        if (sel->refs > 0) {
            if (type == OBJ_BITMAP) return FALSE; // a selected bitmap cannot be deleted
            sel->deletePending = true;            // freed when the last DC lets go
            return TRUE;
        }
        DestroyObject(object);
        return TRUE;
    }
    case OBJ_REGION:
    case OBJ_PAL: DestroyObject(object); return TRUE;
    default: return FALSE;
    }
}

int GetObjectW(HGDIOBJ object, int size, void* buffer)
{
    const DWORD type = ObjectTypeOf(object);
    // With no buffer it returns the size needed; otherwise it copies as much as fits and returns
    // that amount, so a short buffer receives a truncated record.
    auto put = [&](const void* data, int bytes) {
        if (!buffer || size <= 0) return bytes;
        const int n = std::min(size, bytes);
        std::memcpy(buffer, data, size_t(n));
        return n;
    };
    switch (type) {
    case OBJ_PEN: {
        const Pen* p = static_cast<const Pen*>(static_cast<PenObject*>(object));
        LOGPEN lp;
        lp.lopnStyle = p->style;
        lp.lopnWidth.x = p->width;
        lp.lopnColor = p->color;
        return put(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
        const Brush* b = static_cast<const Brush*>(static_cast<BrushObject*>(object));
        LOGBRUSH lb;
        lb.lbStyle = b->style;
        lb.lbColor = b->color;
        lb.lbHatch = uintptr_t(b->hatch);
        return put(&lb, sizeof lb);
    }
    case OBJ_FONT: return put(&static_cast<const Font*>(static_cast<FontObject*>(object))->log, sizeof(LOGFONTW));
    case OBJ_BITMAP: {
        const Bitmap* b = static_cast<const Bitmap*>(static_cast<BitmapObject*>(object));
        DIBSECTION ds;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        ds.dsBm.bmWidthBytes = b->stride;
        ds.dsBm.bmBitsPixel = WORD(b->bitCount);
        // Only DIB sections reveal their pixel memory; other bitmaps report null here.
        ds.dsBm.bmBits = b->dib ? b->bits : nullptr;
        // The longer record is given only when the caller's size has room for all of it. A size
        // query with 0 therefore returns the size of BITMAP, even for a DIB section.
        if (b->dib && size >= int(sizeof(DIBSECTION))) {
            ds.dsBmih.biWidth = b->width;
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biBitCount = WORD(b->bitCount);
            ds.dsBmih.biSizeImage = DWORD(b->stride) * DWORD(b->height);
            ds.dsBmih.biClrUsed = DWORD(b->colorCount);
            return put(&ds, sizeof ds);
        }
        return put(&ds.dsBm, sizeof(BITMAP));
    }
    default: return 0;
    }
}

// [SECTION] system colours --------------------------------------------------------------------
namespace {
// A classic light desktop scheme; the theme or a test may replace entries with SetSysColors.
DWORD g_sysColors[COLOR_ENDCOLORS + 1] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240)};
std::mutex g_sysColorMutex;
} // namespace

// An index outside the table gives 0, which cannot be told apart from black.
DWORD GetSysColor(int index)
{
    if (index < 0 || index > COLOR_ENDCOLORS) return 0;
    std::lock_guard lock(g_sysColorMutex);
    return g_sysColors[index];
}

HBRUSH GetSysColorBrush(int index) { return SystemBrush(index); }

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors)
{
    if (count < 0 || (count && (!indexes || !colors))) return FALSE;
    {
        // Released before the brushes are refreshed: SystemBrush calls GetSysColor, which takes
        // this same non-recursive mutex.
        std::lock_guard lock(g_sysColorMutex);
        for (int i = 0; i < count; ++i)
            if (indexes[i] >= 0 && indexes[i] <= COLOR_ENDCOLORS) g_sysColors[indexes[i]] = colors[i] & 0xFFFFFF;
    }
    // Updates the cached brushes, so handles given out earlier show the new colours. Indexes out
    // of range were skipped above and make SystemBrush return null without effect.
    for (int i = 0; i < count; ++i) SystemBrush(indexes[i]);
    return TRUE;
}

} // namespace win
