/*
 * Percent-encodes text byte by byte; the wide overload goes through UTF-8 and back.
 */
#include "platform/packs/codec/UrlEncode.h"

namespace packs {

std::string UrlEncode(std::string_view utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Room for the worst case, where each byte becomes three characters.
    out.reserve(utf8.size() * 3);
    // Unsigned, so bytes from 0x80 up index the hex table correctly.
    for (unsigned char c : utf8) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (keep) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

rtl::String UrlEncode(rtl::StringView text) { return rtl::Utf8ToString(UrlEncode(rtl::StringToUtf8(text))); }

} // namespace packs
