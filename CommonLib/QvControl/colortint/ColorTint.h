#pragma once
// Tinting of skin colour values: a colour recoloured towards the skin's tint colour the way the
// picture tint recolours pixels (its gray level looked up in the tint table), alpha kept.

#include "CommonLib/QvControl/colors/SkinColors.h"

namespace qv {

// Both colours may be skin colours; the result carries Color's alpha byte (0 for opaque colours).
TColor TintColorValue(TColor Color, TColor TintColor);

} // namespace qv
