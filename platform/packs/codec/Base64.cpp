/*
 * Encodes and decodes Base64 through two tables built at compile time. Encoding turns three bytes
 * into two 12-bit halves and copies a ready character pair for each, then finishes one or two
 * left-over bytes by hand. Both public decoders share one template, which gathers invalid
 * characters in a single mask and tests it once at the end, so the output may already be partly
 * written when bad input is found and is then cleared.
 */
#include "platform/packs/codec/Base64.h"

#include <array>
#include <cstring>

namespace packs {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group: one table look-up per 1.5 input bytes.
struct PairTable {
    std::array<uint16_t, 4096> pairs{};
    constexpr PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            // Little-endian store: the first character is the low byte.
            pairs[size_t(i)] = uint16_t(uint8_t(alphabet[i >> 6]) | (uint8_t(alphabet[i & 63]) << 8));
        }
    }
};
constexpr PairTable pairTable;

// Valid values end at 63, so this is the marker with bits 6 and 7 set that the 0xC0 test looks
// for; "=" maps to it as well.
constexpr uint8_t invalid = 0xFF;
struct DecodeTable {
    std::array<uint8_t, 256> values{};
    constexpr DecodeTable()
    {
        for (auto& v : values) v = invalid;
        for (int i = 0; i < 64; ++i) values[uint8_t(alphabet[i])] = uint8_t(i);
    }
};
constexpr DecodeTable decodeTable;

template<class Out>
bool decodeInto(std::string_view text, Out& out)
{
    // Cleared before the text is read, so `text` must not be a view of `out`.
    out.clear();
    if (text.empty()) return true;
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    // The length is at least 4 here, so the second-last character exists.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t groups = text.size() / 4;
    // "Zg==" is one group with two paddings: 3 - 2 = 1 byte.
    out.resize(groups * 3 - padding);
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    const auto* src = reinterpret_cast<const uint8_t*>(text.data());
    const auto& t = decodeTable.values;

    // Every full group but the last: any invalid character sets the high bits of `bad`.
    uint32_t bad = 0;
    for (size_t g = 0; g + 1 < groups; ++g, src += 4, dst += 3) {
        const uint32_t a = t[src[0]], b = t[src[1]], c = t[src[2]], d = t[src[3]];
        bad |= a | b | c | d;
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        dst[0] = uint8_t(v >> 16);
        dst[1] = uint8_t(v >> 8);
        dst[2] = uint8_t(v);
    }
    // The last group may carry the padding.
    const uint32_t a = t[src[0]], b = t[src[1]];
    // Padding places count as 0. The first two characters are looked up regardless, which is why
    // "A===" fails.
    const uint32_t c = padding >= 2 ? 0 : t[src[2]];
    const uint32_t d = padding >= 1 ? 0 : t[src[3]];
    bad |= a | b | c | d;
    if (bad & 0xC0) {
        out.clear();
        return false;
    }
    const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = uint8_t(v >> 16);
    if (padding < 2) dst[1] = uint8_t(v >> 8);
    if (padding < 1) dst[2] = uint8_t(v);
    return true;
}

} // namespace

void Base64EncodeTo(const uint8_t* data, size_t size, char* out)
{
    const auto& pairs = pairTable.pairs;
    size_t i = 0;
    // "foo" is 0x666F6F: the halves 0x666 and 0xF6F give "Zm" and "9v".
    for (; i + 3 <= size; i += 3, out += 4) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        const uint16_t hi = pairs[v >> 12], lo = pairs[v & 0xFFF];
        std::memcpy(out, &hi, 2);
        std::memcpy(out + 2, &lo, 2);
    }
    const size_t rest = size - i;
    if (rest == 0) return;
    // "fo" becomes 0x666F00, whose top three 6-bit values 25, 38 and 60 give "Zm8", then "=".
    const uint32_t v = (uint32_t(data[i]) << 16) | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

std::string Base64Encode(const void* data, size_t size)
{
    std::string out(Base64EncodedLength(size), '\0');
    Base64EncodeTo(static_cast<const uint8_t*>(data), size, out.data());
    return out;
}

bool Base64Decode(std::string_view text, rtl::Bytes& out) { return decodeInto(text, out); }
bool Base64Decode(std::string_view text, std::string& out) { return decodeInto(text, out); }

} // namespace packs
