#include "foundation/crypto/Md5.h"

#include <openssl/evp.h>

namespace foundation {

std::string Md5HexOfBytes(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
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
