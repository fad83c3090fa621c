#pragma once
// The text-box rules of DrawText as a pure layout, for DrawText itself and for callers that
// draw the lines their own way (the skin library's alpha-keeping text):
//
// - Lines break at CR, LF and CR LF (not with DT_SINGLELINE, where they are dropped). With
//   DT_WORDBREAK a line also breaks after the last blank that lets it fit the rectangle's width;
//   a word wider than the line stays whole (and overflows), except with DT_EDITCONTROL, which
//   breaks it between characters. Blanks at a break stay at the end of the line and are not
//   measured. CJK characters may break anywhere unless DT_NOFULLWIDTHCHARBREAK.
// - "&x" shows x underlined, "&&" shows "&"; DT_NOPREFIX shows both literally; DT_HIDEPREFIX
//   removes the marks without underlining; DT_PREFIXONLY draws only the underlines.
// - DT_EXPANDTABS: tab stops every 8 average character widths (DT_TABSTOP: bits 8..15; the
//   parameters' iTabLength).
// - Ellipses: DT_END_ELLIPSIS cuts characters from the end of a line that is too wide and adds
//   "..."; DT_WORD_ELLIPSIS (alone or with DT_END_ELLIPSIS) cuts whole words; DT_PATH_ELLIPSIS
//   keeps the text after the last "\" or "/" and cuts the part before it from its end. With
//   DT_WORDBREAK and an end or word ellipsis, the last line that shows (partly visible lines count,
//   except with DT_EDITCONTROL, which shows only whole lines) ends with "..." when text follows.
//   The changed text (DT_MODIFYSTRING) is the original with the cut parts replaced by "...".
// - Height: lines x (tmHeight, + tmExternalLeading with DT_EXTERNALLEADING); an empty text has
//   no line. DT_CALCRECT: right = left + widest line (DT_RIGHT keeps the right edge, DT_CENTER
//   the centre), bottom = top + height; nothing is cut vertically.
// - DT_SINGLELINE places the line by DT_VCENTER or DT_BOTTOM; alignment by DT_CENTER/DT_RIGHT.

#include "platform/win/gdi/GdiTypes.h"

#include <string>
#include <utility>
#include <vector>

namespace win {

struct DrawTextLine {
    std::u16string text;                     // as shown (prefix marks removed, ellipsis added)
    std::vector<std::pair<int, int>> underlines; // pixel ranges from the line's left edge
    int x = 0, y = 0;                        // top-left of the line, logical units
    int width = 0;
};

struct DrawTextResult {
    std::vector<DrawTextLine> lines;
    RECT bounds;                 // the calc rectangle
    int height = 0;              // DrawText's result
    bool changed = false;        // an ellipsis cut the text
    std::u16string modified;     // the text as DT_MODIFYSTRING gives it back
    UINT lengthDrawn = 0;        // characters shown (DRAWTEXTPARAMS.uiLengthDrawn)
    int lineHeight = 0;
};

// Lays text out in rect with the DC's current font; false when the DC or its font is unusable.
bool LayoutDrawText(HDC dc, std::u16string_view text, const RECT& rect, UINT format, const DRAWTEXTPARAMS* params, DrawTextResult& out);

} // namespace win
