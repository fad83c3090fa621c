// PNG row filters: ISO/IEC 15948, 9.2 (filter types) and 9.4 (the Paeth predictor).
#include "CommonLib/QvControl/png/PngRows.h"

#include <cstdlib>
#include <cstring>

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
        case 3: UnSub<3>(row, n); break;
        case 4: UnSub<4>(row, n); break;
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
        case 3: UnAvg<3>(row, prev, n); break;
        case 4: UnAvg<4>(row, prev, n); break;
        default: UnAvgAny(row, prev, n, bpp);
        }
        break;
    case 4:
        switch (bpp) {
        case 1: UnPaeth<1>(row, prev, n); break;
        case 3: UnPaeth<3>(row, prev, n); break;
        case 4: UnPaeth<4>(row, prev, n); break;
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
