#pragma once
// Base64 as the network pack carries binary data in text: the standard alphabet ("A"-"Z",
// "a"-"z", "0"-"9", "+", "/"), "=" padding to a multiple of 4 characters, one line without
// breaks (RFC 4648, section 4). Table-driven, a few hundred MB/s and more: the feedback body
// carries whole archives through it twice.

#include "platform/rtl/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace packs {

// Characters needed for `size` bytes.
constexpr size_t Base64EncodedLength(size_t size) { return (size + 2) / 3 * 4; }

// Writes exactly Base64EncodedLength(size) characters to `out`.
void Base64EncodeTo(const uint8_t* data, size_t size, char* out);

std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }
inline std::string Base64Encode(const rtl::Bytes& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Strict decoding: the length is a multiple of 4, every character is from the alphabet, "="
// stands only in the last one or two places. Anything else (line breaks and blanks included) is
// bad input: the result is false and `out` is left empty. An empty text decodes to no bytes.
bool Base64Decode(std::string_view text, rtl::Bytes& out);
bool Base64Decode(std::string_view text, std::string& out);

} // namespace packs
