// PNG row filters: ISO/IEC 15948, 9.2 (filter types) and 9.4 (the Paeth predictor).
#include "CommonLib/QvControl/png/PngRows.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <smmintrin.h>
#define QV_PNG_SSE41_PAETH 1
#endif
#endif

namespace qv::pngrows {

namespace {

inline uint8_t Paeth(int a, int b, int c)
{
    const int p = b - c; // p = a + b - c, pa = |p - a| = |b - c|
    const int q = a - c;
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

template<int Bpp> void UnPaeth(uint8_t* row, const uint8_t* prev, size_t n)
{
    for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
    for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
}

#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
// Sub, Average and Paeth for 3 and 4 bytes a pixel, one pixel at a time in 16-bit lanes (the
// predictor depends on the pixel just decoded, so the lanes are the channels). Pixels are moved
// as 32-bit words; with 3 bytes a pixel the fourth byte (the next pixel's first) is written back
// unchanged, and the last pixel of a row moves byte by byte so that nothing past the row is read.
template<int Bpp> struct PixelIo {
    uint8_t* row;
    const uint8_t* prev;
    size_t n;
    static int Load(const uint8_t* p, bool tail)
    {
        int v = 0;
        if (tail) std::memcpy(&v, p, Bpp); // constant sizes: these stay single moves
        else std::memcpy(&v, p, 4);
        return v;
    }
    // The raw bytes of the pixel after i, read before pixel i is stored: a load that overlaps the
    // store just made would wait for it.
    int Next(size_t i) const
    {
        const size_t j = i + Bpp;
        return j + Bpp <= n ? Load(row + j, j + 4 > n) : 0;
    }
    void Store(size_t i, int v, int raw, bool tail) const
    {
        if (Bpp == 3 && !tail) v = (v & 0x00FFFFFF) | (raw & int(0xFF000000u));
        if (tail) std::memcpy(row + i, &v, Bpp);
        else std::memcpy(row + i, &v, 4);
    }
};

template<int Bpp> void UnSubSse2(uint8_t* row, size_t n)
{
    PixelIo<Bpp> io{row, nullptr, n};
    __m128i a = _mm_setzero_si128();
    int raw = n >= Bpp ? io.Load(row, n < 4) : 0;
    for (size_t i = 0; i + Bpp <= n; i += Bpp) {
        const bool tail = i + 4 > n;
        a = _mm_add_epi8(_mm_cvtsi32_si128(raw), a);
        const int next = io.Next(i);
        io.Store(i, _mm_cvtsi128_si32(a), raw, tail);
        raw = next;
    }
}

// Average: pixels move as 32-bit words while a whole word fits past the next pixel, so the loop
// has no tail tests; the last pixels of the row go byte by byte.
template<int Bpp> void UnAvgSse2(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xFF);
    __m128i a = zero;
    size_t i = 0;
    if (n >= Bpp + 4) {
        int raw;
        std::memcpy(&raw, row, 4);
        for (; i + Bpp + 4 <= n; i += Bpp) {
            int up;
            std::memcpy(&up, prev + i, 4);
            const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(up), zero);
            const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(raw), zero), avg), mask);
            int next; // read before the store below: a load overlapping it would wait for it
            std::memcpy(&next, row + i + Bpp, 4);
            int v = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
            if (Bpp == 3) v = (v & 0x00FFFFFF) | (raw & int(0xFF000000u)); // the next pixel's first byte stays raw
            std::memcpy(row + i, &v, 4);
            raw = next;
        }
    }
    for (; i < n; ++i) row[i] = uint8_t(row[i] + (((i < Bpp ? 0 : row[i - Bpp]) + prev[i]) >> 1));
}

template<int Bpp> void UnPaethSse2(uint8_t* row, const uint8_t* prev, size_t n)
{
    PixelIo<Bpp> io{row, prev, n};
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;
    auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    int raw = n >= Bpp ? io.Load(row, n < 4) : 0;
    for (size_t i = 0; i + Bpp <= n; i += Bpp) {
        const bool tail = i + 4 > n;
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(io.Load(prev + i, tail)), zero);
        const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(raw), zero);
        const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
        const __m128i useB = _mm_cmpgt_epi16(pa, pb);
        __m128i pred = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, a));
        const __m128i useC = _mm_cmpgt_epi16(_mm_min_epi16(pa, pb), pc);
        pred = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, pred));
        a = _mm_and_si128(_mm_add_epi16(x, pred), mask);
        c = b;
        const int next = io.Next(i);
        io.Store(i, _mm_cvtsi128_si32(_mm_packus_epi16(a, zero)), raw, tail);
        raw = next;
    }
}
#if QV_PNG_SSE41_PAETH
// One Paeth step in 16-bit lanes with SSSE3's absolute value and SSE4.1's blend (a shorter chain
// from one pixel to the next): the raw bytes x plus the predictor of a (left), b (up) and c
// (up-left), modulo 256. These variants are chosen at run time on processors that have them.
__attribute__((target("ssse3,sse4.1"))) inline __m128i PaethSse41(__m128i a, __m128i b, __m128i c, __m128i x)
{
    const __m128i p = _mm_sub_epi16(b, c), pa = _mm_abs_epi16(p); // independent of the pixel before
    const __m128i q = _mm_sub_epi16(a, c);
    const __m128i pb = _mm_abs_epi16(q), pc = _mm_abs_epi16(_mm_add_epi16(p, q));
    __m128i pred = _mm_blendv_epi8(a, b, _mm_cmpgt_epi16(pa, pb));
    pred = _mm_blendv_epi8(pred, c, _mm_cmpgt_epi16(_mm_min_epi16(pa, pb), pc));
    return _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
}

// Pixels move as 32-bit words while a whole word fits past the next pixel (no tail tests in the
// loop); the last pixels of the row are done byte by byte.
template<int Bpp> __attribute__((target("ssse3,sse4.1"))) void UnPaethSse41(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    size_t i = 0;
    if (n >= Bpp + 4) {
        int raw;
        std::memcpy(&raw, row, 4);
        for (; i + Bpp + 4 <= n; i += Bpp) {
            int up;
            std::memcpy(&up, prev + i, 4);
            const __m128i b = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(up));
            const __m128i x = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(raw));
            a = PaethSse41(a, b, c, x);
            c = b;
            int next; // read before the store below: a load overlapping it would wait for it
            std::memcpy(&next, row + i + Bpp, 4);
            int v = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
            if (Bpp == 3) v = (v & 0x00FFFFFF) | (raw & int(0xFF000000u)); // the next pixel's first byte stays raw
            std::memcpy(row + i, &v, 4);
            raw = next;
        }
    }
    for (; i < n; ++i) row[i] = uint8_t(row[i] + (i < Bpp ? prev[i] : Paeth(row[i - Bpp], prev[i], prev[i - Bpp])));
}

// Paeth for 16-bit samples (6 or 8 bytes a pixel): a whole pixel in the eight 16-bit lanes.
template<int Bpp> __attribute__((target("ssse3,sse4.1"))) void UnPaethWideSse41(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    size_t i = 0;
    for (; i + 8 <= n; i += Bpp) { // eight bytes readable from the pixel on
        const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prev + i)));
        const __m128i x = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)));
        a = PaethSse41(a, b, c, x);
        c = b;
        const __m128i out = _mm_packus_epi16(a, zero);
        if (Bpp == 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), out);
        else {
            uint8_t bytes[8];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), out);
            std::memcpy(row + i, bytes, Bpp);
        }
    }
    for (; i < n; ++i) row[i] = uint8_t(row[i] + (i < Bpp ? prev[i] : Paeth(row[i - Bpp], prev[i], prev[i - Bpp])));
}

bool HasSse41()
{
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif
#endif

void UnPaethAny(uint8_t* row, const uint8_t* prev, size_t n, int bpp)
{
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
    for (size_t i = size_t(bpp); i < n; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
}

template<int Bpp> void UnSub(uint8_t* row, size_t n)
{
    for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
}

template<int Bpp> void UnAvg(uint8_t* row, const uint8_t* prev, size_t n)
{
    for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
    for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
}

void UnAvgAny(uint8_t* row, const uint8_t* prev, size_t n, int bpp)
{
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
    for (size_t i = size_t(bpp); i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
}

} // namespace

void Unfilter(int type, uint8_t* row, const uint8_t* prev, size_t n, int bpp)
{
    switch (type) {
    case 1:
        switch (bpp) {
        case 1: UnSub<1>(row, n); break;
        case 2: UnSub<2>(row, n); break;
#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
        case 3: UnSubSse2<3>(row, n); break;
        case 4: UnSubSse2<4>(row, n); break;
#else
        case 3: UnSub<3>(row, n); break;
        case 4: UnSub<4>(row, n); break;
#endif
        case 6: UnSub<6>(row, n); break;
        case 8: UnSub<8>(row, n); break;
        default: for (size_t i = size_t(bpp); i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
        }
        break;
    case 2: {
        size_t i = 0;
#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
        for (; i + 16 <= n; i += 16) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(r, u));
        }
#endif
        for (; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        break;
    }
    case 3:
        switch (bpp) {
        case 1: UnAvg<1>(row, prev, n); break;
#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
        case 3: UnAvgSse2<3>(row, prev, n); break;
        case 4: UnAvgSse2<4>(row, prev, n); break;
#else
        case 3: UnAvg<3>(row, prev, n); break;
        case 4: UnAvg<4>(row, prev, n); break;
#endif
        default: UnAvgAny(row, prev, n, bpp);
        }
        break;
    case 4:
        switch (bpp) {
        case 1: UnPaeth<1>(row, prev, n); break;
#if QV_PNG_SSE41_PAETH
        case 3: HasSse41() ? UnPaethSse41<3>(row, prev, n) : UnPaethSse2<3>(row, prev, n); break;
        case 4: HasSse41() ? UnPaethSse41<4>(row, prev, n) : UnPaethSse2<4>(row, prev, n); break;
#elif defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
        case 3: UnPaethSse2<3>(row, prev, n); break;
        case 4: UnPaethSse2<4>(row, prev, n); break;
#else
        case 3: UnPaeth<3>(row, prev, n); break;
        case 4: UnPaeth<4>(row, prev, n); break;
#endif
#if QV_PNG_SSE41_PAETH
        case 6: HasSse41() ? UnPaethWideSse41<6>(row, prev, n) : UnPaeth<6>(row, prev, n); break;
        case 8: HasSse41() ? UnPaethWideSse41<8>(row, prev, n) : UnPaeth<8>(row, prev, n); break;
#else
        case 6: UnPaeth<6>(row, prev, n); break;
        case 8: UnPaeth<8>(row, prev, n); break;
#endif
        default: UnPaethAny(row, prev, n, bpp);
        }
        break;
    default: break;
    }
}

void Filter(int type, const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n, int bpp)
{
    const size_t b = size_t(bpp) < n ? size_t(bpp) : n;
    switch (type) {
    case 1:
        std::memcpy(out, raw, b);
        for (size_t i = b; i < n; ++i) out[i] = uint8_t(raw[i] - raw[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(raw[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < b; ++i) out[i] = uint8_t(raw[i] - (prev[i] >> 1));
        for (size_t i = b; i < n; ++i) out[i] = uint8_t(raw[i] - ((raw[i - bpp] + prev[i]) >> 1));
        break;
    case 4:
        for (size_t i = 0; i < b; ++i) out[i] = uint8_t(raw[i] - prev[i]);
        for (size_t i = b; i < n; ++i) out[i] = uint8_t(raw[i] - Paeth(raw[i - bpp], prev[i], prev[i - bpp]));
        break;
    default: std::memcpy(out, raw, n); break;
    }
}

} // namespace qv::pngrows
