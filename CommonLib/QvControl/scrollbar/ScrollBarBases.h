#pragma once
// The bases of the scroll-bar classes: the windowless and the windowed skinned control and the
// skinned paint box.

#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

using TScrollBarExBase = vcl::TGraphicControl;
using TScrollBarBase = vcl::TCustomControl;
using TStretchImageBase = vcl::TPaintBox;

} // namespace qv
