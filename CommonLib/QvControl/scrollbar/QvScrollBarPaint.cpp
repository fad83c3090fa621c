// TQvScrollBarEx painting: the colour, the background pictures, then each part through
// DoDrawControl (pictures, or the system's arrows and a flat bevelled thumb).

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

namespace {
// Inverted rects count as empty too, so a part whose space has shrunk below zero is skipped like
// one of zero size.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Blends channel by channel in 256ths, rounding down. With 100 at weight 96 and 180 at weight 159
// the result is 38220 / 256 = 149. The weights must not add up to more than 256, or a bright
// channel passes 255 and the mask wraps it to a dark one.
win::COLORREF Mix(win::COLORREF a, int wa, win::COLORREF b, int wb)
{
    auto ch = [&](int shift) { return ((int((a >> shift) & 0xFF) * wa + int((b >> shift) & 0xFF) * wb) / 256) & 0xFF; };
    return win::COLORREF(ch(0) | (ch(8) << 8) | (ch(16) << 16));
}
} // namespace

void TQvScrollBarEx::drawPicture(vcl::TCanvas* Canvas, vcl::TPicture* Picture, const RECT& Rect, TDesignRect* Option)
{
    // Callers hand over pictures without checking them first; one with no graphic simply draws
    // nothing.
    if (!Picture->Graphic() || Empty(Rect)) return;
    if (Option && !Option->Empty()) StretchDrawDesign(Canvas, Rect, Option, Picture->Graphic());
    else DrawGraphicDesign(Canvas, Picture->Graphic(), Rect, nullptr);
}

void TQvScrollBarEx::Paint()
{
    vcl::TCanvas* c = Canvas();
    const RECT client{0, 0, m_width, m_height};
    // clNone leaves the pixels beneath untouched. TQvScrollBar sets its inner bar to clNone so
    // that the wrapper's own fill shows through.
    if (m_color != vcl::clNone) {
        vcl::TColor fill = m_color;
        // These two values stand for the parent's colour here; without a parent they go to the
        // brush as they are.
        if ((fill == vcl::clBackground || fill == vcl::clDefault) && m_parent) fill = m_parent->Color();
        c->Brush()->SetStyle(vcl::bsSolid);
        c->Brush()->SetColor(fill);
        c->FillRect(client);
    }
    // Background: the end caps, then the middle between them.
    vcl::TPicture* bg = Picture(piScrollBg);
    // The middle picture decides for the whole background: while it has no width, the end caps are
    // not drawn either, even if they are set.
    if (bg->Width() >= 1) {
        const int w = thickness(), len = length();
        // Keeps a picture at its own width across the bar when FAutoCenter is on, otherwise
        // stretches it over the full thickness. In a bar 17 thick, a picture 11 wide starts at (17
        // - 11) / 2 = 3 and ends at 14.
        auto centred = [&](const vcl::TPicture* p, int from, int to) {
            const int pw = across(p);
            if (FAutoCenter && pw > 0) return partRect((w - pw) / 2, from, (w - pw) / 2 + pw, to);
            return partRect(0, from, w, to);
        };
        vcl::TPicture* top = Picture(piScrollBgTop);
        vcl::TPicture* bottom = Picture(piScrollBgBottom);
        const int topLen = along(top), bottomLen = along(bottom);
        drawPicture(c, top, centred(top, 0, topLen), nullptr);
        drawPicture(c, bottom, centred(bottom, len - bottomLen, len), nullptr);
        drawPicture(c, bg, centred(bg, topLen, len - bottomLen), FAllSkinImage->ScrollBg_Option());
    }
    // The two spaces are passed on without an emptiness test, so an OnDrawControl handler must be
    // ready for an empty rect here.
    DoDrawControl(c, spRightSpace, PartState(spRightSpace), FSpaceRight);
    DoDrawControl(c, spLeftSpace, PartState(spLeftSpace), FSpaceLeft);
    if (!Empty(FTrackBtn)) DoDrawControl(c, spTrack, PartState(spTrack), FTrackBtn);
    if (FAllowArrow) {
        if (!Empty(FRightBtn)) DoDrawControl(c, spRightBtn, PartState(spRightBtn), FRightBtn);
        if (!Empty(FLeftBtn)) DoDrawControl(c, spLeftBtn, PartState(spLeftBtn), FLeftBtn);
    }
    // Runs after the last part, so whatever the handler draws lies on top of the finished bar.
    if (OnPaintEnd) OnPaintEnd(this);
}

// Offers the part to OnDrawControl first and falls back to the built-in drawing when the handler
// asks for it by setting defaultDraw.
void TQvScrollBarEx::DoDrawControl(vcl::TCanvas* Canvas, TScrollBarPos Part, TButtonState State, const RECT& Rect)
{
    if (OnDrawControl) {
        // Starts as false: a handler that leaves it alone has taken over the part, and nothing
        // more is drawn for it.
        bool defaultDraw = false;
        OnDrawControl(Canvas, Part, Rect, State, defaultDraw);
        if (!defaultDraw) return;
    }
    switch (Part) {
    case spLeftBtn:
    case spRightBtn: drawArrow(Canvas, Part, State, Rect); break;
    case spTrack: drawThumb(Canvas, State, Rect); break;
    default: break; // the spaces show the background
    }
    // With FOwnerDraw the handler gets a second call to draw over the finished part. It can tell
    // the calls apart by the incoming defaultDraw, false before and true after; the value it
    // leaves this time is not read.
    if (FOwnerDraw && OnDrawControl) {
        bool defaultDraw = true;
        OnDrawControl(Canvas, Part, Rect, State, defaultDraw);
    }
}

void TQvScrollBarEx::drawArrow(vcl::TCanvas* Canvas, TScrollBarPos Part, TButtonState State, const RECT& Rect)
{
    const bool left = Part == spLeftBtn;
    vcl::TPicture* normal = Picture(left ? piBtnLeft : piBtnRight);
    vcl::TPicture* hot = Picture(left ? piBtnLeftHot : piBtnRightHot);
    // The normal picture chooses between pictures and system arrows; a hot picture alone does not
    // switch the system arrow off.
    if (normal->Width() > 0) {
        // The hot picture serves both bsUp and bsDown. Without one, those states fall back to the
        // normal picture.
        vcl::TPicture* p = (State == bsUp || State == bsDown) && hot->Width() > 0 ? hot : normal;
        drawPicture(Canvas, p, Rect, nullptr);
        return;
    }
    // In a vertical bar the "left" button is the upper one.
    win::UINT kind = vertical() ? (left ? win::DFCS_SCROLLUP : win::DFCS_SCROLLDOWN)
                                : (left ? win::DFCS_SCROLLLEFT : win::DFCS_SCROLLRIGHT);
    switch (State) {
    case bsUp: kind |= win::DFCS_HOT; break;
    case bsDisabled: kind |= win::DFCS_INACTIVE; break;
    case bsDown: kind |= win::DFCS_PUSHED | win::DFCS_FLAT | win::DFCS_HOT; break;
    case bsExclusive: break;
    }
    // DrawFrameControl takes a pointer to a writable RECT, so it gets a copy of the const
    // argument.
    RECT r = Rect;
    win::DrawFrameControl(Canvas->Handle(), &r, win::DFC_SCROLL, kind);
}

void TQvScrollBarEx::drawThumb(vcl::TCanvas* Canvas, TButtonState State, const RECT& R)
{
    if (R.right - R.left <= 0 || R.bottom - R.top <= 0) return;
    // Here bsDisabled takes the hot pictures as well, unlike in drawArrow; bsExclusive is the one
    // state that keeps the normal set.
    const bool useHot = State != bsExclusive;
    auto pick = [&](TPictureIndex normal, TPictureIndex hot) {
        vcl::TPicture* h = Picture(hot);
        return useHot && h->Width() > 0 ? h : Picture(normal);
    };
    vcl::TPicture* center = pick(piTrack, piTrackHot);
    // Tests the normal centre, not the picked one, so a bar does not change between pictures and
    // the flat thumb as its state changes.
    if (Picture(piTrack)->Width() <= 0) {
        drawFlatThumb(Canvas, State, R);
        return;
    }
    vcl::TPicture* top = pick(piTrackTop, piTrackTopHot);
    vcl::TPicture* bottom = pick(piTrackBottom, piTrackBottomHot);
    const int from = rectAlongFrom(R), to = rectAlongTo(R);
    const int acrossFrom = vertical() ? R.left : R.top, acrossTo = vertical() ? R.right : R.bottom;
    const bool centre = FAutoSize || FAutoCenter;
    auto place = [&](const vcl::TPicture* p, int a, int b) {
        const int pw = across(p);
        if (centre && pw > 0) {
            const int l = acrossFrom + (acrossTo - acrossFrom - pw) / 2;
            return partRect(l, a, l + pw, b);
        }
        return partRect(acrossFrom, a, acrossTo, b);
    };
    // The middle is measured from the normal caps, so it stays in place when hot caps of another
    // length are shown. A thumb from 20 to 60 with caps of 6 has its middle from 26 to 54.
    const int midFrom = from + along(Picture(piTrackTop));
    // When the caps do not fit, the max gives an empty middle instead of an inverted one: from 20
    // to 28 with caps of 6, both ends become 26.
    const int midTo = std::max(midFrom, to - along(Picture(piTrackBottom)));
    drawPicture(Canvas, center, place(Picture(piTrack), midFrom, midTo), FAllSkinImage->Track_Option());
    // The caps follow the middle so that they cover it where a hot cap is longer than the normal
    // one.
    drawPicture(Canvas, top, place(top, from, from + along(top)), nullptr);
    drawPicture(Canvas, bottom, place(bottom, to - along(bottom), to), nullptr);
}

// Builds the bevel from nested fills, where each smaller one leaves a one-pixel edge of the one
// before. For R = 0,0,17,30 the frame keeps the outer ring, dark keeps column 15 and row 28, light
// keeps column 1 and row 1, and the face fills 2,2 to 15,28.
void TQvScrollBarEx::drawFlatThumb(vcl::TCanvas* Canvas, TButtonState State, const RECT& R)
{
    const win::COLORREF face = vcl::ColorToRGB(State == bsExclusive ? vcl::clBtnShadow : vcl::clActiveBorder);
    const win::COLORREF frame = vcl::ColorToRGB(vcl::clWindowFrame);
    const win::COLORREF light = win::COLORREF(AdjustColorBrightness(vcl::TColor(face), 24));
    const win::COLORREF dark = Mix(frame, 96, face, 159);
    const win::COLORREF grip = win::COLORREF(AdjustColorBrightness(vcl::TColor(face), -24));
    vcl::TBrush* brush = Canvas->Brush();
    brush->SetStyle(vcl::bsSolid);
    auto fill = [&](RECT r, win::COLORREF color) {
        // On a very small thumb the inset rects turn inside out; they are dropped here.
        if (r.right <= r.left || r.bottom <= r.top) return;
        brush->SetColor(vcl::TColor(color));
        Canvas->FillRect(r);
    };
    fill(R, frame);
    RECT in{R.left + 1, R.top + 1, R.right - 1, R.bottom - 1};
    fill(in, dark);                                                 // bottom and right bevel
    fill(RECT{in.left, in.top, in.right - 1, in.bottom - 1}, light); // top and left bevel
    RECT face2{in.left + 1, in.top + 1, in.right - 1, in.bottom - 1};
    fill(face2, face);
    // Grip lines around the middle: strips two pixels thick, light above, darker below.
    const int len = vertical() ? face2.bottom - face2.top : face2.right - face2.left;
    const int m = vertical() ? (face2.top + face2.bottom) / 2 : (face2.left + face2.right) / 2;
    // Offsets of the strips from the middle, with one free pixel between strips. Four strips reach
    // from m - 5 to m + 5, which is 11 pixels and just fits the smallest face that passes len >
    // 10; two strips need 5.
    const int offsets4[] = {-5, -2, 1, 4};
    const int offsets2[] = {-2, 1};
    const int* offs = len > 10 ? offsets4 : offsets2;
    const int n = len > 10 ? 4 : 2;
    for (int i = 0; i < n; ++i) {
        const int at = m + offs[i];
        if (vertical()) {
            const int l = R.left + 2, r = R.right - 2;
            fill(RECT{l, at, r, at + 1}, light);
            fill(RECT{l, at + 1, r, at + 2}, grip);
        } else {
            const int h = R.bottom - R.top;
            // In a horizontal bar the grips leave a quarter of the height free at both ends: with
            // h = 17 they run from 4 to 13.
            const int t = R.top + h / 4, b = R.top + h - h / 4;
            fill(RECT{at, t, at + 1, b}, light);
            fill(RECT{at + 1, t, at + 2, b}, grip);
        }
    }
}

void TQvScrollBarEx::PaintDC(win::HDC DC)
{
    if (!DC) return;
    // Paint changes the brush and other settings of the DC; the save and restore pair gives it
    // back to the caller as it came.
    const int saved = win::SaveDC(DC);
    vcl::TControlCanvas* canvas = m_canvas.get();
    canvas->PaintOn(DC, [&] { Paint(); });
    win::RestoreDC(DC, saved);
}

} // namespace qv
