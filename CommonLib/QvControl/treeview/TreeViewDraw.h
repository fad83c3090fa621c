#pragma once
// The list/tree view's text and gradient drawing: cell, group and header texts measured,
// centred and drawn with the column's wrap mode and alignment; a three-colour gradient for
// progress bars; centring one rectangle in another.

#include "CommonLib/QvControl/treeview/TreeViewTypes.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

// A rectangle of Inner's size centred in Outer (halves rounded toward zero).
win::RECT CenterRect(const win::RECT& Outer, const win::RECT& Inner);

// Measures (and unless CalcOnly draws) Text (its first Len characters; -1 all) in Rect. The right
// edge keeps 5 pixels free (both edges when centred); the text is centred vertically. With
// ModifyRect Rect becomes the placed text rectangle, else the measured one. EllipsisFound (may
// be nil) tells whether the text was shortened. Answers the measured text height.
int DrawCellText(vcl::TCanvas* Canvas, const rtl::String& Text, int Len, win::RECT& Rect, vcl::TAlignment Alignment, bool CalcOnly,
                 TTextWordWrapMode WrapMode, bool NoEllipsis, bool ModifyRect, bool* EllipsisFound);

// Two gradients split at Percent of the width (height unless Horizontal): Start to Mid, Mid to End.
void FillGradient3(vcl::TCanvas* Canvas, const win::RECT& Rect, vcl::TColor StartColor, vcl::TColor MidColor, vcl::TColor EndColor,
                   bool Horizontal, int Percent);

} // namespace qv
