#pragma once
// Checksums of the PNG code: CRC-32 of chunks (ISO/IEC 15948, annex D) and the CRC-64/XZ that keys
// the shared decoded-image cache (ECMA-182 polynomial, reflected, start all ones, final inversion).

#include <cstddef>
#include <cstdint>

namespace qv {

// The table-driven CRC-32 without the inversions: callers start with 0xFFFFFFFF and invert the
// result (the value is written big-endian).
uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t length);

// CRC-64/XZ of a block; `Crc64XzUpdate` continues a running value (start 0, as the finished value).
uint64_t Crc64XzUpdate(uint64_t crc, const void* data, size_t length);
inline uint64_t Crc64Xz(const void* data, size_t length) { return Crc64XzUpdate(0, data, length); }

} // namespace qv
