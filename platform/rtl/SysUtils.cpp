/*
 * Text, number, formatting, date, path, file and clock helpers built on the C++ library and Linux
 * calls. Texts come in as views and go out as new strings, and case-blind work folds one code unit
 * to one code unit. Number parsing reports failure by its result, and the throwing and defaulting
 * forms are thin layers over that. Dates are day counts with the time as a fraction:
 * EncodeDateTime builds them and DecodeDateTime takes them apart for FormatDateTime. File
 * operations such as DeleteFile return a failure value and leave the reason in errno, so
 * GetLastError must be called before anything else changes it. The tick clock and the hooks of
 * WriteFileAtomic are process-wide state that tests can replace.
 */
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rtl {

namespace fs = std::filesystem;

// --- Text ---------------------------------------------------------------------------------------

namespace {

// Counts every code unit up to the space as blank, so tabs, line breaks and NUL are trimmed too,
// while a no-break space (U+00A0) stays.
bool isTrimmed(Char c) { return c <= u' '; }

locale_t utf8Locale()
{
    // Built once, on the first call, and kept for the life of the process. It stays null when
    // neither locale name exists, and the callers then leave text outside ASCII as it is.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
        return l;
    }();
    return locale;
}

// Folds a single UTF-16 unit and gives back a single unit, so a text keeps its length. Characters
// outside the basic plane are surrogate pairs and therefore never change case.
Char unicodeUpper(Char c)
{
    // ASCII is answered without the locale, which is faster and works even when no UTF-8 locale
    // could be opened.
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? Char(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    locale_t l = utf8Locale();
    if (!l) return c;
    wint_t r = towupper_l(static_cast<wint_t>(c), l);
    // A result that does not fit in one unit is dropped in favour of the original character, since
    // cutting it to 16 bits would give an unrelated one.
    return r <= 0xFFFF ? Char(r) : c;
}

Char unicodeLower(Char c)
{
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? Char(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    locale_t l = utf8Locale();
    if (!l) return c;
    wint_t r = towlower_l(static_cast<wint_t>(c), l);
    return r <= 0xFFFF ? Char(r) : c;
}

Char asciiLower(Char c) { return (c >= u'A' && c <= u'Z') ? Char(c + 32) : c; }

// Orders by the folded code unit values, not by the rules of a language. When one text is the
// start of the other, the shorter comes first: "ab" against "abc" gives -1.
template<class Fold>
int compareFolded(StringView a, StringView b, Fold fold)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const Char x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

String Trim(StringView s)
{
    // For a text of blanks alone, b runs up to e and the second loop stops at once, so the result
    // is empty.
    size_t b = 0, e = s.size();
    while (b < e && isTrimmed(s[b])) ++b;
    while (e > b && isTrimmed(s[e - 1])) --e;
    return String(s.substr(b, e - b));
}

String TrimLeft(StringView s)
{
    size_t b = 0;
    while (b < s.size() && isTrimmed(s[b])) ++b;
    return String(s.substr(b));
}

String TrimRight(StringView s)
{
    size_t e = s.size();
    while (e > 0 && isTrimmed(s[e - 1])) --e;
    return String(s.substr(0, e));
}

// Changes a to z only; accented and other letters need AnsiUpperCase.
String UpperCase(StringView s)
{
    String r(s);
    for (auto& c : r) if (c >= u'a' && c <= u'z') c -= 32;
    return r;
}

String LowerCase(StringView s)
{
    String r(s);
    for (auto& c : r) c = asciiLower(c);
    return r;
}

String AnsiUpperCase(StringView s)
{
    String r(s);
    for (auto& c : r) c = unicodeUpper(c);
    return r;
}

String AnsiLowerCase(StringView s)
{
    String r(s);
    for (auto& c : r) c = unicodeLower(c);
    return r;
}

Char UpCase(Char c) { return (c >= u'a' && c <= u'z') ? Char(c - 32) : c; }

int CompareStr(StringView a, StringView b) { return compareFolded(a, b, [](Char c) { return c; }); }
int CompareText(StringView a, StringView b) { return compareFolded(a, b, asciiLower); }
// The length test is a shortcut that cannot change the answer: folding keeps lengths, so texts of
// different length are never the same.
bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }
int AnsiCompareText(StringView a, StringView b) { return compareFolded(a, b, unicodeLower); }
bool AnsiSameText(StringView a, StringView b) { return a.size() == b.size() && AnsiCompareText(a, b) == 0; }

// substr stops at the end of s, so a prefix longer than s compares unequal instead of failing. An
// empty prefix matches any text.
bool StartsStr(StringView prefix, StringView s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(StringView suffix, StringView s) { return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix; }
bool StartsText(StringView prefix, StringView s) { return s.size() >= prefix.size() && AnsiSameText(s.substr(0, prefix.size()), prefix); }
bool EndsText(StringView suffix, StringView s) { return s.size() >= suffix.size() && AnsiSameText(s.substr(s.size() - suffix.size()), suffix); }
bool ContainsStr(StringView s, StringView sub) { return s.find(sub) != StringView::npos; }
bool ContainsText(StringView s, StringView sub) { return PosText(sub, s) != String::npos; }

// Gives a zero-based index, or npos when there is no match. Both sides are folded at each
// comparison, so no lowered copies are made, but a long text with many near matches costs up to
// the product of both lengths.
size_t PosText(StringView sub, StringView s, size_t offset)
{
    // An empty text is found right at the offset, as long as the offset lies within s or at its
    // end.
    if (sub.empty()) return offset <= s.size() ? offset : String::npos;
    if (sub.size() > s.size()) return String::npos;
    for (size_t i = offset; i + sub.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < sub.size() && unicodeLower(s[i + k]) == unicodeLower(sub[k])) ++k;
        if (k == sub.size()) return i;
    }
    return String::npos;
}

// Copies the stretches between matches and puts the new text in place of each match. The search
// goes on behind the match in the source, so inserted text is not searched again: replacing "a"
// with "aa" in "aba" gives "aabaa" and ends.
String StringReplace(StringView s, StringView oldPattern, StringView newPattern, unsigned flags)
{
    // An empty pattern would match at the same place again and again without moving `from`, so
    // replacing all would never end.
    if (oldPattern.empty()) return String(s);
    const bool ignoreCase = flags & rfIgnoreCase;
    String out;
    size_t from = 0;
    while (true) {
        size_t at = ignoreCase ? PosText(oldPattern, s, from) : s.find(oldPattern, from);
        if (at == String::npos) break;
        out.append(s.substr(from, at - from));
        out.append(newPattern);
        from = at + oldPattern.size();
        if (!(flags & rfReplaceAll)) break;
    }
    out.append(s.substr(from));
    return out;
}

String StringOfChar(Char c, size_t count) { return String(count, c); }

// Doubles each quote inside, so with ' as the quote the text it's becomes 'it''s', which
// DequotedStr turns back.
String QuotedStr(StringView s, Char quote)
{
    String out(1, quote);
    for (Char c : s) {
        out.push_back(c);
        if (c == quote) out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

String DequotedStr(StringView s, Char quote)
{
    // Text that does not both begin and end with the quote comes back unchanged, as does a lone
    // quote, which cannot be its own closing one.
    if (s.size() < 2 || s.front() != quote || s.back() != quote) return String(s);
    String out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        out.push_back(s[i]);
        // Skips the second quote of a doubled pair. The bound i + 2 keeps the closing quote out of
        // the pair: in 'it''s', seven units long, the quote at 3 pairs with the one at 4, and the
        // one at 6 is never reached.
        if (s[i] == quote && i + 2 < s.size() && s[i + 1] == quote) ++i;
    }
    return out;
}

// A text with n separators gives n + 1 parts, empty ones included: "a,,b" gives "a", "" and "b",
// and an empty text gives one empty part. JoinStrings with the same separator restores the text.
std::vector<String> SplitString(StringView s, StringView separator)
{
    std::vector<String> parts;
    // Searching for an empty separator would succeed without moving on, so the whole text is
    // returned as the single part.
    if (separator.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    size_t from = 0;
    while (true) {
        size_t at = s.find(separator, from);
        if (at == StringView::npos) {
            parts.emplace_back(s.substr(from));
            return parts;
        }
        parts.emplace_back(s.substr(from, at - from));
        from = at + separator.size();
    }
}

String JoinStrings(const std::vector<String>& parts, StringView separator)
{
    String out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// --- Numbers ------------------------------------------------------------------------------------

String IntToStr(int64_t value)
{
    // 24 characters hold the longest 64-bit value, 20 characters with its sign, so the conversion
    // cannot run out of room and `ec` needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, end);
}

String UIntToStr(uint64_t value)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, end);
}

// `digits` is a least width, not a limit: 255 with 4 gives "00FF", and 4096 with 2 gives "1000".
// Digits come out lowest first and are therefore inserted at the front.
String IntToHex(uint64_t value, int digits)
{
    static const char* hex = "0123456789ABCDEF";
    String out;
    // The body runs once before the test, so zero gives "0" rather than an empty text.
    do {
        out.insert(out.begin(), Char(hex[value & 15]));
        value >>= 4;
    } while (value);
    if (digits > 0 && out.size() < size_t(digits)) out.insert(0, size_t(digits) - out.size(), u'0');
    return out;
}

namespace {

// The pieces of an integer text: sign, base and magnitude. False for anything but blanks, an
// optional sign, an optional "$" or "0x" and at least one digit of the base, or a magnitude
// beyond 64 bits.
struct IntegerText {
    bool negative = false;
    bool hex = false;
    uint64_t magnitude = 0;
};

// Adds onto what `out` holds and only sets `hex`, never clears it, so each call needs a fresh
// IntegerText. After a false result `out` may be partly filled and is not to be used.
bool parseInteger(StringView text, IntegerText& out)
{
    String s = Trim(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        out.negative = s[i] == u'-';
        ++i;
    }
    if (i < s.size() && s[i] == u'$') {
        out.hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        out.hex = true;
        i += 2;
    }
    // Refuses an empty text, a sign alone and a base prefix alone, such as "-" or "$".
    if (i >= s.size()) return false;
    const uint64_t base = out.hex ? 16 : 10;
    for (; i < s.size(); ++i) {
        const Char c = s[i];
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (out.hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (out.hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        // Tests before multiplying, because unsigned overflow would wrap unnoticed. For base 10
        // with magnitude 1844674407370955161, a next digit 5 just fits (the limit is
        // 1844674407370955161), while a 6 lowers the limit to ...160 and is refused.
        if (out.magnitude > (UINT64_MAX - uint64_t(digit)) / base) return false;
        out.magnitude = out.magnitude * base + uint64_t(digit);
    }
    return true;
}

// The signed value of `n` when it fits in `bits` bits; unsigned hexadecimal may fill them all
// and then wraps into the sign, as the class library reads "$FFFFFFFF" as -1.
std::optional<int64_t> signedValue(const IntegerText& n, int bits)
{
    // The largest positive value, 2147483647 for 32 bits. Shifting by bits - 1 keeps the shift
    // below 64 when all 64 bits are asked for.
    const uint64_t max = (uint64_t(1) << (bits - 1)) - 1;
    if (n.negative) {
        // Negative values reach one further than positive ones, so "-2147483648" is accepted for
        // 32 bits. The lowest value is written as -max - 1 because for 64 bits its magnitude does
        // not fit in int64_t and could not be negated.
        if (n.magnitude > max + 1) return std::nullopt;
        return n.magnitude == max + 1 ? -int64_t(max) - 1 : -int64_t(n.magnitude);
    }
    if (n.magnitude <= max) return int64_t(n.magnitude);
    // Decimal text beyond the positive range ends here, so "4294967295" fails as a 32-bit value
    // where "$FFFFFFFF" passes. The test of `bits` comes first since shifting a 64-bit value by 64
    // is undefined.
    if (!n.hex || (bits < 64 && n.magnitude >> bits)) return std::nullopt;
    // Subtracting 2 to the power of `bits` does the wrap: "$FFFFFFFF" is 4294967295 - 4294967296 =
    // -1. For 64 bits that power cannot be formed, and the conversion itself wraps.
    return bits == 64 ? int64_t(n.magnitude) : int64_t(n.magnitude) - (int64_t(1) << bits);
}

} // namespace

std::optional<int64_t> TryStrToInt64(StringView text)
{
    IntegerText n;
    if (!parseInteger(text, n)) return std::nullopt;
    return signedValue(n, 64);
}

// `value` is written only on success, so a caller's earlier value survives a false result.
bool TryStrToInt(StringView s, int& value)
{
    IntegerText n;
    if (!parseInteger(s, n)) return false;
    const auto v = signedValue(n, 32);
    if (!v) return false;
    value = int(*v);
    return true;
}

int StrToInt(StringView s)
{
    int v;
    // `v` has no initial value and may be read only once TryStrToInt has succeeded; the throw
    // keeps the return from being reached otherwise.
    if (!TryStrToInt(s, v)) throw EConvertError(Format(u"'%s' is not a valid integer value", {String(s)}));
    return v;
}

int64_t StrToInt64(StringView s)
{
    auto v = TryStrToInt64(s);
    if (!v) throw EConvertError(Format(u"'%s' is not a valid integer value", {String(s)}));
    return *v;
}

// The fallback stands in for malformed text and for numbers outside the range of int alike.
int StrToIntDef(StringView s, int fallback)
{
    int v;
    return TryStrToInt(s, v) ? v : fallback;
}

int64_t StrToInt64Def(StringView s, int64_t fallback) { return TryStrToInt64(s).value_or(fallback); }

// Reads with from_chars, so the decimal separator is always a point, whatever the locale of the
// process.
std::optional<double> TryStrToFloat(StringView text)
{
    String s = Trim(text);
    if (s.empty() || s.size() > 400) return std::nullopt;
    std::string ascii;
    for (Char c : s) {
        // Refusing everything above 0x7F makes the narrowing to char on the next line lossless;
        // otherwise a foreign character could turn into a digit.
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(char(c));
    }
    const char* begin = ascii.data();
    // from_chars takes a leading minus but not a plus, so the plus is stepped over here.
    if (*begin == '+') ++begin;
    double value = 0;
    auto [end, ec] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // The whole text must be used up, so "1.5x" fails. from_chars also understands "inf" and
    // "nan", which the isfinite test turns away, and a number too large for a double comes back as
    // an error code.
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

double StrToFloat(StringView s)
{
    auto v = TryStrToFloat(s);
    if (!v) throw EConvertError(Format(u"'%s' is not a valid floating point value", {String(s)}));
    return *v;
}

double StrToFloatDef(StringView s, double fallback) { return TryStrToFloat(s).value_or(fallback); }

// to_chars writes the fewest digits that read back as the same double, so 0.1 gives "0.1".
// Infinities and NaN are spelled out by hand, and TryStrToFloat refuses those spellings.
String FloatToStr(double value)
{
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, end);
}

// Takes "true" and "false" in any case, then any number, where nonzero means true: "-1" is true,
// "0" is false, and an empty text gives the fallback.
bool StrToBoolDef(StringView s, bool fallback)
{
    String t = Trim(s);
    if (SameText(t, u"true")) return true;
    if (SameText(t, u"false")) return false;
    if (auto v = TryStrToFloat(t)) return *v != 0;
    return fallback;
}

// --- Format -------------------------------------------------------------------------------------

namespace {

// Marked noreturn so that callers can end a branch with it and leave a variable unset or a return
// out.
[[noreturn]] void formatError(StringView format)
{
    throw EConvertError(u"Format '" + String(format) + u"' invalid or incompatible with argument");
}

// `width` is a least width: longer text is kept whole, and zero or a negative width adds nothing.
// `left` puts the blanks behind the text.
String pad(String body, int width, bool left)
{
    if (width > 0 && body.size() < size_t(width)) {
        if (left) body.append(size_t(width) - body.size(), u' ');
        else body.insert(0, size_t(width) - body.size(), u' ');
    }
    return body;
}

String groupThousands(const std::string& digits)
{
    // digits may carry a sign and a fraction: group the integer part.
    size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    size_t dot = digits.find('.');
    size_t intEnd = dot == std::string::npos ? digits.size() : dot;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < intEnd; ++i) {
        out.push_back(digits[i]);
        // Counts the integer digits still to come; a comma goes in when they form full groups of
        // three. For "-1234567.50", six are left after the 1 and three after the 4, which gives
        // "-1,234,567.50".
        size_t left = intEnd - i - 1;
        if (left && left % 3 == 0) out.push_back(',');
    }
    out += digits.substr(intEnd);
    return Utf8ToString(out);
}

} // namespace

// Copies plain text and replaces each % specification with the next argument, `next` being the
// running position. An index such as "%1:s" moves that position, and later specifications carry on
// from there. Too few arguments or one of the wrong type throw EConvertError, while surplus
// arguments are ignored.
String Format(StringView format, std::initializer_list<FormatArg> argList)
{
    const FormatArg* args = argList.begin();
    const size_t argCount = argList.size();
    size_t next = 0;
    String out;
    size_t i = 0;
    // Takes the argument for a "*". It comes from the same list as the values, so "%*d" uses two
    // arguments, first the width and then the number.
    auto takeInt = [&]() -> int64_t {
        if (next >= argCount) formatError(format);
        const auto& v = args[next++].value;
        if (auto p = std::get_if<int64_t>(&v)) return *p;
        if (auto p = std::get_if<uint64_t>(&v)) return int64_t(*p);
        formatError(format);
    };
    while (i < format.size()) {
        Char c = format[i++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (i >= format.size()) formatError(format);
        if (format[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        size_t specStart = i;
        // The first number can be an index or a width, and only the character after it tells
        // which. "%1:-8s" reads 1, sees the colon and starts over with the minus and the width 8;
        // "%8d" finds no colon, so the 8 is kept as the width.
        int number = -1;
        // Widths, precisions and indexes stop at kMaxFormatNumber, whether written or taken
        // from the arguments ("*"), so no argument can ask for gigabytes of padding.
        constexpr int64_t kMaxFormatNumber = 100000;
        auto readNumber = [&]() -> int {
            if (i < format.size() && format[i] == u'*') {
                ++i;
                const int64_t n = takeInt();
                if (n > kMaxFormatNumber || n < -kMaxFormatNumber) formatError(format);
                return int(n);
            }
            // -1 means that no digits were there, which differs from a written 0. The limit is
            // tested after each digit, so n cannot overflow while a long run of digits is read.
            int n = -1;
            while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
                n = (n < 0 ? 0 : n) * 10 + (format[i] - u'0');
                if (n > kMaxFormatNumber) formatError(format);
                ++i;
            }
            return n;
        };
        number = readNumber();
        if (i < format.size() && format[i] == u':') {
            // A colon with no number in front of it counts as index 0.
            if (number < 0) number = 0;
            // The index is not tested here; one beyond the list is caught by the test against
            // argCount before the value is taken.
            next = size_t(number);
            ++i;
            number = -1;
        }
        bool left = false;
        // The minus counts only in front of a width. In "%5-d" it is left over as the type letter
        // and ends in the error of the default case.
        if (number < 0 && i < format.size() && format[i] == u'-') {
            left = true;
            ++i;
        }
        int width = number >= 0 ? number : readNumber();
        int precision = -1;
        if (i < format.size() && format[i] == u'.') {
            ++i;
            precision = readNumber();
            // A point with no digits after it means precision 0, not the default.
            if (precision < 0) precision = 0;
        }
        if (i >= format.size()) formatError(format);
        Char type = format[i++];
        (void)specStart;
        if (next >= argCount) formatError(format);
        const auto& value = args[next++].value;
        String body;
        switch (type) {
        case u'd':
        case u'D':
        case u'u':
        case u'U': {
            std::string digits;
            if (auto p = std::get_if<int64_t>(&value)) {
                int64_t v = *p;
                // A negative value under "u" is shown as its 32-bit pattern, so -1 prints as
                // 4294967295.
                if ((type == u'u' || type == u'U') && v < 0) v = int64_t(uint32_t(v));
                digits = std::to_string(v);
            } else if (auto q = std::get_if<uint64_t>(&value)) {
                digits = std::to_string(*q);
            } else {
                formatError(format);
            }
            // The sign is split off so that the padding zeros go behind it: "%.5d" with -42 gives
            // "-00042".
            bool negative = !digits.empty() && digits[0] == '-';
            std::string magnitude = negative ? digits.substr(1) : digits;
            if (precision > 0 && magnitude.size() < size_t(precision)) magnitude.insert(0, size_t(precision) - magnitude.size(), '0');
            body = Utf8ToString((negative ? "-" : "") + magnitude);
            break;
        }
        case u'x':
        case u'X': {
            uint64_t v;
            // Negative values in the range of int are narrowed to 32 bits first, so -1 prints as
            // eight F digits and not sixteen.
            if (auto p = std::get_if<int64_t>(&value)) v = *p < 0 && *p >= INT32_MIN ? uint32_t(*p) : uint64_t(*p);
            else if (auto q = std::get_if<uint64_t>(&value)) v = *q;
            else formatError(format);
            body = IntToHex(v, precision > 0 ? precision : 0);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'n':
        case u'N':
        case u'm':
        case u'M': {
            double v;
            if (auto p = std::get_if<double>(&value)) v = *p;
            else if (auto q = std::get_if<int64_t>(&value)) v = double(*q);
            else if (auto r = std::get_if<uint64_t>(&value)) v = double(*r);
            else formatError(format);
            // Room for the longest "%f" result: the largest double has 309 digits before the
            // point, and with a sign, the point and the 100 decimals allowed below that makes 411
            // characters.
            char buf[512];
            Char lower = Char(type | 0x20);
            int prec = precision >= 0 ? std::min(precision, 100) : (lower == u'e' || lower == u'g' ? 15 : 2);
            if (lower == u'f' || lower == u'n' || lower == u'm') {
                std::snprintf(buf, sizeof buf, "%.*f", prec, v);
                // "m" gives the same output as "n", grouped by thousands and with no currency
                // sign.
                body = (lower == u'f') ? Utf8ToString(buf) : groupThousands(buf);
            } else if (lower == u'e') {
                // For "e" the precision counts all significant digits, while printf counts those
                // after the point, hence one less: "%.3e" with 1234.5 gives 1.23E+03.
                std::snprintf(buf, sizeof buf, "%.*E", std::max(prec - 1, 0), v);
                body = Utf8ToString(buf);
            } else {
                std::snprintf(buf, sizeof buf, "%.*G", prec, v);
                body = Utf8ToString(buf);
            }
            break;
        }
        case u's':
        case u'S': {
            if (auto p = std::get_if<String>(&value)) body = *p;
            else formatError(format);
            // For text the precision is an upper limit: "%.3s" with "abcdef" gives "abc".
            if (precision >= 0 && body.size() > size_t(precision)) body.resize(size_t(precision));
            break;
        }
        default:
            formatError(format);
        }
        out += pad(std::move(body), width, left);
    }
    return out;
}

// --- Dates and times ----------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm), valid for the proleptic
// Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is taken to begin in March, so that the leap day falls at its very end. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Division in C++ rounds toward zero; taking 399 off first makes negative years round down to
    // their 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March. (153 * n + 2) / 5 gives the days before the nth month after March, with
    // its pattern of 31 and 30: April has n = 1 and gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // becomes day 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 with 135080 days over; that
// gives year 369 of the era (1969, counted from March) and day 306 of it. Month index 10 is
// January, which moves the year on to 1970, day 1.
void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365; without that, days near the
    // end of a year would land in the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as a TDateTime
constexpr int64_t kMsPerDay = 86400000;

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The C library counts years from 1900 and months from 0, hence the two corrections. Nanoseconds
// are cut, not rounded, to milliseconds.
TDateTime fromTimespec(const timespec& ts, bool local)
{
    struct tm parts {};
    time_t seconds = ts.tv_sec;
    if (local) localtime_r(&seconds, &parts);
    else gmtime_r(&seconds, &parts);
    return EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                          parts.tm_sec, int(ts.tv_nsec / 1000000));
}

} // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range gives 0 days instead of reading outside the table.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    const int64_t days = daysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDays;
    const double fraction = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / double(kMsPerDay);
    // The fraction is a time of day that points away from zero even before day zero. 06:00 on
    // 1899-12-29 is therefore -1.25, not -0.75, and DecodeDateTime relies on this.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

DateParts DecodeDateTime(TDateTime value)
{
    // Round to the millisecond first so that 23:59:59.9996 does not show as 1000 ms. Values
    // beyond the calendar (years 1 to 9999) stop at its last millisecond on either side, and NaN
    // counts as day zero, so no value from a damaged file overflows the arithmetic below.
    const double scaled = std::isnan(value) ? 0.0 : std::fabs(value) * double(kMsPerDay);
    // Day 2958465 is 9999-12-31 and day -693593 is 0001-01-01. The limit is one millisecond short
    // of the next whole day in either direction.
    const double limit = (value < 0 ? 693594.0 : 2958466.0) * double(kMsPerDay) - 1;
    int64_t totalMs = scaled >= limit ? int64_t(limit) : int64_t(std::llround(scaled));
    int64_t days = totalMs / kMsPerDay;
    int64_t ms = totalMs % kMsPerDay;
    // Only the day takes the sign back, since the time always counts forward: -1.25 splits into 1
    // day and 6 hours and becomes day -1 at 06:00.
    if (value < 0) days = -days;
    DateParts p;
    civilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = int(ms / 3600000);
    p.minute = int(ms / 60000 % 60);
    p.second = int(ms / 1000 % 60);
    p.millisecond = int(ms % 1000);
    // Adding 7 before the second remainder keeps days before day zero in range. Day 0 gives -1,
    // then 6, then 7 for Saturday; Sunday is 1.
    p.dayOfWeek = int(((days - 1) % 7 + 7) % 7) + 1; // 1899-12-30 was a Saturday (7)
    return p;
}

TDateTime Now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromTimespec(ts, true);
}

TDateTime Date() { return std::floor(Now()); }

TDateTime NowUTC()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromTimespec(ts, false);
}

// Applies no time zone: 43200 seconds give 25569.5, noon UTC on the first day.
TDateTime UnixToDateTime(int64_t seconds) { return double(kUnixEpochDays) + double(seconds) / 86400.0; }

// Most seconds are not exact as fractions of a day, so the product can fall just below a whole
// number; rounding gets the second back where cutting would lose it.
int64_t DateTimeToUnix(TDateTime value) { return int64_t(std::llround((value - double(kUnixEpochDays)) * 86400.0)); }

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) { return int64_t(std::llround(std::fabs(a - b) * double(kMsPerDay))); }

// Walks the pattern by runs of the same letter, where the length of the run picks the form: "d"
// gives 5, "dd" 05, "ddd" and longer a day name. Letters count in either case, quoted text is
// copied without its quotes, and other characters are copied as they are.
String FormatDateTime(StringView pattern, TDateTime value)
{
    const DateParts p = DecodeDateTime(value);
    String out;
    // Tells minutes from months, which share the letter m: "hh:mm" prints minutes and "mm/dd" a
    // month.
    bool lastWasHour = false;
    // With an am/pm marker the hours count 1..12, as in the class library.
    const bool twelveHour = PosText(u"am/pm", pattern) != String::npos || PosText(u"ampm", pattern) != String::npos;
    // On the twelve-hour clock both midnight and noon show as 12, and 13 shows as 1.
    const int hour = twelveHour ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;
    // Zeros in front up to `digits` (the values here are never negative).
    auto padded = [](int v, size_t digits) {
        String text = IntToStr(v);
        return text.size() < digits ? String(digits - text.size(), u'0') + text : text;
    };
    auto two = [&](int v) { return padded(v, 2); };
    // Length of the run of letter c from position i; setting bit 0x20 makes capitals count as
    // small letters.
    auto count = [&](size_t i, Char c) {
        size_t n = 0;
        while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
        return n;
    };
    size_t i = 0;
    while (i < pattern.size()) {
        Char c = pattern[i];
        Char lc = Char(c | 0x20);
        if (c == u'"' || c == u'\'') {
            size_t end = pattern.find(c, i + 1);
            // A quote that is never closed runs to the end of the pattern; `i` then lands beyond
            // the end, which stops the loop.
            if (end == StringView::npos) end = pattern.size();
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        // The marker has to be taken whole, or its m would be read as a month. An "a" that does
        // not start a marker falls through and is copied.
        if (lc == u'a' && (StartsText(u"am/pm", pattern.substr(i)) || StartsText(u"ampm", pattern.substr(i)))) {
            out += p.hour < 12 ? u"AM" : u"PM";
            i += StartsText(u"ampm", pattern.substr(i)) ? 4 : 5;
            continue;
        }
        if (lc == u'y') {
            size_t n = count(i, u'y');
            out += n <= 2 ? padded(p.year % 100, 2) : padded(p.year, 4);
            i += n;
            lastWasHour = false;
        } else if (lc == u'm') {
            size_t n = count(i, u'm');
            // Three or more letters mean a month name even right after an hour.
            if (lastWasHour && n <= 2) {
                out += n == 2 ? two(p.minute) : IntToStr(p.minute);
            } else if (n == 1) out += IntToStr(p.month);
            else if (n == 2) out += two(p.month);
            else if (n == 3) out += Utf8ToString(kShortMonths[p.month - 1]);
            else out += Utf8ToString(kLongMonths[p.month - 1]);
            i += n;
            lastWasHour = false;
        } else if (lc == u'd') {
            size_t n = count(i, u'd');
            if (n == 1) out += IntToStr(p.day);
            else if (n == 2) out += two(p.day);
            else if (n == 3) out += Utf8ToString(kShortDays[p.dayOfWeek - 1]);
            else out += Utf8ToString(kLongDays[p.dayOfWeek - 1]);
            i += n;
            lastWasHour = false;
        } else if (lc == u'h') {
            size_t n = count(i, u'h');
            out += n >= 2 ? two(hour) : IntToStr(hour);
            i += n;
            lastWasHour = true;
        } else if (lc == u'n') {
            size_t n = count(i, u'n');
            out += n >= 2 ? two(p.minute) : IntToStr(p.minute);
            i += n;
            lastWasHour = false;
        } else if (lc == u's') {
            size_t n = count(i, u's');
            out += n >= 2 ? two(p.second) : IntToStr(p.second);
            i += n;
            lastWasHour = false;
        } else if (lc == u'z') {
            size_t n = count(i, u'z');
            out += n >= 3 ? padded(p.millisecond, 3) : IntToStr(p.millisecond);
            i += n;
            lastWasHour = false;
        } else {
            // `lastWasHour` is left alone here, so the colon in "h:mm" does not stop the mm from
            // being minutes.
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// --- Paths and files ----------------------------------------------------------------------------

namespace {

fs::path sysPath(StringView p) { return fs::path(StringToUtf8(p)); }
String fromSysPath(const fs::path& p) { return Utf8ToString(p.string()); }
// Sets errno and gives false in one expression, so a function can return its failure and its
// reason together.
bool failWith(int code)
{
    errno = code;
    return false;
}

} // namespace

// An empty path becomes the delimiter alone, which is the root folder; PathCombine tests for an
// empty folder first because of that.
String IncludeTrailingPathDelimiter(StringView path)
{
    String r(path);
    if (r.empty() || r.back() != PathDelim) r.push_back(PathDelim);
    return r;
}

// Removes a whole run of delimiters but keeps the first character, so "/" stays the root and "a//"
// becomes "a".
String ExcludeTrailingPathDelimiter(StringView path)
{
    String r(path);
    while (r.size() > 1 && r.back() == PathDelim) r.pop_back();
    return r;
}

String ExtractFileName(StringView path)
{
    size_t at = path.rfind(PathDelim);
    return String(at == StringView::npos ? path : path.substr(at + 1));
}

// Keeps the trailing delimiter, so this and ExtractFileName join back to the full path.
// ExtractFileDir drops it, except for the root.
String ExtractFilePath(StringView path)
{
    size_t at = path.rfind(PathDelim);
    return at == StringView::npos ? String() : String(path.substr(0, at + 1));
}

String ExtractFileDir(StringView path)
{
    size_t at = path.rfind(PathDelim);
    if (at == StringView::npos) return String();
    return at == 0 ? String(u"/") : String(path.substr(0, at));
}

String ExtractFileExt(StringView path)
{
    String name = ExtractFileName(path);
    size_t dot = name.rfind(u'.');
    // The result includes the dot: "a.tar.gz" gives ".gz". A dot at the very start marks a hidden
    // file, so ".profile" has no extension.
    return dot == String::npos || dot == 0 ? String() : name.substr(dot);
}

String ChangeFileExt(StringView path, StringView extension)
{
    const size_t nameStart = path.rfind(PathDelim) == StringView::npos ? 0 : path.rfind(PathDelim) + 1;
    size_t dot = path.rfind(u'.');
    // A dot in a folder name or at the start of the file name is no extension, so the new one is
    // appended: "/a.b/file" with ".txt" becomes "/a.b/file.txt".
    if (dot == StringView::npos || dot <= nameStart) return String(path) + String(extension);
    return String(path.substr(0, dot)) + String(extension);
}

bool IsPathAbsolute(StringView path) { return !path.empty() && path[0] == PathDelim; }

// Works on the text alone apart from asking for the current folder, so the file need not exist,
// and ".." is removed without following links.
String ExpandFileName(StringView path)
{
    if (path.empty()) return String();
    fs::path p = sysPath(path);
    std::error_code ec;
    if (!p.is_absolute()) p = fs::current_path(ec) / p;
    String r = fromSysPath(p.lexically_normal());
    // Normalising can leave a delimiter behind: "/a/b/.." becomes "/a/". It is taken off unless
    // the caller's path ended in one.
    if (r.size() > 1 && r.back() == PathDelim && !(path.back() == PathDelim)) r.pop_back();
    return r;
}

// Delimiters at the start of `name` are skipped, so the name is placed under the folder even when
// it looks absolute: "/a" with "/b" gives "/a/b". With an empty folder the name is returned
// untouched.
String PathCombine(StringView folder, StringView name)
{
    if (folder.empty()) return String(name);
    String r = IncludeTrailingPathDelimiter(folder);
    size_t skip = 0;
    while (skip < name.size() && name[skip] == PathDelim) ++skip;
    r.append(name.substr(skip));
    return r;
}

bool FileExists(StringView path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts, while folders, devices and dangling
    // links do not.
    return !path.empty() && ::stat(ToSysPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(StringView path)
{
    struct stat st;
    return !path.empty() && ::stat(ToSysPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(StringView path)
{
    // Makes one level only, so the parent must exist; the mode is reduced by the umask of the
    // process.
    if (::mkdir(ToSysPath(path).c_str(), 0777) == 0) return true;
    return failWith(errno);
}

// Makes missing parents as well and succeeds when the folder is already there. An empty path fails
// with ENOENT.
bool ForceDirectories(StringView path)
{
    if (path.empty()) return failWith(ENOENT);
    String dir = ExcludeTrailingPathDelimiter(path);
    if (DirectoryExists(dir)) return true;
    std::error_code ec;
    fs::create_directories(sysPath(dir), ec);
    if (ec) return failWith(ec.value());
    return DirectoryExists(dir);
}

bool RemoveDir(StringView path)
{
    if (::rmdir(ToSysPath(path).c_str()) == 0) return true;
    return failWith(errno);
}

bool DeleteFile(StringView path)
{
    if (::unlink(ToSysPath(path).c_str()) == 0) return true;
    return failWith(errno);
}

bool RenameFile(StringView oldPath, StringView newPath)
{
    // Like the platform, refuse to replace an existing file (or link). The kernel checks and
    // renames in one step; file systems without that fall back on a check first.
    const std::string from = ToSysPath(oldPath), to = ToSysPath(newPath);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only EINVAL and ENOSYS mean that the one-step form is unsupported. Other errors, EEXIST
    // among them, are real answers and must not lead to the fallback.
    if (errno != EINVAL && errno != ENOSYS) return failWith(errno);
    struct stat st;
    // lstat looks at the link itself, so a dangling link still counts as an existing name.
    if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    return failWith(errno);
}

int64_t FileSizeOf(StringView path)
{
    struct stat st;
    if (::stat(ToSysPath(path).c_str(), &st) != 0) {
        failWith(errno);
        return -1;
    }
    return int64_t(st.st_size);
}

std::optional<TDateTime> FileAge(StringView path)
{
    struct stat st;
    if (::stat(ToSysPath(path).c_str(), &st) != 0) {
        failWith(errno);
        return std::nullopt;
    }
    return fromTimespec(st.st_mtim, true);
}

String GetCurrentDir()
{
    std::error_code ec;
    // On failure the path is empty, and so is the result.
    return fromSysPath(fs::current_path(ec));
}

String GetTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    String dir = tmp && *tmp ? Utf8ToString(tmp) : String(u"/tmp");
    return IncludeTrailingPathDelimiter(dir);
}

namespace {

// A real folder (not a link) of this user whose mode has none of `forbidden`.
bool OwnFolder(const std::string& path, mode_t forbidden)
{
    struct stat st;
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

// This user's own 0700 folder in `parent`: "tsl-<uid>", else a fresh one; empty when neither.
std::string OwnSubfolder(const std::string& parent)
{
    const std::string own = parent + "/tsl-" + std::to_string(::geteuid());
    // A folder that already exists is fine as long as it passes OwnFolder, since the name alone
    // does not tell whose it is or what its mode is.
    if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
        if (OwnFolder(own, 077)) return own;
    }
    std::string fresh = own + "-XXXXXX";
    // mkdtemp fills in the X characters in place and makes the folder with mode 0700, so `fresh`
    // holds the real name afterwards.
    if (::mkdtemp(fresh.data())) return fresh;
    return {};
}

} // namespace

// Tries in turn TMPDIR itself, a folder of this user inside it, and one inside /tmp; plain "/tmp/"
// is the last resort. The result always ends in a slash.
String GetPrivateTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) {
        std::string parent = tmp;
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        // TMPDIR is used directly when it belongs to this user and neither group nor others may
        // write to it; they may read it, unlike the 0700 subfolders.
        if (OwnFolder(parent, 022)) return Utf8ToString(parent + "/");
        const std::string own = OwnSubfolder(parent);
        if (!own.empty()) return Utf8ToString(own + "/");
    }
    const std::string own = OwnSubfolder("/tmp");
    return own.empty() ? String(u"/tmp/") : Utf8ToString(own + "/");
}

String ParamStr0()
{
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? String() : fromSysPath(p);
}

String ExeFolder() { return ExtractFilePath(ParamStr0()); }

std::optional<Bytes> ReadFileBytes(StringView path)
{
    int fd = ::open(ToSysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno);
        return std::nullopt;
    }
    Bytes data;
    struct stat st;
    // The size is only a hint for reserving memory. The loop reads until the end, so files that
    // report size 0, as those under /proc do, or that grow meanwhile are still read.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(size_t(st.st_size));
    uint8_t buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            int e = errno;
            ::close(fd);
            failWith(e);
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

namespace {

// A local static, so it is built at first use. No lock guards it, so the hooks are to be set while
// no write is running.
TWriteFileAtomicSeams& writeFileAtomicSeams()
{
    static TWriteFileAtomicSeams seams;
    return seams;
}

// Creates a new file beside `target` ("<target>.XXXXXX") with `mode` less the process's umask,
// which the kernel applies itself: the umask is never read or changed here, so another thread
// making a file or folder at the same time gets its own rights.
int createBeside(const std::string& target, mode_t mode, std::string& temp)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[6];
        // When the kernel gives too few random bytes, the clock fills in, and adding the attempt
        // number varies the name between tries. Uniqueness rests on O_EXCL below, not on these
        // bytes.
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            const auto now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) + uint64_t(attempt);
            for (size_t i = 0; i < sizeof random; ++i) random[i] = uint8_t(now >> (8 * i));
        }
        temp = target + ".";
        // The array holds 62 characters and a closing NUL, which the - 1 leaves out.
        for (uint8_t r : random) temp.push_back(alphabet[r % (sizeof alphabet - 1)]);
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name that is already taken is worth another try; other errors go to the caller
        // with errno intact.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void SetWriteFileAtomicSeamsForTests(const TWriteFileAtomicSeams& seams) { writeFileAtomicSeams() = seams; }

// Writes a temporary file in the target's folder, syncs and closes it, then renames it over the
// target. Being in the same folder keeps the rename within one file system, so readers find either
// the old content or the whole new one. Failure before the rename takes effect leaves the target
// untouched and removes the temporary file.
bool WriteFileAtomic(StringView path, const void* data, size_t size)
{
    const TWriteFileAtomicSeams& seams = writeFileAtomicSeams();
    const std::string target = ToSysPath(path);
    // An existing file keeps its rights (the new one starts owner-only and takes them by fchmod);
    // a new one gets the usual 0666 less the umask from the kernel.
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    std::string temp;
    int fd = createBeside(target, exists ? 0600 : 0666, temp);
    if (fd < 0) return failWith(errno);
    // fchmod is not reduced by the umask, so the old rights carry over exactly.
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    if (seams.afterCreate) seams.afterCreate();
    // The error code arrives as an argument and is thus read before close and unlink can change
    // errno; failWith sets it again at the end.
    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failWith(e);
    };
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        // write may accept only part of the data, so the loop moves on by what was taken.
        left -= size_t(n);
    }
    // Comes before the rename, so that after a power cut the target's name does not refer to
    // content that had not reached the disk.
    if ((seams.sync ? seams.sync(fd) : ::fsync(fd)) != 0) return fail(errno);
    const int closed = ::close(fd);
    // Keeps `fail` from closing a second time. Linux frees the descriptor even when close reports
    // an error, and another thread may already have been given the same number.
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    return true;
}

void OutputDebugString(StringView text)
{
    // The variable is looked up once, at the first call; setting it later has no effect.
    static const bool enabled = std::getenv("TSL_DEBUG_OUTPUT") != nullptr;
    if (!enabled) return;
    std::string line = StringToUtf8(text);
    line.push_back('\n');
    // Text and newline go out in one call, so lines from several threads are less likely to mix.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

int GetLastError() { return errno; }

String SysErrorMessage(int errorCode)
{
    char buf[256];
    // This is the GNU form, which may return a fixed text and leave `buf` unused, so the returned
    // pointer is what counts.
    const char* text = strerror_r(errorCode, buf, sizeof buf);
    return Utf8ToString(text);
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errorCode)
{
    throw EOSError(Format(u"System Error.  Code: %d.\n%s", {errorCode, SysErrorMessage(errorCode)}), errorCode);
}

// --- Time keeping -------------------------------------------------------------------------------

uint64_t SystemTickCount64()
{
    timespec ts;
    // The monotonic clock does not jump when the system time is set, so differences stay
    // meaningful.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

namespace {

std::atomic<TTickClock> tickClock{nullptr};
// A tick clock is a plain function without arguments and cannot carry an object, so the fake time
// has to be global, and just one fake clock can exist at a time.
std::atomic<uint64_t> fakeNow{0};
std::atomic<bool> fakeInstalled{false};

uint64_t FakeClock() { return fakeNow.load(std::memory_order_acquire); }

} // namespace

uint64_t GetTickCount64()
{
    // Loaded once into a local, so a change by another thread between the test and the call cannot
    // lead to calling null.
    const TTickClock clock = tickClock.load(std::memory_order_acquire);
    return clock ? clock() : SystemTickCount64();
}

// Keeps the low 32 bits, which wrap about every 49.7 days. Subtracting two values as unsigned
// still gives the right distance across one wrap.
uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

// Hands back the clock that was set before, so the caller can restore it; null selects the system
// clock.
TTickClock SetTickClock(TTickClock clock) { return tickClock.exchange(clock, std::memory_order_acq_rel); }

TFakeTickClock::TFakeTickClock() : TFakeTickClock(SystemTickCount64()) {}

TFakeTickClock::TFakeTickClock(uint64_t start)
{
    // Flag and test are one atomic step, so of two threads only one gets through. The throw comes
    // before anything else is changed, and since no destructor runs for an unfinished object, the
    // clock already installed stays in place.
    if (fakeInstalled.exchange(true)) throw EInvalidOperation(u"A fake tick clock is already installed");
    // The start time is stored before the clock is switched, so readers never see a time left over
    // from an earlier fake.
    fakeNow.store(start, std::memory_order_release);
    m_previous = SetTickClock(&FakeClock);
}

TFakeTickClock::~TFakeTickClock()
{
    // The old clock goes back before the flag is cleared; in the other order a new fake could be
    // installed in between and then be replaced by this restore.
    SetTickClock(m_previous);
    fakeInstalled.store(false);
}

uint64_t TFakeTickClock::Now() const { return fakeNow.load(std::memory_order_acquire); }
void TFakeTickClock::Set(uint64_t ms) { fakeNow.store(ms, std::memory_order_release); }
void TFakeTickClock::Advance(uint64_t ms) { fakeNow.fetch_add(ms, std::memory_order_acq_rel); }

// Waits in real time; an installed fake clock neither shortens the wait nor moves forward because
// of it.
void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace rtl
