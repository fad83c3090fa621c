/*
 * Builds the service settings by starting from the shipped values and replacing each one for which
 * the deployment gives a text of the right form. Nothing is kept between calls, so a reload of the
 * deployment settings shows at the next call. The test switches are looked up through a program
 * folder shared by all callers under a lock, and a switch counts only after its file type, owner
 * and mode have been checked.
 */
#include "services/config/ServiceSettings.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "platform/rtl/SysUtils.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

using rtl::String;

namespace {

bool isAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

// Only ASCII letters and digits pass, so the key has as many bytes in UTF-8 as it has characters
// here.
bool isKeyText(const String& value, size_t length)
{
    if (value.size() != length) return false;
    for (char16_t c : value)
        if (!isAlnum(c)) return false;
    return true;
}

// 38 characters are 32 hex digits, four dashes and two braces. Lower-case hex digits are refused.
bool isBracedGuid(const String& value)
{
    if (value.size() != 38 || value.front() != u'{' || value.back() != u'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const char16_t c = value[i];
        // With the brace at 0, the groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19
        // and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// Leaves the field alone when the value is missing or not a host, so it must already hold the
// shipped one.
void host(String& field, rtl::StringView key)
{
    const String v = foundation::DeploymentValue(u"Services", key, {});
    if (foundation::IsDeploymentHost(v)) field = v;
}

// Guards programFolder, which is empty while the program's own folder applies.
std::mutex folderLock;
String programFolder;

} // namespace

TServiceSettings DefaultServiceSettings()
{
    TServiceSettings d;
    d.MirrorHostA = u"mirror-a.vexa.invalid";
    d.MirrorHostB = u"mirror-b.vexa.invalid";
    d.IpLookupHostA = u"ip-a.vexa.invalid";
    d.IpLookupHostB = u"ip-b.vexa.invalid";
    d.ApiHost = u"api.vexa.invalid";
    d.SsoHost = u"sso.vexa.invalid";
    d.TestApiHost = u"test-api.vexa.invalid";
    d.TestSsoHost = u"test-sso.vexa.invalid";
    d.LinkHost = u"goto.vexa.invalid";
    d.LinkHostAR = u"goto-ar.vexa.invalid";
    d.BodyKey = "RwTMYPEGakypnJDA8deKHpp7HfrvNIFw";
    d.RefreshKey = "r6L5Qt3JmOlnDkMr";
    d.AccountFileKey = u"{DBBD745A-CEB0-43A8-A18A-9D1063126C8F}";
    return d;
}

TServiceSettings ServiceSettings()
{
    TServiceSettings s = DefaultServiceSettings();
    host(s.MirrorHostA, u"MirrorHostA");
    host(s.MirrorHostB, u"MirrorHostB");
    host(s.IpLookupHostA, u"IpLookupHostA");
    host(s.IpLookupHostB, u"IpLookupHostB");
    host(s.ApiHost, u"ApiHost");
    host(s.SsoHost, u"SsoHost");
    host(s.TestApiHost, u"TestApiHost");
    host(s.TestSsoHost, u"TestSsoHost");
    host(s.LinkHost, u"LinkHost");
    host(s.LinkHostAR, u"LinkHostAR");
    if (String v = foundation::DeploymentValue(u"Services", u"BodyKey", {}); isKeyText(v, 32)) s.BodyKey = rtl::StringToUtf8(v);
    if (String v = foundation::DeploymentValue(u"Services", u"RefreshKey", {}); isKeyText(v, 16)) s.RefreshKey = rtl::StringToUtf8(v);
    if (String v = foundation::DeploymentValue(u"Services", u"AccountFileKey", {}); isBracedGuid(v)) s.AccountFileKey = v;
    return s;
}

String ServicesProgramFolder()
{
    std::lock_guard guard(folderLock);
    return programFolder.empty() ? rtl::ExeFolder() : programFolder;
}

void SetServicesProgramFolder(const String& folder)
{
    std::lock_guard guard(folderLock);
    // The delimiter is added here because the lookups append file names directly.
    programFolder = folder.empty() ? String() : rtl::IncludeTrailingPathDelimiter(folder);
}

bool IsTrustedSwitchFile(const String& path)
{
    struct stat st {};
    // lstat describes a link itself, not its target, so a link fails the regular-file test below.
    if (::lstat(rtl::ToSysPath(path).c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    // Mode 0644 passes; 0664 has the group's write bit and is refused.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

String FindSwitchFile(rtl::StringView name)
{
    String path = ServicesProgramFolder() + String(name);
    // A file that exists beside the program settles the search: if it does not count, the one in
    // "/" is not consulted.
    if (rtl::FileExists(path)) return IsTrustedSwitchFile(path) ? path : String();
    path = u"/" + String(name);
    return IsTrustedSwitchFile(path) ? path : String();
}

bool IsServiceTestMode()
{
    // Unlike FindSwitchFile, this does not look in "/".
    const String path = ServicesProgramFolder() + u"TestAPI.ini";
    return IsTrustedSwitchFile(path);
}

} // namespace services
