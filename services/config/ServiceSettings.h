#pragma once
// What the service client takes from the deployment: the hosts of the maker's services and the
// keys shared with them (section [Services] of the deployment settings, docs/settings.md). A
// missing or malformed value gives the shipped one; the shipped hosts never resolve, so an
// unconfigured program reaches no service.
//
// Also the test switches that lie beside the program ("TestAPI.ini", "Testupdate.ini",
// "AntiBan_TestList.json"): they redirect the service hosts, so they count only where only the
// program's owner or the administrator can have put them.

#include "platform/rtl/String.h"

#include <string>

namespace services {

struct TServiceSettings {
    rtl::String MirrorHostA, MirrorHostB;     // the two mirrors of the backup lists
    rtl::String IpLookupHostA, IpLookupHostB; // the two IP-lookup services
    rtl::String ApiHost, SsoHost;             // the service API and the sign-in service
    rtl::String TestApiHost, TestSsoHost;     // the same in the service's test mode
    rtl::String LinkHost, LinkHostAR;         // the link-redirect service and its Arabic variant
    std::string BodyKey;                      // 32 letters and digits: AES-256 key of API bodies
    std::string RefreshKey;                   // 16 letters and digits: key of token-refresh answers
    rtl::String AccountFileKey;               // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": DES key of "user.dat"
};

// The shipped values.
TServiceSettings DefaultServiceSettings();
// The values in force (read through the deployment settings at each call).
TServiceSettings ServiceSettings();

// The folder the test switches are looked for in, with a trailing delimiter: the program's own
// folder unless set otherwise (tests point it at a folder of their own; empty restores it).
rtl::String ServicesProgramFolder();
void SetServicesProgramFolder(const rtl::String& folder);

// Whether `path` is a test switch that counts: a regular file (not a link), owned by root or by
// the user the program runs as, writable by nobody else.
bool IsTrustedSwitchFile(const rtl::String& path);
// The switch file `name` in the program's folder, else in "/" (the administrator's place), when
// one of them counts; else empty.
rtl::String FindSwitchFile(rtl::StringView name);
// The service's test mode: "TestAPI.ini" beside the program (its content is not read).
bool IsServiceTestMode();

} // namespace services
