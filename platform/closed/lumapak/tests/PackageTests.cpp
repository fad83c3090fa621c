/*
 * Checks how a package registry resolves ":/package/member" paths, both over plain folders and
 * over zip containers. The tests build a package in a temporary directory, register its path, and
 * then read members through the two-step Data call or list them through Enum. One parameterized
 * fixture runs the same expectations against both forms of a package. The rest cover links,
 * unusual member names, false sizes, oversized members, truncated containers and the order in
 * which a registered path is resolved.
 */
#include "platform/closed/lumapak/Packages.h"
#include "platform/closed/lumapak/testing/ZipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using closed::TPackageRegistry;
using closed::testing::TZipMember;

namespace {

// Owns a fresh directory for one test and deletes it with its contents at the end; paths given to
// its helpers are relative to that root.
struct TempTree {
    fs::path root;
    TempTree()
    {
        std::string t = (fs::temp_directory_path() / "lumapak-XXXXXX").string();
        root = ::mkdtemp(t.data());
    }
    ~TempTree() { fs::remove_all(root); }
    // Creates missing parent folders first, since ofstream does not; the temporary stream closes
    // at the end of the statement, so the content is on disk before the package is registered.
    void file(const std::string& rel, const std::string& content) const
    {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    std::u16string u(const std::string& rel) const { return fs::path(root / rel).u16string(); }
};

std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Size, then bytes, as the store reads them.
std::string read(TPackageRegistry& r, const std::u16string& path)
{
    // Size 0 is how the registry reports absence, so an empty member would also read as "<absent>"
    // here.
    uint32_t size = 0;
    r.Data(path, nullptr, &size);
    if (size == 0) return "<absent>";
    std::string out(size, '\0');
    uint32_t capacity = size;
    r.Data(path, out.data(), &capacity);
    // On success the second call reports the same size again; a failed read sets it to 0 and shows
    // up as "<changed>".
    if (capacity != size) return "<changed>";
    return out;
}

// Returns the folder names first and the file names second, each name ended by "|".
std::pair<std::u16string, std::u16string> list(TPackageRegistry& r, const std::u16string& folder)
{
    std::u16string dirs, files;
    r.Enum(folder, dirs, files);
    return {dirs, files};
}

// Shared by the folder and zip forms, and indexed by position in the tests, so the order matters.
// The length 16 for the button takes in the literal's closing zero byte, so binary data with a
// zero in it is covered.
const std::vector<TZipMember> kSkin = {
    {"main.ini", "[validate]\r\nskinname=black\r\n"},
    {"Images/Button.png", std::string("\x89PNG\r\n\x1a\n-button", 16)},
    {"Images/sub/deep.txt", "deep", true},
    {"extra.ini", "[x]\r\na=1\r\n"},
};

} // namespace

// Backslashes count as slashes and empty parts vanish: ":/pkg//a/" gives package "pkg" and the
// single part "a". A "." or ".." anywhere refuses the whole path rather than being resolved, as do
// a missing ":/" and an empty package name.
TEST(LumapakPaths, ResourcePathsAreParsedAndDotPartsRefused)
{
    struct Case {
        std::u16string path;
        bool ok;
        std::string package;
        std::vector<std::string> parts;
    } cases[] = {
        {u":/pkg/a/b.png", true, "pkg", {"a", "b.png"}},
        {u":\\pkg\\a\\b.png", true, "pkg", {"a", "b.png"}},
        {u":/pkg//a/", true, "pkg", {"a"}},
        {u":/pkg/", true, "pkg", {}},
        {u":/pkg/../other/x", false, "", {}},
        {u":/pkg/a/./b", false, "", {}},
        {u":/../x", false, "", {}},
        {u"pkg/a", false, "", {}},
        {u"/etc/passwd", false, "", {}},
        {u":/", false, "", {}},
    };
    // The parsed fields are compared just for accepted paths; a refused path promises nothing
    // about them.
    for (const Case& c : cases) {
        closed::TResourcePath p;
        EXPECT_EQ(closed::ParseResourcePath(c.path, p), c.ok) << std::string(c.path.begin(), c.path.end());
        if (!c.ok) continue;
        EXPECT_EQ(p.Package, c.package);
        EXPECT_EQ(p.Parts, c.parts);
    }
}

// The same skin as a folder and as a zip container answers the same way.
class LumapakPackage : public ::testing::TestWithParam<bool> {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // half-built package.
    void SetUp() override
    {
        if (GetParam()) {
            ASSERT_TRUE(closed::testing::WriteZip((tree.root / "Black.rcc").string(), kSkin));
        } else {
            // The folder is called "Black" without an extension, yet both forms are registered as
            // "Black.rcc": when no such file exists, the registry falls back to the folder of that
            // name.
            for (const TZipMember& m : kSkin) tree.file("Black/" + m.Name, m.Data);
        }
        packages.Register(tree.u("Black.rcc"));
    }
    // Declared before the registry, so it is destroyed after it: the files outlive whatever the
    // registry holds on them.
    TempTree tree;
    TPackageRegistry packages;
};

// Package and member names both ignore case, even on a file system that does not. The last read
// would reach main.ini if ".." were resolved, so it shows the path is refused as a whole.
TEST_P(LumapakPackage, ReadsMembersWithoutRegardToCase)
{
    EXPECT_EQ(read(packages, u":/black/main.ini"), kSkin[0].Data);
    EXPECT_EQ(read(packages, u":/BLACK/images/BUTTON.PNG"), kSkin[1].Data);
    EXPECT_EQ(read(packages, u":\\Black\\Images\\sub\\deep.txt"), "deep");
    EXPECT_EQ(read(packages, u":/black/missing.png"), "<absent>");
    EXPECT_EQ(read(packages, u":/other/main.ini"), "<absent>");
    EXPECT_EQ(read(packages, u":/black/Images"), "<absent>"); // a folder has no bytes
    EXPECT_EQ(read(packages, u":/black/Images/../main.ini"), "<absent>");
}

TEST_P(LumapakPackage, ListsFoldersAndFilesInNameOrder)
{
    // Names keep their stored spelling and sort by character code, and a listing covers one level:
    // deep.txt does not appear, only its folder "sub" one level down.
    EXPECT_EQ(list(packages, u":/black/"), std::make_pair(std::u16string(u"Images|"), std::u16string(u"extra.ini|main.ini|")));
    EXPECT_EQ(list(packages, u":/black/images/"), std::make_pair(std::u16string(u"sub|"), std::u16string(u"Button.png|")));
    EXPECT_EQ(list(packages, u":/black/nothing/"), std::make_pair(std::u16string(), std::u16string()));
}

TEST_P(LumapakPackage, ABufferThatDoesNotFitGetsNothingButTheSize)
{
    // Filled with "x" so that even a partial copy would show.
    std::string buffer(4, 'x');
    uint32_t capacity = 4;
    packages.Data(u":/black/main.ini", buffer.data(), &capacity);
    // The capacity of 4 is replaced by the size needed, so a caller can allocate and try again.
    EXPECT_EQ(capacity, kSkin[0].Data.size());
    EXPECT_EQ(buffer, "xxxx");
    // Without a size pointer the capacity is unknown: nothing is copied.
    packages.Data(u":/black/main.ini", buffer.data(), nullptr);
    EXPECT_EQ(buffer, "xxxx");
}

TEST_P(LumapakPackage, UnregisterForgetsOnlyThePackageOfThatPath)
{
    // Same package name but another directory: the full path has to match, not just the name.
    packages.Unregister(tree.u("elsewhere/black.rcc"));
    EXPECT_EQ(read(packages, u":/black/extra.ini"), kSkin[3].Data);
    packages.Unregister(tree.u("BLACK.DLL")); // the other form of the same package
    EXPECT_EQ(read(packages, u":/black/extra.ini"), "<absent>");
    // Removing a path that was not registered must pass quietly.
    packages.Unregister(tree.u("never.rcc"));
}

// false builds the folder form and true the zip form; the lambda puts "Folder" or "Zip" into the
// test names.
INSTANTIATE_TEST_SUITE_P(FolderAndZip, LumapakPackage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zip" : "Folder"; });

TEST(LumapakFolder, LinksOutOfThePackageAreRefused)
{
    TempTree tree;
    tree.file("secret.txt", "secret");
    tree.file("skin/inside.txt", "inside");
    // Three links: to a file outside the package, to the directory above it, and to a file inside
    // it. Only the last may be followed.
    fs::create_symlink(tree.root / "secret.txt", tree.root / "skin/out.txt");
    fs::create_symlink(tree.root, tree.root / "skin/up");
    fs::create_symlink(tree.root / "skin/inside.txt", tree.root / "skin/alias.txt");
    TPackageRegistry packages;
    packages.Register(tree.u("skin.rcc"));
    EXPECT_EQ(read(packages, u":/skin/inside.txt"), "inside");
    EXPECT_EQ(read(packages, u":/skin/alias.txt"), "inside");
    EXPECT_EQ(read(packages, u":/skin/out.txt"), "<absent>");
    EXPECT_EQ(read(packages, u":/skin/up/secret.txt"), "<absent>");
    EXPECT_EQ(list(packages, u":/skin/up/"), std::make_pair(std::u16string(), std::u16string()));
    // Refused links are missing from the listing too: neither "up" nor "out.txt" appears, while
    // the alias is listed under its own name.
    EXPECT_EQ(list(packages, u":/skin/"), std::make_pair(std::u16string(), std::u16string(u"alias.txt|inside.txt|")));
}

TEST(LumapakZip, HostileMemberNamesAreNeverServed)
{
    TempTree tree;
    // Covers parent steps at the front and in the middle, an absolute name, a drive letter and a
    // backslash. "dup.txt" and "DUP.txt" collide because lookup ignores case, and the first one
    // wins.
    ASSERT_TRUE(closed::testing::WriteZip((tree.root / "bad.rcc").string(), {
        {"../evil.txt", "evil"}, {"/abs.txt", "abs"}, {"a/../../b.txt", "b"}, {"C:x.txt", "x"},
        {"..\\back.txt", "back"}, {"ok.txt", "ok"}, {"dup.txt", "first"}, {"DUP.txt", "second"}}));
    TPackageRegistry packages;
    packages.Register(tree.u("bad.rcc"));
    EXPECT_EQ(list(packages, u":/bad/"), std::make_pair(std::u16string(), std::u16string(u"dup.txt|ok.txt|")));
    EXPECT_EQ(read(packages, u":/bad/ok.txt"), "ok");
    EXPECT_EQ(read(packages, u":/bad/dup.txt"), "first");
    // The names are tried without their prefixes too, so a container whose entries were merely
    // cleaned up and then served would fail.
    for (const char16_t* p : {u":/bad/evil.txt", u":/bad/abs.txt", u":/bad/b.txt", u":/bad/x.txt", u":/bad/back.txt"})
        EXPECT_EQ(read(packages, p), "<absent>");
    EXPECT_FALSE(fs::exists(tree.root / "evil.txt"));
}

namespace {

// Reads four bytes, lowest first; the caller makes sure at + 3 is in range. The cast to uint8_t
// stops a negative char from spreading its sign over the upper bytes.
uint32_t le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

void putLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// Sets the uncompressed size of every member in both the local and the central headers.
void patchSizes(std::string& zip, uint32_t size)
{
    // Tries every offset instead of walking the headers. 30 and 46 are the fixed lengths of the
    // local and central headers, so the size fields at 22 and 24 lie inside the string whenever
    // the checks pass.
    for (size_t at = 0; at + 30 <= zip.size(); ++at) {
        const uint32_t sig = le32(zip, at);
        if (sig == 0x04034b50) putLe32(zip, at + 22, size);
        if (sig == 0x02014b50 && at + 46 <= zip.size()) putLe32(zip, at + 24, size);
    }
}

} // namespace

TEST(LumapakZip, MembersThatLieAboutTheirSizeReadAsAbsent)
{
    TempTree tree;
    const fs::path zip = tree.root / "lie.rcc";
    const std::string data(100000, 'z');
    // The member really holds 100000 bytes, so one declared size is too small and the other too
    // large.
    for (uint32_t declared : {10u, 200000u}) {
        ASSERT_TRUE(closed::testing::WriteZip(zip.string(), {{"m.bin", data}}));
        // The stored CRC stays that of the real data, since only the sizes are patched.
        std::string bytes = fileText(zip);
        patchSizes(bytes, declared);
        std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
        TPackageRegistry packages;
        packages.Register(zip.u16string());
        uint32_t size = 0;
        packages.Data(u":/lie/m.bin", nullptr, &size);
        if (size == 0) continue; // refused when opened: fine
        // The size query repeats the declared size without unpacking, so the mismatch can only be
        // found by the read below.
        EXPECT_EQ(size, declared);
        std::string buffer(size, '\0');
        uint32_t capacity = size;
        packages.Data(u":/lie/m.bin", buffer.data(), &capacity);
        EXPECT_EQ(capacity, 0u) << "declared " << declared; // short data or a CRC failure
    }
}

TEST(LumapakZip, AMemberAboveTheCapReadsAsAbsent)
{
    TempTree tree;
    const fs::path zip = tree.root / "bomb.rcc";
    // One byte over the cap. Zeros compress so well that the container stays under 1 MiB, as
    // checked next, so the size of the container gives no hint.
    ASSERT_TRUE(closed::testing::WriteZip(zip.string(), {{"bomb.bin", std::string(closed::kMaxResourceBytes + 1, '\0')},
                                                          {"small.txt", "small"}}));
    EXPECT_LT(fs::file_size(zip), 1u << 20);
    TPackageRegistry packages;
    packages.Register(zip.u16string());
    EXPECT_EQ(read(packages, u":/bomb/bomb.bin"), "<absent>");
    // One refused member does not spoil the others in its container.
    EXPECT_EQ(read(packages, u":/bomb/small.txt"), "small");
}

TEST(LumapakZip, TruncatedContainersNeverCrash)
{
    TempTree tree;
    const fs::path good = tree.root / "good.rcc";
    ASSERT_TRUE(closed::testing::WriteZip(good.string(), kSkin));
    const std::string bytes = fileText(good);
    int served = 0;
    // Every cut is shorter than the file, and the end record of a zip comes last, so each cut
    // loses at least part of it. A cut of 0 tests an empty file.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        const fs::path cutPath = tree.root / "cut.rcc";
        std::ofstream(cutPath, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        TPackageRegistry packages;
        packages.Register(cutPath.u16string());
        if (read(packages, u":/cut/main.ini") == kSkin[0].Data) ++served;
        // The result does not matter; the call just has to return.
        list(packages, u":/cut/images/");
    }
    EXPECT_EQ(served, 0); // without its central directory a container is refused
}

TEST(LumapakRegistry, AFileWinsOverAFolderAndAMissingPathChangesNothing)
{
    TempTree tree;
    tree.file("Skin/main.ini", "folder");
    ASSERT_TRUE(closed::testing::WriteZip((tree.root / "skin.rcc").string(), {{"main.ini", "zip"}}));
    TPackageRegistry packages;
    // Both the folder "Skin" and the file "skin.rcc" match this name when case is ignored, and the
    // file is preferred.
    packages.Register(tree.u("SKIN.RCC"));
    EXPECT_EQ(read(packages, u":/skin/main.ini"), "zip");
    packages.Register(tree.u("skin.dll")); // no such file: the folder "skin" (spelt "Skin")
    EXPECT_EQ(read(packages, u":/skin/main.ini"), "folder");
    // Neither file nor folder exists there, so the earlier registration under the same package
    // name stays in force.
    packages.Register(tree.u("nowhere/skin.rcc"));
    EXPECT_EQ(read(packages, u":/skin/main.ini"), "folder");
}
