// Mini-HTML text helpers: preparing the source text, entities, attribute values and colours,
// plain text, escaping, and the file and folder icons that IMG and BODY draw.

#include "CommonLib/QvControl/minihtml/MiniHtml.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/rtl/SysUtils.h"

#include <sys/stat.h>

namespace qv {

using rtl::String;
using rtl::StringView;

namespace {

// Folds only ASCII A to Z; other letters, accented ones included, compare exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Case-insensitive search for a lower-case pattern from `from`.
size_t FindNoCase(StringView text, StringView lowerPattern, size_t from)
{
    // An empty pattern counts as not found. ReplaceTextList relies on this, because a match of
    // length 0 would leave its search position where it was and loop forever.
    if (lowerPattern.empty() || lowerPattern.size() > text.size()) return String::npos;
    for (size_t i = from; i + lowerPattern.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lowerPattern.size() && Lower(text[i + k]) == lowerPattern[k]) ++k;
        if (k == lowerPattern.size()) return i;
    }
    return String::npos;
}

// Lower-case a to f and any non-hex character read as 0 instead of failing, so hex values must
// arrive in upper case.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 0;
}

} // namespace

// Each pattern runs over the result of the patterns before it, so list order matters. Within one
// pattern the search resumes after the match, so inserted text is not scanned again for that
// pattern.
bool ReplaceTextList(const std::vector<String>& Patterns, const std::vector<String>& Replacements, String& Text)
{
    bool any = false;
    for (size_t p = 0; p < Patterns.size() && p < Replacements.size(); ++p) {
        size_t at = FindNoCase(Text, Patterns[p], 0);
        if (at == String::npos) continue;
        String out;
        size_t from = 0;
        while (at != String::npos) {
            out.append(Text, from, at - from);
            out += Replacements[p];
            from = at + Patterns[p].size();
            at = FindNoCase(Text, Patterns[p], from);
        }
        out.append(Text, from, String::npos);
        // Text is swapped only after the pass, since at and from index the old text.
        Text = std::move(out);
        any = true;
    }
    return any;
}

String PrepareHtmlText(StringView Source, bool& NoPrefix)
{
    String text(Source);
    // A free-standing ampersand marks the text as prose without accelerators. The flag is only
    // ever raised here; otherwise the caller's value stands.
    if (text.find(u" & ") != String::npos) NoPrefix = true;
    if (text.find(u'&') != String::npos) {
        static const std::vector<String> names{u"&amp;", u"&quot;", u"&sect;", u"&permil;", u"&reg;",
                                               u"&copy;", u"&para;", u"&trade;", u"&euro;"};
        // Not static, because the first value depends on NoPrefix: with prefixes on, "&&" is what
        // text drawing shows as one ampersand. "&lt;" and "&gt;" are not listed, so they leave
        // here undecoded and cannot be taken for tag brackets.
        const std::vector<String> values{NoPrefix ? u"&" : u"&&", u"\"", u"\u00A7", u"\u2030", u"\u00AE",
                                         u"\u00A9", u"\u00B6", u"\u2122", u"\u20AC"};
        ReplaceTextList(names, values, text);
    }
    // "<#12>" shows as "#12"
    for (size_t at = text.find(u"<#"); at != String::npos; at = text.find(u"<#", at)) {
        // After the erase, at points to the "#", so the search for ">" starts inside the marker.
        // Without a ">" only the "<" is removed.
        text.erase(at, 1);
        const size_t close = text.find(u'>', at);
        if (close != String::npos) text.erase(close, 1);
    }
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF and a lone CR both give one break, so "a\r\nb" becomes "a<BR>b"; a lone LF is
        // copied unchanged.
        if (text[i] == u'\r') {
            out += u"<BR>";
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

String HtmlToPlainText(StringView Text)
{
    String text(Text);
    static const std::vector<String> br{u"<br>"};
    // The replacement keeps the tag itself; the loop below then drops it like other tags and
    // leaves just the CR LF.
    ReplaceTextList(br, {u"<br>\r\n"}, text);
    String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            const size_t close = text.find(u'>', i + 1), next = text.find(u'<', i + 1);
            // A "<" opens a tag only when a ">" comes before the next "<". In "a < b <i>c</i>" the
            // first "<" fails this test and is kept, giving "a < b c".
            if (close != String::npos && (next == String::npos || close < next)) {
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

String GetAttributeValue(StringView Text)
{
    const size_t eq = Text.find(u'=');
    if (eq == StringView::npos) return {};
    size_t i = eq + 1;
    while (i < Text.size() && Text[i] == u' ') ++i;
    // Blanks inside quotes survive: for = "a b" x the value is a b, while =red x gives red.
    if (i < Text.size() && Text[i] == u'"') {
        const size_t close = Text.find(u'"', i + 1);
        if (close != StringView::npos) return String(Text.substr(i + 1, close - i - 1));
        const size_t blank = Text.find(u' ', i + 1);
        return String(Text.substr(i + 1, blank == StringView::npos ? StringView::npos : blank - i - 1));
    }
    const size_t blank = Text.find(u' ', i);
    return String(Text.substr(i, blank == StringView::npos ? StringView::npos : blank - i));
}

vcl::TColor HtmlColorToColor(StringView Text)
{
    // characters 2-3, 4-5 and 6-7 are red, green and blue; whatever is missing reads as 0
    auto byteAt = [&](size_t at) {
        const int hi = at < Text.size() ? HexDigit(Text[at]) : 0;
        const int lo = at + 1 < Text.size() ? HexDigit(Text[at + 1]) : 0;
        return hi * 16 + lo;
    };
    // Red goes into the lowest byte, as TColor expects: "#FF8000" gives 255 + 128 * 256 + 0 =
    // 0x0080FF.
    return vcl::TColor(byteAt(1) + byteAt(3) * 256 + byteAt(5) * 65536);
}

vcl::TColor ParseColorAttribute(StringView Text, vcl::TColor Default)
{
    const String value = GetAttributeValue(Text);
    if (value.empty()) return Default;
    if (value[0] == u'#' || value[0] == u'$') return HtmlColorToColor(value);
    return ColorByName(value, 0);
}

String EscapeHtmlText(StringView Text)
{
    String out;
    out.reserve(Text.size());
    // One pass over the source, so the "&" of an entity just written is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c".
    for (char16_t c : Text) {
        if (c == u'&') out += u"&amp;";
        else if (c == u'<') out += u"&lt;";
        else if (c == u'>') out += u"&gt;";
        else out += c;
    }
    return out;
}

// [SECTION] file and folder icons ---------------------------------------------------------------------
namespace {

bool IsFolderPath(StringView Path)
{
    int index = 0;
    // Numbers are tried first and never reach the disk: 1 is a folder, any other integer a file.
    if (rtl::TryStrToInt(Path, index)) return index == 1;
    // only an absolute local path is looked at, and a link is not followed
    if (Path.empty() || Path[0] != u'/') return false;
    struct stat st {};
    const std::string p = rtl::StringToUtf8(Path);
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DrawFileIcon(vcl::TCanvas* c, int x, int y, int s)
{
    // With s = 16 the page spans x + 2 to x + 14, and its top right corner is cut by 4 pixels from
    // x + 10.
    const int fold = s / 4;
    c->Pen()->SetColor(vcl::TColor(0x808080));
    c->Brush()->SetColor(vcl::clWhite);
    c->Polygon({{x + s / 8, y}, {x + s - s / 8 - fold, y}, {x + s - s / 8, y + fold}, {x + s - s / 8, y + s - 1}, {x + s / 8, y + s - 1}});
    c->Polyline({{x + s - s / 8 - fold, y}, {x + s - s / 8 - fold, y + fold}, {x + s - s / 8, y + fold}});
}

void DrawFolderIcon(vcl::TCanvas* c, int x, int y, int s)
{
    c->Pen()->SetColor(vcl::TColor(0x1A8CC8));
    c->Brush()->SetColor(vcl::TColor(0x4CC8F5));
    c->Polygon({{x, y + s / 8}, {x + s * 3 / 8, y + s / 8}, {x + s / 2, y + s / 4}, {x + s - 1, y + s / 4},
                {x + s - 1, y + s - s / 8}, {x, y + s - s / 8}});
}

} // namespace

win::SIZE DrawSystemIcon(vcl::TCanvas* Canvas, int X, int Y, StringView Path, bool Large, bool Draw)
{
    const int size = Large ? 32 : 16;
    // The size is returned even when nothing is drawn, so a measuring caller can reserve the space
    // without a canvas.
    if (Draw && Canvas) {
        const vcl::TColor pen = Canvas->Pen()->Color(), brush = Canvas->Brush()->Color();
        const vcl::TBrushStyle style = Canvas->Brush()->Style();
        if (IsFolderPath(Path)) DrawFolderIcon(Canvas, X, Y, size);
        else DrawFileIcon(Canvas, X, Y, size);
        Canvas->Pen()->SetColor(pen);
        Canvas->Brush()->SetColor(brush);
        // The style is restored after the colour, because in the VCL setting a colour turns a
        // clear brush solid.
        Canvas->Brush()->SetStyle(style);
    }
    return {size, size};
}

} // namespace qv
