#pragma once
// URL encoding as the network pack does it for query values: ASCII letters and digits stay,
// every other byte of the UTF-8 text becomes "%" and two upper-case hexadecimal digits (so a
// blank is "%20", and "+", "/" and "=" of Base64 become "%2B", "%2F" and "%3D").

#include "platform/rtl/String.h"

#include <string>
#include <string_view>

namespace packs {

std::string UrlEncode(std::string_view utf8);
// The same over the text's UTF-8 bytes.
rtl::String UrlEncode(rtl::StringView text);

} // namespace packs
