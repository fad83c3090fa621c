/*
 * Checks the image kernels (blur, sharpen, tint, row blending) and the image records they work on.
 * Expected values come from hand-worked numbers, from a formula repeated in the test, or from the
 * scalar path, which the SSE2 and AVX2 paths must match bit for bit. The kernel path is a
 * process-wide setting, so tests that switch it hold a PathGuard. Image owns the pixels and its
 * Rec gives the kernels a view of them.
 */
#include "CommonLib/QvControl/png/ImageKernels.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace qv;

namespace {

struct Image {
    int w, h;
    std::vector<uint8_t> px;
    Image(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * h_ * 4)
    {
        // Copied as a whole 32-bit value, so on a little-endian machine 0xFF336699 lies in memory
        // as 99 66 33 FF: blue, green, red, alpha.
        for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &fill, 4);
    }
    // The record points into px and owns nothing, so the Image must outlive it. Without alpha only
    // the flag is cleared; the fourth byte of each pixel stays as it was.
    TImageDataRec Rec(bool alpha)
    {
        TImageDataRec r;
        InitImageData(w, h, 0, kPixelFormat32, px.data(), r);
        if (!alpha) r.Flags &= uint8_t(~kImageDataHasAlpha);
        return r;
    }
    static Image Random(int w, int h, unsigned seed)
    {
        Image im(w, h);
        std::mt19937 rng(seed);
        for (auto& b : im.px) b = uint8_t(rng());
        return im;
    }
};

// Gives an empty string when nothing is thrown, so a missing error fails the comparison just as a
// wrong message does.
std::string ErrorOf(const std::function<void()>& f)
{
    try { f(); } catch (const rtl::Exception& e) { return rtl::StringToUtf8(e.Message()); }
    return {};
}

// Puts the path back in the destructor, because a failed ASSERT leaves the test early and would
// otherwise pass its path on to the next test.
struct PathGuard {
    ~PathGuard() { SetKernelPath(TKernelPath::Auto); }
};

// Scalar has to stay first: the agreement tests store its result as the reference for the paths
// after it.
const TKernelPath kPaths[] = {TKernelPath::Scalar, TKernelPath::SSE2, TKernelPath::AVX2};

} // namespace

TEST(ImageData, RecordsAndViews)
{
    TImageDataRec d;
    InitImageData(10, 4, 0, 6, nullptr, d);
    // Ten pixels of 24 bits take 30 bytes, rounded up to a multiple of four.
    EXPECT_EQ(d.Stride, 32);
    EXPECT_EQ(d.BitsPerPixel, 24);
    EXPECT_EQ(ErrorOf([&] { InitImageData(10, 4, 0, 9, nullptr, d); }), "The image pixel format not supported.");

    Image im(100, 10);
    TImageDataRec full = im.Rec(true), sub;
    // Columns -5 to 14 are asked for and clipped to 0 to 14, hence width 15. The view starts at
    // row 2, and each row is 100 x 4 = 400 bytes.
    GetSubImageData(full, -5, 2, 20, 3, sub);
    EXPECT_EQ(sub.Width, 15);
    EXPECT_EQ(sub.Height, 3);
    EXPECT_EQ(sub.Scan0, im.px.data() + 2 * 400);
    EXPECT_EQ(sub.Parent, &full);
    // Column 100 is the first one past the right edge, so clipping leaves nothing.
    EXPECT_EQ(ErrorOf([&] { GetSubImageData(full, 100, 0, 5, 5, sub); }), "Invalid rectangular area.");
    EXPECT_EQ(ErrorOf([&] { GetSubImageData(full, 0, 0, 0, 5, sub); }), "Invalid rectangular area.");
    EXPECT_EQ(ErrorOf([&] { GetSubImageData(TImageDataRec{}, 0, 0, 1, 1, sub); }), "Invalid image data.");

    TImageDataRec owned;
    NewImageData(owned, 7, 3, kPixelFormat32);
    EXPECT_EQ(owned.Stride, 28);
    EXPECT_TRUE(owned.Flags & kImageDataOwnsMemory);
    FreeImageData(owned);
    EXPECT_EQ(owned.Scan0, nullptr);
    // Sizes past the picture layer's limits are refused, not wrapped.
    EXPECT_EQ(ErrorOf([&] { NewImageData(owned, 1 << 30, 1 << 30, kPixelFormat32); }), "Not enough memory.");
    EXPECT_EQ(ErrorOf([&] { NewImageData(owned, -1, 5, kPixelFormat32); }), "Not enough memory.");
}

TEST(GaussBlur, RadiusDerivedFromSigma)
{
    const std::pair<double, int> cases[] = {{0, 1}, {1, 3}, {2, 6}, {3, 8}, {5, 13}, {10, 24}};
    for (auto [sigma, radius] : cases) EXPECT_EQ(GaussRadiusForSigma(sigma), radius) << sigma;
}

TEST(GaussBlur, UniformPictureStaysUniformOnEveryPath)
{
    PathGuard guard;
    for (TKernelPath path : kPaths) {
        SetKernelPath(path);
        for (bool alpha : {false, true}) {
            Image im(37, 11, 0xFF336699u);
            TImageDataRec r = im.Rec(alpha);
            // Source and target are the same record, so this covers blurring in place too. The
            // colour must survive at the borders as well: a kernel that took outside pixels as
            // black would darken them.
            EXPECT_TRUE(GaussBlurImageData(r, r, 5, 2.5));
            for (size_t i = 0; i < im.px.size(); i += 4) {
                uint32_t v;
                std::memcpy(&v, &im.px[i], 4);
                ASSERT_EQ(v, 0xFF336699u) << int(path) << " " << alpha << " at " << i / 4;
            }
        }
    }
}

TEST(GaussBlur, PathsAgreeBitForBitOnRandomPictures)
{
    PathGuard guard;
    // Widths such as 7, 9, 17 and 33 are no multiples of four or eight, so a path working on whole
    // registers has pixels left over. Radius 20 also reaches past both edges of the small
    // pictures.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {7, 7}, {9, 2}, {17, 9}, {33, 4}, {64, 3}, {101, 13}};
    const int radii[] = {1, 3, 20};
    unsigned seed = 1;
    for (auto [w, h] : sizes)
        for (int radius : radii)
            for (bool alpha : {false, true}) {
                const Image source = Image::Random(w, h, seed++);
                std::vector<uint8_t> reference;
                for (TKernelPath path : kPaths) {
                    SetKernelPath(path);
                    // Each path starts from a fresh copy, since the blur overwrites its input.
                    Image im = source;
                    TImageDataRec r = im.Rec(alpha);
                    GaussBlurImageData(r, r, radius, radius / 2.0);
                    if (path == TKernelPath::Scalar) reference = im.px;
                    else
                        ASSERT_EQ(im.px, reference) << w << "x" << h << " r" << radius << " alpha " << alpha
                                                    << " path " << int(path);
                }
            }
}

TEST(GaussBlur, KnownValuesAndProgress)
{
    // One white pixel on black, radius 1, sigma 0.5: weights 1/(1+2e^-2) and e^-2 of that.
    Image im(3, 3, 0);
    im.px[(1 * 3 + 1) * 4 + 0] = 255;
    TImageDataRec r = im.Rec(false);
    GaussBlurImageData(r, r, 1, 0.5);
    EXPECT_EQ(im.px[(1 * 3 + 1) * 4], 158); // vertical round(255 x 0.78697) = 201, then round(201 x 0.78697)
    EXPECT_EQ(im.px[(1 * 3 + 0) * 4], 21);  // its left neighbour: round(201 x 0.10652)
    // Progress: asked to stop after the first tile.
    Image big(300, 10, 0xFF000000u);
    TImageDataRec b = big.Rec(false);
    int calls = 0;
    // Returning true asks for the stop. Counting from 0, the first call reaches 1 and stops; from
    // -100 it would take 101 calls, so the second run goes through to the end.
    auto stop = [](void* data) { return ++*static_cast<int*>(data) >= 1; };
    EXPECT_FALSE(GaussBlurImageData(b, b, 2, 1, stop, &calls));
    EXPECT_EQ(calls, 1);
    calls = -100;
    EXPECT_TRUE(GaussBlurImageData(b, b, 2, 1, stop, &calls));
    EXPECT_EQ(calls, -98); // two tiles across 300 columns
}

TEST(UsmSharpen, AmountThresholdAndErrors)
{
    Image im = Image::Random(16, 8, 7);
    TImageDataRec r = im.Rec(false);
    // Amounts 0 and 501 are both refused, so the accepted range lies within 1 to 500.
    EXPECT_EQ(ErrorOf([&] { UsmSharpenImageDataEx(r, r, 0, 2, 0); }), "Illegal parameters.");
    EXPECT_EQ(ErrorOf([&] { UsmSharpenImageDataEx(r, r, 501, 2, 0); }), "Illegal parameters.");
    const std::vector<uint8_t> before = im.px;
    // Two bytes differ by at most 255, so with that threshold no difference is large enough to be
    // sharpened.
    UsmSharpenImageData(r, 100, 255, 2);
    EXPECT_EQ(im.px, before);
    // Amount 100, threshold 0: d' = clamp(2d - b).
    Image blurred = im;
    TImageDataRec br = blurred.Rec(false);
    // The same sigma as the sharpening below, with radius 0, must give the very blur the sharpener
    // subtracts.
    GaussBlurImageData(br, br, 0, 2);
    UsmSharpenImageData(r, 100, 0, 2);
    // With d = 200, a blurred value of 150 gives 250, while 100 gives 300, clamped to 255; d = 10
    // with 50 gives -30, clamped to 0.
    for (size_t i = 0; i < im.px.size(); ++i)
        ASSERT_EQ(im.px[i], std::clamp(2 * int(before[i]) - int(blurred.px[i]), 0, 255)) << i;
}

TEST(Tint, TablesAndPixels)
{
    uint32_t table[256];
    BuildTintTable(0xFF808080u, table); // gray tint: the gray ramp
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0xFF000000u | uint32_t(i) * 0x010101u);
    BuildTintTable(0x00FF0000u, table); // alpha 0: the ramp too
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0xFF000000u | uint32_t(i) * 0x010101u);
    BuildTintTable(0xFF3366CCu, table); // a blue: luminance kept where the saturation fits
    const auto lum = [](uint32_t c) {
        return 0.30 * ((c >> 16) & 255) + 0.59 * ((c >> 8) & 255) + 0.11 * (c & 255);
    };
    // The tint's own luminance is about 98, yet entry 128 must come out at 128. The tolerance of 1
    // allows for rounding the channels to bytes.
    EXPECT_NEAR(lum(table[128]), 128, 1.0);
    EXPECT_EQ(table[255] & 0xFF, 255u); // too bright: the largest channel (blue) is 255
    EXPECT_EQ(table[0], 0xFF010000u);   // too dark: the smallest channel (red) becomes 1

    Image im(4, 1, 0x80404040u);
    TImageDataRec keep = im.Rec(true);
    TintImageData(keep, 0xFF3366CCu);
    uint32_t v;
    std::memcpy(&v, im.px.data(), 4);
    // All three channels are 0x40, so the luminance is 0x40 too and picks that entry.
    EXPECT_EQ(v, (table[0x40] & 0xFFFFFFu) | 0x80000000u); // alpha kept with the alpha flag
    // This tint runs on pixels the first one has already coloured, so only the alpha is checked:
    // 0x80 becomes 255.
    TImageDataRec opaque = im.Rec(false);
    TintImageData(opaque, 0xFF3366CCu);
    std::memcpy(&v, im.px.data(), 4);
    EXPECT_EQ(v >> 24, 0xFFu);
}

TEST(BlendRow, SampleValueAndPathsAgree)
{
    PathGuard guard;
    for (TKernelPath path : kPaths) {
        SetKernelPath(path);
        uint32_t dst[5] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        // Alpha 128 with red 200 over white gives (200 x 128 + 255 x 127) / 255 = 227. Five pixels
        // are one more than four, so the last one also tests what is left after a group of four.
        const uint32_t src[5] = {0x80C86432u, 0x80C86432u, 0x80C86432u, 0x80C86432u, 0x00FFFFFFu};
        BlendRow32(dst, src, 5, 255, false);
        EXPECT_EQ(dst[0], 0xFFE3B198u) << int(path); // R 227, G 177, B 152 over opaque white
        EXPECT_EQ(dst[3], 0xFFE3B198u) << int(path);
        EXPECT_EQ(dst[4], 0xFFFFFFFFu) << int(path); // e = 0 leaves the pixel
    }
    std::mt19937 rng(3);
    for (int count : {1, 3, 4, 7, 8, 9, 17, 33, 100})
        for (bool premultiplied : {false, true})
            for (int alpha : {1, 128, 255}) {
                std::vector<uint32_t> src(static_cast<size_t>(count)), dst(static_cast<size_t>(count));
                // Random pixels often have colours above their alpha, which premultiplied data
                // should not have; the paths must agree on those overflowing sums as well.
                for (auto& p : src) p = rng();
                for (auto& p : dst) p = rng();
                std::vector<uint32_t> reference;
                for (TKernelPath path : kPaths) {
                    SetKernelPath(path);
                    std::vector<uint32_t> d = dst;
                    BlendRow32(d.data(), src.data(), count, uint8_t(alpha), premultiplied);
                    if (path == TKernelPath::Scalar) reference = d;
                    else ASSERT_EQ(d, reference) << count << " " << premultiplied << " " << alpha << " " << int(path);
                }
            }
}
