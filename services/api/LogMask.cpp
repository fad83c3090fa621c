/*
 * Produces copies of JSON texts and addresses for the log in which the values of fixed credential
 * names are overwritten, and percent-encodes single query values. The JSON side is one
 * left-to-right scan over string literals without a parser, so it needs no well-formed input. The
 * address side splits the part after "?" at "&" and "=". The functions share only constant name
 * lists and may be called in any order.
 */
#include "services/api/LogMask.h"

#include "platform/rtl/SysUtils.h"

#include <array>

namespace services {

using rtl::String;
using rtl::StringView;

namespace {

constexpr std::array<StringView, 4> secretMembers = {u"password", u"token", u"refresh_token", u"third_token"};
constexpr std::array<StringView, 3> secretQueries = {u"token", u"refresh_token", u"driver_id"};

// The end of the JSON string that starts at `open` (the index of its quote): the index after the
// closing quote, or the text's end.
size_t stringEnd(StringView text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        // Steps over the escaped character, so that \" does not end the string. A backslash at the
        // very end moves i past the size, and the loop test still stops.
        if (text[i] == u'\\') ++i;
        else if (text[i] == u'"') return i + 1;
    }
    return text.size();
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

} // namespace

String MaskJsonForLog(StringView text)
{
    String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'"') {
            out += text[i++];
            continue;
        }
        const size_t end = stringEnd(text, i);
        // A lone quote as the last character gives end == i + 1, where end - i - 2 would wrap
        // around; the name is then empty.
        const StringView name = text.substr(i + 1, end >= i + 2 ? end - i - 2 : 0);
        out.append(text.substr(i, end - i));
        i = end;
        bool secret = false;
        for (StringView s : secretMembers) secret = secret || name == s;
        if (!secret) continue;
        size_t j = i;
        while (j < text.size() && isBlank(text[j])) ++j;
        // Without a colon the string was a value, as in "type":"token". It is already copied, so
        // the scan just goes on.
        if (j >= text.size() || text[j] != u':') continue;
        ++j;
        while (j < text.size() && isBlank(text[j])) ++j;
        out.append(text.substr(i, j - i));
        if (j < text.size() && text[j] == u'"') {
            out += u"\"xxxxxx\"";
            i = stringEnd(text, j);
        } else {
            // A value of another type: up to the next separator.
            size_t k = j;
            while (k < text.size() && text[k] != u',' && text[k] != u'}' && text[k] != u']') ++k;
            if (k > j) out += u"xxxxxx";
            i = k;
        }
    }
    return out;
}

String MaskUrlForLog(StringView url)
{
    const size_t query = url.find(u'?');
    if (query == StringView::npos) return String(url);
    String out(url.substr(0, query + 1));
    StringView rest = url.substr(query + 1);
    bool first = true;
    while (true) {
        const size_t amp = rest.find(u'&');
        // For the last pair amp is npos, and substr then takes the whole rest.
        const StringView pair = rest.substr(0, amp);
        if (!first) out += u'&';
        first = false;
        const size_t eq = pair.find(u'=');
        bool secret = false;
        if (eq != StringView::npos)
            for (StringView s : secretQueries) secret = secret || rtl::SameText(pair.substr(0, eq), s);
        if (secret) out += String(pair.substr(0, eq + 1)) + u"xxxxxx";
        else out += pair;
        if (amp == StringView::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

String EncodeQueryValue(StringView value)
{
    static const char hex[] = "0123456789ABCDEF";
    String out;
    for (unsigned char b : rtl::StringToUtf8(value)) {
        // Works on UTF-8 bytes, so one character can give several escapes.
        const bool encode = b <= 0x20 || b >= 0x7f || b == '&' || b == '#' || b == '%' || b == '+';
        if (!encode) {
            out += char16_t(b);
        } else {
            out += u'%';
            out += char16_t(hex[b >> 4]);
            out += char16_t(hex[b & 15]);
        }
    }
    return out;
}

} // namespace services
