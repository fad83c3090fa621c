#pragma once
// Helpers shared by the two source files of TRttFileHelper.

#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

namespace foundation::rtt {

// The file `name` in `folder`, its letter case ignored; empty when there is none.
rtl::String FindFileNoCase(const rtl::String& folder, const rtl::String& name);
// The day "yyyy-mm-dd" and month "yyyy-mm" of a date; false for a date that cannot be formatted.
bool FormatDay(rtl::TDateTime value, rtl::String& day, rtl::String& month);

} // namespace foundation::rtt
