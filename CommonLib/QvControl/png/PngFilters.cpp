// PNG row filters: ISO/IEC 15948, 9.2 (filter types) and 9.4 (the Paeth predictor).
#include "CommonLib/QvControl/png/PngRows.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
#include <emmintrin.h>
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

template<int Bpp> void UnAvgSse2(uint8_t* row, const uint8_t* prev, size_t n)
{
    PixelIo<Bpp> io{row, prev, n};
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xFF);
    __m128i a = zero;
    int raw = n >= Bpp ? io.Load(row, n < 4) : 0;
    for (size_t i = 0; i + Bpp <= n; i += Bpp) {
        const bool tail = i + 4 > n;
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(io.Load(prev + i, tail)), zero);
        const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(raw), zero), avg), mask);
        const int next = io.Next(i);
        io.Store(i, _mm_cvtsi128_si32(_mm_packus_epi16(a, zero)), raw, tail);
        raw = next;
    }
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
    case 2:
        for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        break;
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
#if defined(__SSE2__) && !defined(QV_PNG_SCALAR_FILTERS)
        case 3: UnPaethSse2<3>(row, prev, n); break;
        case 4: UnPaethSse2<4>(row, prev, n); break;
#else
        case 3: UnPaeth<3>(row, prev, n); break;
        case 4: UnPaeth<4>(row, prev, n); break;
#endif
        case 6: UnPaeth<6>(row, prev, n); break;
        case 8: UnPaeth<8>(row, prev, n); break;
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
