/*
 * Computes both checksums as running values, so data may be fed in pieces. The CRC-32 is left to
 * zlib, with its inversions undone on entry and exit. The CRC-64 takes eight bytes a step through
 * tables built on first use, then finishes the tail byte by byte.
 */
#include "CommonLib/QvControl/png/PngCrc.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace qv {

uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t length)
{
    // zlib's crc32 applies both inversions itself.
    uLong c = ~crc & 0xFFFFFFFFu;
    const auto* p = static_cast<const Bytef*>(data);
    while (length > 0) {
        // zlib takes a 32-bit length, so longer data goes in pieces of 1 GiB.
        const uInt n = length > 0x40000000u ? 0x40000000u : uInt(length);
        c = crc32(c, p, n);
        p += n;
        length -= n;
    }
    return ~uint32_t(c);
}

namespace {

// Slicing-by-8 tables: the cache keys every stored image run, so this runs over megabytes.
struct Crc64Tables {
    std::array<std::array<uint64_t, 256>, 8> t{};
    Crc64Tables()
    {
        constexpr uint64_t poly = 0xC96C5795D7870F42ull;
        for (unsigned i = 0; i < 256; ++i) {
            uint64_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
            t[0][i] = c;
        }
        // Table s holds the effect of a byte followed by s zero bytes, so the first of eight bytes
        // uses t[7] and the last t[0].
        for (unsigned i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
const Crc64Tables& Tables()
{
    static const Crc64Tables tables;
    return tables;
}

} // namespace

uint64_t Crc64XzUpdate(uint64_t crc, const void* data, size_t length)
{
    const auto& t = Tables().t;
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t c = ~crc;
    while (length >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8); // little-endian host
        v ^= c;
        c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
            t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
        p += 8;
        length -= 8;
    }
    while (length--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace qv
