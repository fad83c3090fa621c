// The store over the real "lumapak.dll" (copied beside this program) and skins written by the
// tests, once as folders and once as zip containers.
#include "CommonLib/QvControl/resource/tests/SkinFixture.h"

#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace skintest;
using qv::TResource;
using rtl::String;

namespace {

// PngBytes writes the low byte first and FirstPixel packs it back the same way, so a value written
// can be compared directly with the one read. The tests only need the three to differ.
const uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00; // B, G, R, A bytes

// The button section is spread over main.ini and extra.ini to show merging, and notes.txt repeats
// it with Height=99, which must not be picked up. btn takes its picture from base through the
// parent line.
std::vector<TZipMember> publicSkin()
{
    return {
        {"main.ini", "[TQvImageButton]\r\nclass=TQvImageButton\r\nFont.Color=text.cl_txt_normal\r\nCaption=public\r\n"
                     "[base]\r\nclass=image\r\nimgname=images\\a.png\r\nimgalpha=200\r\n"
                     "[btn]\r\nclass=image\r\nparent=base\r\nimgrect=0,0,2,2\r\n"
                     "[tintpng]\r\nimages\\*.png=1\r\nimages\\logo.png=false\r\n"
                     "[pal]\r\nclass=color\r\ntint=true\r\naccent=#00FF00\r\n"},
        {"extra.ini", "[TQvImageButton]\r\nclass=TQvImageButton\r\nHeight=20\r\n"},
        {"notes.txt", "[TQvImageButton]\r\nclass=TQvImageButton\r\nHeight=99\r\n"},
        {"images/a.png", PngBytes(2, 2, kRed)},
    };
}

// Caption carries the style's name so a test can tell whose text won. link points at pal.accent,
// which only the shared package defines, so it needs both packages registered. The [text] section
// has no class line, yet its entries are read as colours.
std::vector<TZipMember> styleSkin(const std::string& name, uint32_t picture)
{
    return {
        {"main.ini", "[validate]\r\nskinname=" + name + "\r\n[TQvImageButton]\r\nclass=TQvImageButton\r\nCaption=" + name + "\r\n"},
        {"color_setting.ini", "[validate]\r\ntype=RGB\r\n[text]\r\ncl_txt_normal=#FF0000\r\nlink=[pal.accent]\r\n"},
        {"images/a.png", PngBytes(2, 2, picture)},
    };
}

qv::TQvValueStrings* section(const String& classKey, const String& name) { return SkinSection(classKey, name); }

// Null here means that there is no graphic or that it is not a PNG. While the store lives, a
// missing file gives an empty picture instead.
qv::TPngImage* png(const String& path) { return dynamic_cast<qv::TPngImage*>(qv::GetSkinGraphic(path)); }

} // namespace

// Runs each test on folders and on zip containers, chosen by the parameter. The folder tree is
// declared before the store, so the store is gone before its files are deleted.
class SkinStore : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        WritePackage(tree.root, "public", publicSkin(), GetParam());
        WritePackage(tree.root, "black", styleSkin("black", kBlue), GetParam());
        // Written with another extension than the .rcc the tests ask for, so finding it depends on
        // the extension being ignored.
        WritePackage(tree.root, "white", styleSkin("white", kGreen), GetParam(), "dll");
        // Has to come after the store is built, because its start sets SkinFolder to the program's
        // folder.
        qv::SkinFolder = tree.u("") ;
    }
    TempTree tree;
    StoreScope store;
};

TEST_P(SkinStore, RegistersListsReadsAndReloadsTheRegistries)
{
    TResource::Register(tree.u("public.rcc"), false);
    EXPECT_TRUE(qv::SamePackagePath(qv::PublicPackagePath, tree.u("public.rcc")));
    const uint64_t afterPublic = qv::SkinTick;
    EXPECT_GT(afterPublic, 0u);
    EXPECT_EQ(qv::SkinSectionRegistry->Count(), 0) << "the shared package alone does not reload";

    // Another spelling of the style than the file system's finds it by its real spelling.
    TResource::Register(tree.u("Black.DLL"), false);
    EXPECT_EQ(qv::StyleName, u"black");
    EXPECT_GT(qv::SkinTick, afterPublic);
    // For a container the path kept is that of the file found, black.rcc, not the Black.DLL asked
    // for. The folder run leaves the path unchecked.
    if (GetParam()) {
        EXPECT_EQ(qv::StylePackagePath, tree.u("black.rcc"));
    }

    String dirs, files;
    TResource::Enum(u":/public/", dirs, files);
    // Each entry ends with a bar, the last one too, and files come in name order, not in the order
    // they were written.
    EXPECT_EQ(dirs, u"images|");
    EXPECT_EQ(files, u"extra.ini|main.ini|notes.txt|");
    EXPECT_EQ(TResource::Size(u":/black/main.ini"), int(styleSkin("black", kBlue)[0].Data.size()));

    // Later texts win key by key; only ".ini" texts count.
    qv::TQvValueStrings* button = section(u"TQvImageButton", u"TQvImageButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetValue(u"Caption"), u"black");
    EXPECT_EQ(button->GetValue(u"Height"), u"20");
    // The style does not set this key, so the shared package's value survives the merge.
    EXPECT_EQ(button->GetValue(u"Font.Color"), u"text.cl_txt_normal");

    // Inheritance into the QVG texts: the parent's lines the section lacks come first.
    const int btn = qv::QvgTextRegistry->IndexOf(u"[btn]");
    ASSERT_GE(btn, 0);
    auto* text = static_cast<qv::TQvValueStrings*>(qv::QvgTextRegistry->Objects(btn));
    // The class line of base is left out because btn has its own, so only imgname and imgalpha are
    // inherited.
    EXPECT_EQ(text->Text(), u"imgname=images\\a.png\r\nimgalpha=200\r\nclass=image\r\nparent=base\r\nimgrect=0,0,2,2\r\n");

    // Colours from the style's colour ini, a reference into the shared package's colour section.
    EXPECT_EQ(TResource::GetColor(u"text.cl_txt_normal", 7, true), 0x0000FF);
    EXPECT_EQ(TResource::GetColor(u"TEXT.LINK", 7, true), 0x00FF00);
    // An undefined name returns the default, 7, when the last argument is true. With false it
    // returns the key of the name instead.
    EXPECT_EQ(TResource::GetColor(u"text.nothing", 7, true), 7);
    EXPECT_EQ(TResource::GetColor(u"abc", 7, false), qv::ColorNameKey(u"abc"));
    ASSERT_NE(qv::TintPngPatterns, nullptr);
    EXPECT_TRUE(qv::MatchTintPng(u"images\\a.png"));

    // Pictures: relative paths are the style's, ":/" paths any package's.
    qv::TPngImage* styled = png(u"images/a.png");
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->Width(), 2);
    EXPECT_EQ(FirstPixel(*styled), kBlue);
    EXPECT_EQ(FirstPixel(*png(u":/public/images/a.png")), kRed);
    EXPECT_EQ(png(u"images/a.png"), styled) << "cached";
    EXPECT_NE(png(u"IMAGES/A.PNG"), styled) << "the cache tells case apart (the package does not)";
    EXPECT_EQ(FirstPixel(*png(u"IMAGES/A.PNG")), kBlue);
    EXPECT_TRUE(png(u"images/missing.png")->Empty());

    // The tint recolours the pictures the patterns name, in place, and the tintable colours.
    qv::TPngImage* shared = png(u":/public/images/a.png");
    qv::SetTintColor(0x0080FF);
    // The tint changes the cached object itself, so a pointer obtained earlier stays valid and
    // shows the new pixels.
    EXPECT_EQ(png(u"images/a.png"), styled);
    EXPECT_NE(FirstPixel(*styled), kBlue);
    // The pattern begins with images, while this path begins with :/public/, so it does not match.
    EXPECT_EQ(FirstPixel(*shared), kRed) << "not named by the patterns";
    // link has no tint mark of its own and takes the tintable state of pal.accent.
    EXPECT_NE(TResource::GetColor(u"text.link", 7, true), 0x00FF00);
    qv::SetTintColor(vcl::clNone);
    // The exact first colour returns, so a tint must never be the only copy of the pixels.
    EXPECT_EQ(FirstPixel(*styled), kBlue);
    EXPECT_EQ(TResource::GetColor(u"text.link", 7, true), 0x00FF00);

    // A skin change refreshes the cached pictures in place.
    const uint64_t before = qv::SkinTick;
    TResource::Register(tree.u("white.rcc"), false); // only white.dll exists
    EXPECT_EQ(qv::StyleName, u"white");
    EXPECT_GT(qv::SkinTick, before);
    EXPECT_EQ(png(u"images/a.png"), styled);
    EXPECT_EQ(FirstPixel(*styled), kGreen);
    EXPECT_EQ(section(u"TQvImageButton", u"TQvImageButton")->GetValue(u"Caption"), u"white");
}

TEST_P(SkinStore, QvgNamesResolveToCachedPicturesThatRefreshInPlace)
{
    TResource::Register(tree.u("public.rcc"), false);
    TResource::Register(tree.u("black.rcc"), false);
    ASSERT_TRUE(qv::QvgNameResolver);
    qv::TQvGraphic* btn = qv::QvgNameResolver(u"[btn]");
    // btn has no imgname line; the one checked next comes from its parent section.
    ASSERT_NE(dynamic_cast<qv::TQvgImage*>(btn), nullptr);
    EXPECT_EQ(static_cast<qv::TQvgImage*>(btn)->ImgName(), u"images\\a.png");
    // An unknown section still gives a picture, an empty one, and the next request returns the
    // same object.
    qv::TQvGraphic* none = qv::GetSkinGraphic(u"[nosuch]");
    ASSERT_NE(dynamic_cast<qv::TQvgImage*>(none), nullptr);
    EXPECT_TRUE(none->Empty());
    EXPECT_EQ(qv::GetSkinGraphic(u"[nosuch]"), none);
    TResource::Register(tree.u("white.rcc"), false);
    EXPECT_EQ(qv::QvgNameResolver(u"[btn]"), btn);
    EXPECT_EQ(static_cast<qv::TQvgImage*>(btn)->ImgName(), u"images\\a.png");

    // Dropping the PNG pictures keeps the QVG ones.
    qv::GetSkinGraphic(u"images/a.png");
    qv::RefreshSkinGraphics(false, true);
    // The two left are [btn] and [nosuch]; images/a.png was added just before and is gone.
    EXPECT_EQ(qv::SkinGraphicCache->Count(), 2);
    EXPECT_EQ(qv::GetSkinGraphic(u"[btn]"), btn);
}

TEST_P(SkinStore, UnloadForgetsEveryPackageAndEmptiesTheRegistries)
{
    TResource::Register(tree.u("public.rcc"), false);
    TResource::Register(tree.u("black.rcc"), false);
    // Loads a picture first, so that the cache has something to lose in the unload.
    ASSERT_FALSE(png(u"images/a.png")->Empty());
    qv::UnloadSkinCache(true);
    EXPECT_EQ(qv::PackageList->Count(), 0);
    EXPECT_TRUE(qv::StyleName.empty());
    EXPECT_TRUE(qv::PublicPackagePath.empty());
    EXPECT_EQ(qv::SkinSectionRegistry->Count(), 0);
    EXPECT_EQ(qv::QvgTextRegistry->Count(), 0);
    EXPECT_EQ(qv::SkinGraphicCache->Count(), 0);
    EXPECT_EQ(TResource::Size(u":/black/main.ini"), 0);
    // The store itself is still alive, so the answer is an empty picture and not null.
    EXPECT_TRUE(png(u"images/a.png")->Empty());
}

INSTANTIATE_TEST_SUITE_P(FolderAndZip, SkinStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zip" : "Folder"; });

TEST(SkinStoreRules, RegistrationFollowsTheSharedStyleAndExtraRules)
{
    TempTree tree;
    StoreScope store;
    WritePackage(tree.root, "public", publicSkin(), true);
    WritePackage(tree.root, "classic", styleSkin("classic", kBlue), true, "dll");
    WritePackage(tree.root, "addon", {{"x.txt", "addon"}}, true);

    // A style that is not there falls back on the classic style of its folder.
    TResource::Register(tree.u("gone.rcc"), false);
    EXPECT_EQ(qv::StyleName, u"classic");
    EXPECT_EQ(qv::StylePackagePath, tree.u("classic.dll"));
    // The tick moves on with every reload, so an unchanged value proves that none took place.
    // classic.rcc counts as the classic.dll already in use, since extensions are ignored.
    const uint64_t tick = qv::SkinTick;
    TResource::Register(tree.u("classic.rcc"), false);
    EXPECT_EQ(qv::SkinTick, tick) << "the same style again does nothing";

    TResource::Register(tree.u("public.rcc"), false);
    const uint64_t publicTick = qv::SkinTick;
    TResource::Register(tree.u("PUBLIC.dll"), false);
    EXPECT_EQ(qv::SkinTick, publicTick) << "the same shared package while a style is set does nothing";

    // An extra package is addressable and listed, without a reload.
    const int sections = qv::SkinSectionRegistry->Count();
    // The true argument registers the package as an extra one, which replaces neither the shared
    // package nor the style.
    TResource::Register(tree.u("addon.rcc"), true);
    EXPECT_GE(qv::PackageList->IndexOf(tree.u("addon.rcc")), 0);
    EXPECT_EQ(TResource::Size(u":/addon/x.txt"), 5);
    EXPECT_EQ(qv::SkinSectionRegistry->Count(), sections);
    // Unregistering ignores the extension as well, so the .dll spelling removes addon.rcc.
    TResource::Unregister(tree.u("addon.dll"));
    EXPECT_LT(qv::PackageList->IndexOf(tree.u("addon.rcc")), 0);
    EXPECT_EQ(TResource::Size(u":/addon/x.txt"), 0);

    TResource::Unregister(tree.u("classic.rcc"));
    EXPECT_TRUE(qv::StyleName.empty());
    // Without a style there is no package to prefix, and the relative path comes back unchanged.
    EXPECT_EQ(TResource::LibraryPath(u"images/a.png"), u"images/a.png");
    EXPECT_EQ(TResource::Size(u":/classic/main.ini"), 0);
}

TEST(SkinStoreRules, StreamsAndPicturesReadWhatIsThere)
{
    TempTree tree;
    StoreScope store;
    WritePackage(tree.root, "black", styleSkin("black", kBlue), true);
    TResource::Register(tree.u("black.rcc"), false);

    rtl::TMemoryStream stream;
    // Four bytes of old content show both rules: a missing resource must leave them, and a found
    // one must replace them, not follow them.
    stream.WriteBuffer("keep", 4);
    TResource::LoadStream(stream, u"missing.ini");
    EXPECT_EQ(stream.Size(), 4) << "an absent resource leaves the stream as it was";
    TResource::LoadStream(stream, u"main.ini");
    EXPECT_EQ(stream.Size(), int64_t(styleSkin("black", kBlue)[0].Data.size()));

    vcl::TPicture picture;
    TResource::Load(picture, u"images/a.png");
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 2);
    TResource::Load(picture, u"main.ini.png"); // not a PNG: the picture stays
    EXPECT_EQ(picture.Width(), 2);
    try {
        TResource::Load(picture, u"main.xyz");
        // Reached only if Load returns without throwing, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const vcl::EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), u"Unknown picture file extension (.xyz)");
    }
}

TEST(SkinStoreRules, TheStoreEndsCleanly)
{
    {
        // The inner block ends the store early, so the checks after it see the state left behind.
        StoreScope store;
        EXPECT_EQ(qv::SkinFolder, rtl::ExeFolder());
        EXPECT_TRUE(qv::QvgNameResolver);
    }
    // Once the store has ended the answer is null, unlike the empty picture a living store gives
    // for a missing file.
    EXPECT_EQ(qv::GetSkinGraphic(u"images/a.png"), nullptr);
    EXPECT_FALSE(qv::QvgNameResolver);
    EXPECT_FALSE(qv::LoadLumapak(u"")) << "no loading after the end";
}

TEST(SkinStoreRules, ALibraryTheProcessLoadedIsUsedAndLeftLoaded)
{
    // Takes the test's own reference before the store starts, so the library is already in the
    // process when the store asks for it.
    void* own = ::dlopen(rtl::ToSysPath(rtl::ExeFolder() + u"lumapak.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    {
        StoreScope store;
        EXPECT_TRUE(qv::LoadLumapak(u""));
    }
    // RTLD_NOLOAD gives a handle only if the library is still loaded and never loads it. Had the
    // store closed more references than it opened, the count would have reached zero and this
    // would be null. A handle it does return is a further reference, which has to be closed too.
    void* still = ::dlopen("lumapak.dll", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "the store freed a library it did not load";
    if (still) ::dlclose(still);
    ::dlclose(own);
}
