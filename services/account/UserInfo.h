#pragma once
// TUserInfo: the process-wide account object - the user's sign-in state with the maker's service
// (an e-mail account, an account of an outside sign-in provider, outside-provider authorisations,
// nick name and avatar), mirrored in the encrypted account file "user.dat" in the product's
// per-user data folder. The product's programs share that file: each keeps its own TUserInfo,
// reloads the file when it needs the current state and rewrites it whole after every change; the
// writer tells the product's windows with the window message MSG_ACCOUNT_SYNC.
//
// The file keeps the product's format (DES stream under the account-file key around the
// in-memory ini text; plain in the service's test mode) and is readable by its owner only.
// Used on the main thread; the avatar upload thread reads the token fields.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"
#include "platform/win/user/WinUser.h"
#include "services/api/APIPostHelper.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace services {

using rtl::String;

constexpr win::UINT MSG_ACCOUNT_SYNC = 0x0400 + 2004; // WM_USER + 2004 = 3028

struct TDeviceInfo {
    String id;
};

struct TUserLoginInfo {
    String email, password;
    int64_t timestamp = 0;
    int reg_type = 0;
    String token;
    int ErrorCode = -1;
    int64_t timestamp_local = 0;
    String avatar, nick;
};

struct TUserThirdInfo {
    String third_type, third_id, email, name, picture, token, third_token, refresh_token;
    int ErrorCode = -1;
    String check_id, token_scope;
};

enum class TLoginError { leSucc, leAccountLocked, leBadRequest, leBadEmail, leBadPassword, leMaxConnect, leLogout };
enum class TSignupState { susSucc, susNetError, susOccupied, susInvalid };

class TUserInfo {
public:
    TUserInfo();
    virtual ~TUserInfo();
    TUserInfo(const TUserInfo&) = delete;
    TUserInfo& operator=(const TUserInfo&) = delete;

    const TDeviceInfo& DeviceInfo() const { return FDeviceInfo; }
    const TUserLoginInfo& UserLoginInfo() const { return FUserLoginInfo; }
    const TUserThirdInfo& UserThirdInfo() const { return FUserThirdInfo; }
    const rtl::TStringList& ThirdAuthList() const { return FThirdAuthList; }
    String UserEmail() const { return GetUserEmail(); }
    int LoginType() const { return GetLoginType(); }

    // [SECTION] the account file
    void ReLoadLocalUserInfo(qv::TSafeIniFile* outIni = nullptr);
    void RefreshLocalUserInfo(bool sync_notify);
    // Reads the fields from a loaded account ini; a device id other than appId (exactly) gives
    // the empty account and empties the ini.
    void LoadFromIni(qv::TSafeIniFile& ini, const String& appId);
    void RunCheckNetwork();
    void LogOut();
    static void EncryptIniFileToSave(rtl::TStream& Source, rtl::TStream& Dest);
    static void DecryptIniFileToLoad(rtl::TStream& Source, rtl::TStream& Dest);
    static String AccountFilePath();

    // [SECTION] sign-up, login and outside sign-in
    TSignupState Signup(const String& email, const String& password);
    TLoginError Login(const String& email, const String& password);
    TLoginError LoginByToken();
    String GetThirdCheckID(bool isNew);
    bool OpenThirdLoginAuth(const String& third_type, const String& check_id);
    bool OpenThirdAuth(const String& third_type, const String& check_id);
    TUserThirdInfo ThirdAuthCheck(const String& third_type, const String& check_id);
    TLoginError Login_Third(const TUserThirdInfo& thirdinfo);
    TUserThirdInfo RefreshThirdToken(const TUserThirdInfo& thirdinfo);
    void RemoveThirdAuth(const String& key);
    String GetUserLoginAutoParam();

    // [SECTION] avatar and nick (the picture itself: services/avatar)
    // With isSelect: `pickFile` (the picture-open dialog; empty answer: cancelled) chooses a
    // picture, which is cut, stored as the own avatar, uploaded in the background and shown;
    // otherwise the stored picture is shown. `show` gets the picture an avatar control of
    // width x height shows (the caller puts it into its image control; nullptr is not passed).
    using TPickFile = std::function<String(const String& initialFolder, const String& filter)>;
    using TShowPicture = std::function<void(qv::TPngImage& picture)>;
    bool GetUserAvatar(int width, int height, bool isSelect, const TPickFile& pickFile, const TShowPicture& show);
    String GetUserAvatarPicPath();
    bool RemoveUserAvatar();
    bool RefreshUserNick(const String& nick);
    bool UploadUserAvatar(const String& file);
    // The own avatar file and the provider picture file (empty when the names are unsafe).
    String OwnAvatarFile() const;
    String ProviderPictureFile() const;
    // The picture dialog's folder and filter.
    const String& AvatarDialogFolder() const { return FAvatarDialogFolder; }
    static constexpr const char16_t* AvatarDialogFilter =
        u"All Picture Files(*.jpg;*.jpeg;*.png;*.bmp)|*.jpg;*.jpeg;*.png;*.bmp";

    // Local seconds since 1970: time() plus the local zone's offset.
    static int64_t LocalUnixSeconds();

private:
    String GetUserEmail() const;
    int GetLoginType() const;
    void RefreshLoginInfo(const String& answer, bool third);
    void SetAuthEntry(const String& third_type, const String& email, const String& third_token, const String& refresh_token,
                      const String& name, int code);
    void SendSyncNotice();
    // The token and e-mail of the account signed in now (provider's for type 3).
    String CurrentToken() const;

    TDeviceInfo FDeviceInfo;
    TUserLoginInfo FUserLoginInfo;
    TUserThirdInfo FUserThirdInfo;
    rtl::TStringList FThirdAuthList;
    String FThirdCheckID;
    String FAvatarDialogFolder; // the picture dialog's folder, set on first use
    bool FAvatarDialogMade = false;
};

// The account object: made by CreateUserInfo (start-up, after the service-API client), freed by
// FreeUserInfo; nullptr outside that time.
TUserInfo* UserInfo();
void CreateUserInfo();
void FreeUserInfo();

// Starts the background download of a picture (url) to file, or the upload of file (empty url).
// The thread frees itself; a failure leaves nothing.
void StartImageDownUp(const String& url, const String& file);
// Downloads and uploads that have not ended yet.
int ImageTransfersRunning();

// The readers of the service's answers, for the fuzz target and tests: each takes a whole
// answer text and never raises. ReadLoginAnswer stops at the first member that is missing or of
// another type (fields read before stay) and tells how far it came: 0 not to the picture, 1 up
// to nick and picture, 2 the whole answer.
int ReadLoginAnswer(const String& answer, TUserLoginInfo& login, TUserThirdInfo* third);
void ReadThirdCheckAnswer(const String& answer, TUserThirdInfo& result);
void ReadRefreshAnswer(const String& answer, TUserThirdInfo& result);

} // namespace services
