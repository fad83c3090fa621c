#pragma once
// Private to the drawing layer: the objects behind the handles, the handle registry, the DC state
// and the span painter that fills, shapes and lines share.

#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"
#include "platform/win/gdi/TextCoverage.h"

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace win::gdi {

// ---------------------------------------------------------------------------------------------
// Handle registry: every live object is registered with its type, so a stale or foreign handle is
// refused instead of followed.
void RegisterObject(GdiObject* object, DWORD type);
void UnregisterObject(GdiObject* object);
DWORD ObjectTypeOf(const GdiObject* object); // 0 when not a live object

template<class Impl> Impl* Lookup(const GdiObject* object, DWORD type)
{
    return object && ObjectTypeOf(object) == type ? static_cast<Impl*>(const_cast<GdiObject*>(object)) : nullptr;
}

// Whether the blits may use the processor's wide vector kernels where it has them (they do by
// default); tests turn them off to check the plain kernels on the same machine. Gives the old value.
bool UseWideKernels(bool on);

struct Dc;
// Sets every pixel of the device rectangle that the DC's clip lets through to value (the DC draws
// into the 32-bit surface s): row by row across the clip's bands.
void FillClipped(Dc* d, const SurfaceInfo& s, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t value);

// A 32-bit pixel from a colour reference: 0x00RRGGBB, alpha 0 as plain drawing leaves it.
inline uint32_t PixelOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ColorOfPixel(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

struct Region;

// ---------------------------------------------------------------------------------------------
// Objects that DCs select keep a count of the DC states (current and saved) that hold them, so
// DeleteObject of a selected pen, brush or font takes effect once the last state lets it go.
struct Selectable {
    bool stock = false;
    int refs = 0;
    bool deletePending = false;
};

struct Bitmap final : BitmapObject, Selectable {
    int width = 0, height = 0, bitCount = 32;
    int stride = 0;       // bytes per stored row
    bool topDown = true;  // row 0 in memory is the top row
    bool dib = true;      // a DIB section (GetObject gives bmBits); compatible bitmaps are not
    std::vector<uint8_t> storage;
    uint8_t* bits = nullptr;
    RGBQUAD colors[256] = {};
    int colorCount = 0;
    struct Dc* selectedIn = nullptr; // a bitmap is selected into one DC at a time

    SurfaceInfo Surface() const
    {
        SurfaceInfo s;
        s.width = width;
        s.height = height;
        s.bitCount = bitCount;
        s.scan0 = topDown ? bits : bits + ptrdiff_t(height - 1) * stride;
        s.pitch = topDown ? stride : -stride;
        return s;
    }
};

struct Pen final : PenObject, Selectable {
    UINT style = PS_SOLID; // with the geometric and end-cap bits
    int width = 1;
    COLORREF color = 0;
    UINT Style() const { return style & PS_STYLE_MASK; }
};

struct Brush final : BrushObject, Selectable {
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::vector<uint32_t> pattern; // BS_PATTERN: the bitmap's pixels, 32-bit
    int patternW = 0, patternH = 0;
};

struct FontFace; // Font.cpp
struct Font final : FontObject, Selectable {
    LOGFONTW log;
    std::shared_ptr<FontFace> face; // resolved on first use
};

struct Region final : RegionObject {
    pixman_region32_t rgn;
    Region() { pixman_region32_init(&rgn); }
    ~Region() override { pixman_region32_fini(&rgn); }
};

// Helpers on pixman regions (Region.cpp).
int RegionType(const pixman_region32_t* r);
void SetRect(pixman_region32_t* r, int l, int t, int rr, int b);

// The platform's rounded rectangle (an ellipse when the corners take the whole box, a rectangle
// without corners): rows [t, b), each the pixels whose centres lie inside (Region.cpp).
struct RoundRectShape {
    int64_t l = 0, t = 0, r = 0, b = 0;
    double rx = 0, ry = 0;
    RoundRectShape(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t ew, int64_t eh);
    void Span(int64_t y, int64_t& x0, int64_t& x1) const; // [x0, x1) of row y; empty when x1 <= x0
};

// Regions of shapes, made only of the rows [bandTop, bandBottom) (the clip's rows when drawing),
// with rows of equal spans merged into one box without visiting each of them. They give false
// (and an empty region) when the shape needs more than maxBoxes boxes: a region that large cannot
// be kept.
constexpr int64_t kAllRows = int64_t(1) << 40;
constexpr size_t kMaxRegionBoxes = size_t(1) << 18; // 4 MiB of boxes
bool ShapeToRegion(const RoundRectShape& shape, pixman_region32_t* out, int64_t bandTop = -kAllRows, int64_t bandBottom = kAllRows,
                   size_t maxBoxes = kMaxRegionBoxes);
bool PolygonToRegion(const POINT* pts, const int* counts, int polys, int fillMode, pixman_region32_t* out, int64_t bandTop = -kAllRows,
                     int64_t bandBottom = kAllRows, size_t maxBoxes = kMaxRegionBoxes);

// Coordinates this far from the origin lie outside every surface; pinned to it, two of them still
// add and subtract within int.
constexpr int64_t kFarCoord = int64_t(1) << 29;
inline int SaturateInt(int64_t v) { return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }
inline int PinCoord(int64_t v) { return int(v < -kFarCoord ? -kFarCoord : v > kFarCoord ? kFarCoord : v); }
// Position of device coordinate v in a pattern of `period` pixels that starts at `origin` (any
// origin: the brush origin is the caller's).
inline int PatternIndex(int v, int origin, int period)
{
    const int64_t m = (int64_t(v) - origin) % period;
    return int(m < 0 ? m + period : m);
}

// ---------------------------------------------------------------------------------------------
struct DcState {
    Bitmap* bitmap = nullptr;
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    Font* font = nullptr;
    POINT viewportOrg, windowOrg, brushOrg, position;
    int rop2 = R2_COPYPEN, bkMode = OPAQUE, stretchMode = BLACKONWHITE, polyFill = ALTERNATE;
    COLORREF bkColor = 0xFFFFFF, textColor = 0, dcBrushColor = 0xFFFFFF, dcPenColor = 0;
    UINT textAlign = 0;
    int charExtra = 0;
    bool hasClip = false;
    std::shared_ptr<pixman_region32_t> clip; // device units; shared copy-on-write with saved states
};

struct Dc final : DeviceContext {
    bool memory = true;
    DcState st;
    std::vector<DcState> saved;
    SurfaceInfo external; // OBJ_DC over caller memory
    HWND window = nullptr;
    TextCoverageSink sink = nullptr;
    void* sinkContext = nullptr;
    void* marks[2] = {}; // DcMark (ApiHooks.h)

    // The system clip (device units): the window layer's limit for window DCs. It belongs to the
    // DC, not to its states, so no clip call, SaveDC or RestoreDC removes it.
    bool hasSystemClip = false;
    pixman_region32_t systemClip;

    // The effective clip in device units: surface bounds intersected with the clip region and the
    // system clip.
    pixman_region32_t effective;
    bool effectiveDirty = true;

    Dc()
    {
        pixman_region32_init(&effective);
        pixman_region32_init(&systemClip);
    }
    ~Dc() override
    {
        pixman_region32_fini(&effective);
        pixman_region32_fini(&systemClip);
    }

    SurfaceInfo Surface() const { return memory ? (st.bitmap ? st.bitmap->Surface() : SurfaceInfo{}) : external; }
    const pixman_region32_t* Clip();
    // Exact device coordinates, for blits that keep source and destination in step.
    int64_t DevX64(int64_t x) const { return x - st.windowOrg.x + st.viewportOrg.x; }
    int64_t DevY64(int64_t y) const { return y - st.windowOrg.y + st.viewportOrg.y; }
    // Device coordinates pinned to +-kFarCoord: shape and line code may add and subtract them.
    int DevX(int64_t x) const { return PinCoord(DevX64(x)); }
    int DevY(int64_t y) const { return PinCoord(DevY64(y)); }
    int OffX() const { return PinCoord(int64_t(st.viewportOrg.x) - st.windowOrg.x); }
    int OffY() const { return PinCoord(int64_t(st.viewportOrg.y) - st.windowOrg.y); }
};

Dc* LookupDc(HDC dc);                       // OBJ_DC or OBJ_MEMDC
Dc* LookupTarget(HDC dc, SurfaceInfo& out); // a DC with a 32-bit surface to draw into
Brush* ResolveBrush(Dc* dc, HBRUSH brush);  // 1..31 system brushes, DC_BRUSH
Pen* CurrentPen(Dc* dc, Pen& dcPenStorage);
Brush* CurrentBrush(Dc* dc, Brush& dcBrushStorage);
Font* CurrentFont(Dc* dc);
Font* DefaultGuiFont();

// ---------------------------------------------------------------------------------------------
// The span painter: fills device-space spans through the DC's clip with a pen colour or a brush,
// in a mix mode. All plain fills, shapes and lines draw through it.
struct Paint {
    enum Kind { Solid, Hatch, Pattern } kind = Solid;
    uint32_t pixel = 0;       // solid / hatch foreground
    uint32_t background = 0;  // hatch background (OPAQUE mode)
    bool opaqueBackground = false;
    int hatch = 0;
    const Brush* brush = nullptr; // pattern
    POINT origin;                 // brush origin, device units
    int rop2 = R2_COPYPEN;
};
Paint PaintForBrush(Dc* dc, const Brush* brush, int rop2);
Paint PaintForColor(COLORREF color, int rop2);

class Painter {
public:
    Painter(Dc* dc, const SurfaceInfo& surface);
    void Span(int y, int x0, int x1, const Paint& paint); // device units, [x0, x1)
    void Rect(int l, int t, int r, int b, const Paint& paint);
    void Region(const pixman_region32_t* r, const Paint& paint);
    void Pixel(int x, int y, const Paint& paint) { Span(y, x, x + 1, paint); }

private:
    bool FillSolid(int x0, int y0, int x1, int y1, uint32_t pixel); // device rectangle inside the surface
    SurfaceInfo m_s;
    const pixman_box32_t* m_boxes = nullptr;
    int m_count = 0;
};

uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst);
uint32_t Rop3(DWORD rop, uint32_t pat, uint32_t src, uint32_t dst);

// Converts one row of any DIB format to 32-bit pixels (alpha as stored for 32-bit, 0 otherwise).
void FetchRow32(const uint8_t* row, int bitCount, const RGBQUAD* colors, int x0, int count, uint32_t* out);

} // namespace win::gdi
