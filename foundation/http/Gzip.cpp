/*
 * Recognises gzip data and inflates it piece by piece through a fixed 64 KiB buffer, so no second
 * copy of the whole answer is held here.
 */
#include "foundation/http/Gzip.h"

#include <zlib.h>

#include <algorithm>

namespace foundation {

bool IsGzipData(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

void GunzipTo(const uint8_t* data, size_t size, rtl::TStream& out, int64_t limit)
{
    z_stream z{};
    // Adding 16 makes zlib accept only the gzip wrapper.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw rtl::EReadError(u"Cannot decompress the answer");
    uint8_t buffer[65536];
    int64_t total = 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    int rc = Z_OK;
    while (true) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - z.avail_out;
        total += int64_t(produced);
        // Tested before the write, so out does not receive the piece that passes the limit.
        if (total > limit) break; // the caller's own limit
        if (total > MaxInflatedAnswer) break;
        if (produced) out.WriteBuffer(buffer, int64_t(produced));
        if (rc == Z_STREAM_END) {
            // Concatenated members form one answer (RFC 1952, 2.2).
            if (z.avail_in == 0) break;
            // The reset keeps the input position, so the next member starts where this one ended.
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        // Input that ends early gives Z_BUF_ERROR and leaves the loop here.
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || total > std::min(limit, MaxInflatedAnswer)) throw rtl::EReadError(u"Cannot decompress the answer");
}

} // namespace foundation
