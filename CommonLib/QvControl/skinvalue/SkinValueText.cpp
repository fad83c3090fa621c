// Skin value texts: one value read into the component-stream value tree, and values written back
// as skin lines.

#include "CommonLib/QvControl/skinvalue/SkinValueText.h"

#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

using vcl::TFormItem;
using vcl::TFormProperty;
using vcl::TFormValue;

namespace {

const char16_t* const InvalidValue = u"Invalid property value";
const char16_t* const InvalidString = u"Invalid string constant";
const char16_t* const InvalidBinary = u"Invalid binary value";

// ASCII only: a letter from another alphabet starts no identifier, so unquoted it makes value()
// fail.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }
// The caller must have checked IsHexDigit first. Setting bit 0x20 turns an upper-case letter into
// its lower-case form: 'F' becomes 'f', and 5 + 10 gives 15.
int HexValue(char16_t c) { return IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A hand-written scanner over the value text: tokens are separated by blanks (every character up
// to the space, line breaks counted for the error messages).
class TValueParser {
public:
    explicit TValueParser(const String& text) : m_text(text) {}

    // Reads one value after any leading blanks and does not look at what follows it. Empty or
    // blank text holds no value and fails.
    TFormValue ParseWhole()
    {
        skipBlanks();
        return value(0);
    }

private:
    [[noreturn]] void fail(const char16_t* message) const
    {
        throw vcl::EParserError(rtl::Format(u"%s on line %d", {String(message), int64_t(m_line)}));
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a zero character, which matches no token, so callers can look ahead
    // without a bounds check. A loop that must tell the end from a real zero character asks
    // atEnd().
    char16_t peek(size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : u'\0'; }

    void skipBlanks()
    {
        while (!atEnd() && m_text[m_pos] <= u' ') {
            const char16_t c = m_text[m_pos++];
            // m_pos has already moved on, so peek() is the character after c. A CR followed by LF
            // is left for the LF to count, which makes CR LF one line break, while a lone CR
            // counts by itself.
            if (c == u'\n' || (c == u'\r' && peek() != u'\n')) ++m_line;
        }
    }

    // Picks the form of value from its first character and leaves m_pos just behind the value.
    // Blanks must be skipped before the call.
    TFormValue value(int depth)
    {
        // Lists and collections read their inner values at depth + 1, so this bounds the recursion
        // that a text such as "((((" can cause.
        if (depth > MaxSkinValueDepth) fail(InvalidValue);
        const char16_t c = peek();
        if (c == u'\'' || c == u'#') return string();
        if (c == u'(') return list(depth);
        if (c == u'[') return set();
        if (c == u'{') return binary();
        if (c == u'<') return collection(depth);
        if (IsLetter(c)) {
            TFormValue v;
            v.Str = identifier(true);
            // "nil" in any case becomes its own kind and keeps no text; another name keeps its
            // spelling, dots included, as in "text.cl_txt_normal".
            v.kind = rtl::SameText(v.Str, u"nil") ? TFormValue::vaNil : TFormValue::vaIdent;
            if (v.kind == TFormValue::vaNil) v.Str.clear();
            return v;
        }
        if (IsDigit(c) || c == u'-' || c == u'$') return number();
        fail(InvalidValue);
    }

    // Letters, digits and "_" after a letter or "_"; with `dotted`, further names after ".".
    String identifier(bool dotted)
    {
        const size_t start = m_pos;
        for (;;) {
            // Steps over the first character unchecked: callers have already seen a letter there,
            // and after a dot the test on peek(1) has. A dot with no letter behind it stays
            // unread.
            ++m_pos;
            while (!atEnd() && (IsLetter(peek()) || IsDigit(peek()))) ++m_pos;
            if (!dotted || peek() != u'.' || !IsLetter(peek(1))) break;
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // Quoted parts and "#" codes written together, several such strings joined by "+".
    TFormValue string()
    {
        TFormValue v;
        v.kind = TFormValue::vaString;
        for (;;) {
            while (peek() == u'\'' || peek() == u'#') {
                if (peek() == u'\'') quotedPart(v.Str);
                else codePart(v.Str);
            }
            // Blanks belong to the string only when a "+" follows. Otherwise position and line go
            // back to the end of the last part, so ('one' 'two') gives two list elements, while
            // 'a' + 'b' gives the single string "ab".
            const size_t save = m_pos;
            const int saveLine = m_line;
            skipBlanks();
            if (peek() != u'+') {
                m_pos = save;
                m_line = saveLine;
                return v;
            }
            ++m_pos;
            skipBlanks();
            if (peek() != u'\'' && peek() != u'#') fail(InvalidValue);
        }
    }

    void quotedPart(String& out)
    {
        ++m_pos;
        for (;;) {
            // A quoted part must close on the line it starts on; a line break inside a string has
            // to be written as #13#10.
            if (atEnd() || peek() == u'\r' || peek() == u'\n') fail(InvalidString);
            const char16_t c = m_text[m_pos++];
            if (c == u'\'') {
                // A doubled quote stands for one quote and the part goes on: 'It''s' reads as
                // It's. A single quote ends the part.
                if (peek() != u'\'') return;
                ++m_pos;
            }
            out.push_back(c);
        }
    }

    void codePart(String& out)
    {
        ++m_pos;
        if (!IsDigit(peek())) fail(InvalidValue);
        uint32_t code = 0;
        while (IsDigit(peek())) {
            code = code * 10 + uint32_t(m_text[m_pos++] - u'0');
            // Checked after each digit, so code stays far below the 32-bit limit however many
            // digits follow.
            if (code > 0x10FFFF) fail(InvalidValue);
        }
        // Codes above 0xFFFF need two UTF-16 units: #128512 leaves 62976 after the subtraction,
        // whose upper part 61 gives 0xD83D and whose lower part 512 gives 0xDE00. A code within
        // the surrogate range is stored as it stands, which lets a lone surrogate written by
        // StringText read back.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }

    TFormValue number()
    {
        TFormValue v;
        if (peek() == u'$') {
            ++m_pos;
            if (!IsHexDigit(peek())) fail(InvalidValue);
            uint64_t n = 0;
            int digits = 0;
            while (IsHexDigit(peek())) {
                // Sixteen hex digits fill 64 bits, leading zeros included. The bits are taken over
                // as a signed number, so $FFFFFFFFFFFFFFFF is -1.
                if (++digits > 16) fail(InvalidValue);
                n = n << 4 | uint64_t(HexValue(m_text[m_pos++]));
            }
            v.kind = TFormValue::vaInt;
            v.Int = int64_t(n);
            return v;
        }
        const size_t start = m_pos;
        if (peek() == u'-') ++m_pos;
        if (!IsDigit(peek())) fail(InvalidValue);
        bool isFloat = false;
        // Collects loosely whatever can occur in a number and leaves the grammar to from_chars.
        // "1-2" is gathered whole, counts as a float because of the "-", and fails below since
        // from_chars stops after the 1.
        while (IsDigit(peek()) || peek() == u'.' || peek() == u'e' || peek() == u'E' || peek() == u'+' || peek() == u'-') {
            if (!IsDigit(peek())) isFloat = true;
            ++m_pos;
        }
        std::string text;
        for (size_t i = start; i < m_pos; ++i) text.push_back(char(m_text[i]));
        char16_t suffix = 0;
        switch (peek()) {
        case u's': case u'S': case u'c': case u'C': case u'd': case u'D': case u'f': case u'F':
            // A suffix makes the number a float even without a point, so 5s is a single. The hex
            // branch has returned before this, so the D in $1D is a digit and no suffix.
            suffix = char16_t(peek() | 0x20);
            ++m_pos;
            isFloat = true;
            break;
        default: break;
        }
        if (!isFloat) {
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v.Int);
            // Fails when the number does not fit 64 bits as well as when characters are left over.
            if (r.ec != std::errc() || r.ptr != text.data() + text.size()) fail(InvalidValue);
            v.kind = TFormValue::vaInt;
            return v;
        }
        double d = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(d)) fail(InvalidValue);
        v.kind = TFormValue::vaFloat;
        switch (suffix) {
        case u's':
            // Tested before the cast, because converting a double beyond the float range is
            // undefined. The value kept is the one rounded to single precision.
            if (std::fabs(d) > std::numeric_limits<float>::max()) fail(InvalidValue);
            v.FloatType = TFormValue::fkSingle;
            v.Float = double(float(d));
            break;
        case u'c': {
            // The text is the currency times 10,000: 12345c is 1.2345.
            const double scaled = std::nearbyint(d);
            // The limit lies just below 2^63, about 9.22e18, so the cast to int64_t cannot
            // overflow. Int then holds the exact scaled amount, and Float is derived from it.
            if (!(std::fabs(scaled) < 9.2e18)) fail(InvalidValue);
            v.FloatType = TFormValue::fkCurrency;
            v.Int = int64_t(scaled);
            v.Float = double(v.Int) / 10000.0;
            break;
        }
        case u'd':
            v.FloatType = TFormValue::fkDate;
            v.Float = d;
            break;
        default:
            v.FloatType = TFormValue::fkExtended;
            v.Float = d;
            break;
        }
        return v;
    }

    // Elements are separated by blanks alone; a comma starts no value and fails. "()" is an empty
    // list.
    TFormValue list(int depth)
    {
        TFormValue v;
        v.kind = TFormValue::vaList;
        ++m_pos;
        for (;;) {
            skipBlanks();
            if (atEnd()) fail(InvalidValue);
            if (peek() == u')') {
                ++m_pos;
                return v;
            }
            v.List.push_back(value(depth + 1));
        }
    }

    // Every element ends up as text, whatever form it was written in. The empty set is handled
    // before the loop, because inside it a comma must be followed by another element: "[]" is
    // accepted and "[akLeft,]" fails.
    TFormValue set()
    {
        TFormValue v;
        v.kind = TFormValue::vaSet;
        ++m_pos;
        skipBlanks();
        if (peek() == u']') {
            ++m_pos;
            return v;
        }
        for (;;) {
            skipBlanks();
            const char16_t c = peek();
            if (IsLetter(c)) {
                v.Elements.push_back(identifier(false));
            } else if (IsDigit(c) || c == u'-' || c == u'$') {
                const TFormValue n = number();
                if (n.kind != TFormValue::vaInt) fail(InvalidValue);
                // Stored in decimal, so $0A becomes "10".
                v.Elements.push_back(rtl::IntToStr(n.Int));
            } else if (c == u'\'' || c == u'#') {
                const TFormValue s = string();
                if (s.Str.empty()) fail(InvalidValue);
                // A character element is stored as its code: 'A' becomes "#65". Of a longer string
                // just the first UTF-16 unit is taken.
                v.Elements.push_back(u"#" + rtl::IntToStr(int64_t(s.Str[0])));
            } else {
                fail(InvalidValue);
            }
            skipBlanks();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return v;
            }
            fail(InvalidValue);
        }
    }

    TFormValue binary()
    {
        TFormValue v;
        v.kind = TFormValue::vaBinary;
        ++m_pos;
        for (;;) {
            skipBlanks();
            if (atEnd()) fail(InvalidBinary);
            if (peek() == u'}') {
                ++m_pos;
                return v;
            }
            // The two digits of a byte must stand together, though blanks may separate bytes: "0A
            // 1B" reads as two bytes and "0 A" fails. An odd last digit fails too, since its
            // partner is no hex digit.
            if (!IsHexDigit(peek()) || !IsHexDigit(peek(1))) fail(InvalidBinary);
            v.Bytes.push_back(uint8_t(HexValue(peek()) << 4 | HexValue(peek(1))));
            m_pos += 2;
        }
    }

    // Consumes the next identifier if it equals w in any case, and otherwise steps back so that it
    // can be read as a name. The whole identifier is compared, so "ending" is not taken for "end".
    bool word(const char16_t* w)
    {
        if (!IsLetter(peek())) return false;
        const size_t save = m_pos;
        if (rtl::SameText(identifier(false), w)) return true;
        m_pos = save;
        return false;
    }

    // Reads items such as <item [3] Caption = 'a' end>, where the bracketed index is optional.
    // Each item needs its own "end" before the next "item" or the closing ">".
    TFormValue collection(int depth)
    {
        TFormValue v;
        v.kind = TFormValue::vaCollection;
        ++m_pos;
        for (;;) {
            skipBlanks();
            if (peek() == u'>') {
                ++m_pos;
                return v;
            }
            if (!word(u"item")) fail(InvalidValue);
            TFormItem item;
            skipBlanks();
            if (peek() == u'[') {
                ++m_pos;
                skipBlanks();
                const TFormValue n = IsDigit(peek()) || peek() == u'-' || peek() == u'$' ? number() : TFormValue();
                if (n.kind != TFormValue::vaInt) fail(InvalidValue);
                item.Index = n.Int;
                skipBlanks();
                if (peek() != u']') fail(InvalidValue);
                ++m_pos;
            }
            for (;;) {
                skipBlanks();
                if (!IsLetter(peek())) fail(InvalidValue);
                // Tested before a name is read, so "end" closes the item and cannot be a property
                // name.
                if (word(u"end")) break;
                TFormProperty p;
                // Taken before the name and value are read, as a value spread over several lines
                // moves m_line on.
                p.Line = m_line;
                p.Name = identifier(true);
                skipBlanks();
                if (peek() != u'=') fail(InvalidValue);
                ++m_pos;
                skipBlanks();
                p.Value = value(depth + 1);
                item.Properties.push_back(std::move(p));
            }
            v.Items.push_back(std::move(item));
        }
    }

    // A reference, not a copy: the text must outlive the parser. Both callers construct the parser
    // and parse within one expression.
    const String& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

String Ascii(std::string_view s) { return String(s.begin(), s.end()); }

// The shortest decimal text that reads back as the same number ("1.5", "5", "1e+20").
template<class F>
String ShortestText(F value)
{
    char buf[64];
    // The type F decides how many digits are needed: 0.1 as a float gives "0.1", while the same
    // number widened to double would need many more. No terminator is written, so the length comes
    // from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return Ascii(std::string_view(buf, size_t(r.ptr - buf)));
}

// Fixed notation with 18 digits after the point of a value rounded to 16 significant digits:
// 1.5 is "1.500000000000000000", 1/3 is "0.333333333333333300".
String FixedFloatText(double value)
{
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
    char buf[64];
    // One digit before the point and 15 after it make the 16 significant digits; 1.5 gives
    // "1.500000000000000e+00".
    std::snprintf(buf, sizeof buf, "%.15e", value);
    std::string_view s = buf;
    const bool negative = s[0] == '-';
    if (negative) s.remove_prefix(1);
    const size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    // From 1e16 on, the 16 digits no longer reach the units, so scientific notation is used: 1e16
    // is "1.000000000000000E+16".
    if (exponent >= 16) {
        std::snprintf(buf, sizeof buf, "%.15E", value);
        return Ascii(buf);
    }
    // Digit i of `digits` stands at decimal place exponent - i (0: units). Lay them out over the
    // integer part and 18 decimals, rounding half up where the decimals end.
    constexpr int Decimals = 18;
    // At least one integer digit is kept for values below 1. For 0.05 the exponent is -2 and
    // intDigits is 1, so the 5 lands at index 2, the second decimal.
    const int intDigits = exponent >= 0 ? exponent + 1 : 1;
    std::string out(size_t(intDigits + Decimals), '0');
    // Sixteen digits starting at the third decimal end exactly at the eighteenth, so digits are
    // dropped just for values below 0.001. The first one dropped decides the rounding.
    bool roundUp = false;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int place = exponent - int(i); // 10^place
        const int at = intDigits - 1 - place;
        if (at < int(out.size())) out[size_t(at)] = digits[i];
        else if (at == int(out.size())) roundUp = digits[i] >= '5';
    }
    if (roundUp) {
        // Carries the rounding leftwards: trailing nines turn to zeros and the digit before them
        // goes up by one.
        int i = int(out.size()) - 1;
        while (i >= 0 && out[size_t(i)] == '9') out[size_t(i--)] = '0';
        if (i >= 0) ++out[size_t(i)];
        else out.insert(out.begin(), '1');
    }
    const size_t point = out.size() - Decimals;
    // The sign is left out when all laid-out digits are zero, so -1e-30 is written as a plain
    // zero.
    std::string text = (negative && out.find_first_not_of("0") != std::string::npos ? "-" : "") + out.substr(0, point) + "." + out.substr(point);
    return Ascii(text);
}

// A string as quoted runs and "#" codes, at most 64 characters a segment, segments joined by
// " +" and two blanks; a pair of surrogates is never split, a lone one is written as its code.
String StringText(const String& s)
{
    if (s.empty()) return u"''";
    constexpr size_t Segment = 64;
    String out;
    // A text that needs several segments begins with two blanks; the parser skips these like the
    // blanks around "+".
    if (s.size() > Segment) out += u"  ";
    bool quoted = false;
    size_t inSegment = 0;
    auto closeQuote = [&] {
        if (quoted) out.push_back(u'\'');
        quoted = false;
    };
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        const bool pair = IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]);
        const size_t width = pair ? 2 : 1;
        // Counts UTF-16 units of the source, not characters written, so #13 counts as one. Testing
        // the width beforehand moves a pair that would straddle the limit into the next segment:
        // 65 plain letters give runs of 64 and 1.
        if (inSegment + width > Segment) {
            closeQuote();
            out += u" +  ";
            inSegment = 0;
        }
        // Control characters go out as codes because a quoted part cannot hold a line break. A
        // quote is written as #39 and not doubled, so It's becomes 'It'#39's'.
        if (c < 32 || c == u'\'' || (!pair && (IsHighSurrogate(c) || IsLowSurrogate(c)))) {
            closeQuote();
            out += u"#" + rtl::IntToStr(int64_t(c));
        } else {
            if (!quoted) out.push_back(u'\'');
            quoted = true;
            out.append(s, i, width);
        }
        i += width;
        inSegment += width;
    }
    closeQuote();
    return out;
}

String BinaryText(const std::vector<uint8_t>& bytes)
{
    static const char16_t Hex[] = u"0123456789ABCDEF";
    constexpr size_t Chunk = 32;
    String out = u"{";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // From 32 bytes on, two blanks precede each group of 32 bytes, the first included; shorter
        // data has none. The value stays on one line.
        if (i % Chunk == 0 && bytes.size() >= Chunk) out += u"  ";
        out.push_back(Hex[bytes[i] >> 4]);
        out.push_back(Hex[bytes[i] & 15]);
    }
    out += u"}";
    return out;
}

// Compares the whole property name in any case, not the path in front of it, so a Caption inside a
// collection item is left out too.
bool IsSkippedName(const String& name)
{
    for (const char16_t* skipped : {u"Caption", u"Text", u"Lines.Strings", u"DesignSize"})
        if (rtl::SameText(name, skipped)) return true;
    return false;
}

void PropertyLines(String& out, const String& prefix, const std::vector<TFormProperty>& props)
{
    for (const TFormProperty& p : props) {
        if (IsSkippedName(p.Name)) continue;
        const String path = prefix + p.Name;
        // A collection has no line of its own: each item's properties become lines with a path
        // such as Items[0].Color, nested collections likewise. The number is the item's position,
        // not its stored Index, and an empty collection writes nothing.
        if (p.Value.kind == TFormValue::vaCollection) {
            for (size_t i = 0; i < p.Value.Items.size(); ++i)
                PropertyLines(out, path + u"[" + rtl::IntToStr(int64_t(i)) + u"].", p.Value.Items[i].Properties);
            continue;
        }
        out += path + u"=" + SkinValueToText(p.Value) + u"\r\n";
    }
}

} // namespace

// Judges by the first character alone, without skipping blanks. Numbers and bare names, "nil"
// included, give false; "(nil)" gives true.
bool IsSkinTextValue(rtl::StringView value)
{
    if (value.empty()) return false;
    switch (value[0]) {
    case u'#': case u'\'': case u'(': case u'<': case u'[': case u'{': return true;
    default: return false;
    }
}

// The assignment happens after parsing has succeeded, so dest keeps its old value when the text is
// bad and EParserError is thrown.
void SkinValueTextToBinary(const String& source, TFormValue& dest) { dest = TValueParser(source).ParseWhole(); }

TFormValue SkinValueTextToBinary(const String& source) { return TValueParser(source).ParseWhole(); }

String SkinValueToText(const TFormValue& v)
{
    switch (v.kind) {
    case TFormValue::vaNil: return u"nil";
    case TFormValue::vaIdent: return v.Str;
    case TFormValue::vaInt: return rtl::IntToStr(v.Int);
    case TFormValue::vaFloat:
        switch (v.FloatType) {
        // The cast back to float selects the short text: a single holding 0.1 is written "0.1s".
        case TFormValue::fkSingle: return ShortestText(float(v.Float)) + u"s";
        // Written from the scaled integer, so 1.2345 becomes 12345c with no rounding through
        // Float.
        case TFormValue::fkCurrency: return rtl::IntToStr(v.Int) + u"c";
        case TFormValue::fkDate: return ShortestText(v.Float) + u"d";
        default: return FixedFloatText(v.Float);
        }
    case TFormValue::vaString: return StringText(v.Str);
    case TFormValue::vaBinary: return BinaryText(v.Bytes);
    case TFormValue::vaSet: {
        String out = u"[";
        for (size_t i = 0; i < v.Elements.size(); ++i) out += (i ? u", " : u"") + v.Elements[i];
        return out + u"]";
    }
    case TFormValue::vaList: {
        String out = u"(";
        for (const TFormValue& e : v.List) out += u"  " + SkinValueToText(e);
        return out + u")";
    }
    case TFormValue::vaCollection: {
        String out = u"<";
        for (const TFormItem& item : v.Items) {
            out += u" item";
            // Tests whether there is an index, not its value, so an index of 0 is written as well.
            if (item.Index) out += u" [" + rtl::IntToStr(*item.Index) + u"]";
            for (const TFormProperty& p : item.Properties) out += u" " + p.Name + u" = " + SkinValueToText(p.Value);
            out += u" end";
        }
        return out + u">";
    }
    }
    return {};
}

// Writes a whole section: its name in brackets, falling back to the class name for an unnamed
// object, then the class line and one line per property that PropertyLines keeps.
String SkinBinaryToValueText(const vcl::TFormObject& source)
{
    String out = u"[" + (source.Name.empty() ? source.ClassName : source.Name) + u"]\r\n";
    out += u"class=" + source.ClassName + u"\r\n";
    PropertyLines(out, u"", source.Properties);
    return out;
}

std::vector<TFormProperty> TSkinWriter::WriteProperties(rtl::TObject* instance, rtl::TComponent* root)
{
    return vcl::WriteObjectProperties(instance, root, [](const rtl::TPropInfo& p) {
        for (const char16_t* name : {u"Left", u"Top", u"Width", u"Height", u"TabOrder"})
            if (rtl::SameText(p.Name, name)) return true;
        // True for an object property whose class is TQvSkinClass or descends from it. The order
        // of the tests matters: ClassType is called only once it is known to be set.
        return p.Kind() == rtl::tkClass && p.PropType.ClassType && p.PropType.ClassType()->InheritsFromName(u"TQvSkinClass");
    });
}

void SkinBinaryToValueText(const vcl::TFormObject& source, rtl::TStream& dest)
{
    // Converted first because WriteBuffer is given a length in bytes, which differs from the
    // number of characters once the text goes beyond ASCII.
    const std::string utf8 = rtl::StringToUtf8(SkinBinaryToValueText(source));
    if (!utf8.empty()) dest.WriteBuffer(utf8.data(), int64_t(utf8.size()));
}

} // namespace qv
