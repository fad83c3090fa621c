#pragma once
// Answers compressed with gzip (RFC 1952) are recognised by their first two bytes, not by a
// header, and undone here with zlib.

#include "platform/rtl/Streams.h"

#include <cstdint>

namespace foundation {

// Largest answer we inflate: a few kilobytes of gzip must not fill the memory.
constexpr int64_t MaxInflatedAnswer = int64_t(256) << 20;

// True when the data has at least 2 bytes and begins with 0x1F 0x8B.
bool IsGzipData(const uint8_t* data, size_t size);

// Writes the decompressed data (all members) to `out`. Damaged data, or more decompressed bytes
// than `limit` (never more than MaxInflatedAnswer), raises EReadError; `out` may then hold a part.
void GunzipTo(const uint8_t* data, size_t size, rtl::TStream& out, int64_t limit = MaxInflatedAnswer);

} // namespace foundation
