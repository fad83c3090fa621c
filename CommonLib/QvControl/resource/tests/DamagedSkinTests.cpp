// Damaged and hostile skins load what they can, never crash and never read outside the package.
#include "CommonLib/QvControl/resource/tests/SkinFixture.h"

#include "platform/closed/lumapak/Packages.h"

#include <gtest/gtest.h>

using namespace skintest;
using qv::TResource;
using rtl::String;

namespace {

// Null when the class or the section is not registered, so callers must check before following
// Parent.
qv::TQvValueStrings* imageSection(const String& name)
{
    const int c = qv::SkinSectionRegistry->IndexOf(u"image");
    if (c < 0) return nullptr;
    auto* list = static_cast<qv::TStringValueList*>(qv::SkinSectionRegistry->Objects(c));
    const int s = list->IndexOf(name);
    return s < 0 ? nullptr : static_cast<qv::TQvValueStrings*>(list->Objects(s));
}

// True needs an actual PNG object without a picture; a null result or another graphic type gives
// false.
bool emptyPicture(const String& path)
{
    auto* png = dynamic_cast<qv::TPngImage*>(qv::GetSkinGraphic(path));
    return png && png->Empty();
}

// Sections a and b inherit from each other, c from itself, and d names a parent that exists only
// under another class key. The colours x and y name each other, while ok is a plain value that
// must survive beside them.
const std::string kCyclicIni =
    "[a]\r\nclass=image\r\nparent=b\r\nimgname=images\\missing.png\r\n"
    "[b]\r\nclass=image\r\nparent=a\r\n"
    "[c]\r\nclass=image\r\nparent=c\r\n"
    "[d]\r\nclass=other\r\nparent=a\r\n"
    "[text]\r\nclass=color\r\nx=[text.y]\r\ny=[text.x]\r\nok=#010203\r\n";

} // namespace

class DamagedSkin : public ::testing::TestWithParam<bool> {
protected:
    // Members are destroyed in reverse order, so the store scope ends while the folder tree still
    // exists.
    TempTree tree;
    StoreScope store;
};

TEST_P(DamagedSkin, CyclesMissingPicturesAndHostileNamesLoadWhatTheyCan)
{
    // A real picture beside the package: a path that climbed out of the folder would load it and
    // fail the hostile name checks below.
    std::ofstream(tree.root / "secret.png", std::ios::binary) << PngBytes(1, 1, 0xFFFFFFFF);
    WritePackage(tree.root, "bad", {{"main.ini", kCyclicIni}, {"../secret.png", PngBytes(1, 1, 0xFF000000)},
                                    {"images/ok.png", PngBytes(1, 1, 0xFF0000FF)}}, GetParam());
    TResource::Register(tree.u("bad.rcc"), false);
    ASSERT_EQ(qv::StyleName, u"bad");

    qv::TQvValueStrings *a = imageSection(u"a"), *b = imageSection(u"b"), *c = imageSection(u"c");
    ASSERT_TRUE(a && b && c);
    // Comparing the two results with != demands that exactly one link remains, without fixing
    // which one.
    EXPECT_TRUE((a->Parent == b) != (b->Parent == a)) << "one link of the cycle is dropped";
    EXPECT_EQ(c->Parent, nullptr);
    EXPECT_EQ(a->GetValue(u"nothing"), u"");
    EXPECT_GE(qv::QvgTextRegistry->IndexOf(u"[a]"), 0);
    // Red 1, green 2, blue 3 become 0x030201, since a TColor holds blue in the high byte.
    EXPECT_EQ(TResource::GetColor(u"text.ok", 0, true), 0x030201);
    // The passed default 7 comes back because x and y only lead to each other.
    EXPECT_EQ(TResource::GetColor(u"text.x", 7, true), 7);

    EXPECT_TRUE(emptyPicture(u"images/missing.png"));
    EXPECT_FALSE(emptyPicture(u"images/ok.png"));
    for (const char16_t* hostile : {u"../secret.png", u"images/../../secret.png", u":/bad/../secret.png", u"/etc/passwd"})
        EXPECT_TRUE(emptyPicture(hostile)) << rtl::StringToUtf8(hostile);
}

// The parameter goes to WritePackage as its last argument, so the same checks run on a folder
// package and on a zip.
INSTANTIATE_TEST_SUITE_P(FolderAndZip, DamagedSkin, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zip" : "Folder"; });

TEST(DamagedSkinZip, TruncatedContainersAndOversizedMembersGiveEmptyPictures)
{
    TempTree tree;
    StoreScope store;
    WritePackage(tree.root, "good", {{"main.ini", kCyclicIni}, {"images/ok.png", PngBytes(4, 4, 0xFF0000FF)}}, true);
    std::ifstream in(tree.root / "good.rcc", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A zip keeps its directory's end record at the very end of the file, so even the cut that
    // drops a single byte damages it.
    for (size_t cut : {size_t(10), bytes.size() / 2, bytes.size() - 1}) {
        std::ofstream(tree.root / "cut.rcc", std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        TResource::Register(tree.u("cut.rcc"), false);
        // The style name is still taken from the file name, although neither the picture nor the
        // ini can be read.
        EXPECT_EQ(qv::StyleName, u"cut");
        EXPECT_TRUE(emptyPicture(u"images/ok.png"));
        EXPECT_EQ(qv::QvgTextRegistry->Count(), 0);
        TResource::Unregister(tree.u("cut.rcc"));
    }
    // A picture the library refuses (above its cap: a zip bomb's member) stays empty as well.
    WritePackage(tree.root, "bomb", {{"main.ini", "[x]\r\na=1\r\n"},
                                     {"images/big.png", std::string(closed::kMaxResourceBytes + 1, 'x')}}, true);
    TResource::Register(tree.u("bomb.rcc"), false);
    // The member is one byte over the cap, and its size is reported as 0 rather than its real
    // length.
    EXPECT_EQ(TResource::Size(u":/bomb/images/big.png"), 0);
    EXPECT_TRUE(emptyPicture(u"images/big.png"));
}
