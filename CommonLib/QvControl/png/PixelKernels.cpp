/*
 * Converts rectangles between 32-bit pixels and 24-bit rows with an alpha plane, and clips such
 * rectangles to both images. ConvertRectTo32 resolves its optional arguments into one Rows record,
 * and PickOp and PickKey then turn the run-time options into template arguments of Kernel, which
 * does the pixel loop. Two cases bypass that path: a 24-bit buffer widened in place and a plain
 * 32-bit copy. The conversion routines test for empty sizes but not for image bounds, so the
 * rectangle must already fit, which is what ClipCopyRects arranges.
 */
#include "CommonLib/QvControl/png/PixelKernels.h"

#include "CommonLib/QvControl/png/AlphaTables.h"

#include <algorithm>
#include <cstring>

namespace qv {

bool ClipCopyRects(int SrcW, int SrcH, int DstW, int DstH, int& DstX, int& DstY, int& SrcX, int& SrcY, int& CopyW,
                   int& CopyH)
{
    // A negative origin on one side shortens the copy and moves the other side's origin by the
    // same amount. With DstX = -3, SrcX = -5 and CopyW = 10, this line gives CopyW 7 and SrcX -2;
    // the SrcX line below then gives CopyW 5, DstX 2, SrcX 0. The destination goes first because
    // its shift can lift a negative source origin.
    if (DstX < 0) { CopyW += DstX; SrcX -= DstX; DstX = 0; }
    if (DstY < 0) { CopyH += DstY; SrcY -= DstY; DstY = 0; }
    if (SrcX < 0) { CopyW += SrcX; DstX -= SrcX; SrcX = 0; }
    if (SrcY < 0) { CopyH += SrcY; DstY -= SrcY; SrcY = 0; }
    if (SrcX >= SrcW || SrcY >= SrcH) return false;
    CopyW = std::min(CopyW, SrcW - SrcX);
    CopyH = std::min(CopyH, SrcH - SrcY);
    // A destination origin past the edge makes this difference zero or negative, so the final test
    // answers false without a separate check. On a false answer the reference arguments may
    // already have been changed.
    CopyW = std::min(CopyW, DstW - DstX);
    CopyH = std::min(CopyH, DstH - DstY);
    return CopyW >= 1 && CopyH >= 1;
}

namespace {

// AlphaOnly and None have no colour source: the colour is read back from the destination, and only
// alpha comes from the plane or is set to 255.
enum class Form { Src32, Src24, Src24Alpha, AlphaOnly, None };
enum class Op { Straight, Premul, Gray, PremulGray };

// Strides are in bytes. src is null for the forms without a source, and alpha is null for the
// forms without a plane; Kernel steps through a pointer only in the forms that have it.
struct Rows {
    const uint8_t* src;
    const uint8_t* alpha;
    uint8_t* dst;
    int srcStride, alphaStride, dstStride, w, h;
};

// One kernel per (form, option, key): the options are decided once per rectangle, not per pixel.
template<Form F, Op O, bool Key> void Kernel(const Rows& r, uint32_t key)
{
    const auto& mul = AlphaTables().Mul;
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* s = r.src ? r.src + ptrdiff_t(y) * r.srcStride : nullptr;
        const uint8_t* al = r.alpha ? r.alpha + ptrdiff_t(y) * r.alphaStride : nullptr;
        uint8_t* d = r.dst + ptrdiff_t(y) * r.dstStride;
        for (int x = 0; x < r.w; ++x, d += 4) {
            // The whole pixel is loaded into locals before anything is stored. That lets src and
            // dst be the same 32-bit rows, as in the second pass of the in-place conversion.
            uint8_t b, g, rr, a;
            if constexpr (F == Form::Src32) { b = s[0]; g = s[1]; rr = s[2]; a = s[3]; s += 4; }
            else if constexpr (F == Form::Src24) { b = s[0]; g = s[1]; rr = s[2]; a = 255; s += 3; }
            else if constexpr (F == Form::Src24Alpha) { b = s[0]; g = s[1]; rr = s[2]; a = *al++; s += 3; }
            else if constexpr (F == Form::AlphaOnly) { b = d[0]; g = d[1]; rr = d[2]; a = *al++; }
            else { b = d[0]; g = d[1]; rr = d[2]; a = 255; }
            if constexpr (Key) {
                // The key is matched against the colour as read, before gray or premultiplication
                // changes it. The compared value has a zero top byte, so the key must arrive
                // masked to 24 bits.
                if ((uint32_t(b) | uint32_t(g) << 8 | uint32_t(rr) << 16) == key) {
                    if constexpr (O == Op::Straight) { d[0] = b; d[1] = g; d[2] = rr; d[3] = 0; }
                    else { d[0] = d[1] = d[2] = d[3] = 0; }
                    continue;
                }
            }
            if constexpr (O == Op::Gray || O == Op::PremulGray) {
                uint8_t v = GrayOf(rr, g, b);
                // Gray is computed from the straight colour first and then scaled by alpha.
                if constexpr (O == Op::PremulGray) v = mul[a][v];
                d[0] = d[1] = d[2] = v;
            } else if constexpr (O == Op::Premul) {
                d[0] = mul[a][b]; d[1] = mul[a][g]; d[2] = mul[a][rr];
            } else {
                d[0] = b; d[1] = g; d[2] = rr;
            }
            d[3] = a;
        }
    }
}

template<Form F, Op O> void PickKey(const Rows& r, uint32_t key)
{
    // The test for no key uses the full 32-bit value and therefore comes before the mask.
    if (key == kNoColor) Kernel<F, O, false>(r, key);
    else Kernel<F, O, true>(r, key & 0xFFFFFF);
}

template<Form F> void PickOp(const Rows& r, bool gray, bool premul, uint32_t key)
{
    // A 24-bit source without a plane is opaque: Premultiply changes nothing there.
    constexpr bool opaque = F == Form::Src24 || F == Form::None;
    // An opaque source with both options falls through to plain Gray. The result is the same,
    // since alpha is 255 and Gray also clears keyed pixels to zero.
    if (gray && premul && !opaque) PickKey<F, Op::PremulGray>(r, key);
    else if (gray) PickKey<F, Op::Gray>(r, key);
    else if (premul && !opaque) PickKey<F, Op::Premul>(r, key);
    else if (premul) PickKey<F, Op::Premul>(r, key); // opaque: same bytes as straight, keyed pixels 0
    else PickKey<F, Op::Straight>(r, key);
}

// 24 -> 32 bits in place: from the last row to the first and right to left, so that the longer
// 32-bit rows never overwrite source bytes not yet read.
void InPlace24To32(uint8_t* buf, const uint8_t* alpha, int alphaStride, int srcStride, int dstStride, int w, int h,
                   uint32_t key)
{
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* s = buf + ptrdiff_t(y) * srcStride;
        uint8_t* d = buf + ptrdiff_t(y) * dstStride;
        const uint8_t* al = alpha ? alpha + ptrdiff_t(y) * alphaStride : nullptr;
        for (int x = w - 1; x >= 0; --x) {
            // Colour is copied out before the store because the two pixels can overlap: pixel 1 is
            // read from bytes 3 to 5 and written to bytes 4 to 7, while pixel 0 is still intact in
            // bytes 0 to 2. Between rows the order works as long as dstStride is not below
            // srcStride.
            const uint8_t b = s[x * 3], g = s[x * 3 + 1], r = s[x * 3 + 2];
            uint8_t a = al ? al[x] : 255;
            if (key != kNoColor && (uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16) == (key & 0xFFFFFF)) a = 0;
            d[x * 4] = b; d[x * 4 + 1] = g; d[x * 4 + 2] = r; d[x * 4 + 3] = a;
        }
    }
}

} // namespace

void ConvertRectTo32(const void* Src, const uint8_t* SrcAlpha, void* Dst, int Width, int Height, bool Gray,
                     bool Premultiply, bool Src32, const int* pSrcWidth, int SrcHeight, int DstX, int DstY, int SrcX,
                     int SrcY, const int* pCopyWidth, const int* pCopyHeight, const int* pSrcStride,
                     const int* pDstStride, uint32_t TransparentColor)
{
    const int copyW = pCopyWidth ? *pCopyWidth : Width;
    const int copyH = pCopyHeight ? *pCopyHeight : Height;
    const int srcW = pSrcWidth ? *pSrcWidth : Width;
    // SrcHeight counts only when a source width is passed too; otherwise the source is taken to be
    // Width x Height.
    const int srcH = pSrcWidth ? SrcHeight : Height;
    const int srcStride = pSrcStride ? *pSrcStride : (Src32 ? Stride32(srcW) : Stride24(srcW));
    const int dstStride = pDstStride ? *pDstStride : Width * 4;
    if (copyW <= 0 || copyH <= 0 || !Dst) return;
    const int bpp = Src32 ? 4 : 3;
    auto* dst = static_cast<uint8_t*>(Dst) + ptrdiff_t(DstY) * dstStride + ptrdiff_t(DstX) * 4;
    const auto* src = Src ? static_cast<const uint8_t*>(Src) + ptrdiff_t(SrcY) * srcStride + ptrdiff_t(SrcX) * bpp
                          : nullptr;
    // The alpha plane has one byte per pixel and no row padding, so its stride is the source
    // width.
    const uint8_t* alpha = SrcAlpha ? SrcAlpha + ptrdiff_t(SrcY) * srcW + SrcX : nullptr;

    if (Src && Src == Dst && !Src32) {
        InPlace24To32(dst, alpha, srcW, srcStride, dstStride, copyW, copyH, TransparentColor);
        // The options are applied in a second pass over the converted rows (32-bit source).
        if (Gray || Premultiply) {
            // Keyed pixels left the first pass with their colour intact and alpha 0, so the key
            // matches again here and clears them to 0,0,0,0.
            Rows r{dst, nullptr, dst, dstStride, 0, dstStride, copyW, copyH};
            PickOp<Form::Src32>(r, Gray, Premultiply, TransparentColor);
        }
        return;
    }
    Rows r{src, alpha, dst, srcStride, srcW, dstStride, copyW, copyH};
    if (Src && Src32) {
        // A key rules out the plain copy, because matching pixels need their alpha set to 0.
        if (!Gray && !Premultiply && TransparentColor == kNoColor) {
            // Straight 32-bit copy: whole rows, or the whole block when the rows are contiguous.
            if (srcStride == dstStride && copyW * 4 == dstStride && SrcX == 0 && DstX == 0 && srcH - SrcY >= copyH) {
                std::memmove(dst, src, size_t(dstStride) * size_t(copyH));
            } else {
                for (int y = 0; y < copyH; ++y)
                    std::memmove(dst + ptrdiff_t(y) * dstStride, src + ptrdiff_t(y) * srcStride, size_t(copyW) * 4);
            }
            return;
        }
        PickOp<Form::Src32>(r, Gray, Premultiply, TransparentColor);
    } else if (Src) {
        if (alpha) PickOp<Form::Src24Alpha>(r, Gray, Premultiply, TransparentColor);
        else PickOp<Form::Src24>(r, Gray, Premultiply, TransparentColor);
    } else {
        if (alpha) PickOp<Form::AlphaOnly>(r, Gray, Premultiply, TransparentColor);
        else PickOp<Form::None>(r, Gray, Premultiply, TransparentColor);
    }
}

void SplitRect32To24(const void* Src32, void* Dst24, uint8_t* DstAlpha, int Width, int Height, const int* pSrcWidth,
                     int DstX, int DstY, int SrcX, int SrcY, const int* pCopyWidth, const int* pCopyHeight)
{
    const int srcStride = (pSrcWidth ? *pSrcWidth : Width) * 4;
    // Colour rows are padded to 4 bytes, the alpha plane is not. For Width 5 a colour row takes 16
    // bytes, of which 15 are pixels, and a plane row takes 5.
    const int dstStride = Stride24(Width);
    const int copyW = pCopyWidth ? *pCopyWidth : Width;
    const int copyH = pCopyHeight ? *pCopyHeight : Height;
    if (!Src32 || copyW <= 0 || copyH <= 0) return;
    for (int y = 0; y < copyH; ++y) {
        const auto* s = static_cast<const uint8_t*>(Src32) + ptrdiff_t(SrcY + y) * srcStride + ptrdiff_t(SrcX) * 4;
        // Either output may be null and is then skipped, so colour or alpha can be extracted
        // alone.
        uint8_t* d = Dst24 ? static_cast<uint8_t*>(Dst24) + ptrdiff_t(DstY + y) * dstStride + ptrdiff_t(DstX) * 3
                           : nullptr;
        uint8_t* a = DstAlpha ? DstAlpha + ptrdiff_t(DstY + y) * Width + DstX : nullptr;
        for (int x = 0; x < copyW; ++x, s += 4) {
            if (d) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d += 3; }
            if (a) *a++ = s[3];
        }
    }
}

} // namespace qv
