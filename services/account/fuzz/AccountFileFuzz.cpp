// An account file as another program (or a damaged disk) left it: deciphered (or taken as plain
// text, as in the service's test mode) and read into the account.
#include "services/account/UserInfo.h"

#include "foundation/log/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers log what they cannot read; the log of a fuzz run is of no use.
    static const bool quiet = (foundation::SetLogFile(u"/dev/null"), true);
    (void)quiet;
    static services::TUserInfo* account = new services::TUserInfo();
    if (size == 0) return 0;
    rtl::TMemoryStream file(rtl::Bytes(data + 1, data + size));
    rtl::TMemoryStream text;
    qv::TSafeIniFile ini;
    if (data[0] & 1) {
        services::TUserInfo::DecryptIniFileToLoad(file, text);
        text.SetPosition(0);
        ini.LoadFromStream(text);
    } else {
        ini.LoadFromStream(file);
    }
    account->LoadFromIni(ini, ini.ReadString(u"device", u"id", u"x"));
    (void)account->LoginType();
    (void)account->UserEmail();
    return 0;
}
