#pragma once
// Complete-stream zlib helpers for compressed text chunks (RFC 1950/1951).

#include "platform/rtl/String.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Inflates one complete zlib stream. The output grows geometrically and stops at `limit` bytes:
// a text chunk may not ask for more (a small chunk can otherwise inflate to gigabytes). False with
// zlib's message (or "output too large") on failure.
bool InflateText(const uint8_t* data, size_t length, rtl::Bytes& out, std::string& message, size_t limit);

// Compresses a buffer into one complete zlib stream at `level`.
bool DeflateText(const uint8_t* data, size_t length, int level, rtl::Bytes& out, std::string& message);

} // namespace qv
