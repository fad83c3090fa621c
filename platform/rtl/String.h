#pragma once
// Text inside the program is UTF-16 (`String`); UTF-8 is used at the edges (paths, the display,
// the wire). Conversions never throw: invalid input becomes U+FFFD (or '?' for the code page).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

using Char = char16_t;
using String = std::u16string;
using StringView = std::u16string_view;
using Bytes = std::vector<uint8_t>;

// UTF-8 <-> UTF-16. Surrogate pairs are kept; an unpaired surrogate in UTF-16 becomes U+FFFD in
// UTF-8; malformed UTF-8 (bad lead bytes, overlongs, encoded surrogates, truncated sequences)
// becomes one U+FFFD per maximal bad subpart.
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(StringView text);

// Strict check used where bad input must be refused rather than repaired.
bool IsValidUtf8(std::string_view bytes);

// The single-byte code page (Windows-1252) used for files without a byte-order mark.
String AnsiToString(std::string_view bytes);
std::string StringToAnsi(StringView text); // unmappable characters become '?'

// Short spelling for literals and UTF-8 text from C APIs: S("abc").
inline String S(std::string_view utf8) { return Utf8ToString(utf8); }

// Raw byte views of a String (UTF-16 LE on this machine).
inline const uint8_t* ByteData(const String& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline size_t ByteLength(const String& s) { return s.size() * sizeof(Char); }

} // namespace rtl

