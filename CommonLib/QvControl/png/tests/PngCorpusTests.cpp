// Every colour type and bit depth, interlaced and not, odd sizes, transparency, split image data
// and text chunks: our decoder must agree with libpng sample for sample, and what we write must
// read back equal in libpng.
#include "PngTestSupport.h"

#include "CommonLib/QvControl/png/PngRows.h"

#include <gtest/gtest.h>

using namespace pngtest;
using namespace qv;

namespace {

struct Case {
    int colorType, bitDepth;
};
const Case kCases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                       {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {33, 17}, {5, 9}, {1, 13}, {13, 1}, {3, 2}};

std::string Name(const RawImage& r)
{
    return "ct" + std::to_string(r.colorType) + " d" + std::to_string(r.bitDepth) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height) + (r.interlace ? " adam7" : "");
}

// The samples a file written by us must hold: 2-bit gray goes out at 4 bits (scaled by 5).
std::vector<uint16_t> ExpectedAfterSave(const RawImage& src)
{
    std::vector<uint16_t> v = src.samples;
    if (src.colorType == 0 && src.bitDepth == 2)
        for (auto& s : v) s = uint16_t(s * 5);
    return v;
}

void CheckRoundTrip(const RawImage& raw, const std::vector<uint8_t>& file)
{
    SCOPED_TRACE(Name(raw));
    RawImage ref;
    ASSERT_TRUE(LibpngDecode(file, ref));
    auto png = LoadOurs(file);
    ASSERT_EQ(png->Width(), raw.width);
    ASSERT_EQ(png->Height(), raw.height);
    EXPECT_EQ(OurSamples(*png), ref.samples) << "decoded pixels differ from libpng";
    EXPECT_EQ(ref.samples, raw.samples);

    // Untouched: the image data goes out byte for byte; the file stays readable.
    const auto same = png->SaveToBytes();
    RawImage back;
    ASSERT_TRUE(LibpngDecode(same, back));
    EXPECT_EQ(back.samples, raw.samples);

    // Touched: re-encoded by our writer, with every filter and the strongest level as well.
    for (int variant = 0; variant < 2; ++variant) {
        auto copy = LoadOurs(file);
        copy->UniquePng();
        if (variant == 1) {
            copy->SetFilters(TFilters{TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth});
            copy->SetCompressionLevel(9);
        }
        const auto encoded = copy->SaveToBytes();
        RawImage again;
        std::string err;
        ASSERT_TRUE(LibpngDecode(encoded, again, &err)) << err;
        EXPECT_EQ(again.bitDepth, raw.bitDepth == 2 ? 4 : raw.bitDepth);
        EXPECT_EQ(again.samples, ExpectedAfterSave(raw)) << "re-encoded pixels differ (variant " << variant << ")";
        if (raw.colorType == 3) {
            EXPECT_EQ(again.palette, ref.palette);
        }
        EXPECT_EQ(again.trns.size(), raw.colorType == 3 ? std::min(ref.trns.size(), ref.palette.size() / 3) : ref.trns.size());
        // Our own decoder reads our file back the same.
        auto reread = LoadOurs(encoded);
        EXPECT_EQ(OurSamples(*reread), again.samples);
    }
}

} // namespace

TEST(PngCorpus, EveryTypeDepthInterlaceAndSizeMatchesLibpng)
{
    for (const Case& c : kCases)
        for (const Size& s : kSizes)
            for (bool interlace : {false, true}) {
                RawImage raw = MakeRaw(s.w, s.h, c.colorType, c.bitDepth, interlace);
                CheckRoundTrip(raw, LibpngEncode(raw));
            }
}

TEST(PngCorpus, TransparencyVariants)
{
    RawImage gray = MakeRaw(33, 17, 0, 8, false);
    gray.trns = {0, 40};
    RawImage rgb = MakeRaw(33, 17, 2, 16, true);
    rgb.trns = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    RawImage pal = MakeRaw(33, 17, 3, 4, false);
    pal.trns = {0, 128, 255, 7, 99};
    RawImage palOne = MakeRaw(33, 17, 3, 8, true);
    palOne.trns = {255, 255, 0};
    for (const RawImage* r : {&gray, &rgb, &pal, &palOne}) CheckRoundTrip(*r, LibpngEncode(*r));

    auto png = LoadOurs(LibpngEncode(palOne));
    EXPECT_EQ(png->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    auto partial = LoadOurs(LibpngEncode(pal));
    EXPECT_EQ(partial->TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    EXPECT_EQ(LoadOurs(LibpngEncode(gray))->TransparencyMode(), TPNGTransparencyMode::ptmBit);
}

TEST(PngCorpus, SplitImageDataAndTextChunks)
{
    RawImage raw = MakeRaw(64, 40, 6, 8, false);
    raw.texts = {{"Comment", "made by the test"}, {"ZIDUD", "AlphaBlendValue=128\r\nGrayMode=1\r\n"}};
    const auto file = SplitIdat(LibpngEncode(raw), 97); // many small IDAT chunks
    size_t idats = 0;
    for (size_t p = FindChunk(file, "IDAT"); p != std::string::npos; p = FindChunk(file, "IDAT", NextChunk(file, p))) ++idats;
    ASSERT_GT(idats, 10u);
    CheckRoundTrip(raw, file);
    auto png = LoadOurs(file);
    EXPECT_EQ(png->AlphaBlendValue(), 128);
    EXPECT_TRUE(png->GrayMode());
    // Untouched, the whole run of IDAT chunks comes out exactly as read.
    const auto saved = png->SaveToBytes();
    const size_t a = FindChunk(file, "IDAT"), b = FindChunk(saved, "IDAT");
    const size_t aEnd = FindChunk(file, "IEND"), bEnd = FindChunk(saved, "IEND");
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(a), file.begin() + long(aEnd)),
              std::vector<uint8_t>(saved.begin() + long(b), saved.begin() + long(bEnd)));
}

TEST(PngCorpus, UntouchedImageDataIsRewrittenByteForByteWhateverTheSettings)
{
    RawImage raw = MakeRaw(40, 30, 0, 2, true);
    const auto file = LibpngEncode(raw);
    auto png = LoadOurs(file);
    png->GetScanline(0); // reading the pixels does not count as touching them
    png->SetFilters(TFilters{TFilter::pfPaeth});
    png->SetCompressionLevel(9);
    png->SetInterlaceMethod(TInterlaceMethod::imNone);
    EXPECT_EQ(png->SaveToBytes(), file); // header and image data as they were (2 bits, interlaced)
}

// The row filters against the standard's definitions, for every type, the pixel sizes the
// decoder meets and row lengths (whole pixels) around the word-wise loops' ends.
TEST(PngFilters, UnfilterMatchesTheStandardsDefinitions)
{
    auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    uint32_t s = 99;
    auto next = [&] { return uint8_t((s = s * 1103515245u + 12345u) >> 23); };
    for (int type = 1; type <= 4; ++type)
        for (int bpp : {1, 2, 3, 4, 6, 8})
            for (size_t n = 0; n <= 48; n += size_t(bpp)) {
                std::vector<uint8_t> row(n), prev(n);
                for (size_t i = 0; i < n; ++i) { row[i] = next(); prev[i] = next(); }
                std::vector<uint8_t> expected = row;
                for (size_t i = 0; i < n; ++i) {
                    const int a = i >= size_t(bpp) ? expected[i - bpp] : 0, b = prev[i], c = i >= size_t(bpp) ? prev[i - bpp] : 0;
                    const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
                    expected[i] = uint8_t(expected[i] + pred);
                }
                qv::pngrows::Unfilter(type, row.data(), prev.data(), n, bpp);
                EXPECT_EQ(row, expected) << "type " << type << ", " << bpp << " bytes a pixel, " << n << " bytes";
            }
}
