#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/png/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using qv::test::At;
using qv::test::Picture32;

namespace {

TPngImagePtr Numbered(int w, int h)
{
    TPngImagePtr p = Picture32(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) At(*p, x, y) = 0xFF000000u | uint32_t(y * w + x + 1);
    return p;
}

} // namespace

TEST(PngEffects, GaussBlurArea)
{
    // A vertical edge: black left, white right. DstX -10, DstW 30 blurs columns 0..19 only.
    TPngImagePtr p = Picture32(40, 4, 0xFF000000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 10; x < 40; ++x) At(*p, x, y) = 0xFFFFFFFFu;
    TPngImagePtr whole = Picture32(40, 4, 0);
    whole->Assign(*p);
    p->GaussBlur(3, 30, 0, -10, 0);
    EXPECT_NE(At(*p, 10, 0), 0xFFFFFFFFu); // blurred across the edge
    EXPECT_EQ(At(*p, 20, 0), 0xFFFFFFFFu); // outside the area
    EXPECT_EQ(At(*p, 19, 0), 0xFFFFFFFFu); // inside, but the area's edge repeats white
    whole->GaussBlur(3);                   // 0 sizes: the whole view
    EXPECT_NE(At(*whole, 10, 0), 0xFFFFFFFFu);
    EXPECT_NE(At(*whole, 9, 3), 0xFF000000u);
}

TEST(PngEffects, SoftBlurOnePass)
{
    TPngImagePtr p = Picture32(5, 5, 0xFFFFFFFFu);
    for (int y = 0; y < 5; ++y) At(*p, 4, y) = 0x64646464u; // a column of 100
    p->SoftBlur(1);
    EXPECT_EQ(At(*p, 1, 1), 0xFEFEFEFEu); // 255 -> 254: the halved diagonals are truncated
    TPngImagePtr q = Picture32(5, 5, 0x64646464u);
    q->SoftBlur(1);
    EXPECT_EQ(At(*q, 2, 2), 0x64646464u); // 100 stays 100
}

TEST(PngEffects, SharpenTintAndGrayArguments)
{
    TPngImagePtr p = Numbered(6, 4);
    TPngImagePtr before = Picture32(6, 4, 0);
    before->Assign(*p);
    const int bad[][3] = {{0, 2, 0}, {501, 2, 0}, {100, 0, 0}, {100, 501, 0}, {100, 2, 256}, {100, 2, -1}};
    for (auto& a : bad) {
        p->UsmSharpen(a[0], a[1], a[2]);
        for (int x = 0; x < 6; ++x) ASSERT_EQ(At(*p, x, 0), At(*before, x, 0));
    }
    TPngImagePtr rgba = Picture32(2, 1, 0x80102030u);
    rgba->GrayscaleRGB();
    EXPECT_EQ(At(*rgba, 0, 0), 0x801C1C1Cu); // (16 x 77 + 32 x 151 + 48 x 28) shr 8 = 28, alpha kept
}

TEST(PngEffects, TurnsAndFlips)
{
    TPngImagePtr p = Numbered(3, 2); // 1 2 3 / 4 5 6
    p->TurnDirection(TPngTurnAngle::pta90);
    ASSERT_EQ(p->Width(), 2);
    ASSERT_EQ(p->Height(), 3);
    EXPECT_EQ(At(*p, 1, 0) & 0xFF, 1u); // the old top-left pixel is now at the top right
    EXPECT_EQ(At(*p, 0, 0) & 0xFF, 4u);
    TPngImagePtr q = Numbered(3, 2);
    q->TurnDirection(TPngTurnAngle::pta270);
    EXPECT_EQ(At(*q, 0, 2) & 0xFF, 1u); // top-left to bottom-left
    TPngImagePtr r = Numbered(3, 2);
    r->TurnDirection(TPngTurnAngle::pta180);
    EXPECT_EQ(At(*r, 0, 0) & 0xFF, 6u);
    TPngImagePtr f = Numbered(3, 2);
    f->TurnDirection(TPngTurnAngle::ptaHorzFlip);
    EXPECT_EQ(At(*f, 0, 0) & 0xFF, 3u);
    f->TurnDirection(TPngTurnAngle::ptaHorzFlip);
    EXPECT_EQ(At(*f, 0, 0) & 0xFF, 1u);
    f->TurnDirection(TPngTurnAngle::ptaVertFlip);
    EXPECT_EQ(At(*f, 0, 0) & 0xFF, 4u);
}

TEST(PngEffects, TintKeepsAlpha)
{
    TPngImagePtr p = Picture32(2, 1, 0x80404040u);
    p->TintColor(TColor(0xCC6633), false, 255); // TColor B,G,R = $CC6633: red 0x33, blue 0xCC
    uint32_t table[256];
    BuildTintTable(0xFF3366CCu, table);
    EXPECT_EQ(At(*p, 0, 0), (table[0x40] & 0xFFFFFFu) | 0x80000000u);
}
