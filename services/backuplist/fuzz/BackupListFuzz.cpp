// A list file from a mirror: inflated, unscrambled and parsed, then its hosts selected.
#include "services/backuplist/BackupList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtl::String text = services::BakListTextFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (auto doc = packs::JsonParse(rtl::StringToUtf8(text)); doc && doc->is_object()) {
        for (int type : {0, 1, 2}) services::BakListHosts(*doc, type, {}, u"US");
        services::BakListHosts(*doc, -1, u"goto", u"FR");
    }
    return 0;
}
