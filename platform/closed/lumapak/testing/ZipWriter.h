#pragma once
// Test and benchmark support: writes a zip container with the given members as they are named
// (hostile names included), each stored or deflated.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace closed::testing {

struct TZipMember {
    std::string Name;
    std::string Data;
    bool Stored = false; // no compression
};

// True when the container was written.
inline bool WriteZip(const std::string& path, const std::vector<TZipMember>& members)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const TZipMember& m : members) {
        zip_source_t* source = zip_source_buffer(zip, m.Data.data(), m.Data.size(), 0);
        if (!source) {
            zip_discard(zip);
            return false;
        }
        const zip_int64_t index = zip_file_add(zip, m.Name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), m.Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(zip) == 0;
}

} // namespace closed::testing
