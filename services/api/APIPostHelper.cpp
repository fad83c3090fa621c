/*
 * Carries the product's requests to the API and sign-in servers and turns the answers into
 * TRespondData records. An endpoint method builds JSON, form fields or a query, hands it to
 * PostData, PostFormdata or GetData, and these go through Send for the transfer and ResponData for
 * deciphering and parsing. Transfer and parsing failures come back as a record whose Status is not
 * set, not as exceptions. The two base addresses are shared by the whole process and are filled
 * when the helper is created, so that must come before any request. Test mode switches off both
 * the enciphering and the choice of servers.
 */
#include "services/api/APIPostHelper.h"

#include "CommonLib/QvControl/ini/TIniFile.h"
#include "foundation/crypto/Aes.h"
#include "foundation/crypto/Md5.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/log/Log.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/scrambler/Scrambler.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"
#include "services/api/LogMask.h"
#include "services/backuplist/BackupList.h"
#include "services/config/CappedStream.h"
#include "services/config/JsonInteger.h"
#include "services/config/ServiceSettings.h"

#include <fstream>
#include <memory>

namespace services {

using packs::TJsonValue;

namespace {

// Guards only the two base strings. The getters return copies, so a caller holds nothing that a
// later Set call could change.
std::mutex basesLock;
String apiBase, ssoBase;
// basesLock does not cover this pointer, so creating and freeing the helper must not overlap with
// its use on other threads.
std::unique_ptr<TAPIPostHelper> singleton;

String compactJson(const TJsonValue& v) { return rtl::Utf8ToString(packs::JsonGenerate(v)); }

void addMember(TJsonValue& object, rtl::StringView name, const String& value) { packs::JsonAddString(object, name, value); }

// A null list gives an empty text, so PostFormdata can log lists that the caller left out.
String lines(const rtl::TStrings* list) { return list ? list->Text() : String(); }

// The answer as the log may show it: an enciphered one by its length only.
String answerForLog(const std::string* key, const String& answer)
{
    // In test mode DataDeEncrypt passes text through unchanged, so even an answer with a key is
    // readable JSON and can be masked member by member.
    if (key && !IsServiceTestMode()) return u"<" + rtl::IntToStr(int64_t(answer.size())) + u" characters enciphered>";
    return MaskJsonForLog(answer);
}

} // namespace

String APIBase()
{
    std::lock_guard guard(basesLock);
    return apiBase;
}
String SSOBase()
{
    std::lock_guard guard(basesLock);
    return ssoBase;
}
void SetAPIBase(const String& base)
{
    std::lock_guard guard(basesLock);
    apiBase = base;
}
void SetSSOBase(const String& base)
{
    std::lock_guard guard(basesLock);
    ssoBase = base;
}

TAPIPostHelper* APIPostHelper() { return singleton.get(); }
void CreateAPIPostHelper()
{
    // A second call keeps the existing helper, and with it the device id and the chosen servers.
    if (!singleton) singleton = std::make_unique<TAPIPostHelper>();
}
void FreeAPIPostHelper()
{
    // Pointers obtained from APIPostHelper() are dangling after this. The bases are emptied too,
    // and the next creation sets them again.
    singleton.reset();
    SetAPIBase({});
    SetSSOBase({});
}

// [SECTION] construction and the device id

TAPIPostHelper::TAPIPostHelper()
{
    SetBakListUrlsByProduct(6);
    const TServiceSettings s = ServiceSettings();
    // Each base ends in a slash because request paths such as user/login are appended to it
    // directly.
    if (IsServiceTestMode()) {
        SetAPIBase(u"https://" + s.TestApiHost + u"/");
        SetSSOBase(u"https://" + s.TestSsoHost + u"/sso/");
    } else {
        SetAPIBase(u"https://" + s.ApiHost + u"/");
        SetSSOBase(u"https://" + s.SsoHost + u"/");
    }
    // The servers see only this MD5 text of the device id. It stays the same for as long as the
    // stored id does.
    f_AppID = foundation::Md5HexOfText(GetDeviceID());
    f_Lan = rtl::LowerCase(foundation::GetCustomLanguage(ServicesProgramFolder()));
    if (f_Lan.empty()) f_Lan = u"en";
}

// Keeps one id in two places, the registry and Config.ini. The registry wins, then the file, and
// only if both are empty is a new id made. The result is written back to both, so losing one store
// is repaired from the other. Each access has its own try block, so a store that fails does not
// keep the other from being used.
String TAPIPostHelper::GetDeviceID()
{
    String fromRegistry;
    try {
        foundation::TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (reg.OpenKeyReadOnly(DeviceIdKey) && reg.ValueExists(u"AppID")) fromRegistry = reg.ReadString(u"AppID");
    } catch (const std::exception&) {
    }
    const String iniPath = foundation::GetUserDataDir() + u"Config.ini";
    String fromIni;
    try {
        qv::TIniFile ini(iniPath);
        fromIni = ini.ReadString(u"Main", u"guid", {});
    } catch (const std::exception&) {
    }
    // A new id is the scrambled form of a fresh GUID, an underscore and the machine id. The random
    // part makes it differ on each creation, which is why it has to be stored.
    String id = !fromRegistry.empty() ? fromRegistry : !fromIni.empty() ? fromIni : ScrambleText(NewGuidText() + u"_" + GetMachineGuid());
    try {
        foundation::TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        // The true argument lets the key be created on the first run.
        if (reg.OpenKey(DeviceIdKey, true)) reg.WriteString(u"AppID", id);
    } catch (const std::exception&) {
    }
    try {
        qv::TIniFile ini(iniPath);
        ini.WriteString(u"Main", u"guid", id);
    } catch (const std::exception&) {
    }
    return id;
}

String TAPIPostHelper::NewGuidText()
{
    String g = foundation::NewGuidString();
    // Takes off the surrounding braces only when both are there: "{ab-12}" becomes "AB-12".
    if (g.size() >= 2 && g.front() == u'{' && g.back() == u'}') g = g.substr(1, g.size() - 2);
    return rtl::UpperCase(g);
}

String TAPIPostHelper::GetMachineGuid()
{
    // The first file that yields a word wins. Reading with >> also drops the newline at the end of
    // the file.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        if (!(in >> id)) continue;
        // Only 32 characters can be cut into the GUID form. An id of another length is returned
        // whole, in upper case.
        if (id.size() != 32) return rtl::UpperCase(rtl::Utf8ToString(id));
        const String up = rtl::UpperCase(rtl::Utf8ToString(id));
        // Cuts at 8, 12, 16 and 20: "0123456789abcdef0123456789abcdef" becomes
        // "01234567-89AB-CDEF-0123-456789ABCDEF".
        return up.substr(0, 8) + u"-" + up.substr(8, 4) + u"-" + up.substr(12, 4) + u"-" + up.substr(16, 4) + u"-" + up.substr(20);
    }
    // With no machine id the text in GetDeviceID ends after the underscore, and the GUID alone
    // makes it unique.
    return {};
}

String TAPIPostHelper::ScrambleText(const String& text) const
{
    if (text.empty()) return {};
    // Line breaks are removed so that the text fits on one line of the ini file. The pairs go
    // first, since removing "\n" first would leave each "\r" behind.
    return rtl::StringReplace(rtl::StringReplace(foundation::ScrambleEncodeB(text), u"\r\n", u""), u"\n", u"");
}

String TAPIPostHelper::GetParloID(const String& email, const String& code) { return ScrambleText(f_AppID + u"|" + email + u"|" + code); }

// [SECTION] choosing the servers

void TAPIPostHelper::CheckNetwork()
{
    // Test mode stays on the hosts set in the constructor and neither reads nor writes the saved
    // servers.
    if (IsServiceTestMode()) return;
    std::lock_guard guard(f_Lock);
    // The order matters: loading supplies the saved servers and lists, the two selections test
    // them and may change the bases, and saving stores the outcome. f_Lock is held throughout, so
    // requests wait until the choice is made.
    LoadNetworkInfo();
    SelectAPIServer();
    SelectSSOServer();
    SaveNetworkInfo();
}

// Takes the API server last saved without testing it, and leaves the sign-in server alone. With
// nothing saved the current base stays.
void TAPIPostHelper::UseBackupAPIServer()
{
    if (IsServiceTestMode()) return;
    std::lock_guard guard(f_Lock);
    LoadNetworkInfo();
    if (!f_NetworkInfo.API_Server.empty()) SetAPIBase(f_NetworkInfo.API_Server);
}

void TAPIPostHelper::LoadNetworkInfo()
{
    try {
        qv::TIniFile ini(foundation::GetUserDataDir() + u"Config.ini");
        // The key spellings here must match those in SaveNetworkInfo. Changing them on one side
        // would lose the saved servers.
        auto read = [&](const char16_t* key) { return foundation::ScrambleDecodeA(ini.ReadString(u"NetWork", key, {})); };
        f_NetworkInfo.API_Server = read(u"API_Sever");
        f_NetworkInfo.API_List = read(u"API_List");
        f_NetworkInfo.SSO_Server = read(u"SSO_Sever");
        // If a read throws, the fields before it have their new values and the rest keep what they
        // had.
        f_NetworkInfo.SSO_List = read(u"SSO_List");
    } catch (const std::exception&) {
    }
}

void TAPIPostHelper::SaveNetworkInfo()
{
    // Copies the bases in use back first, so what gets stored is the outcome of the selection, not
    // the values that were loaded.
    f_NetworkInfo.API_Server = APIBase();
    f_NetworkInfo.SSO_Server = SSOBase();
    try {
        qv::TIniFile ini(foundation::GetUserDataDir() + u"Config.ini");
        ini.WriteString(u"NetWork", u"API_Sever", foundation::ScrambleEncodeA(f_NetworkInfo.API_Server));
        ini.WriteString(u"NetWork", u"API_List", foundation::ScrambleEncodeA(f_NetworkInfo.API_List));
        ini.WriteString(u"NetWork", u"SSO_Sever", foundation::ScrambleEncodeA(f_NetworkInfo.SSO_Server));
        ini.WriteString(u"NetWork", u"SSO_List", foundation::ScrambleEncodeA(f_NetworkInfo.SSO_List));
    } catch (const std::exception&) {
    }
}

void TAPIPostHelper::SelectAPIServer() { SelectBase(0, u"API List:", f_NetworkInfo.API_Server, f_NetworkInfo.API_List, &APIBase, &SetAPIBase); }

void TAPIPostHelper::SelectSSOServer() { SelectBase(2, u"SSO List:", f_NetworkInfo.SSO_Server, f_NetworkInfo.SSO_List, &SSOBase, &SetSSOBase); }

// Works in two rounds for either server. The first tries the addresses already known; only if none
// answers is a new backup list fetched and tried. When that fails too, the base is left as it was.
void TAPIPostHelper::SelectBase(int listType, const String& logText, const String& saved, String& list, String (*base)(),
                                void (*setBase)(const String&))
{
    const String candidate = SelectServer(base(), saved, list);
    if (!candidate.empty()) {
        setBase(candidate);
        return;
    }
    const String fresh = GetBakBaseUrlList(listType, {}, false);
    APILog(logText + fresh);
    // The caller's list is replaced only by a list with content, so a failed fetch keeps the old
    // entries for this round and for saving.
    if (!fresh.empty()) list = fresh;
    const String host = FindReachableHost(list);
    if (!host.empty()) setBase(host);
}

// Tries the saved server, then the current base, then the list, and returns the first for which
// DoTestAURL gives 0. The builtIn argument is whatever base() returned, which after an earlier
// choice need not be the configured host.
String TAPIPostHelper::SelectServer(const String& builtIn, const String& saved, const String& list)
{
    if (!saved.empty() && DoTestAURL(saved, 20) == 0) return saved;
    if (!builtIn.empty() && DoTestAURL(builtIn, 20) == 0) return builtIn;
    return FindReachableHost(list);
}

String TAPIPostHelper::FindReachableHost(const String& list)
{
    rtl::TStringList entries;
    entries.SetText(list);
    for (int i = 0; i < entries.Count(); ++i) {
        const String entry = entries[i];
        if (entry.empty()) continue;
        if (DoTestAURL(entry, 20) == 0) return u"https://" + entry + u"/";
    }
    return {};
}

// [SECTION] requests

void TAPIPostHelper::AddCommonHeaders(rtl::TStrings& headers) const
{
    headers.Add(u"lan: " + f_Lan);
    headers.Add(u"device: " + f_AppID);
    headers.Add(u"ver: 4");
    headers.Add(u"fullver: " + foundation::GetMainExeVersion(ServicesProgramFolder()));
    if (IsServiceTestMode()) headers.Add(u"debug: 1");
}

// f_UserToken is set by PostUserEdit, so its value has to be in place before the request is sent.
void TAPIPostHelper::AddAuthHeaders(rtl::TStrings& headers) const
{
    AddCommonHeaders(headers);
    headers.Add(u"Authorization: Bearer " + f_UserToken);
}

void TAPIPostHelper::APILog(const String& line) { foundation::WriteLog(line); }

// Posts when a body is given and does a GET when it is null. Exceptions from the transfer are
// logged and end here, so callers judge by the returned body, status and timeout flag.
TAPIPostHelper::Answer TAPIPostHelper::Send(const String& url, const std::string* body, const String& contentType, bool auth,
                                            const String& what, const String& logTail)
{
    Answer result;
    TCappedMemoryStream received;
    rtl::TMemoryStream sent;
    if (body) sent.WriteBuffer(body->data(), int64_t(body->size()));
    // Writing left the position at the end, so without this step there would be nothing left to
    // read for sending.
    sent.SetPosition(0);
    // Declared before the client, like both streams, because the client gets plain pointers to
    // them. Locals are destroyed in reverse order, so the client goes first.
    auto context = foundation::NewProductSslContext();
    packs::TSslHttpCli client;
    client.SetURL(url);
    client.SetSslContext(context.get());
    client.SetTimeout(RequestTimeout);
    client.SetAgent(u"Mozilla/4.0");
    client.SetContentTypePost(contentType.empty() ? String(u"application/x-www-form-urlencoded") : contentType);
    client.SetRcvdStream(&received);
    if (body) client.SetSendStream(&sent);
    // The headers are added while the request is being sent, within Post or Get below, so the
    // captured this and auth are still valid.
    client.OnBeforeHeaderSend = decltype(client.OnBeforeHeaderSend)::FromCallable(
        [this, auth](rtl::TObject*, const String&, rtl::TStrings& headers) {
            if (auth) AddAuthHeaders(headers);
            else AddCommonHeaders(headers);
        });
    try {
        if (body) client.Post();
        else client.Get();
    } catch (const packs::EHttpException& e) {
        // Only this handler can report a timeout. Any other exception leaves the flag as it was.
        result.timedOut = e.ErrorCode() == packs::httperrTimeout;
        APILog(what + u" Error:" + e.Message() + u"|E.ErrorCode:" + rtl::IntToStr(int(e.ErrorCode())) + u"|HttpCode:" +
               rtl::IntToStr(client.StatusCode()) + logTail);
    } catch (const std::exception& e) {
        APILog(what + u" Error:" + rtl::Utf8ToString(e.what()) + u"|HttpCode:" + rtl::IntToStr(client.StatusCode()) + logTail);
    }
    result.status = client.StatusCode();
    // Also reached after an exception, so a body that came with an HTTP error can still be parsed.
    // An answer beyond the cap is dropped whole, because a cut one could not be deciphered or
    // parsed.
    if (!received.Overflowed()) result.body = received.Text();
    return result;
}

// Takes a path relative to the API base and plain JSON, which is enciphered with the body key. The
// answer is read with the same key.
TRespondData TAPIPostHelper::PostData(const String& a_URL, const String& a_PostData)
{
    std::lock_guard guard(f_Lock);
    const TServiceSettings s = ServiceSettings();
    std::string body;
    // If enciphering throws, the body stays empty, so the plain data does not go out in its place.
    try {
        body = rtl::StringToUtf8(DataDeEncrypt(s.BodyKey, a_PostData, true));
    } catch (const std::exception&) {
    }
    const String logTail = u"|URL:" + a_URL + u"|PostData:" + MaskJsonForLog(a_PostData);
    // The base is read anew for each request, so a change of server takes effect with the next
    // call.
    const Answer answer = Send(APIBase() + a_URL, &body, {}, false, u"PostData", logTail);
    const String text = rtl::Utf8ToString(answer.body);
    TRespondData r = ResponData(&s.BodyKey, text);
    // Has to follow ResponData, which returns a whole new record.
    r.IsTimeOut = answer.timedOut;
    if (!r.Status)
        APILog(u"PostData fail: " + answerForLog(&s.BodyKey, text) + u"|HttpCode:" + rtl::IntToStr(answer.status) + logTail);
    return r;
}

// The form goes out unenciphered with the bearer token, yet the answer is deciphered with the body
// key. List entries have the form name=value, and for files the value is the path.
TRespondData TAPIPostHelper::PostFormdata(const String& a_URL, const rtl::TStrings* a_Values, const rtl::TStrings* a_Files)
{
    std::lock_guard guard(f_Lock);
    const TServiceSettings s = ServiceSettings();
    const String boundary = NewBoundary();
    const std::string body = BuildMultipartBody(a_Values, a_Files, boundary);
    const String logTail = u"|URL:" + a_URL + u"|PostData:" + MaskJsonForLog(lines(a_Values)) + u"|" + lines(a_Files) + u"|";
    const Answer answer = Send(APIBase() + a_URL, &body, u"multipart/form-data; boundary=" + boundary, true, u"PostFormdata", logTail);
    TRespondData r = ResponData(&s.BodyKey, rtl::Utf8ToString(answer.body));
    r.IsTimeOut = answer.timedOut;
    return r;
}

// Unlike PostData this takes a complete address, since the sign-in server has a base of its own.
TRespondData TAPIPostHelper::GetData(const String& a_URL)
{
    std::lock_guard guard(f_Lock);
    const TServiceSettings s = ServiceSettings();
    // The query can hold a refresh token and the check id, so the address is masked before it gets
    // into a log line.
    const String logTail = u"|URL:" + MaskUrlForLog(a_URL);
    const Answer answer = Send(a_URL, nullptr, {}, false, u"GetData", logTail);
    // Looks at the last part of the path: sso/login/refresh is deciphered with the refresh key,
    // while sso/login/login is taken as plain JSON.
    const bool refresh = rtl::SameText(packs::UrlDocument(a_URL), u"refresh");
    const String text = rtl::Utf8ToString(answer.body);
    TRespondData r = ResponData(refresh ? &s.RefreshKey : nullptr, text);
    r.IsTimeOut = answer.timedOut;
    if (!r.Status)
        APILog(u"GetData fail: " + answerForLog(refresh ? &s.RefreshKey : nullptr, text) + u"|HttpCode:" +
               rtl::IntToStr(answer.status) + logTail);
    return r;
}

// Works in both directions: test mode returns the data unchanged and empty data stays empty.
// Cipher errors are not caught here, so each caller needs its own try block.
String TAPIPostHelper::DataDeEncrypt(const std::string& key, const String& data, bool IsEncrypt)
{
    if (IsServiceTestMode()) return data;
    if (data.empty()) return {};
    const String k = rtl::Utf8ToString(key);
    if (IsEncrypt) return foundation::AesEncryptString(data, k, foundation::AesKey256, foundation::AesModeECB, {}, false);
    return foundation::AesDecryptString(data, k, foundation::AesKey256, foundation::AesModeECB, {}, false);
}

// A null key means that the answer is plain. An empty answer returns the record with its defaults,
// and a text that cannot be deciphered or parsed ends in the handler below with Status not set.
TRespondData TAPIPostHelper::ResponData(const std::string* key, const String& answer)
{
    TRespondData r;
    if (answer.empty()) return r;
    String text;
    try {
        text = key ? DataDeEncrypt(*key, answer, false) : answer;
        auto doc = packs::JsonParse(rtl::StringToUtf8(text));
        if (!doc || !doc->is_object()) throw rtl::Exception(u"not a JSON object");
        const auto status = doc->find("status");
        // Without a text status nothing can be said about the outcome, so this counts as a broken
        // answer and not as a refusal by the service.
        if (status == doc->end() || !status->is_string()) throw rtl::Exception(u"no status");
        r.Status = rtl::SameText(rtl::Utf8ToString(status->get<std::string>()), u"ok");
        r.Data = text;
        // Up to here ErrorCode keeps its default, which marks an answer that could not be read. If
        // the error member is missing from a refusal, the code stays 0 while Status is false, so
        // callers must test Status first.
        r.ErrorCode = 0;
        if (!r.Status) {
            const auto& error = doc->at("error");
            r.ErrorCode = JsonInt32(error.at("code"));
            r.ErrorMessage = rtl::Utf8ToString(error.at("message").get<std::string>());
            APILog(u"ResponData fail: " + rtl::IntToStr(r.ErrorCode) + u"|" + answerForLog(key, answer) + u"|" + MaskJsonForLog(text));
        }
    } catch (const std::exception&) {
        APILog(u"ResponData Error: " + rtl::IntToStr(r.ErrorCode) + u"|" + answerForLog(key, answer) + u"|" + MaskJsonForLog(text));
    }
    return r;
}

// The four dashes belong to the boundary itself. BuildMultipartBody puts two more before it, so
// part lines start with six.
String TAPIPostHelper::NewBoundary() { return u"----" + rtl::FormatDateTime(u"mmddyyhhnnsszzz", rtl::Now()); }

// Either list may be null. Values come first, then files, and the last boundary line with two
// extra dashes ends the form.
std::string TAPIPostHelper::BuildMultipartBody(const rtl::TStrings* values, const rtl::TStrings* files, const String& boundary)
{
    const std::string b = rtl::StringToUtf8(boundary);
    std::string body;
    for (int i = 0; values && i < values->Count(); ++i) {
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + rtl::StringToUtf8(values->Names(i)) + "\"\r\n\r\n";
        body += rtl::StringToUtf8(values->ValueFromIndex(i)) + "\r\n";
    }
    for (int i = 0; files && i < files->Count(); ++i) {
        // For "avatar=/tmp/a.png" the part is named avatar and its file name is a.png, so the
        // local folder is not sent.
        const String path = files->ValueFromIndex(i);
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + rtl::StringToUtf8(files->Names(i)) + "\"; filename=\"" +
                rtl::StringToUtf8(rtl::ExtractFileName(path)) + "\"\r\n";
        body += "Content-Type: application/octet-stream\r\n\r\n";
        // A file above the limit or one that cannot be read adds no bytes, but its part still goes
        // out with headers and an empty content.
        if (rtl::FileSizeOf(path) <= MaxServiceAnswer)
            if (auto bytes = rtl::ReadFileBytes(path)) body.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        body += "\r\n";
    }
    body += "--" + b + "--\r\n";
    return body;
}

// [SECTION] endpoints

TRespondData TAPIPostHelper::PostUserRegister(const TUserRegister_PostData& data)
{
    TJsonValue o = packs::JsonNewObject();
    addMember(o, u"email", data.email);
    addMember(o, u"password", data.password);
    return PostData(u"user/register", compactJson(o));
}

TRespondData TAPIPostHelper::PostUserLogin(const TUserLogin_PostData& data)
{
    TJsonValue o = packs::JsonNewObject();
    addMember(o, u"email", data.email);
    addMember(o, u"password", data.password);
    return PostData(u"user/login", compactJson(o));
}

TRespondData TAPIPostHelper::PostUserThirdLogin(const TUserLoginThird_PostData& data)
{
    // Sends only the e-mail, the provider's id and its type. The provider's tokens are left out of
    // this request.
    TJsonValue o = packs::JsonNewObject();
    addMember(o, u"email", data.login_data.email);
    addMember(o, u"third_id", data.third_id);
    addMember(o, u"type", data.third_type);
    return PostData(u"user/third_login", compactJson(o));
}

TRespondData TAPIPostHelper::PostCheckUserInfo(const TUserLogin_CheckUserInfo_PostData& data)
{
    TJsonValue o = packs::JsonNewObject();
    addMember(o, u"token", data.token);
    return PostData(u"user/info", compactJson(o));
}

TRespondData TAPIPostHelper::GetThirdLogin(const TUserLogin_GetThirdLogin_GetData& data)
{
    return GetData(SSOBase() + u"sso/login/login?driver_id=" + EncodeQueryValue(data.driver_id) + u"&type=" +
                   EncodeQueryValue(data.third_type) + u"&from=tsl");
}

TRespondData TAPIPostHelper::RefreshThirdLogin(const TUserLogin_RefreshThirdLogin_GetData& data)
{
    // The path must end in refresh, because GetData chooses the refresh key by that word.
    return GetData(SSOBase() + u"sso/login/refresh?driver_id=" + EncodeQueryValue(data.driver_id) + u"&type=" +
                   EncodeQueryValue(data.third_type) + u"&refresh_token=" + EncodeQueryValue(data.refresh_token) + u"&from=tsl");
}

String TAPIPostHelper::ThirdLoginPageUrl(const TUserLogin_GetThirdLogin_GetData& data) const
{
    const String base = SSOBase();
    String type = EncodeQueryValue(data.third_type);
    // The type becomes a part of the path here, where a slash or question mark would change the
    // address: "a/b" must become "a%2Fb".
    type = rtl::StringReplace(rtl::StringReplace(type, u"/", u"%2F"), u"?", u"%3F");
    String url = base + u"sso/login/" + type + u"?driver_id=" + EncodeQueryValue(data.driver_id) + u"&lan=" +
                 EncodeQueryValue(f_Lan) + u"&url=" + EncodeQueryValue(packs::UrlHost(base)) + u"&from=tsl";
    // Marks a page opened only to grant access, with no login meant to follow.
    if (!data.is_login) url += u"&action=onlyauth";
    return url;
}

bool TAPIPostHelper::OpenThirdLoginPage(const TUserLogin_GetThirdLogin_GetData& data)
{
    const String url = ThirdLoginPageUrl(data);
    // Refuses to open anything but https. This also catches an empty base, which would leave an
    // address without a scheme.
    if (!rtl::StartsText(u"https://", url)) return false;
    // Values above 32 mean success, as with ShellExecute on Windows.
    return foundation::OpenUrl(url) > 32;
}

TRespondData TAPIPostHelper::PostUserEdit(const TUserInfoModify_PostData& data)
{
    // Held from setting the token until the answer is in, so no other call can swap the token in
    // between. PostFormdata takes the same lock again, so f_Lock has to be a recursive mutex.
    std::lock_guard guard(f_Lock);
    f_UserToken = data.token;
    rtl::TStringList values, files;
    // One call changes one thing: a nick wins and the avatar is then ignored. With no nick and no
    // existing avatar file, a default record is returned and nothing is sent.
    if (!data.nick.empty()) values.Add(u"nick=" + data.nick);
    else if (!data.avatar.empty() && rtl::FileExists(data.avatar)) files.Add(u"avatar=" + data.avatar);
    else return {};
    return PostFormdata(u"user/edit", &values, &files);
}

TRespondData TAPIPostHelper::PostUserRemoveInfo(const TUserInfoModify_PostData& data)
{
    TJsonValue o = packs::JsonNewObject();
    addMember(o, u"token", data.token);
    // The avatar and nick fields serve only as flags here. A field with content is sent as an
    // empty text, and its own value is not used.
    if (!data.avatar.empty()) addMember(o, u"avatar", {});
    if (!data.nick.empty()) addMember(o, u"nick", {});
    return PostData(u"user/remove-info", compactJson(o));
}

} // namespace services
