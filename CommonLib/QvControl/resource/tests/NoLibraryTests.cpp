// The store in a program whose folder has no "lumapak.dll": nothing is registered, every read
// is empty, every picture stays empty, and nothing fails.
#include "CommonLib/QvControl/resource/tests/SkinFixture.h"

#include <gtest/gtest.h>

using namespace skintest;
using qv::TResource;

TEST(SkinStoreWithoutLibrary, EveryPictureStaysEmptyAndNothingFails)
{
    TempTree tree;
    StoreScope store;
    WritePackage(tree.root, "black", {{"main.ini", "[a]\r\nclass=image\r\nimgname=x.png\r\n"}, {"x.png", PngBytes(1, 1, 0xFF0000FF)}}, true);
    EXPECT_FALSE(qv::LoadLumapak(u""));
    TResource::Register(tree.u("public.rcc"), false);
    TResource::Register(tree.u("black.rcc"), false);
    EXPECT_EQ(qv::StyleName, u"black");
    EXPECT_EQ(TResource::Size(u":/black/x.png"), 0);
    rtl::String dirs = u"?", files = u"?";
    TResource::Enum(u":/black/", dirs, files);
    EXPECT_TRUE(dirs.empty() && files.empty());
    rtl::TMemoryStream stream;
    TResource::LoadStream(stream, u"x.png");
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(qv::QvgTextRegistry->Count(), 0);
    auto* png = dynamic_cast<qv::TPngImage*>(qv::GetSkinGraphic(u"x.png"));
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->Empty());
    qv::UnloadSkinCache(true);
}
