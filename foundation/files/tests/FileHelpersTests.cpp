/*
 * Runs the file helpers on a real temporary folder and checks the outcome on disk as well as the
 * returned values. FolderFixture creates that folder for each test and removes it afterwards;
 * touch fills it, path gives names in the text form the helpers take, and list wraps
 * ListFolderFiles. The test of random names needs no folder and stands outside the fixture.
 */
#include "foundation/files/FileHelpers.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace foundation;
using rtl::String;
namespace fs = std::filesystem;

namespace {

class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tsl-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // remove_all deletes links without following them, which matters for the test that links to
    // "/usr".
    void TearDown() override { fs::remove_all(root); }

    void touch(const std::string& rel)
    {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
    String path(const std::string& rel = {}) const { return rtl::S(rel.empty() ? root.string() : (root / rel).string()); }

    std::vector<String> list(int kind, const String& filter, bool recurse, bool skipVcs) const
    {
        rtl::TStringList found;
        ListFolderFiles(path(), found, kind, filter, recurse, skipVcs);
        auto v = found.ToVector();
        // The file system returns entries in no fixed order, so the expected lists are written in
        // sorted order.
        std::sort(v.begin(), v.end());
        return v;
    }

    fs::path root;
};

} // namespace

TEST_F(FolderFixture, FilterComparesExtensionsWithoutCaseAndDropsStars)
{
    touch("a.TMP");
    touch("b.tmp");
    touch("c.txt");
    touch("d.png");
    touch("e.JPG");
    EXPECT_EQ(list(lfFiles, u".tmp", false, false), (std::vector<String>{path("a.TMP"), path("b.tmp")}));
    EXPECT_EQ(list(lfFiles, u"*.png|*.jpg", false, false), (std::vector<String>{path("d.png"), path("e.JPG")}));
    EXPECT_EQ(list(lfFiles, u"", false, false).size(), 5u);
}

TEST_F(FolderFixture, KindsAndRecursionSkipVersionControlBelowTheTop)
{
    touch("top.tmp");
    touch("sub/inner.tmp");
    touch("sub/.git/objects/x.tmp");
    touch(".svn/y.tmp");
    touch("sub/deeper/.svn/z.tmp");

    // SkipVcs False at the top: ".svn" at the top is entered, but no ".git"/".svn" below it.
    EXPECT_EQ(list(lfFiles, u".tmp", true, false),
              (std::vector<String>{path(".svn/y.tmp"), path("sub/inner.tmp"), path("top.tmp")}));
    // With SkipVcs set the top ".svn" drops out as well, which is the only difference from the
    // list above.
    EXPECT_EQ(list(lfFiles, u".tmp", true, true), (std::vector<String>{path("sub/inner.tmp"), path("top.tmp")}));

    EXPECT_EQ(list(lfFolders, u"", true, true), (std::vector<String>{path("sub"), path("sub/deeper")}));
    // Without recursion only the top level appears. The folder carries its trailing "/" and the
    // file does not.
    EXPECT_EQ(list(lfFilesAndFolders, u"", false, true),
              (std::vector<String>{path("sub") + u"/", path("top.tmp")}));
    // An unknown kind lists nothing, even when recursing.
    EXPECT_TRUE(list(2, u"", true, true).empty());
}

TEST_F(FolderFixture, LinkedFoldersAreListedButNeverEntered)
{
    touch("real/f.txt");
    // The link leads back to the root that contains it, so following it would go round in circles.
    // The next one leads out of the tree, where entering it would add foreign files to the list.
    fs::create_directory_symlink(root, root / "real" / "loop");
    fs::create_directory_symlink("/usr", root / "outside");
    EXPECT_EQ(list(lfFiles, u"", true, true), (std::vector<String>{path("real/f.txt")}));
    EXPECT_EQ(list(lfFolders, u"", true, true), (std::vector<String>{path("outside"), path("real"), path("real/loop")}));
}

TEST_F(FolderFixture, MissingFolderListsNothing)
{
    rtl::TStringList found;
    ListFolderFiles(path("nope"), found, lfFiles, u"", true, true);
    EXPECT_EQ(found.Count(), 0);
}

TEST_F(FolderFixture, DeleteFolderTreeRemovesEverythingButNeverFollowsLinks)
{
    touch("victim/keep.txt");
    touch("doomed/a/b/c.txt");
    // The link points to a sibling outside the doomed folder; keep.txt survives only if the link
    // itself is removed and not what it leads to.
    fs::create_directory_symlink(root / "victim", root / "doomed" / "link");
    // The added "/" checks that a trailing delimiter is accepted.
    EXPECT_TRUE(DeleteFolderTree(path("doomed") + u"/"));
    EXPECT_FALSE(fs::exists(root / "doomed"));
    EXPECT_TRUE(fs::exists(root / "victim" / "keep.txt"));
    // The folder is already gone, and a missing folder counts as failure.
    EXPECT_FALSE(DeleteFolderTree(path("doomed")));
    EXPECT_FALSE(DeleteFolderTree(u""));
}

TEST(RandomAlphaNum, LengthAlphabetAndFirstCharacter)
{
    const std::regex letterFirst("^[A-Za-z][0-9A-Za-z]{7}$");
    const std::regex any("^[0-9A-Za-z]{8}$");
    // Ten of the 62 characters are digits, so about one name in six starts with one; 500 rounds
    // without any would be practically impossible.
    bool sawDigitFirst = false;
    for (int i = 0; i < 500; ++i) {
        EXPECT_TRUE(std::regex_match(rtl::StringToUtf8(RandomAlphaNumString(8, false)), letterFirst));
        const std::string s = rtl::StringToUtf8(RandomAlphaNumString(8, true));
        EXPECT_TRUE(std::regex_match(s, any));
        sawDigitFirst |= s[0] >= '0' && s[0] <= '9';
    }
    EXPECT_TRUE(sawDigitFirst);
    EXPECT_EQ(RandomAlphaNumString(0, true), u"");
}

TEST_F(FolderFixture, WorkFolderIsNewAndOwnerOnly)
{
    // A umask of 0 takes no bits away, so the 0700 checked below must come from the helper itself.
    // The mask belongs to the whole process and is put back right after the calls.
    const mode_t old = ::umask(0);
    const String a = CreatePrivateWorkFolder(path("made/on/demand"), u"TSL.");
    // The second call finds the parent already there and must still give a folder of its own.
    const String b = CreatePrivateWorkFolder(path("made/on/demand"), u"TSL.");
    ::umask(old);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    const std::string name = rtl::StringToUtf8(rtl::ExtractFileName(a));
    EXPECT_TRUE(std::regex_match(name, std::regex("^TSL\\.[0-9A-Za-z]{8}$"))) << name;
    struct stat st {};
    // lstat is used so that a link to a folder could not pass for the folder.
    ASSERT_EQ(::lstat(rtl::ToSysPath(a).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(FolderFixture, WorkFolderFailsCleanlyWhenParentCannotBeMade)
{
    // A plain file stands where a parent folder is needed, so making the parent fails before any
    // name is tried.
    touch("file");
    EXPECT_EQ(CreatePrivateWorkFolder(path("file/below"), u"TSL."), u"");
}

TEST_F(FolderFixture, PrivateFileRefusesExistingNamesAndLinks)
{
    touch("target.txt");
    fs::create_symlink(root / "target.txt", root / "planted.zip");
    // Opening this link with O_CREAT but without O_EXCL and O_NOFOLLOW would create "nowhere", so
    // its absence is checked as well as the refusal.
    fs::create_symlink(root / "nowhere", root / "dangling.zip");
    EXPECT_FALSE(CreatePrivateFile(path("target.txt")));
    EXPECT_FALSE(CreatePrivateFile(path("planted.zip")));
    EXPECT_FALSE(CreatePrivateFile(path("dangling.zip")));
    EXPECT_FALSE(fs::exists(root / "nowhere"));

    ASSERT_TRUE(CreatePrivateFile(path("fresh.zip")));
    struct stat st {};
    ASSERT_EQ(::lstat((root / "fresh.zip").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A common umask such as 022 leaves the owner's bits alone, so the mode is exactly 0600
    // without changing the mask here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
}
