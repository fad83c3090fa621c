#pragma once
// Mini-HTML: the small markup of HTML labels and skinned hints, and the engine that lays it out.
//
// The markup is not a general HTML parser. A tag is a "<" with a ">" after it before any further
// "<" (any other "<" is text; one in the last two characters of the text is dropped with them), and
// is named by its first one or two letters; attributes are found by substring search in the
// upper-cased attribute text; there is no nesting stack (closing tags restore single saved
// values). Tags: A (links), B, BLINK, BODY, BR, E (error mark), FONT, HI, HR, I, IND, IMG, LI, L
// (list item), OL, OF, P, R (rotation), S, STRIKE, SHAD, SPAN, SUB, SUP, U, UL, Z (hidden).
//
// RenderHtml lays a text out into lines inside a rectangle of a canvas and draws it or only
// measures it: runs wrap at word (or character) boundaries, lines align, the last visible line is
// shortened with "..." when the text does not fit, links keep their line limits, fixed-width links
// keep their whole width, the hovered link takes its hover font, and a mouse point is hit-tested
// against the links. Every line is measured (and laid out again while a pass changes its run limit
// or reservation) before its final pass draws or hit-tests it; measuring draws nothing, so the
// canvas may be a memory DC.

#include "platform/rtl/String.h"
#include "platform/vcl/graphics/Graphics.h"

#include <vector>

namespace qv {

// One link style item, by anchor index: what the markup reads of it, and what the layout writes.
// The HTML label's link collection holds one per item.
struct THtmlLinkStyle {
    vcl::TFont* Font = nullptr;      // nil: the link keeps the font in force
    vcl::TFont* FontHover = nullptr; // font while the link is the hovered one; nil: Font
    vcl::TColor ColorBg = vcl::clNone;
    int MaxLine = -1;                // lines the link's text may take; -1: no limit
    int LineSpace = -9999;           // line spacing while the link is open; -9999: the caller's
    bool FixedWidth = false;         // keep the link whole at the end of its line

    // Written by RenderHtml.
    bool FoundTextEllipsis = false;  // some of the link's text was shortened, cut or dropped
    std::vector<win::RECT> LastDrawRect; // boxes of the link's runs in the last drawing
    rtl::String LinkPlainText;       // the link's text without markup
};
using THtmlLinkStyles = std::vector<THtmlLinkStyle*>;

// How cut text is shortened (EllipsisPosition).
constexpr int HtmlEllipsisNone = 0, HtmlEllipsisPath = 1, HtmlEllipsisEnd = 2, HtmlEllipsisWord = 3;

struct TRenderHtmlInput {
    vcl::TCanvas* Canvas = nullptr;       // its font and brush at entry are the starting ones
    const THtmlLinkStyles* Links = nullptr;
    rtl::String Text;
    win::RECT Rect;
    int Alignment = 0;                    // 0 left, 1 right, 2 centre
    win::UINT Prefix = 0;                 // DT_NOPREFIX when accelerator characters are not shown
    bool WordWrap = false;
    bool WrapChar = false;                // also break words that do not fit
    int EllipsisPosition = HtmlEllipsisNone;
    int LineSpacing = 0;                  // extra pixels above each line's text
    bool MeasureOnly = false;
    int HoverLinkId = -1;                 // anchor drawn with its hover font; -1 or -2: none
    int XPos = -1, YPos = -1;             // mouse point for the hit test; -1: none
};

struct TRenderHtmlOutput {
    int LineCount = 0;
    bool OutOfRect = false;               // the text did not fit
    win::RECT LinkRect{-1, -1, -1, -1};   // the link under the mouse (all its runs)
    int LinkId = -1;                      // its anchor index; -1 none (also for a picture link)
    int LinkCount = 0;
    int Height = 0;
    int Width = 0;
    rtl::String Href, Title;              // of the link (text or picture) under the mouse
    rtl::String PlainText;
};

// True when the mouse point lies over a link run or a picture inside a link.
bool RenderHtml(const TRenderHtmlInput& In, TRenderHtmlOutput& Out);

// [SECTION] markup helpers ------------------------------------------------------------------------
// The text without tags; "<br>" (any case) is followed by CR LF. Entities stay.
rtl::String HtmlToPlainText(rtl::StringView Text);
// The value after the first "=" of the text: quoted (to the next double quote, or without one to
// the next blank), else to the next blank or the end; empty without "=".
rtl::String GetAttributeValue(rtl::StringView Text);
// A colour from the value after an attribute name: "#RRGGBB" or "$RRGGBB" (upper-case hex, missing
// digits 0), else a colour name through the skin colour registry (black when unknown); Default
// when the value is empty.
vcl::TColor ParseColorAttribute(rtl::StringView Text, vcl::TColor Default);
vcl::TColor HtmlColorToColor(rtl::StringView Text);
// Replaces, pattern by pattern in list order, every case-insensitive occurrence of Patterns[i]
// (lower case) by Replacements[i]; true when anything was replaced.
bool ReplaceTextList(const std::vector<rtl::String>& Patterns, const std::vector<rtl::String>& Replacements, rtl::String& Text);
// The text with "&", "<" and ">" written as entities, so data (paths, addresses, user text)
// shows as it is in a label or hint.
rtl::String EscapeHtmlText(rtl::StringView Text);
// The file or folder icon of a path (an integer: icon 0 is a file, 1 a folder), drawn at (X, Y)
// when Draw; returns its size. Only an absolute local path is looked at on the disk (without
// following links); anything else shows the file icon.
win::SIZE DrawSystemIcon(vcl::TCanvas* Canvas, int X, int Y, rtl::StringView Path, bool Large, bool Draw);

// The prepared text (accelerator flag, named entities, "<#..>" markers, line ends as "<BR>") and
// whether it is drawn without accelerator prefixes.
rtl::String PrepareHtmlText(rtl::StringView Text, bool& NoPrefix);

} // namespace qv
