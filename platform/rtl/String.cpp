/*
 * Converts text between UTF-16, UTF-8 and Windows-1252. Each conversion walks its input once and
 * passes through a code point or a single unit, replacing what cannot be represented instead of
 * failing. The UTF-8 decoder is shared by the converter, which uses its replacement character, and
 * by the strict check, which uses its validity flag.
 */
#include "platform/rtl/String.h"

namespace rtl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up need a pair. For U+1F600 the remainder is 0xF600: its upper bits
// 0x3D give D83D and its lower ten bits 0x200 give DE00.
void appendUtf16(String& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<Char>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
    }
}

// The value range decides the length. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 2 and 0x80 |
// 0x2C, which is E2 82 AC. Surrogates must be replaced before the call, as StringToUtf8 does.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `i`. Returns the code point, or kReplacement with `i` advanced
// past the maximal invalid subpart (the Unicode "substitution of maximal subparts" rule).
char32_t decodeUtf8(std::string_view s, size_t& i, bool& valid)
{
    // The caller must make sure that `i` lies inside the text. Each call advances it by at least
    // one byte, so the callers' loops end.
    const auto b0 = static_cast<uint8_t>(s[i]);
    valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length;
    char32_t cp;
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong forms, so they fall to the last branch together with
    // stray continuation bytes and leads above F4.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        // A smaller second byte would encode a value below 0x800, which fits in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F; // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        // Below 0x90 the value would fit in three bytes; after F4, above 0x8F, it would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        valid = false;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 1; k < length; ++k, ++j) {
        if (j >= s.size()) {
            i = j;
            valid = false;
            return kReplacement;
        }
        const auto b = static_cast<uint8_t>(s[j]);
        const uint8_t min = k == 1 ? lo : 0x80;
        const uint8_t max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not consumed, as it may start a character of its own: E2 82 41
            // gives one U+FFFD and then "A".
            i = j;
            valid = false;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = j;
    return cp;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined positions (kept as C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

String Utf8ToString(std::string_view utf8)
{
    String out;
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    bool valid;
    while (i < utf8.size()) {
        // Fast path for runs of ASCII.
        const auto b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        appendUtf16(out, decodeUtf8(utf8, i, valid));
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    bool valid = true;
    // The flag is tested and not the character, because a properly encoded U+FFFD (EF BF BD) is
    // valid input. Empty input is valid too.
    while (i < bytes.size() && valid)
        decodeUtf8(bytes, i, valid);
    return valid;
}

std::string StringToUtf8(StringView text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then
                // skipped, or it would be taken for an unpaired one.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                // The unit after a lone high surrogate is not consumed and is converted by itself.
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

String AnsiToString(std::string_view bytes)
{
    String out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        // Outside the mapped positions the byte value is the code point, as in Latin-1.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            out.push_back(kCp1252High[b - 0x80]);
        else
            out.push_back(b);
    }
    return out;
}

std::string StringToAnsi(StringView text)
{
    std::string out;
    out.reserve(text.size());
    for (Char c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            // U+20AC matches entry 0 and becomes 0x80. U+0081 has no entry but matches the
            // undefined position 1 and returns to 0x81, so bytes survive a round trip through
            // AnsiToString.
            if (kCp1252High[k] == c || (kCp1252High[k] == 0 && c == 0x80 + k)) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

} // namespace rtl

