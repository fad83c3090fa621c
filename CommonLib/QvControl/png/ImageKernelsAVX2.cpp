// The AVX2 path of the image kernels: eight pixels (32 channels) per step. Compiled with -mavx2
// and called only after the processor test.
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace qv::kernels {

namespace {
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four vectors of eight floats from 32 16-bit sums (exact: each sum is below 2^24).
inline void ToFloats(__m256i lo16, __m256i hi16, __m256 f[4])
{
    f[0] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(lo16)));
    f[1] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(lo16, 1)));
    f[2] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(hi16)));
    f[3] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(hi16, 1)));
}
} // namespace

void ConvolveAVX2(const ConvolveArgs& a)
{
    const __m256 w0 = _mm256_set1_ps(a.weights[0]);
    int i = 0;
    for (; i + 32 <= a.bytes; i += 32) {
        __m256 acc[4];
        ToFloats(_mm256_cvtepu8_epi16(Load16(a.center + i)), _mm256_cvtepu8_epi16(Load16(a.center + i + 16)), acc);
        for (int k = 0; k < 4; ++k) acc[k] = _mm256_mul_ps(w0, acc[k]);
        for (int n = 1; n <= a.radius; ++n) {
            const uint8_t* m = a.minus[n - 1] + i;
            const uint8_t* p = a.plus[n - 1] + i;
            const __m256i lo = _mm256_add_epi16(_mm256_cvtepu8_epi16(Load16(m)), _mm256_cvtepu8_epi16(Load16(p)));
            const __m256i hi =
                _mm256_add_epi16(_mm256_cvtepu8_epi16(Load16(m + 16)), _mm256_cvtepu8_epi16(Load16(p + 16)));
            __m256 s[4];
            ToFloats(lo, hi, s);
            const __m256 wn = _mm256_set1_ps(a.weights[n]);
            for (int k = 0; k < 4; ++k) acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(wn, s[k]));
        }
        // Round to nearest (ties to even), saturate; the packs work per 128-bit lane, so the
        // quadwords are put back in order after each.
        const __m256i r01 = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_cvtps_epi32(acc[0]), _mm256_cvtps_epi32(acc[1])), 0xD8);
        const __m256i r23 = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_cvtps_epi32(acc[2]), _mm256_cvtps_epi32(acc[3])), 0xD8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(r01, r23), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.out + i), bytes);
    }
    if (i < a.bytes) ConvolveSSE2(a, i);
}

namespace {
inline __m256i Mul255(__m256i a, __m256i b)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// As the SSE2 path, four pixels per 256-bit register (unpack and pack stay within each lane).
inline __m256i Blend4(__m256i s, __m256i d, __m256i alpha, bool premultiplied, __m256i& e)
{
    __m256i scaled = Mul255(alpha, s);
    e = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(scaled, 0xFF), 0xFF);
    if (!premultiplied)
        scaled = _mm256_blend_epi16(Mul255(e, s), scaled, 0x88); // the alpha lanes keep e
    return _mm256_add_epi16(scaled, Mul255(_mm256_sub_epi16(_mm256_set1_epi16(255), e), d));
}
} // namespace

void BlendRowAVX2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a16 = _mm256_set1_epi16(alpha);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
        __m256i eLo, eHi;
        const __m256i lo =
            Blend4(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), a16, premultiplied, eLo);
        const __m256i hi =
            Blend4(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), a16, premultiplied, eHi);
        const __m256i keep = _mm256_cmpeq_epi8(_mm256_packus_epi16(eLo, eHi), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), d, keep));
    }
    if (x < count) BlendRowSSE2(dst + x, src + x, count - x, alpha, premultiplied);
}

} // namespace qv::kernels
#else
namespace qv::kernels {
void ConvolveAVX2(const ConvolveArgs& a) { ConvolveScalar(a); }
void BlendRowAVX2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied)
{
    BlendRowScalar(dst, src, count, alpha, premultiplied);
}
} // namespace qv::kernels
#endif
