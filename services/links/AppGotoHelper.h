#pragma once
// TAppGotoHelper: opens pages of the maker's web site ("privacy", "feedback") in the user's
// browser through the maker's link-redirect service, which sends the browser on to the page that
// fits the product, its version and the user's language. The service's address is chosen once
// per process: a regional one for Arabic, else the default one when it answers, else the first
// answering host of the backup lists. Failures are silent. Main thread only.

#include "platform/rtl/String.h"

namespace services {

using rtl::String;

class TAppGotoHelper {
public:
    // Loads the affiliate values ("aff", "aff_param" of the product's registry key) once.
    static String GetAffStr();
    // The link base, ending in "/appgoto?"; chosen on the first call.
    static String GetAppGotoLink();
    // The address OpenAppGoto opens (extra: query text, already encoded, or empty).
    static String AppGotoAddress(const String& a_To, const String& extra);
    // Opens it in the browser; false when the browser could not be started.
    static bool OpenAppGoto(const String& a_To, const String& extra);
};

// The unit's state: empty at start-up, emptied again at shut-down (and by tests).
void InitAppGoto();
void DoneAppGoto();

} // namespace services
