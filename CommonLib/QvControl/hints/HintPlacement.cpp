// Hint placement: the quadrant of the anchor, the side and corner (or centre) of the hint, flips,
// the calc-position hook, fitting into the work area with the arrow re-aimed or dropped.

#include "CommonLib/QvControl/hints/HintPlacement.h"

#include <algorithm>

namespace qv {

using win::RECT;

namespace {

constexpr int kMaxHookRounds = 4; // a hook that keeps changing ArrowHorz stops here

bool HasPicture(const win::SIZE& s) { return s.cx > 0 && s.cy > 0; }

struct Placer {
    const THintPlacementInput& in;
    THintPlacement out;
    RECT sf{};
    int W = 0, H = 0, TW = 0, TH = 0;
    int px = 0, py = 0, AW = 0, AH = 0;
    int aw = 0, ah = 0;
    bool horz = false;
    bool wantArrow = false;
    int x = 0, y = 0;
    RECT area{};

    explicit Placer(const THintPlacementInput& i) : in(i) {}

    void Arrows()
    {
        out.CanArrow = HasPicture(horz ? in.ArrowLeft : in.ArrowUp);
        out.CanArrowInversion = HasPicture(horz ? in.ArrowRight : in.ArrowDown);
        const win::SIZE first = horz ? in.ArrowLeft : in.ArrowUp, second = horz ? in.ArrowRight : in.ArrowDown;
        const win::SIZE s = HasPicture(first) ? first : second;
        aw = s.cx;
        ah = s.cy;
        out.ArrowWidth = aw;
        out.ArrowHeight = ah;
        wantArrow = in.ShowArrow;
        if (in.MaxHeight > 0 && H >= in.MaxHeight) {
            H = in.MaxHeight;
            TH = in.ShadowEnabled ? sf.top + H + sf.bottom : H;
            if (!horz && in.Monitor.Height() - ah <= H) wantArrow = false;
            if (horz && in.Monitor.Width() - aw <= W) wantArrow = false;
        }
    }

    void Side(int q)
    {
        out.ArrowUpLeft = q == 1 || (q == 2 && !horz) || (q == 3 && horz);
        out.ShowArrow = wantArrow && ((q == 1 || q == 2) ? out.CanArrow : out.CanArrowInversion);
        const bool tooSmall = horz ? (AH < ah + ah / 2 || H < 2 * ah) : (AW < aw + aw / 2 || W < 2 * aw);
        if (tooSmall) out.HintPosition = HP_Center;
    }

    void Place(int q)
    {
        const bool arrow = out.ShowArrow;
        int left = 0, top = 0;
        if (out.HintPosition == HP_Auto) {
            if (!horz) {
                int o = (AW - aw) / 2;
                if (W - W / 5 - aw / 2 < o + aw) o = (W - aw) / 2;
                const bool below = q == 1 || q == 2, atLeft = q == 1 || q == 3;
                x = atLeft ? px : px + AW - W;
                y = below ? py + AH + in.TipDownOffY + (arrow ? ah : 0) : py - H + in.TipUpOffY - (arrow ? ah : 0);
                left = atLeft ? o + sf.left - 1 : TW - o - aw - sf.right + 1;
                top = below ? 0 : TH - ah;
            } else {
                int o = (AH - ah) / 2;
                if (H - H / 5 - ah / 2 < o + ah) o = (H - ah) / 2;
                const bool right = q == 1 || q == 3, upper = q == 1 || q == 2;
                x = right ? px + AW + in.TipRightOffX + (arrow ? aw : 0) : px - W + in.TipLeftOffX - (arrow ? aw : 0);
                y = upper ? py : py + AH - H;
                left = right ? 0 : TW - aw;
                top = upper ? o + sf.top : TH - o - ah - sf.bottom;
            }
        } else if (!horz) {
            x = px - (W - AW) / 2;
            const bool below = q == 1 || q == 2;
            y = below ? py + AH + in.TipDownOffY + (arrow ? ah : 0) : py - H + in.TipUpOffY - (arrow ? ah : 0);
            top = below ? 0 : TH - ah;
            left = (W - aw) / 2 + sf.left;
        } else {
            y = py - (H - AH) / 2;
            const bool right = q == 1 || q == 3;
            x = right ? px + AW + in.TipRightOffX + (arrow ? aw : 0) : px - W + in.TipLeftOffX - (arrow ? aw : 0);
            left = right ? 0 : TW - aw;
            top = (H - ah) / 2 + sf.top;
        }
        out.ArrowRect = RECT{left, top, left + aw, top + ah};
        out.Mirror = horz ? (H - ah) / 2 < top + ah / 2 : (W - aw) / 2 < left + aw / 2;
    }

    // The arrow goes; the hint moves back by its height toward the anchor.
    void DropArrow()
    {
        if (!out.ShowArrow) return;
        out.ShowArrow = false;
        y += out.ArrowUpLeft ? -ah : ah;
    }

    void SetArrowLeft(int left)
    {
        out.ArrowRect.left = left;
        out.ArrowRect.right = left + aw;
        if (left - aw / 2 < sf.left || left + aw + aw / 2 > TW - sf.right) DropArrow();
    }

    void Fit()
    {
        if (x - sf.left < area.left) {
            x = area.left + sf.left;
            if (out.ShowArrow) SetArrowLeft(px + (AW - aw) / 2 - area.left);
        }
        if (x + W + sf.right > area.right) {
            x = area.right - W - sf.right;
            if (out.ShowArrow) SetArrowLeft(px + sf.left + (AW - aw) / 2 - x);
        }
        if (y + H + sf.bottom > area.bottom) {
            y = py - H + in.TipUpOffY;
            out.ArrowUpLeft = false;
            if (!out.CanArrowInversion) out.ShowArrow = false;
            if (out.ShowArrow) {
                y -= ah;
                out.ArrowRect.top = TH - ah;
                out.ArrowRect.bottom = TH;
            }
        }
        if (y - sf.top < area.top) {
            y = py + AH + in.TipDownOffY;
            out.ArrowUpLeft = true;
            if (!out.CanArrow) out.ShowArrow = false;
            if (out.ShowArrow) {
                y += ah;
                out.ArrowRect.top = 0;
                out.ArrowRect.bottom = ah;
            }
        }
    }

    void Clamp()
    {
        if (x < area.left) {
            DropArrow();
            x = area.left;
        }
        if (y < area.top) {
            out.ShowArrow = false;
            y = area.top;
        }
        if (x + W > area.right) {
            DropArrow();
            x = std::max(area.right - W, area.left);
        }
        if (y + H > area.bottom) {
            out.ShowArrow = false;
            y = std::max(area.bottom - H, area.top);
        }
    }

    THintPlacement Run()
    {
        W = in.W;
        H = in.H;
        horz = in.ArrowHorz;
        out.HintPosition = in.HintPosition;
        area = in.WorkArea;
        if (in.DefaultHint) {
            x = in.LastHintRect.left;
            y = in.LastHintRect.top;
            Clamp();
            return Done();
        }
        if (in.ShadowEnabled) sf = in.ShadowFrame;
        TW = sf.left + W + sf.right;
        TH = sf.top + H + sf.bottom;
        px = in.Anchor.left;
        py = in.Anchor.top;
        AW = in.Anchor.Width();
        AH = in.Anchor.Height();
        if (!in.ClipRect.IsEmpty()) {
            if (px < in.ClipRect.left) {
                AW -= in.ClipRect.left - px;
                px = in.ClipRect.left;
            }
            if (px + AW > in.ClipRect.right) AW = in.ClipRect.right - px;
        }
        win::POINT c{(in.Monitor.left + in.Monitor.right) / 2, (in.Monitor.top + in.Monitor.bottom) / 2};
        if (in.HasForm) c = win::POINT{in.FormRect.left + in.FormRect.Width() / 2, in.FormRect.top + in.FormRect.Height() / 2};
        const int r = px + AW / 2 >= c.x ? 1 : 0, u = py + AH / 2 < c.y ? 1 : 0;
        int q = 3 + r - 2 * u;
        if (!horz) {
            if (in.ArrowAutoUp && (q == 1 || q == 2)) q += 2;
            if (in.ArrowAutoDown && (q == 3 || q == 4)) q -= 2;
        } else {
            if (in.ArrowAutoUp && (q == 1 || q == 3)) q += 1;
            if (in.ArrowAutoDown && (q == 2 || q == 4)) q -= 1;
        }
        if (in.InnerShow && in.HasForm)
            area = RECT{in.FormRect.left, in.FormRect.top, in.FormRect.left + in.FormClientWidth, in.FormRect.top + in.FormClientHeight};
        const int px0 = px, py0 = py, aw0 = AW, ah0 = AH;
        for (int round = 0; round < kMaxHookRounds; ++round) {
            Arrows();
            Side(q);
            Place(q);
            if (horz) {
                if (x - sf.left < area.left && (q == 2 || q == 4)) --q;
                if (x + W + sf.right > area.right && (q == 1 || q == 3)) ++q;
            } else {
                if (y + H + sf.bottom > area.bottom && (q == 1 || q == 2)) q += 2;
                if (y - sf.top < area.top && (q == 3 || q == 4)) q -= 2;
            }
            if (out.HintPosition == HP_Center) q = -q;
            px = px0;
            py = py0;
            AW = aw0;
            AH = ah0;
            const bool before = horz;
            if (in.CalcPos) in.CalcPos(q, px, py, AW, AH, horz);
            if (q > 0) {
                out.HintPosition = HP_Auto;
            } else {
                out.HintPosition = HP_Center;
                q = -q;
            }
            if (q < 1 || q > 4) q = 1;
            if (horz == before) break;
        }
        Arrows();
        Side(q);
        Place(q);
        if (horz || in.AllowOutScreen) return Done();
        Fit();
        Clamp();
        return Done();
    }

    THintPlacement Done()
    {
        out.Rect = RECT{x, y, x + W, y + H};
        out.ArrowHorz = horz;
        return out;
    }
};

} // namespace

THintPlacement PlaceHintWindow(const THintPlacementInput& In) { return Placer(In).Run(); }

} // namespace qv
