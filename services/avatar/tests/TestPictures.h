/*
 * Compresses a picture in memory by handing libjpeg the same pixel row until the full height is
 * written, then returns the bytes as a string.
 */
#pragma once
// Test pictures: a JPEG file of one colour, made with libjpeg.

#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace testsupport {

inline std::string JpegBytes(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h), c.input_components = 3, c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set first.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // The size is final only after jpeg_finish_compress. The bytes are copied because libjpeg's
    // buffer must be freed by the caller.
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

} // namespace testsupport
