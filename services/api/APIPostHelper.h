#pragma once
// TAPIPostHelper: the process-wide client of the maker's account service. It identifies the
// device (a persistent device id and its MD5, the AppID), chooses working addresses of the
// service API and the sign-in service (saved servers, built-in bases, the backup server lists),
// and performs the requests the account object needs: a JSON POST whose body is enciphered with
// AES and sent as Base64, a multipart POST with a bearer token, and a GET. Every answer is a JSON
// envelope that ResponData turns into a TRespondData.
//
// No request raises. Each request holds the client's lock (one request at a time in the
// process, whichever thread asks), uses a fresh TLS client that verifies the server, and blocks
// for up to its time-out (15 seconds). No log line carries a password, a token or a check id.
//
// Test mode ("TestAPI.ini" beside the program): the test bases, bodies without the AES layer,
// the header "debug: 1", and CheckNetwork and UseBackupAPIServer do nothing.

#include "platform/packs/http/HttpCli.h"
#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

#include <mutex>
#include <string>

namespace services {

using rtl::String;

struct TNetworkInfo {
    String API_Server, API_List, SSO_Server, SSO_List;
};

struct TRespondData {
    bool Status = false;   // the service answered "ok"
    String Data;           // the whole answer, deciphered
    bool IsTimeOut = false; // the request was aborted on the client's time-out
    int ErrorCode = -1;    // -1 before an answer was read, 0 after a good one, else the service's code
    String ErrorMessage;
};

struct TUserRegister_PostData {
    String email, password;
};
using TUserLogin_PostData = TUserRegister_PostData;
struct TUserLoginThird_PostData {
    String third_id, third_type;
    TUserLogin_PostData login_data;
};
struct TUserLogin_CheckUserInfo_PostData {
    String token;
};
struct TUserLogin_GetThirdLogin_GetData {
    String driver_id, third_type;
    bool is_login = true;
};
struct TUserLogin_RefreshThirdLogin_GetData {
    String driver_id, third_type, refresh_token;
};
struct TUserInfoModify_PostData {
    String token, nick, avatar;
};

// The key names of the product's registry entry of the device id.
inline constexpr const char16_t* DeviceIdKey = u"SOFTWARE\\Classes\\CLSID\\{B1EFB34C-06CB-419D-8439-F9872EDD4D05}";

class TAPIPostHelper {
public:
    TAPIPostHelper();
    TAPIPostHelper(const TAPIPostHelper&) = delete;
    TAPIPostHelper& operator=(const TAPIPostHelper&) = delete;

    const String& AppID() const { return f_AppID; }
    const String& Lan() const { return f_Lan; }
    const TNetworkInfo& NetworkInfo() const { return f_NetworkInfo; }

    void CheckNetwork();
    void UseBackupAPIServer();

    TRespondData PostData(const String& a_URL, const String& a_PostData);
    TRespondData PostFormdata(const String& a_URL, const rtl::TStrings* a_Values, const rtl::TStrings* a_Files);
    TRespondData GetData(const String& a_URL);

    // The body codec (test mode: the data unchanged). Raises EAesCodecError for data that does
    // not decipher.
    static String DataDeEncrypt(const std::string& key, const String& data, bool IsEncrypt);
    String GetParloID(const String& email, const String& code);

    // [SECTION] endpoints
    TRespondData PostUserRegister(const TUserRegister_PostData& data);
    TRespondData PostUserLogin(const TUserLogin_PostData& data);
    TRespondData PostUserThirdLogin(const TUserLoginThird_PostData& data);
    TRespondData PostCheckUserInfo(const TUserLogin_CheckUserInfo_PostData& data);
    TRespondData GetThirdLogin(const TUserLogin_GetThirdLogin_GetData& data);
    TRespondData RefreshThirdLogin(const TUserLogin_RefreshThirdLogin_GetData& data);
    // Opens the sign-in page in the browser; false when it could not be opened.
    bool OpenThirdLoginPage(const TUserLogin_GetThirdLogin_GetData& data);
    TRespondData PostUserEdit(const TUserInfoModify_PostData& data);
    TRespondData PostUserRemoveInfo(const TUserInfoModify_PostData& data);

    // [SECTION] pieces, public for their tests
    // "----" + the local time as "mmddyyhhnnsszzz".
    static String NewBoundary();
    static std::string BuildMultipartBody(const rtl::TStrings* values, const rtl::TStrings* files, const String& boundary);
    static TRespondData ResponData(const std::string* key, const String& answer);
    String ScrambleText(const String& text) const;
    // The sign-in page's address (as OpenThirdLoginPage opens it).
    String ThirdLoginPageUrl(const TUserLogin_GetThirdLogin_GetData& data) const;
    // The machine's id: /etc/machine-id (else /var/lib/dbus/machine-id) in upper case, formed
    // 8-4-4-4-12; empty when none can be read.
    static String GetMachineGuid();

    // The lock every request of the process holds (other requests to the service's hosts, such
    // as the avatar downloads, take it too).
    std::recursive_mutex& RequestLock() { return f_Lock; }

    // The request time-out in seconds (15; tests lower it).
    int RequestTimeout = 15;

private:
    String GetDeviceID();
    static String NewGuidText();
    void LoadNetworkInfo();
    void SaveNetworkInfo();
    void SelectAPIServer();
    void SelectSSOServer();
    // Both: the saved server, the current base, the saved list, then a fresh backup list.
    void SelectBase(int listType, const String& logText, const String& saved, String& list, String (*base)(),
                    void (*setBase)(const String&));
    String SelectServer(const String& builtIn, const String& saved, const String& list);
    String FindReachableHost(const String& list);
    void AddCommonHeaders(rtl::TStrings& headers) const;
    void AddAuthHeaders(rtl::TStrings& headers) const;
    // One request: POST when body is given, else GET. Fills status and the answer's text.
    struct Answer {
        int status = 0;
        std::string body;
        bool timedOut = false;
    };
    Answer Send(const String& url, const std::string* body, const String& contentType, bool auth, const String& what,
                const String& logTail);
    static void APILog(const String& line);

    String f_AppID;
    String f_Lan;
    TNetworkInfo f_NetworkInfo;
    String f_UserToken;
    std::recursive_mutex f_Lock;
};

// The service bases (texts ending in "/").
String APIBase();
String SSOBase();
void SetAPIBase(const String& base);
void SetSSOBase(const String& base);

// The process-wide client: made by CreateAPIPostHelper (start-up, after the backup lists),
// freed by FreeAPIPostHelper; nullptr outside that time.
TAPIPostHelper* APIPostHelper();
void CreateAPIPostHelper();
void FreeAPIPostHelper();

} // namespace services
