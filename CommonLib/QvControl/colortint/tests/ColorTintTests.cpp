#include "CommonLib/QvControl/colortint/ColorTint.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qv;

TEST(TintColorValue, KeepsAlphaAndFollowsTheTint)
{
    InitSkinColors();
    // An opaque colour stays opaque (high byte 0); a translucent one keeps its alpha.
    EXPECT_EQ(uint32_t(TintColorValue(0x00336699, 0x000080FF)) >> 24, 0u);
    EXPECT_EQ(uint32_t(TintColorValue(TColor(0x80336699), 0x000080FF)) >> 24, 0x80u);
    EXPECT_EQ(uint32_t(TintColorValue(TColor(0xFF000000 | 0x00), 0x000080FF)) >> 24, 0u); // a system colour resolves first
    // A colour tinted towards itself comes back close to itself; gray levels keep their order.
    for (const TColor c : {TColor(0x000080FF), TColor(0x00C08040), TColor(0x00808080)}) {
        const uint32_t t = uint32_t(TintColorValue(c, c));
        for (int s = 0; s < 24; s += 8) EXPECT_LE(std::abs(int((t >> s) & 0xFF) - int((uint32_t(c) >> s) & 0xFF)), 3) << std::hex << c;
    }
    const uint32_t dark = uint32_t(TintColorValue(0x00202020, 0x000080FF)), light = uint32_t(TintColorValue(0x00E0E0E0, 0x000080FF));
    EXPECT_LT(dark & 0xFF, light & 0xFF);
    // Skin colours resolve before tinting.
    auto* item = new TRccColorItem;
    item->Ident = u"text.cl_tint";
    item->NameIndex = 0;
    item->BGR = item->BGR_org = 0x40336699;
    item->Color = ColorNameKey(u"text.cl_tint");
    ReplaceColorItem(item);
    EXPECT_EQ(TintColorValue(item->Color, 0x000080FF), TintColorValue(TColor(0x40336699), 0x000080FF));
    DoneSkinColors();
}
