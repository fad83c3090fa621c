/*
 * Inflates and deflates whole zlib streams held in memory. Both functions size the caller's buffer
 * to the exact result, and on failure leave it empty with the reason in the message.
 */
#include "CommonLib/QvControl/png/PngZlib.h"

#include <zlib.h>

namespace qv {

bool InflateText(const uint8_t* data, size_t length, rtl::Bytes& out, std::string& message, size_t limit)
{
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        message = z.msg ? z.msg : "inflateInit failed";
        return false;
    }
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(length);
    out.resize(256);
    int rc = Z_OK;
    while (true) {
        // Both are set anew each round, since the resize below may have moved the buffer;
        // total_out counts the bytes already written.
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (z.avail_out != 0) { // no progress possible: the input ended early
            rc = Z_DATA_ERROR;
            if (!z.msg) z.msg = const_cast<char*>("unexpected end of data");
            break;
        }
        if (out.size() >= limit) {
            rc = Z_MEM_ERROR;
            z.msg = const_cast<char*>("output too large");
            break;
        }
        // The buffer goes 256, 512, 1024 and so on, with the last step cut to the limit.
        out.resize(std::min(limit, out.size() * 2));
    }
    const bool ok = rc == Z_STREAM_END;
    if (!ok) message = z.msg ? z.msg : "zlib error";
    out.resize(ok ? z.total_out : 0);
    inflateEnd(&z);
    return ok;
}

bool DeflateText(const uint8_t* data, size_t length, int level, rtl::Bytes& out, std::string& message)
{
    // The worst case for this length, so compress2 has room enough; it then sets size to the bytes
    // really written.
    uLongf size = compressBound(uLong(length));
    out.resize(size);
    const int rc = compress2(out.data(), &size, data, uLong(length), level);
    if (rc != Z_OK) {
        message = zError(rc);
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}

} // namespace qv
