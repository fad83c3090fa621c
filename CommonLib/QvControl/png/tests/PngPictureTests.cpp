// The picture model, the shared decoded-image cache and the pixel kernels.
#include "PngTestSupport.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/PixelKernels.h"
#include "CommonLib/QvControl/png/PngImageCache.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace pngtest;
using namespace qv;

namespace {
class TDerivedPng : public TPngImage {};

std::string Message(const std::function<void()>& f)
{
    try { f(); } catch (const std::exception& e) { return e.what(); }
    return "no error";
}
} // namespace

TEST(PngPicture, FreeDropsOneReference)
{
    TPngImage* png = new TPngImage();
    png->MakeBlank(6, 8, 3, 3);
    EXPECT_EQ(png->AddRef(), 2);
    png->Free();
    EXPECT_EQ(png->RefCount(), 1);
    png->FillRect(win::RECT{0, 0, 3, 3}, 0x80112233); // still fully usable
    EXPECT_EQ(uint32_t(png->GetPixels(1, 1)), 0x80332211u);
    png->Free();

    TPngImage* sub = new TDerivedPng();
    EXPECT_EQ(Message([&] { sub->AddRef(); }), "2.701 only support TPngimage! ");
    sub->Free();
}

TEST(PngPicture, BlankPicturesAndTheirErrors)
{
    TPngImagePtr png(new TPngImage());
    EXPECT_EQ(Message([&] { png->MakeBlank(2, 4, 5, 5); }), "2.701 " + std::string(PngText::InvalidSpec));
    EXPECT_EQ(Message([&] { png->MakeBlank(3, 16, 5, 5); }), "2.701 " + std::string(PngText::InvalidSpec));
    EXPECT_EQ(Message([&] { png->MakeBlank(6, 8, -1, 5); }), "2.701 " + std::string(PngText::InvalidNewSize));
    EXPECT_EQ(Message([&] { png->Resize(4, 4); }), "2.701 " + std::string(PngText::HeaderNotPresent));
    png->MakeBlank(6, 8, 5, 4, false, false); // RGBA in its 24-bit form with an alpha plane
    EXPECT_EQ(png->Header()->BitCount(), 24);
    EXPECT_NE(png->GetAlphaScanline(0), nullptr);
    png->MakeBlank(2, 8, 5, 4);
    EXPECT_EQ(png->GetAlphaScanline(0), nullptr);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamUnknown);
    png->SetAlphaPreMultiplied(true);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);
}

TEST(PngPicture, ScratchPoolReusesFreedPictures)
{
    TPngImage* a = TPngImage::CreateBlank(6, 8, 20, 10, false, true);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(a->ViewWidth, 20);
    EXPECT_GE(a->Width(), 120);
    a->Free();
    TPngImage* b = TPngImage::CreateBlank(6, 8, 20, 10, false, true);
    EXPECT_EQ(a, b);
    TPngImage* c = TPngImage::CreateBlank(6, 8, 20, 10, false, true);
    EXPECT_NE(b, c); // b is held
    b->Free();
    c->Free();
    std::thread([] {
        TPngImage* w = TPngImage::CreateBlank(6, 8, 10, 10, true, true, true, true);
        EXPECT_EQ(w->RefCount(), 1); // other threads get their own picture
        w->Free();
    }).join();
}

TEST(PngPicture, ResizeMovesAndClipsThePixels)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 30, 5, false, false);
    for (int x = 0; x < 30; ++x) png->SetPixels(x, 2, TColor(x));
    png->FillRect(win::RECT{0, 0, 30, 5}, 0xFF000000); // alpha plane 255, colour black
    for (int x = 0; x < 30; ++x) png->SetPixels(x, 2, TColor(x));
    png->Resize(30, 5, 7, false, 10, 0);
    EXPECT_EQ(png->GetPixels(0, 2), 10);
    EXPECT_EQ(png->GetPixels(19, 2), 29);
    EXPECT_EQ(png->GetAlphaScanline(2)[19], 255);
    EXPECT_EQ(png->GetAlphaScanline(2)[20], 7); // the uncovered strip takes newAlpha
    png->Resize(60, 10);
    EXPECT_EQ(png->ViewWidth, 30); // the view never grows
    png->Resize(10, 3);
    EXPECT_EQ(png->ViewWidth, 10);
    png->Resize(0, 50);
    EXPECT_EQ(png->Width(), 0);
    EXPECT_EQ(png->Height(), 0);
    EXPECT_EQ(png->GetScanline(0), nullptr);
    EXPECT_EQ(Message([&] { png->Resize(-1, 4); }), "2.701 " + std::string(PngText::InvalidNewSize));
    // Wider than a file can say: refused like a negative size, not saved as an unreadable file.
    EXPECT_THROW(png->Resize(70000, 1), EPNGInvalidNewSize);
}

TEST(PngPicture, PixelAccessFillAndPremultiply)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 4, 4);
    png->SetPixels(1, 1, 0x0000FF); // clRed
    EXPECT_EQ(uint32_t(png->GetPixels(1, 1)), 0xFF0000FFu);
    EXPECT_EQ(png->GetPixels(9, 9), 0);

    TPngImagePtr rgba(new TPngImage());
    rgba->MakeBlank(6, 8, 4, 3, false, false);
    rgba->FillRect(win::RECT{0, 1, 4, 2}, 0x40102030);
    EXPECT_EQ(rgba->GetAlphaScanline(1)[3], 0x40);
    EXPECT_EQ(rgba->GetAlphaScanline(0)[3], 0);

    // R=200, G=100, B=50 at alpha 128 premultiplies to 100, 50, 25.
    png->FillRect(win::RECT{0, 0, 4, 4}, 0x80C86432);
    png->SetPixels(0, 0, 0x00FFFFFF);
    uint8_t* p = png->GetScanline(0);
    p[3] = 0; // a fully transparent pixel
    png->AlphaMode = TPngAlphaMode::pamDefined;
    png->PreMultiplyAlpha();
    EXPECT_EQ(uint32_t(png->GetPixels(1, 0)), 0x80193264u); // TColor order: R in the low byte
    png->UnPreMultiplyAlpha(true);
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)) >> 24, 255u); // transparent -> opaque, colour kept
    png->PreMultiplyAlpha();
    p[3] = 0;
    png->UnPreMultiplyAlpha(false);
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)), 0u); // its colour becomes black
}

TEST(PngPicture, SetPixelsResolvesSystemAndSkinColours)
{
    InitSkinColors();
    const TColor key = ColorNameKey(u"test.cl_pixel");
    auto* item = new TRccColorItem();
    item->Ident = u"test.cl_pixel";
    item->NameIndex = 0;
    item->BGR = item->BGR_org = 0x80112233u;
    item->Color = key;
    ReplaceColorItem(item);
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 3, 1);
    png->SetPixels(0, 0, TColor(0xFF000000u | win::COLOR_WINDOW));
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)), 0xFF000000u | win::GetSysColor(win::COLOR_WINDOW));
    png->SetPixels(1, 0, key);
    EXPECT_EQ(uint32_t(png->GetPixels(1, 0)), 0x80112233u); // the named colour with its alpha
    DoneSkinColors();
}

TEST(PngPicture, ConvertTo32BitKeepsWhatThePictureShows)
{
    // RGBA with an alpha plane, RGB, palette with transparency, gray+alpha: after conversion every
    // pixel is B,G,R,A (straight for RGBA, premultiplied where the picture was drawn from a table).
    RawImage raw = MakeRaw(5, 3, 6, 8, false);
    auto rgba = LoadOurs(LibpngEncode(raw));
    ASSERT_TRUE(rgba->ConvertTo32Bit());
    EXPECT_EQ(rgba->Header()->BitCount(), 32);
    EXPECT_EQ(OurSamples(*rgba), raw.samples);

    RawImage pal = MakeRaw(5, 3, 3, 4, false);
    pal.trns = {0, 255, 128};
    auto p = LoadOurs(LibpngEncode(pal));
    ASSERT_TRUE(p->ConvertTo32Bit());
    const TPngSurface s = p->PixelSurface();
    ASSERT_EQ(s.Width, 5);
    for (int i = 0; i < 15; ++i) {
        const int idx = pal.samples[size_t(i)];
        const uint8_t a = idx < 3 ? pal.trns[size_t(idx)] : 255;
        EXPECT_EQ(s.Bits[i * 4 + 3], a);
        EXPECT_EQ(s.Bits[i * 4 + 2], AlphaTables().Mul[a][pal.palette[size_t(idx) * 3]]);
    }
    EXPECT_EQ(p->AlphaMode, TPngAlphaMode::pamPremultiplied);
    TPngImagePtr none(new TPngImage());
    EXPECT_FALSE(none->ConvertTo32Bit());

    // 16-bit gray: the transparent value is matched on the whole sample, low byte included.
    RawImage gray = MakeRaw(4, 1, 0, 16, false);
    gray.samples = {0x1234, 0x1299, 0x4000, 0x1234};
    gray.trns = {0x12, 0x34};
    auto g = LoadOurs(LibpngEncode(gray));
    ASSERT_TRUE(g->ConvertTo32Bit());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(uint32_t(g->GetPixels(x, 0)) >> 24, gray.samples[size_t(x)] == 0x1234 ? 0u : 255u) << x;
}

TEST(PngPicture, SetPixelsPicksAPaletteIndexTheSampleCanHold)
{
    // A 4-bit picture whose palette has 256 entries (red = index): the nearest entry a 4-bit
    // sample can name is 15, not entry 200 cut to its low four bits.
    const auto file = LibpngEncode(MakeRaw(4, 4, 3, 4, false));
    const size_t plte = FindChunk(file, "PLTE");
    std::vector<uint8_t> pal(256 * 3, 0);
    for (int i = 0; i < 256; ++i) pal[size_t(i) * 3] = uint8_t(i);
    std::vector<uint8_t> big(file.begin(), file.begin() + long(plte));
    big = InsertChunk(big, big.size(), "PLTE", pal);
    big.insert(big.end(), file.begin() + long(NextChunk(file, plte)), file.end());
    auto png = LoadOurs(big);
    png->SetPixels(0, 0, 200);
    EXPECT_EQ(png->GetPixels(0, 0), 15);
}

TEST(PngCache, SameFileTwiceSharesOneEntry)
{
    const auto file = LibpngEncode(MakeRaw(16, 16, 6, 8, false, 77));
    const int before = PngImageDataList().EntryCount();
    auto a = LoadOurs(file);
    auto b = LoadOurs(file);
    ASSERT_EQ(a->Header()->ShareImageData, b->Header()->ShareImageData);
    EXPECT_EQ(a->Header()->ShareImageData->RefCount.load(), 2);
    EXPECT_EQ(a->GetScanline(3), b->GetScanline(3)); // decoded once, one set of planes
    a.reset();
    EXPECT_EQ(PngImageDataList().EntryCount(), before + 1);
    b.reset();
    EXPECT_EQ(PngImageDataList().EntryCount(), before);
}

// A large stored run that only one picture uses is spent while it is decoded (its memory goes back
// as the rows fill); the picture is then saved from its pixels. A run that others share stays.
TEST(PngCache, ALargeRunIsSpentByDecodingUnlessShared)
{
    RawImage raw = MakeRaw(1200, 920, 6, 8, false);
    uint32_t r = 7;
    for (auto& v : raw.samples) v = uint16_t((r = r * 1664525u + 1013904223u) >> 24); // noise: a run over 4 MiB
    const auto file = LibpngEncode(raw);
    ASSERT_GE(file.size(), TStoredRun::kPagedSize);

    auto alone = LoadOurs(file);
    EXPECT_TRUE(alone->Header()->HoldsStoredRun());
    EXPECT_EQ(OurSamples(*alone), raw.samples);
    EXPECT_FALSE(alone->Header()->HoldsStoredRun());
    RawImage saved;
    ASSERT_TRUE(LibpngDecode(alone->SaveToBytes(), saved));
    EXPECT_EQ(saved.samples, raw.samples);

    auto a = LoadOurs(file);
    auto b = LoadOurs(file);
    ASSERT_EQ(a->Header()->ShareImageData, b->Header()->ShareImageData);
    EXPECT_EQ(OurSamples(*a), raw.samples);
    EXPECT_TRUE(b->Header()->HoldsStoredRun());
    EXPECT_EQ(b->SaveToBytes(), file); // written back byte for byte
}

TEST(PngCache, SameImageDataUnderAnotherHeaderIsNotShared)
{
    // 4x2 and 2x4 gray pictures have the same raw size: identical IDAT bytes, different headers.
    RawImage wide = MakeRaw(4, 2, 0, 8, false), tall = MakeRaw(2, 4, 0, 8, false);
    tall.samples = wide.samples;
    auto f1 = LibpngEncode(wide);
    auto f2 = LibpngEncode(tall);
    auto a = LoadOurs(f1);
    auto b = LoadOurs(f2);
    EXPECT_NE(a->Header()->ShareImageData, b->Header()->ShareImageData);
    EXPECT_EQ(OurSamples(*b), tall.samples);
}

TEST(PngCache, CopiesShareUntilOneIsWritten)
{
    TPngImagePtr a(new TPngImage());
    a->MakeBlank(6, 8, 8, 8);
    a->FillRect(win::RECT{0, 0, 8, 8}, 0xFF336699);
    TPngImagePtr b(new TPngImage());
    b->Assign(*a);
    ASSERT_NE(a->Header()->ShareImageData, nullptr);
    EXPECT_EQ(a->Header()->ShareImageData->RefCount.load(), 2);
    EXPECT_EQ(b->Header()->ImageData, nullptr); // nothing allocated until the pixels are needed
    EXPECT_EQ(b->GetScanline(0), a->GetScanline(0));

    // A second, separately made picture with the same pixels finds that entry and frees its own.
    TPngImagePtr c(new TPngImage());
    c->MakeBlank(6, 8, 8, 8);
    c->FillRect(win::RECT{0, 0, 8, 8}, 0xFF336699);
    TPngImagePtr d(new TPngImage());
    d->Assign(*c);
    EXPECT_EQ(c->Header()->ShareImageData, a->Header()->ShareImageData);
    EXPECT_EQ(c->GetScanline(0), a->GetScanline(0));

    b->SetPixels(2, 2, 0x000000FF);
    EXPECT_EQ(uint32_t(b->GetPixels(2, 2)), 0xFF0000FFu);
    EXPECT_EQ(uint32_t(a->GetPixels(2, 2)), 0xFF996633u); // TColor order
    EXPECT_EQ(uint32_t(d->GetPixels(2, 2)), 0xFF996633u); // TColor order
    // The same colours with other alpha values are other pixels.
    TPngImagePtr e(new TPngImage());
    e->MakeBlank(6, 8, 8, 8, false, false);
    e->FillRect(win::RECT{0, 0, 8, 8}, 0x10336699);
    TPngImagePtr f(new TPngImage());
    f->MakeBlank(6, 8, 8, 8, false, false);
    f->FillRect(win::RECT{0, 0, 8, 8}, 0xFF336699);
    TPngImagePtr g(new TPngImage()), h(new TPngImage());
    g->Assign(*e);
    h->Assign(*f);
    EXPECT_EQ(g->GetAlphaScanline(0)[0], 0x10);
    EXPECT_EQ(h->GetAlphaScanline(0)[0], 0xFF);
}

TEST(PngCache, TwoThreadsDecodeOnce)
{
    const auto file = LibpngEncode(MakeRaw(300, 200, 2, 8, false, 5));
    for (int round = 0; round < 20; ++round) {
        auto a = LoadOurs(file);
        auto b = LoadOurs(file);
        std::barrier sync(2);
        const uint8_t* rows[2] = {};
        std::thread t1([&] { sync.arrive_and_wait(); rows[0] = a->GetScanline(199); });
        std::thread t2([&] { sync.arrive_and_wait(); rows[1] = b->GetScanline(199); });
        t1.join();
        t2.join();
        ASSERT_NE(rows[0], nullptr);
        EXPECT_EQ(rows[0], rows[1]);
        EXPECT_EQ(OurSamples(*a), MakeRaw(300, 200, 2, 8, false, 5).samples);
    }
}

TEST(PngCache, ReleaseGoesByIdentityAndUnlinkOfAReleasedEntryRaises)
{
    TPngImagePtr a(new TPngImage());
    a->MakeBlank(0, 8, 2, 2);
    TPngImagePtr b(new TPngImage());
    b->Assign(*a);
    TPngImageData* e = a->Header()->ShareImageData;
    ASSERT_NE(e, nullptr);
    e->RefCount.store(0);
    EXPECT_EQ(Message([&] { PngImageDataList().TryUnLink(*a->Header()); }), "2.701 PNG, ShareImageData.RefCount <= 0");
    e->RefCount.store(2);
}

TEST(PngKernels, ClipCopyRects)
{
    struct Row {
        int dx, dy, sx, sy, w, h;
        bool ok;
        int edx, esx, ew;
    };
    const Row rows[] = {{-5, 0, 0, 0, 10, 4, true, 0, 5, 5},   // cut on the destination's left
                        {0, 0, -3, 0, 10, 4, true, 3, 0, 7},   // cut on the source's left
                        {0, 0, 20, 0, 5, 4, false, 0, 20, 5},  // source start outside
                        {15, 0, 0, 0, 10, 4, true, 15, 0, 5}}; // cut on the destination's right
    for (const Row& r : rows) {
        int dx = r.dx, dy = r.dy, sx = r.sx, sy = r.sy, w = r.w, h = r.h;
        EXPECT_EQ(ClipCopyRects(20, 10, 20, 10, dx, dy, sx, sy, w, h), r.ok);
        if (r.ok) {
            EXPECT_EQ(dx, r.edx);
            EXPECT_EQ(sx, r.esx);
            EXPECT_EQ(w, r.ew);
        }
    }
}

TEST(PngKernels, ConvertAndSplitRects)
{
    // 24-bit rows with a plane; one pixel matches the key.
    const int w = 3, h = 2, stride = Stride24(w);
    std::vector<uint8_t> src(size_t(stride) * h + 4, 0xEE), alpha = {128, 255, 10, 20, 30, 40};
    const uint8_t px[6][3] = {{50, 100, 200}, {1, 2, 3}, {9, 9, 9}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (int i = 0; i < 6; ++i) std::memcpy(&src[size_t(i / 3) * stride + (i % 3) * 3], px[i], 3);
    const uint32_t key = 0x030201; // B=1, G=2, R=3
    std::vector<uint8_t> dst(size_t(w) * 4 * h + 8, 0xAB);
    ConvertRectTo32(src.data(), alpha.data(), dst.data(), w, h, false, false, false, nullptr, h, 0, 0, 0, 0, nullptr,
                    nullptr, nullptr, nullptr, key);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 8), (std::vector<uint8_t>{50, 100, 200, 128, 1, 2, 3, 0}));
    EXPECT_EQ(dst[size_t(w) * 4 * h], 0xAB); // nothing written past the rectangle
    ConvertRectTo32(src.data(), alpha.data(), dst.data(), w, h, false, true, false, nullptr, h, 0, 0, 0, 0, nullptr,
                    nullptr, nullptr, nullptr, key);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 8), (std::vector<uint8_t>{25, 50, 100, 128, 0, 0, 0, 0}));
    ConvertRectTo32(src.data(), nullptr, dst.data(), w, h, true, false, false, nullptr, h, 0, 0, 0, 0, nullptr, nullptr,
                    nullptr, nullptr, kNoColor);
    EXPECT_EQ(dst[0], 124); // (200 x 77 + 100 x 151 + 50 x 28) shr 8
    EXPECT_EQ(dst[3], 255);

    // In place, 24 to 32 bits: every pixel keeps its colour, the last row included.
    std::vector<uint8_t> buf(size_t(w) * 4 * h, 0);
    std::memcpy(buf.data(), src.data(), size_t(stride) * h);
    ConvertRectTo32(buf.data(), alpha.data(), buf.data(), w, h, false, false, false, nullptr, h, 0, 0, 0, 0, nullptr,
                    nullptr, nullptr, nullptr, kNoColor);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(buf[size_t(i) * 4], px[i][0]);
        EXPECT_EQ(buf[size_t(i) * 4 + 2], px[i][2]);
        EXPECT_EQ(buf[size_t(i) * 4 + 3], alpha[size_t(i)]);
    }

    // Back to 24 bits and a plane: exactly 3 x copy width colour bytes a row.
    std::vector<uint8_t> rows(size_t(stride) * h + 4, 0xCD), plane(6, 0);
    const int copyW = 2;
    SplitRect32To24(buf.data(), rows.data(), plane.data(), w, h, nullptr, 0, 0, 0, 0, &copyW, nullptr);
    EXPECT_EQ(rows[5], px[1][2]);
    EXPECT_EQ(rows[6], 0xCD);
    EXPECT_EQ(plane[1], 255);
    EXPECT_EQ(plane[2], 0);
    EXPECT_EQ(SwapRedBlue(0x80112233u), 0x80332211u);
}
