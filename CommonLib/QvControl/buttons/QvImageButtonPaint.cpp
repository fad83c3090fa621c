// The image button's painting: background or cross-fade, hit mask, caption layout and placement,
// caption, icon, busy picture and check box; the same code in measuring mode.

#include "CommonLib/QvControl/buttons/QvImageButton.h"

#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/labels/LabelText.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

using namespace win;
using vcl::TCanvas;
using vcl::TPicture;

namespace {

// The picture fallbacks below rest on this test, so a picture that is assigned but empty, or has
// no width, counts as missing.
bool hasWidth(const TPicture* p) { return p && p->Graphic() && !p->Graphic()->Empty() && p->Width() > 0; }
int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }
// Shifts by the difference to the present corner, so width and height survive. Trimming is done
// elsewhere by writing to a single edge.
void moveTo(RECT& r, int left, int top)
{
    OffsetRect(&r, left - r.left, top - r.top);
}
void moveX(RECT& r, int left) { moveTo(r, left, r.top); }
void moveY(RECT& r, int top) { moveTo(r, r.left, top); }
constexpr UINT AlignFlag(TAlignment a)
{
    return a == vcl::taRightJustify ? UINT(DT_RIGHT) : a == vcl::taCenter ? UINT(DT_CENTER) : UINT(DT_LEFT);
}
constexpr int PlacementRounds = 8; // the placement settles in two or three; never loop for ever

// The canvas font may be of either class, so both are tried; a font of another class, or one
// without a glow object, gives false. CaptionLayout turns the answer into DT_SHADOWGLOW, which
// measuring and drawing then share.
bool canvasGlows(TCanvas* c)
{
    if (auto* f = dynamic_cast<TQvFont*>(c->Font())) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    if (auto* f = dynamic_cast<TCanvasFont*>(c->Font())) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    return false;
}

} // namespace

// [SECTION] pictures of the state -----------------------------------------------------------------
TPicture* TQvImageButton::IconOfState(TIconState State) const
{
    TPicture* normal = FExpand ? FUpNormalIcon : FDnNormalIcon;
    TPicture* p = normal;
    switch (State) {
    case isNormal: p = normal; break;
    case isDown: p = FExpand ? FUpDownIcon : FDnDownIcon; break;
    case isHover: p = FExpand ? FUpHoverIcon : FDnHoverIcon; break;
    case isDisabled: p = FExpand ? FUpDisableIcon : FDnDisableIcon; break;
    case isSelected: p = FExpand ? FUpSelectedIcon : FDnSelectedIcon; break;
    }
    // The fallback stays on the same FExpand side. The normal icon may be empty too, which is why
    // DrawIcon tests the width again.
    return hasWidth(p) ? p : normal;
}

// A disabled button gets its disabled icon even when that is empty, without the fallback of
// IconOfState. DrawIcon needs to see the empty picture to know that it must draw a gray copy of
// the normal icon instead.
TPicture* TQvImageButton::StateIcon() const
{
    if (!Enabled()) return FExpand ? FUpDisableIcon : FDnDisableIcon;
    return IconOfState(FIconState);
}

// Picks by check value first, then by condition: disabled goes before mouse-over. If the special
// picture is empty, the plain one of the same check value is returned, so the box still shows
// whether it is checked.
TPicture* TQvImageButton::CheckBoxPicture() const
{
    TPicture* normal = FChecked == vcl::cbChecked ? FCheckBoxCheckedImage
                       : FChecked == vcl::cbGrayed ? FCheckBoxHalfCheckedImage
                                                   : FCheckBoxNormalImage;
    TPicture* p = normal;
    if (!Enabled()) {
        p = FChecked == vcl::cbChecked ? FCheckBoxCheckedGrayedImage
            : FChecked == vcl::cbGrayed ? FCheckBoxHalfCheckedGrayedImage
                                        : FCheckBoxGrayedImage;
    } else if (FDrawCheckBoxOver) {
        p = FChecked == vcl::cbChecked ? FCheckBoxCheckedHoverImage
            : FChecked == vcl::cbGrayed ? FCheckBoxHalfCheckedHoverImage
                                        : FCheckBoxUnCheckedHoverImage;
    }
    return hasWidth(p) ? p : normal;
}

// [SECTION] placement of icon and check box -------------------------------------------------------
RECT TQvImageButton::IconPlacement(int Width, int Height, bool TextReferenceOff) const
{
    // The empty rectangle has width 0, by which CaptionLayout sees that no room is needed.
    if (!FIconVisible) return RECT{0, 0, 0, 0};
    const RECT r = ClientRect();
    // Holds the result of the last paintCaption. It is current for DrawIcon, which runs after the
    // caption, but not yet for CaptionLayout, which therefore passes TextReferenceOff.
    const RECT& t = FLastTextRect;
    RECT i{};
    if (!FIconAlignYByText || TextReferenceOff) {
        // An offset meant relative to the text changes its sign when the client area has to stand
        // in for the text.
        const int o = FIconAlignYByText ? -FIconOffsetY : FIconOffsetY;
        switch (FIconAlignY) {
        case vcl::taAlignTop: i.top = r.top + o; break;
        case vcl::taAlignBottom: i.top = r.bottom - Height - o; break;
        case vcl::taVerticalCenter: i.top = r.top + (height(r) - Height) / 2 + o; break;
        }
    } else {
        switch (FIconAlignY) {
        case vcl::taAlignTop: i.top = t.top + FIconOffsetY; break;
        case vcl::taAlignBottom: i.top = t.bottom - Height - FIconOffsetY; break;
        case vcl::taVerticalCenter: i.top = t.top + (height(t) - Height) / 2 + FIconOffsetY; break;
        }
    }
    i.bottom = i.top + Height;
    if (!FIconAlignByText || TextReferenceOff) {
        switch (FIconAlign) {
        case vcl::taLeftJustify: i.left = r.left + FIconOffset; break;
        case vcl::taRightJustify: i.left = r.right - Width - FIconOffset; break;
        case vcl::taCenter: i.left = r.left + (width(r) - Width) / 2 + FIconOffset; break;
        }
    } else {
        switch (FIconAlign) {
        case vcl::taLeftJustify:
            // The icon goes to the left of the text, except when the caption itself is
            // left-aligned: then it keeps to the button's edge and the text makes room. With the
            // text at 60, an offset of 5 and a 16-pixel icon, the left edge is 60 - 5 - 16 = 39.
            i.left = FButtonCaptionAlignment != vcl::taLeftJustify ? t.left - FIconOffset - Width : r.left + FIconOffset;
            break;
        case vcl::taRightJustify:
            // The mirror image of the left case: after the text, or at the right edge if the
            // caption is right-aligned.
            i.left = FButtonCaptionAlignment == vcl::taRightJustify ? r.right - Width - FIconOffset : t.right + FIconOffset;
            break;
        case vcl::taCenter: i.left = t.left + (width(t) - Width) / 2 + FIconOffset; break;
        }
    }
    i.right = i.left + Width;
    return i;
}

// Depends only on its arguments, the client area, the font lines and the check box settings, and
// stores nothing; drawCheckBox keeps the result. Horizontally the box goes beside or over
// TextRect, or is placed in the client area.
RECT TQvImageButton::CalcCheckBoxRect(const RECT& TextRect, int Width, int Height)
{
    const RECT r = ClientRect();
    const int o = FCheckBoxOffset, oy = FCheckBoxOffsetY;
    RECT b{};
    if (FCheckBoxAlignXByText) {
        switch (FCheckBoxAlignX) {
        case vcl::taLeftJustify: b.left = TextRect.left - Width - o; break;
        case vcl::taRightJustify: b.left = TextRect.right + o; break;
        case vcl::taCenter: b.left = TextRect.left + (width(TextRect) - Width) / 2 + o; break;
        }
    } else {
        switch (FCheckBoxAlignX) {
        case vcl::taLeftJustify: b.left = r.left + o; break;
        case vcl::taRightJustify: b.left = width(r) - Width - o; break;
        case vcl::taCenter: b.left = (width(r) - Width) / 2 + o; break;
        }
    }
    // These stay 0 unless placement goes by font lines. FontBaseLine is used as a distance up from
    // the bottom of the line: with a height of 20, a base of 4 and a 10-pixel box, top alignment
    // puts the box at t.top + 20 - 4 - 10 = t.top + 6.
    int fh = 0, top = 0, base = 0;
    if (FCheckBoxAlignYByFont && Font()) {
        fh = Font()->FontHeight();
        top = Font()->FontTopLine();
        base = Font()->FontBaseLine();
    }
    const RECT& t = TextRect;
    switch (FCheckBoxAlignY) {
    case vcl::taAlignTop:
        if (!FCheckBoxAlignYByFont) b.top = t.top + oy;
        else if (FCheckBoxAlignYByFontLine == vcl::tlTop) b.top = t.top + top + oy;
        else if (FCheckBoxAlignYByFontLine == vcl::tlCenter) b.top = t.top + (fh - Height) / 2 + oy;
        else b.top = t.top + fh - base - Height - oy;
        break;
    // Font lines here are those of the last text line, whose top is t.bottom - fh; top alignment
    // above uses the first line.
    case vcl::taAlignBottom:
        if (!FCheckBoxAlignYByFont) b.top = t.bottom - Height - oy;
        else if (FCheckBoxAlignYByFontLine == vcl::tlTop) b.top = t.bottom - fh + top + oy;
        else if (FCheckBoxAlignYByFontLine == vcl::tlCenter) b.top = t.bottom - fh + (fh - Height) / 2 + oy;
        else b.top = t.bottom - base - Height - oy;
        break;
    case vcl::taVerticalCenter:
        // Only placement by font centres on the text. Otherwise the client area counts, although
        // top and bottom alignment go by the text in both modes.
        if (FCheckBoxAlignYByFont) b.top = t.top + (height(t) - Height) / 2 + oy;
        else b.top = r.top + (height(r) - Height) / 2 + oy;
        break;
    }
    b.bottom = b.top + Height;
    b.right = b.left + Width;
    return b;
}

// [SECTION] caption layout ------------------------------------------------------------------------
void TQvImageButton::DrawTextLimited(int MaxLines, UINT Flags, const String& Text, RECT& T)
{
    TCanvas* c = Canvas();
    // Measuring needs the caption's font selected into the DC, and FLineHeight must already belong
    // to that font; Paint sets it before the caption is laid out.
    c->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    HDC dc = c->Handle();
    // DT_CALCRECT may narrow T to the text found, but the shortened layout has to start again from
    // the full width.
    const int rightBefore = T.right;
    DrawLabelText(dc, Text, T, Flags | DT_CALCRECT);
    // Zero or a negative limit means no limit. With a line height of 16 and a limit of 2, a text
    // 48 high goes on to be cut to 32.
    if (MaxLines <= 0 || height(T) <= MaxLines * FLineHeight) return;
    T.bottom = T.top + MaxLines * FLineHeight;
    RECT d{T.left, T.top, rightBefore, T.bottom};
    int drawn = 0;
    const String cut = LayoutModifiedText(
        dc, Text, d, (Flags & ~UINT(DT_NOCLIP | DT_CALCRECT)) | DT_END_ELLIPSIS | DT_MODIFYSTRING, &drawn);
    // The shortened text is measured anew for its width, while the height comes from the layout
    // that cut it. Nothing is drawn here; T carries the result back.
    RECT m = d;
    DrawLabelText(dc, cut, m, (Flags | DT_CALCRECT) & ~UINT(DT_NOCLIP));
    T = m;
    T.bottom = T.top + drawn;
}

// Gives back R, the block the caption is placed in; R2, the same block less the icon's room; T,
// the measured text; and the icon chosen. The flags stay in FCaptionFlags. With Measuring set the
// margins are worked into R here; paintCaption passes false and applies them later as limits.
void TQvImageButton::CaptionLayout(RECT& R, bool Measuring, TPicture*& IconPicture, RECT& R2, RECT& T)
{
    const RECT c = ClientRect();
    R = c;
    // A centred caption is left alone by FTextOffset.
    if (FButtonCaptionAlignment == vcl::taLeftJustify) R.left += FTextOffset;
    else if (FButtonCaptionAlignment == vcl::taRightJustify) R.right -= FTextOffset;
    if (Measuring) {
        R.left = std::max(c.left + FTextLeftMargin, R.left);
        R.right = std::min(c.right - FTextRightMargin, R.right);
        if (FTextAlignY == vcl::taAlignTop) {
            // An icon aligned to the text's bottom with a negative offset hangs out below it: an
            // offset of -6 needs 6 pixels. Room is the larger of that and the bottom margin. Upper
            // and lower room are both added to R.top, so the bottom of the measured T covers them
            // together.
            const int k = FIconVisible && FIconAlignY == vcl::taAlignBottom && FIconAlignYByText && FIconOffsetY < 0 ? -FIconOffsetY : 0;
            R.top += std::max({FTextTopMargin, FTextTopOffset, 0}) + std::max(FTextBottomMargin, k);
        } else if (FTextAlignY == vcl::taAlignBottom) {
            // The mirror case, an icon that rises above the text.
            const int k = FIconVisible && FIconAlignY == vcl::taAlignTop && FIconAlignYByText && FIconOffsetY < 0 ? -FIconOffsetY : 0;
            R.top += std::max({FTextTopOffset, FTextBottomMargin, 0}) + std::max(FTextTopMargin, k);
        } else {
            R.top += std::max(FTextTopMargin, 0) + FTextBottomMargin;
        }
    }
    // Without accelerators an ampersand is an ordinary character and takes up width; with them it
    // is swallowed and marks the next letter.
    UINT f = FShowAccelChar ? 0 : UINT(DT_NOPREFIX);
    if (canvasGlows(Canvas())) f |= DT_SHADOWGLOW;
    f |= FWordWrap ? UINT(DT_WORDBREAK | DT_EDITCONTROL | DT_NOCLIP) : UINT(DT_SINGLELINE | DT_NOCLIP);
    IconPicture = nullptr;
    R2 = R;
    if (FIconVisible) {
        IconPicture = StateIcon();
        // A disabled button without its own icon shows the normal one in gray, so the room
        // reserved must be that of the normal icon.
        TPicture* sized = hasWidth(IconPicture) ? IconPicture : (FExpand ? FUpNormalIcon : FDnNormalIcon);
        const RECT i = IconPlacement(sized->Width(), sized->Height(), true);
        if (width(i) > 0) {
            // An icon at 10 to 26 with a text offset of 10 moves the left edge of a left-aligned
            // caption from 10 to 36. The maximum keeps an icon nearer the edge from widening the
            // block. A centred icon takes no room.
            if (FIconAlign == vcl::taLeftJustify)
                R2.left = std::max(i.right + (FButtonCaptionAlignment == vcl::taLeftJustify ? FTextOffset : 0), R2.left);
            else if (FIconAlign == vcl::taRightJustify)
                R2.right = std::min(i.left - (FButtonCaptionAlignment == vcl::taRightJustify ? FTextOffset : 0), R2.right);
        }
        // When centring ignores the icon, R keeps the whole button as its measure while R2 still
        // holds the narrower room. paintCaption centres in R and then limits by R2, so the caption
        // gives way only where it would run into the icon.
        if (Measuring || !(FTextAlignCenterIgnoreIcon && FButtonCaptionAlignment == vcl::taCenter)) R = R2;
    }
    FCaptionFlags = f;
    T = R;
    DrawTextLimited(FTextMaxLine, f, FCaption, T);
}

// [SECTION] placement and drawing of the caption --------------------------------------------------
void TQvImageButton::paintCaption(TPicture*& IconPicture)
{
    TCanvas* canvas = Canvas();
    const RECT c = ClientRect();
    RECT r{}, r2{}, t{};
    CaptionLayout(r, false, IconPicture, r2, t);
    UINT f = FCaptionFlags;
    FFoundTextEllipsis = false; // this layout's finding
    const int lh = FLineHeight;
    const bool top = FTextAlignY == vcl::taAlignTop, bottom = FTextAlignY == vcl::taAlignBottom,
               vcenter = FTextAlignY == vcl::taVerticalCenter;
    const TAlignment align = FButtonCaptionAlignment;

    const int minLeft = std::max({c.left + FTextLeftMargin, r.left, r2.left});
    const int maxRight = std::min({c.right - FTextRightMargin, r.right, r2.right});
    int minTop = c.top + FTextTopMargin;
    // A negative margin lets the text go beyond r, a positive one holds it inside: -5 gives a
    // limit of -5, 5 gives 5. The horizontal limits have no such case and do not go beyond r.
    minTop = FTextTopMargin < 0 ? std::min(minTop, r.top) : std::max(minTop, r.top);
    int maxBottom = c.bottom - FTextBottomMargin;
    maxBottom = FTextBottomMargin < 0 ? std::max(maxBottom, r.bottom) : std::min(maxBottom, r.bottom);
    FMinLeft = minLeft;
    FMaxRight = maxRight;
    FMinTop = minTop;
    FMaxBottom = maxBottom;
    int lines = FTextMaxLine;
    bool cutLeft = false, cutRight = false;
    RECT d{};
    // A positive offset leads away from the edge the text is aligned to, so it moves a
    // bottom-aligned caption up.
    const int offset = bottom ? -FTextTopOffset : FTextTopOffset;
    HDC dc = canvas->Handle();

    // Narrowing a wrapped caption may add lines, so its height and vertical place have to be found
    // again. A single line keeps its height and needs none of this.
    auto remeasure = [&] {
        if (!FWordWrap) return;
        RECT m{minLeft, r.top, maxRight, r.bottom};
        DrawTextLimited(lines, f, FCaption, m);
        d.right = m.right;
        if (bottom) moveY(m, r.bottom - height(m));
        else if (vcenter) moveY(m, r.top + (height(r) - height(m)) / 2);
        t.top = m.top;
        t.bottom = m.bottom;
    };
    // Pulls a block of fixed height inside the vertical limits.
    auto pullInside = [&](RECT& b) {
        // If the block is too high for both limits, a bottom-aligned one keeps to the lower limit
        // and the others to the upper one. A top-aligned block may go on past maxBottom.
        if (bottom) {
            if (b.bottom > maxBottom) moveY(b, maxBottom - height(b));
            else if (b.top < minTop) moveY(b, minTop);
        } else if (b.top < minTop) {
            moveY(b, minTop);
        } else if (vcenter && b.bottom > maxBottom) {
            moveY(b, maxBottom - height(b));
        }
    };
    // Rebuilds t from a line count instead of a measurement. Two lines of 16 centred in 0 to 60
    // start at 14; an offset of 6 makes that 20 to 52.
    auto placeLines = [&](int n) {
        const int h = n * lh;
        if (bottom) t.top = r.bottom - h;
        else if (vcenter) t.top = r.top + (height(r) - h) / 2;
        else t.top = r.top;
        t.bottom = t.top + h;
        OffsetRect(&t, 0, offset);
    };

    // Each round places the block, applies the limits and, for wrapped text shortened by height,
    // counts the lines that fit. A second round is needed only if that count differs from the
    // limit the block was measured with; other captions leave after the first round.
    for (int round = 0; round < PlacementRounds; ++round) {
        // 1. The measured block in R.
        if (bottom) moveY(t, r.bottom - height(t));
        else if (vcenter) moveY(t, r.top + (height(r) - height(t)) / 2);
        if (align == vcl::taRightJustify) moveX(t, r.right - width(t));
        else if (align == vcl::taCenter) moveX(t, r.left + (width(r) - width(t)) / 2);
        // 2.
        d = t;
        // From here t spans the full block, so that the DT_ alignment flags have room to work in,
        // while d keeps the width of the text.
        t.left = r.left;
        t.right = r.right;
        // 3., 4. Horizontal limits.
        if (d.right > maxRight) {
            cutRight = true;
            moveX(d, maxRight - width(d));
            if (d.left < minLeft) {
                cutLeft = true;
                d.left = minLeft;
                remeasure();
            }
        }
        // A text of 32 centred in 200 starts at 84; a left margin of 100 pushes it to 100 without
        // cutting it.
        if (d.left < minLeft) {
            cutLeft = true;
            moveX(d, minLeft);
            if (d.right > maxRight) {
                cutRight = true;
                d.right = maxRight;
                remeasure();
            }
        }
        // 5., 6. Vertical limits.
        OffsetRect(&t, 0, offset);
        // A wrapped caption that is not shortened by height may stay above minTop when
        // bottom-aligned, and below maxBottom when centred. A single line is moved inside and, if
        // still too high, trimmed.
        const bool byHeight = FEllipsisByHeight || !FWordWrap;
        if (bottom) {
            if (t.bottom > maxBottom) {
                moveY(t, maxBottom - height(t));
                if (!FWordWrap && t.top < minTop) t.top = minTop;
            }
            if (byHeight && t.top < minTop) {
                moveY(t, minTop);
                if (!FWordWrap && t.bottom > maxBottom) t.bottom = maxBottom;
            }
        } else if (t.top < minTop) {
            moveY(t, minTop);
            if (!FWordWrap && t.bottom > maxBottom) t.bottom = maxBottom;
        } else if (byHeight && vcenter && t.bottom > maxBottom) {
            moveY(t, maxBottom - height(t));
            if (!FWordWrap && t.top < minTop) t.top = minTop;
        }
        // 7., 8.
        d.top = t.top;
        d.bottom = t.bottom;
        f &= ~UINT(DT_NOCLIP);
        // With other settings the line count does not depend on the height, so one round settles
        // the place.
        if (!(FWordWrap && FEllipsisByHeight)) break;
        // 9. How high the caption comes out in the block.
        const int h = LayoutTextHeight(dc, FCaption, d, f | DT_END_ELLIPSIS);
        if (t.top >= minTop && t.top + h <= maxBottom) break;
        // 10., 11. Whole lines that fit.
        int n = std::max((std::min(t.top + h, maxBottom) - std::max(t.top, minTop)) / lh, 1);
        // n is a whole number of lines, at least 1: 40 pixels between the limits with lines of 16
        // give 2. The move only undoes this round's placement, which the next one makes afresh.
        moveY(t, r.top);
        // The block was measured for this very count, so another round would bring nothing new. It
        // is rebuilt from whole lines and, if offset or limits still cut into it, reduced once
        // more.
        if (n == lines) {
            placeLines(n);
            pullInside(t);
            if (n * lh > lh && (t.top < minTop || t.bottom > maxBottom)) {
                n = std::max((std::min(t.bottom, maxBottom) - std::max(t.top, minTop)) / lh, 1);
                placeLines(n);
            }
            if (bottom && t.bottom > maxBottom) moveY(t, maxBottom - height(t));
            if (t.top < minTop) moveY(t, minTop);
            d.top = t.top;
            d.bottom = t.bottom;
            break;
        }
        // 12. Measure again for N lines.
        lines = n;
        DrawTextLimited(n, f | DT_NOCLIP, FCaption, t);
    }

    // Drawing the caption.
    SetBkMode(dc, TRANSPARENT);
    // Aligns the lines inside the block. The block itself was placed by FButtonCaptionAlignment,
    // so the two can differ.
    f |= AlignFlag(FTextWarpAlign);
    RECT one = t;
    d.top = t.top;
    d.bottom = t.bottom;
    String s = FCaption;
    // The layout hands back the text as it would be shown; any difference from the caption means
    // that it was shortened.
    if (FWordWrap && FEllipsisByHeight) {
        s = LayoutModifiedText(dc, FCaption, d, f | DT_END_ELLIPSIS | DT_MODIFYSTRING);
        if (s != FCaption) FFoundTextEllipsis = true;
    }
    RECT e = d;
    DrawLabelText(dc, s, e, (f | DT_END_ELLIPSIS | DT_CALCRECT) & ~UINT(DT_RIGHT | DT_CENTER));
    const bool ellipsis = FFoundTextEllipsis;
    // Keeps the shown extent inside the limits and notes the side, since the branches below narrow
    // t on exactly the sides that were cut.
    auto pullE = [&] {
        if (e.right > maxRight) {
            cutRight = true;
            moveX(e, maxRight - width(e));
        }
        if (e.left < minLeft) {
            cutLeft = true;
            moveX(e, minLeft);
        }
    };
    // The drawing aligns the lines within t, so t must be narrowed until that alignment lands on
    // e. For a text of 32 centred in 0 to 200, e is 84 to 116; with lines flush left, t has to
    // start at 84.
    if (align == vcl::taRightJustify) {
        moveX(e, t.right - width(e));
        pullE();
        if (cutRight || ellipsis) t.right = e.right;
        if (cutLeft || ellipsis || FTextWarpAlign != vcl::taRightJustify) t.left = e.left;
    } else if (align == vcl::taCenter) {
        moveX(e, t.left + (width(t) - width(e)) / 2);
        pullE();
        if (cutRight || ellipsis) t.right = e.right;
        if (cutLeft || ellipsis) t.left = e.left;
        if (!ellipsis) {
            if (FTextWarpAlign == vcl::taLeftJustify) t.left = e.left;
            else if (FTextWarpAlign == vcl::taRightJustify) t.right = e.right;
            else if (cutLeft || cutRight) {
                t.left = e.left;
                t.right = e.right;
            }
        }
    } else {
        if (cutRight || ellipsis) t.right = e.right;
        if (cutLeft || ellipsis) t.left = e.left;
    }
    if (FTextWarpAlign == vcl::taRightJustify && align == vcl::taLeftJustify) t.right = e.right;
    // For a left-aligned block, centring means centring the lines within the text's own width, not
    // across the whole button.
    if (FTextWarpAlign == vcl::taCenter) {
        if (align == vcl::taLeftJustify) t.right = e.right;
        else if (!cutLeft && !cutRight && !ellipsis) moveX(e, t.left + (width(t) - width(e)) / 2);
    }
    RECT o = t;
    UINT format = f | DT_END_ELLIPSIS;
    if (!FFoundTextEllipsis) format |= DT_NOCLIP;
    int saved = 0;
    // This text is not shortened, so the rows from maxBottom - 1 down are taken out of the clip
    // region instead. The saved state is restored after drawing, or the icon and check box would
    // be clipped as well.
    if (FWordWrap && !FEllipsisByHeight && o.bottom > maxBottom) {
        saved = SaveDC(dc);
        ExcludeClipRect(dc, c.left, maxBottom - 1, c.right, c.bottom);
    }
    // The extent without wrapping is the yardstick for the two findings at the end: whether a
    // single line was cut, and whether the text broke into several.
    DrawLabelText(dc, FCaption, one, ((f & ~UINT(DT_WORDBREAK)) | DT_CALCRECT | DT_NOCLIP) & ~UINT(DT_RIGHT | DT_CENTER));
    bool hidden = false;
    if (FAutoHideText) {
        // An empty caption has no first character: nothing to show.
        if (FCaption.empty()) hidden = true;
        else {
            // The least worth showing is the first letter with its dots. If even that is wider
            // than e, the caption is dropped and e collapses to width 0.
            const int least = canvas->TextWidth(FCaption.substr(0, 1) + u"...");
            hidden = width(e) < least || e.right > maxRight;
        }
        if (hidden) e.right = e.left;
    }
    if (o.right > maxRight) {
        o.right = maxRight;
        format &= ~UINT(DT_NOCLIP);
        e.right = std::min(e.right, maxRight);
    }
    int drawnHeight = 0;
    if (!hidden) {
        // Both calls give the height of the text, so the findings below are filled in while
        // measuring too.
        if (FBoundsAdjusting) drawnHeight = LayoutTextHeight(dc, FCaption, o, format);
        else drawnHeight = DrawLabelText(dc, FCaption, o, format);
    }
    if (saved) RestoreDC(dc, saved);
    e.bottom = e.top + drawnHeight;
    FFoundTextDrawLine = drawnHeight / lh;
    // A single line of 26 characters at 8 pixels is 208 wide; with d held to 80 it must have been
    // cut. Wrapped text was judged above by comparing strings.
    if (!FFoundTextEllipsis) FFoundTextEllipsis = !FWordWrap && width(d) < width(one);
    FFoundTextWordBreak = height(one) < height(t);
    FLastTextRect = e;
}

// [SECTION] paint ---------------------------------------------------------------------------------
bool TQvImageButton::paintHoverFade(const RECT& C)
{
    // The picture being entered lies underneath and the one being left is blended on top with 255
    // - FAniAlpha, so it fades as the level rises. ibeDouble also blends the lower picture, by
    // FAniAlpha. If either picture is missing the answer is false, and Paint draws the plain
    // background.
    TPicture* over = FImageOver;
    TPicture* normal = FImageNormal;
    vcl::TGraphic* overG = FMemImageOver ? FMemImageOver.get() : over->Graphic();
    vcl::TGraphic* normalG = FMemImageNormal ? FMemImageNormal.get() : normal->Graphic();
    if (!overG || overG->Empty() || !normalG || normalG->Empty()) return false;
    vcl::TGraphic* first = FAniState == ibaMouseEnter ? overG : normalG;
    vcl::TGraphic* second = FAniState == ibaMouseEnter ? normalG : overG;
    BLENDFUNCTION b1{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, b2{AC_SRC_OVER, 0, BYTE(255 - FAniAlpha), AC_SRC_ALPHA};
    if (FHoverEffect == ibeDouble) b1.SourceConstantAlpha = FAniAlpha;
    DrawGraphicBlend(&b1, Canvas(), first, C, FImageOption);
    DrawGraphicBlend(&b2, Canvas(), second, C, FImageOption);
    return true;
}

// Redraws the mask only when the size has changed or FMemImageRangeStale is set, since Paint calls
// this for each frame. If the bitmap cannot be created the flag stays as it is, and a later paint
// tries again.
void TQvImageButton::renderHitMask(const RECT& C)
{
    const int w = width(C), h = height(C);
    if (!FMemImageRange) FMemImageRange = TPngImage::CreateBlank(PngColorTypeRGB, 8, 1, 1, true);
    if (!FMemImageRange) return;
    const bool resized = FMemImageRange->Width() != w || FMemImageRange->Height() != h;
    if (!resized && !FMemImageRangeStale) return;
    if (resized) FMemImageRange->Resize(w, h);
    // Clears the former mask first, as the new picture may leave parts of it uncovered.
    FMemImageRange->FillRect(RECT{0, 0, w, h}, 0);
    if (vcl::TCanvas* mc = FMemImageRange->Canvas()) {
        DrawGraphicDesign(mc, FImageRange->Graphic(), RECT{0, 0, w, h}, FImageOption);
    }
    FMemImageRangeStale = false;
}

// FImageBusy gives the size and FImageBusyGp is what is drawn, so both must be there. Turning
// about the picture's own centre keeps it in place: 30 x 6 in a 60 x 60 button turns about (30,
// 30).
void TQvImageButton::paintBusyImage()
{
    if (!FBusyState || !FImageBusy->Graphic() || FImageBusy->Graphic()->Empty() || !FImageBusyGp) return;
    const int w = FImageBusy->Width(), h = FImageBusy->Height();
    const RECT dst{(Width() - w) / 2, (Height() - h) / 2, (Width() - w) / 2 + w, (Height() - h) / 2 + h};
    if (width(dst) <= 0 || height(dst) <= 0) return;
    win::gdiplus::Graphics g(Canvas()->Handle());
    g.SetSmoothingMode(win::gdiplus::SmoothingModeNone);
    g.SetInterpolationMode(win::gdiplus::InterpolationModeBilinear);
    g.SetCompositingQuality(win::gdiplus::CompositingQualityDefault);
    win::gdiplus::Matrix m;
    m.RotateAt(FBusyRotate, dst.left + w / 2.0f, dst.top + h / 2.0f);
    g.SetTransform(m);
    g.DrawImage(FImageBusyGp.get(), float(dst.left), float(dst.top), float(w), float(h));
    g.ResetTransform();
}

void TQvImageButton::DrawIcon(TPicture* Picture)
{
    if (!FIconVisible) return;
    TPicture* normal = FExpand ? FUpNormalIcon : FDnNormalIcon;
    vcl::TGraphic* image = nullptr;
    // Owns the gray copy until the end of the method; image points into it and must still be valid
    // at the Draw.
    TPngHolder gray;
    if (Enabled()) {
        if (hasWidth(Picture)) image = Picture->Graphic();
        else if (hasWidth(normal)) image = normal->Graphic();
    } else if (hasWidth(Picture)) {
        image = Picture->Graphic();
    } else if (hasWidth(normal)) {
        gray = GrayCopyOf(normal->Graphic());
        image = gray.get();
    }
    if (!image) return;
    const RECT i = IconPlacement(image->Width(), image->Height(), false);
    Canvas()->Draw(i.left, i.top, image);
}

void TQvImageButton::drawCheckBox(const RECT& TextRect)
{
    if (!FShowCheckBox) return;
    TPicture* p = CheckBoxPicture();
    // The rectangle is stored even if the picture has no size and nothing is drawn.
    FLastCheckBoxRect = CalcCheckBoxRect(TextRect, p->Width(), p->Height());
    if (p->Width() > 0 && p->Height() > 0) Canvas()->Draw(FLastCheckBoxRect.left, FLastCheckBoxRect.top, p->Graphic());
}

void TQvImageButton::DrawButtonTo(win::HDC DC, int X, int Y)
{
    // The draw buffer holds what the form shows, blank while the hook takes the button's paints:
    // this pass paints anew, and leaves no stamp by which the form would show its picture.
    struct TPass {
        TQvImageButton* b;
        ~TPass()
        {
            // In the destructor, so that the flag is also cleared when DrawTo leaves by an
            // exception. Left set, it would keep Paint from ever asking the hook again.
            b->FShadowDrawing = false;
            if (b->AllSkin()) b->AllSkin()->SetDrawBufferTk(0);
        }
    } pass{this};
    FShadowDrawing = true;
    if (AllSkin()) AllSkin()->SetDrawBufferTk(0);
    DrawTo(DC, X, Y);
}

// Draws from back to front: background, hit mask, caption, icon, busy picture, check box. The
// caption comes before icon and check box because both may be placed by FLastTextRect. While
// FBoundsAdjusting is set only the caption's layout runs, and nothing is handed to the hook. A
// hook that returns true has taken over the paint.
void TQvImageButton::Paint()
{
    TCanvas* canvas = Canvas();
    if (FShadowPaintHook && !FShadowDrawing && !FBoundsAdjusting && FShadowPaintHook(this, canvas->Handle())) return;
    canvas->SetFont(Font());
    if (FOnPaint) FOnPaint(this);
    canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    FLineHeight = CanvasLineHeightOf(canvas);
    const RECT c = ClientRect();

    // The background of the state.
    vcl::TGraphic* b = nullptr;
    // The first match wins. Down counts only with the mouse over the button, so a press dragged
    // off it shows another picture. Mouse-over yields to disabled and selected, and a state
    // without a picture falls through to the later choices.
    const bool enabled = Enabled();
    if (FButtonState == ibsDown && FIsMouseOver && hasWidth(FImageDown)) b = FImageDown->Graphic();
    else if (FIsMouseOver && hasWidth(FImageOver) && enabled && FButtonState != ibsSelected)
        b = FMemImageOver ? FMemImageOver.get() : FImageOver->Graphic();
    else if (FButtonState == ibsDisabled && hasWidth(FImageDisabled)) b = FImageDisabled->Graphic();
    else if (FButtonState == ibsSelected && hasWidth(FImageSelected)) b = FImageSelected->Graphic();
    else if (FExpand && hasWidth(FExpandImage)) b = FExpandImage->Graphic();
    else b = FMemImageNormal ? FMemImageNormal.get() : FImageNormal->Graphic();

    // The caption's colour of the state.
    vcl::TColor color = vcl::clDefault;
    switch (FButtonState) {
    // clDefault stands for leaving the font's colour alone. Hover goes before checked here, while
    // a selected button without its own colour uses the checked one.
    case ibsNormal: color = FIsMouseOver ? FFontHoverColor : Checked() ? FFontCheckedColor : vcl::clDefault; break;
    case ibsDown: color = FFontDownColor; break;
    case ibsDisabled: color = FFontDisabledColor; break;
    case ibsSelected: color = FFontSelectedColor != vcl::clDefault ? FFontSelectedColor : Checked() ? FFontCheckedColor : vcl::clDefault; break;
    case ibsBusy: break;
    }
    if (color != vcl::clDefault) canvas->Font()->SetColor(color);

    if (!FBoundsAdjusting) {
        const bool designing = IsDesigning();
        if (designing && !hasWidth(FImageNormal)) {
            canvas->Pen()->SetStyle(vcl::psDash);
            canvas->Pen()->SetMode(vcl::pmNot);
            canvas->Brush()->SetStyle(vcl::bsClear);
            canvas->Rectangle(c);
        }
        const bool fading = (FAniState == ibaMouseEnter || FAniState == ibaMouseLeave) && !designing && enabled;
        // The plain background is also the fallback for a fade that could not be drawn.
        if (!(fading && paintHoverFade(c)) && b) DrawGraphicDesign(canvas, b, c, FImageOption);
        if (!designing && FImageRange->Graphic() && !FImageOption->Empty()) renderHitMask(c);
        if (OnPaintImage) OnPaintImage(this);
    }
    // The drawing above and the OnPaintImage handler may have touched the canvas, so handle and
    // font are made valid again before the text is measured.
    canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    TPicture* icon = nullptr;
    // Hands out the icon for which the caption made room, so DrawIcon draws the same one.
    paintCaption(icon);
    if (!FBoundsAdjusting) {
        DrawIcon(icon);
        paintBusyImage();
        drawCheckBox(FLastTextRect);
        if (OnPaintEnd) OnPaintEnd(this);
    }
}

} // namespace qv
