// Sign-up, login and outside sign-in: each operation calls one endpoint of the service client,
// maps the service's error code onto a result, updates the account and (mostly) rewrites the
// account file.

#include "services/account/UserInfo.h"

#include "foundation/environment/ProductEnvironment.h"
#include "foundation/log/Log.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"
#include "services/api/LogMask.h"
#include "services/avatar/AvatarPicture.h"
#include "services/config/JsonInteger.h"

namespace services {

using packs::TJsonValue;

namespace {

// A missing member makes at() throw and a member of another type throws here. The answer readers
// rely on that: they catch the exception and stop at the first bad field.
String text(const TJsonValue& object, const char* name)
{
    const TJsonValue& v = object.at(name);
    if (!v.is_string()) throw rtl::Exception(u"not a text");
    return rtl::Utf8ToString(v.get<std::string>());
}

// A missing member and one of another type both give an empty text, so a null avatar or nick does
// not end the reading of an answer.
String optionalText(const TJsonValue& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? rtl::Utf8ToString(it->get<std::string>()) : String();
}

// Throws when the text does not parse, when its root is not an object, or when "data" is missing
// or not an object. The result is a copy, because the parsed document ends with this function.
TJsonValue dataOf(const String& answer)
{
    auto doc = packs::JsonParse(rtl::StringToUtf8(answer));
    if (!doc || !doc->is_object()) throw rtl::Exception(u"not JSON");
    const TJsonValue& data = doc->at("data");
    if (!data.is_object()) throw rtl::Exception(u"no data");
    return data;
}

// Answers carry tokens, so the text goes through MaskJsonForLog before it is written.
void logFailure(const char16_t* what, const String& answer) { foundation::WriteLog(String(what) + u" except:" + MaskJsonForLog(answer)); }

// The avatar file name for a prefix and an e-mail: "@" becomes "_"; empty for unsafe names.
String pictureFile(const String& prefix, const String& email)
{
    const String part = SafeNamePart(rtl::StringReplace(email, u"@", u"_"));
    const String safePrefix = SafeNamePart(prefix);
    // An empty prefix is allowed. A prefix that SafeNamePart empties is refused, since the file
    // would otherwise get the name that belongs to the address without a prefix.
    if (part.empty() || (!prefix.empty() && safePrefix.empty())) return {};
    return foundation::GetUserDataDir() + u"Data/" + safePrefix + part + u".png";
}

// Decides the code kept with an authorisation: callers store 0 when the scope mentions a calendar
// and 401 when it does not.
bool hasCalendar(const String& scope) { return rtl::ContainsText(scope, u"calendar"); }

} // namespace

// With third set, e-mail and token go there, while avatar, nick, timestamp and reg_type still go
// to login. The fields are filled one by one, so their order gives the returned number its
// meaning.
int ReadLoginAnswer(const String& answer, TUserLoginInfo& login, TUserThirdInfo* third)
{
    int reached = 0;
    try {
        const TJsonValue data = dataOf(answer);
        // Read into a local first: if the member is bad, text() throws before the assignment and
        // the old address stays.
        const String email = text(data, "email");
        (third ? third->email : login.email) = email;
        const String token = text(data, "token");
        (third ? third->token : login.token) = token;
        login.avatar = optionalText(data, "avatar");
        login.nick = optionalText(data, "nick");
        // Set before the two numbers are read, so an answer with a bad timestamp still lets the
        // caller fetch the picture.
        reached = 1;
        login.timestamp = JsonInteger(data.at("timestamp"));
        login.reg_type = JsonInt32(data.at("reg_type"));
        reached = 2;
    } catch (const std::exception&) {
        logFailure(u"RefreshLoginInfo", answer);
    }
    return reached;
}

// Picture and name may be absent; the other members are required. After a failure the fields read
// so far stay filled, but token_scope is untouched because it is assigned last.
void ReadThirdCheckAnswer(const String& answer, TUserThirdInfo& result)
{
    try {
        const TJsonValue data = dataOf(answer);
        result.third_id = text(data, "id");
        result.email = text(data, "email");
        result.picture = optionalText(data, "picture");
        result.third_token = text(data, "token");
        result.refresh_token = text(data, "refresh_token");
        result.name = optionalText(data, "name");
        String scope;
        for (const TJsonValue& entry : data.at("token_scope")) {
            if (!entry.is_string()) throw rtl::Exception(u"not a text");
            // The entries "Calendar" and "email" end up as "calendar|email|" after the
            // lower-casing below.
            scope += rtl::Utf8ToString(entry.get<std::string>()) + u"|";
        }
        result.token_scope = rtl::LowerCase(scope);
    } catch (const std::exception&) {
        logFailure(u"ThirdAuthCheck", answer);
    }
}

// If only the refresh token is missing, the new third_token stays next to the refresh token that
// result already held.
void ReadRefreshAnswer(const String& answer, TUserThirdInfo& result)
{
    try {
        const TJsonValue data = dataOf(answer);
        result.third_token = text(data, "token");
        result.refresh_token = text(data, "refresh_token");
    } catch (const std::exception&) {
        logFailure(u"RefreshThirdToken", answer);
    }
}

// Changes the fields only and does not write the account file. Avatar, nick and times land in
// FUserLoginInfo for both kinds of sign-in.
void TUserInfo::RefreshLoginInfo(const String& answer, bool third)
{
    const int reached = ReadLoginAnswer(answer, FUserLoginInfo, third ? &FUserThirdInfo : nullptr);
    // The picture download starts once e-mail and picture are known, when the answer names one.
    const String email = third ? FUserThirdInfo.email : FUserLoginInfo.email;
    if (reached >= 1 && !FUserLoginInfo.avatar.empty()) {
        // OwnAvatarFile builds its name with the same prefix; change both together or the
        // downloaded picture will not be found.
        const String file = pictureFile(u"vexa_", email);
        if (!file.empty()) StartImageDownUp(FUserLoginInfo.avatar, file);
    }
    // Stamped only after a complete answer, so the local time belongs to the service timestamp
    // stored beside it.
    if (reached == 2) FUserLoginInfo.timestamp_local = LocalUnixSeconds();
}

// A refused sign-up changes nothing in the account but ErrorCode. The file is saved and the notice
// sent in either case.
TSignupState TUserInfo::Signup(const String& email, const String& password)
{
    const TRespondData r = APIPostHelper()->PostUserRegister({email, password});
    FUserLoginInfo.ErrorCode = r.ErrorCode;
    if (r.Status) {
        FUserLoginInfo.password = password;
        RefreshLoginInfo(r.Data, false);
    }
    RefreshLocalUserInfo(true);
    // Success is mapped to 0, but a failed call may also carry ErrorCode 0, hence the second look
    // at Status: a failure with code 0 gives susNetError, one with 6101 gives susInvalid.
    switch (r.Status ? 0 : r.ErrorCode) {
    case 0: return r.Status ? TSignupState::susSucc : TSignupState::susNetError;
    case 6100: return TSignupState::susOccupied;
    case 6101:
    case 6102: return TSignupState::susInvalid;
    default: return TSignupState::susNetError;
    }
}

TLoginError TUserInfo::Login(const String& email, const String& password)
{
    const TRespondData r = APIPostHelper()->PostUserLogin({email, password});
    FUserLoginInfo.ErrorCode = r.ErrorCode;
    if (r.Status) {
        FUserLoginInfo.password = password;
        RefreshLoginInfo(r.Data, false);
    }
    // Stays the result for codes not listed below, which keeps them apart from a real refusal by
    // the service.
    TLoginError result = TLoginError::leBadRequest;
    if (r.Status) result = TLoginError::leSucc;
    else if (r.ErrorCode == 5111 || r.ErrorCode == 6101 || r.ErrorCode == 6103) result = TLoginError::leBadEmail;
    else if (r.ErrorCode == 6102) result = TLoginError::leAccountLocked;
    else if (r.ErrorCode == 6104) result = TLoginError::leBadPassword;
    else if (r.ErrorCode == 7010) result = TLoginError::leMaxConnect;
    // Only a definite refusal wipes the stored credentials. Code 6104 gives leBadPassword and
    // clears them; an unlisted code gives leBadRequest and keeps them, so a passing failure does
    // not sign the user out.
    if (result != TLoginError::leSucc && result != TLoginError::leBadRequest) {
        FUserLoginInfo.password.clear();
        FUserLoginInfo.token.clear();
    }
    RefreshLocalUserInfo(true);
    return result;
}

TLoginError TUserInfo::LoginByToken()
{
    {
        // A second account object reads the file as it is now. If another program has logged out
        // meanwhile, this returns leLogout without a request and leaves the fields of this object
        // alone.
        TUserInfo stored;
        if (stored.LoginType() == 0) return TLoginError::leLogout;
    }
    // Fixed before the request, so the answer is stored in, and a refused token cleared from, the
    // sign-in whose token was sent.
    const bool third = GetLoginType() == 3;
    const TRespondData r = APIPostHelper()->PostCheckUserInfo({CurrentToken()});
    FUserLoginInfo.ErrorCode = r.ErrorCode;
    if (r.Status) RefreshLoginInfo(r.Data, third);
    // Here the locked account is code 5200, not 6102 as in Login. Other failures keep the token
    // for a later try.
    TLoginError result = r.Status ? TLoginError::leSucc : r.ErrorCode == 5200 ? TLoginError::leAccountLocked : TLoginError::leBadRequest;
    if (result == TLoginError::leAccountLocked) {
        (third ? FUserThirdInfo.token : FUserLoginInfo.token).clear();
        FUserThirdInfo.third_id.clear();
        FUserThirdInfo.third_token.clear();
        FUserThirdInfo.refresh_token.clear();
    }
    RefreshLocalUserInfo(true);
    return result;
}

String TUserInfo::GetThirdCheckID(bool isNew)
{
    // The id is the AppID followed by the local seconds, so two new ids within the same second are
    // equal. Without isNew the caller gets the id made last.
    if (isNew) FThirdCheckID = APIPostHelper()->AppID() + rtl::IntToStr(LocalUnixSeconds());
    return FThirdCheckID;
}

bool TUserInfo::OpenThirdLoginAuth(const String& third_type, const String& check_id)
{
    return APIPostHelper()->OpenThirdLoginPage({check_id, third_type, true});
}

bool TUserInfo::OpenThirdAuth(const String& third_type, const String& check_id)
{
    return APIPostHelper()->OpenThirdLoginPage({check_id, third_type, false});
}

// The provider and address form the entry's name, so a repeated authorisation replaces the earlier
// one. For example, "google|e@x" gets the value "google|token|refresh|Name|0"; the last part is 0,
// 401 or the service's error code.
void TUserInfo::SetAuthEntry(const String& third_type, const String& email, const String& third_token, const String& refresh_token,
                             const String& name, int code)
{
    FThirdAuthList.SetValue(third_type + u"|" + email,
                            third_type + u"|" + third_token + u"|" + refresh_token + u"|" + name + u"|" + rtl::IntToStr(code));
}

TUserThirdInfo TUserInfo::ThirdAuthCheck(const String& third_type, const String& check_id)
{
    TUserThirdInfo result;
    result.third_type = third_type;
    result.check_id = check_id;
    const TRespondData r = APIPostHelper()->GetThirdLogin({check_id, third_type, true});
    result.ErrorCode = r.ErrorCode;
    if (!r.Status) return result;
    // The file is rewritten whole below, so the current state must be read first; otherwise
    // authorisations saved by another program in the meantime would be lost.
    ReLoadLocalUserInfo(nullptr);
    ReadThirdCheckAnswer(r.Data, result);
    SetAuthEntry(third_type, result.email, result.third_token, result.refresh_token, result.name,
                 hasCalendar(result.token_scope) ? 0 : 401);
    if (!result.picture.empty()) {
        const String file = pictureFile(third_type + u"_", result.email);
        if (!file.empty()) StartImageDownUp(result.picture, file);
    }
    // Saved without a window notice. The result does not become the signed-in account here;
    // Login_Third does that.
    RefreshLocalUserInfo(false);
    return result;
}

TLoginError TUserInfo::Login_Third(const TUserThirdInfo& thirdinfo)
{
    TUserLoginThird_PostData data;
    data.third_id = thirdinfo.third_id;
    data.third_type = thirdinfo.third_type;
    data.login_data.email = thirdinfo.email;
    const TRespondData r = APIPostHelper()->PostUserThirdLogin(data);
    FUserLoginInfo.ErrorCode = r.ErrorCode;
    if (r.Status) {
        // Must come before RefreshLoginInfo, which puts the service's e-mail and token into
        // FUserThirdInfo; the other way round, this copy would overwrite them.
        FUserThirdInfo = thirdinfo;
        FUserLoginInfo.password.clear();
        FUserLoginInfo.token.clear();
        RefreshLoginInfo(r.Data, true);
    }
    TLoginError result = TLoginError::leBadRequest;
    if (r.Status) result = TLoginError::leSucc;
    else if (r.ErrorCode == 6102) result = TLoginError::leAccountLocked;
    else if (r.ErrorCode == 6110) result = TLoginError::leBadEmail;
    else if (r.ErrorCode == 7010) result = TLoginError::leMaxConnect;
    if (result != TLoginError::leSucc && result != TLoginError::leBadRequest) {
        FUserThirdInfo.token.clear();
        FUserThirdInfo.third_id.clear();
        FUserThirdInfo.third_token.clear();
        FUserThirdInfo.refresh_token.clear();
    }
    return result;
}

TUserThirdInfo TUserInfo::RefreshThirdToken(const TUserThirdInfo& thirdinfo)
{
    TUserThirdInfo result = thirdinfo;
    // Emptied first, so a failed or unreadable refresh returns no token instead of the outdated
    // one.
    result.third_token.clear();
    const TRespondData r = APIPostHelper()->RefreshThirdLogin({{}, thirdinfo.third_type, thirdinfo.refresh_token});
    result.ErrorCode = r.ErrorCode;
    if (r.Status) {
        ReadRefreshAnswer(r.Data, result);
        result.name = thirdinfo.name;
        // The refresh answer brings no scope, so the choice between 0 and 401 rests on the
        // token_scope the caller passed in.
        SetAuthEntry(result.third_type, result.email, result.third_token, result.refresh_token, result.name,
                     hasCalendar(result.token_scope) ? 0 : 401);
    } else {
        // The list entry keeps the old tokens together with the error code, although the returned
        // copy has an empty third_token.
        SetAuthEntry(thirdinfo.third_type, thirdinfo.email, thirdinfo.third_token, thirdinfo.refresh_token, thirdinfo.name, r.ErrorCode);
    }
    RefreshLocalUserInfo(false);
    return result;
}

void TUserInfo::RemoveThirdAuth(const String& key)
{
    // Runs backwards because Delete moves the later entries down. Names are compared without
    // regard to letter case, and every match goes.
    for (int i = FThirdAuthList.Count() - 1; i >= 0; --i)
        if (rtl::SameText(FThirdAuthList.Names(i), key)) FThirdAuthList.Delete(i);
    RefreshLocalUserInfo(true);
}

// A failed request and an answer without a usable "auto_login" both give an empty text. The
// account fields and the file stay as they are.
String TUserInfo::GetUserLoginAutoParam()
{
    const TRespondData r = APIPostHelper()->PostCheckUserInfo({CurrentToken()});
    if (!r.Status) return {};
    try {
        return text(dataOf(r.Data), "auto_login");
    } catch (const std::exception&) {
        logFailure(u"GetUserLoginAutoParam", r.Data);
        return {};
    }
}

String TUserInfo::OwnAvatarFile() const
{
    return pictureFile(u"vexa_", GetLoginType() == 3 ? FUserThirdInfo.email : FUserLoginInfo.email);
}

String TUserInfo::ProviderPictureFile() const { return pictureFile(FUserThirdInfo.third_type + u"_", FUserThirdInfo.email); }

} // namespace services
