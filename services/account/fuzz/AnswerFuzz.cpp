// A service answer: the envelope (plain and enciphered), then the readers of the login, outside
// sign-in and token-refresh answers.
#include "services/account/UserInfo.h"
#include "services/api/APIPostHelper.h"

#include "foundation/log/Log.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers log what they cannot read; the log of a fuzz run is of no use.
    static const bool quiet = (foundation::SetLogFile(u"/dev/null"), true);
    (void)quiet;
    static const std::string key = "RwTMYPEGakypnJDA8deKHpp7HfrvNIFw";
    const rtl::String answer = rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
    services::TAPIPostHelper::ResponData(&key, answer);
    const services::TRespondData r = services::TAPIPostHelper::ResponData(nullptr, answer);
    const rtl::String& text = r.Data.empty() ? answer : r.Data;
    services::TUserLoginInfo login;
    services::TUserThirdInfo third;
    services::ReadLoginAnswer(text, login, nullptr);
    services::ReadLoginAnswer(text, login, &third);
    services::ReadThirdCheckAnswer(text, third);
    services::ReadRefreshAnswer(text, third);
    return 0;
}
