// Answers that look like gzip come from the network: inflating them must fail cleanly or succeed,
// never read or write out of bounds, and never grow past the answer limit.
#include "foundation/http/Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rtl::TMemoryStream out;
    try {
        foundation::GunzipTo(data, size, out);
    } catch (const rtl::EReadError&) {
    }
    return out.Size() <= foundation::MaxInflatedAnswer ? 0 : (__builtin_trap(), 0);
}
