// Sample copiers between PNG rows and the in-memory layout, one per colour type and bit depth.
// The common non-interlaced cases (dx = 1) have loops of their own; Adam7 passes use the same
// loops with a stride.
#include "CommonLib/QvControl/png/PngRows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_PNG_HAVE_SSSE3 1
#endif

namespace qv::pngrows {

// Samples per pixel for a PNG colour type. Grey (0) and palette (3) rows carry one sample, which
// is the default; type 6 has four, so at 16 bits a pixel takes 8 bytes.
int ChannelsOf(int colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

namespace {

// Sub-byte samples: leftmost pixel in the high bits, in PNG rows and in the layout alike.
inline unsigned GetBits(const uint8_t* row, size_t i, int bits)
{
    // Example: sample 5 at 2 bits starts at bit 10, which is byte 1, bit 2 from the left; the
    // shift is 8 - 2 - 2 = 4 and the mask is 3.
    const size_t bit = i * size_t(bits);
    return (row[bit >> 3] >> (8 - bits - int(bit & 7))) & ((1u << bits) - 1);
}
// Rewrites one sample and keeps its neighbours in the byte; bits of v above the sample width are
// cut off. Sample 3 at 4 bits goes to byte 1 with shift 0 and mask 0x0F.
inline void SetBits(uint8_t* row, size_t i, int bits, unsigned v)
{
    const size_t bit = i * size_t(bits);
    const int shift = 8 - bits - int(bit & 7);
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((v << shift) & mask));
}

// The choice is made at compile time, so the identity loops do no table lookup and never read the
// table.
template<bool Identity> inline uint8_t G(const uint8_t* table, uint8_t v)
{
    if constexpr (Identity) return v;
    else return table[v];
}

#if QV_PNG_HAVE_SSSE3
// Whole-row byte shuffles for the common 8-bit colour rows (SSSE3, chosen at run time). Each
// returns how many pixels it did; the caller finishes the row. Every 16-byte access stays inside
// the row: the loops stop while at least 16 bytes of source and destination remain.
bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

__attribute__((target("ssse3"))) int Rgb8ToBgr(const uint8_t* s, int n, uint8_t* d)
{
    // Reverses the bytes of five whole pixels. Byte 15 belongs to the sixth pixel and passes
    // through unswapped; the next store, or the caller's loop, writes that position again.
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int i = 0;
    // A 16-byte access spans more than five 3-byte pixels, so six must remain although five are
    // finished. With n = 11 the loop runs at 0 and 5 and returns 10, leaving one pixel to the
    // caller.
    for (; i + 6 <= n; i += 5)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 3),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 3)), swap));
    return i;
}

__attribute__((target("ssse3"))) int Rgba8ToBgrAlpha(const uint8_t* s, int n, uint8_t* d, uint8_t* a)
{
    // Packs four colours into 12 bytes; the -1 entries make the last four bytes zero. Those land
    // on the next pixels' place and are overwritten when these are copied.
    const __m128i bgr = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i alpha = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int i = 0;
    // Four source pixels fill 16 bytes, but the 16-byte store covers more than five 3-byte
    // destination pixels, hence the margin of six. With n = 10 it returns 8.
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 3), _mm_shuffle_epi8(v, bgr));
        // The four alpha bytes sit in the low 32 bits; memcpy stores them without needing an
        // aligned address.
        const int av = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, alpha));
        std::memcpy(a + i, &av, 4);
    }
    return i;
}

__attribute__((target("ssse3"))) int Rgba8ToBgra(const uint8_t* s, int n, uint8_t* d)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int i = 0;
    // Source and destination both use 4 bytes per pixel, so four pixels are exactly one 16-byte
    // access and no margin is needed.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4)), swap));
    return i;
}
#endif

template<bool Id> void PutRgb8(const uint8_t* s, int n, int x0, int dx, uint8_t* img, const uint8_t* g)
{
#if QV_PNG_HAVE_SSSE3
    // The shuffle writes adjacent pixels and cannot apply a table, hence dx == 1 and Id. Moving s,
    // n and x0 past the finished pixels lets the loop below do the rest, or the whole row when the
    // shuffle was not used.
    if (Id && dx == 1 && HaveSsse3()) {
        const int done = Rgb8ToBgr(s, n, img + size_t(x0) * 3);
        s += size_t(done) * 3;
        n -= done;
        x0 += done;
    }
#endif
    uint8_t* d = img + size_t(x0) * 3;
    const size_t step = size_t(dx) * 3;
    for (int i = 0; i < n; ++i, s += 3, d += step) {
        d[0] = G<Id>(g, s[2]); d[1] = G<Id>(g, s[1]); d[2] = G<Id>(g, s[0]);
    }
}

template<bool Id> void PutRgba8(const uint8_t* s, int n, int x0, int dx, uint8_t* img, uint8_t* alpha, bool is32,
                                const uint8_t* g)
{
#if QV_PNG_HAVE_SSSE3
    // Rgba8ToBgrAlpha writes its alpha plane without a null test, so a 24-bit layout without one
    // takes the plain loop, which drops the alpha samples.
    if (Id && dx == 1 && HaveSsse3() && (is32 || alpha)) {
        const int done = is32 ? Rgba8ToBgra(s, n, img + size_t(x0) * 4) : Rgba8ToBgrAlpha(s, n, img + size_t(x0) * 3, alpha + x0);
        s += size_t(done) * 4;
        n -= done;
        x0 += done;
    }
#endif
    if (is32) {
        uint8_t* d = img + size_t(x0) * 4;
        const size_t step = size_t(dx) * 4;
        for (int i = 0; i < n; ++i, s += 4, d += step) {
            d[0] = G<Id>(g, s[2]); d[1] = G<Id>(g, s[1]); d[2] = G<Id>(g, s[0]); d[3] = s[3];
        }
    } else {
        uint8_t* d = img + size_t(x0) * 3;
        uint8_t* a = alpha ? alpha + x0 : nullptr;
        const size_t step = size_t(dx) * 3;
        for (int i = 0; i < n; ++i, s += 4, d += step) {
            d[0] = G<Id>(g, s[2]); d[1] = G<Id>(g, s[1]); d[2] = G<Id>(g, s[0]);
            // The alpha plane has one byte per pixel, so it advances by dx while the colours
            // advance by 3 * dx. Alpha is copied without the gamma table.
            if (a) { *a = s[3]; a += dx; }
        }
    }
}

template<bool Id> void GetRgb8(uint8_t* d, int n, int x0, int dx, const uint8_t* img, int bpp, const uint8_t* alpha,
                               bool withAlpha, const uint8_t* ig)
{
    const uint8_t* s = img + size_t(x0) * bpp;
    const size_t step = size_t(dx) * bpp;
    for (int i = 0; i < n; ++i, s += step) {
        *d++ = G<Id>(ig, s[2]); *d++ = G<Id>(ig, s[1]); *d++ = G<Id>(ig, s[0]);
        // Alpha comes from the fourth byte of a 32-bit pixel, else from the separate plane, else
        // it is written as opaque.
        if (withAlpha) *d++ = bpp == 4 ? s[3] : alpha ? alpha[size_t(x0) + size_t(i) * dx] : 255;
    }
}

} // namespace

// Spreads n packed samples of a PNG row over the picture row: pixel i goes to column x0 + i * dx.
// With x0 = 4 and dx = 8, the second Adam7 pass, pixels 0 and 1 land in columns 4 and 12. Where
// extra is given, it takes the low bytes of 16-bit samples at the same offsets as their high bytes
// in img.
void PutRow(const RowFormat& f, const uint8_t* s, int n, int x0, int dx, uint8_t* img, uint8_t* alpha, uint8_t* extra)
{
    const bool is32 = f.storedBits == 32;
    switch (f.colorType) {
    case 0: case 3:
        if (f.bitDepth == 16) {
            for (int i = 0; i < n; ++i) {
                const size_t x = size_t(x0) + size_t(i) * dx;
                // PNG stores 16-bit samples high byte first, so the picture row gets the
                // significant half.
                img[x] = s[2 * i];
                if (extra) extra[x] = s[2 * i + 1];
            }
        } else if (f.bitDepth == 8) {
            if (dx == 1) std::memcpy(img + x0, s, size_t(n));
            else for (int i = 0; i < n; ++i) img[size_t(x0) + size_t(i) * dx] = s[i];
        } else if (f.bitDepth == 2) {
            // Each 2-bit sample takes a nibble of its own, with its value 0 to 3 unscaled; GetRow
            // relies on that when it reads them back.
            for (int i = 0; i < n; ++i) SetBits(img, size_t(x0) + size_t(i) * dx, 4, GetBits(s, size_t(i), 2));
        } else if (dx == 1 && x0 == 0) {
            // Here both sides pack 1 or 4 bits alike and start on a byte boundary, so whole bytes
            // can be copied.
            std::memcpy(img, s, f.RowBytes(n));
        } else {
            // Pixels from different Adam7 passes share bytes, so each sample is merged in by
            // SetBits instead of storing whole bytes.
            for (int i = 0; i < n; ++i) SetBits(img, size_t(x0) + size_t(i) * dx, f.bitDepth, GetBits(s, size_t(i), f.bitDepth));
        }
        break;
    case 2:
        if (f.bitDepth == 8) {
            if (f.gammaIdentity) PutRgb8<true>(s, n, x0, dx, img, f.gamma);
            else PutRgb8<false>(s, n, x0, dx, img, f.gamma);
        } else {
            for (int i = 0; i < n; ++i, s += 6) {
                const size_t x = (size_t(x0) + size_t(i) * dx) * 3;
                // s[4], s[2] and s[0] are the high bytes of blue, green and red. Gamma is applied
                // to these alone; the low bytes go to extra as they were read.
                img[x] = f.gamma[s[4]]; img[x + 1] = f.gamma[s[2]]; img[x + 2] = f.gamma[s[0]];
                if (extra) { extra[x] = s[5]; extra[x + 1] = s[3]; extra[x + 2] = s[1]; }
            }
        }
        break;
    case 4:
        for (int i = 0; i < n; ++i) {
            const size_t x = size_t(x0) + size_t(i) * dx;
            if (f.bitDepth == 8) {
                img[x] = s[2 * i];
                if (alpha) alpha[x] = s[2 * i + 1];
            } else {
                img[x] = s[4 * i];
                if (alpha) alpha[x] = s[4 * i + 2];
                if (extra) extra[x] = s[4 * i + 1];
            }
        }
        break;
    case 6:
        if (f.bitDepth == 8) {
            if (f.gammaIdentity) PutRgba8<true>(s, n, x0, dx, img, alpha, is32, f.gamma);
            else PutRgba8<false>(s, n, x0, dx, img, alpha, is32, f.gamma);
        } else {
            const int bpp = is32 ? 4 : 3;
            for (int i = 0; i < n; ++i, s += 8) {
                const size_t xp = size_t(x0) + size_t(i) * dx;
                uint8_t* d = img + xp * bpp;
                d[0] = f.gamma[s[4]]; d[1] = f.gamma[s[2]]; d[2] = f.gamma[s[0]];
                if (is32) d[3] = s[6];
                else if (alpha) alpha[xp] = s[6];
                if (extra) {
                    uint8_t* e = extra + xp * bpp;
                    e[0] = s[5]; e[1] = s[3]; e[2] = s[1];
                    // extra has the same pixel stride as img, so its fourth byte exists as well;
                    // it is zeroed because the low byte of alpha is not kept.
                    if (is32) e[3] = 0;
                }
            }
        }
        break;
    default: break;
    }
}

// The reverse of PutRow: gathers the pixels at x0 + i * dx into a packed PNG row and maps 8-bit
// and wider colour samples back through inverseGamma. Missing low bytes become 0 and missing alpha
// becomes 255.
void GetRow(const RowFormat& f, uint8_t* d, int n, int x0, int dx, const uint8_t* img, const uint8_t* alpha,
            const uint8_t* extra)
{
    const bool is32 = f.storedBits == 32;
    switch (f.colorType) {
    case 0: case 3:
        if (f.bitDepth == 16) {
            for (int i = 0; i < n; ++i) {
                const size_t x = size_t(x0) + size_t(i) * dx;
                d[2 * i] = img[x];
                d[2 * i + 1] = extra ? extra[x] : 0;
            }
        } else if (f.bitDepth == 8) {
            if (dx == 1) std::memcpy(d, img + x0, size_t(n));
            else for (int i = 0; i < n; ++i) d[i] = img[size_t(x0) + size_t(i) * dx];
        } else {
            // The stored layout packs 1 or 4 bits (2-bit pictures are held as nibbles).
            const int stored = f.storedBits;
            // SetBits leaves the other bits of a byte alone, so clearing first gives zero padding:
            // three 2-bit samples use 6 bits and leave the last two at 0.
            std::memset(d, 0, f.RowBytes(n));
            // Nibbles that need scaling must go through the loop even though stored and written
            // depths may both be 4.
            if (dx == 1 && x0 == 0 && stored == f.bitDepth && !f.scaleGray2To4) {
                std::memcpy(d, img, f.RowBytes(n));
            } else {
                for (int i = 0; i < n; ++i) {
                    unsigned v = GetBits(img, size_t(x0) + size_t(i) * dx, stored);
                    // Stretches 0 to 3 over the 4-bit range: 1 becomes 5, 2 becomes 10 and 3
                    // becomes 15. Larger values are held at 15.
                    if (f.scaleGray2To4) v = v > 3 ? 15 : v * 5; // ISO/IEC 15948, 12.5: sample depth scaling
                    SetBits(d, size_t(i), f.bitDepth, v);
                }
            }
        }
        break;
    case 2:
        if (f.bitDepth == 8) {
            if (f.gammaIdentity) GetRgb8<true>(d, n, x0, dx, img, 3, nullptr, false, f.inverseGamma);
            else GetRgb8<false>(d, n, x0, dx, img, 3, nullptr, false, f.inverseGamma);
        } else {
            for (int i = 0; i < n; ++i, d += 6) {
                const size_t x = (size_t(x0) + size_t(i) * dx) * 3;
                // The PNG row wants red first, so the indexes run backwards through the stored
                // blue, green, red. The low bytes on the next line follow the same order but
                // bypass the table.
                d[0] = f.inverseGamma[img[x + 2]]; d[2] = f.inverseGamma[img[x + 1]]; d[4] = f.inverseGamma[img[x]];
                d[1] = extra ? extra[x + 2] : 0; d[3] = extra ? extra[x + 1] : 0; d[5] = extra ? extra[x] : 0;
            }
        }
        break;
    case 4:
        for (int i = 0; i < n; ++i) {
            const size_t x = size_t(x0) + size_t(i) * dx;
            if (f.bitDepth == 8) {
                d[2 * i] = img[x];
                d[2 * i + 1] = alpha ? alpha[x] : 255;
            } else {
                d[4 * i] = img[x];
                d[4 * i + 1] = extra ? extra[x] : 0;
                d[4 * i + 2] = alpha ? alpha[x] : 255;
                // Repeating the byte keeps the ends of the range exact: 255 becomes 65535 and 0
                // stays 0.
                d[4 * i + 3] = alpha ? alpha[x] : 255; // only the high byte of alpha is kept
            }
        }
        break;
    case 6:
        if (f.bitDepth == 8) {
            const int bpp = is32 ? 4 : 3;
            if (f.gammaIdentity) GetRgb8<true>(d, n, x0, dx, img, bpp, alpha, true, f.inverseGamma);
            else GetRgb8<false>(d, n, x0, dx, img, bpp, alpha, true, f.inverseGamma);
        } else {
            const int bpp = is32 ? 4 : 3;
            for (int i = 0; i < n; ++i, d += 8) {
                const size_t xp = size_t(x0) + size_t(i) * dx;
                const uint8_t* s = img + xp * bpp;
                const uint8_t* e = extra ? extra + xp * bpp : nullptr;
                const uint8_t a = is32 ? s[3] : alpha ? alpha[xp] : 255;
                d[0] = f.inverseGamma[s[2]]; d[2] = f.inverseGamma[s[1]]; d[4] = f.inverseGamma[s[0]]; d[6] = a;
                d[1] = e ? e[2] : 0; d[3] = e ? e[1] : 0; d[5] = e ? e[0] : 0; d[7] = a;
            }
        }
        break;
    default: break;
    }
}

} // namespace qv::pngrows
