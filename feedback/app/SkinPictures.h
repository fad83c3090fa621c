#pragma once
// The program's windows take their pictures from the skin package by name ("images/..."), as
// their designs name them.

#include "platform/rtl/String.h"

namespace vcl {
class TPicture;
} // namespace vcl

namespace feedback {

// Loads the skin picture into target; a missing picture leaves target as it was (false).
bool LoadSkinPicture(vcl::TPicture* target, const rtl::String& name);

} // namespace feedback
