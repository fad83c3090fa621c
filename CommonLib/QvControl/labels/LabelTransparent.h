#pragma once
// The plain label of the forms that use the skin library, in place of the class library's: the
// same properties, events and streaming under the same class name "TLabel", but transparent by
// default, its caption drawn with the plain system text routine (no themed or glowing text) and
// its automatic size measured on a memory DC.
//
// StartTransparentLabel registers it for form files under "TLabel" in place of the class
// library's label; StopTransparentLabel puts the previous class back.

#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

class TLabel : public vcl::TLabel {
    RTL_CLASS(TLabel, vcl::TLabel)
public:
    explicit TLabel(rtl::TComponent* AOwner);
    // Nothing while reading or without AutoSize; otherwise measures the caption on a memory DC
    // and takes the measured size (a right-aligned label keeps its right edge).
    void AdjustBounds() override;

private:
    int DrawLabelText(win::HDC DC, const rtl::String& Text, win::RECT& Rect, win::UINT Flags);
};

void StartTransparentLabel();
void StopTransparentLabel();

} // namespace qv
