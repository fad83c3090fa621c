/*
 * Turns a RawImage into PNG bytes and back through libpng, entirely in memory, and rebuilds PNG
 * files chunk by chunk. The callbacks reach their vector, cursor or error string through the
 * pointers registered with the png struct, and any libpng error jumps back to the setjmp point of
 * the running encode or decode. Samples cross between RawImage and libpng by way of temporary byte
 * rows. InsertChunk works without libpng, computing lengths and CRCs itself, and SplitIdat uses it
 * to write image data out again in smaller chunks.
 */
#include "LibpngReference.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace pngtest {

namespace {
// Read cursor over a borrowed file vector, which must outlive the decode.
struct Reader {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void ReadFn(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes and has no short-read result, so a truncated file has to end
    // in png_error, which does not return.
    if (r->pos + n > r->data->size()) png_error(png, "read past end");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}
void WriteFn(png_structp png, png_bytep in, png_size_t n)
{
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), in, in + n);
}
// Nothing to flush: WriteFn has already appended every byte to the vector.
void FlushFn(png_structp) {}
void ErrorFn(png_structp png, png_const_charp msg)
{
    auto* err = static_cast<std::string*>(png_get_error_ptr(png));
    if (err) *err = msg;
    // libpng requires that an error handler never return. The message is stored first because the
    // jump abandons this frame.
    png_longjmp(png, 1);
}
// Warnings are dropped, so a file libpng merely complains about still counts as accepted.
void WarnFn(png_structp, png_const_charp) {}
} // namespace

std::vector<uint8_t> LibpngEncode(const RawImage& img, size_t idatBuffer)
{
    std::vector<uint8_t> out;
    std::string err;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, ErrorFn, WarnFn);
    png_infop info = png_create_info_struct(png);
    // Errors raised from here on land in this branch, and the caller sees failure only as an empty
    // vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteFn, FlushFn);
    png_set_compression_buffer_size(png, idatBuffer);
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), img.bitDepth, img.colorType,
                 img.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    if (img.colorType == 3) {
        // Takes whole triples only: 100 palette bytes give 33 entries and the last byte is
        // ignored.
        for (size_t i = 0; i + 2 < img.palette.size(); i += 3) pal.push_back({img.palette[i], img.palette[i + 1], img.palette[i + 2]});
        png_set_PLTE(png, info, pal.data(), int(pal.size()));
    }
    png_color_16 trnsColor{};
    if (!img.trns.empty()) {
        if (img.colorType == 3) {
            png_set_tRNS(png, info, img.trns.data(), int(img.trns.size()), nullptr);
        } else {
            // tRNS holds each gray or RGB key as two big-endian bytes, even at low bit depths: {1,
            // 44} gives 300.
            auto be = [&](size_t i) { return png_uint_16(img.trns[i] << 8 | img.trns[i + 1]); };
            if (img.colorType == 0) trnsColor.gray = be(0);
            else { trnsColor.red = be(0); trnsColor.green = be(2); trnsColor.blue = be(4); }
            png_set_tRNS(png, info, nullptr, 0, &trnsColor);
        }
    }
    std::vector<png_text> texts;
    // Iterating by reference matters: the key and text pointers refer to the strings inside img,
    // not to loop copies.
    for (auto& [k, v] : img.texts) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(k.c_str());
        t.text = const_cast<char*>(v.c_str());
        t.text_length = v.size();
        texts.push_back(t);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    // Rows carry one byte per sample and libpng packs them: nine 4-bit indices take 9 bytes here
    // and 5 in the file.
    if (img.bitDepth < 8) png_set_packing(png);
    if (img.bitDepth == 16) png_set_swap(png); // rows below hold host-order 16-bit values
    const int ch = img.channels();
    const size_t bytesPerSample = img.bitDepth == 16 ? 2 : 1;
    std::vector<std::vector<uint8_t>> rows(size_t(img.height), std::vector<uint8_t>(size_t(img.width) * ch * bytesPerSample));
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < img.width * ch; ++i) {
            const uint16_t v = img.samples[size_t(y) * img.width * ch + i];
            if (bytesPerSample == 2) std::memcpy(&rows[y][size_t(i) * 2], &v, 2);
            else rows[y][size_t(i)] = uint8_t(v);
        }
    std::vector<png_bytep> ptrs;
    for (auto& r : rows) ptrs.push_back(r.data());
    // png_write_image runs the Adam7 passes itself, so full rows are passed in either case.
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool LibpngDecode(const std::vector<uint8_t>& file, RawImage& out, std::string* error)
{
    std::string err;
    Reader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, ErrorFn, WarnFn);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    // On failure out may already hold the refused file's header fields, so it is meaningful only
    // when the result is true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = err;
        return false;
    }
    png_set_read_fn(png, &reader, ReadFn);
    png_read_info(png, info);
    // Read before any transform is applied, so bitDepth stays the depth stored in the file, not
    // the unpacked one.
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.colorType = png_get_color_type(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.interlace = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_colorp pal = nullptr;
    int npal = 0;
    // Cleared because a caller may reuse out for a second file without a palette. The entries are
    // copied since libpng owns pal.
    out.palette.clear();
    if (png_get_PLTE(png, info, &pal, &npal))
        for (int i = 0; i < npal; ++i) { out.palette.push_back(pal[i].red); out.palette.push_back(pal[i].green); out.palette.push_back(pal[i].blue); }
    png_bytep trans = nullptr;
    int ntrans = 0;
    png_color_16p tc = nullptr;
    out.trns.clear();
    if (png_get_tRNS(png, info, &trans, &ntrans, &tc)) {
        if (out.colorType == 3) out.trns.assign(trans, trans + ntrans);
        else if (out.colorType == 0) out.trns = {uint8_t(tc->gray >> 8), uint8_t(tc->gray)};
        else out.trns = {uint8_t(tc->red >> 8), uint8_t(tc->red), uint8_t(tc->green >> 8), uint8_t(tc->green), uint8_t(tc->blue >> 8), uint8_t(tc->blue)};
    }
    if (out.bitDepth < 8) png_set_packing(png);
    if (out.bitDepth == 16) png_set_swap(png);
    // The transforms must be requested before png_read_update_info, which makes png_get_rowbytes
    // report the size of the unpacked rows allocated below.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows.assign(size_t(out.height), std::vector<uint8_t>(rowBytes));
    std::vector<png_bytep> ptrs;
    for (auto& r : rows) ptrs.push_back(r.data());
    png_read_image(png, ptrs.data());
    // Reads on through IEND, so damage after the image data can still make the decode fail.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // No palette or alpha expansion was requested, so the channel count follows from colorType
    // alone and palette samples remain indices.
    const int ch = out.channels();
    out.samples.assign(size_t(out.width) * out.height * ch, 0);
    for (int y = 0; y < out.height; ++y)
        for (int i = 0; i < out.width * ch; ++i) {
            uint16_t v;
            if (out.bitDepth == 16) std::memcpy(&v, &rows[y][size_t(i) * 2], 2);
            else v = rows[y][size_t(i)];
            out.samples[size_t(y) * out.width * ch + i] = v;
        }
    return true;
}

} // namespace pngtest

#include "PngTestSupport.h"
#include <zlib.h>

namespace pngtest {
// Builds a complete chunk and places it at byte offset pos, which must be a chunk boundary within
// f. Four data bytes lengthen the file by 16.
std::vector<uint8_t> InsertChunk(const std::vector<uint8_t>& f, size_t pos, const char* name, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> c(8);
    const uint32_t len = uint32_t(data.size());
    c[0] = uint8_t(len >> 24); c[1] = uint8_t(len >> 16); c[2] = uint8_t(len >> 8); c[3] = uint8_t(len);
    std::memcpy(&c[4], name, 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC covers the chunk name and the data but not the length field, hence the start at
    // offset 4.
    uLong crc = crc32(0, &c[4], uInt(4 + data.size()));
    c.push_back(uint8_t(crc >> 24)); c.push_back(uint8_t(crc >> 16)); c.push_back(uint8_t(crc >> 8)); c.push_back(uint8_t(crc));
    std::vector<uint8_t> out(f.begin(), f.begin() + long(pos));
    out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), f.begin() + long(pos), f.end());
    return out;
}

// Joins the data of all IDAT chunks and cuts it into chunks of at most piece bytes, leaving the
// compressed stream unchanged. piece must be above zero, as the loop advances by it.
std::vector<uint8_t> SplitIdat(const std::vector<uint8_t>& f, size_t piece)
{
    std::vector<uint8_t> data, head, tail;
    size_t pos = 8, firstIdat = 0;
    head.assign(f.begin(), f.begin() + 8);
    while (pos + 12 <= f.size()) {
        const uint32_t len = uint32_t(f[pos]) << 24 | uint32_t(f[pos + 1]) << 16 | uint32_t(f[pos + 2]) << 8 | f[pos + 3];
        const bool idat = std::memcmp(&f[pos + 4], "IDAT", 4) == 0;
        // firstIdat only serves as a flag: it is nonzero once an IDAT was met, since chunks start
        // at offset 8. Later chunks then go to tail, which keeps them behind the image data.
        auto& to = idat ? data : (firstIdat ? tail : head);
        if (idat) { firstIdat = pos; data.insert(data.end(), f.begin() + long(pos + 8), f.begin() + long(pos + 8 + len)); }
        else to.insert(to.end(), f.begin() + long(pos), f.begin() + long(pos + 12 + len));
        // Twelve bytes surround the data: length, name and CRC, four each.
        pos += 12 + len;
    }
    std::vector<uint8_t> out = head;
    for (size_t i = 0; i < data.size(); i += piece) {
        // The last part takes what is left: 500 bytes with piece 200 give 200, 200 and 100.
        std::vector<uint8_t> part(data.begin() + long(i), data.begin() + long(std::min(data.size(), i + piece)));
        out = InsertChunk(out, out.size(), "IDAT", part);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}
} // namespace pngtest
