/*
 * Tests version reading, system queries and text helpers, mostly against real files in throwaway
 * folders. For the version tests a VersionLayout passes through petest into a file, which the
 * reader then opens by name; the damage test skips the disk and reads from memory. The
 * temporary-folder test changes TMPDIR for the whole process and has to put it back at its end.
 */
#include "foundation/sysinfo/FileVersion.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "foundation/sysinfo/VersionResource.h"
#include "foundation/sysinfo/tests/PeBuilder.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X characters in place, so it needs a writable string, and it creates the
// folder with mode 0700. The TMPDIR test relies on that mode. The parent comes from
// temp_directory_path, which itself follows TMPDIR.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string t = (fs::temp_directory_path() / "sysinfo-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    rtl::String file(const std::string& name) const { return rtl::S((path / name).string()); }
};

rtl::String writePe(const TempFolder& dir, const std::string& name, const petest::VersionLayout& layout)
{
    petest::writeFile((dir.path / name).string(), petest::peImage(petest::versionResource(layout)));
    return dir.file(name);
}

} // namespace

TEST(FileVersion, ReadsStringsAndFixedBlock)
{
    TempFolder dir;
    rtl::String pe = writePe(dir, "TessalyApp.exe", {});
    TFileInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(pe, info));
    EXPECT_EQ(info.CommpanyName, u"Vexa");
    EXPECT_EQ(info.ProductName, u"Tessaly");
    EXPECT_EQ(info.FileVersion, u"4.1.0.5 text");
    EXPECT_EQ(info.VsFixedFileInfo[0], VS_FFI_SIGNATURE);
    EXPECT_TRUE(info.Comments.empty());

    // Reuses the filled info, so the Ex variant must replace the FileVersion left by the first
    // read.
    ASSERT_TRUE(ReadFileVersionInfoEx(pe, info));
    EXPECT_EQ(info.FileVersion, u"4.1.0.5");
    EXPECT_EQ(GetFileInfoItemEx(pe, 3, u"4.0.0.0"), u"4.1.0.5");
    EXPECT_EQ(GetFileInfoItem(pe, 1, u"x"), u"Vexa");
    // This file can be read, so item 11 is expected to be empty instead of giving the default.
    EXPECT_EQ(GetFileInfoItem(pe, 11, u"x"), u"");
}

TEST(FileVersion, StringTableOfAnotherLanguageStillYieldsStrings)
{
    TempFolder dir;
    petest::VersionLayout layout;
    // Only the table's key changes, so the path made from the translation leads nowhere and the
    // strings must come from the table that is there.
    layout.tableKey = u"080404B0"; // the translation names 040904B0
    TFileInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(writePe(dir, "a.dll", layout), info));
    EXPECT_EQ(info.CommpanyName, u"Vexa");
}

TEST(FileVersion, UserKeyAndWowVersion)
{
    TempFolder dir;
    petest::VersionLayout layout;
    layout.strings.push_back({u"WOW Version", u"7"});
    rtl::String pe = writePe(dir, "a.dll", layout);
    EXPECT_EQ(GetFileInfoItem(pe, 10, u""), u"7");
    TFileInfo info;
    // Asks in lower case for a key stored as "WOW Version": lookup ignores case.
    ASSERT_TRUE(ReadFileVersionInfo(pe, info, u"wow version"));
    EXPECT_EQ(info.UserDefineValue, u"7");
}

TEST(FileVersion, ExNeedsTheFixedBlock)
{
    TempFolder dir;
    petest::VersionLayout layout;
    // Without the fixed block the plain read still has its strings, but the Ex read has no numbers
    // to report and the item getter falls back to its default.
    layout.fixed = false;
    rtl::String pe = writePe(dir, "a.dll", layout);
    TFileInfo info;
    EXPECT_TRUE(ReadFileVersionInfo(pe, info));
    EXPECT_FALSE(ReadFileVersionInfoEx(pe, info));
    EXPECT_EQ(GetFileInfoItemEx(pe, 3, u"4.0.0.0"), u"4.0.0.0");
}

TEST(FileVersion, FilesWithoutVersionGiveTheDefault)
{
    TempFolder dir;
    petest::writeFile((dir.path / "bare.exe").string(), petest::peImage({}));
    // Begins like a program but ends long before offset 0x3C, where the position of the PE header
    // is stored. Together with a valid image lacking resources and a name that was never written,
    // this covers three ways to find no version.
    petest::writeFile((dir.path / "text.exe").string(), {'M', 'Z', 'x'});
    for (const char* name : {"bare.exe", "text.exe", "missing.exe"})
        EXPECT_EQ(GetFileInfoItemEx(dir.file(name), 3, u"4.0.0.0"), u"4.0.0.0") << name;
    // An ELF program (this test) has no version resource either.
    EXPECT_EQ(GetFileInfoItemEx(rtl::ParamStr0(), 3, u"4.0.0.0"), u"4.0.0.0");
}

// Every truncation and every single-byte change of a valid image must be read safely (under the
// sanitizers this proves there is no read outside the data).
TEST(VersionResource, DamagedImagesAreReadSafely)
{
    petest::Bytes image = petest::peImage(petest::versionResource({}));
    // 7 shares no factor with 4, so the cuts fall on every alignment, inside fields as well as
    // between them.
    for (size_t cut = 0; cut < image.size(); cut += 7) {
        TMemoryByteSource src(image.data(), cut);
        if (auto r = FindVersionResource(src)) ParseVersionResource(*r);
    }
    for (size_t at = 0; at < image.size(); ++at) {
        petest::Bytes copy = image;
        // Inverting all eight bits changes the byte whatever its value. The result is ignored,
        // since a damaged image may still parse.
        copy[at] ^= 0xFF;
        TMemoryByteSource src(copy.data(), copy.size());
        if (auto r = FindVersionResource(src)) ParseVersionResource(*r);
    }
    // The undamaged image must give its strings, or the loops above would have been run on data
    // the reader rejects anyway.
    TMemoryByteSource whole(image.data(), image.size());
    auto r = FindVersionResource(whole);
    ASSERT_TRUE(r);
    auto root = ParseVersionResource(*r);
    ASSERT_TRUE(root);
    const TVersionNode* company = QueryVersionValue(*root, u"\\StringFileInfo\\040904B0\\CompanyName");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->Text(), u"Vexa");
}

TEST(SystemInfo, OsReleaseNames)
{
    EXPECT_EQ(OSNameFromOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              u"Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the answer is put together from NAME and VERSION_ID.
    EXPECT_EQ(OSNameFromOsRelease("NAME=Fedora\nVERSION_ID=40\n"), u"Fedora 40");
    // The file text is 'A \"b\"' in single quotes: both the outer quotes and the backslashes must
    // go.
    EXPECT_EQ(OSNameFromOsRelease("PRETTY_NAME='A \\\"b\\\"'\n"), u"A \"b\"");
    EXPECT_EQ(OSNameFromOsRelease(""), u"");
    EXPECT_FALSE(GetOSName(true).empty());
}

TEST(SystemInfo, KernelRelease)
{
    auto v = ParseKernelRelease("6.1.0-18-amd64");
    EXPECT_EQ(v.Major, 6u);
    EXPECT_EQ(v.Minor, 1u);
    EXPECT_EQ(v.Build, 0u);
    v = ParseKernelRelease("5.15.153.1-microsoft");
    // Build is the third number; the fourth is dropped.
    EXPECT_EQ(v.Build, 153u);
    EXPECT_EQ(ParseKernelRelease("x").Major, 0u);
    EXPECT_GT(GetRealOSVersion().Major, 2u);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(IsWin64());
#endif
}

TEST(SystemInfo, TempFolderIsTmpdirOnlyWhenPrivateElseAnOwnSubfolder)
{
    const char* old = std::getenv("TMPDIR");
    // setenv may invalidate the pointer from getenv, so the value is copied first; afterwards old
    // only tells whether the variable was set.
    std::string saved = old ? old : "";
    TempFolder mine; // this user's, 0700
    TempFolder shared;
    ::chmod(shared.path.c_str(), 01777);
    // lstat does not follow links, so a link to a suitable folder fails the directory check. The
    // mask 077 demands no rights for group and others.
    auto checkOwn = [](const rtl::String& folder) {
        struct stat st;
        ASSERT_EQ(::lstat(rtl::ToSysPath(folder).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    };

    ::setenv("TMPDIR", mine.path.c_str(), 1);
    EXPECT_EQ(GetTempFolder(), rtl::S(mine.path.string() + "/"));

    ::setenv("TMPDIR", shared.path.c_str(), 1);
    // A folder open to everyone is not used directly; for user id 1000 the expected name is
    // tsl-1000 inside it.
    const std::string own = (shared.path / ("tsl-" + std::to_string(::geteuid()))).string();
    EXPECT_EQ(GetTempFolder(), rtl::S(own + "/"));
    checkOwn(GetTempFolder());
    EXPECT_EQ(GetTempFolder(), rtl::S(own + "/")) << "the same folder every time";

    // Someone else took the name first (here: a link to a folder elsewhere): a fresh one instead.
    TempFolder other;
    // rmdir only removes an empty folder, and the name must be free before the link can take it.
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    ASSERT_EQ(::symlink(other.path.c_str(), own.c_str()), 0);
    const rtl::String fresh = GetTempFolder();
    EXPECT_TRUE(fresh.starts_with(rtl::S(own + "-"))) << rtl::StringToUtf8(fresh);
    checkOwn(fresh);
    // Nothing may have been created through the link.
    EXPECT_TRUE(fs::is_empty(other.path));

    ::setenv("TMPDIR", "/some/where", 1);
    checkOwn(GetTempFolder());
    ::unsetenv("TMPDIR");
    checkOwn(GetTempFolder());
    // If TMPDIR was unset at the start, the unsetenv above has already restored that state.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(SystemInfo, FolderSize)
{
    TempFolder dir;
    petest::writeFile((dir.path / "a.log").string(), petest::Bytes(100));
    petest::writeFile((dir.path / "b.txt").string(), petest::Bytes(10));
    fs::create_directory(dir.path / "sub");
    petest::writeFile((dir.path / "sub" / "c.log").string(), petest::Bytes(5));
    fs::create_directory(dir.path / ".hidden");
    petest::writeFile((dir.path / ".hidden" / "d").string(), petest::Bytes(1000));
    // 100 + 10 + 5: subfolders count, while the 1000 bytes in the hidden folder do not.
    EXPECT_EQ(GetFolderSize(rtl::S(dir.path.string())), 115);
    // A mask looks at this folder alone, leaving out the 5 bytes of sub/c.log, but "*.*" below
    // means the whole folder again.
    EXPECT_EQ(GetFolderSize(rtl::S((dir.path / "*.log").string())), 100);
    EXPECT_EQ(GetFolderSize(rtl::S((dir.path / "*.*").string())), 115);
}

TEST(SystemInfo, TextHelpersAndGuid)
{
    std::unique_ptr<rtl::TStringList> parts(SplitString(u"a,b,", u','));
    ASSERT_EQ(parts->Count(), 3);
    // A separator at the end yields one more, empty, part.
    EXPECT_EQ((*parts)[2], u"");
    std::unique_ptr<rtl::TStringList> one(SplitString(u"abc", u','));
    EXPECT_EQ(one->Count(), 1);
    // Positions count from 1, which leaves 0 for "not found".
    EXPECT_EQ(RPosChar(u"a/b/c", u'/', 1), 4);
    EXPECT_EQ(RPosChar(u"a/b", u'/', 2), 0);
    EXPECT_EQ(LeftStrBefore(u"key=value", 0, u'='), u"key");
    // A missing separator gives nothing on the left side, but the whole text for
    // RightStrAfterLast. With the separator 0 the number decides how many characters are taken.
    EXPECT_EQ(LeftStrBefore(u"keyvalue", 0, u'='), u"");
    EXPECT_EQ(LeftStrBefore(u"abcdef", 2, 0), u"ab");
    EXPECT_EQ(RightStrAfterLast(u"a.b.c", 0, u'.'), u"c");
    EXPECT_EQ(RightStrAfterLast(u"abc", 0, u'.'), u"abc");
    EXPECT_EQ(RightStrAfterLast(u"abcdef", 2, 0), u"ef");
    rtl::String g = NewGuidString();
    // 36 characters plus two braces; index 9 is the first dash, after the brace and eight digits.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g[0], u'{');
    EXPECT_EQ(g[9], u'-');
    EXPECT_NE(g, NewGuidString());
    for (rtl::Char c : g.substr(1, 36)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'-');
}

TEST(SystemInfo, OpenUrlRefusesWhatIsNoWebAddress)
{
    // 32 or less means failure, as in the ShellExecute convention.
    EXPECT_LE(OpenUrl(u"/bin/sh"), 32);
    EXPECT_LE(OpenUrl(u"file:///etc/passwd"), 32);
}
