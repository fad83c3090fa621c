// A "content-disposition" value from a download: the file name must be a plain picture name.
#include "services/avatar/AvatarPicture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtl::String value = rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
    const rtl::String name = services::GetDispositionFileName(value);
    if (!name.empty() && (name == u"." || name == u".." || name.find_first_of(u"/\\") != rtl::String::npos)) std::abort();
    const rtl::String part = services::SafeNamePart(value);
    if (part.find_first_of(u"/\\") != rtl::String::npos || part == u"..") std::abort();
    return 0;
}
