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

} // namespace qv::kernels
#else
namespace qv::kernels {
void ConvolveSSE2(const ConvolveArgs& a, int first) { ConvolveScalar(a, first); }
} // namespace qv::kernels
#endif
