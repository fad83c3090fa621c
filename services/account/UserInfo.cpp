/*
 * Keeps the signed-in account in memory and mirrors it to an ini file that is encrypted except in
 * service test mode. Construction loads that file, and LoadFromIni accepts its contents only if
 * the stored device id equals the API helper's AppID. Callers change the fields in memory and then
 * call RefreshLocalUserInfo, which rewrites the whole file and can tell the program's other
 * windows to reload. The login type is never stored but worked out from which fields are filled,
 * and it decides which email and token are used.
 */
#include "services/account/UserInfo.h"

#include "foundation/crypto/Des.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/log/Log.h"
#include "platform/rtl/SysUtils.h"
#include "services/config/ServiceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

namespace {

// Null before CreateUserInfo and after FreeUserInfo, so users of UserInfo() have to check the
// pointer.
std::unique_ptr<TUserInfo> singleton;

// Creates a missing file empty and private, so the first save (which keeps the permissions of
// the file it replaces) gives it mode 0600 as well.
void preparePrivateFile(const String& path)
{
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
    // O_EXCL makes the open fail when the file already exists, which leaves a saved account
    // untouched; that failure is expected and ignored.
    const int fd = ::open(rtl::ToSysPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

} // namespace

TUserInfo* UserInfo() { return singleton.get(); }
void CreateUserInfo()
{
    // A repeated call keeps the existing account. The pointer is set only after the constructor
    // returns, so UserInfo() is still null while the first load runs.
    if (!singleton) singleton = std::make_unique<TUserInfo>();
}
void FreeUserInfo() { singleton.reset(); }

// The API helper should exist before this runs: without its AppID, LoadFromIni discards what the
// file holds and the account starts signed out.
TUserInfo::TUserInfo() { ReLoadLocalUserInfo(nullptr); }
TUserInfo::~TUserInfo() = default;

String TUserInfo::AccountFilePath() { return foundation::GetUserDataDir() + u"user.dat"; }

// The order sets the precedence: own email with password gives 1, own email with token 2,
// third-party email with token 3, otherwise 0. An account with email, password and token is
// therefore 1, even if third-party data is filled too.
int TUserInfo::GetLoginType() const
{
    if (!FUserLoginInfo.email.empty() && !FUserLoginInfo.password.empty()) return 1;
    if (!FUserLoginInfo.email.empty() && !FUserLoginInfo.token.empty()) return 2;
    if (!FUserThirdInfo.email.empty() && !FUserThirdInfo.token.empty()) return 3;
    return 0;
}

// Types 0, 1 and 2 all read the own record, so after LogOut this still returns the own email.
String TUserInfo::GetUserEmail() const { return GetLoginType() == 3 ? FUserThirdInfo.email : FUserLoginInfo.email; }

String TUserInfo::CurrentToken() const { return GetLoginType() == 3 ? FUserThirdInfo.token : FUserLoginInfo.token; }

// Passed to the ini file as its save callback; a standard exception is logged here instead of
// reaching the save.
void TUserInfo::EncryptIniFileToSave(rtl::TStream& Source, rtl::TStream& Dest)
{
    try {
        foundation::EncryptStreamDes(&Source, &Dest, ServiceSettings().AccountFileKey);
    } catch (const std::exception& e) {
        foundation::WriteLog(u"EncryptIniFileToSave Error: " + rtl::Utf8ToString(e.what()));
    }
}

void TUserInfo::DecryptIniFileToLoad(rtl::TStream& Source, rtl::TStream& Dest)
{
    try {
        foundation::DecryptStreamDes(&Source, &Dest, ServiceSettings().AccountFileKey);
    } catch (const rtl::Exception& e) {
        // This handler comes first so that the library's own Message() text is logged directly;
        // other standard exceptions carry UTF-8 that must be converted.
        foundation::WriteLog(u"DecryptIniFileToLoad Error: " + e.Message());
    } catch (const std::exception& e) {
        foundation::WriteLog(u"DecryptIniFileToLoad Error: " + rtl::Utf8ToString(e.what()));
    }
}

void TUserInfo::ReLoadLocalUserInfo(qv::TSafeIniFile* outIni)
{
    const bool plain = IsServiceTestMode();
    qv::TSafeIniFile ini;
    // The callback has to be in place before LoadFromFile, and the test-mode choice must match the
    // one made when saving.
    if (!plain) ini.DecryptStreamCallback = &DecryptIniFileToLoad;
    const String path = AccountFilePath();
    ini.LoadFromFile(path);
    // The caller's ini is loaded from the file separately, so it keeps the full contents even when
    // LoadFromIni clears the local one.
    if (outIni) {
        outIni->DecryptStreamCallback = ini.DecryptStreamCallback;
        outIni->LoadFromFile(path);
    }
    const TAPIPostHelper* api = APIPostHelper();
    LoadFromIni(ini, api ? api->AppID() : String());
}

void TUserInfo::LoadFromIni(qv::TSafeIniFile& ini, const String& appId)
{
    FDeviceInfo.id = ini.ReadString(u"device", u"id", {});
    // Data saved under another id is dropped by emptying the ini, so the reads below all give
    // their defaults: empty strings, zero times and ErrorCode -1. FDeviceInfo.id was read earlier
    // and keeps the file's value.
    if (appId.empty() || FDeviceInfo.id != appId) ini.Clear();

    TUserLoginInfo& u = FUserLoginInfo;
    u.email = ini.ReadString(u"user", u"email", {});
    u.password = ini.ReadString(u"user", u"password", {});
    u.timestamp = ini.ReadInt64(u"user", u"timestamp", 0);
    u.reg_type = ini.ReadInteger(u"user", u"reg_type", 0);
    u.token = ini.ReadString(u"user", u"token", {});
    u.ErrorCode = ini.ReadInteger(u"user", u"ErrorCode", -1);
    u.timestamp_local = ini.ReadInt64(u"user", u"timestamp_local", 0);
    u.avatar = ini.ReadString(u"user", u"avatar", {});
    u.nick = ini.ReadString(u"user", u"nick", {});

    TUserThirdInfo& t = FUserThirdInfo;
    t.third_type = ini.ReadString(u"third_user", u"third_type", {});
    t.third_id = ini.ReadString(u"third_user", u"third_id", {});
    t.email = ini.ReadString(u"third_user", u"email", {});
    t.picture = ini.ReadString(u"third_user", u"picture", {});
    t.token = ini.ReadString(u"third_user", u"token", {});
    t.third_token = ini.ReadString(u"third_user", u"third_token", {});
    t.refresh_token = ini.ReadString(u"third_user", u"refresh_token", {});
    t.ErrorCode = ini.ReadInteger(u"third_user", u"ErrorCode", -1);
    t.check_id = ini.ReadString(u"third_user", u"check_id", {});

    rtl::TStringList keys;
    ini.ReadSection(u"third_auth", keys);
    FThirdAuthList.Clear();
    for (int i = 0; i < keys.Count(); ++i) {
        const String value = ini.ReadString(u"third_auth", keys[i], {});
        String key = keys[i];
        // Keys without a provider prefix are taken as google: "abc" becomes "google|abc". The next
        // save writes the prefixed name, so the conversion is needed once per key.
        if (key.find(u'|') == String::npos) key = u"google|" + key;
        FThirdAuthList.SetValue(key, value);
    }
}

// Builds the file from an empty ini rather than editing the old one, so a field added to
// LoadFromIni must be written here too or it is lost at the next save.
void TUserInfo::RefreshLocalUserInfo(bool sync_notify)
{
    qv::TSafeIniFile ini;
    const TAPIPostHelper* api = APIPostHelper();
    // Stamps the same AppID that LoadFromIni compares on the next load.
    ini.WriteString(u"device", u"id", api ? api->AppID() : String());
    const TUserLoginInfo& u = FUserLoginInfo;
    ini.WriteString(u"user", u"email", u.email);
    ini.WriteString(u"user", u"password", u.password);
    ini.WriteInt64(u"user", u"timestamp", u.timestamp);
    ini.WriteInteger(u"user", u"reg_type", u.reg_type);
    ini.WriteString(u"user", u"token", u.token);
    ini.WriteInteger(u"user", u"ErrorCode", u.ErrorCode);
    ini.WriteInt64(u"user", u"timestamp_local", u.timestamp_local);
    ini.WriteString(u"user", u"avatar", u.avatar);
    ini.WriteString(u"user", u"nick", u.nick);
    const TUserThirdInfo& t = FUserThirdInfo;
    ini.WriteString(u"third_user", u"third_type", t.third_type);
    ini.WriteString(u"third_user", u"third_id", t.third_id);
    ini.WriteString(u"third_user", u"email", t.email);
    ini.WriteString(u"third_user", u"picture", t.picture);
    ini.WriteString(u"third_user", u"token", t.token);
    ini.WriteString(u"third_user", u"third_token", t.third_token);
    ini.WriteString(u"third_user", u"refresh_token", t.refresh_token);
    ini.WriteInteger(u"third_user", u"ErrorCode", t.ErrorCode);
    ini.WriteString(u"third_user", u"check_id", t.check_id);
    ini.EraseSection(u"third_auth");
    for (int i = 0; i < FThirdAuthList.Count(); ++i)
        ini.WriteString(u"third_auth", FThirdAuthList.Names(i), FThirdAuthList.ValueFromIndex(i));
    if (!IsServiceTestMode()) ini.EncryptStreamCallback = &EncryptIniFileToSave;
    const String path = AccountFilePath();
    // Must come before the save, which takes over the permissions of the file it replaces.
    preparePrivateFile(path);
    ini.SaveToFile(path);
    ::chmod(rtl::ToSysPath(path).c_str(), 0600);
    if (sync_notify) {
        foundation::WriteLog(u"RefreshLocalUserInfo MSG_ACCOUNT_SYNC:" + rtl::ExtractFileName(rtl::ParamStr0()));
        SendSyncNotice();
    }
}

void TUserInfo::SendSyncNotice()
{
    // Windows that are not found are skipped. The message is posted, not sent, so the caller does
    // not wait for the windows to handle it.
    for (auto finder : {&foundation::FindMainWindow, &foundation::FindSettingsWindow, &foundation::FindMiniSearchWindow,
                        &foundation::FindParloWindow, &foundation::FindMainDesktopWindow, &foundation::FindFormManagerWindow}) {
        if (win::HWND w = finder()) win::PostMessageW(w, MSG_ACCOUNT_SYNC, 0, 0);
    }
}

void TUserInfo::RunCheckNetwork()
{
    if (IsServiceTestMode()) return;
    if (TAPIPostHelper* api = APIPostHelper()) api->CheckNetwork();
}

// Clearing these fields brings GetLoginType to 0. The own email, nick and third-party
// authorisation list stay and are saved again; no sync notice goes out, so a caller that wants one
// must send it.
void TUserInfo::LogOut()
{
    FUserLoginInfo.password.clear();
    FUserLoginInfo.token.clear();
    FUserThirdInfo.token.clear();
    FUserThirdInfo.email.clear();
    FUserThirdInfo.third_id.clear();
    FUserThirdInfo.third_token.clear();
    FUserThirdInfo.refresh_token.clear();
    RefreshLocalUserInfo(false);
}

int64_t TUserInfo::LocalUnixSeconds()
{
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // Shifts the UTC count by the zone's offset, daylight saving included: 1700000000 at UTC+2
    // gives 1700007200. The result is local wall-clock time and must not be compared with plain
    // Unix time.
    return int64_t(now) + local.tm_gmtoff;
}

} // namespace services
