// What the skin bindings read of the skin store.

#include "CommonLib/QvControl/skin/SkinSections.h"

#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/TQvValueStrings.h"
#include "platform/rtl/Threads.h"

namespace qv {

// Finds lines in two steps in the shared registry, class key to section list and section to lines,
// and copies them out, so callers hold no pointer into it. The style name is returned by value as
// well.
bool CopySkinSection(const rtl::String& classKey, const rtl::String& section, rtl::TStrings& dest)
{
    if (!SkinSectionRegistry) return false;
    rtl::TMonitorGuard guard(SkinSectionRegistry);
    const int c = SkinSectionRegistry->IndexOf(classKey);
    if (c < 0) return false;
    auto* sections = static_cast<TStringValueList*>(SkinSectionRegistry->Objects(c));
    const int s = sections ? sections->IndexOf(section) : -1;
    // A class key without a section list arrives here as -1 too.
    if (s < 0) return false;
    auto* lines = static_cast<TQvValueStrings*>(sections->Objects(s));
    if (!lines) return false;
    lines->AssignTo(&dest);
    return true;
}

rtl::String CurrentStyleName() { return StyleName; }

} // namespace qv
