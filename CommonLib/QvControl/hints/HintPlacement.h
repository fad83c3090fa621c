#pragma once
// Where a skinned hint window goes: beside its anchor (a control, a label's text, a cell), away
// from the nearer edge of its form or monitor, pointing at the anchor's middle with an arrow
// picture, turned to the other side when it would leave the work area and pushed inside it last.
// A pure function of its inputs, so every case can be tried without windows.

#include "platform/win/base/WinTypes.h"

#include <functional>

namespace qv {

enum TQvHintPosition { HP_Auto, HP_Center };

struct THintPlacementInput {
    win::RECT Anchor{};        // screen coordinates; all zero: the last hint rectangle's corner
    win::RECT LastHintRect{};  // the rectangle of the last activation
    int W = 0, H = 0;          // the content size
    bool DefaultHint = false;  // a plain hint: at LastHintRect's corner, only clamped
    bool ShadowEnabled = false;
    win::RECT ShadowFrame{};   // how far the shadow window reaches past each side
    // The reference form (the hint control's form) when there is one, in screen coordinates.
    bool HasForm = false;
    win::RECT FormRect{};
    int FormClientWidth = 0, FormClientHeight = 0;
    // The anchor is cut to this rectangle horizontally when not empty (the parent's client area).
    win::RECT ClipRect{};
    win::RECT Monitor{}, WorkArea{};
    int MaxHeight = 0;         // 0 or less: no limit
    bool ArrowHorz = false;    // arrows on the left or right instead of top or bottom
    TQvHintPosition HintPosition = HP_Auto;
    bool AllowOutScreen = false;
    bool ShowArrow = true, ArrowAutoUp = false, ArrowAutoDown = false, InnerShow = false;
    int TipLeftOffX = 0, TipRightOffX = 0, TipUpOffY = 0, TipDownOffY = 0;
    win::SIZE ArrowUp{}, ArrowDown{}, ArrowLeft{}, ArrowRight{}; // picture sizes; 0: none
    // The calc-position hook: may change the quadrant (negative: centred), the anchor and ArrowHorz.
    std::function<void(int& Quadrant, int& X, int& Y, int& AW, int& AH, bool& ArrowHorz)> CalcPos;
};

struct THintPlacement {
    win::RECT Rect{};           // the window, screen coordinates
    bool ArrowUpLeft = false;   // the arrow is on the upper (left) side
    bool ShowArrow = false;
    bool CanArrow = false, CanArrowInversion = false;
    bool Mirror = false;        // the arrow lies past the middle of its side
    bool ArrowHorz = false;
    TQvHintPosition HintPosition = HP_Auto;
    win::RECT ArrowRect{};      // in the shadow window's coordinates
    int ArrowWidth = 0, ArrowHeight = 0;
};

THintPlacement PlaceHintWindow(const THintPlacementInput& In);

} // namespace qv
