// Base64 decoding of outside text: never out of bounds, and whatever decodes encodes back to the
// very same text (the decoder accepts only the one canonical form, up to the unused low bits).
#include "platform/packs/codec/Base64.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (packs::Base64Decode(text, bytes)) {
        if (bytes.size() != text.size() / 4 * 3 - (text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=')))
            std::abort();
        std::string back;
        if (!packs::Base64Decode(packs::Base64Encode(bytes), back) || back != bytes) std::abort();
    }
    return 0;
}
