// The chunk layer: damaged files, exact error texts, which chunks survive, the settings text
// chunk, palettes, gamma, list placement.
#include "PngTestSupport.h"

#include "CommonLib/QvControl/png/PngCrc.h"
#include "CommonLib/QvControl/png/PngZlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace pngtest;
using namespace qv;

namespace {

std::vector<uint8_t> Small(int ct = 6, int depth = 8, int w = 12, int h = 7)
{
    return LibpngEncode(MakeRaw(w, h, ct, depth, false));
}

template<class E> std::string ErrorOf(const std::vector<uint8_t>& file)
{
    try {
        LoadOurs(file);
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong class: ") + e.what();
    }
    return "no error";
}

std::vector<uint8_t> WithIhdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t ct = 6, uint8_t comp = 0, uint8_t il = 0)
{
    std::vector<uint8_t> d(13);
    WriteBE32(d.data(), w);
    WriteBE32(d.data() + 4, h);
    d[8] = depth; d[9] = ct; d[10] = comp; d[11] = 0; d[12] = il;
    std::vector<uint8_t> f = {137, 80, 78, 71, 13, 10, 26, 10};
    f = InsertChunk(f, 8, "IHDR", d);
    return InsertChunk(f, f.size(), "IEND", {});
}

bool AllZero(TPngImage& png)
{
    for (int y = 0; y < png.Height(); ++y) {
        const uint8_t* r = png.GetScanline(y);
        if (!r) return false;
        for (int i = 0; i < png.BytesPerRow(); ++i)
            if (r[i]) return false;
        if (const uint8_t* a = png.GetAlphaScanline(y))
            for (int x = 0; x < png.Width(); ++x)
                if (a[x]) return false;
    }
    return true;
}

} // namespace

TEST(PngErrors, HeaderProblemsRaiseTheExactErrors)
{
    const std::string v = "2.701 ";
    auto bad = Small();
    bad[0] = 0;
    EXPECT_EQ(ErrorOf<EPNGInvalidFileHeader>(bad), v + std::string(PngText::InvalidFileHeader));
    auto notFirst = InsertChunk(Small(), 8, "tEXt", {'a', 0, 'b'});
    EXPECT_EQ(ErrorOf<EPNGIHDRNotFirst>(notFirst), v + std::string(PngText::IHDRNotFirst));
    auto critical = InsertChunk(Small(), FindChunk(Small(), "IDAT"), "abCD", {1, 2});
    EXPECT_EQ(ErrorOf<EPNGUnknownCriticalChunk>(InsertChunk(Small(), FindChunk(Small(), "IDAT"), "AbCD", {1})),
              v + std::string(PngText::UnknownCriticalChunk) + ":AbCD");
    EXPECT_EQ(ErrorOf<EPNGSizeExceeds>(WithIhdr(65536, 1)), v + std::string(PngText::SizeExceeds));
    EXPECT_EQ(ErrorOf<EPNGUnknownCompression>(WithIhdr(4, 4, 8, 6, 1)), v + std::string(PngText::UnknownCompression));
    EXPECT_EQ(ErrorOf<EPNGUnknownInterlace>(WithIhdr(4, 4, 8, 6, 0, 2)), v + std::string(PngText::UnknownInterlace));
    // Sizes that would overflow or exhaust memory, and pairs the standard forbids, are refused at
    // the header before anything is allocated.
    for (auto f : {WithIhdr(0, 5), WithIhdr(5, 0), WithIhdr(65535, 65535), WithIhdr(65535, 32769, 8, 2),
                   WithIhdr(4, 4, 4, 2), WithIhdr(4, 4, 16, 3), WithIhdr(4, 4, 8, 5), WithIhdr(4, 4, 3, 0)})
        EXPECT_EQ(ErrorOf<EPngInvalidIHDR>(f), v + std::string(PngText::InvalidIHDR));
    auto shortHeader = Small();
    shortHeader = InsertChunk(std::vector<uint8_t>(shortHeader.begin(), shortHeader.begin() + 8), 8, "IHDR", {0, 0, 0, 1});
    EXPECT_EQ(ErrorOf<EPngInvalidIHDR>(shortHeader), v + std::string(PngText::InvalidIHDR));
}

TEST(PngDamage, BadCrcEndsTheLoadQuietlyKeepingEarlierChunks)
{
    auto f = InsertChunk(Small(), FindChunk(Small(), "IDAT"), "tEXt", {'k', 0, 'v'});
    const size_t t = FindChunk(f, "tEXt");
    f[t + 8] ^= 0xFF; // damage the text: its CRC no longer matches
    auto png = LoadOurs(f);
    ASSERT_EQ(png->Chunks().Count(), 2); // IHDR and the damaged chunk as read
    EXPECT_EQ(png->Width(), 12);
    SetPngStrictErrors(true);
    EXPECT_NE(ErrorOf<EPngInvalidCRC>(f).find(PngText::InvalidCRC), std::string::npos);
    SetPngStrictErrors(false);
}

TEST(PngDamage, DamagedImageDataGivesZeroPixelsOfTheRightSize)
{
    // A bad CRC inside the image data, and damaged deflate data with a good CRC.
    auto crc = Small();
    crc[FindChunk(crc, "IDAT") + 10] ^= 0x55;
    auto png = LoadOurs(crc);
    EXPECT_EQ(png->Width(), 12);
    EXPECT_TRUE(AllZero(*png));

    RawImage raw = MakeRaw(12, 7, 6, 8, false);
    auto file = Small();
    const size_t idat = FindChunk(file, "IDAT");
    std::vector<uint8_t> data(file.begin() + long(idat + 8), file.begin() + long(NextChunk(file, idat) - 4));
    data[2] = 0xFF; // an invalid deflate block type
    std::vector<uint8_t> rebuilt(file.begin(), file.begin() + long(idat));
    rebuilt = InsertChunk(rebuilt, rebuilt.size(), "IDAT", data);
    rebuilt.insert(rebuilt.end(), file.begin() + long(NextChunk(file, idat)), file.end());
    auto z = LoadOurs(rebuilt);
    EXPECT_TRUE(AllZero(*z));
    z.reset(); // otherwise the strict load below shares the pixels decoded already
    SetPngStrictErrors(true);
    auto strict = LoadOurs(rebuilt);
    EXPECT_THROW(strict->GetScanline(0), EPNGZLIBError); // raised at the first use of the pixels
    SetPngStrictErrors(false);
}

TEST(PngDamage, DataThatEndsEarlyLeavesTheRemainingRowsZero)
{
    RawImage raw = MakeRaw(40, 40, 2, 8, false);
    auto file = SplitIdat(LibpngEncode(raw), 200);
    // Drop the second half of the IDAT chunks (and IEND): the picture keeps the rows it has.
    size_t p = FindChunk(file, "IDAT");
    for (int i = 0; i < 3; ++i) p = NextChunk(file, p);
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(p));
    auto png = LoadOurs(cut);
    ASSERT_EQ(png->Height(), 40);
    const uint8_t* first = png->GetScanline(0);
    const uint8_t* last = png->GetScanline(39);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first[2], raw.samples[0]);
    EXPECT_TRUE(std::all_of(last, last + png->BytesPerRow(), [](uint8_t b) { return b == 0; }));
    EXPECT_NO_THROW(png->SaveToBytes());

    // An image-data chunk whose length reaches past the end of the file keeps the bytes that are
    // there: here they hold the whole picture.
    auto longChunk = Small();
    WriteBE32(&longChunk[FindChunk(longChunk, "IDAT")], 0x7FFFFFF0u);
    auto h = LoadOurs(longChunk);
    ASSERT_NE(h->GetScanline(0), nullptr);
    EXPECT_EQ(OurSamples(*h), MakeRaw(12, 7, 6, 8, false).samples);

    // A file that ends after the signature, or whose header reaches past the end, is empty.
    auto sigOnly = Small();
    sigOnly.resize(8);
    EXPECT_TRUE(LoadOurs(sigOnly)->Empty());
    auto cutHeader = Small();
    cutHeader.resize(20);
    EXPECT_TRUE(LoadOurs(cutHeader)->Empty());

    // Without IEND everything read is kept and decodes.
    auto noEnd = Small();
    noEnd.resize(FindChunk(noEnd, "IEND"));
    auto e = LoadOurs(noEnd);
    EXPECT_EQ(OurSamples(*e), MakeRaw(12, 7, 6, 8, false).samples);
}

// A file cut inside its image data (one chunk, or the last of several) is a partial picture: the
// rows that inflate whole are kept, the rest stays transparent, and saving writes a valid file of it.
TEST(PngDamage, FileCutInsideTheImageDataKeepsTheRowsBeforeTheCut)
{
    struct Case { const char* what; size_t idatBuffer; int chunk; double part; };
    const Case cases[] = {{"one chunk, cut halfway", 1 << 20, 0, 0.5},
                          {"last of several chunks, cut early", 300, -1, 0.3},
                          {"cut inside the CRC", 1 << 20, 0, 1.0},
                          {"cut before the first data byte", 1 << 20, 0, 0.0}};
    const RawImage raw = MakeRaw(48, 48, 6, 8, false);
    const size_t rowSamples = size_t(raw.width) * raw.channels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = LibpngEncode(raw, c.idatBuffer);
        size_t p = FindChunk(file, "IDAT");
        if (c.chunk < 0)
            while (std::memcmp(&file[NextChunk(file, p) + 4], "IDAT", 4) == 0) p = NextChunk(file, p);
        const size_t len = ReadBE32(&file[p]);
        const size_t cutAt = p + 8 + size_t(double(len) * c.part) + (c.part == 1.0 ? 2 : 0);
        const std::vector<uint8_t> cut(file.begin(), file.begin() + long(cutAt));

        auto png = LoadOurs(cut);
        ASSERT_EQ(png->Width(), 48);
        ASSERT_NE(png->GetScanline(0), nullptr);
        const auto ours = OurSamples(*png);
        size_t kept = 0;
        while (kept < 48 && std::equal(ours.begin() + long(kept * rowSamples), ours.begin() + long((kept + 1) * rowSamples),
                                       raw.samples.begin() + long(kept * rowSamples)))
            ++kept;
        if (c.part > 0.0) { EXPECT_GT(kept, 0u); }
        if (c.part < 1.0) { EXPECT_LT(kept, 48u); }
        EXPECT_TRUE(std::all_of(ours.begin() + long(kept * rowSamples), ours.end(), [](uint16_t v) { return v == 0; }));

        // The picture ends where the file did (no IEND): the image data written is whole.
        auto saved = png->SaveToBytes();
        saved = InsertChunk(saved, saved.size(), "IEND", {});
        RawImage again;
        ASSERT_TRUE(LibpngDecode(saved, again));
        EXPECT_EQ(again.samples, ours);
    }
}

TEST(PngDamage, EveryTruncationAndByteFlipIsSurvived)
{
    auto file = LibpngEncode(MakeRaw(9, 5, 3, 4, true));
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
        try { auto p = LoadOurs(cut); p->GetScanline(0); } catch (const EPngError&) {}
        auto flipped = file;
        flipped[n] ^= 0x41;
        try {
            auto p = LoadOurs(flipped);
            for (int y = 0; y < p->Height(); ++y) p->GetScanline(y);
            p->UniquePng();
            p->SaveToBytes();
        } catch (const EPngError&) {
        }
    }
}

TEST(PngChunks, WhichChunksSurviveALoadAndSave)
{
    auto f = Small();
    const size_t idat = FindChunk(f, "IDAT");
    f = InsertChunk(f, idat, "cHRM", std::vector<uint8_t>(32, 1));
    f = InsertChunk(f, FindChunk(f, "IDAT"), "prVt", {9, 8, 7, 6});
    auto png = LoadOurs(f);
    const auto saved = png->SaveToBytes();
    EXPECT_EQ(FindChunk(saved, "cHRM"), std::string::npos);
    const size_t a = FindChunk(f, "prVt"), b = FindChunk(saved, "prVt");
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(a), f.begin() + long(NextChunk(f, a))),
              std::vector<uint8_t>(saved.begin() + long(b), saved.begin() + long(NextChunk(saved, b))));
    EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, "IEND", 4) ^ 0xFFFFFFFFu, 0xAE426082u);
    EXPECT_EQ(Crc64Xz("123456789", 9), 0x995DC9BBDF1939FAull);
}

TEST(PngChunks, SettingsTextKeepsOtherTextChunks)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 4, 4);
    png->AddtEXt(u"Comment", u"hello");
    png->SetGrayMode(true);
    auto saved = png->SaveToBytes();
    auto back = LoadOurs(saved);
    std::vector<std::pair<std::string, std::string>> texts;
    for (int i = 0; i < back->Chunks().Count(); ++i)
        if (auto* t = dynamic_cast<TChunktEXt*>(back->Chunks().GetItem(i))) texts.emplace_back(t->Keyword(), t->Text());
    const std::vector<std::pair<std::string, std::string>> expected{{"Comment", "hello"}, {"ZIDUD", "GrayMode=1\r\n"}};
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(back->GrayMode());
    back->SetGrayMode(false);
    back->SetAlphaBlendValue(128);
    auto again = LoadOurs(back->SaveToBytes());
    EXPECT_FALSE(again->GrayMode());
    EXPECT_EQ(again->AlphaBlendValue(), 128);
    auto* z = again->Chunks().GetItem(again->Chunks().Count() - 2);
    EXPECT_EQ(dynamic_cast<TChunktEXt*>(z)->Text(), "AlphaBlendValue=128\r\n");
}

TEST(PngChunks, SettingsValuesAreReadLeniently)
{
    RawImage raw = MakeRaw(3, 3, 2, 8, false);
    raw.texts = {{"zidud", "SmoothFilter=7\r\nAlphaBlendValue=300\r\nOther=x"}};
    auto png = LoadOurs(LibpngEncode(raw));
    EXPECT_EQ(png->SmoothFilter(), TPngSmoothFilter::psfDefault);
    EXPECT_EQ(png->AlphaBlendValue(), 44);
    raw.texts = {{"ZIDUD", "SmoothFilter=2\r\nGrayMode=5"}};
    auto second = LoadOurs(LibpngEncode(raw));
    EXPECT_EQ(second->SmoothFilter(), TPngSmoothFilter::psfSmooth);
    EXPECT_TRUE(second->GrayMode());
    // Other lines of the settings chunk keep their place when it is rewritten.
    raw.texts = {{"ZIDUD", "Other=x\r\nAlphaBlendValue=10"}};
    auto third = LoadOurs(LibpngEncode(raw));
    third->SetGrayMode(true);
    auto saved = LoadOurs(third->SaveToBytes());
    EXPECT_EQ(saved->Chunks().FindChunk<TChunktEXt>()->Text(), "Other=x\r\nAlphaBlendValue=10\r\nGrayMode=1\r\n");
}

TEST(PngChunks, CompressedTextRoundTrips)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(0, 8, 2, 2);
    png->AddzTXt(u"Title", rtl::S("grüße"));
    auto back = LoadOurs(png->SaveToBytes());
    auto* z = back->Chunks().FindChunk<TChunkzTXt>();
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Keyword(), "Title");
    EXPECT_EQ(z->Text(), "grüße");
    // A compressed text that inflates beyond the cap is dropped, not allocated.
    std::vector<uint8_t> huge(kPngMaxTextSize + 10, 'a'), packed;
    rtl::Bytes out;
    std::string msg;
    ASSERT_TRUE(DeflateText(huge.data(), huge.size(), 9, packed, msg));
    EXPECT_FALSE(InflateText(packed.data(), packed.size(), out, msg, kPngMaxTextSize));
}

TEST(PngChunks, PaletteSizesAndTransparencyLength)
{
    auto file = LibpngEncode(MakeRaw(4, 4, 3, 8, false));
    const size_t plte = FindChunk(file, "PLTE");
    auto withPalette = [&](size_t bytes) {
        std::vector<uint8_t> out(file.begin(), file.begin() + long(plte));
        std::vector<uint8_t> pal(bytes);
        for (size_t i = 0; i < bytes; ++i) pal[i] = uint8_t(i);
        out = InsertChunk(out, out.size(), "PLTE", pal);
        out.insert(out.end(), file.begin() + long(NextChunk(file, plte)), file.end());
        return out;
    };
    EXPECT_EQ(LoadOurs(withPalette(800 * 3))->Chunks().FindChunk<TChunkPLTE>()->Count(), 256);
    auto p33 = LoadOurs(withPalette(100));
    EXPECT_EQ(p33->Chunks().FindChunk<TChunkPLTE>()->Count(), 33);
    EXPECT_THROW(p33->Chunks().FindChunk<TChunkPLTE>()->GetPaletteItem(33), EPngError);
    // A transparency table longer than the palette is cut to the palette.
    auto longTrns = InsertChunk(withPalette(30), FindChunk(withPalette(30), "IDAT"), "tRNS", std::vector<uint8_t>(50, 7));
    auto saved = LoadOurs(longTrns)->SaveToBytes();
    const size_t t = FindChunk(saved, "tRNS");
    ASSERT_NE(t, std::string::npos);
    EXPECT_EQ(ReadBE32(&saved[t]), 10u);
}

TEST(PngChunks, SuggestedPaletteOfAColourPictureIsKept)
{
    // RGB with a suggested palette: the entries are not in the colour table, so they go out as read.
    const auto file = LibpngEncode(MakeRaw(6, 5, 2, 8, false));
    std::vector<uint8_t> pal;
    for (int i = 0; i < 12; ++i) pal.push_back(uint8_t(i * 20 + 3));
    auto png = LoadOurs(InsertChunk(file, FindChunk(file, "IDAT"), "PLTE", pal));
    png->UniquePng(); // re-encoded, not the stored run
    const auto saved = png->SaveToBytes();
    const size_t p = FindChunk(saved, "PLTE");
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + long(p) + 8, saved.begin() + long(p) + 20), pal);
}

TEST(PngChunks, GammaTables)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(2, 8, 2, 2);
    png->BeingCreated = true;
    auto* g = png->Chunks().Add<TChunkgAMA>();
    png->BeingCreated = false;
    g->SetGamma(100000);
    EXPECT_EQ(png->GammaTable[128], 186);
    g->SetGamma(45455);
    EXPECT_TRUE(png->GammaIsIdentity());
    g->SetGamma(0);
    EXPECT_TRUE(png->GammaIsIdentity());
}

TEST(PngChunks, ListPlacementAndItsErrors)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(3, 8, 2, 2);
    auto names = [&] {
        std::string s;
        for (int i = 0; i < png->Chunks().Count(); ++i) s += png->Chunks().GetItem(i)->Name() + " ";
        return s;
    };
    EXPECT_EQ(names(), "IHDR PLTE IDAT IEND ");
    png->Chunks().Add<TChunktRNS>();
    png->Chunks().Add<TChunktIME>();
    png->Chunks().Add<TChunkpHYs>();
    EXPECT_EQ(names(), "IHDR pHYs PLTE tRNS IDAT tIME IEND ");
    const std::string v = "2.701 ";
    try { png->Chunks().Add<TChunkIDAT>(); FAIL(); } catch (const EPngError& e) { EXPECT_EQ(e.what(), v + std::string(PngText::AddExistentCritical)); }
    try { png->Chunks().Add<TChunkpHYs>(); FAIL(); } catch (const EPngError& e) { EXPECT_EQ(e.what(), v + std::string(PngText::AddExistentCritical)); }
    TPngImagePtr empty(new TPngImage());
    try { empty->Chunks().Add<TChunktEXt>(); FAIL(); } catch (const EPngError& e) { EXPECT_EQ(e.what(), v + std::string(PngText::AddToInvalid)); }
    png->SetMaxIdatSize(1000);
    EXPECT_EQ(png->MaxIdatSize(), 65535);
}

TEST(PngChunks, TwoBitGrayIsHeldAsNibblesAndSavedAtFourBits)
{
    RawImage raw = MakeRaw(7, 3, 0, 2, false);
    auto png = LoadOurs(LibpngEncode(raw));
    EXPECT_EQ(png->Header()->BitCount(), 4);
    EXPECT_EQ(png->Header()->PaletteCount(), 4);
    EXPECT_EQ(png->Header()->BitmapInfo.bmiColors[2].rgbBlue, 170);
    png->UniquePng();
    RawImage back;
    ASSERT_TRUE(LibpngDecode(png->SaveToBytes(), back));
    EXPECT_EQ(back.bitDepth, 4);
    EXPECT_EQ(back.interlace, 0);

    // The transparent gray level is scaled with the samples.
    raw.trns = {0, 2};
    auto keyed = LoadOurs(LibpngEncode(raw));
    keyed->UniquePng();
    ASSERT_TRUE(LibpngDecode(keyed->SaveToBytes(), back));
    EXPECT_EQ(back.trns, (std::vector<uint8_t>{0, 10}));
    EXPECT_EQ(back.samples[0], raw.samples[0] * 5);
}

TEST(PngChunks, WriterFilterChoice)
{
    // Filter bytes of what we write, row by row.
    auto filterBytes = [](TPngImage& png) {
        auto f = png.SaveToBytes();
        const size_t p = FindChunk(f, "IDAT");
        rtl::Bytes raw;
        std::string msg;
        EXPECT_TRUE(InflateText(&f[p + 8], ReadBE32(&f[p]), raw, msg, 1 << 20));
        std::vector<int> types;
        const size_t stride = size_t(png.Width()) * 3 + 1;
        for (size_t i = 0; i < raw.size(); i += stride) types.push_back(raw[i]);
        return types;
    };
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(2, 8, 1, 3);
    // One pixel a row, so only the last byte scores. Row 0 zero: Sub and Up tie, Sub was tried
    // first. Row 1 new bytes: neither scores, the row goes out unfiltered although pfNone is not
    // in the set. Row 2 repeats row 1: Up scores.
    const uint8_t rows[3][3] = {{0, 0, 0}, {10, 200, 37}, {10, 200, 37}};
    for (int y = 0; y < 3; ++y) std::memcpy(png->GetScanline(y), rows[y], 3);
    png->SetFilters(TFilters{TFilter::pfSub, TFilter::pfUp});
    EXPECT_EQ(filterBytes(*png), (std::vector<int>{1, 0, 2}));
    png->SetFilters(TFilters{TFilter::pfUp});
    EXPECT_EQ(filterBytes(*png), (std::vector<int>{2, 2, 2}));
    png->SetFilters(TFilters{});
    EXPECT_EQ(filterBytes(*png), (std::vector<int>{0, 0, 0}));
}
