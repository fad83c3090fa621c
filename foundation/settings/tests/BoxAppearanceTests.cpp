// Box appearances: which sections are boxes, inheritance from "Box_All", the older "Opacity"
// key, saving, the order of the lists; and the wallpaper picture.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/settings/tests/UserFolderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

using namespace foundation;

namespace {

// Checks how the settings model builds, sorts and saves its box lists, and how the wallpaper
// loader replaces its picture. The box and widget tests that load files write them first and
// construct a TTSLSettingsData afterwards, because the constructor does the loading; expectations
// then look at the lists or, after Save, at the stored keys. The wallpaper test instead drives the
// process-wide WallpaperPng through a path provider, and its steps build on each other: each
// expects the picture the previous one left.
class Boxes : public tsltest::UserFolderTest {
protected:
    // The result is borrowed from the list of s, which owns its items, so it is valid only while s
    // lives and keeps that item. Nil means no box has the title, which the first test uses to
    // prove that a section was skipped.
    const TBoxAppearance* box(TTSLSettingsData& s, const rtl::String& title)
    {
        for (auto& item : *s.Appearance_BoxItemList)
            if (item->BoxTitle() == title) return item.get();
        return nullptr;
    }
};

TEST_F(Boxes, SectionsInheritanceAndOpacity)
{
    writeUser("Config.ini", "[Box_All]\nColor=0\nTransparency=40\nMoveTransparency=12\nFont=Arial\nFontStyle=3\n");
    writeUser("BoxConfig.ini", "[xBox_y]\nBoxName=Mine\nOpacity=30\n"
                               "[box_lower]\nBoxName=NotABox\n"
                               "[Box_Own]\nExistColor=1\nColor=255\nColorPosX=5\nExistTrans=1\nTransparency=80\n"
                               "ExistFont=1\nFont=Mono\nFontStyle=8\nIsDir=1\nFIsPrivateBox=1\n");
    TTSLSettingsData s;
    // Three of the four sections count: "Box_All", "xBox_y" and "Box_Own". "Box_" may stand inside
    // the name, but its case matters, so "box_lower" is left out.
    ASSERT_EQ(s.Appearance_BoxItemList->size(), 3u);
    const TBoxAppearance* all = s.Appearance_BoxItemList->front().get();
    EXPECT_EQ(all->BoxTitle(), u"Box_All");
    EXPECT_EQ(all->Color(), 1) << "a stored 0 reads as 1";
    EXPECT_EQ(all->FontStyle(), (vcl::TFontStyles{vcl::fsBold, vcl::fsItalic}));
    EXPECT_TRUE(all->Change());
    EXPECT_EQ(box(s, u"box_lower"), nullptr);

    const TBoxAppearance* mine = box(s, u"xBox_y");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->BoxName(), u"Mine");
    EXPECT_TRUE(mine->ExistBg());
    // The older key counts the other way round: Opacity=30 becomes 100 - 30 = 70. It also switches
    // the box's own background on, though the section has no ExistBg key.
    EXPECT_EQ(mine->MoveTransparency(), 70);
    EXPECT_EQ(mine->Transparency(), 40) << "inherited";
    EXPECT_EQ(mine->FontName(), u"Arial");

    const TBoxAppearance* own = box(s, u"Box_Own");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Color(), 255);
    // Only ColorPosX is stored, so X is 5 and Y falls back to 97, the value of a missing key.
    EXPECT_EQ(own->ColorPos(), (win::POINT{5, 97}));
    EXPECT_EQ(own->Transparency(), 80);
    EXPECT_EQ(own->MoveTransparency(), 12) << "no own background: Box_All's";
    EXPECT_EQ(own->FontStyle(), vcl::TFontStyles{vcl::fsStrikeOut});
    EXPECT_TRUE(own->IsDir());
    EXPECT_TRUE(own->IsPrivateBox());
    EXPECT_FALSE(s.IsDefaultFont(own));
}

TEST_F(Boxes, MissingBoxAllIsAppendedAndSortedFirst)
{
    writeUser("BoxConfig.ini", "[Box_2]\nBoxName=beta\n[Box_1]\nBoxName=Alpha\n[Box_3]\nBoxName=alpha\n");
    TTSLSettingsData s;
    auto titles = [&] {
        std::vector<rtl::String> t;
        for (auto& item : *s.Appearance_BoxItemList) t.push_back(item->BoxTitle());
        return t;
    };
    // Loading keeps the file order and puts the missing "Box_All" last; only the explicit sort
    // below moves it to the front.
    EXPECT_EQ(titles(), (std::vector<rtl::String>{u"Box_2", u"Box_1", u"Box_3", u"Box_All"}));
    EXPECT_TRUE(s.IsDefaultFont(s.Appearance_BoxItemList->back().get()));
    s.BoxItemListSort();
    EXPECT_EQ(titles(), (std::vector<rtl::String>{u"Box_All", u"Box_1", u"Box_3", u"Box_2"}))
        << "equal names keep their order";
}

TEST_F(Boxes, ComparerAndSortOnAwkwardLists)
{
    TBoxAppearance a, b, x;
    a.SetBoxTitle(u"Box_All");
    b.SetBoxTitle(u"BOX_ALL");
    x.SetBoxTitle(u"Box_x");
    x.SetBoxName(u"x");
    TBoxNameComparer c;
    // With two "Box_All" titles the left one wins whichever it is, so Compare alone gives no
    // consistent order for them. The list check further down uses SortKeyLess for that reason.
    EXPECT_EQ(c.Compare(&a, &b), -1);
    EXPECT_EQ(c.Compare(&b, &a), -1);
    EXPECT_EQ(c.Compare(&x, &a), 1);
    TBoxAppearance y;
    y.SetBoxName(u"X");
    EXPECT_EQ(c.Compare(&x, &y), 0);
    TBoxAppearance longer;
    longer.SetBoxName(u"xa");
    EXPECT_EQ(c.Compare(&x, &longer), -1);

    // Many equal entries and several "Box_All": a valid, stable order and no crash.
    TTSLSettingsData s;
    s.Appearance_BoxItemList->clear();
    for (int i = 0; i < 300; ++i) {
        auto item = std::make_unique<TBoxAppearance>();
        // Indexes 7, 57, 107, 157, 207 and 257 become "box_all", so six entries compete for the
        // front.
        item->SetBoxTitle(i % 50 == 7 ? u"box_all" : u"Box_" + rtl::IntToStr(i));
        item->SetBoxName(i % 3 ? u"same" : u"Other");
        // The transparency carries the insertion index, which lets the loop below recognise the
        // original order after sorting.
        item->SetTransparency(i);
        s.Appearance_BoxItemList->push_back(std::move(item));
    }
    s.BoxItemListSort();
    const auto& list = *s.Appearance_BoxItemList;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        ASSERT_FALSE(TBoxNameComparer::SortKeyLess(list[i + 1].get(), list[i].get())) << i;
        // Neither neighbour being less than the other means equal keys; a stable sort must then
        // leave the smaller insertion index first.
        if (!TBoxNameComparer::SortKeyLess(list[i].get(), list[i + 1].get())) {
            EXPECT_LT(list[i]->Transparency(), list[i + 1]->Transparency()) << "stable at " << i;
        }
    }
    EXPECT_EQ(list.front()->BoxTitle(), u"box_all");
}

TEST_F(Boxes, SavingDeletesInheritedKeys)
{
    writeUser("Config.ini", "[Box_All]\nColor=77\n");
    writeUser("BoxConfig.ini", "[Box_A]\nBoxName=A\nExistColor=0\nColor=5\nColorPosX=1\nColorPosY=2\nMoveTransparency=33\n"
                               "ExistTrans=1\nTransparency=9\n");
    TTSLSettingsData s;
    ASSERT_TRUE(s.Save(1));
    // ExistColor=0 marks the colour as inherited, so saving removes Color=5 and its position.
    // MoveTransparency=33 stays although ExistBg is written as 0, and Transparency=9 stays because
    // ExistTrans is 1.
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"Color"), u"<missing>");
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"ColorPosX"), u"<missing>");
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"MoveTransparency"), u"33");
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"ExistColor"), u"0");
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"Transparency"), u"9");
    EXPECT_EQ(stored(u"BoxConfig.ini", u"Box_A", u"ExistBg"), u"0");
    EXPECT_EQ(stored(u"Config.ini", u"Box_All", u"ExistColor"), u"0");
    EXPECT_EQ(box(s, u"Box_A")->Color(), 77) << "takes the reference's colour";
}

TEST_F(Boxes, WidgetsAndTheWeatherEntry)
{
    writeUser("WidgetConfig.ini", "[clock]\nExistTrans=1\nTransparency=20\n[Other]\nExistTrans=1\n"
                                  "[TSLWeatherWidget]\nExistTrans=1\nOpacity=40\n[WeatherSettings]\nHideBackGround=0\n");
    {
        TTSLSettingsData s;
        // "[Other]" is no known widget and gets no entry, leaving the clock first and the weather
        // widget second.
        ASSERT_EQ(s.Appearance_WidgetsBoxItemList->size(), 2u);
        EXPECT_EQ((*s.Appearance_WidgetsBoxItemList)[0]->BoxName(), u"Clock (Widgets)");
        EXPECT_EQ((*s.Appearance_WidgetsBoxItemList)[0]->Transparency(), 20);
        const TBoxAppearance& weather = *(*s.Appearance_WidgetsBoxItemList)[1];
        EXPECT_TRUE(weather.ExistTrans()) << "not an override install";
        EXPECT_EQ(weather.MoveTransparency(), 60);
    }
    // The inner scope has ended the first model; a second one must be constructed, since the
    // install marker takes effect during loading. The unchanged widget file then gives other
    // weather values.
    tree.write("common/Vexa/Install.ini", "[install]\ntsl3_OverrideInstall=1\n");
    EXPECT_TRUE(IsOverrideInstall());
    TTSLSettingsData s;
    const TBoxAppearance& weather = *(*s.Appearance_WidgetsBoxItemList)[1];
    EXPECT_FALSE(weather.ExistTrans());
    EXPECT_FALSE(weather.ExistBg()) << "the Opacity rule does not apply";
    EXPECT_EQ(weather.MoveTransparency(), 0);
}

// [SECTION] wallpaper

void writeJpeg(const std::string& path, int width, int height)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; they also reset the
    // quality, so that is set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) row[3 * x] = 250, row[3 * x + 1] = 10, row[3 * x + 2] = 10; // red
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

TEST_F(Boxes, WallpaperFromJpegOrDisguisedPng)
{
    writeJpeg(tree.root + "/wall.jpg", 16, 8);
    SetWallpaperPathProvider([&] { return tree.path("wall.jpg"); });
    GetDeskTopWallPaperPng();
    ASSERT_TRUE(WallpaperPng);
    EXPECT_EQ(WallpaperPng->Width(), 16);
    EXPECT_EQ(WallpaperPng->Height(), 8);
    const uint32_t c = uint32_t(WallpaperPng->GetPixels(3, 3));
    // The low byte is red and the third is blue. Without the decoder's swap to B, G, R rows the
    // low byte would be near 10. Bounds replace exact values because JPEG is lossy.
    EXPECT_GT(c & 0xFF, 200u) << std::hex << c;
    EXPECT_LT((c >> 16) & 0xFF, 60u);
    EXPECT_TRUE(tree.exists("tmp/wall.jpg") || rtl::FileExists(rtl::GetTempDir() + u"wall.jpg")) << "a copy in the temporary folder";

    // A 4 x 5 PNG under a JPEG name: the loader goes by the signature, and width 4 tells it from
    // the earlier 16.
    qv::TPngImage* png = qv::TPngImage::CreateBlank(2, 8, 4, 5);
    png->SaveToFile(tree.path("fake.jpg"));
    png->Free();
    SetWallpaperPathProvider([&] { return tree.path("fake.jpg"); });
    GetDeskTopWallPaperPng();
    ASSERT_TRUE(WallpaperPng);
    EXPECT_EQ(WallpaperPng->Width(), 4);

    tree.write("broken.jpg", "not a picture");
    SetWallpaperPathProvider([&] { return tree.path("broken.jpg"); });
    GetDeskTopWallPaperPng();
    EXPECT_EQ(WallpaperPng->Width(), 4) << "an unreadable picture leaves the last one";
    // The name must be new to this test: for a missing file the loader falls back to a copy of the
    // same name in the temporary folder. With neither present it drops the picture.
    SetWallpaperPathProvider([&] { return tree.path("gone.jpg"); });
    GetDeskTopWallPaperPng();
    EXPECT_EQ(WallpaperPng, nullptr);
    // The provider captures this fixture by reference, so it must be removed before the test ends.
    SetWallpaperPathProvider(nullptr);
    FreeSettingsData();
}

} // namespace
