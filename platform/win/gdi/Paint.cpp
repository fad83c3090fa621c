// The span painter: solid, hatched and pattern paint through the DC's clip, in any mix mode;
// and the bitwise raster operations (ROP2 and ROP3) on whole 32-bit pixels.

#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>

namespace win::gdi {

// ROP2 code (mode - 1) is a truth table over (pen, destination): bit (P << 1 | D).
uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst)
{
    switch (rop2) {
    case R2_COPYPEN: return pen;
    case R2_BLACK: return 0;
    case R2_WHITE: return 0xFFFFFFFFu;
    case R2_NOP: return dst;
    case R2_NOT: return ~dst;
    case R2_XORPEN: return pen ^ dst;
    case R2_NOTCOPYPEN: return ~pen;
    case R2_MASKPEN: return pen & dst;
    case R2_MERGEPEN: return pen | dst;
    default: {
        // The less common modes are summed from the table's minterms. R2_NOTXORPEN is 10, so code
        // is 9: bits 0 and 3 give (~pen & ~dst) | (pen & dst). The mask keeps an out-of-range mode
        // inside the table.
        const unsigned code = unsigned(rop2 - 1) & 15;
        uint32_t out = 0;
        if (code & 1) out |= ~pen & ~dst;
        if (code & 2) out |= ~pen & dst;
        if (code & 4) out |= pen & ~dst;
        if (code & 8) out |= pen & dst;
        return out;
    }
    }
}

// ROP3 truth table in bits 16..23, indexed by (P << 2 | S << 1 | D).
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d)
{
    const unsigned code = (rop >> 16) & 0xFF;
    switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0xC0: return p & s;
    case 0x33: return ~s;
    case 0xAA: return d;
    default: {
        uint32_t out = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(code & (1u << i))) continue;
            // Each set bit i adds the pixels' bits where P, S and D spell i in binary. Code 0x44
            // has bits 2 and 6, giving (~p & s & ~d) | (p & s & ~d), which is s & ~d.
            out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
        return out;
    }
    }
}

namespace {
bool HatchBit(int hatch, int x, int y)
{
    x &= 7;
    y &= 7;
    // With both coordinates in 0..7, f holds only where x equals y, and b only where x + y is 7,
    // such as (0, 7) and (7, 0).
    const bool h = y == 7, v = x == 7, f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 7;
    switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
    default: return false;
    }
}
} // namespace

Paint PaintForColor(COLORREF color, int rop2)
{
    Paint p;
    p.pixel = PixelOf(color);
    p.rop2 = rop2;
    return p;
}

Paint PaintForBrush(Dc* dc, const Brush* brush, int rop2)
{
    Paint p;
    p.rop2 = rop2;
    // Without a brush the paint carries just the mix mode; its other fields keep their defaults.
    if (!brush) return p;
    p.pixel = PixelOf(brush->color);
    if (brush->style == BS_HATCHED) {
        p.kind = Paint::Hatch;
        p.hatch = brush->hatch;
        // Hatch gaps take the DC's background colour and mode; without a DC they are painted
        // opaque white.
        p.background = PixelOf(dc ? dc->st.bkColor : 0xFFFFFF);
        p.opaqueBackground = !dc || dc->st.bkMode == OPAQUE;
    } else if ((brush->style == BS_PATTERN || brush->style == BS_DIBPATTERN) && !brush->pattern.empty()) {
        p.kind = Paint::Pattern;
        // The paint keeps a pointer to the brush, and Span reads the pattern through it, so the
        // brush must outlive the paint.
        p.brush = brush;
    }
    if (dc) p.origin = dc->st.brushOrg;
    return p;
}

Painter::Painter(Dc* dc, const SurfaceInfo& surface) : m_s(surface)
{
    // The boxes are pixman's own storage inside the DC's clip, so a painter must not be used after
    // that clip changes or goes away.
    m_boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(dc->Clip()), &m_count);
}

// Paints the half-open run [x0, x1) of row y. The clip boxes are the only bounds applied here, so
// the clip has to lie within the surface.
void Painter::Span(int y, int x0, int x1, const Paint& paint)
{
    if (x1 <= x0) return;
    for (int i = 0; i < m_count; ++i) {
        const pixman_box32_t& b = m_boxes[i];
        if (y < b.y1) break; // boxes are sorted by band
        if (y >= b.y2) continue;
        // A run 5..20 against a box 10..15 paints 10..14. Clip boxes never overlap, so modes that
        // read the destination, such as XOR, touch a pixel once per span.
        const int a = std::max(x0, int(b.x1)), e = std::min(x1, int(b.x2));
        if (a >= e) continue;
        uint32_t* row = m_s.Pixels32(y);
        switch (paint.kind) {
        case Paint::Solid:
            if (paint.rop2 == R2_COPYPEN) std::fill(row + a, row + e, paint.pixel);
            else if (paint.rop2 != R2_NOP)
                for (int x = a; x < e; ++x) row[x] = Rop2(paint.rop2, paint.pixel, row[x]);
            break;
        case Paint::Hatch:
            for (int x = a; x < e; ++x) {
                if (HatchBit(paint.hatch, PatternIndex(x, paint.origin.x, 8), PatternIndex(y, paint.origin.y, 8)))
                    row[x] = Rop2(paint.rop2, paint.pixel, row[x]);
                else if (paint.opaqueBackground) row[x] = Rop2(paint.rop2, paint.background, row[x]);
            }
            break;
        case Paint::Pattern: {
            const Brush* br = paint.brush;
            const int py = PatternIndex(y, paint.origin.y, br->patternH);
            const uint32_t* prow = &br->pattern[size_t(py) * br->patternW];
            for (int x = a; x < e; ++x) {
                const int px = PatternIndex(x, paint.origin.x, br->patternW);
                // The pattern's top byte is cleared before mixing, so under R2_XORPEN the
                // destination's top byte stays as it was.
                row[x] = Rop2(paint.rop2, prow[px] & 0x00FFFFFF, row[x]);
            }
            break;
        }
        }
    }
}

bool Painter::FillSolid(int x0, int y0, int x1, int y1, uint32_t pixel)
{
    // pixman fills whole blocks of rows; it wants rows at rising addresses.
    if (m_s.pitch == 0 || m_s.pitch % 4 != 0) return false;
    const int w = x1 - x0, h = y1 - y0;
    if (m_s.pitch > 0)
        return pixman_fill(reinterpret_cast<uint32_t*>(m_s.scan0), m_s.pitch / 4, 32, x0, y0, w, h, pixel);
    // A negative pitch puts the last row at the lowest address, so the fill starts there with rows
    // mirrored. With height 100, rows 10..29 become 70..89 counted from the last row.
    return pixman_fill(m_s.Pixels32(m_s.height - 1), -m_s.pitch / 4, 32, x0, m_s.height - y1, w, h, pixel);
}

void Painter::Rect(int l, int t, int r, int b, const Paint& paint)
{
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    t = std::max(t, 0);
    b = std::min(b, m_s.height);
    if (paint.kind == Paint::Solid && paint.rop2 == R2_COPYPEN && m_s.bitCount == 32) {
        // A plain fill goes box by box through the clip instead of row by row.
        bool done = true;
        for (int i = 0; i < m_count && done; ++i) {
            const pixman_box32_t& box = m_boxes[i];
            const int x0 = std::max(l, int(box.x1)), y0 = std::max(t, int(box.y1));
            const int x1 = std::min(r, int(box.x2)), y1 = std::min(b, int(box.y2));
            if (x0 < x1 && y0 < y1) done = FillSolid(x0, y0, x1, y1, paint.pixel);
        }
        if (done) return;
    }
    // Also reached when FillSolid declines a box. Boxes already filled are painted again, which is
    // harmless because a plain copy writes the same pixel.
    for (int y = t; y < b; ++y) Span(y, l, r, paint);
}

void Painter::Region(const pixman_region32_t* r, const Paint& paint)
{
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(r), &n);
    // A region's boxes are disjoint, so painting them one by one still mixes each pixel once.
    for (int i = 0; i < n; ++i) Rect(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2, paint);
}

} // namespace win::gdi
