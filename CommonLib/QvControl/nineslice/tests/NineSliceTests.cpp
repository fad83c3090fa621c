#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include "CommonLib/QvControl/png/canvas/PngCanvas.h"

#include "CommonLib/QvControl/png/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qv;
using qv::test::At;
using qv::test::Picture32;

namespace {

// [SECTION] fixtures ------------------------------------------------------------------------------

struct Blit {
    int dx, dy, dw, dh, sx, sy, sw, sh;
    friend bool operator==(const Blit&, const Blit&) = default;
};
std::ostream& operator<<(std::ostream& o, const Blit& b)
{
    return o << "{" << b.dx << "," << b.dy << "," << b.dw << "," << b.dh << " <- " << b.sx << "," << b.sy << ","
             << b.sw << "," << b.sh << "}";
}

std::vector<Blit> g_blits;
void Record(const TNineSliceContext&, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    g_blits.push_back({dx, dy, dw, dh, sx, sy, sw, sh});
}

std::vector<Blit> Slice(int sw, int sh, win::RECT dst, int l, int t, int r, int b, TSuperStretchMode mode)
{
    g_blits.clear();
    DrawNineSliceWith(&Record, TNineSliceContext{}, sw, sh, dst, l, t, r, b, mode);
    return g_blits;
}

// A 20 x 20 graphic that keeps no pixels; `calls` records the opacity of each drawing.
class TStubGraphic : public vcl::TGraphic {
public:
    bool Empty() const override { return false; }
    int Width() const override { return 20; }
    int Height() const override { return 20; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(rtl::TStream&) override {}
    void SaveToStream(rtl::TStream&) override {}
    std::vector<int> calls;
};

// A graphic of a class the engine does not know: it records how it is drawn, and joins the engine
// as a registered source.
class TFakeGraphic : public TStubGraphic {
public:
    void Draw(vcl::TCanvas*, const win::RECT&) override { calls.push_back(255); }
    void DrawTransparent(vcl::TCanvas*, const win::RECT&, uint8_t opacity) override { calls.push_back(opacity); }
};

// A graphic of a class nobody registered (an icon, say): it paints itself green.
class TPaintingGraphic : public TStubGraphic {
public:
    void Draw(vcl::TCanvas* canvas, const win::RECT& rect) override
    {
        calls.push_back(255);
        canvas->Brush()->SetColor(vcl::clLime);
        canvas->FillRect(rect);
    }
};

void RegisterFake()
{
    static bool done = [] {
        RegisterNineSliceSource({[](vcl::TGraphic* g) { return dynamic_cast<TFakeGraphic*>(g) != nullptr; }, &Record});
        return true;
    }();
    (void)done;
}

} // namespace

// [SECTION] TDesignRect -----------------------------------------------------------------------------

TEST(DesignRect, ValuesEmptinessAndNotifications)
{
    TDesignRect r;
    int changes = 0;
    bool sawChangeEmpty = false;
    r.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) {
        ++changes;
        sawChangeEmpty = r.ChangeEmpty();
    });
    EXPECT_TRUE(r.Empty());
    r.SetValue(5, 6, -1000, -2000); // Left = Right = 5, Top and Bottom untouched, silent
    EXPECT_EQ(r.Left(), 5);
    EXPECT_EQ(r.Right(), 5);
    EXPECT_EQ(r.Top(), 0);
    EXPECT_EQ(changes, 0);
    r.SetValue(1, 2, 3, 4);
    EXPECT_EQ(r.Bottom(), 4);
    r.SetValue(9, 9, -2000, -1000);
    EXPECT_EQ(r.Left(), 1);
    EXPECT_EQ(r.Top(), 9);
    EXPECT_EQ(r.Bottom(), 9);

    TDesignRect other;
    other.SetValue(1, 9, 3, 9);
    r.Assign(&other); // equal: no notification
    EXPECT_EQ(changes, 0);
    other.SetStretchMode(sdmFill);
    r.Assign(&other);
    EXPECT_EQ(changes, 1);
    r.SetByIndex(0, 1); // unchanged value
    EXPECT_EQ(changes, 1);
    r.SetByIndex(7, 1); // unknown index: stores nothing, still notifies
    EXPECT_EQ(changes, 2);

    r.SetEmpty(true);
    r.SetEmpty(true); // fires even when already empty
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(r.Empty());
    r.SetStretchMode(sdmStretch);
    EXPECT_FALSE(r.Empty()); // zero margins with another mode are not empty
    r.SetEmpty(false);
    EXPECT_TRUE(sawChangeEmpty);
    EXPECT_FALSE(r.ChangeEmpty());

    other.AssignTo(nullptr); // empties silently
    EXPECT_TRUE(other.Empty());
    EXPECT_TRUE(r.Equals(&r));
    EXPECT_FALSE(r.Equals(nullptr));
    EXPECT_THROW(r.Assign(&*std::make_unique<vcl::TFont>()), rtl::Exception);
}

TEST(DesignRect, PublishedProperties)
{
    const rtl::TClassInfo* info = TDesignRect::StaticClassInfo();
    for (const char16_t* name : {u"StretchMode", u"Left", u"Top", u"Right", u"Bottom"}) {
        const rtl::TPropInfo* prop = info->FindProperty(name);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->Default, 0);
    }
    const rtl::TPropInfo* empty = info->FindProperty(u"Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->StoredConst); // never stored
}

// [SECTION] the engine ------------------------------------------------------------------------------

TEST(NineSlice, PiecesInOrderAndPlace)
{
    // 30x30 source, margins 10, 100x60 destination at (5, 7): centre first, then the eight others.
    const std::vector<Blit> expected = {
        {15, 17, 80, 40, 10, 10, 10, 10}, {5, 7, 10, 10, 0, 0, 10, 10},   {15, 7, 80, 10, 10, 0, 10, 10},
        {95, 7, 10, 10, 20, 0, 10, 10},   {5, 17, 10, 40, 0, 10, 10, 10}, {95, 17, 10, 40, 20, 10, 10, 10},
        {5, 57, 10, 10, 0, 20, 10, 10},   {15, 57, 80, 10, 10, 20, 10, 10}, {95, 57, 10, 10, 20, 20, 10, 10}};
    EXPECT_EQ(Slice(30, 30, {5, 7, 105, 67}, 10, 10, 10, 10, sdmStretch), expected);
    EXPECT_EQ(Slice(30, 30, {5, 7, 105, 67}, 10, 10, 10, 10, sdmDefault), expected);
}

TEST(NineSlice, ModesTable)
{
    struct Case {
        const char* name;
        int sw, sh;
        win::RECT dst;
        int l, t, r, b;
        TSuperStretchMode mode;
        std::vector<Blit> blits;
    };
    const Case cases[] = {
        // As wide as the source: Left and Right dropped, three full-width bands.
        {"stretch unscaled axis", 30, 30, {0, 0, 30, 60}, 10, 10, 10, 10, sdmStretch,
         {{0, 10, 30, 40, 0, 10, 30, 10}, {0, 0, 30, 10, 0, 0, 30, 10}, {0, 50, 30, 10, 0, 20, 30, 10}}},
        // Frame: no centre. Corner: only the corners with both margins.
        {"frame", 30, 30, {0, 0, 40, 40}, 10, 10, 10, 10, sdmFrame,
         {{0, 0, 10, 10, 0, 0, 10, 10}, {10, 0, 20, 10, 10, 0, 10, 10}, {30, 0, 10, 10, 20, 0, 10, 10},
          {0, 10, 10, 20, 0, 10, 10, 10}, {30, 10, 10, 20, 20, 10, 10, 10}, {0, 30, 10, 10, 0, 20, 10, 10},
          {10, 30, 20, 10, 10, 20, 10, 10}, {30, 30, 10, 10, 20, 20, 10, 10}}},
        {"corner", 30, 30, {0, 0, 40, 40}, 10, 0, 10, 10, sdmCorner,
         {{0, 30, 10, 10, 0, 20, 10, 10}, {30, 30, 10, 10, 20, 20, 10, 10}}},
        // Fill: a 3 px centre is stretched, the 4 px edges are tiled (10 px -> 4, 4, 2).
        {"fill threshold", 10, 11, {0, 0, 14, 10}, 2, 4, 2, 4, sdmFill,
         {{2, 4, 10, 2, 2, 4, 6, 3}, {0, 0, 2, 4, 0, 0, 2, 4}, {2, 0, 6, 4, 2, 0, 6, 4}, {8, 0, 4, 4, 2, 0, 4, 4},
          {12, 0, 2, 4, 8, 0, 2, 4}, {0, 4, 2, 2, 0, 4, 2, 3}, {12, 4, 2, 2, 8, 4, 2, 3},
          {0, 6, 2, 4, 0, 7, 2, 4}, {2, 6, 6, 4, 2, 7, 6, 4}, {8, 6, 4, 4, 2, 7, 4, 4}, {12, 6, 2, 4, 8, 7, 2, 4}}},
        // Margins larger than the destination: the pieces of negative size are skipped.
        {"margins past the destination", 30, 30, {0, 0, 12, 12}, 10, 10, 10, 10, sdmStretch,
         {{0, 0, 10, 10, 0, 0, 10, 10}, {2, 0, 10, 10, 20, 0, 10, 10}, {0, 2, 10, 10, 0, 20, 10, 10},
          {2, 2, 10, 10, 20, 20, 10, 10}}},
        // Margins larger than the picture: likewise.
        {"margins past the picture", 15, 15, {0, 0, 40, 40}, 10, 10, 10, 10, sdmStretch,
         {{0, 0, 10, 10, 0, 0, 10, 10}, {30, 0, 10, 10, 5, 0, 10, 10}, {0, 30, 10, 10, 0, 5, 10, 10},
          {30, 30, 10, 10, 5, 5, 10, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Slice(c.sw, c.sh, c.dst, c.l, c.t, c.r, c.b, c.mode), c.blits) << c.name;
}

TEST(NineSlice, TileDrawCropsTheLastRowAndColumn)
{
    g_blits.clear();
    TileDraw(&Record, TNineSliceContext{}, 0, 0, 10, 6, 0, 0, 4, 4);
    const std::vector<Blit> expected = {{0, 0, 4, 4, 0, 0, 4, 4}, {0, 4, 4, 2, 0, 0, 4, 2}, {4, 0, 4, 4, 0, 0, 4, 4},
                                        {4, 4, 4, 2, 0, 0, 4, 2}, {8, 0, 2, 4, 0, 0, 2, 4}, {8, 4, 2, 2, 0, 0, 2, 2}};
    EXPECT_EQ(g_blits, expected);
    g_blits.clear();
    TileDraw(&Record, TNineSliceContext{}, 0, 0, 3, 3, 0, 0, 4, 4); // narrower than the piece: one cropped blit
    EXPECT_EQ(g_blits, (std::vector<Blit>{{0, 0, 3, 3, 0, 0, 3, 3}}));
}

TEST(NineSlice, PicturePixelsKeepCornersAndStretchTheRest)
{
    // 3x3 source: a distinct colour per piece; 7x5 destination with margins 1.
    TPngImagePtr src = Picture32(3, 3, 0);
    src->AlphaMode = TPngAlphaMode::pamPremultiplied;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) reinterpret_cast<uint32_t*>(src->GetScanline(y))[x] = 0xFF000000u | (y * 3 + x + 1);
    TPngImagePtr dst = Picture32(7, 5, 0);
    DrawNineSlice(nullptr, nullptr, src.get(), {0, 0, 7, 5}, 1, 1, 1, 1, sdmStretch, nullptr, 0, dst.get());
    const int expected[5][7] = {{1, 2, 2, 2, 2, 2, 3}, {4, 5, 5, 5, 5, 5, 6}, {4, 5, 5, 5, 5, 5, 6},
                                {4, 5, 5, 5, 5, 5, 6}, {7, 8, 8, 8, 8, 8, 9}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(At(*dst, x, y), 0xFF000000u | expected[y][x]) << x << "," << y;
    // The picture's own opacity and the blend's multiply (truncating): 200 x 100 div 255 = 78.
    src->SetAlphaBlendValue(100);
    TPngImagePtr faint = Picture32(3, 3, 0);
    const win::BLENDFUNCTION blend{win::AC_SRC_OVER, 0, 200, win::AC_SRC_ALPHA};
    DrawNineSlice(&blend, nullptr, src.get(), {0, 0, 3, 3}, 0, 0, 0, 0, sdmStretch, nullptr, 0, faint.get());
    EXPECT_EQ(At(*faint, 0, 0) >> 24, 78u);
}

TEST(NineSlice, EntryPointsPickThePlainOrTheNineSlicePath)
{
    RegisterFake();
    TPngImagePtr target = Picture32(40, 40, 0);
    vcl::TCanvas* canvas = PngCanvas(*target);
    ASSERT_NE(canvas, nullptr);
    TFakeGraphic g;
    TDesignRect option;
    const win::RECT rect{0, 0, 40, 40};

    const win::BLENDFUNCTION zero{win::AC_SRC_OVER, 0, 0, win::AC_SRC_ALPHA}, half{win::AC_SRC_OVER, 0, 128, win::AC_SRC_ALPHA};
    g_blits.clear();
    DrawGraphicBlend(&zero, canvas, &g, rect, &option); // opacity 0: nothing
    DrawGraphicBlend(nullptr, canvas, &g, rect, &option); // empty option, no blend: Draw
    DrawGraphicBlend(&half, canvas, &g, rect, nullptr);   // DrawTransparent with 128
    option.SetStretchMode(sdmStretch);                    // zero margins, stretch: still the plain path
    DrawGraphicBlend(nullptr, canvas, &g, rect, &option);
    EXPECT_EQ(g.calls, (std::vector<int>{255, 128, 255}));
    EXPECT_TRUE(g_blits.empty());

    option.SetStretchMode(sdmFill); // zero margins in fill mode: the nine-slice path, the whole tiled
    DrawGraphicBlend(nullptr, canvas, &g, rect, &option);
    EXPECT_EQ(g_blits, (std::vector<Blit>{{0, 0, 20, 20, 0, 0, 20, 20}, {0, 20, 20, 20, 0, 0, 20, 20},
                                          {20, 0, 20, 20, 0, 0, 20, 20}, {20, 20, 20, 20, 0, 0, 20, 20}}));

    g_blits.clear();
    g.calls.clear();
    DrawGraphicDesign(canvas, &g, rect, nullptr); // a nil option: drawn as an empty one, no crash
    option.SetValue(5, 5, 5, 5);
    option.SetStretchMode(sdmStretch);
    StretchDrawDesign(canvas, rect, &option, &g);
    EXPECT_EQ(g_blits.size(), 9u);
    EXPECT_EQ(g.calls.size(), 1u); // the nil option went through the canvas's StretchDraw
    StretchDrawDesign(nullptr, rect, &option, &g); // no canvas: nothing
    EXPECT_EQ(g_blits.size(), 9u);
}

TEST(NineSlice, BitmapSourcesAndOtherGraphics)
{
    TPngImagePtr target = Picture32(20, 20, 0);
    vcl::TCanvas* canvas = PngCanvas(*target);
    vcl::TBitmap bitmap(4, 4);
    bitmap.Canvas()->Brush()->SetColor(vcl::clRed); // a device bitmap: the plain StretchBlt blitter
    bitmap.Canvas()->FillRect(win::RECT{0, 0, 4, 4});
    DrawGraphicMargins(canvas, {0, 0, 20, 20}, &bitmap, 1, 1, 1, 1, sdmStretch);
    EXPECT_EQ(At(*target, 10, 10) & 0xFFFFFF, 0xFF0000u); // B,G,R,A: red
    EXPECT_EQ(At(*target, 0, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST(NineSlice, OtherGraphicsWithMarginsGoThroughATemporaryBitmap)
{
    TPngImagePtr target = Picture32(20, 20, 0);
    TPaintingGraphic g;
    DrawGraphicMargins(PngCanvas(*target), {0, 0, 20, 20}, &g, 2, 2, 2, 2, sdmStretch);
    EXPECT_EQ(g.calls.size(), 1u); // drawn once, into the bitmap
    EXPECT_EQ(At(*target, 10, 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(*target, 0, 0) & 0xFFFFFF, 0x00FF00u);
    // Without margins: the canvas's own StretchDraw, straight onto the target.
    DrawGraphicMargins(PngCanvas(*target), {0, 0, 20, 20}, &g, 0, 0, 0, 0, sdmStretch);
    EXPECT_EQ(g.calls.size(), 2u);
    // Neither canvas nor DC: nothing.
    DrawGraphicMargins(nullptr, {0, 0, 20, 20}, &g, 2, 2, 2, 2, sdmStretch);
    EXPECT_EQ(g.calls.size(), 2u);
}
