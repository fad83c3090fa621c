#pragma once
// Test-only bridge to libpng, the independent reference decoder and the maker of the test corpus.
// Samples are compared in file terms: one value per channel, 16-bit values as 0..65535, 1/2/4-bit
// values unpacked.

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

struct RawImage {
    int width = 0, height = 0, colorType = 0, bitDepth = 0, interlace = 0;
    std::vector<uint16_t> samples;             // row-major, channels per pixel
    std::vector<uint8_t> palette;              // R,G,B triples
    std::vector<uint8_t> trns;                 // raw tRNS data
    std::vector<std::pair<std::string, std::string>> texts;
    int channels() const { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }
};

// Encodes with libpng. `idatBuffer` small values split the image data into many IDAT chunks.
std::vector<uint8_t> LibpngEncode(const RawImage& img, size_t idatBuffer = 8192);
// Decodes with libpng; false (with a message) when libpng refuses the file.
bool LibpngDecode(const std::vector<uint8_t>& file, RawImage& out, std::string* error = nullptr);

} // namespace pngtest
