// DrawText and DrawTextEx: the layout rules of DrawTextLayout.h and the drawing of its lines.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/DrawTextLayout.h"
#include "platform/win/gdi/FontEngine.h"

#include <algorithm>

namespace win::gdi {
// Lays out text in a rectangle and draws the result. LayoutDrawText splits the text into
// paragraphs, strips prefix marks, wraps lines, cuts them with an ellipsis where asked, and places
// them in logical coordinates; DrawTextCore then either reports the bounds or paints the lines.
// Source indexes travel with the shown characters, so that the drawn length and the modified
// string can be given in terms of the caller's text. Measuring and drawing each hold the font
// face's mutex, taken one after the other and not nested.
void RenderRun(Dc* d, const SurfaceInfo& s, FontFace& f, const TextRun& run, int x, int top, const RECT* clip, bool underline, bool strike,
               const std::vector<std::pair<int, int>>& underlines);
FontFace* FaceForDc(Dc* d);
} // namespace win::gdi

namespace win {
using namespace gdi;

namespace {

const std::u16string kEllipsis = u"...";

// One paragraph as shown: characters, the source index of each, and prefix underlines.
struct Shown {
    std::u16string s;
    // Runs parallel to `s` and `underline`. Dropped prefix marks leave gaps, so for "&File" the F
    // has index 1.
    std::vector<int> src;
    std::vector<bool> underline;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// CJK, Hangul, compatibility ideographs and full-width forms. Wrap may break on either side of
// these without a blank, unless DT_NOFULLWIDTHCHARBREAK is set.
bool IsWide(char16_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF); }

// Measures text for one face, spacing and tab width. It keeps a reference to the face, so the face
// must outlive it, and LayoutDrawText holds the face's mutex while using it.
class Layout {
public:
    Layout(FontFace& f, int charExtra, UINT format, int tabWidth) : m_f(f), m_extra(charExtra), m_format(format), m_tab(tabWidth) {}

    // Advances of the characters of s (tabs measured where they stand).
    std::vector<int> Advances(const std::u16string& s)
    {
        TextRun run;
        LayoutRun(m_f, s.data(), int(s.size()), m_extra, nullptr, run);
        std::vector<int> adv(s.size());
        int prev = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            // `charEnd` holds running end positions, and the differences are the advances: ends of
            // 7, 15 and 20 give 7, 8 and 5.
            adv[i] = run.charEnd[i] - prev;
            prev = run.charEnd[i];
        }
        return adv;
    }

    // Width of [a, b) of s starting at x 0, with tab stops; trailing blanks are not counted.
    int Width(const std::u16string& s, const std::vector<int>& adv, size_t a, size_t b, bool trimTrailing = true) const
    {
        if (trimTrailing)
            while (b > a && s[b - 1] == u' ') --b;
        int x = 0;
        for (size_t i = a; i < b; ++i) {
            // A tab moves to the next multiple of the tab width and by at least one pixel: with
            // stops every 48, x 50 goes to 96 and x 48 also goes to 96. The stops count from `a`,
            // so a range must start at the beginning of its line to measure right.
            if (s[i] == u'\t' && (m_format & DT_EXPANDTABS) && m_tab > 0) x = (x / m_tab + 1) * m_tab;
            else x += adv[i];
        }
        return x;
    }

    int EllipsisWidth()
    {
        // -1 stands for not measured yet; the width is computed on first use and kept.
        if (m_ellipsisWidth < 0) {
            const auto adv = Advances(kEllipsis);
            m_ellipsisWidth = Width(kEllipsis, adv, 0, kEllipsis.size());
        }
        return m_ellipsisWidth;
    }

private:
    FontFace& m_f;
    int m_extra;
    UINT m_format;
    int m_tab;
    int m_ellipsisWidth = -1;
};

// Removes & marks and notes which character to underline. "&&" shows one plain &, and
// DT_HIDEPREFIX drops the mark but leaves out the underline. With DT_NOPREFIX the text passes
// unchanged.
Shown ProcessPrefixes(std::u16string_view para, int srcOffset, UINT format)
{
    Shown out;
    const bool prefixes = !(format & DT_NOPREFIX);
    for (size_t i = 0; i < para.size(); ++i) {
        char16_t c = para[i];
        bool ul = false;
        if (prefixes && c == u'&') {
            if (i + 1 >= para.size()) break; // a lone mark at the end shows nothing
            ++i;
            c = para[i];
            ul = c != u'&' && !(format & DT_HIDEPREFIX);
        }
        out.s.push_back(c);
        // `i` has already moved past the mark, so the index is that of the shown character itself.
        out.src.push_back(srcOffset + int(i));
        out.underline.push_back(ul);
    }
    return out;
}

struct LineRange {
    size_t a = 0, b = 0;      // shown characters [a, b)
    size_t next = 0;          // where the next line starts
    int srcEnd = 0;           // source index after the characters the line consumed
};

// Greedy word wrap of one paragraph into lines of at most `width` pixels.
std::vector<LineRange> Wrap(const Shown& p, const std::vector<int>& adv, Layout& lay, int width, UINT format, int paraSrcEnd)
{
    std::vector<LineRange> lines;
    const std::u16string& s = p.s;
    const size_t n = s.size();
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    // Source position of the shown character at `i`, or the end of the paragraph, line break
    // included, when the text has run out.
    auto srcAfter = [&](size_t i) { return i < n ? p.src[i] : paraSrcEnd; };
    // An empty paragraph still yields one empty line, which is how blank lines in the text take up
    // height.
    if (!wrap || n == 0) {
        lines.push_back(LineRange{0, n, n, paraSrcEnd});
        return lines;
    }
    size_t pos = 0;
    while (pos < n) {
        size_t best = 0; // end of the longest fitting prefix ending at a break
        bool found = false;
        size_t i = pos;
        while (i < n) {
            // The next break opportunity after i: after a run of blanks, or around wide characters.
            size_t j = i;
            // A wide character forms a unit by itself; otherwise a unit is a word up to a blank or
            // wide character. The blanks that follow belong to the unit, so the next line does not
            // begin with them.
            if (IsWide(s[j]) && !(format & DT_NOFULLWIDTHCHARBREAK)) {
                ++j;
            } else {
                while (j < n && !IsBlank(s[j]) && !(IsWide(s[j]) && !(format & DT_NOFULLWIDTHCHARBREAK))) ++j;
            }
            while (j < n && IsBlank(s[j])) ++j;
            // Units are added as long as the line fits. Width ignores trailing spaces, so spaces
            // that hang over the edge do not push a word to the next line. At the first unit that
            // is too wide the search stops, and `best` holds the last good end.
            if (lay.Width(s, adv, pos, j) <= width || !found) {
                if (lay.Width(s, adv, pos, j) <= width) {
                    best = j;
                    found = true;
                } else {
                    break;
                }
            } else {
                break;
            }
            i = j;
        }
        size_t end = best;
        if (!found) {
            // The first word does not fit.
            size_t wordEnd = pos;
            while (wordEnd < n && !IsBlank(s[wordEnd])) ++wordEnd;
            // Edit control style breaks inside the word and takes at least one character, even if
            // that one is too wide. Otherwise the whole word stands on the line and runs over.
            // Both ways `end` passes `pos`, without which the outer loop would not finish.
            if (format & DT_EDITCONTROL) {
                size_t k = pos + 1;
                while (k < wordEnd && lay.Width(s, adv, pos, k + 1) <= width) ++k;
                end = k;
            } else {
                end = wordEnd;
                while (end < n && IsBlank(s[end])) ++end;
            }
        }
        // Trailing spaces are left out of what is shown but stay consumed, since `next` is `end`.
        // Trailing tabs are kept.
        size_t shownEnd = end;
        while (shownEnd > pos && IsBlank(s[shownEnd - 1]) && s[shownEnd - 1] == u' ') --shownEnd;
        lines.push_back(LineRange{pos, shownEnd, end, srcAfter(end)});
        pos = end;
    }
    return lines;
}

// Cuts a line to fit width with an ellipsis. Answers the shown characters kept ([a, keep)).
size_t CutForEllipsis(const Shown& p, const std::vector<int>& adv, Layout& lay, size_t a, size_t b, int width, bool words)
{
    // Negative when the ellipsis alone is wider than the line; nothing is then kept and the
    // ellipsis stands by itself.
    const int room = width - lay.EllipsisWidth();
    if (words) {
        // The longest run of whole words that leaves room for the ellipsis.
        size_t keep = a;
        // A candidate is the first blank after a word, so the cut leaves no blank before the
        // ellipsis. If not even one word fits, the character cut below takes over.
        for (size_t i = a; i < b; ++i) {
            if (IsBlank(p.s[i]) && i > a && !IsBlank(p.s[i - 1]) && lay.Width(p.s, adv, a, i) <= room) keep = i;
        }
        if (keep > a) return keep;
    }
    // Keeps characters one at a time: width 60 with an ellipsis of 12 leaves 48, which holds six
    // characters of 8 pixels.
    size_t keep = a;
    while (keep < b && lay.Width(p.s, adv, a, keep + 1, false) <= room) ++keep;
    return keep;
}

} // namespace

bool LayoutDrawText(HDC dc, std::u16string_view text, const RECT& rect, UINT format, const DRAWTEXTPARAMS* params, DrawTextResult& out)
{
    Dc* d = LookupDc(dc);
    if (!d) return false;
    FontFace* f = FaceForDc(d);
    if (!f) return false;
    // Held until the function returns, as the measuring goes through the shared face. DrawTextCore
    // locks the same mutex for drawing only after this call is over.
    std::lock_guard lock(f->mutex);
    out = DrawTextResult();
    const TEXTMETRICW& tm = f->tm;
    int tabChars = 8;
    // The tab size sits in bits 8 to 15, so 0x0480 means DT_TABSTOP with 4 characters. A positive
    // iTabLength takes precedence.
    if (format & DT_TABSTOP) tabChars = int((format >> 8) & 0xFF);
    if (params && params->iTabLength > 0) tabChars = params->iTabLength;
    // Without this the size would be read as flags: a tab size of 4 is the bit of DT_CALCRECT. It
    // must come before the format is used for anything else.
    if (format & DT_TABSTOP) format &= ~0xFF00u; // those bits held the tab size
    Layout lay(*f, d->st.charExtra, format, tabChars * tm.tmAveCharWidth);
    const int leftMargin = params ? params->iLeftMargin : 0, rightMargin = params ? params->iRightMargin : 0;
    // What is left for text between the margins. It can be zero or negative, and wrapping then
    // still moves on by at least one character or word per line.
    const int width = (rect.right - rect.left) - leftMargin - rightMargin;
    const int lineH = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    out.lineHeight = lineH;

    // Paragraphs.
    struct Para {
        Shown shown;
        int srcEnd;
    };
    std::vector<Para> paras;
    const bool single = (format & DT_SINGLELINE) != 0;
    // On a single line the CR and LF characters vanish and the rest is joined. `map` leads from
    // the joined text back to the source: "a\r\nb" becomes "ab" with indexes 0 and 3.
    if (single) {
        std::u16string joined;
        std::vector<int> map;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != u'\r' && text[i] != u'\n') {
                joined.push_back(text[i]);
                map.push_back(int(i));
            }
        Shown sh = ProcessPrefixes(joined, 0, format);
        // ProcessPrefixes counted in the joined text; this turns its indexes into positions in the
        // caller's text.
        for (int& s : sh.src) s = map[size_t(s)];
        if (!text.empty()) paras.push_back(Para{std::move(sh), int(text.size())});
    } else {
        size_t start = 0;
        while (start < text.size()) {
            size_t e = start;
            while (e < text.size() && text[e] != u'\r' && text[e] != u'\n') ++e;
            size_t next = e;
            // CR followed by LF is one break, while a CR or LF alone is one each. A break at the
            // very end of the text adds no empty line after it, because the loop stops once
            // `start` reaches the size.
            if (next < text.size()) next += (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n') ? 2 : 1;
            paras.push_back(Para{ProcessPrefixes(text.substr(start, e - start), int(start), format), int(next)});
            start = next;
        }
    }

    // Lines.
    struct Built {
        size_t para;
        LineRange range;
    };
    std::vector<Built> built;
    std::vector<std::vector<int>> advs(paras.size());
    for (size_t k = 0; k < paras.size(); ++k) {
        // The advances are kept per paragraph because the ellipsis pass below measures the same
        // characters again.
        advs[k] = lay.Advances(paras[k].shown.s);
        for (const LineRange& r : Wrap(paras[k].shown, advs[k], lay, width, format, paras[k].srcEnd)) built.push_back(Built{k, r});
    }

    // Vertical cut with an end or word ellipsis on wrapped text.
    const bool wordEllipsis = (format & DT_WORD_ELLIPSIS) != 0;
    // A word ellipsis is an end ellipsis that prefers whole words. The path ellipsis applies when
    // neither of these is set.
    const bool endEllipsis = (format & DT_END_ELLIPSIS) != 0 || wordEllipsis;
    const bool pathEllipsis = (format & DT_PATH_ELLIPSIS) != 0 && !endEllipsis;
    std::u16string modified(text);
    struct Replace {
        int from, to;
        std::u16string with;
    };
    std::vector<Replace> replaces;
    size_t shownLines = built.size();
    // Measuring with DT_CALCRECT keeps all lines, since the height is what the caller wants to
    // know.
    if (!(format & DT_CALCRECT) && (format & DT_WORDBREAK) && !single && lineH > 0) {
        const int h = rect.bottom - rect.top;
        // Edit controls show whole lines, others also a partly visible last one: a height of 50
        // with lines of 20 gives 2 or 3. At least one line is shown however low the rectangle is.
        size_t visible = (format & DT_EDITCONTROL) ? size_t(std::max(1, h / lineH)) : size_t(std::max(1, (h + lineH - 1) / lineH));
        if (visible < built.size()) {
            shownLines = visible;
            if (endEllipsis) {
                Built& last = built[visible - 1];
                // The ellipsis stands for the rest of the text, so the drawn length covers all of
                // it. Without an ellipsis it ends with the last shown line.
                last.range.srcEnd = int(text.size());
                last.range.next = SIZE_MAX; // marks the vertical cut
            }
        }
    }

    int maxWidth = 0;
    int y = 0;
    for (size_t li = 0; li < shownLines; ++li) {
        Built& bl = built[li];
        const Shown& p = paras[bl.para].shown;
        const std::vector<int>& adv = advs[bl.para];
        size_t a = bl.range.a, b = bl.range.b;
        DrawTextLine line;
        const bool cutBelow = bl.range.next == SIZE_MAX;
        int w = lay.Width(p.s, adv, a, b);
        bool ellipsis = false;
        size_t keep = b;
        std::u16string tailText;
        // An end ellipsis is needed when the line is too wide or when lines below it were cut off;
        // a path ellipsis only when the line is too wide.
        if ((endEllipsis && (w > width || cutBelow)) || (pathEllipsis && w > width)) {
            const int lineSrcEnd = b > a ? p.src[b - 1] + 1 : (p.src.empty() ? 0 : p.src[std::min(a, p.src.size() - 1)]);
            if (pathEllipsis) {
                size_t slash = a;
                for (size_t i = a; i < b; ++i)
                    if (p.s[i] == u'\\' || p.s[i] == u'/') slash = i;
                const int tailW = lay.Width(p.s, adv, slash, b, false);
                // The last separator and the name stay whole if they fit beside the ellipsis, as
                // in "C:\di...\file.txt". With no separator after the line's first character, or a
                // name too long, the line is cut at its end instead.
                if (slash > a && tailW + lay.EllipsisWidth() <= width) {
                    // Keep the last folder separator and the name; cut the folders before it.
                    keep = CutForEllipsis(p, adv, lay, a, slash, width - tailW, false);
                    tailText = p.s.substr(slash, b - slash);
                    replaces.push_back(Replace{p.src[keep], p.src[slash], kEllipsis});
                } else {
                    keep = CutForEllipsis(p, adv, lay, a, b, width, false);
                    replaces.push_back(Replace{keep < b ? p.src[keep] : lineSrcEnd, lineSrcEnd, kEllipsis});
                }
            } else {
                keep = CutForEllipsis(p, adv, lay, a, b, width, wordEllipsis);
                if (cutBelow && keep == b && lay.Width(p.s, adv, a, b) + lay.EllipsisWidth() <= width) keep = b;
                const int from = keep < b ? p.src[keep] : lineSrcEnd;
                // When lines below were cut, the replaced part reaches to the end of the text, so
                // the modified string loses those lines too.
                const int to = cutBelow ? int(text.size()) : lineSrcEnd;
                replaces.push_back(Replace{from, to, kEllipsis});
            }
            ellipsis = true;
        }
        // Shown text and prefix underlines.
        std::u16string shown = p.s.substr(a, keep - a);
        std::vector<bool> ul(p.underline.begin() + ptrdiff_t(a), p.underline.begin() + ptrdiff_t(keep));
        if (ellipsis) {
            shown += kEllipsis;
            // `ul` is indexed together with `shown` further down, so it has to grow with it; the
            // added characters get no prefix underline.
            ul.resize(shown.size(), false);
            if (!tailText.empty()) {
                shown += tailText;
                ul.resize(shown.size(), false);
            }
        }
        // Measured anew because an ellipsis may have been added, and the width and underline
        // positions have to match the text that is drawn.
        const auto sadv = lay.Advances(shown);
        w = lay.Width(shown, sadv, 0, shown.size());
        int x = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            const int x0 = x;
            // Measuring from the start of the line puts the end of the tab at its stop, so
            // underlines after a tab land under the right character.
            if (shown[i] == u'\t' && (format & DT_EXPANDTABS)) x = lay.Width(shown, sadv, 0, i + 1, false);
            else x += sadv[i];
            if (ul[i]) line.underlines.emplace_back(x0, x);
        }
        // With DT_PREFIXONLY no characters are drawn, but the width and the underlines worked out
        // above remain for placing and painting.
        line.text = (format & DT_PREFIXONLY) ? std::u16string() : shown;
        if (format & DT_PREFIXONLY) line.text.clear();
        line.width = w;
        line.y = y;
        y += lineH;
        maxWidth = std::max(maxWidth, w);
        out.changed = out.changed || ellipsis;
        // Overwritten by each line, so the last shown line decides. If no line was cut off below,
        // the full text length replaces it after the loop.
        out.lengthDrawn = UINT(std::max(0, bl.range.srcEnd));
        out.lines.push_back(std::move(line));
    }
    if (shownLines == built.size()) out.lengthDrawn = UINT(text.size());

    // The changed text: the cut parts replaced, last first.
    std::sort(replaces.begin(), replaces.end(), [](const Replace& x, const Replace& z) { return x.from > z.from; });
    for (const Replace& r : replaces) {
        const int from = std::clamp(r.from, 0, int(modified.size())), to = std::clamp(r.to, from, int(modified.size()));
        modified.replace(size_t(from), size_t(to - from), r.with);
    }
    out.modified = out.changed ? modified : std::u16string(text);

    // Placement.
    const int height = int(out.lines.size()) * lineH;
    int top = rect.top;
    // Vertical placement applies to single-line text; otherwise lines start at the top. A
    // rectangle from 0 to 100 with a line of 20 gives top 40. Text taller than the rectangle
    // begins above it.
    if (single && (format & DT_VCENTER)) top = rect.top + ((rect.bottom - rect.top) - height) / 2;
    else if (single && (format & DT_BOTTOM)) top = rect.bottom - height;
    for (DrawTextLine& l : out.lines) {
        if (format & DT_CENTER) l.x = rect.left + leftMargin + (width - l.width) / 2;
        else if (format & DT_RIGHT) l.x = rect.right - rightMargin - l.width;
        else l.x = rect.left + leftMargin;
        // Until here `y` was counted from the first line; now it becomes a position in the
        // caller's logical coordinates.
        l.y += top;
    }
    // For centred or bottom text the height runs from the top of the rectangle to the bottom of
    // the text: 40 + 20 = 60 in the case above.
    out.height = (single && (format & (DT_VCENTER | DT_BOTTOM))) ? top - rect.top + height : height;
    RECT b = rect;
    const int fullW = maxWidth + leftMargin + rightMargin;
    // The bounds hug the widest line plus the margins and keep the side the text is aligned to.
    // Their top stays at the rectangle's top.
    if (format & DT_RIGHT) b.left = rect.right - fullW;
    else if (format & DT_CENTER) b.left = rect.left + ((rect.right - rect.left) - fullW) / 2;
    b.right = b.left + fullW;
    b.bottom = b.top + height;
    out.bounds = b;
    return true;
}

namespace {
// Shared by both entry points. Returns the layout's height, or 0 when there is no rectangle or the
// layout fails. `params` and `modified` may be null, and the results for them are written before
// drawing starts.
int DrawTextCore(HDC dc, std::u16string_view text, RECT* rect, UINT format, DRAWTEXTPARAMS* params, std::u16string* modified)
{
    if (!rect) return 0;
    DrawTextResult r;
    if (!LayoutDrawText(dc, text, *rect, format, params, r)) return 0;
    if (params) params->uiLengthDrawn = r.lengthDrawn;
    if (modified && (format & DT_MODIFYSTRING)) *modified = r.modified;
    if (format & DT_CALCRECT) {
        *rect = r.bounds;
        return r.height;
    }
    SurfaceInfo s;
    Dc* d = LookupTarget(dc, s);
    if (!d) return r.height; // nothing to draw into; the layout still answers
    FontFace* f = FaceForDc(d);
    if (!f) return 0;
    std::lock_guard lock(f->mutex);
    const Font* font = CurrentFont(d);
    RECT clip{d->DevX(rect->left), d->DevY(rect->top), d->DevX(rect->right), d->DevY(rect->bottom)};
    // The clip rectangle is in device pixels. A null pointer means the text may run outside the
    // caller's rectangle.
    const RECT* clipPtr = (format & DT_NOCLIP) ? nullptr : &clip;
    const int tab = (((format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8)) * f->tm.tmAveCharWidth;
    for (const DrawTextLine& line : r.lines) {
        const int lx = d->DevX(line.x), ly = d->DevY(line.y);
        // The background goes down before the glyphs, for the measured line width and the font
        // height without external leading. It is cut to the rectangle by hand here, as Rect is
        // given no clip rectangle.
        if (d->st.bkMode == OPAQUE && line.width > 0) {
            Painter p(d, s);
            int l = lx, t = ly, rr = lx + line.width, b = ly + f->tm.tmHeight;
            if (clipPtr) {
                l = std::max(l, int(clip.left));
                t = std::max(t, int(clip.top));
                rr = std::min(rr, int(clip.right));
                b = std::min(b, int(clip.bottom));
            }
            if (l < rr && t < b) p.Rect(l, t, rr, b, PaintForColor(d->st.bkColor, R2_COPYPEN));
        }
        // Tabs split the line into runs placed at their stops.
        size_t start = 0;
        int x = 0;
        std::vector<std::pair<int, int>> underlines = line.underlines;
        bool firstRun = true;
        // `<=` lets a line that ends in a tab finish with an empty run. Without DT_EXPANDTABS the
        // whole line is one run.
        while (start <= line.text.size()) {
            size_t e = (format & DT_EXPANDTABS) ? line.text.find(u'\t', start) : std::u16string::npos;
            if (e == std::u16string::npos) e = line.text.size();
            TextRun run;
            LayoutRun(*f, line.text.data() + start, int(e - start), d->st.charExtra, nullptr, run);
            std::vector<std::pair<int, int>> ul;
            // The ranges cover the whole line, so handing them to the first run alone draws them
            // once.
            if (firstRun) ul = underlines; // underline ranges are measured from the line start
            for (auto& u : ul) {
                u.first -= x;
                u.second -= x;
            }
            RenderRun(d, s, *f, run, lx + x, ly, clipPtr, font->log.lfUnderline != 0, font->log.lfStrikeOut != 0, ul);
            firstRun = false;
            x += run.width;
            if (e >= line.text.size()) break;
            if (tab > 0) x = (x / tab + 1) * tab;
            start = e + 1;
        }
        if (line.text.empty() && !line.underlines.empty()) {
            TextRun none;
            RenderRun(d, s, *f, none, lx, ly, clipPtr, false, false, line.underlines);
        }
    }
    return r.height;
}

// A negative count means the text ends at its NUL. Otherwise the count is an upper limit, and a
// NUL before it still ends the text. A null pointer gives an empty view.
std::u16string_view ViewOf(LPCWSTR text, int count)
{
    if (!text) return {};
    size_t n = 0;
    if (count < 0) {
        while (text[n]) ++n;
    } else {
        while (n < size_t(count) && text[n]) ++n; // the text ends at its first NUL
    }
    return std::u16string_view(text, n);
}
} // namespace

int sys::DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format)
{
    // No place for a changed string is passed, so DT_MODIFYSTRING does not write to the caller's
    // text here.
    return DrawTextCore(dc, ViewOf(text, count), rect, format, nullptr, nullptr);
}

int sys::DrawTextExW(HDC dc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params)
{
    if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) return 0;
    std::u16string changed;
    // The changed text is asked for only with a positive count, because that count is the one
    // known size of the caller's buffer.
    const int h = DrawTextCore(dc, ViewOf(text, count), rect, format, params, text && count > 0 ? &changed : nullptr);
    if (h && text && count > 0 && (format & DT_MODIFYSTRING)) {
        // Never more than the buffer holds; the terminating NUL when there is room for it.
        const size_t n = std::min(changed.size(), size_t(count));
        std::copy(changed.begin(), changed.begin() + ptrdiff_t(n), text);
        // With a count of 10, a result of 7 characters gets its NUL at index 7, while one of 12 is
        // cut to 10 and has no NUL.
        if (n < size_t(count)) text[n] = 0;
    }
    return h;
}

int DrawTextModify(HDC dc, std::u16string& text, RECT* rect, UINT format, DRAWTEXTPARAMS* params)
{
    // Through the replaceable entry, with room for the ellipsis, as callers of the platform do.
    std::u16string buffer = text;
    // The added NULs give the ellipsis room to grow into. They are not drawn, since ViewOf stops
    // at the first one, and reading the result back through c_str drops what is left of them.
    buffer.append(8, u'\0');
    DRAWTEXTPARAMS local;
    const int h = DrawTextExW(dc, buffer.data(), int(buffer.size()), rect, format, params ? params : &local);
    if (format & DT_MODIFYSTRING) text = std::u16string(buffer.c_str());
    return h;
}

} // namespace win
