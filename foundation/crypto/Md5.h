#pragma once
// MD5 digests (RFC 1321) as lower-case hexadecimal text, for the identifiers and file names the
// product derives from texts. Not for anything that must resist an attacker.

#include "platform/rtl/String.h"

#include <string>
#include <string_view>

namespace foundation {

// The 32-character lower-case hexadecimal digest of the bytes.
std::string Md5HexOfBytes(std::string_view bytes);
// The same of a text's UTF-8 bytes.
rtl::String Md5HexOfText(rtl::StringView text);

} // namespace foundation
