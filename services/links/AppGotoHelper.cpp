/*
 * Builds the web address of a product page and hands it to the browser. OpenAppGoto gets the
 * address from AppGotoAddress, which first loads the affiliate values and then the link base. Both
 * are kept in one process-wide state behind a mutex, so registry and network are consulted once,
 * until InitAppGoto or DoneAppGoto empties the state.
 */
#include "services/links/AppGotoHelper.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "services/backuplist/BackupList.h"
#include "services/config/ServiceSettings.h"

#include <mutex>

namespace services {

namespace {

// affLoaded and linkChosen are separate because either part can be loaded without the other.
struct GotoState {
    bool affLoaded = false;
    bool affOn = false;
    String affParam;
    bool linkChosen = false;
    String linkBase;
};

std::mutex stateLock;
GotoState state;

// Gives numbers and texts alike as text, so "aff" may be stored as the integer 1 or as the string
// "1".
String valueAsText(foundation::TRegistry& reg, const String& name)
{
    switch (reg.GetDataType(name)) {
    case foundation::rdInteger: return rtl::IntToStr(reg.ReadInteger(name));
    case foundation::rdString:
    case foundation::rdExpandString: return reg.ReadString(name);
    default: return reg.GetDataAsString(name, false);
    }
}

// Case and surrounding blanks do not matter: an answer of " TRUE" counts as true.
bool answersTrue(const String& address) { return rtl::SameText(rtl::Trim(foundation::HttpGetString(address, 20, {})), u"true"); }

} // namespace

void InitAppGoto()
{
    std::lock_guard guard(stateLock);
    state = GotoState();
}

void DoneAppGoto() { InitAppGoto(); }

String TAppGotoHelper::GetAffStr()
{
    std::lock_guard guard(stateLock);
    if (state.affLoaded) return {};
    // Set before the registry is read, so a missing key or an exception is not retried until the
    // state is emptied.
    state.affLoaded = true;
    try {
        foundation::TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(u"SOFTWARE\\Vexa Tessaly")) return {};
        if (reg.ValueExists(u"aff")) state.affOn = valueAsText(reg, u"aff") == u"1";
        if (reg.ValueExists(u"aff_param")) state.affParam = valueAsText(reg, u"aff_param");
    } catch (const std::exception&) {
    }
    return {};
}

String TAppGotoHelper::GetAppGotoLink()
{
    {
        // The guard ends with this block, so the lock is not held during the requests below.
        std::lock_guard guard(stateLock);
        if (state.linkChosen) return state.linkBase;
    }
    const TServiceSettings s = ServiceSettings();
    String base = u"https://" + s.LinkHost + u"/appgoto?";
    // For Arabic no host is asked whether it is online.
    if (rtl::SameText(foundation::GetCustomLanguage(ServicesProgramFolder()), u"ar")) {
        qv::TSafeIniFile ini;
        ini.LoadFromFile(ServicesProgramFolder() + u"Update/Update.ini");
        const String ar = rtl::Trim(ini.ReadString(u"Link", u"GotoLink_AR", {}));
        // Only a web address counts: the value goes to the browser.
        base = rtl::StartsText(u"https://", ar) || rtl::StartsText(u"http://", ar) ? ar : u"https://" + s.LinkHostAR + u"/appgoto?";
    } else if (!answersTrue(u"https://" + s.LinkHost + u"/online")) {
        SetBakListUrlsByProduct(6);
        rtl::TStringList hosts;
        hosts.SetText(GetBakBaseUrlList(-1, u"goto", false));
        for (int i = 0; i < hosts.Count(); ++i) {
            const String host = rtl::Trim(hosts[i]);
            if (host.empty()) continue;
            if (answersTrue(u"https://" + host + u"/online")) {
                base = u"https://" + host + u"/appgoto?";
                break;
            }
        }
    }
    // The default is stored too when no host answered, so later calls do not repeat the search.
    std::lock_guard guard(stateLock);
    state.linkChosen = true;
    state.linkBase = base;
    return base;
}

String TAppGotoHelper::AppGotoAddress(const String& a_To, const String& extra)
{
    // Called for its effect on the state; the returned text is always empty. Both getters lock
    // stateLock themselves and a std::mutex is not recursive, so this method takes it only after
    // they return.
    GetAffStr();
    String address = GetAppGotoLink() + u"name=tsl&ver=" + foundation::GetMainExeVersion(ServicesProgramFolder()) + u"&lan=" + foundation::GetCustomLanguage(ServicesProgramFolder()) +
                     u"&to=" + a_To;
    if (!extra.empty()) address += extra;
    std::lock_guard guard(stateLock);
    if (state.affOn && !state.affParam.empty()) address += u"&" + state.affParam;
    return address;
}

bool TAppGotoHelper::OpenAppGoto(const String& a_To, const String& extra) { return foundation::OpenUrl(AppGotoAddress(a_To, extra)) > 32; }

} // namespace services
