// The text form format: parsing into a TFormObject tree and formatting one back.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/formfile/FormFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vcl {

// Converts between form text and a tree of TFormObject nodes. ParseFormText runs a
// recursive-descent Parser over the string: objects hold properties and child objects, and a value
// can hold further values or whole property lists. The parser's methods share one position, line
// counter and depth counter, and a failure leaves by EParserError with the line number.
// FormatFormText walks the tree the other way, with FormatObject, FormatProperties and FormatValue
// passing a growing indent down. The two halves must stay in step, since the formatter relies on
// details of the parser such as "+" joining and doubled quotes.
const TFormProperty* TFormObject::Find(rtl::StringView name) const
{
    // Names match without regard to case and the first of several duplicates wins. The result
    // points into Properties, so adding or removing properties can leave it dangling.
    for (const auto& p : Properties)
        if (rtl::SameText(p.Name, String(name))) return &p;
    return nullptr;
}

namespace {

bool IsIdentStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Gives -1 for anything that is no hex digit, including the 0 that peek() returns at the end, so
// callers use the sign as their stop test.
int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A parser serves one text: the position only has a meaning for the string given to the
// constructor, and nothing resets it after an error.
class Parser {
public:
    explicit Parser(const String& text) : m_text(text) {}

    TFormObject ParseRoot()
    {
        skipBlanks();
        TFormObject o = parseObject();
        skipBlanks();
        if (m_pos < m_text.size()) fail(u"Text after the last end");
        return o;
    }

private:
    [[noreturn]] void fail(const String& what) const
    {
        throw EParserError(rtl::Format(u"Line %d: %s", {m_line, what}));
    }

    // Every place that steps over a line feed must also raise m_line, or later errors name the
    // wrong line. Only the line feed counts, so CR LF is one line. A "//" comment is skipped up to
    // its line feed, which the next round then counts.
    void skipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos];
            if (c == u'\n') {
                ++m_line;
                ++m_pos;
            } else if (c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF) {
                ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'/') {
                while (m_pos < m_text.size() && m_text[m_pos] != u'\n') ++m_pos;
            } else {
                break;
            }
        }
    }

    // Skips blanks first, so it moves m_pos even though it consumes no token. The 0 for the end
    // can also be a real NUL in the text, which is why loops that must detect the end compare
    // m_pos with the size.
    char16_t peek()
    {
        skipBlanks();
        return m_pos < m_text.size() ? m_text[m_pos] : 0;
    }

    void expect(char16_t c)
    {
        if (peek() != c) fail(rtl::Format(u"'%s' expected", {String(1, c)}));
        ++m_pos;
    }

    // Dots are taken after the first character, so a dotted property name such as Font.Name comes
    // back as one string.
    String ident()
    {
        skipBlanks();
        if (m_pos >= m_text.size() || !IsIdentStart(m_text[m_pos])) fail(u"Identifier expected");
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (IsIdentChar(m_text[m_pos]) || m_text[m_pos] == u'.')) ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    // Tests for a keyword without consuming it; callers follow with ident() to step over it. The
    // last check demands a word boundary, so a property called EndDate is not taken for "end".
    bool atWord(rtl::StringView word)
    {
        skipBlanks();
        const size_t n = word.size();
        if (m_pos + n > m_text.size()) return false;
        if (!rtl::SameText(m_text.substr(m_pos, n), String(word))) return false;
        return m_pos + n == m_text.size() || !IsIdentChar(m_text[m_pos + n]);
    }

    TFormObject parseObject()
    {
        const DepthGuard depth(*this);
        TFormObject o;
        const String kw = ident();
        // ident() stops right behind the keyword, so m_line is still the keyword's line here.
        // Reading it after the next token could give a later one.
        o.Line = m_line;
        if (rtl::SameText(kw, u"object")) o.kind = TFormObject::okObject;
        else if (rtl::SameText(kw, u"inherited")) o.kind = TFormObject::okInherited;
        else if (rtl::SameText(kw, u"inline")) o.kind = TFormObject::okInline;
        else fail(u"'object' expected");
        // The first identifier is a name only if a colon follows: "object Button1: TButton" has
        // both, while "object TButton" leaves Name empty and makes it the class.
        String first = ident();
        if (peek() == u':') {
            ++m_pos;
            o.Name = first;
            o.ClassName = ident();
        } else {
            o.ClassName = first;
        }
        if (peek() == u'[') { // the position of an inherited child; not needed here
            ++m_pos;
            while (peek() != u']' && m_pos < m_text.size()) ++m_pos;
            // The skipping loop also stops at the end of the text, and this call then reports the
            // missing bracket.
            expect(u']');
        }
        for (;;) {
            if (atWord(u"end")) {
                ident();
                break;
            }
            // Child keywords are tested before properties, because parseProperty would take
            // "object" as a property name. Properties and children may come mixed; each kind keeps
            // its own order.
            if (atWord(u"object") || atWord(u"inherited") || atWord(u"inline")) {
                o.Children.push_back(parseObject());
                continue;
            }
            // atWord has already skipped the blanks, so this catches text that ends in blanks or a
            // comment as well.
            if (m_pos >= m_text.size()) fail(u"'end' expected");
            o.Properties.push_back(parseProperty());
        }
        return o;
    }

    TFormProperty parseProperty()
    {
        TFormProperty p;
        p.Name = ident();
        p.Line = m_line;
        expect(u'=');
        p.Value = parseValue();
        return p;
    }

    // 'abc' #13 'def', joined by "+" across lines.
    String parseStringRun()
    {
        String out;
        // Blanks may precede only the first piece. Later pieces are read straight at m_pos, so in
        // a list 'a' 'b' gives two elements and 'a'#13'b' gives one.
        bool first = true;
        for (;;) {
            // Pieces join when they touch ('a'#13'b') or across a "+"; blanks end the run.
            const char16_t c = first ? peek() : (m_pos < m_text.size() ? m_text[m_pos] : char16_t(0));
            first = false;
            if (c == u'\'') {
                ++m_pos;
                for (;;) {
                    // A quoted piece cannot cross a line, so this loop never has to count lines.
                    if (m_pos >= m_text.size() || m_text[m_pos] == u'\n') fail(u"Unterminated string");
                    const char16_t ch = m_text[m_pos++];
                    if (ch == u'\'') {
                        // A doubled quote stands for one quote in the text: 'it''s' reads as it's.
                        if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
                            out.push_back(u'\'');
                            ++m_pos;
                            continue;
                        }
                        break;
                    }
                    out.push_back(ch);
                }
            } else if (c == u'#') {
                ++m_pos;
                uint32_t v = 0;
                bool any = false;
                if (m_pos < m_text.size() && m_text[m_pos] == u'$') {
                    ++m_pos;
                    while (m_pos < m_text.size() && HexValue(m_text[m_pos]) >= 0) {
                        v = v * 16 + uint32_t(HexValue(m_text[m_pos++]));
                        any = true;
                        // Checking after each digit keeps v small enough that the next
                        // multiplication cannot overflow 32 bits.
                        if (v > 0x10FFFF) fail(u"Invalid character");
                    }
                } else {
                    while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) {
                        v = v * 10 + uint32_t(m_text[m_pos++] - u'0');
                        any = true;
                        if (v > 0x10FFFF) fail(u"Invalid character");
                    }
                }
                if (!any) fail(u"Invalid character");
                // Codes above 0xFFFF become a surrogate pair. For #$1F600, v drops to 0xF600,
                // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
                if (v > 0xFFFF) {
                    v -= 0x10000;
                    out.push_back(char16_t(0xD800 + (v >> 10)));
                    out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
                } else {
                    out.push_back(char16_t(v));
                }
            } else if ((c == u'+' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') && !out.empty()) {
                // Only a "+" after blanks continues the text.
                size_t look = m_pos;
                while (look < m_text.size() && (m_text[look] == u' ' || m_text[look] == u'\t' || m_text[look] == u'\r' || m_text[look] == u'\n')) ++look;
                if (look >= m_text.size() || m_text[look] != u'+') break;
                // Moves to the "+" by hand rather than with skipBlanks, so line feeds on the way
                // are counted here.
                while (m_pos < look) {
                    if (m_text[m_pos] == u'\n') ++m_line;
                    ++m_pos;
                }
                const size_t save = m_pos;
                const int saveLine = m_line;
                ++m_pos;
                const char16_t next = peek();
                // A "+" not followed by a string piece is given back, together with the line count
                // that peek() may have raised. In the list ('a' +5) the run ends at 'a' and the
                // "+5" is then read as a number.
                if (next != u'\'' && next != u'#') {
                    m_pos = save;
                    m_line = saveLine;
                    break;
                }
                first = false;
            } else {
                break;
            }
        }
        return out;
    }

    TFormValue parseValue()
    {
        // Lists and collections come back here through their elements, so each level of nesting
        // takes one from the same depth budget that objects use.
        const DepthGuard depth(*this);
        TFormValue v;
        const char16_t c = peek();
        if (c == u'\'' || c == u'#') {
            v.kind = TFormValue::vaString;
            v.Str = parseStringRun();
        } else if (c == u'[') {
            ++m_pos;
            v.kind = TFormValue::vaSet;
            // A comma directly before the closing bracket is accepted. At the end of the text
            // ident() fails, so the loop cannot spin.
            while (peek() != u']') {
                v.Elements.push_back(ident());
                if (peek() == u',') ++m_pos;
                else if (peek() != u']') fail(u"',' or ']' expected");
            }
            ++m_pos;
        } else if (c == u'(') {
            ++m_pos;
            v.kind = TFormValue::vaList;
            while (peek() != u')') {
                // Elements are separated by blanks alone. Without this check, running out of text
                // would be reported as an invalid value instead of a missing bracket.
                if (m_pos >= m_text.size()) fail(u"')' expected");
                v.List.push_back(parseValue());
            }
            ++m_pos;
        } else if (c == u'<') {
            ++m_pos;
            v.kind = TFormValue::vaCollection;
            while (peek() != u'>') {
                if (!atWord(u"item")) fail(u"'item' expected");
                ident();
                TFormItem item;
                if (peek() == u'[') {
                    ++m_pos;
                    item.Index = parseValue().Int;
                    expect(u']');
                }
                // Items hold only properties; a nested object keyword here would be read as a
                // property name and fail at the missing "=".
                while (!atWord(u"end")) {
                    if (m_pos >= m_text.size()) fail(u"'end' expected");
                    item.Properties.push_back(parseProperty());
                }
                ident();
                v.Items.push_back(std::move(item));
            }
            ++m_pos;
        } else if (c == u'{') {
            ++m_pos;
            v.kind = TFormValue::vaBinary;
            // Holds the first digit of a byte until its partner arrives, or -1 when none is
            // pending. Digits may be split by blanks or line ends: "4 1" gives the byte 4 * 16 + 1
            // = 65.
            int high = -1;
            for (;;) {
                const char16_t ch = peek();
                if (ch == u'}') {
                    ++m_pos;
                    break;
                }
                const int h = HexValue(ch);
                // This also ends the loop when the closing brace is missing, because peek() then
                // returns 0.
                if (h < 0) fail(u"Invalid binary value");
                ++m_pos;
                if (high < 0) high = h;
                else {
                    v.Bytes.push_back(uint8_t(high * 16 + h));
                    high = -1;
                }
            }
            if (high >= 0) fail(u"Invalid binary value");
        } else if (c == u'-' || c == u'+' || IsDigit(c) || c == u'$') {
            parseNumber(v);
        } else if (IsIdentStart(c)) {
            v.Str = ident();
            // Identifiers are kept as written, with no lookup of what they mean. Only "nil", in
            // any case, gets its own kind.
            v.kind = rtl::SameText(v.Str, u"nil") ? TFormValue::vaNil : TFormValue::vaIdent;
            if (v.kind == TFormValue::vaNil) v.Str.clear();
        } else {
            fail(u"Invalid property value");
        }
        return v;
    }

    // Expects m_pos on a sign, a digit or "$", as parseValue ensures; the first access has no
    // bounds check.
    void parseNumber(TFormValue& v)
    {
        // The sign stays part of the text handed to strtoll, so -9223372036854775808 is read even
        // though its positive counterpart does not fit.
        const size_t start = m_pos;
        bool neg = false;
        if (m_text[m_pos] == u'-' || m_text[m_pos] == u'+') {
            neg = m_text[m_pos] == u'-';
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == u'$') {
            ++m_pos;
            uint64_t x = 0;
            bool any = false;
            while (m_pos < m_text.size() && HexValue(m_text[m_pos]) >= 0) {
                // Looks at the top four bits, which the next shift would push out. Leading zeros
                // therefore do not count towards the limit.
                if (x >> 60) fail(u"Number out of range"); // more than 16 hex digits
                x = x * 16 + uint64_t(HexValue(m_text[m_pos++]));
                any = true;
            }
            if (!any) fail(u"Invalid number");
            v.kind = TFormValue::vaInt;
            // $FFFFFFFFFFFFFFFF is the 64-bit pattern -1; negating in unsigned arithmetic keeps
            // "-$8000000000000000" defined.
            v.Int = int64_t(neg ? 0 - x : x);
            return;
        }
        bool isFloat = false;
        // Collects loosely and leaves the judging to strtod, so "1.2.3" is gathered whole and
        // refused below. A sign is taken only directly after an exponent letter.
        while (m_pos < m_text.size()) {
            const char16_t ch = m_text[m_pos];
            if (IsDigit(ch)) ++m_pos;
            else if (ch == u'.' || ch == u'e' || ch == u'E') {
                isFloat = true;
                ++m_pos;
                if ((ch == u'e' || ch == u'E') && m_pos < m_text.size() && (m_text[m_pos] == u'-' || m_text[m_pos] == u'+')) ++m_pos;
            } else break;
        }
        const std::string num = rtl::StringToUtf8(m_text.substr(start, m_pos - start));
        // strtoll would turn a lone sign into 0 without setting errno, so it has to be refused
        // first.
        if (num == "-" || num == "+" || num.empty()) fail(u"Invalid number");
        if (isFloat) {
            v.kind = TFormValue::vaFloat;
            char* end = nullptr;
            v.Float = std::strtod(num.c_str(), &end);
            // Anything strtod left unread is an error, such as the "e" of "1e" or the second dot
            // of "1.2.3".
            if (!end || *end) fail(u"Invalid number");
            if (std::isinf(v.Float)) fail(u"Number out of range");
        } else {
            v.kind = TFormValue::vaInt;
            // strtoll sets errno on overflow but does not clear it on success; a stale ERANGE
            // would refuse a good number.
            errno = 0;
            v.Int = std::strtoll(num.c_str(), nullptr, 10);
            if (errno == ERANGE) fail(u"Number out of range");
        }
    }

    // Nested objects, lists and collections deeper than this are refused: designs nest a few
    // levels, and unbounded recursion would end the process on hostile text.
    static constexpr int kMaxDepth = 100;
    // When the constructor throws, the destructor does not run and m_depth stays raised.
    // ParseFormText makes a new parser for each text, so the count does not carry over.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser)
        {
            if (++p.m_depth > kMaxDepth) p.fail(u"Too deeply nested");
        }
        ~DepthGuard() { --p.m_depth; }
    };

    // Only a reference is held, so the string must outlive the parser.
    const String& m_text;
    size_t m_pos = 0;
    int m_line = 1;
    int m_depth = 0;
};

// [SECTION] formatting -----------------------------------------------------------------------------
String QuoteString(const String& s)
{
    if (s.empty()) return u"''";
    String out;
    bool inQuote = false;
    size_t runLength = 0;
    for (char16_t c : s) {
        // The count is of source characters, not of written ones, and is tested before the next
        // one is added. A text of 64 stays on one line; the 65th character starts a second.
        if (runLength >= 64) {
            // Long texts break into lines joined by "+".
            if (inQuote) out.push_back(u'\'');
            inQuote = false;
            out += u" +\r\n";
            runLength = 0;
        }
        if (c >= 32 && c < 127) {
            if (!inQuote) out.push_back(u'\'');
            inQuote = true;
            if (c == u'\'') out.push_back(u'\'');
            out.push_back(c);
        } else {
            if (inQuote) out.push_back(u'\'');
            inQuote = false;
            // Each UTF-16 unit is coded separately, so U+1F600 is written #55357#56832 and the
            // parser puts the two halves back side by side.
            out += u"#" + rtl::IntToStr(int(c));
        }
        ++runLength;
    }
    if (inQuote) out.push_back(u'\'');
    return out;
}

String FormatFloat(double v)
{
    char buf[64];
    // This stays the result when the loop below finds no match, as with NaN, which compares
    // unequal even to itself.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    // The shortest text that reads back the same value.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) {
            s = buf;
            break;
        }
    }
    // A whole number needs the ".0" to be read back as a float: 5 would return as vaInt, 5.0 as
    // vaFloat. Text such as 1e+20 is already marked by its exponent.
    if (s.find_first_of(".eE") == std::string::npos && s.find("inf") == std::string::npos && s.find("nan") == std::string::npos) s += ".0";
    return rtl::Utf8ToString(s);
}

// Declared ahead because collections make FormatValue and FormatProperties call each other.
void FormatValue(String& out, const TFormValue& v, const String& indent);

void FormatProperties(String& out, const std::vector<TFormProperty>& props, const String& indent)
{
    for (const auto& p : props) {
        out += indent + p.Name + u" = ";
        FormatValue(out, p.Value, indent);
        out += u"\r\n";
    }
}

void FormatValue(String& out, const TFormValue& v, const String& indent)
{
    switch (v.kind) {
    case TFormValue::vaNil: out += u"nil"; break;
    case TFormValue::vaInt: out += rtl::Utf8ToString(std::to_string(v.Int)); break;
    case TFormValue::vaFloat: out += FormatFloat(v.Float); break;
    case TFormValue::vaString: {
        String q = QuoteString(v.Str);
        // The only line breaks in the quoted text are the ones QuoteString put behind a "+", since
        // those in the string itself are written as codes. Indenting after them cannot alter the
        // value.
        out += rtl::StringReplace(q, u"\r\n", u"\r\n" + indent + u"  ", rtl::rfReplaceAll);
        break;
    }
    case TFormValue::vaIdent: out += v.Str; break;
    case TFormValue::vaSet: {
        out += u"[";
        for (size_t i = 0; i < v.Elements.size(); ++i) {
            if (i) out += u", ";
            out += v.Elements[i];
        }
        out += u"]";
        break;
    }
    case TFormValue::vaList:
        out += u"(";
        for (const auto& e : v.List) {
            out += u"\r\n" + indent + u"  ";
            // The deeper indent goes along so that nested lists and long strings line up under
            // their own element.
            FormatValue(out, e, indent + u"  ");
        }
        out += u")";
        break;
    case TFormValue::vaCollection:
        out += u"<";
        for (const auto& item : v.Items) {
            out += u"\r\n" + indent + u"  item\r\n";
            FormatProperties(out, item.Properties, indent + u"    ");
            out += indent + u"  end";
        }
        out += u">";
        break;
    case TFormValue::vaBinary: {
        static const char16_t* hex = u"0123456789ABCDEF";
        out += u"{";
        for (size_t i = 0; i < v.Bytes.size(); ++i) {
            // Breaks before every 32 bytes, or 64 digits, the first included; an empty value stays
            // "{}".
            if (i % 32 == 0) out += u"\r\n" + indent + u"  ";
            out.push_back(hex[v.Bytes[i] >> 4]);
            out.push_back(hex[v.Bytes[i] & 15]);
        }
        out += u"}";
        break;
    }
    }
}

void FormatObject(String& out, const TFormObject& o, const String& indent)
{
    out += indent + (o.kind == TFormObject::okInherited ? u"inherited " : o.kind == TFormObject::okInline ? u"inline " : u"object ");
    // Without a name the colon is left out too, which is the form parseObject reads as a class
    // alone.
    if (!o.Name.empty()) out += o.Name + u": ";
    out += o.ClassName + u"\r\n";
    FormatProperties(out, o.Properties, indent + u"  ");
    for (const auto& c : o.Children) FormatObject(out, c, indent + u"  ");
    out += indent + u"end\r\n";
}

} // namespace

TFormObject ParseFormText(const String& text)
{
    Parser p(text);
    return p.ParseRoot();
}

// Comments, spacing and the bracketed position after a class name are not kept in the tree, and
// hex numbers come out in decimal, so parsing and formatting a text normalises it.
String FormatFormText(const TFormObject& object)
{
    String out;
    FormatObject(out, object, u"");
    return out;
}

} // namespace vcl
