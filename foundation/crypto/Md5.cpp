#include "foundation/crypto/Md5.h"

// The digest itself, not the provider framework: the first EVP call sets that up (a millisecond
// of a start that only names a device).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

namespace foundation {

std::string Md5HexOfBytes(std::string_view bytes)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    constexpr unsigned int size = MD5_DIGEST_LENGTH;
    MD5_CTX context;
    if (MD5_Init(&context) != 1 || MD5_Update(&context, bytes.data(), bytes.size()) != 1 || MD5_Final(digest, &context) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

rtl::String Md5HexOfText(rtl::StringView text) { return rtl::Utf8ToString(Md5HexOfBytes(rtl::StringToUtf8(text))); }

} // namespace foundation
