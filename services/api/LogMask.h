#pragma once
// Log copies of what the service client sends and receives: the values of credential members of
// JSON texts and of credential query values of addresses are replaced by "xxxxxx", so that no
// log line carries a password, a token or the check id of a sign-in.

#include "platform/rtl/String.h"

namespace services {

// Every string value of a member named "password", "token", "refresh_token" or "third_token", at
// any depth, written as "xxxxxx"; the text is scanned as it stands, so broken JSON is masked too.
rtl::String MaskJsonForLog(rtl::StringView text);
// The values of the query parameters "token", "refresh_token" and "driver_id" written as "xxxxxx".
rtl::String MaskUrlForLog(rtl::StringView url);

// A query value as the service expects it: the text as given, but "&", "#", "%", "+", blanks,
// control characters and non-ASCII characters percent-encoded (UTF-8 bytes).
rtl::String EncodeQueryValue(rtl::StringView value);

} // namespace services
