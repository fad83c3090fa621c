#pragma once
// What the skin bindings read of the skin store: a section's lines with the lines it inherits.

#include "platform/rtl/StringList.h"

namespace qv {

// Copies the section `section` of the class key `classKey` (both without regard to case) into
// `dest`: the farthest ancestor's lines first, a name that several sections define taking the
// nearest definition. False, with `dest` untouched, when the class key or the section is missing.
// The section registry's lock is held only while the lines are copied.
bool CopySkinSection(const rtl::String& classKey, const rtl::String& section, rtl::TStrings& dest);

// The name of the style package now registered (what skin pictures are marked with); empty
// without one.
rtl::String CurrentStyleName();

} // namespace qv
