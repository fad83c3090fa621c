// The mini-HTML engine: the drawing state and the tag interpreter, the passes over one line
// (fitting, run limits, "..." at the limit, acceptance, fixed-width reservation, link line limits)
// and the line loop (relayout, look-ahead last line, final pass, advancing).

#include "CommonLib/QvControl/minihtml/MiniHtml.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/DrawTextLayout.h"

#include <algorithm>

namespace qv {

using rtl::String;
using rtl::StringView;
using vcl::TColor;
using vcl::clNone;
using win::RECT;

namespace {

// Bounds the loop in MeasureLine: a line gets its first pass and at most 16 repeats. When the
// bound is hit, the last pass stands as it is.
constexpr int kMaxRelayouts = 16;
// Numbers in markup (offsets, indents, spacings, sizes, angles) stay within the drawing layer's
// 16-bit coordinates, so that sums of them never overflow.
constexpr int kMaxMarkupNumber = 32767;
constexpr int kMaxFontPoints = 1024; // a font size in markup never asks for glyphs larger than this
// Pixels per list level. At level 2 the text moves 24 pixels right and its bullet sits 12 pixels
// before the text.
constexpr int kBulletIndent = 12;

// [SECTION] fonts as values ---------------------------------------------------------------------------
struct FontLook {
    String name;
    int height = 0;
    vcl::TFontStyles style;
    TColor color = 0;

    // Copies the values out of the font object, so a look can be compared, saved and restored
    // without touching the canvas font.
    static FontLook Of(const vcl::TFont* f) { return {f->Name(), f->Height(), f->Style(), f->Color()}; }
    // Colour takes part in the comparison, so FontFor keeps separate entries for two looks that
    // differ in colour alone.
    bool operator==(const FontLook& o) const { return name == o.name && height == o.height && style == o.style && color == o.color; }
    void ApplyTo(vcl::TFont* f) const
    {
        if (f->Name() != name) f->SetName(name);
        if (f->Height() != height) f->SetHeight(height);
        if (!(f->Style() == style)) f->SetStyle(style);
        if (f->Color() != color) f->SetColor(color);
    }
    void SetFlag(vcl::TFontStyle s, bool on)
    {
        if (on) style.Include(s);
        else style.Exclude(s);
    }
};

// [SECTION] the drawing state ---------------------------------------------------------------------------
// Everything a line carries to the next; copied to save and restore around measuring passes. The
// plain text grows only at its end, so the state keeps its length.
struct HtmlState {
    // font is the look in force, baseFont is what a closing font tag goes back to, and linkFont
    // holds the look from just before the open link.
    FontLook font, baseFont, linkFont;
    TColor background = clNone;
    // One slot per kind, not a stack: a second opening tag of the same kind overwrites what the
    // first one saved. savedBg is shared by the font, body and span tags.
    TColor savedBg = clNone, savedParaBg = clNone, savedLinkBg = clNone, savedHiColor = 0, savedHiBg = clNone;
    int rotation = 0; // tenths of a degree; 0: no rotated font
    bool inLink = false;
    // linkIndex counts the links opened so far, so inside a link it is already one past that
    // link's own number. linkStyle is -1 without a style entry. linkLineLimit counts down the
    // lines the open link may still use, and a negative value means no limit.
    int linkIndex = 0, linkStyle = -1, linkLineLimit = -1;
    String href, title, linkText;
    bool hidden = false, errorMark = false, shadow = false, sub = false, sup = false, paraBg = false;
    int listLevel = 0;
    bool ordered = false;
    // Advances only when a number is really drawn, so the repeated measuring passes don't use up
    // numbers.
    int itemNumber = 1;
    // Alignment is 0 for left, 1 for right, 2 for centred. textAlign is what the following lines
    // take over; lineAlign belongs to the current line.
    int textAlign = 0, lineAlign = 0, paraIndent = 0, leftOffset = 0;
    // lineSpacing belongs to the current line and nextLineSpacing replaces it when the line
    // advances. wrapSpacing is copied into nextLineSpacing when a line ends by wrapping instead of
    // by a break tag.
    int lineSpacing = 0, nextLineSpacing = 0, wrapSpacing = 0;
    size_t plainLen = 0;
};

// What one pass over a line found.
struct LineInfo {
    // Not always a plain slice of the source: runs dropped behind the run limit are left out and
    // "..." may be added. The final pass renders this string, so it shows exactly what measuring
    // decided.
    String fragment; // the source the line consumed, tags included
    // supRoom and subRoom are extra pixels above and below the line for raised and lowered text.
    // lowering is how far DrawRun lifts the text so that it lines up with the top or middle of an
    // icon.
    int width = 0, height = 0, descent = 0, supRoom = 0, subRoom = 0, lowering = 0;
    int runs = 0;
    bool relayout = false; // the pass changed the run limit or the reservation
};

// The text a pass reads: a string and how far it has been consumed.
struct Src {
    const String* s = nullptr;
    size_t pos = 0;
    bool empty() const { return pos >= s->size(); }
    // A view into the string, so it must not outlive *s or any change to it.
    StringView rest() const { return StringView(*s).substr(pos); }
};

// The index of the next tag start at or after `from` (a "<" with a ">" before the next "<").
size_t NextTagStart(const String& t, size_t from)
{
    // For "a < b <b>" the "<" at 2 meets another "<" at 6 before the ">" at 8, so it counts as
    // text and the result is 6.
    for (size_t i = t.find(u'<', from); i != String::npos; i = t.find(u'<', i + 1)) {
        const size_t close = t.find(u'>', i + 1), next = t.find(u'<', i + 1);
        if (close != String::npos && (next == String::npos || close < next)) return i;
    }
    return String::npos;
}

// "Leading number": blanks, a sign, then decimal digits or hex digits after "$", "x" or "0x"; 0 without.
int LeadingNumber(StringView s)
{
    // " -12px" gives -12, "$1F" gives 31 and "0x10" gives 16. Parsing stops at the first character
    // that is no digit of the base, so trailing units do no harm.
    size_t i = 0;
    while (i < s.size() && s[i] == u' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) base = 16, ++i;
    else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) base = 16, i += 2;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i];
        int d = -1;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        if (d < 0) break;
        // The clamp is applied at each digit, so a digit string of any length can't overflow v.
        // The sign is applied afterwards, which gives a range of -32767 to 32767.
        v = std::min<long long>(v * base + d, kMaxMarkupNumber);
    }
    return int(neg ? -v : v);
}

// The text between the first two double quotes of s; empty without them.
String Quoted(StringView s)
{
    // A missing quote and an empty pair of quotes give the same empty result, so callers can't
    // tell the two apart.
    const size_t a = s.find(u'"');
    if (a == StringView::npos) return {};
    const size_t b = s.find(u'"', a + 1);
    if (b == StringView::npos) return {};
    return String(s.substr(a + 1, b - a - 1));
}

int IntDefault(StringView value, int d)
{
    // Unlike LeadingNumber, this takes the default when TryStrToInt rejects the value. The default
    // itself is returned unclamped, so callers can pass -1 for "no limit".
    int v = 0;
    return rtl::TryStrToInt(value, v) ? std::clamp(v, -kMaxMarkupNumber, kMaxMarkupNumber) : d;
}

// One tag split into its name and attribute text, plain and upper-cased.
struct Tag {
    // Names are searched in the upper-cased copy, while values whose case matters, such as an
    // address or a title, are cut from the text as written.
    String text, upper;   // the whole tag, "<" to ">"
    String attrs, uattrs; // after the name, up to the ">"
    bool closing = false;
    char16_t letter = 0, next = 0;

    // The string must run from "<" to its ">", as NextTagStart guarantees; the position of the
    // last character is computed without a check for an empty string. Positions found in upper
    // also cut text, so upper-casing has to keep the length.
    explicit Tag(String t) : text(std::move(t))
    {
        upper = rtl::UpperCase(text);
        size_t i = 1;
        // For "</B>" this gives closing, letter B and next ">"; for "<BR>" it gives letter B and
        // next R. The interpreter mostly decides by these two characters.
        if (i < upper.size() && upper[i] == u'/') closing = true, ++i;
        letter = i < upper.size() ? upper[i] : 0;
        next = i + 1 < upper.size() ? upper[i + 1] : 0;
        size_t nameEnd = i;
        while (nameEnd < upper.size() && upper[nameEnd] != u' ' && upper[nameEnd] != u'>') ++nameEnd;
        const size_t end = upper.size() - 1; // the ">"
        if (nameEnd < end) {
            // Starts with the blank after the name. That blank lets a search for " COLOR" find the
            // attribute of that name without matching inside BGCOLOR.
            attrs = text.substr(nameEnd, end - nameEnd);
            uattrs = upper.substr(nameEnd, end - nameEnd);
        }
    }
    // The attribute text after a name (upper-cased or as written); nullopt-like empty flag.
    bool Find(StringView name, StringView& after, bool keepCase = false) const
    {
        // A plain substring search, so a short name also matches inside a longer name or a value.
        // The text handed back starts right behind the name, usually at the "=", and points into
        // this Tag, so it is valid only as long as the Tag is.
        const size_t at = uattrs.find(name);
        if (at == String::npos) return false;
        after = StringView(keepCase ? attrs : uattrs).substr(at + name.size());
        return true;
    }
    bool Has(StringView name) const { return uattrs.find(name) != String::npos; }
};

// [SECTION] the engine -------------------------------------------------------------------------------
class Engine {
public:
    // Both references are kept for the engine's life, so the input and output must outlive it.
    Engine(const TRenderHtmlInput& in, TRenderHtmlOutput& out) : m_in(in), m_out(out), m_c(in.Canvas) {}
    ~Engine() { FreeFonts(); }
    bool Run();

private:
    // A pass over one line (RenderHtmlLine).
    struct Pass {
        // drawing is set only together with final. A final pass that doesn't draw is the hit test
        // of a MeasureOnly call.
        bool final = false, drawing = false, relayout = false, lastLine = false;
        int lineLeft = 0, lineTop = 0, lineBottom = 0; // the line box bottom (final pass)
        // x is the distance from the line's left edge and runPos the position at which drawing
        // goes on; both advance by the same run width. runNo counts text runs from 1 and is what
        // the run limit and the reservation refer to.
        int x = 0, runPos = 0, runNo = 0;
        // wrapAtStart remembers the line's own wrapping, so that wrap can be switched off for a
        // link with a line limit and put back later. suspended says that such a link has switched
        // it off.
        bool noRunYet = true, wrap = false, wrapAtStart = false, suspended = false;
        // breakPending ends the line behind the element just taken. breakBefore ends it in front
        // of the current element, which is not consumed and so opens the next line.
        bool breakPending = false, breakBefore = false, dotsOnLine = false;
        bool linkOpenedOnLine = false, itemInLine = false;
        bool ended = false; // the pass ends at once (relayout asked)
        LineInfo* info = nullptr;
        const LineInfo* measured = nullptr; // the final pass: the line's last measuring pass
    };

    void RenderLine(Src& text, Pass& p, LineInfo& info);
    void TextRun(Src& text, Pass& p, LineInfo& info);
    void DrawRun(const String& part, int& w, int desc, Pass& p);
    void HitTest(int w, int th, int desc, Pass& p);
    void Reserve(THtmlLinkStyle* item, int w, Pass& p, LineInfo& info);
    void Interpret(const Tag& tag, StringView rest, Pass& p, LineInfo& info);
    void OpenLink(const Tag& tag, StringView rest, Pass& p);
    void CloseLink(Pass& p);
    void ListItem(const Tag& tag, Pass& p, LineInfo& info);
    void Picture(const Tag& tag, Pass& p, LineInfo& info);
    void Body(const Tag& tag, Pass& p);
    void Paragraph(const Tag& tag, Pass& p, LineInfo& info);
    void Closing(const Tag& tag, Pass& p);
    void MeasureLine(Src& text, int top, bool lastLine, LineInfo& info);

    // canvas
    win::HDC Dc(bool brush = false);
    void ApplyBackground();
    void FreeFonts();
    int TextHeight();
    int Descent();
    int TextWidth(StringView s);
    int FitCount(StringView s, const RECT& r, win::UINT flags);
    THtmlLinkStyle* Style() const
    {
        // A style index outside the Links list, or no list at all, gives null, so links beyond the
        // list are still laid out, just without a style.
        return m_st.linkStyle >= 0 && m_in.Links && size_t(m_st.linkStyle) < m_in.Links->size() ? (*m_in.Links)[size_t(m_st.linkStyle)] : nullptr;
    }
    // Runs before the reserved one must leave room for it. With the right edge at 300, run 3
    // reserved and a width of 80, runs 1 and 2 end at 220 while run 3 and later ones may go to
    // 300.
    int RightEdge(int runNo) const { return m_reservedRun > 0 && runNo < m_reservedRun ? m_in.Rect.right - m_reservedWidth : m_in.Rect.right; }
    bool Ellipsis() const { return m_in.EllipsisPosition != HtmlEllipsisNone; }
    win::UINT EllipsisFlag() const
    {
        switch (m_in.EllipsisPosition) {
        case HtmlEllipsisPath: return win::DT_PATH_ELLIPSIS;
        case HtmlEllipsisEnd: return win::DT_END_ELLIPSIS;
        case HtmlEllipsisWord: return win::DT_WORD_ELLIPSIS;
        default: return 0;
        }
    }
    void AddPlain(StringView s)
    {
        // Cuts off what an undone or repeated pass left behind the state's length before
        // appending; otherwise that text would show up twice.
        m_plain.resize(m_st.plainLen);
        m_plain += s;
        m_st.plainLen = m_plain.size();
    }
    void Save(HtmlState& s) const { s = m_st; }
    void Restore(const HtmlState& s)
    {
        m_st = s;
        // Since text is only appended, shortening is enough to bring the older text back. The
        // minimum keeps resize from growing the string with zero characters.
        m_plain.resize(std::min(m_plain.size(), m_st.plainLen));
    }

    const TRenderHtmlInput& m_in;
    TRenderHtmlOutput& m_out;
    vcl::TCanvas* m_c;
    HtmlState m_st;
    String m_plain;
    win::UINT m_baseFlags = 0;
    bool m_wordWrap = false;
    // Never cleared during a call: once something was too wide, Run reports OutOfRect at the end,
    // and without word wrap it also makes the current line the last one.
    bool m_tooWide = false;
    bool m_result = false;
    int m_ppi = 96;
    // The background the brush had when Run began, put back at its end and also used as the text
    // colour for the blink tag.
    TColor m_startBg = clNone;
    // layout controls of the line
    int m_runLimit = -1, m_reservedRun = -1, m_reservedWidth = 0;
    // the link under the mouse
    RECT m_linkRect{};
    bool m_mouseOnLink = false;
    // The fonts of the call, made once per look (and angle) and selected straight into the DC,
    // with their text height and descent; what the DC holds now, so unchanged state is not set
    // again. Drawing through the canvas (shapes, icons) makes the DC state unknown.
    struct CachedFont {
        FontLook look;
        int angle = 0;
        win::HFONT font = nullptr;
        int height = 0, descent = 0, aveWidth = 0;
    };
    CachedFont& FontFor(const FontLook& look, int angle);
    // Values no real state can have, so the next Dc call sets everything again. The background
    // uses -2 because -1 already means transparent.
    void CanvasDrew() { m_dcFont = nullptr, m_dcColor = -1, m_dcBg = -2; }
    // Adding a font may move the entries, so a reference or m_current is good only until the next
    // FontFor call. Dc therefore sets m_current anew each time.
    std::vector<CachedFont> m_fonts;
    CachedFont* m_current = nullptr;
    win::HFONT m_dcFont = nullptr;
    int64_t m_dcColor = -1, m_dcBg = -2;
    win::HGDIOBJ m_originalFont = nullptr;
};

// [SECTION] canvas ----------------------------------------------------------------------------------
Engine::CachedFont& Engine::FontFor(const FontLook& look, int angle)
{
    for (CachedFont& f : m_fonts)
        if (f.angle == angle && f.look == look) return f;
    // Starts from the canvas font's description, so fields not set below keep the canvas font's
    // values.
    win::LOGFONTW lf = m_c->Font()->LogFont();
    lf.lfHeight = look.height;
    lf.lfWeight = look.style.Contains(vcl::fsBold) ? win::FW_BOLD : win::FW_NORMAL;
    lf.lfItalic = look.style.Contains(vcl::fsItalic);
    lf.lfUnderline = look.style.Contains(vcl::fsUnderline);
    lf.lfStrikeOut = look.style.Contains(vcl::fsStrikeOut);
    // The angle is in tenths of a degree, and both fields get the same value so that the glyphs
    // turn together with their baseline.
    lf.lfEscapement = lf.lfOrientation = angle;
    // The face name field holds 32 characters with its terminating zero, so a longer name is cut
    // at 31.
    const size_t n = std::min<size_t>(look.name.size(), 31);
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
    std::copy_n(look.name.data(), n, lf.lfFaceName);
    CachedFont f;
    f.look = look;
    f.angle = angle;
    f.font = win::CreateFontIndirectW(&lf);
    win::HDC dc = m_c->Handle();
    win::SelectObject(dc, f.font);
    // The new font has just been selected for measuring; noting it here keeps the cache of the DC
    // state true.
    m_dcFont = f.font;
    win::DrawTextResult r;
    // The sample text has marks that reach high and low, and its laid-out height serves as the
    // height of any run in this font, whatever its letters.
    if (win::LayoutDrawText(dc, u"`ghj_", RECT{0, 0, 10000, 10000}, win::DT_SINGLELINE | win::DT_NOPREFIX | win::DT_CALCRECT, nullptr, r))
        f.height = r.bounds.Height();
    win::TEXTMETRICW tm{};
    if (win::GetTextMetricsW(dc, &tm)) {
        f.descent = tm.tmDescent;
        f.aveWidth = tm.tmAveCharWidth;
    } else {
        // Without metrics, the descent is estimated as what the line height has beyond the font's
        // nominal height.
        f.descent = f.height - std::abs(look.height);
    }
    m_fonts.push_back(f);
    return m_fonts.back();
}

void Engine::ApplyBackground()
{
    vcl::TBrush* b = m_c->Brush();
    // The brush is touched only when it differs from the state, so unchanged backgrounds cost
    // nothing.
    if (m_st.background == clNone) {
        if (b->Style() != vcl::bsClear) b->SetStyle(vcl::bsClear);
    } else if (b->Color() != m_st.background || b->Style() != vcl::bsSolid) {
        b->SetColor(m_st.background);
    }
}

win::HDC Engine::Dc(bool brush)
{
    // Measuring and drawing both get the device context here, which brings its font and text
    // colour in line with the state first. Code that draws through the canvas must call CanvasDrew
    // afterwards, or the remembered values no longer match the context.
    m_c->RequiredState({vcl::csHandleValid});
    win::HDC dc = m_c->Handle();
    // Must be read before an engine font is selected for the first time, because FreeFonts puts
    // this one back.
    if (!m_originalFont) m_originalFont = win::GetCurrentObject(dc, win::OBJ_FONT);
    CachedFont& f = FontFor(m_st.font, m_st.rotation);
    m_current = &f;
    if (m_dcFont != f.font) {
        win::SelectObject(dc, f.font);
        m_dcFont = f.font;
    }
    const int64_t color = int64_t(vcl::ColorToRGB(m_st.font.color));
    if (color != m_dcColor) {
        win::SetTextColor(dc, win::COLORREF(color));
        m_dcColor = color;
    }
    if (brush) {
        // The background matters only for drawing text, so measuring callers leave it alone. No
        // background gives -1, which no real colour can equal in 64 bits.
        const int64_t bg = m_st.background == clNone ? -1 : int64_t(vcl::ColorToRGB(m_st.background));
        if (bg != m_dcBg) {
            win::SetBkMode(dc, bg < 0 ? win::TRANSPARENT : win::OPAQUE);
            if (bg >= 0) win::SetBkColor(dc, win::COLORREF(bg));
            m_dcBg = bg;
        }
    }
    return dc;
}

void Engine::FreeFonts()
{
    // Run calls this itself and the destructor calls it again; the second call finds no fonts and
    // returns.
    if (m_fonts.empty()) return;
    if (m_c && m_c->HandleAllocated()) {
        // The engine's font has to leave the DC before the loop below, since GDI doesn't properly
        // delete a font that is still selected.
        win::SelectObject(m_c->Handle(), m_originalFont ? m_originalFont : win::GetStockObject(win::SYSTEM_FONT));
        m_c->Refresh(); // the canvas selects its own tools again
    }
    for (CachedFont& f : m_fonts) win::DeleteObject(f.font);
    m_fonts.clear();
    m_current = nullptr;
    m_dcFont = nullptr;
}

int Engine::TextHeight()
{
    // Dc looks up the entry for the state's present font and angle, so m_current is right even
    // just after a tag changed them.
    Dc();
    return m_current->height;
}

int Engine::Descent()
{
    Dc();
    return m_current->descent;
}

// The width a run takes on its line, trailing blanks included (the next run starts after them).
int Engine::TextWidth(StringView s)
{
    if (s.empty()) return 0;
    win::HDC dc = Dc();
    // Tabs have to be expanded and "&" prefixes taken out, which the plain extent call below can't
    // do, so these texts go through the layout. Their trailing blanks are measured separately and
    // added to the layout's width.
    if (s.find(u'\t') != StringView::npos || !(m_baseFlags & win::DT_NOPREFIX)) {
        win::DrawTextResult r;
        if (!win::LayoutDrawText(dc, s, RECT{0, 0, 0, 0}, m_baseFlags | win::DT_CALCRECT, nullptr, r)) return 0;
        size_t blanks = 0;
        while (blanks < s.size() && s[s.size() - 1 - blanks] == u' ') ++blanks;
        win::SIZE b{};
        if (blanks) win::GetTextExtentPoint32W(dc, s.data() + s.size() - blanks, int(blanks), &b);
        return r.bounds.Width() + b.cx;
    }
    win::SIZE size{};
    win::GetTextExtentPoint32W(dc, s.data(), int(s.size()), &size);
    return size.cx;
}

// How many characters of the run fit on the line. Only a little more than one line's worth of
// the run is laid out (to the end of a word), so that a long run costs about one line per fit; when
// all of that fits, the whole run is asked.
int Engine::FitCount(StringView s, const RECT& r, win::UINT flags)
{
    win::HDC dc = Dc();
    // A failed layout or a count of 0 is treated as "all of it", so a text that isn't empty never
    // yields 0 and the caller always gets something to place.
    auto fit = [&](StringView t) {
        win::DRAWTEXTPARAMS params;
        win::DrawTextResult res;
        if (!win::LayoutDrawText(dc, t, r, flags, &params, res)) return t.size();
        const size_t n = res.lengthDrawn;
        return n == 0 || n > t.size() ? t.size() : n;
    };
    // A third of the average width stands in for the narrowest character. With 300 pixels and an
    // average of 6 that is 2 pixels, so 152 characters are tried, extended to the end of the word.
    const int narrowest = std::max(1, m_current->aveWidth / 3);
    size_t prefix = size_t(std::max(0, int(r.right - r.left)) / narrowest) + 2;
    while (prefix < s.size() && s[prefix] != u' ' && s[prefix] != u'\t') ++prefix;
    if (prefix + 1 < s.size()) {
        // One character more than the prefix is laid out. If the layout stops within the prefix,
        // the rest of the run can't change the answer; if not, the whole run is asked below.
        const size_t n = fit(s.substr(0, prefix + 1));
        if (n <= prefix) return int(n);
    }
    return int(fit(s));
}

// [SECTION] the tag interpreter ---------------------------------------------------------------------
void Engine::Interpret(const Tag& tag, StringView rest, Pass& p, LineInfo& info)
{
    // Runs in measuring and final passes alike. Changes that affect widths or breaks are made in
    // each pass, while most colours change only when drawing, so measuring sees the same geometry
    // as the final pass.
    const bool drawing = p.drawing;
    if (tag.closing) {
        Closing(tag, p);
        return;
    }
    // Tested before the switch, because the S branch looks only at the second letter and has no
    // case for U.
    if (tag.upper.size() >= 5 && tag.upper.compare(0, 5, u"<SUB>") == 0) {
        m_st.sub = true;
        return;
    }
    if (tag.upper.size() >= 5 && tag.upper.compare(0, 5, u"<SUP>") == 0) {
        m_st.sup = true;
        return;
    }
    StringView v;
    switch (tag.letter) {
    case u'A': OpenLink(tag, rest, p); break;
    case u'B':
        if (tag.next == u'>') m_st.font.SetFlag(vcl::fsBold, true);
        else if (tag.next == u'L') m_st.font.color = m_startBg; // blinking text is always in its hidden phase
        else if (tag.next == u'O') {
            if (drawing) Body(tag, p);
        } else if (tag.next == u'R') {
            p.breakPending = true;
            AddPlain(u"\r\n");
            // Without LINESPACE the next line gets a spacing of 0, not the spacing of the input.
            m_st.nextLineSpacing = tag.Find(u"LINESPACE", v) ? IntDefault(GetAttributeValue(v), 0) : 0;
        }
        break;
    case u'E':
        if (drawing) m_st.errorMark = true;
        break;
    case u'F': {
        if (drawing) m_st.savedBg = m_st.background;
        if (tag.Find(u"FACE", v)) m_st.font.name = GetAttributeValue(v);
        // The leading blank in the name keeps this from matching inside BGCOLOR. The colour before
        // the tag is put into baseFont, which is where the closing tag takes it from.
        if (drawing && tag.Find(u" COLOR", v)) {
            m_st.baseFont.color = m_st.font.color;
            m_st.font.color = ParseColorAttribute(v, m_st.font.color);
        }
        if (drawing && tag.Find(u"BGCOLOR", v)) m_st.background = ParseColorAttribute(v, m_st.background);
        // Only a value that begins with the font size is understood. A STYLE attribute also keeps
        // SIZE from being looked at, even when no size could be read from it.
        if (tag.Find(u"STYLE", v)) {
            const String value(v);
            const size_t eq = value.find(u'='), q = eq == String::npos ? String::npos : value.find(u'"', eq);
            if (q != String::npos && value.compare(q + 1, 10, u"FONT-SIZE:") == 0) {
                const size_t pt = value.find(u"PT", q + 11);
                if (pt != String::npos) {
                    const int size = LeadingNumber(rtl::Trim(StringView(value).substr(q + 11, pt - q - 11)));
                    // A negative height asks for the character height without the internal
                    // leading. 12 points at 96 pixels per inch give -MulDiv(12, 96, 72) = -16.
                    if (size > 0) m_st.font.height = -win::MulDiv(std::min(size, kMaxFontPoints), m_ppi, 72);
                }
            }
        } else if (tag.Find(u"SIZE", v)) {
            int size = LeadingNumber(GetAttributeValue(v));
            static const int sizes[] = {8, 10, 12, 14, 16};
            // Sizes 1 to 5 are steps into the table, so 3 means 12 points; larger numbers are
            // taken as points directly, and 0 or less changes nothing.
            if (size >= 1 && size <= 5) size = sizes[size - 1];
            if (size > 0) m_st.font.height = -win::MulDiv(std::min(size, kMaxFontPoints), m_ppi, 72);
        }
        break;
    }
    case u'H':
        if (tag.next == u'I') {
            if (drawing) {
                m_st.savedHiColor = m_st.font.color;
                m_st.savedHiBg = m_st.background;
                m_st.background = vcl::clHighlight;
                m_st.font.color = vcl::clHighlightText;
            }
        } else if (tag.next == u'R') {
            p.breakPending = true;
            if (drawing) {
                const TColor color = tag.Find(u"COLOR", v) ? ParseColorAttribute(v, 0) : 0;
                vcl::TPen* pen = m_c->Pen();
                const TColor old = pen->Color();
                pen->SetColor(color);
                // Placed one pixel below the line's text box, leaving out the room kept for
                // lowered text. The position comes from the measuring pass, as the final pass
                // doesn't know the line's height by itself.
                const int y = p.lineBottom - (p.measured ? p.measured->subRoom : 0) + 1;
                m_c->MoveTo(p.lineLeft, y);
                m_c->LineTo(m_in.Rect.right, y);
                pen->SetColor(old);
            }
        }
        break;
    case u'I':
        if (tag.next == u'>') {
            m_st.font.SetFlag(vcl::fsItalic, true);
        } else if (tag.next == u'N') {
            if (tag.Find(u"X", v)) {
                const String q = Quoted(v);
                int n = 0;
                // Moves forward only: a target at or before the present x is ignored, so text
                // already placed is not overlapped. x and runPos move by the same amount.
                if (!q.empty() && rtl::TryStrToInt(rtl::Trim(q), n) && n > p.x) {
                    p.runPos += n - p.x;
                    p.x = n;
                }
            }
        } else if (tag.next == u'M') {
            Picture(tag, p, info);
        }
        break;
    case u'L':
        if (tag.next == u'I') {
            if (tag.Find(u"LINESPACE", v)) m_st.lineSpacing = IntDefault(GetAttributeValue(v), 0);
        } else {
            ListItem(tag, p, info);
        }
        break;
    case u'O':
        if (tag.next == u'L') {
            // Opening a list ends the line only if something already takes up width on it, so a
            // list at the start of a line doesn't leave an empty line above.
            ++m_st.listLevel;
            if (p.x > 0) p.breakPending = true;
            m_st.ordered = true;
            m_st.itemNumber = 1;
        } else if (tag.next == u'F') {
            if (tag.Find(u"X", v)) {
                const int n = LeadingNumber(Quoted(v));
                // Stays in the state, so RenderLine starts the following lines at this offset too,
                // until a closing tag sets it back to 0.
                m_st.leftOffset = n;
                p.x = n;
                p.runPos = p.lineLeft + n;
            }
        }
        break;
    case u'P': Paragraph(tag, p, info); break;
    case u'R':
        // The markup gives whole degrees while the font wants tenths, so 45 becomes 450.
        if (tag.Find(u"A", v)) m_st.rotation = LeadingNumber(GetAttributeValue(v)) * 10;
        break;
    case u'S':
        if (tag.next == u'>' || tag.next == u'T') m_st.font.SetFlag(vcl::fsStrikeOut, true);
        else if (tag.next == u'H') m_st.shadow = true;
        else if (tag.next == u'P' && tag.Find(u"STYLE", v)) {
            const String value(v);
            const size_t eq = value.find(u'='), q = eq == String::npos ? String::npos : value.find(u'"', eq);
            if (q != String::npos && value.compare(q + 1, 17, u"BACKGROUND-COLOR:") == 0) {
                size_t at = q + 18;
                while (at < value.size() && value[at] == u' ') ++at;
                // Only colours written with "#" are taken; with anything else the background stays
                // unchanged and nothing is saved.
                if (at < value.size() && value[at] == u'#') {
                    m_st.savedBg = m_st.background;
                    m_st.background = HtmlColorToColor(StringView(value).substr(at));
                }
            }
        }
        break;
    case u'U':
        if (tag.next == u'>') {
            m_st.font.SetFlag(vcl::fsUnderline, true);
        } else {
            ++m_st.listLevel;
            if (p.x > 0) p.breakPending = true;
            m_st.ordered = false;
        }
        break;
    case u'Z': m_st.hidden = true; break;
    default: break;
    }
}

void Engine::Closing(const Tag& tag, Pass& p)
{
    const bool drawing = p.drawing;
    switch (tag.letter) {
    case u'A': CloseLink(p); break;
    case u'B':
        // Every other closing tag that begins with B, such as the one for blink, takes the text
        // colour back to the base colour instead.
        if (tag.next == u'>') m_st.font.SetFlag(vcl::fsBold, false);
        else m_st.font.color = m_st.baseFont.color;
        break;
    case u'E':
        if (drawing) m_st.errorMark = false;
        break;
    case u'F':
        // Name and size go back to those the canvas font had when Run began, not to those of an
        // enclosing font tag. They change in all passes because they affect widths; colours wait
        // for the drawing pass.
        m_st.font.name = m_st.baseFont.name;
        m_st.font.height = m_st.baseFont.height;
        if (drawing) {
            m_st.font.color = m_st.baseFont.color;
            m_st.background = m_st.savedBg;
        }
        break;
    case u'H':
        if (drawing) {
            m_st.font.color = m_st.savedHiColor;
            m_st.background = m_st.savedHiBg;
        }
        break;
    case u'I': m_st.font.SetFlag(vcl::fsItalic, false); break;
    case u'L': p.breakPending = true; break;
    case u'O':
        if (tag.next == u'>') {
            m_st.leftOffset = 0;
        } else if (m_st.listLevel > 0) {
            --m_st.listLevel;
            m_st.ordered = false;
        } else {
            m_st.leftOffset = 0;
        }
        break;
    case u'P':
        // The alignment goes back to the input's for the following lines. The current line keeps
        // the one it has in lineAlign.
        m_st.textAlign = m_in.Alignment;
        p.breakPending = true;
        m_st.paraBg = false;
        AddPlain(u"\r\n");
        if (drawing) m_st.background = m_st.savedParaBg;
        break;
    case u'R': m_st.rotation = 0; break; // without an open rotation nothing changes
    case u'S':
        if (tag.next == u'T') m_st.font.SetFlag(vcl::fsStrikeOut, false);
        else if (tag.next == u'U') m_st.sub = m_st.sup = false;
        else if (tag.next == u'P') {
            m_st.background = m_st.savedBg;
            m_st.background = clNone;
        } else if (tag.next == u'H') m_st.shadow = false;
        else m_st.font.SetFlag(vcl::fsStrikeOut, false);
        break;
    case u'U':
        if (tag.next == u'>') m_st.font.SetFlag(vcl::fsUnderline, false);
        else if (m_st.listLevel > 0) --m_st.listLevel;
        else m_st.font.SetFlag(vcl::fsUnderline, false);
        break;
    case u'Z': m_st.hidden = false; break;
    default: break;
    }
}

void Engine::OpenLink(const Tag& tag, StringView rest, Pass& p)
{
    // Saved before any style font is applied; CloseLink puts it back, which also ends font changes
    // made inside the link.
    m_st.linkFont = m_st.font;
    if (p.drawing) m_st.savedLinkBg = m_st.background;
    m_st.linkText.clear();
    p.linkOpenedOnLine = true;
    // Styles go by position: the first link takes entry 0, the second entry 1. A link beyond the
    // list gets -1 below.
    m_st.linkStyle = m_st.linkIndex;
    THtmlLinkStyle* item = Style();
    if (!item) m_st.linkStyle = -1;
    if (item) {
        // Reset in measuring passes only. A line is measured before it is drawn, so the rectangles
        // DrawRun collects later are not wiped.
        if (!p.final) {
            item->FoundTextEllipsis = false;
            item->LastDrawRect.clear();
                const size_t end = rest.find(u"</a>");
            item->LinkPlainText = HtmlToPlainText(rest.substr(0, end));
        }
        if (p.drawing && item->ColorBg != clNone) m_st.background = item->ColorBg;
        vcl::TFont* f = item->Font;
        // The hover font is used only for drawing. The line was measured with Font, so line breaks
        // stay where they are when the mouse enters the link.
        if (p.drawing && m_st.linkIndex == m_in.HoverLinkId && item->FontHover) f = item->FontHover;
        if (f) m_st.font = FontLook::Of(f);
        m_st.linkLineLimit = item->MaxLine;
        // A LineSpace of -9999 leaves the line's spacing alone and sets just the wrap spacing to
        // the input's; any other value replaces all three spacings.
        if (item->LineSpace != -9999) {
            m_st.lineSpacing = m_st.nextLineSpacing = m_st.wrapSpacing = item->LineSpace;
        } else {
            m_st.wrapSpacing = m_in.LineSpacing;
        }
    }
    StringView v;
    // The tag's own attribute comes after the style, so it wins over the style's MaxLine.
    if (tag.Find(u"MAXLINE", v)) m_st.linkLineLimit = IntDefault(GetAttributeValue(v), -1);
    m_st.href = tag.Find(u"HREF", v, true) ? GetAttributeValue(v) : String();
    m_st.title = tag.Find(u"TITLE", v, true) ? GetAttributeValue(v) : String();
    m_st.inLink = true;
    // A fixed-width link is held to one line whatever limit was set above, unless the style's
    // MaxLine is 0 or 1.
    if (item && item->FixedWidth && item->MaxLine != 0 && item->MaxLine != 1) m_st.linkLineLimit = 1;
    if (m_st.linkLineLimit == 0) p.wrap = false;
    // At the start of a line there is no point in moving the link to the next one, so wrapping is
    // switched off at once. Further along the line wrapping stays on, so that TextRun can still
    // move the link down.
    if (m_st.linkLineLimit == 1 && p.noRunYet) p.suspended = true, p.wrap = false;
    if (p.final) {
        // An empty rectangle at the link's start; HitTest recognises it as empty and replaces it
        // with the box of the first run.
        m_linkRect = RECT{p.lineLeft + p.x, p.lineTop, p.lineLeft + p.x, p.lineTop};
        m_mouseOnLink = false;
    }
    // Raised only after this link's style and hover test have used the old value, which is why
    // HitTest subtracts 1.
    ++m_st.linkIndex;
}

void Engine::CloseLink(Pass& p)
{
    // A closing tag without an open link changes nothing, so the saved font and background are not
    // put back by mistake.
    if (!m_st.inLink) return;
    if (p.drawing) m_st.background = m_st.savedLinkBg;
    m_st.linkText.clear();
    if (p.final && m_mouseOnLink) {
        // The link ends here, so its rectangle for this line is complete and covers the runs
        // before and after the one under the mouse.
        m_out.LinkRect = m_linkRect;
        m_linkRect = RECT{};
        m_mouseOnLink = false;
    }
    if (THtmlLinkStyle* item = Style()) {
        m_st.wrapSpacing = m_in.LineSpacing;
        if (item->MaxLine == 0) p.wrap = p.wrapAtStart;
    }
    m_st.font = m_st.linkFont;
    m_st.linkStyle = -1;
    m_st.linkLineLimit = -1;
    m_st.inLink = false;
    if (p.suspended) {
        p.suspended = false;
        p.wrap = p.wrapAtStart;
    }
}

void Engine::ListItem(const Tag& tag, Pass& p, LineInfo& info)
{
    const int indent = m_st.listLevel * kBulletIndent;
    // A second item can't share the line. The tag is not consumed, so it is interpreted again at
    // the start of the next line.
    if (p.itemInLine) {
        p.breakBefore = true;
        return;
    }
    p.itemInLine = true;
    // The bullet stands one step before the text. With runPos 0 at level 2 the indent is 24, so
    // the bullet goes to 12 and the text to 24.
    const int bulletX = p.runPos + indent - kBulletIndent;
    p.x += indent;
    p.runPos += indent;
    // The indent above counts in all passes, while the bullet and its number exist only when
    // drawing.
    if (!p.drawing || m_st.hidden) return;
    StringView v;
    const bool hasType = tag.Find(u"TYPE", v);
    const String type = hasType ? Quoted(v) : String();
    const TColor color = tag.Find(u"COLOR", v) ? ParseColorAttribute(v, clNone) : clNone;
    const int top = p.lineTop;
    if (hasType) {
        if (type == u"SQUARE" || type == u"CIRCLE") {
            vcl::TPen* pen = m_c->Pen();
            const TColor oldPen = pen->Color();
            pen->SetColor(color);
            m_c->Brush()->SetColor(color != clNone ? color : m_st.background);
            m_c->Brush()->SetStyle(vcl::bsSolid);
            if (type == u"SQUARE") m_c->Rectangle(bulletX, top + 2, bulletX + 8, top + 10);
            else m_c->Ellipse(bulletX, top + 2, bulletX + 8, top + 10);
            pen->SetColor(oldPen);
        }
        // The shape changed the canvas brush, and with it the DC, so the brush is brought back to
        // the state's background and the remembered DC values are dropped.
        m_c->Brush()->SetStyle(vcl::bsClear);
        ApplyBackground();
        CanvasDrew();
        return;
    }
    const FontLook keep = m_st.font;
    if (color != clNone) m_st.font.color = color;
    String bullet;
    if (m_st.ordered) {
        bullet = rtl::IntToStr(m_st.itemNumber++) + u". ";
    } else {
        m_st.font.name = u"Symbol";
        // Odd levels get a round bullet and even levels the letter "o".
        bullet = (m_st.listLevel % 2) ? u"\u2022" : u"o";
    }
    RECT r{bulletX, top, m_in.Rect.right, p.lineBottom};
    win::HDC dc = Dc(true);
    const int w = TextWidth(bullet);
    win::DrawTextW(dc, bullet.c_str(), int(bullet.size()), &r, 0);
    // After a number the text follows its measured width, so "10. " pushes the text further right
    // than "9. ". x is not changed by this.
    if (m_st.ordered) p.runPos = bulletX + w;
    m_st.font = keep;
    (void)info;
}

void Engine::Picture(const Tag& tag, Pass& p, LineInfo& info)
{
    StringView v;
    String src = tag.Find(u"SRC", v, true) ? Quoted(v) : String();
    // An "IDX:" prefix is cut off first. What is left must name a small or large system icon; any
    // other source keeps size 0 and draws nothing.
    if (rtl::UpperCase(src).rfind(u"IDX:", 0) == 0) src.erase(0, 4);
    const String usrc = rtl::UpperCase(src);
    int w = 0, h = 0;
    const bool small = usrc.rfind(u"SSYS:", 0) == 0, large = usrc.rfind(u"LSYS:", 0) == 0;
    if (small || large) {
        // This call doesn't draw and serves only to learn the icon's size, which is then scaled
        // from 96 dots per inch: 16 pixels become 24 at 144.
        const win::SIZE s = DrawSystemIcon(m_c, 0, 0, StringView(src).substr(5), large, false);
        const int dx = win::GetDeviceCaps(Dc(), win::LOGPIXELSX), dy = win::GetDeviceCaps(Dc(), win::LOGPIXELSY);
        w = win::MulDiv(s.cx, dx > 0 ? dx : 96, 96);
        h = win::MulDiv(s.cy, dy > 0 ? dy : 96, 96);
    }
    const int runTop = p.lineTop;
    if (m_st.inLink && p.final && m_in.MeasureOnly) {
        const int mx = m_in.XPos - p.lineLeft;
        if (mx > p.x && mx < p.x + w && m_in.YPos >= runTop && m_in.YPos < runTop + h) {
            m_result = true;
            m_out.Href = m_st.href;
            if (!m_st.title.empty()) m_out.Title = m_st.title;
        }
    }
    const int whole = m_in.Rect.right - m_in.Rect.left;
    // An icon that overruns the edge moves to the next line. One as wide as the whole rectangle is
    // placed anyway, since no line would have room for it.
    if (w < whole && p.lineLeft + m_st.leftOffset + p.x + w > RightEdge(p.runNo)) {
        if (!p.final) {
            p.breakBefore = true;
            return;
        }
    }
    if (p.drawing && w > 0) {
        DrawSystemIcon(m_c, p.runPos, runTop, StringView(src).substr(5), large, true);
        CanvasDrew();
    }
    p.x += w;
    p.runPos += w;
    info.height = std::max(info.height, h);
    const int th = TextHeight();
    if (tag.Find(u"ALIGN", v)) {
        // An icon 32 high beside text 16 high gives 16 for top and 8 for middle. DrawRun lifts the
        // text by that much from the bottom of the line.
        if (StringView(v).find(u"\"TOP") != StringView::npos) info.lowering = h - th;
        else if (StringView(v).find(u"MIDDLE") != StringView::npos) info.lowering = (h - th) / 2;
    }
    if (tag.Has(u"WRAP")) {
        // With WRAP the icon doesn't stretch the line: the height goes back to that of the text
        // and the text is not lifted.
        info.height = th;
        info.lowering = 0;
    }
}

void Engine::Body(const Tag& tag, Pass& p)
{
    StringView v;
    auto icon = [&](String src) {
        if (rtl::UpperCase(src).rfind(u"IDX:", 0) == 0) src.erase(0, 4);
        const String u = rtl::UpperCase(src);
        if (u.rfind(u"SSYS:", 0) == 0 || u.rfind(u"LSYS:", 0) == 0)
            DrawSystemIcon(m_c, p.runPos, p.lineTop, StringView(src).substr(5), u[0] == u'L', true);
        CanvasDrew();
    };
    if (tag.Find(u"BACKGROUND", v)) icon(GetAttributeValue(v));
    if (tag.Find(u"BGTOPLEFT", v)) icon(Quoted(v));
    if (!tag.Find(u"BGCOLOR", v)) return;
    const TColor from = ParseColorAttribute(v, clNone);
    StringView to;
    if (tag.Find(u"BGCOLORTO", to)) {
        const TColor end = ParseColorAttribute(to, clNone);
        StringView d;
        const String dir = tag.Find(u"DIR", d) ? Quoted(d) : String(u"H");
        FillGradientAlpha(m_c, m_in.Rect, from, end, dir == u"H");
        CanvasDrew();
        // Text is drawn transparently from here on, so that it doesn't paint boxes over the
        // gradient.
        m_st.background = clNone;
        return;
    }
    m_st.savedBg = m_st.background;
    m_st.background = from;
    vcl::TPen* pen = m_c->Pen();
    const TColor old = pen->Color();
    pen->SetColor(from);
    Dc(true);
    m_c->Rectangle(m_in.Rect.left - 2, m_in.Rect.top, m_in.Rect.right, m_in.Rect.bottom);
    pen->SetColor(old);
    CanvasDrew();
}

void Engine::Paragraph(const Tag& tag, Pass& p, LineInfo& info)
{
    StringView v;
    if (tag.Find(u"ALIGN", v)) {
        const String value = GetAttributeValue(v);
        if (value.find(u"RIGHT") != String::npos) m_st.textAlign = 1;
        else if (value.find(u"LEFT") != String::npos) m_st.textAlign = 0;
        else if (value.find(u"CENTER") != String::npos) m_st.textAlign = 2;
    }
    // Behind earlier text a new paragraph ends the line, and its alignment reaches the next line
    // through textAlign. At the very start there is no line to end, so the current line is aligned
    // at once.
    if (!m_plain.empty()) {
        AddPlain(u"\r\n");
        p.breakPending = true;
    } else {
        m_st.lineAlign = m_st.textAlign;
    }
    if (tag.Find(u"INDENT", v)) m_st.paraIndent = LeadingNumber(Quoted(v));
    if (p.drawing && tag.Find(u"BGCOLOR", v)) {
        const TColor from = ParseColorAttribute(v, clNone);
        m_st.paraBg = true;
        // When drawing, the height comes from the measuring pass, because the final pass has not
        // yet seen the rest of the line.
        const int bottom = p.lineTop + (p.measured ? p.measured->height : info.height);
        StringView to;
        if (tag.Find(u"BGCOLORTO", to)) {
            FillGradientAlpha(m_c, RECT{m_in.Rect.left, p.lineTop, m_in.Rect.right, bottom + 2}, from, ParseColorAttribute(to, clNone), true);
            m_st.background = clNone;
            CanvasDrew();
        } else {
            m_st.savedParaBg = m_st.background;
            // The colour stays in the state together with paraBg, so Run can fill the paragraph's
            // following lines before drawing them.
            m_st.background = from;
            vcl::TPen* pen = m_c->Pen();
            const TColor old = pen->Color();
            pen->SetColor(from);
            Dc(true);
            m_c->Rectangle(m_in.Rect.left, p.lineTop, m_in.Rect.right, bottom);
            pen->SetColor(old);
            CanvasDrew();
        }
    }
}

// [SECTION] one text run of a pass ---------------------------------------------------------------------
namespace {

// The run's shown text with "&nbsp;", "&lt;" and "&gt;" replaced, and for each shown character the
// offset of its source (one more entry: the run's end).
void ShownText(StringView run, String& shown, std::vector<size_t>& source)
{
    static const struct {
        StringView entity;
        char16_t c;
    } entities[] = {{u"&nbsp;", u' '}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
    shown.clear();
    source.clear();
    for (size_t i = 0; i < run.size();) {
        // For "a&lt;b" the shown text is "a<b" and the offsets are 0, 1, 5 and 6. TextRun uses
        // them to turn a count of shown characters into a length of source.
        source.push_back(i);
        if (run[i] == u'&') {
            bool found = false;
            for (const auto& e : entities) {
                if (run.size() - i < e.entity.size()) continue;
                // Setting bit 0x20 makes the comparison ignore the case of letters, so "&NBSP;"
                // matches as well. An "&" that starts none of the entities is kept as it stands.
                size_t k = 0;
                while (k < e.entity.size() && (run[i + k] | 0x20) == (e.entity[k] | 0x20)) ++k;
                if (k == e.entity.size()) {
                    shown += e.c;
                    i += k;
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        shown += run[i++];
    }
    source.push_back(run.size());
}

} // namespace

void Engine::Reserve(THtmlLinkStyle* item, int w, Pass& p, LineInfo& info)
{
    if (item) item->FoundTextEllipsis = false;
    // The width adds up when more runs are reserved, while the run number stays that of the first.
    // The pass ends, and the next one narrows the earlier runs through RightEdge.
    m_reservedWidth += w;
    if (m_reservedRun < 0) m_reservedRun = p.runNo;
    info.relayout = true;
    p.ended = true;
}

void Engine::TextRun(Src& text, Pass& p, LineInfo& info)
{
    const StringView rest = text.rest();
    const size_t tagAt = NextTagStart(*text.s, text.pos);
    const size_t runLen = tagAt == String::npos ? rest.size() : tagAt - text.pos;
    if (runLen == 0) return;
    String shown;
    std::vector<size_t> source;
    ShownText(rest.substr(0, runLen), shown, source);

    // Counted up before the run is known to be placed; the paths that put the run off to the next
    // line count it down again.
    ++p.runNo;
    const int th = TextHeight(), desc = Descent();
    THtmlLinkStyle* item = m_st.inLink ? Style() : nullptr;
    const bool fixedLink = item && item->FixedWidth;
    // Taken before anything below changes the pass, so the decisions further down can compare
    // against how the run found the line.
    const bool firstRun = p.noRunYet, wasSuspended = p.suspended, breakBefore = p.breakPending;
    const bool reserved = m_reservedRun > 0;
    const int xBefore = p.x;
    const int rightEdge = RightEdge(p.runNo);
    const int rightEndBefore = p.lineLeft + m_st.leftOffset + p.x;
    const bool afterLimit = m_runLimit >= 1 && p.runNo > m_runLimit;
    // Fitting needs the text laid out over several lines, so the single-line flag goes and word
    // break comes in. WrapChar adds the edit-control flag, under which long words may also be
    // broken between characters.
    const win::UINT fitFlags = (m_baseFlags & ~win::DT_SINGLELINE) | win::DT_WORDBREAK | (m_in.WrapChar ? win::DT_EDITCONTROL : 0);
    const RECT fitRect{firstRun ? m_in.Rect.left : rightEndBefore, p.lineTop + 10000, rightEdge, p.lineTop + 10000 + th};

    // how much of the run is taken
    size_t count = shown.size();
    if (p.final && ((reserved && p.runNo <= m_reservedRun) || (m_st.inLink && m_st.linkLineLimit == 1))) {
        // taken whole
    } else if (p.wrap && !afterLimit) {
        count = size_t(FitCount(shown, fitRect, fitFlags));
        if (count < shown.size()) {
            p.breakPending = true;
            if (p.linkOpenedOnLine && m_st.inLink && m_st.linkLineLimit == 1 && !p.dotsOnLine && !firstRun) {
                // the link starts the next line
                --p.runNo;
                p.breakPending = false;
                p.breakBefore = true;
                return;
            }
        }
    } else if (afterLimit && !p.final && m_st.linkLineLimit != 0 && p.wrapAtStart) {
        p.breakPending = true;
    }
    String part = shown.substr(0, count);
    // The count is in shown characters, the position in source characters: for "a&lt;b" a count of
    // 2 means 5 characters of source.
    const size_t srcLen = source[count];
    if (part.empty()) {
        --p.runNo;
        return;
    }
    if (part.size() == 1 && part[0] == 0) {
        // A run that is a single zero character is consumed, but takes no width and adds no text.
        info.fragment.append(rest.substr(0, srcLen));
        text.pos += srcLen;
        return;
    }

    // runs after the run limit
    if (afterLimit && !fixedLink && (p.runNo == m_runLimit + 1 || m_st.linkLineLimit == 0 || !p.wrapAtStart)) {
        // The source is passed over without going into the fragment, so the final pass never meets
        // it. The style is told that the link's text is cut.
        if (item) item->FoundTextEllipsis = true;
        text.pos += srcLen; // dropped: never shown
        if (p.lastLine && reserved && p.runNo > m_runLimit + 1 && p.runNo > m_reservedRun) p.breakPending = true;
        return;
    }

    // "..." at the run limit
    bool dots = false;
    if (!p.final && m_runLimit >= 1 && p.runNo == m_runLimit) {
        if (fixedLink && !firstRun) {
            // A fixed-width link can't carry the dots, so the limit moves to the run before it,
            // for instance from 3 to 2, and the line is laid out again.
            --m_runLimit;
            info.relayout = true;
            p.ended = true;
            return;
        }
        dots = true;
        // A path is shortened in its middle, so no dots are added at its end.
        if (m_in.EllipsisPosition != HtmlEllipsisPath) part += u"...";
        if (p.lastLine) p.dotsOnLine = true;
    }

    // measuring
    const LineInfo before = info;
    const size_t plainBefore = m_st.plainLen;
    const String linkTextBefore = m_st.linkText;
    info.height = std::max(info.height, th);
    info.descent = std::max(info.descent, desc);
    // A quarter of the text height, so text 16 high gets 4 pixels of extra room.
    if (m_st.sup) info.supRoom = std::max(info.supRoom, th / 4);
    if (m_st.sub) info.subRoom = std::max(info.subRoom, th / 4);
    if (m_st.inLink) m_st.linkText += part;
    AddPlain(part);
    auto consume = [&] {
        info.fragment.append(rest.substr(0, srcLen));
        if (dots && m_in.EllipsisPosition != HtmlEllipsisPath) info.fragment += u"...";
        text.pos += srcLen;
        p.noRunYet = false;
    };
    // Hidden text takes no width and draws nothing, but it is consumed, counts for the line's
    // height and goes into the plain text.
    if (m_st.hidden) {
        consume();
        return;
    }
    int w = TextWidth(part);
    // A hit test must use the width the text has on screen, so a run wider than the room left is
    // shortened here as drawing would do it. One trailing blank may stick out without counting as
    // too wide.
    if (p.final && m_in.MeasureOnly) {
        const int space = std::max(0, rightEdge - rightEndBefore);
        String trimmed = part;
        if (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
        if (TextWidth(trimmed) > space) {
            if (Ellipsis()) {
                win::DrawTextResult r;
                win::LayoutDrawText(Dc(), part, RECT{0, 0, space, th}, m_baseFlags | win::DT_MODIFYSTRING | EllipsisFlag(), nullptr, r);
                w = std::min(TextWidth(r.modified), space);
            } else {
                w = space;
            }
        }
    }
    // DrawRun may lower w to what was really drawn, and the next run has to start from that width,
    // so the advance comes after it.
    if (p.drawing) DrawRun(part, w, desc, p);
    p.x += w;
    p.runPos += w;
    if (p.final && m_in.MeasureOnly && m_st.inLink) HitTest(w, th, desc, p);
    const int rightEnd = p.lineLeft + m_st.leftOffset + p.x;

    bool accepted = p.final;
    bool fitsAtOnce = true;
    if (!p.final) {
        // The reserved run counts as fitting because the earlier runs made room for it, and a run
        // with dots because it will be shortened when drawn.
        fitsAtOnce = rightEnd <= rightEdge || p.runNo == m_reservedRun || (dots && !fixedLink);
        accepted = fitsAtOnce;
        if (item) {
            if (!fitsAtOnce || ((rightEnd > rightEdge || dots) && (p.dotsOnLine || (reserved && p.runNo < m_reservedRun))))
                item->FoundTextEllipsis = true;
            if (fixedLink && (!p.wrap || (!p.breakPending && reserved))) {
                accepted = true;
                if (w <= m_in.Rect.right - m_in.Rect.left) item->FoundTextEllipsis = false;
            }
        }
        if (!accepted && p.wrap && reserved && p.runNo <= m_reservedRun) accepted = true;

        // The least that is still worth showing: the first character of the run and the dots.
        auto firstCharFits = [&] { return rightEndBefore + TextWidth(part.substr(0, 1) + u"...") <= rightEdge; };
        const bool test = (p.dotsOnLine && !accepted && !firstRun) ||
                          (!p.relayout && !p.dotsOnLine && !accepted && !p.wrap && !p.suspended && !p.breakPending && Ellipsis()) ||
                          (reserved && p.runNo < m_reservedRun && !p.relayout && (p.dotsOnLine || p.runNo == m_runLimit) && accepted &&
                           dots && !p.wrap && !p.suspended && !p.breakPending && Ellipsis()) ||
                          (reserved && p.runNo == m_reservedRun - 1 && p.wrap && !p.breakPending && Ellipsis() && accepted &&
                           !fitsAtOnce && !dots);
        if (test) {
            if (firstCharFits()) {
                accepted = true;
            } else {
                if (p.wrapAtStart) p.breakPending = true;
                m_tooWide = true;
                if ((p.dotsOnLine && m_runLimit > 1) || (p.lastLine && !firstRun && !p.dotsOnLine && m_runLimit > 1) ||
                    (!p.lastLine && !p.relayout && !firstRun && (m_st.linkLineLimit == 0 || !p.wrap || p.runNo + 1 == m_reservedRun))) {
                    // There is not even room for one character and the dots, so the previous run
                    // becomes the limit and takes them: at run 4 the limit becomes 3 and the line
                    // is laid out again.
                    m_runLimit = p.runNo - 1;
                    info.relayout = true;
                    p.ended = true;
                    return;
                }
                // The first run has no run before it that could take the dots, so it is accepted
                // even though it is too wide.
                if (firstRun && !p.relayout && (m_st.linkLineLimit == 0 || !p.wrap)) accepted = true;
            }
        } else if (!p.wrap) {
            accepted = true;
        }

        if (!accepted && p.wrap) {
            win::DrawTextResult r;
            win::LayoutDrawText(Dc(), part, fitRect, fitFlags | win::DT_CALCRECT, nullptr, r);
            // A first run that can't be broken, such as one long word, is accepted at any width.
            // Put off to the next line it would be first there as well and fit no better.
            if (r.lines.size() <= 1 && (fitRect.left + r.bounds.Width() <= rightEdge || firstRun)) accepted = true;
            if (!accepted && Ellipsis() &&
                p.lineTop + before.height + m_st.lineSpacing + m_st.nextLineSpacing + th > m_in.Rect.bottom &&
                (firstCharFits() || fixedLink)) {
                // There is no room for another line below, so the run stays here and is cut with
                // dots instead of wrapping out of sight.
                accepted = true;
                if (!p.breakPending && !fitsAtOnce && !reserved && fixedLink) {
                    Reserve(item, w, p, info);
                    return;
                }
            }
        } else if ((!p.wrap || !p.breakPending) && !fitsAtOnce && fixedLink && !reserved) {
            Reserve(item, w, p, info);
            return;
        }
    }

    // the end of the line
    if (p.wrap && rightEnd >= rightEdge && !(accepted && !breakBefore && srcLen < rest.size() && rest[srcLen] == u'<'))
        p.breakPending = true;

    // the open link's line limit
    if (!p.final && p.wrap && m_st.inLink && m_st.linkLineLimit >= 0 && p.breakPending &&
        !(m_st.linkLineLimit == 1 && p.linkOpenedOnLine && !accepted)) {
        // With a limit of 2 the first break inside the link leaves 1 and the line wraps. The
        // second leaves 0, so the break is cancelled, wrapping is switched off and the rest of the
        // link runs on along this line.
        if (--m_st.linkLineLimit < 1) {
            p.breakPending = false;
            accepted = true;
            p.suspended = true;
            p.wrap = false;
        }
    }

    if (accepted || (!p.wrap && !p.breakPending)) {
        consume();
        // A line that ends by wrapping hands the wrap spacing to the next one.
        if (p.breakPending) m_st.nextLineSpacing = m_st.wrapSpacing;
    } else {
        // undone: the part starts the next line
        --p.runNo;
        // All that the run added to the pass, the line and the plain text is taken back, as the
        // same source is read again at the start of the next line.
        if (item) item->FoundTextEllipsis = false;
        p.breakPending = true;
        p.x = xBefore;
        p.runPos -= w;
        info.height = before.height;
        info.descent = before.descent;
        info.supRoom = before.supRoom;
        info.subRoom = before.subRoom;
        m_st.linkText = linkTextBefore;
        m_st.plainLen = plainBefore;
        m_plain.resize(plainBefore);
    }
    if (wasSuspended && p.suspended) {
        // A suspension in force when the run began lasts for this run alone: wrapping comes back
        // and the pending break is dropped, so what follows can still share the line.
        p.suspended = false;
        p.wrap = p.wrapAtStart;
        p.breakPending = false;
        if (p.runNo > 1) --p.runNo;
    }
}

void Engine::DrawRun(const String& part, int& w, int desc, Pass& p)
{
    const LineInfo& m = *p.measured;
    // Puts runs of different fonts on one baseline. With the line bottom at 40 and a line descent
    // of 5, a run with descent 5 ends at 40 and one with descent 3 at 38, so both baselines are at
    // 35.
    int bottom = p.lineBottom - m.subRoom + desc - m.descent - m.lowering;
    if (m_st.sup) bottom -= m.supRoom;
    if (m_st.sub) bottom += m.subRoom;
    const int rightEdge = RightEdge(p.runNo);
    const bool narrowed = m_reservedRun > 0 && p.runNo < m_reservedRun;
    if (p.runPos >= rightEdge) {
        // A run before the reserved one that has no room left must not take any width, or it would
        // push the reserved run to the right.
        if (narrowed) w = 0;
        return;
    }
    RECT r{p.runPos, p.lineTop, rightEdge, bottom};
    win::UINT flags = m_baseFlags & ~win::DT_EXTERNALLEADING;
    String shown = part;
    const int space = rightEdge - p.runPos;
    if (narrowed) {
        if (Ellipsis()) {
            win::DrawTextResult lr;
            // The shortened text is fetched instead of being left to DrawText, because its width
            // decides where the next run starts.
            win::LayoutDrawText(Dc(), part, r, flags | win::DT_MODIFYSTRING | EllipsisFlag(), nullptr, lr);
            if (lr.changed) {
                m_tooWide = true;
                shown = lr.modified;
                w = std::min(TextWidth(shown), space);
            }
        } else {
            w = std::min(w, space);
        }
    } else if (p.runPos + w > rightEdge) {
        // The text itself is not shortened here; the ellipsis flag leaves that to DrawText.
        m_tooWide = true;
        flags |= win::DT_NOCLIP | EllipsisFlag();
    }
    // A shadow would be drawn 2 pixels right and down in the colour "none", which draws nothing.
    win::HDC dc = Dc(true);
    win::DrawTextW(dc, shown.c_str(), int(shown.size()), &r, flags);
    if (m_st.errorMark) {
        vcl::TPen* pen = m_c->Pen();
        const TColor oldColor = pen->Color();
        const int oldWidth = pen->Width();
        pen->SetColor(vcl::clRed);
        pen->SetWidth(1);
        const int b = p.lineBottom - m.subRoom;
        // Starts at an even x and moves 2 pixels at a time, so the height flips at each step: b +
        // 1 at x = 8, b - 1 at 10, b + 1 at 12.
        int x = p.runPos & ~1;
        m_c->MoveTo(x, x % 4 == 0 ? b + 1 : b - 1);
        for (x += 2; x <= p.runPos + w; x += 2) m_c->LineTo(x, x % 4 == 0 ? b + 1 : b - 1);
        pen->SetColor(oldColor);
        pen->SetWidth(oldWidth);
    }
    // One rectangle per drawn run, so a link that wraps collects them over all its lines.
    if (THtmlLinkStyle* item = m_st.inLink ? Style() : nullptr) item->LastDrawRect.push_back(RECT{p.runPos, p.lineTop, p.runPos + w, bottom});
}

void Engine::HitTest(int w, int th, int desc, Pass& p)
{
    const LineInfo& m = *p.measured;
    const int bottom = p.lineBottom - m.subRoom + desc - m.descent;
    const int right = p.lineLeft + p.x;
    // x has already moved past the run, so the box reaches back from it by the run's width.
    const RECT box{right - w, bottom - th, right, bottom};
    if (m_linkRect.IsEmpty()) m_linkRect = box;
    else m_linkRect = RECT{std::min(m_linkRect.left, box.left), std::min(m_linkRect.top, box.top), std::max(m_linkRect.right, box.right),
                           std::max(m_linkRect.bottom, box.bottom)};
    // The right edge counts as inside while the bottom edge doesn't, so a point on the border
    // between two stacked boxes belongs to the lower one.
    if (m_in.XPos >= box.left && m_in.XPos <= box.right && m_in.YPos >= box.top && m_in.YPos < box.bottom) {
        m_result = true;
        m_mouseOnLink = true;
        m_out.Href = m_st.href;
        m_out.Title = m_st.title;
        m_out.LinkId = m_st.linkIndex - 1;
    }
    // Updated again for runs after the one that was hit, so the rectangle grows until the link
    // closes or the line ends.
    if (m_mouseOnLink) m_out.LinkRect = m_linkRect;
}

// [SECTION] lines ------------------------------------------------------------------------------------
void Engine::RenderLine(Src& text, Pass& p, LineInfo& info)
{
    // Measuring and final passes share this loop, so a line breaks by the same rules when it is
    // measured and when it is drawn. It takes a text run and then the tag behind it, until a break
    // or the end of the text.
    p.x = 0;
    p.runPos = p.lineLeft + m_st.leftOffset;
    p.wrapAtStart = m_wordWrap;
    // Covers a link carried over from the line before; for one that opens on this line OpenLink
    // decides.
    p.suspended = m_st.inLink && (m_st.linkLineLimit == 0 || m_st.linkLineLimit == 1);
    p.wrap = p.wrapAtStart && !p.suspended;
    p.info = &info;
    while (!text.empty() && !p.breakPending && !p.breakBefore && !p.ended) {
        const size_t before = text.pos;
        TextRun(text, p, info);
        if (p.ended || p.breakPending || p.breakBefore) break;
        if (!text.empty() && NextTagStart(*text.s, text.pos) == text.pos) {
            // Always found, because NextTagStart reports only a "<" that has its ">".
            const size_t close = text.s->find(u'>', text.pos);
            const Tag tag(text.s->substr(text.pos, close + 1 - text.pos));
            const bool br = !tag.closing && tag.letter == u'B' && tag.next == u'R';
            if (p.wrap && p.noRunYet) {
                info.height = 0;
                if (!p.final) info.descent = 0;
            }
            const bool brFirst = br && p.noRunYet;
            if (brFirst) {
                // a break before any text run counts as an empty run one text height tall
                ++p.runNo;
                info.height = std::max(info.height, TextHeight());
                if (!p.final && p.lastLine && m_runLimit >= 1 && p.runNo == m_runLimit) {
                    // The dots go into the fragment in front of the break tag, so the final pass
                    // draws them as an ordinary run.
                    info.fragment += u"...";
                    p.dotsOnLine = true;
                }
            }
            Interpret(tag, StringView(*text.s).substr(close + 1), p, info);
            if (p.breakBefore) break; // the tag starts the next line
            // Added only once the tag is known to stay on this line; a tag that breaks before
            // itself is read again from the same position.
            info.fragment += tag.text;
            text.pos = close + 1;
        }
        // Neither a run nor a tag was consumed, so another turn would do the same again.
        if (text.pos == before) break;
    }
    info.width = p.x;
    info.runs = p.runNo;
}

void Engine::MeasureLine(Src& text, int top, bool lastLine, LineInfo& info)
{
    HtmlState saved;
    Save(saved);
    const size_t start = text.pos;
    for (int n = 0;; ++n) {
        info = LineInfo{};
        Pass p;
        p.relayout = n > 0;
        p.lastLine = lastLine;
        p.lineLeft = m_in.Rect.left;
        p.lineTop = top;
        p.lineBottom = m_in.Rect.bottom;
        RenderLine(text, p, info);
        if (!info.relayout || n >= kMaxRelayouts) break;
        // Goes back to the start of the line but leaves the run limit and the reservation as they
        // are. They live outside HtmlState for this reason: they are what makes the next pass come
        // out differently.
        Restore(saved);
        text.pos = start;
    }
    if (info.fragment.empty() && text.pos == start && !text.empty()) {
        // a pass that consumed nothing still takes one element, so the lines come to an end
        const size_t tag = NextTagStart(*text.s, text.pos);
        // Takes the whole tag if one stands here, otherwise a single character. Without this the
        // loop in Run would never reach the end of the text.
        const size_t len = tag == text.pos ? text.s->find(u'>', tag) + 1 - tag : 1;
        info.fragment = text.s->substr(text.pos, len);
        text.pos += len;
    }
}

bool Engine::Run()
{
    // Without a canvas nothing is laid out and the output is left as the caller passed it in.
    if (!m_c) return false;
    vcl::TFont* canvasFont = m_c->Font();
    // Kept as values, so the state can go back to this look at the end. The engine selects its own
    // fonts into the DC and never changes the canvas font object.
    const FontLook start = FontLook::Of(canvasFont);
    m_ppi = canvasFont->PixelsPerInch() > 0 ? canvasFont->PixelsPerInch() : 96;
    m_st.font = m_st.baseFont = m_st.linkFont = start;
    vcl::TBrush* brush = m_c->Brush();
    m_startBg = brush->Style() == vcl::bsClear ? clNone : brush->Color();
    brush->SetStyle(vcl::bsClear);
    m_out = TRenderHtmlOutput{};

    bool noPrefix = (m_in.Prefix & win::DT_NOPREFIX) != 0;
    String text = PrepareHtmlText(m_in.Text, noPrefix);
    // a "<" in the last two characters is dropped together with them
    const size_t lastLt = text.rfind(u'<');
    // "ab<i" has its last "<" at 2 and a length of 4, so it is cut to "ab"; "ab<i>" is left alone.
    if (lastLt != String::npos && lastLt + 2 >= text.size()) text.resize(lastLt);
    // Single line and bottom alignment belong together: DrawRun places a run by the bottom of its
    // rectangle alone.
    m_baseFlags = win::DT_SINGLELINE | win::DT_EXPANDTABS | win::DT_EXTERNALLEADING | win::DT_BOTTOM | m_in.Prefix |
                  (noPrefix ? win::DT_NOPREFIX : 0);
    m_wordWrap = m_in.WordWrap;
    m_st.textAlign = m_st.lineAlign = m_in.Alignment;
    m_st.lineSpacing = m_st.nextLineSpacing = m_st.wrapSpacing = m_in.LineSpacing;

    const RECT& R = m_in.Rect;
    int top = R.top;
    Src src{&text, 0};
    auto boxHeight = [](const LineInfo& i, int spacing) { return i.height + spacing + i.supRoom + i.subRoom; };
    while (!src.empty()) {
        ++m_out.LineCount;
        // The limit and the reservation hold for one line, so each line starts without them.
        m_runLimit = m_reservedRun = -1;
        m_reservedWidth = 0;
        m_st.lineAlign = m_st.textAlign;
        m_st.wrapSpacing = m_st.lineSpacing;
        HtmlState lineStart;
        Save(lineStart);
        const size_t lineStartPos = src.pos;
        LineInfo info;
        MeasureLine(src, top, false, info);
        // The state at the line's end. It is kept because the line's spacing, alignment and link
        // limit are needed after the state has been rolled back.
        HtmlState measured = m_st;

        // With an ellipsis set, the next line is measured as well, because the dots must go on
        // this line if that one no longer fits. With the top at 40, two boxes of 16 and a bottom
        // of 70, the next line would end at 72, so this one is the last.
        if (Ellipsis() && !m_out.OutOfRect && !src.empty()) {
            // Measuring the next line overwrites these, yet the final pass of this line still
            // needs its own.
            const int runLimit = m_runLimit, reservedRun = m_reservedRun, reservedWidth = m_reservedWidth;
            const size_t afterPos = src.pos;
            const int thisBox = boxHeight(info, measured.lineSpacing);
            // The same hand-over as at the end of the loop, so the next line is measured with the
            // spacing it will really get.
            m_st.lineSpacing = m_st.nextLineSpacing;
            m_st.nextLineSpacing = m_in.LineSpacing;
            m_st.lineAlign = m_st.textAlign;
            m_runLimit = m_reservedRun = -1;
            m_reservedWidth = 0;
            LineInfo next;
            MeasureLine(src, top + thisBox, false, next);
            const int nextBottom = top + thisBox + next.height + (next.height ? m_st.lineSpacing : 0) + next.supRoom + next.subRoom;
            Restore(lineStart);
            if (nextBottom > R.bottom || (!m_wordWrap && m_tooWide)) {
                // The last line must not wrap, and this stays off for the rest of the call.
                m_wordWrap = false;
                m_out.OutOfRect = true;
                // The dots go on the last run that fitted. At least 1, because a limit of 0 is not
                // treated as a limit.
                m_runLimit = std::max(1, info.runs);
                m_reservedRun = -1;
                m_reservedWidth = 0;
                src.pos = lineStartPos;
                MeasureLine(src, top, true, info);
                measured = m_st;
            } else {
                m_runLimit = runLimit;
                m_reservedRun = reservedRun;
                m_reservedWidth = reservedWidth;
                src.pos = afterPos;
            }
        }

        m_out.Width = std::max(m_out.Width, info.width);
        const int spacing = measured.lineSpacing;
        info.height += spacing;
        RECT box{R.left, top, R.right, top + info.height + info.supRoom + info.subRoom};
        if (measured.lineAlign == 1 && R.right - info.width > R.left) box.left = R.right - info.width;
        else if (measured.lineAlign == 2 && R.right - R.left - info.width > 0) box.left = R.left + (R.right - R.left - info.width) / 2;
        box.left += measured.paraIndent;

        // the final pass draws or hit-tests the line from its starting state
        Restore(lineStart);
        Pass fp;
        fp.final = true;
        fp.drawing = !m_in.MeasureOnly;
        fp.lineLeft = box.left;
        fp.lineTop = top;
        fp.lineBottom = box.bottom;
        fp.measured = &info;
        // For lines after the one with the paragraph tag, which fills its own background. It has
        // to come before the text or it would cover it.
        if (fp.drawing && m_st.paraBg && m_st.background != clNone) {
            vcl::TPen* pen = m_c->Pen();
            const TColor old = pen->Color();
            pen->SetColor(m_st.background);
            Dc(true);
            m_c->Rectangle(R.left, top, R.right, box.bottom);
            pen->SetColor(old);
            CanvasDrew();
        }
        const String fragment = info.fragment;
        Src frag{&fragment, 0};
        LineInfo finalInfo;
        RenderLine(frag, fp, finalInfo);
        m_out.Width = std::max(m_out.Width, finalInfo.width);
        // The limit is counted down in measuring passes only, so the final pass would otherwise
        // hand the old value to the next line.
        if (m_st.inLink && measured.inLink) m_st.linkLineLimit = measured.linkLineLimit;

        top += box.Height();
        m_out.Height += box.Height();
        m_st.lineSpacing = m_st.nextLineSpacing;
        m_st.nextLineSpacing = m_in.LineSpacing;
        // Checked after the line is drawn, so the line that crosses the bottom edge is still shown
        // and the ones after it are not.
        if (m_out.OutOfRect || top > R.bottom) {
            m_out.OutOfRect = true;
            break;
        }
    }
    // Puts the starting look back, so that an empty text is given the height of one line in the
    // canvas font.
    m_st.font = start;
    m_st.rotation = 0;
    if (m_out.Height == 0) m_out.Height = TextHeight();
    FreeFonts();
    if (m_tooWide) m_out.OutOfRect = true;
    m_out.LinkCount = m_st.linkIndex;
    m_out.PlainText = m_plain;
    // Leaves the brush with the background it had before the call.
    if (m_startBg == clNone) brush->SetStyle(vcl::bsClear);
    else brush->SetColor(m_startBg);
    // True only when a MeasureOnly call found the given point on a link; drawing returns false.
    return m_result;
}

} // namespace

bool RenderHtml(const TRenderHtmlInput& In, TRenderHtmlOutput& Out)
{
    // An engine serves one call: its state, fonts and line controls start fresh here, and the
    // destructor frees the fonts if Run has not done so.
    Engine engine(In, Out);
    return engine.Run();
}

} // namespace qv
