// The SSE2 path of the image kernels: four pixels (sixteen channels) per step.
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace qv::kernels {

namespace {
// Four vectors of four floats from sixteen 16-bit sums (exact: each sum is below 2^24).
inline void ToFloats(__m128i lo16, __m128i hi16, __m128 f[4])
{
    const __m128i zero = _mm_setzero_si128();
    f[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo16, zero));
    f[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo16, zero));
    f[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi16, zero));
    f[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi16, zero));
}
} // namespace

void ConvolveSSE2(const ConvolveArgs& a, int first)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 w0 = _mm_set1_ps(a.weights[0]);
    int i = first;
    for (; i + 16 <= a.bytes; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.center + i));
        __m128 acc[4];
        ToFloats(_mm_unpacklo_epi8(c, zero), _mm_unpackhi_epi8(c, zero), acc);
        for (int k = 0; k < 4; ++k) acc[k] = _mm_mul_ps(w0, acc[k]);
        for (int n = 1; n <= a.radius; ++n) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.minus[n - 1] + i));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.plus[n - 1] + i));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(p, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(p, zero));
            __m128 s[4];
            ToFloats(lo, hi, s);
            const __m128 wn = _mm_set1_ps(a.weights[n]);
            for (int k = 0; k < 4; ++k) acc[k] = _mm_add_ps(acc[k], _mm_mul_ps(wn, s[k]));
        }
        // Round to nearest (ties to even, the default mode), saturate to 0..255.
        const __m128i r01 = _mm_packs_epi32(_mm_cvtps_epi32(acc[0]), _mm_cvtps_epi32(acc[1]));
        const __m128i r23 = _mm_packs_epi32(_mm_cvtps_epi32(acc[2]), _mm_cvtps_epi32(acc[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a.out + i), _mm_packus_epi16(r01, r23));
    }
    ConvolveScalar(a, i); // the last pixels
}

namespace {
// round(a x b / 255) on 16-bit lanes, exact for bytes: t = ab + 128, (t x 257) >> 16.
inline __m128i Mul255(__m128i a, __m128i b)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

inline __m128i BroadcastAlpha(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF); }

// Two pixels on 16-bit lanes. Premultiplied: S = alpha x s on all four lanes (its alpha lane is
// e), then S + (255 - e) x d on all four: for the alpha lane that equals 255 - (255 - e)(255 - da)
// exactly. Straight: the colour lanes take e x s instead. The sum is saturated by the pack.
inline __m128i Blend2(__m128i s, __m128i d, __m128i alpha, bool premultiplied, __m128i& e)
{
    __m128i scaled = Mul255(alpha, s);
    e = BroadcastAlpha(scaled);
    if (!premultiplied) {
        const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        scaled = _mm_or_si128(_mm_andnot_si128(alphaLanes, Mul255(e, s)), _mm_and_si128(alphaLanes, scaled));
    }
    return _mm_add_epi16(scaled, Mul255(_mm_sub_epi16(_mm_set1_epi16(255), e), d));
}
} // namespace

namespace {
template<bool Premultiplied> void BlendRowsSSE2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a16 = _mm_set1_epi16(alpha);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        __m128i eLo, eHi;
        const __m128i lo = Blend2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), a16, Premultiplied, eLo);
        const __m128i hi = Blend2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), a16, Premultiplied, eHi);
        const __m128i keep = _mm_cmpeq_epi8(_mm_packus_epi16(eLo, eHi), zero); // e = 0: pixel unchanged
        __m128i out = _mm_packus_epi16(lo, hi);
        if (_mm_movemask_epi8(keep)) out = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    }
    BlendRowScalar(dst + x, src + x, count - x, alpha, Premultiplied);
}
} // namespace

void BlendRowSSE2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied)
{
    if (premultiplied) BlendRowsSSE2<true>(dst, src, count, alpha);
    else BlendRowsSSE2<false>(dst, src, count, alpha);
}

} // namespace qv::kernels
#else
namespace qv::kernels {
void ConvolveSSE2(const ConvolveArgs& a, int first) { ConvolveScalar(a, first); }
void BlendRowSSE2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied)
{
    BlendRowScalar(dst, src, count, alpha, premultiplied);
}
} // namespace qv::kernels
#endif
