// Drawing of TPngImage: into device contexts and into other 32-bit pictures, scaled (nearest,
// bilinear, box), with constant opacity, colour key, gray and premultiplied alpha.
//
// A premultiplied 32-bit picture with its own DC drawn 1:1 onto a DC is blended by the drawing
// layer's AlphaBlend (UseSystemAlphaBlend). Every other draw is composed by one software
// compositor on 32-bit premultiplied destination rows:
// the target picture's own rows, or a pooled scratch copy of the DC's rectangle that is copied
// back with the plain (unhooked) BitBlt. Each destination row is first sampled into a row of
// 32-bit source pixels (keyed pixels get alpha 0, which leaves the destination unchanged), then
// composed by BlendRow32 (image kernels, with its vector paths).
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PixelKernels.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qv {

// Setting this to false sends the draws that would go to AlphaBlend through the software
// compositor as well.
bool UseSystemAlphaBlend = true;

namespace {

// [SECTION] source pixels ------------------------------------------------------------------------

// A read-only view of a picture's decoded pixels.
struct SourceView {
    // The pointers are borrowed from the picture's header and own nothing, so the view holds just
    // as long as the picture keeps its pixel memory.
    const TChunkIHDR* h = nullptr;
    const uint8_t* data = nullptr;
    const uint8_t* alpha = nullptr; // separate alpha plane (Width bytes a row), or nil
    const uint8_t* trns = nullptr;  // per-index alpha of a palette picture, or nil
    int stride = 0, width = 0, bits = 0, colorType = 0, depth = 0;
    // The readable area is the smaller of picture and view size. Sampling ends at these limits,
    // even where the stored rows go on.
    int limitW = 0, limitH = 0;
    bool premultiplied = false;

    const uint8_t* Row(int y) const { return data + size_t(y) * size_t(stride); }
    uint8_t Alpha(int x, int y) const { return alpha ? alpha[size_t(y) * size_t(width) + size_t(x)] : 255; }

    // The sample of a 1, 4 or 8-bit pixel.
    unsigned Index(int x, int y) const
    {
        const uint8_t* row = Row(y);
        switch (bits) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        // The left pixel of a pair is the high half of the byte: x = 2 and x = 3 both read byte 1,
        // shifted by 4 and by 0.
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        default: return row[x];
        }
    }

    // The B,G,R,A pixel (alpha from the pixel, the plane, the palette's tRNS entries or 255) and
    // whether it matches the colour key (for the forms that use the key in nearest sampling).
    uint32_t Pixel(int x, int y, uint32_t key, bool& keyed) const
    {
        keyed = false;
        if (bits == 32) {
            uint32_t p;
            std::memcpy(&p, Row(y) + size_t(x) * 4, 4);
            // The key is compared with the three colour bytes alone, so a pixel matches whatever
            // its alpha.
            keyed = key != kNoColor && (p & 0xFFFFFF) == key;
            return p;
        }
        if (bits == 24) {
            const uint8_t* q = Row(y) + size_t(x) * 3;
            const uint32_t c = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
            // With an alpha plane the function returns before the key test: such pixels are not
            // reported as keyed here.
            if (alpha) return c | uint32_t(Alpha(x, y)) << 24;
            keyed = key != kNoColor && c == key;
            return c | 0xFF000000u;
        }
        const unsigned index = Index(x, y);
        if (colorType == 4) { // gray + alpha: the gray level
            // Low depths are spread over the full range: a 4-bit sample of 15 becomes 15 * 17 =
            // 255, and a 1-bit sample of 1 becomes 255.
            const unsigned level = bits == 1 ? index * 255 : bits == 4 ? index * 17 : index;
            if (!alpha) keyed = key != kNoColor && level == (key & 0xFF);
            return level * 0x010101u | uint32_t(Alpha(x, y)) << 24;
        }
        // Plain gray and palette pictures both take their colour from the bitmap's colour table.
        const win::RGBQUAD q = h->BitmapInfo.bmiColors[index];
        const uint32_t c = uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
        // Per-index alpha goes before the key, which is not tested for these pictures.
        if (trns) return c | uint32_t(trns[index]) << 24;
        keyed = key != kNoColor && c == key;
        return c | 0xFF000000u;
    }
};

bool MakeSourceView(TPngImage& png, SourceView& v)
{
    TChunkIHDR* h = png.Header();
    if (!h) return false;
    // Decoding may create the pixel memory, so it has to come before any pointer is taken from the
    // header.
    h->EnsureDecoded();
    if (!h->ImageData) return false;
    v.h = h;
    v.data = h->ImageData;
    v.stride = h->BytesPerRow();
    v.width = h->WidthI();
    v.bits = h->BitCount();
    v.colorType = h->ColorType();
    v.depth = h->BitDepth();
    // A 32-bit picture carries its alpha in the pixels, so the plane pointer stays nil for it and
    // Pixel takes the fourth byte.
    v.alpha = (v.colorType == 4 || v.colorType == 6) && v.bits != 32 ? h->ImageAlpha : nullptr;
    v.trns = v.colorType == 3 && h->ChunkTRNS ? h->ChunkTRNS->PaletteValues : nullptr;
    v.limitW = std::min(png.Width(), png.ViewWidth);
    v.limitH = std::min(png.Height(), png.ViewHeight);
    v.premultiplied = png.AlphaMode == TPngAlphaMode::pamPremultiplied;
    // The depths listed are those Index and Pixel can read; a view of another depth is refused and
    // nothing is drawn.
    return v.bits == 1 || v.bits == 4 || v.bits == 8 || v.bits == 24 || v.bits == 32;
}

uint32_t GrayPixel(uint32_t p)
{
    // Alpha is kept, and the multiplication copies one level into three channels: 0x80 becomes
    // 0x808080.
    const uint32_t g = GrayOf(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    return (p & 0xFF000000u) | g * 0x010101u;
}

// [SECTION] the compositor --------------------------------------------------------------------

struct DrawJob {
    // The dst fields are the part left after clipping, the full fields the size before it, and the
    // skip fields the columns and rows cut off on the left and top. Scaling uses the full size and
    // the skip, so a clipped draw samples the same source pixels as a whole one.
    int dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH;
    int fullW, fullH, skipX, skipY;
    BYTE alpha;
    uint32_t key; // B,G,R order or kNoColor
    bool gray;
    TPngSmoothFilter smooth;
    int maskMode;
    bool dstPremultiplied; // for the mask modes
};

// Destination rows: 32-bit premultiplied B,G,R,A.
struct DestRows {
    uint8_t* scan0;
    int stride;
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(scan0 + size_t(y) * size_t(stride)); }
};

// Rounds down in 64 bits: stretching 2 columns to 5 gives the source columns 0, 0, 0, 1, 1.
int64_t ScaledIndex(int64_t i, int64_t src, int64_t full) { return i * src / full; }

// The source column of each destination column (-1: before the picture; the row ends at the
// first column at or past limitW, which the map marks with INT_MAX).
std::vector<int> ColumnMap(const DrawJob& d, const SourceView& v, bool mulDiv)
{
    std::vector<int> map(size_t(d.dstW) + 1);
    const bool scaled = d.srcW != d.fullW;
    for (int i = 0; i <= d.dstW; ++i) {
        // MulDiv rounds to the nearest column where ScaledIndex rounds down: column 2 of 2
        // stretched to 5 is 0.8, so 1 with the first and 0 with the second. ComposeMask picks
        // between them by its filter.
        int64_t c;
        if (!scaled) c = int64_t(i) + d.skipX;
        else if (mulDiv) c = win::MulDiv(i + d.skipX, d.srcW, d.fullW);
        else c = ScaledIndex(int64_t(i) + d.skipX, d.srcW, d.fullW);
        c += d.srcX;
        map[size_t(i)] = c >= v.limitW ? INT32_MAX : int(c);
    }
    return map;
}

int SourceRow(const DrawJob& d, int r)
{
    // Rows are scaled by rounding down, and the clamp keeps the 64-bit sum within an int. Callers
    // skip negative rows and stop at limitH.
    const int64_t y = d.srcH != d.fullH ? ScaledIndex(int64_t(r) + d.skipY, d.srcH, d.fullH) : int64_t(r) + d.skipY;
    return int(std::clamp<int64_t>(y + d.srcY, INT32_MIN, INT32_MAX));
}

// Nearest sampling into `out` (alpha 0 where nothing is drawn); answers the row's length.
int SampleNearestRow(const DrawJob& d, const SourceView& v, const std::vector<int>& map, int sy, uint32_t* out)
{
    // Entries of `out` from the returned length on are not written, so the caller must blend no
    // more than that many pixels.
    int n = 0;
    if (d.key == kNoColor && !d.gray && (v.bits == 32 || v.bits == 24)) {
        // True-colour rows without a colour key: the pixels straight from the row.
        const uint8_t* row = v.Row(sy);
        const uint8_t* alphaRow = v.alpha ? v.alpha + size_t(sy) * size_t(v.width) : nullptr;
        for (; n < d.dstW; ++n) {
            const int sx = map[size_t(n)];
            if (sx == INT32_MAX) break;
            // Left of the picture a clear pixel is stored and the loop goes on, since later
            // columns can still fall inside; past the right edge none can, hence the break above.
            if (sx < 0) {
                out[n] = 0;
                continue;
            }
            if (v.bits == 32) {
                std::memcpy(&out[n], row + size_t(sx) * 4, 4);
            } else {
                const uint8_t* q = row + size_t(sx) * 3;
                out[n] = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 |
                         uint32_t(alphaRow ? alphaRow[sx] : 255) << 24;
            }
        }
        return n;
    }
    for (; n < d.dstW; ++n) {
        const int sx = map[size_t(n)];
        if (sx == INT32_MAX) break;
        if (sx < 0) { out[n] = 0; continue; }
        bool keyed;
        // The key is compared with the original colour, before any change to gray, which could
        // make other colours equal to it or hide a match.
        uint32_t p = v.Pixel(sx, sy, d.key, keyed);
        if (keyed) p = 0;
        else if (d.gray) p = GrayPixel(p);
        out[n] = p;
    }
    return n;
}

// Bilinear sampling in 15-bit fixed point; the colour comes out premultiplied.
void ComposeBilinear(const DrawJob& d, const SourceView& v, const DestRows& dst)
{
    const auto& mul = AlphaTables().Mul;
    // When enlarging, the step spans src - 1 pixels so that the last positions do not run past the
    // edge: 2 pixels to 4 give 32768 / 4 = 8192, so positions 0, 0.25, 0.5 and 0.75. Shrinking
    // spans the full source: 4 to 2 gives a step of 65536, two pixels.
    const int64_t stepX = d.fullW > d.srcW ? (int64_t(d.srcW - 1) << 15) / d.fullW : (int64_t(d.srcW) << 15) / d.fullW;
    const int64_t stepY = d.fullH > d.srcH ? (int64_t(d.srcH - 1) << 15) / d.fullH : (int64_t(d.srcH) << 15) / d.fullH;
    // Straight colours are multiplied by their alpha before they are weighted; otherwise the
    // colour hidden in clear pixels would bleed into the edges.
    const bool premultiplyEach = !v.premultiplied && (v.bits == 32 || v.alpha);
    const bool plain = v.bits == 32 && v.premultiplied && d.key == kNoColor && !d.gray;
    std::vector<uint32_t> samples(size_t(d.dstW));
    for (int r = 0; r < d.dstH; ++r) {
        // The upper bits hold the source row and the low 15 bits the fraction. The skip enters
        // here, so clipping does not shift the samples.
        const int64_t py = int64_t(d.srcY) * 32768 + (int64_t(d.skipY) + r) * stepY;
        const int64_t y = py >> 15;
        if (y >= v.limitH) break;
        if (y < 0) continue;
        const int fy = int(py & 32767);
        // On the last readable row the lower neighbour is the row itself, which repeats the edge
        // and avoids reading past it.
        const int y1 = int(std::min<int64_t>(y + 1, v.limitH - 1));
        int n = 0;
        for (; n < d.dstW; ++n) {
            const int64_t px = int64_t(d.srcX) * 32768 + (int64_t(d.skipX) + n) * stepX;
            const int64_t x = px >> 15;
            if (x >= v.limitW) break;
            if (x < 0) { samples[size_t(n)] = 0; continue; }
            const int fx = int(px & 32767);
            const int x1 = int(std::min<int64_t>(x + 1, v.limitW - 1));
            if (plain) { // premultiplied 32-bit without key or gray: the same sums, in registers
                const uint32_t* r0 = reinterpret_cast<const uint32_t*>(v.Row(int(y)));
                const uint32_t* r1 = reinterpret_cast<const uint32_t*>(v.Row(y1));
                const uint32_t q0 = r0[x], q1 = r0[x1], q2 = r1[x], q3 = r1[x1];
                // Taking tl and bl as remainders makes the four weights add up to exactly 32768:
                // with fx = fy = 16384 each is 8192. Four samples of 255 thus give 255 again, with
                // no loss from rounding.
                const uint32_t tr = uint32_t((int64_t(fx) * (32768 - fy)) >> 15), tl = uint32_t(32768 - fy) - tr;
                const uint32_t br = uint32_t((int64_t(fy) * fx) >> 15), bl = uint32_t(fy) - br;
                uint32_t out = 0;
                for (int c = 0; c < 32; c += 8) {
                    const uint32_t sum = tl * ((q0 >> c) & 255) + tr * ((q1 >> c) & 255) + bl * ((q2 >> c) & 255) + br * ((q3 >> c) & 255);
                    out |= std::min<uint32_t>(255, sum >> 15) << c;
                }
                samples[size_t(n)] = out;
                continue;
            }
            bool k0, k1, k2, k3;
            uint32_t p[4] = {v.Pixel(int(x), int(y), d.key, k0), v.Pixel(x1, int(y), d.key, k1),
                             v.Pixel(int(x), y1, d.key, k2), v.Pixel(x1, y1, d.key, k3)};
            if (d.key != kNoColor) { // the key is compared with the colour whatever the form
                // A sample is dropped when all four neighbours have the key colour. With fewer
                // matches the keyed pixels are mixed in like any others, so edges stay soft.
                bool all = true;
                for (uint32_t q : p) all = all && (q & 0xFFFFFF) == d.key;
                if (all) { samples[size_t(n)] = 0; continue; }
            }
            const int tr = int((int64_t(fx) * (32768 - fy)) >> 15);
            const int tl = 32768 - fy - tr;
            const int br = int((int64_t(fy) * fx) >> 15);
            const int bl = fy - br;
            const int w[4] = {tl, tr, bl, br};
            uint32_t out = 0;
            int64_t sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                uint32_t q = p[k];
                if (d.gray) q = GrayPixel(q);
                const unsigned a = q >> 24;
                // The alpha is read after the gray step, which leaves it unchanged, and serves
                // both as the factor for the colours and as the fourth sum.
                for (int c = 0; c < 3; ++c) {
                    unsigned ch = (q >> (8 * c)) & 255;
                    if (premultiplyEach) ch = mul[a][ch];
                    sum[c] += int64_t(w[k]) * ch;
                }
                sum[3] += int64_t(w[k]) * a;
            }
            for (int c = 0; c < 4; ++c) out |= uint32_t(std::min<int64_t>(255, sum[c] >> 15)) << (8 * c);
            samples[size_t(n)] = out;
        }
        // The samples are premultiplied by now whatever the source was, hence the fixed true. The
        // row ends at n, where the source ended.
        BlendRow32(dst.Row(r), samples.data(), n, d.alpha, true);
    }
}

// Box sampling of a picture that shrinks on both axes: each destination pixel the average of
// its block (positions past the readable area add nothing but are counted).
void ComposeBox(const DrawJob& d, const SourceView& v, const DestRows& dst)
{
    const std::vector<int> map = ColumnMap(d, v, true);
    std::vector<int> rawMap(size_t(d.dstW) + 1);
    // Neighbouring entries bound a block, which is why there is one more than columns: 5 source
    // columns to 2 give 0, 3, 5, so the blocks are columns 0 to 2 and 3 to 4.
    for (int i = 0; i <= d.dstW; ++i) rawMap[size_t(i)] = win::MulDiv(i + d.skipX, d.srcW, d.fullW);
    std::vector<uint32_t> samples(size_t(d.dstW));
    const int srcRight = d.srcX + d.srcW, srcBottom = d.srcY + d.srcH;
    for (int r = 0; r < d.dstH; ++r) {
        const int y0 = win::MulDiv(r + d.skipY, d.srcH, d.fullH) + d.srcY;
        int y1 = std::min({win::MulDiv(r + d.skipY + 1, d.srcH, d.fullH) + d.srcY - 1, srcBottom - 1, 65534});
        if (y0 >= srcBottom || y0 >= v.limitH) break;
        if (y0 < 0) continue;
        // A block has at least one row, so the count divided by below cannot be 0; x1 is held at
        // or above x0 for the same reason.
        y1 = std::max(y1, y0);
        int n = 0;
        for (; n < d.dstW; ++n) {
            const int x0 = rawMap[size_t(n)] + d.srcX;
            if (x0 >= srcRight || x0 >= v.limitW) break;
            if (x0 < 0) { samples[size_t(n)] = 0; continue; }
            const int x1 = std::max(x0, std::min(rawMap[size_t(n) + 1] + d.srcX - 1, srcRight - 1));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y <= y1 && y < v.limitH; ++y)
                for (int x = x0; x <= x1 && x < v.limitW; ++x) {
                    bool keyed;
                    // No key is passed: each pixel enters the average with its own colour.
                    const uint32_t q = v.Pixel(x, y, kNoColor, keyed);
                    for (int c = 0; c < 4; ++c) sum[c] += (q >> (8 * c)) & 255;
                }
            // The divisor is the whole block. If a block of 4 pixels has 2 past the readable area
            // and 2 of value 200, the result is 400 / 4 = 100, so the edge fades.
            const uint64_t count = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) out |= uint32_t(sum[c] / count) << (8 * c);
            samples[size_t(n)] = d.gray ? GrayPixel(out) : out;
        }
        // The averages were taken without multiplying by alpha, so the source's own premultiplied
        // state is passed on to the blend.
        BlendRow32(dst.Row(r), samples.data(), n, d.alpha, v.premultiplied);
    }
}

void ComposeNearest(const DrawJob& d, const SourceView& v, const DestRows& dst)
{
    const std::vector<int> map = ColumnMap(d, v, false);
    // Without horizontal scaling, key or gray, a 32-bit source row already has the form BlendRow32
    // reads, so no sample row is needed. The height may still be scaled, as rows are looked up one
    // by one.
    const bool direct = v.bits == 32 && d.key == kNoColor && !d.gray && d.srcW == d.fullW;
    std::vector<uint32_t> samples(direct ? 0 : size_t(d.dstW));
    int first = 0, end = 0; // the drawn columns of an unscaled row
    if (direct) {
        while (first < d.dstW && map[size_t(first)] < 0) ++first;
        end = first;
        while (end < d.dstW && map[size_t(end)] != INT32_MAX) ++end;
    }
    // Negative source rows are skipped before the comparison, so this start value cannot match and
    // the first drawn row is sampled.
    int cachedRow = INT32_MIN, cachedN = 0;
    for (int r = 0; r < d.dstH; ++r) {
        const int sy = SourceRow(d, r);
        if (sy >= v.limitH) break;
        if (sy < 0) continue;
        if (direct) { // the source row itself, from its first drawn column
            const int n = end;
            if (n > first) {
                const uint32_t* src = reinterpret_cast<const uint32_t*>(v.Row(sy)) + map[size_t(first)];
                // The destination moves by the same number of columns as were skipped before the
                // picture's left edge, which keeps the two rows aligned.
                BlendRow32(dst.Row(r) + first, src, n - first, d.alpha, v.premultiplied);
            }
            continue;
        }
        if (sy != cachedRow) { // stretched rows repeat their source row: sample it once
            cachedN = SampleNearestRow(d, v, map, sy, samples.data());
            cachedRow = sy;
        }
        BlendRow32(dst.Row(r), samples.data(), cachedN, d.alpha, v.premultiplied);
    }
}

// Mask modes: only the alpha of the destination changes (32-bit sources).
void ComposeMask(const DrawJob& d, const SourceView& v, const DestRows& dst)
{
    // The mask is the fourth byte of 32-bit pixels; sources of other depths change nothing.
    if (v.bits != 32) return;
    const auto& t = AlphaTables();
    const std::vector<int> map = ColumnMap(d, v, d.smooth == TPngSmoothFilter::psfSmooth);
    for (int r = 0; r < d.dstH; ++r) {
        const int sy = SourceRow(d, r);
        if (sy >= v.limitH) break;
        if (sy < 0) continue;
        uint8_t* out = reinterpret_cast<uint8_t*>(dst.Row(r));
        for (int n = 0; n < d.dstW; ++n, out += 4) {
            const int sx = map[size_t(n)];
            if (sx == INT32_MAX) break;
            if (sx < 0) continue;
            // The source alpha is first scaled by the draw's opacity. Mode 1 puts the result in
            // place of the old alpha, mode 2 multiplies the two, and any other mode leaves the
            // pixel alone.
            const uint8_t e = t.Mul[v.Row(sy)[size_t(sx) * 4 + 3]][d.alpha];
            const uint8_t old = out[3];
            uint8_t a;
            if (d.maskMode == 1) a = e;
            else if (d.maskMode == 2) a = t.MulTrunc[old][e];
            else continue;
            // In a premultiplied target the colours depend on the alpha, so they are divided by
            // the old value and multiplied by the new one. This has to happen with the saved old
            // alpha.
            if (d.dstPremultiplied)
                for (int c = 0; c < 3; ++c) out[c] = t.Mul[a][t.Div[old][out[c]]];
            out[3] = a;
        }
    }
}

bool Is32BitPicture(TPngImage* png) { return png && png->Header() && png->Header()->BitCount() == 32; }

// Whether every pixel a draw of the source rectangle can sample (one more column and row for
// the bilinear filter) is clear: each composition then leaves the target as it is.
bool ClearSource(const SourceView& v, int srcX, int srcY, int srcW, int srcH)
{
    // Without alpha in the pixels or a plane the source counts as not clear, even if a palette's
    // alpha table or a key would hide it; the draw then just takes the normal way.
    if (v.bits != 32 && !v.alpha) return false; // the alpha in the pixels or in a plane of its own
    const int x0 = std::max(srcX, 0), y0 = std::max(srcY, 0);
    // The sums are made in 64 bits and cut to the readable area. A rectangle wholly outside it
    // leaves an empty range, which counts as clear.
    const int x1 = std::min<int64_t>(int64_t(srcX) + srcW + 1, v.limitW), y1 = std::min<int64_t>(int64_t(srcY) + srcH + 1, v.limitH);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (v.alpha ? v.Alpha(x, y) : v.Row(y)[size_t(x) * 4 + 3]) return false;
    return true;
}

win::HDC PictureDC(TPngImage& png) { return png.Header() ? static_cast<win::HDC>(png.Header()->ImageDC) : nullptr; }

// GDI copies do not set a useful alpha byte in 32-bit bitmaps, so callers run this after rendering
// opaque content into a scratch picture.
void MakeOpaque(TPngImage& p, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.GetScanline(y);
        for (int x = 0; x < w; ++x) row[x * 4 + 3] = 255;
    }
}

// Draws a rectangle of DIB bits 1:1 at (0, 0) of a DC.
void RenderDib(win::HDC dc, const void* bits, const win::BITMAPINFO* info, int srcX, int srcY, int w, int h)
{
    win::SetStretchBltMode(dc, win::COLORONCOLOR);
    win::StretchDIBits(dc, 0, 0, w, h, srcX, srcY, w, h, bits, info, win::DIB_RGB_COLORS, win::SRCCOPY);
}

// Draws (part of) the picture's DIB onto a DC. Scaled draws go to the compositor; 1:1 draws
// are a plain StretchDIBits, or, opaque32, a copy whose pixels all get alpha 255.
void StretchDibToDC(win::HDC dc, TPngImage& png, int dstX, int dstY, int dstW, int dstH, int srcX, int srcY, int srcW,
                    int srcH, bool opaque32)
{
    // A one-pixel source is left to StretchDIBits, as spreading one pixel needs no sampling.
    // DrawRectEx is called directly because DrawRect could choose the opaque shortcut again and
    // come back here, as for a source of 1 x 10 drawn 1 x 20.
    if ((srcW != dstW && srcW != 1) || (srcH != dstH && srcH != 1)) {
        png.DrawRectEx(dc, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, 255, TColor(kNoColor), false,
                       TPngSmoothFilter::psfDefault, nullptr);
        return;
    }
    TChunkIHDR* h = png.Header();
    // Cut the source to the DIB: a 1:1 axis shrinks its destination along; a one-pixel source
    // outside the DIB draws nothing.
    const int limitW = std::min(png.Width(), png.ViewWidth), limitH = std::min(png.Height(), png.ViewHeight);
    // Both sides shrink together on a 1:1 axis: src = -3 and dst = 5 with an extent of 10 become
    // src = 0, dst = 8 and extent 7. The left cut comes first, so the right one works with a
    // source that starts inside.
    auto cut = [](int& src, int& srcExt, int& dst, int& dstExt, int limit) {
        const bool same = srcExt == dstExt;
        if (src < 0) {
            if (!same) return false;
            dst -= src; dstExt += src; srcExt += src; src = 0;
        }
        if (src + srcExt > limit) {
            if (!same) return false;
            const int over = src + srcExt - limit;
            srcExt -= over; dstExt -= over;
        }
        return srcExt > 0 && dstExt > 0;
    };
    if (!cut(srcX, srcW, dstX, dstW, limitW) || !cut(srcY, srcH, dstY, dstH, limitH)) return;
    const auto* info = reinterpret_cast<const win::BITMAPINFO*>(&h->BitmapInfo);
    if (!opaque32) {
        win::StretchDIBits(dc, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, h->ImageData, info, win::DIB_RGB_COLORS,
                           win::SRCCOPY);
        return;
    }
    // The pixels go through a scratch picture because their alpha must be set to 255 before they
    // reach a 32-bit target.
    TPngImagePtr scratch(TPngImage::CreateCacheDC32(srcW, srcH, true));
    vcl::TCanvas* sc = scratch->Canvas();
    if (!sc || !sc->Handle()) return;
    win::StretchDIBits(sc->Handle(), 0, 0, srcW, srcH, srcX, srcY, srcW, srcH, h->ImageData, info, win::DIB_RGB_COLORS,
                       win::SRCCOPY);
    MakeOpaque(*scratch, srcW, srcH);
    StretchBltAlpha(dc, dstX, dstY, dstW, dstH, sc->Handle(), 0, 0, srcW, srcH, 0); // opaque copy
}

} // namespace

void DrawOpaqueToDC(win::HDC DC, TPngImage& Png, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                    int SrcH, TColor TransparentColor, bool UseTransparent, TPngImage* DstPng)
{
    (void)DstPng;
    // The picture must have been decoded by the caller: without pixel memory nothing is drawn.
    if (!DC || DstW == 0 || DstH == 0 || SrcW == 0 || SrcH == 0 || !Png.Header() || !Png.Header()->ImageData) return;
    win::RECT clip{};
    const int type = win::GetClipBox(DC, &clip);
    // An empty clip region or a failed call ends the draw before any scratch picture is made.
    if ((type != win::SIMPLEREGION && type != win::COMPLEXREGION) || clip.left >= clip.right || clip.top >= clip.bottom)
        return;
    // A negative size moves the origin and does not mirror: DstX = 50 with DstW = -20 becomes 30
    // with 20.
    if (DstW < 0) { DstX += DstW; DstW = -DstW; }
    if (DstH < 0) { DstY += DstH; DstH = -DstH; }
    if (SrcW < 0) { SrcX += SrcW; SrcW = -SrcW; }
    if (SrcH < 0) { SrcY += SrcH; SrcH = -SrcH; }
    // The detour through an opaque copy is taken when the target keeps alpha bytes and the
    // picture's own DC is not a 32-bit one.
    const bool opaque32 = IsDib32Dc(DC) && !IsDib32Dc(PictureDC(Png));
    if (!UseTransparent) {
        win::SetStretchBltMode(DC, win::COLORONCOLOR);
        StretchDibToDC(DC, Png, DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, opaque32);
        return;
    }
    // A destination wholly right of or below the clip box draws nothing.
    DstW = std::min(DstW, int(clip.right) - DstX);
    DstH = std::min(DstH, int(clip.bottom) - DstY);
    if (DstW <= 0 || DstH <= 0) return;
    TPngImagePtr scratch(TPngImage::CreateCacheDC32(DstW, DstH, true));
    vcl::TCanvas* sc = scratch->Canvas();
    if (!sc || !sc->Handle()) return;
    // The key stays in COLORREF order, red in the low byte, as TransparentBlt expects; the
    // compositor uses the reverse order instead. The mask drops the top byte.
    const win::UINT key = win::UINT(TransparentColor) & 0xFFFFFF;
    if (IsDib32Dc(DC)) { // keyed pixels keep the target's colour, every pixel comes out opaque
        win::sys::BitBlt(sc->Handle(), 0, 0, DstW, DstH, DC, DstX, DstY, win::SRCCOPY);
        // The first scratch holds the target's present pixels, the second the picture at its drawn
        // size. TransparentBlt lays one over the other, and the target gets the finished result in
        // a single copy.
        TPngImagePtr stretched(TPngImage::CreateCacheDC32(DstW, DstH, true));
        vcl::TCanvas* st = stretched->Canvas();
        if (!st || !st->Handle()) return;
        StretchDibToDC(st->Handle(), Png, 0, 0, DstW, DstH, SrcX, SrcY, SrcW, SrcH, false);
        win::TransparentBlt(sc->Handle(), 0, 0, DstW, DstH, st->Handle(), 0, 0, DstW, DstH, key);
        MakeOpaque(*scratch, DstW, DstH);
        win::sys::BitBlt(DC, DstX, DstY, DstW, DstH, sc->Handle(), 0, 0, win::SRCCOPY);
    } else {
        // A target without alpha bytes needs no copy of its background: the picture is rendered
        // once and the keyed copy goes straight to the DC.
        StretchDibToDC(sc->Handle(), Png, 0, 0, DstW, DstH, SrcX, SrcY, SrcW, SrcH, false);
        win::TransparentBlt(DC, DstX, DstY, DstW, DstH, sc->Handle(), 0, 0, DstW, DstH, key);
    }
}

// [SECTION] the drawing routines ----------------------------------------------------------------

void TPngImage::DrawRect(vcl::TCanvas* DstCanvas, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY,
                         int SrcW, int SrcH, int Alpha, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng)
{
    // Canvas and picture are completed from each other. The target picture's canvas is used if it
    // already has a handle, so no DC is made just for this; otherwise the pixels are written
    // directly.
    if (!DstCanvas && DstPng) {
        if (auto* canvas = PngCanvas(*DstPng); canvas && canvas->HandleAllocated()) DstCanvas = canvas;
    }
    if (!DstPng)
        if (auto* canvas = dynamic_cast<TPngImageCanvas*>(DstCanvas)) DstPng = canvas->Owner();
    // An opacity of -1 stands for the picture's own blend value; other values are cut to a byte.
    const BYTE alpha = Alpha == -1 ? FAlphaBlendValue : BYTE(Alpha);
    if (DstCanvas) {
        DrawRect(DstCanvas->Handle(), DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, alpha, Gray, Smooth, DstPng);
        DstCanvas->Changed();
    } else {
        DrawRect(win::HDC(nullptr), DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, alpha, Gray, Smooth, DstPng);
    }
}

void TPngImage::DrawRect(win::HDC DstDC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                         int SrcH, BYTE Alpha, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng)
{
    // At opacity 0 nothing is drawn, and the picture is not even decoded.
    if (!FHeader || Alpha == 0) return;
    FHeader->EnsureDecoded();
    if (!FHeader->ImageData && !FHeader->ImageDC) return;
    if (DstDC) {
        const win::RECT r{DstX, DstY, DstX + DstW, DstY + DstH};
        // Sizes may be negative here, so the corners are put in order before the visibility test.
        const win::RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                          std::max(r.top, r.bottom)};
        if (!win::RectVisible(DstDC, &n)) return;
    }
    // The caller's default means the picture's own filter. If that is the default too, the
    // shortcuts below stay open; any other choice goes to the compositor.
    if (Smooth == TPngSmoothFilter::psfDefault) Smooth = FSmoothFilter;
    // Pictures without per-pixel alpha drawn 1:1 at full opacity: the opaque shortcut.
    const bool oneToOne = (SrcW == DstW && SrcH == DstH) || SrcW == 1 || SrcH == 1;
    if (DstDC && !DstPng && Alpha == 255 && !Gray && Smooth == TPngSmoothFilter::psfDefault && oneToOne) {
        const TPNGTransparencyMode mode = TransparencyMode();
        const int bits = FHeader->BitCount();
        // A picture with simple on/off transparency takes the keyed copy when the target has no
        // alpha bytes; on a 32-bit target it falls through to the compositor.
        if (mode == TPNGTransparencyMode::ptmBit && !IsDib32Dc(DstDC)) {
            DrawOpaqueToDC(DstDC, *this, DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, TColor(TransparentColor()),
                           true, nullptr);
            return;
        }
        if ((mode == TPNGTransparencyMode::ptmNone ||
             (mode == TPNGTransparencyMode::ptmPartial && !FHeader->ImageAlpha && bits != 0 && bits != 32)) &&
            std::abs(DstW) < 32767 && std::abs(DstH) < 32767 && FHeader->ImageData) {
            DrawOpaqueToDC(DstDC, *this, DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, TColor(kNoColor), false,
                           nullptr);
            return;
        }
    }
    DrawRectEx(DstDC, DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, Alpha, TColor(TransparentColor()), Gray, Smooth,
               DstPng, 0, TPngAlphaMode::pamUnknown, nullptr);
}

// Fixes the target and its clip area, makes sizes positive, decodes the source, cuts the
// destination, picks the filter and then tries AlphaBlend or a clear source before it composes.
// Without a DC the result goes straight into DstPng; with one it goes through a scratch copy.
void TPngImage::DrawRectEx(win::HDC DC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                           int SrcH, BYTE Alpha, TColor TransparentColor, bool Gray, TPngSmoothFilter Smooth,
                           TPngImage* DstPng, int MaskMode, TPngAlphaMode DstAlphaMode, const win::RECT* Clip)
{
    if (SrcW == 0 || SrcH == 0 || DstW == 0 || DstH == 0) return;
    // The target and its clip area.
    win::RECT clip{};
    if (!DC) {
        if (!DstPng || DstPng->Empty()) return;
        clip = win::RECT{0, 0, DstPng->ViewWidth, DstPng->ViewHeight};
        // A colour picture with alpha is converted to 32 bits on the way; a target that still has
        // another depth is left untouched.
        if (DstPng->Header()->ColorType() == 6 && !DstPng->ConvertTo32Bit()) return;
        if (!Is32BitPicture(DstPng)) return;
        // The target must own its pixels before the row pointer is taken further down; otherwise
        // pictures sharing them would be drawn on as well.
        DstPng->UniquePng();
    } else {
        const int type = win::GetClipBox(DC, &clip);
        if (type != win::SIMPLEREGION && type != win::COMPLEXREGION) return;
    }
    // Negative sizes move the origin (no mirroring).
    if (SrcW < 0) { SrcX += SrcW; SrcW = -SrcW; }
    if (SrcH < 0) { SrcY += SrcH; SrcH = -SrcH; }
    if (DstW < 0) { DstX += DstW; DstW = -DstW; }
    if (DstH < 0) { DstY += DstH; DstH = -DstH; }
    // The caller's rectangle can only narrow the clip area, not widen it.
    if (Clip) {
        clip = win::RECT{std::max(clip.left, Clip->left), std::max(clip.top, Clip->top),
                         std::min(clip.right, Clip->right), std::min(clip.bottom, Clip->bottom)};
        if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    }
    clip.left = std::max<LONG>(clip.left, 0);
    clip.top = std::max<LONG>(clip.top, 0);

    SourceView v;
    if (!MakeSourceView(*this, v) || v.limitW < 1 || v.limitH < 1) return;
    // The mask modes need to know whether colours must follow the alpha. It comes from the target
    // picture, or is premultiplied when there is just a DC.
    if (MaskMode != 0 && DstAlphaMode == TPngAlphaMode::pamUnknown)
        DstAlphaMode = DstPng ? DstPng->AlphaMode : TPngAlphaMode::pamPremultiplied;

    DrawJob d{};
    d.srcX = SrcX; d.srcY = SrcY; d.srcW = SrcW; d.srcH = SrcH;
    d.fullW = DstW; d.fullH = DstH;
    d.alpha = Alpha;
    // Turns the key from COLORREF order to that of the pixels: red, 0x0000FF, becomes 0xFF0000.
    // "No key" is kept as it is.
    d.key = uint32_t(TransparentColor) == kNoColor ? kNoColor : SwapRedBlue(uint32_t(TransparentColor)) & 0xFFFFFF;
    d.gray = Gray;
    d.maskMode = MaskMode;
    d.dstPremultiplied = DstAlphaMode == TPngAlphaMode::pamPremultiplied;
    // Cut the destination to the clip area.
    int64_t w = std::min<int64_t>(DstW, int64_t(clip.right) - DstX), h = std::min<int64_t>(DstH, int64_t(clip.bottom) - DstY);
    // With DstX = -10, DstW = 100 and a clip area from 0 to 50, w starts as min(100, 60) = 60,
    // skipX is 10, and 50 columns remain from dstX = 0, while fullW stays 100 for the scaling.
    d.skipX = DstX < clip.left ? clip.left - DstX : 0;
    d.skipY = DstY < clip.top ? clip.top - DstY : 0;
    w -= d.skipX;
    h -= d.skipY;
    if (w <= 0 || h <= 0) return;
    d.dstW = int(w);
    d.dstH = int(h);
    d.dstX = DstX + d.skipX;
    d.dstY = DstY + d.skipY;
    // Smoothing.
    const bool scaled = SrcW != DstW || SrcH != DstH;
    d.smooth = Smooth;
    // Palette and gray indexes are not smoothed, and an unscaled draw has nothing to smooth; both
    // use nearest sampling.
    if (v.bits < 24 || !scaled) d.smooth = TPngSmoothFilter::psfDefault;
    // The box filter needs a picture that shrinks on both axes. If either axis keeps its size or
    // grows, bilinear sampling takes over.
    if (d.smooth == TPngSmoothFilter::psfSmooth && !(DstW < SrcW && DstH < SrcH))
        d.smooth = TPngSmoothFilter::psfFastSmooth;
    // The mask modes start again from the wanted filter: there psfSmooth just chooses how columns
    // are rounded.
    if (MaskMode != 0) d.smooth = Smooth == TPngSmoothFilter::psfSmooth && v.bits >= 24 ? Smooth : TPngSmoothFilter::psfDefault;

    // A premultiplied 32-bit picture with its own DC drawn 1:1 onto a DC: blended straight from
    // its DC by the drawing layer (the same formula, so the same pixels), no copy.
    if (MaskMode == 0 && UseSystemAlphaBlend && DC && !scaled && v.bits == 32 && v.premultiplied && FHeader->ImageDC &&
        d.key == kNoColor && !Gray && !(SrcW == 1 && SrcH == 1)) {
        // AlphaBlend fails for a source rectangle outside its bitmap, so it is cut here: SrcX = -4
        // at dx = 10 with w = 20 becomes sx = 0, dx = 14, w = 16. The right and bottom cuts need
        // the corrected start.
        int sx = SrcX + d.skipX, sy = SrcY + d.skipY, dx = d.dstX, dy = d.dstY, w = d.dstW, h = d.dstH;
        if (sx < 0) { dx -= sx; w += sx; sx = 0; }
        if (sy < 0) { dy -= sy; h += sy; sy = 0; }
        w = std::min(w, v.limitW - sx);
        h = std::min(h, v.limitH - sy);
        if (w <= 0 || h <= 0) return;
        const win::BLENDFUNCTION blend{win::AC_SRC_OVER, 0, Alpha, win::AC_SRC_ALPHA};
        // If the call fails, control goes on to the compositor below, so the picture is still
        // drawn.
        if (win::AlphaBlend(DC, dx, dy, w, h, static_cast<win::HDC>(FHeader->ImageDC), sx, sy, w, h, blend)) {
            if (Is32BitPicture(DstPng) && DstPng->AlphaMode == TPngAlphaMode::pamUnknown)
                DstPng->AlphaMode = TPngAlphaMode::pamPremultiplied;
            return;
        }
    }
    // A clear source (the inside of a shadow picture stretched over a window) draws nothing.
    if (MaskMode == 0 && ClearSource(v, SrcX, SrcY, SrcW, SrcH)) {
        // The target's alpha state and the change notice are handled as after a real draw, so
        // callers see the same effects.
        if (Is32BitPicture(DstPng) && DstPng->AlphaMode == TPngAlphaMode::pamUnknown)
            DstPng->AlphaMode = TPngAlphaMode::pamPremultiplied;
        if (!DC && DstPng) DstPng->Changed(DstPng);
        return;
    }
    // Destination rows.
    TPngImagePtr scratch;
    DestRows dst{};
    if (DC) {
        scratch.reset(CreateBlank(6, 8, d.dstW, d.dstH, true, true, true, true));
        vcl::TCanvas* canvas = scratch->Canvas();
        if (!canvas || !canvas->Handle()) return;
        // Blending needs what is on the DC now, so that rectangle is fetched first; pixels the
        // source leaves alone go back with the same colour.
        win::sys::BitBlt(canvas->Handle(), 0, 0, d.dstW, d.dstH, DC, d.dstX, d.dstY, win::SRCCOPY);
        dst = DestRows{scratch->Header()->ImageData, scratch->BytesPerRow()};
    } else {
        // The pointer is moved to the first pixel inside the clip area, so the compositors count
        // rows and columns from 0 for either kind of target.
        dst = DestRows{DstPng->Header()->ImageData + size_t(d.dstY) * size_t(DstPng->BytesPerRow()) + size_t(d.dstX) * 4,
                       DstPng->BytesPerRow()};
    }
    if (MaskMode != 0) ComposeMask(d, v, dst);
    else if (d.smooth == TPngSmoothFilter::psfFastSmooth) ComposeBilinear(d, v, dst);
    else if (d.smooth == TPngSmoothFilter::psfSmooth) ComposeBox(d, v, dst);
    else ComposeNearest(d, v, dst);
    if (DC) win::sys::BitBlt(DC, d.dstX, d.dstY, d.dstW, d.dstH, scratch->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    // Blending leaves premultiplied pixels, so a target whose state was unknown is marked that
    // way. A state that is already set is not changed.
    if (MaskMode == 0 && Is32BitPicture(DstPng) && DstPng->AlphaMode == TPngAlphaMode::pamUnknown)
        DstPng->AlphaMode = TPngAlphaMode::pamPremultiplied;
    // The notice is sent when this function wrote the picture's pixels itself; after drawing
    // through a DC none is sent here.
    if (!DC && DstPng) DstPng->Changed(DstPng);
}

// Draws the view area at its own size, with the picture's opacity, gray mode and filter. A given
// DC goes before the canvas.
void TPngImage::DrawTo(TPngImage* DstPng, int DstX, int DstY, vcl::TCanvas* DstCanvas, win::HDC DstDC)
{
    if (DstDC)
        DrawRect(DstDC, DstX, DstY, ViewWidth, ViewHeight, 0, 0, ViewWidth, ViewHeight, FAlphaBlendValue, FGrayMode,
                 FSmoothFilter, DstPng);
    else
        DrawRect(DstCanvas, DstX, DstY, ViewWidth, ViewHeight, 0, 0, ViewWidth, ViewHeight, FAlphaBlendValue,
                 FGrayMode, FSmoothFilter, DstPng);
}

void TPngImage::Draw(vcl::TCanvas* canvas, const win::RECT& rect)
{
    if (Empty()) return;
    // The whole picture is stretched to the rectangle, by its full size and not the view size;
    // sampling still stops at the view's limits.
    DrawRect(canvas, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, Width(), Height(),
             FAlphaBlendValue, FGrayMode, TPngSmoothFilter::psfDefault, nullptr);
}

void TPngImage::DrawTransparent(vcl::TCanvas* canvas, const win::RECT& rect, uint8_t opacity)
{
    // The given opacity is multiplied by the picture's own blend value, so two partial values
    // together make the draw fainter than either.
    if (Empty()) return;
    DrawRect(canvas, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, Width(), Height(),
             AlphaTables().MulTrunc[opacity][FAlphaBlendValue], FGrayMode, TPngSmoothFilter::psfDefault, nullptr);
}

// [SECTION] raw copies ----------------------------------------------------------------------------

void TPngImage::CopyBitBlt(TPngImage* SrcPng, int CopyW, int CopyH, int DstX, int DstY, int SrcX, int SrcY)
{
    if (!SrcPng) return;
    // The alpha state is taken over even when the sizes below leave nothing to copy.
    AlphaMode = SrcPng->AlphaMode;
    if (CopyW <= 0 || CopyH <= 0 || !FHeader || !SrcPng->Header()) return;
    FHeader->EnsureDecoded();
    SrcPng->Header()->EnsureDecoded();
    if (!FHeader->ImageData || !SrcPng->Header()->ImageData) return;
    // Comes before the header's pixel pointers are used, so that the copy does not write into
    // shared pixels.
    UniquePng();
    TChunkIHDR* s = SrcPng->Header();
    TChunkIHDR* t = FHeader;
    // Trims positions and sizes in place to what both pictures contain; the row loops below depend
    // on that and do not test again.
    if (!ClipCopyRects(s->WidthI(), s->HeightI(), t->WidthI(), t->HeightI(), DstX, DstY, SrcX, SrcY, CopyW, CopyH))
        return;
    const int sb = s->BitCount(), tb = t->BitCount();
    if (sb == 24 && tb == 32) {
        const int srcStride = s->BytesPerRow(), dstStride = t->BytesPerRow(), srcWidth = s->WidthI();
        ConvertRectTo32(s->ImageData, s->ImageAlpha, t->ImageData, t->WidthI(), t->HeightI(), false, false, false,
                        &srcWidth, s->HeightI(), DstX, DstY, SrcX, SrcY, &CopyW, &CopyH, &srcStride, &dstStride,
                        kNoColor);
        // Without an alpha plane the source is opaque, and at alpha 255 straight and premultiplied
        // colours are the same, so the target can be called premultiplied.
        if (!s->ImageAlpha) AlphaMode = TPngAlphaMode::pamPremultiplied;
    } else if (sb == 32 && tb == 24) {
        const int srcWidth = s->WidthI();
        // The fourth byte of each pixel goes to the target's alpha plane. The early return
        // matters: the common step at the end would fill that plane with 255, since a 32-bit
        // source has no plane to copy from.
        SplitRect32To24(s->ImageData, t->ImageData, t->ImageAlpha, t->WidthI(), t->HeightI(), &srcWidth, DstX, DstY,
                        SrcX, SrcY, &CopyW, &CopyH);
        Changed(this);
        return;
    } else if (sb == tb) {
        // The target takes over the source's whole colour table, since the copied indexes would
        // mean other colours without it.
        std::memcpy(t->BitmapInfo.bmiColors, s->BitmapInfo.bmiColors, sizeof(win::RGBQUAD) * 256);
        const int b = tb / 8;
        int n = b * CopyW;
        // For 1-bit and 4-bit pixels b is 0, as they have no whole bytes: complete rows are copied
        // from their start, and just the row positions count.
        if (b == 0 || n < 1 || n > t->BytesPerRow() - 1) n = t->BytesPerRow();
        n = std::min(n, s->BytesPerRow());
        const int srcOff = b ? b * SrcX : 0, dstOff = b ? b * DstX : 0;
        // memmove keeps a row correct even if source and target bytes overlap. The length is cut
        // again by the target offset, so it cannot run into the next row.
        auto copyRows = [&](uint8_t* to, const uint8_t* from) {
            for (int k = 0; k < CopyH; ++k)
                std::memmove(to + size_t(DstY + k) * t->BytesPerRow() + dstOff,
                             from + size_t(SrcY + k) * s->BytesPerRow() + srcOff,
                             size_t(std::min(n, t->BytesPerRow() - dstOff)));
        };
        copyRows(t->ImageData, s->ImageData);
        // The second plane of a 16-bit picture: from the source's, or its main data without one.
        if (t->ExtraImageData) copyRows(t->ExtraImageData, s->ExtraImageData ? s->ExtraImageData : s->ImageData);
    } else if (tb >= 24) {
        // A palette or gray source: rendered 1:1 into an opaque 32-bit scratch, then copied in.
        TPngImagePtr scratch(CreateBlank(6, 8, CopyW, CopyH, true, true, true, true));
        vcl::TCanvas* sc = scratch->Canvas();
        if (!sc || !sc->Handle()) return;
        RenderDib(sc->Handle(), s->ImageData, reinterpret_cast<const win::BITMAPINFO*>(&s->BitmapInfo), SrcX, SrcY,
                  CopyW, CopyH);
        MakeOpaque(*scratch, CopyW, CopyH);
        if (tb == 32) scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
        // The scratch has 32 bits, so the nested call ends in the equal-depth or the 32-to-24
        // branch and goes no deeper. It also sets AlphaMode from the scratch, which is why that
        // was set just before.
        CopyBitBlt(scratch.get(), CopyW, CopyH, DstX, DstY, 0, 0);
        return;
    } else {
        // Into storage below 24 bits: a blit between the two canvas DCs.
        vcl::TCanvas* to = Canvas();
        vcl::TCanvas* from = SrcPng->Canvas();
        if (to && from && to->Handle() && from->Handle())
            win::sys::BitBlt(to->Handle(), DstX, DstY, CopyW, CopyH, from->Handle(), SrcX, SrcY, win::SRCCOPY);
        return;
    }
    // Targets with a separate alpha plane get the source's plane for the copied area, or 255 where
    // the source has none.
    if (t->ImageAlpha && tb != 32) {
        const int n = std::min({CopyW, t->WidthI(), s->WidthI()});
        for (int k = 0; k < CopyH; ++k) {
            uint8_t* to = t->ImageAlpha + size_t(DstY + k) * t->WidthI() + DstX;
            if (s->ImageAlpha && sb != 32) std::memcpy(to, s->ImageAlpha + size_t(SrcY + k) * s->WidthI() + SrcX, size_t(n));
            else std::memset(to, 255, size_t(n));
        }
    }
    Changed(this);
}

void TPngImage::CopyBitBlt(const void* SrcMem, const TMaxBitmapInfo* SrcInfo, int CopyW, int CopyH, int DstX,
                           int DstY, int SrcX, int SrcY)
{
    if (!SrcMem || !SrcInfo || CopyW <= 0 || CopyH <= 0 || !FHeader) return;
    FHeader->EnsureDecoded();
    if (!FHeader->ImageData) return;
    UniquePng();
    const win::BITMAPINFOHEADER& bh = SrcInfo->bmiHeader;
    const int sw = bh.biWidth, sh = std::abs(bh.biHeight), bits = bh.biBitCount;
    if (sw <= 0 || sh <= 0) return;
    // Row length in whole 32-bit words, in 64 bits so that a wide picture cannot overflow: 5
    // pixels of 24 bits are (120 + 31) >> 5 = 4 words, 16 bytes.
    const int64_t stride = ((int64_t(bits) * sw + 31) >> 5) * 4;
    TChunkIHDR* t = FHeader;
    if (!ClipCopyRects(sw, sh, t->WidthI(), t->HeightI(), DstX, DstY, SrcX, SrcY, CopyW, CopyH)) return;
    // The direct loops below handle 24 and 32 bits on both sides; all else takes the detour, in
    // which the nested copy does the conversion.
    if ((bits != 24 && bits != 32) || t->BitCount() < 24) {
        // Other depths are rendered 1:1 into an opaque 32-bit scratch first.
        TPngImagePtr scratch(CreateBlank(6, 8, CopyW, CopyH, true, true, true, true));
        vcl::TCanvas* sc = scratch->Canvas();
        if (!sc || !sc->Handle()) return;
        RenderDib(sc->Handle(), SrcMem, reinterpret_cast<const win::BITMAPINFO*>(SrcInfo), SrcX, SrcY, CopyW, CopyH);
        MakeOpaque(*scratch, CopyW, CopyH);
        scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
        const TPngAlphaMode keep = AlphaMode;
        CopyBitBlt(scratch.get(), CopyW, CopyH, DstX, DstY, 0, 0);
        // The nested copy has replaced AlphaMode with the scratch's. That is right for 32-bit
        // storage, which now holds opaque pixels, while other storage gets its former state back.
        AlphaMode = t->BitCount() == 32 ? TPngAlphaMode::pamPremultiplied : keep;
        return;
    }
    const bool bottomUp = bh.biHeight > 0; // rows counted from the top either way
    for (int k = 0; k < CopyH; ++k) {
        const int row = SrcY + k;
        // For bottom-up memory the row is counted from the end: with sh = 10, row 0 from the top
        // is stored row 9.
        const uint8_t* src = static_cast<const uint8_t*>(SrcMem) + (bottomUp ? int64_t(sh - 1 - row) : row) * stride;
        uint8_t* dst = t->ImageData + size_t(DstY + k) * t->BytesPerRow();
        // Equal depths copy the bytes, alpha included. From 24 to 32 bits each pixel gets alpha
        // 255, and from 32 to 24 the fourth byte is dropped.
        if (bits == t->BitCount()) {
            std::memcpy(dst + size_t(DstX) * (bits / 8), src + size_t(SrcX) * (bits / 8), size_t(CopyW) * (bits / 8));
        } else if (bits == 24 && t->BitCount() == 32) {
            for (int x = 0; x < CopyW; ++x) {
                const uint8_t* p = src + size_t(SrcX + x) * 3;
                uint8_t* q = dst + size_t(DstX + x) * 4;
                q[0] = p[0]; q[1] = p[1]; q[2] = p[2]; q[3] = 255;
            }
            AlphaMode = TPngAlphaMode::pamPremultiplied;
        } else if (bits == 32 && t->BitCount() == 24) {
            for (int x = 0; x < CopyW; ++x) std::memcpy(dst + size_t(DstX + x) * 3, src + size_t(SrcX + x) * 4, 3);
        }
        // The raw memory brings no alpha plane, so the copied area becomes opaque in the target's.
        if (t->ImageAlpha && t->BitCount() != 32)
            std::memset(t->ImageAlpha + size_t(DstY + k) * t->WidthI() + DstX, 255, size_t(std::min(CopyW, sw)));
    }
    Changed(this);
}

void TPngImage::MakeDC32(win::HDC DC, void* Obj) { qv::MakeDC32(DC, Obj); }
void TPngImage::RemoveDC32(win::HDC DC, void* Obj) { qv::RemoveDC32(DC, Obj); }

void TPngImage::CopyStretchBlt(TPngImage* SrcPng, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    if (!SrcPng) return;
    AlphaMode = SrcPng->AlphaMode;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Equal sizes need no sampling and keep the exact pixels, so they go to the plain copy.
    if (sw == dw && sh == dh) {
        CopyBitBlt(SrcPng, dw, dh, dx, dy, sx, sy);
        return;
    }
    if (!FHeader || !SrcPng->Header()) return;
    TPngImagePtr scratch(CreateBlank(6, 8, dw, dh, true, true, true, false));
    // The scratch is marked premultiplied before the draw, since the compositor writes that form
    // and the final copy hands this state on to the target.
    scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
    SrcPng->DrawRectEx(nullptr, 0, 0, dw, dh, sx, sy, sw, sh, 255, TColor(kNoColor), false, SrcPng->SmoothFilter(),
                       scratch.get());
    // Scaling and placing are separate steps: this 1:1 copy does the clipping against the target
    // and the conversion to its depth, and replaces its pixels instead of blending.
    CopyBitBlt(scratch.get(), dw, dh, dx, dy, 0, 0);
}

// [SECTION] physical resolution -------------------------------------------------------------------

win::SIZE TPngImage::PixelInformationSize(int ScreenDpiX, int ScreenDpiY)
{
    win::SIZE size{Width(), Height()};
    const TChunkpHYs* phys = Chunks().FindChunk<TChunkpHYs>();
    // A resolution of 0 (or a screen without one) keeps the pixel size: nothing is divided by 0.
    if (!phys || phys->PPUnitX == 0 || phys->PPUnitY == 0 || ScreenDpiX <= 0 || ScreenDpiY <= 0) return size;
    // Scales by screen resolution over picture resolution: 300 pixels at 11811 per metre on a 96
    // dpi screen (about 3779.5 per metre) are divided by about 3.125, which gives 96. Fractions
    // are cut off.
    size.cx = int(std::trunc(Width() / (double(phys->PPUnitX) / (ScreenDpiX / 0.0254))));
    size.cy = int(std::trunc(Height() / (double(phys->PPUnitY) / (ScreenDpiY / 0.0254))));
    return size;
}

void TPngImage::DrawUsingPixelInformation(vcl::TCanvas* Canvas, win::POINT Point)
{
    // The memory DC stands for the screen and is needed just to ask for its resolution, so it is
    // deleted before the drawing starts.
    win::HDC screen = win::CreateCompatibleDC(nullptr);
    const int dpiX = win::GetDeviceCaps(screen, win::LOGPIXELSX), dpiY = win::GetDeviceCaps(screen, win::LOGPIXELSY);
    win::DeleteDC(screen);
    const win::SIZE size = PixelInformationSize(dpiX, dpiY);
    Draw(Canvas, win::RECT{Point.x, Point.y, Point.x + size.cx, Point.y + size.cy});
}

} // namespace qv
