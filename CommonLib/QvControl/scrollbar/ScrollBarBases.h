#pragma once
// The bases of the scroll-bar classes: the windowless and the windowed skinned control and the
// skinned paint box.

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "platform/vcl/controls/Controls.h"

namespace qv {

using TScrollBarExBase = TQvGraphicControl;
using TScrollBarBase = TQvCustomControl;
using TStretchImageBase = TQvPaintBox;

} // namespace qv
