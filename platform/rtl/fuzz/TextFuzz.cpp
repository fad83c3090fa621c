// Feeds arbitrary bytes to the text conversions and the string list's text forms. The first byte
// picks the list's settings (delimiter, quote character, strict delimiter); the rest is the text.
// Beyond "no crash", it checks the promises of each conversion:
// - UTF-8 in: valid bytes come back unchanged through UTF-16; repaired text is stable.
// - UTF-16 in (the bytes read as code units): UTF-8 and back keeps every unit but an unpaired
//   surrogate, which becomes U+FFFD; both UTF-16 encodings and UTF-8 with a byte-order mark
//   decode back to the same text; DecodeText never reads past the bytes.
// - String lists: the list read from any delimited text, comma text or line text writes out a
//   text that reads back to the same lines; lines split from the input at U+FFFF do the same.
#include "platform/rtl/Streams.h"
#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using rtl::String;

void Check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// The text with every unpaired surrogate replaced, as the UTF-8 side writes it.
String WithoutLoneSurrogates(const String& s)
{
    String out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out.push_back(c);
            out.push_back(s[++i]);
        } else {
            out.push_back(high || low ? char16_t(0xFFFD) : c);
        }
    }
    return out;
}

void Utf8RoundTrips(std::string_view bytes)
{
    const String text = rtl::Utf8ToString(bytes);
    const std::string back = rtl::StringToUtf8(text);
    if (rtl::IsValidUtf8(bytes)) Check(back == bytes, "valid UTF-8 survives UTF-16");
    Check(rtl::IsValidUtf8(back), "UTF-8 written is valid");
    Check(rtl::Utf8ToString(back) == text, "repaired text is stable");
}

void Utf16RoundTrips(const String& text)
{
    Check(rtl::Utf8ToString(rtl::StringToUtf8(text)) == WithoutLoneSurrogates(text), "UTF-16 survives UTF-8");
    for (const rtl::TEncoding* e : {&rtl::TEncoding::Unicode(), &rtl::TEncoding::BigEndianUnicode(), &rtl::TEncoding::UTF8()}) {
        rtl::Bytes bytes = e->GetPreamble();
        const rtl::Bytes body = e->GetBytes(text);
        bytes.insert(bytes.end(), body.begin(), body.end());
        const rtl::TEncoding* detected = nullptr;
        const String decoded = rtl::DecodeText(bytes.data(), bytes.size(), nullptr, &detected);
        Check(detected == e, "the byte-order mark names the encoding");
        Check(decoded == (e == &rtl::TEncoding::UTF8() ? WithoutLoneSurrogates(text) : text), "encoded text decodes back");
    }
    const String ansi = rtl::AnsiToString(rtl::StringToAnsi(text));
    Check(ansi.size() == text.size(), "the code page keeps one byte per unit");
}

void DecodeAnything(const uint8_t* data, size_t size)
{
    for (const rtl::TEncoding* fallback : {static_cast<const rtl::TEncoding*>(nullptr), &rtl::TEncoding::UTF8NoBOM(),
                                           &rtl::TEncoding::ASCII(), &rtl::TEncoding::Unicode()})
        (void)rtl::DecodeText(data, size, fallback, nullptr);
}

// What the list holds after reading `write(list)` back with `read` must be what it held.
template<class Write, class Read>
void ListRoundTrips(rtl::TStringList& list, Write write, Read read, const char* what)
{
    const std::vector<String> before = list.ToVector();
    const String text = write(list);
    read(list, text);
    Check(list.ToVector() == before, what);
}

void ListsRoundTrip(uint8_t settings, const String& text)
{
    static const char16_t kDelimiters[] = {u',', u';', u'|', u'"'};
    static const char16_t kQuotes[] = {u'"', u'\''};
    rtl::TStringList list;
    list.SetDelimiter(kDelimiters[settings & 3]);
    list.SetQuoteChar(kQuotes[(settings >> 2) & 1]);
    list.SetStrictDelimiter(settings & 8);
    // A delimiter that is also the quote character cannot be told apart from it.
    const bool distinct = list.Delimiter() != list.QuoteChar();

    auto delimited = [](rtl::TStringList& l) { return l.DelimitedText(); };
    auto setDelimited = [](rtl::TStringList& l, const String& t) { l.SetDelimitedText(t); };
    auto comma = [](rtl::TStringList& l) { return l.CommaText(); };
    auto setComma = [](rtl::TStringList& l, const String& t) { l.SetCommaText(t); };
    auto lines = [](rtl::TStringList& l) { return l.Text(); };
    auto setLines = [](rtl::TStringList& l, const String& t) { l.SetText(t); };

    list.SetDelimitedText(text);
    if (distinct) ListRoundTrips(list, delimited, setDelimited, "delimited text reads back");
    list.SetCommaText(text);
    ListRoundTrips(list, comma, setComma, "comma text reads back");
    list.SetText(text);
    ListRoundTrips(list, lines, setLines, "line text reads back");

    // Any lines (split at U+FFFF) through the delimited and comma forms.
    std::vector<String> items;
    size_t from = 0;
    for (size_t at; (at = text.find(u'\uFFFF', from)) != String::npos; from = at + 1) items.push_back(text.substr(from, at - from));
    items.push_back(text.substr(from));
    list.Clear();
    list.AddStrings(items);
    if (distinct) ListRoundTrips(list, delimited, setDelimited, "any lines survive delimited text");
    ListRoundTrips(list, comma, setComma, "any lines survive comma text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536) return 0;
    const uint8_t settings = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Utf8RoundTrips(bytes);
    String units((size - 1) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    Utf16RoundTrips(units);
    DecodeAnything(data + 1, size - 1);
    // The lists get the bytes as UTF-8 when odd settings ask, else as UTF-16 units.
    ListsRoundTrip(settings >> 1, settings & 1 ? rtl::Utf8ToString(bytes) : units);
    return 0;
}
