// Reading the root window back and saving it as PNG.

#include "platform/backend/x11/testing/RootPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace backend::testing {

// Copies a rectangle of the root window into 0xRRGGBB values and builds PNG files from such
// values, using zlib for compression and checksums. GrabRoot does the reading for single pixels
// and for screenshots alike; SaveRoot hands its result to SavePng, which packs the rows,
// compresses them and wraps them in chunks. A failure travels on as an empty vector or string.
uint32_t RootPixel(::Display* view, int x, int y)
{
    const std::vector<uint32_t> one = GrabRoot(view, x, y, 1, 1);
    return one.empty() ? 0xDEADBEEF : one[0];
}

std::vector<uint32_t> GrabRoot(::Display* view, int x, int y, int w, int h)
{
    std::vector<uint32_t> out;
    if (!view || w <= 0 || h <= 0) return out;
    XSync(view, False);
    // The rectangle has to lie inside the root window: the server answers one that reaches beyond
    // it with a BadMatch error, which goes to Xlib's error handler.
    XImage* img = XGetImage(view, DefaultRootWindow(view), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(size_t(w) * size_t(h));
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) out.push_back(uint32_t(XGetPixel(img, col, row)) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    // Channels are compared one by one, so differences never add up: at tolerance 3, 0x102030 is
    // near 0x132333 but not 0x142030.
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

std::string ArtefactPath(const std::string& name)
{
    const char* dir = std::getenv("TSL_ARTEFACT_DIR");
    return ((dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / name).string();
}

namespace {

void Be32(std::string& s, uint32_t v)
{
    // Most significant byte first, as PNG wants it: 640 is written as 00 00 02 80.
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers the type and the data; hence the
    // joined body.
    Be32(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

} // namespace

std::string SavePng(const std::string& name, const std::vector<uint32_t>& pixels, int w, int h)
{
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h)) return {};
    std::string raw; // filter 0 before each row of red, green, blue
    raw.reserve(size_t(h) * (size_t(w) * 3 + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            raw.push_back(char((p >> 16) & 0xFF));
            raw.push_back(char((p >> 8) & 0xFF));
            raw.push_back(char(p & 0xFF));
        }
    }
    // zlen goes in as the buffer's capacity and comes back as the compressed size, to which z is
    // then cut.
    uLongf zlen = compressBound(uLong(raw.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        return {};
    z.resize(zlen);
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    Be32(ihdr, uint32_t(w));
    Be32(ihdr, uint32_t(h));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter choice, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    const std::string path = ArtefactPath(name);
    std::ofstream f(path, std::ios::binary);
    f.write(png.data(), std::streamsize(png.size()));
    if (!f) return {};
    std::printf("screenshot: %s\n", path.c_str());
    return path;
}

std::string SaveRoot(::Display* view, const std::string& name, int x, int y, int w, int h)
{
    const std::vector<uint32_t> pixels = GrabRoot(view, x, y, w, h);
    return pixels.empty() ? std::string() : SavePng(name, pixels, w, h);
}

} // namespace backend::testing
