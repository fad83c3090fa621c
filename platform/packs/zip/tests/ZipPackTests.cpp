/*
 * Exercises TZipPack from outside: a test builds a temporary folder tree, sets the public fields,
 * calls Zip() and checks both the returned count and the archive on disk. The archives are read
 * back with python3's zipfile and mostly with unzip too, so the results do not rest on the library
 * that wrote them. Both programs must be on the path, and the helpers use POSIX calls. One test
 * also uses the global after-listing hook, which it has to clear again before its tree goes.
 */
#include "platform/packs/zip/ZipPack.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder that lives as long as the test. Tests declare it first, so it is destroyed
// after the objects that refer to its paths.
struct Tree {
    fs::path root;
    Tree()
    {
        // mkdtemp replaces the six X characters in place, so it needs this writable string and not
        // a temporary or a literal.
        std::string t = (fs::temp_directory_path() / "zip-XXXXXX").string();
        root = ::mkdtemp(t.data());
    }
    // remove_all deletes a symbolic link itself and does not follow it, so links planted by the
    // tests leave their targets alone.
    ~Tree() { fs::remove_all(root); }
    void file(const std::string& rel, const std::string& content)
    {
        // Creates the missing parents, so a nested path such as "work/Attachments/deeper/1_b.txt"
        // needs no setup.
        fs::create_directories((root / rel).parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes are on disk before Zip() runs.
        std::ofstream(root / rel, std::ios::binary) << content;
    }
};

// Runs a command and gives its standard output and exit status.
std::pair<std::string, int> run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {"", -1};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = ::pclose(p);
    // A command ended by a signal has no exit code and gives -1, as does a failed popen.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// python3's zipfile lists the archive: name, compression method, size, and the CRC check of
// every member (with the password when given).
std::string listWithPython(const fs::path& zip, const std::string& password = "")
{
    // The script goes to the shell inside double quotes, so it must hold none itself. In its
    // output, method 8 is deflate and 0 is stored, and the last number is the encryption bit. A
    // folder prints as "empty/ 0 0  0", where the double space surrounds its empty data.
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None\n"
        "for i in z.infolist():\n"
        "    data = b'' if i.is_dir() else z.read(i, pwd=pwd)\n"
        "    print(i.filename, i.compress_type, len(data), data[:12].decode(), i.flag_bits & 1)\n";
    std::string cmd = "python3 -c \"" + script + "\" '" + zip.string() + "'";
    if (!password.empty()) cmd += " '" + password + "'";
    // With stderr merged in, a Python traceback (a bad CRC, a wrong password) lands in the
    // returned text and fails the caller's comparison.
    return run(cmd + " 2>&1").first;
}

} // namespace

TEST(ZipPack, PacksTheTreeWithRelativePathsAndFolderEntries)
{
    Tree t;
    t.file("work/bugreport_new.txt", "crash log");
    t.file("work/Attachments/0_a.txt", std::string(5000, 'a'));
    t.file("work/Attachments/deeper/1_b.txt", "b");
    fs::create_directories(t.root / "work/empty");
    fs::create_symlink("/etc/passwd", t.root / "work/link.txt"); // links are never followed

    packs::TZipPack zip;
    zip.ZipName = rtl::S((t.root / "out/work.zip").string());
    // The root ends in "/" here and has no slash in the other tests; both forms must give the same
    // relative names.
    zip.RootDir = rtl::S((t.root / "work").string()) + u"/";
    zip.Recurse = true;
    zip.AddDirNames = true;
    zip.PackLevel = 9;
    fs::create_directories(t.root / "out");
    // Three files are counted although the archive has six entries: folder entries do not add to
    // the result, and link.txt is neither counted nor stored.
    EXPECT_EQ(zip.Zip(), 3) << rtl::StringToUtf8(zip.LastError());

    EXPECT_EQ(listWithPython(t.root / "out/work.zip"),
              "Attachments/ 0 0  0\n"
              "Attachments/0_a.txt 8 5000 aaaaaaaaaaaa 0\n"
              "Attachments/deeper/ 0 0  0\n"
              "Attachments/deeper/1_b.txt 8 1 b 0\n"
              "bugreport_new.txt 8 9 crash log 0\n"
              "empty/ 0 0  0\n");
    EXPECT_EQ(run("unzip -tq '" + (t.root / "out/work.zip").string() + "'").second, 0);
    EXPECT_LT(fs::file_size(t.root / "out/work.zip"), 1000u); // deflated
}

TEST(ZipPack, MasksNoRecursionAndEmptyFolders)
{
    Tree t;
    t.file("a.txt", "a");
    t.file("b.log", "b");
    t.file("sub/c.txt", "c");
    packs::TZipPack zip;
    zip.ZipName = rtl::S((t.root / "a.zip").string());
    zip.RootDir = rtl::S(t.root.string());
    // Two files match this mask, but sub/c.txt lies in a sub-folder and Recurse is off, so the
    // count is 1.
    zip.FilesList = {u"*.txt"};
    EXPECT_EQ(zip.Zip(), 1);
    EXPECT_EQ(listWithPython(t.root / "a.zip"), "a.txt 8 1 a 0\n");

    fs::create_directories(t.root / "nothing");
    zip.RootDir = rtl::S((t.root / "nothing").string());
    zip.ZipName = rtl::S((t.root / "n.zip").string());
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_FALSE(fs::exists(t.root / "n.zip"));

    // A root that does not exist is a failure (-1), unlike the existing but empty folder above
    // (0).
    zip.RootDir = rtl::S((t.root / "missing").string());
    EXPECT_EQ(zip.Zip(), -1);
    EXPECT_FALSE(zip.LastError().empty());
}

TEST(ZipPack, ArchiveInsideTheRootIsNotPackedIntoItself)
{
    Tree t;
    t.file("a.txt", "a");
    t.file("old.zip", "stale");
    packs::TZipPack zip;
    zip.ZipName = rtl::S((t.root / "old.zip").string());
    zip.RootDir = rtl::S(t.root.string());
    // With no masks each file in the root qualifies, so packing the old archive as well would give
    // 2 here.
    EXPECT_EQ(zip.Zip(), 1);
    EXPECT_EQ(listWithPython(t.root / "old.zip"), "a.txt 8 1 a 0\n");
}

TEST(ZipPack, PasswordUsesTraditionalEncryption)
{
    Tree t;
    t.file("secret.txt", "top secret");
    packs::TZipPack zip;
    zip.ZipName = rtl::S((t.root / "s.zip").string());
    zip.RootDir = rtl::S(t.root.string());
    zip.Password = u"pa55";
    zip.PackLevel = 9;
    EXPECT_EQ(zip.Zip(), 1);
    // zipfile decrypts just the traditional scheme, so getting the ten bytes back shows which
    // encryption was used. The final 1 is the entry's encryption bit.
    EXPECT_EQ(listWithPython(t.root / "s.zip", "pa55"), "secret.txt 8 10 top secret 1\n");
    EXPECT_NE(run("unzip -tq -P wrong '" + (t.root / "s.zip").string() + "' 2>&1").second, 0);
    EXPECT_EQ(run("unzip -tq -P pa55 '" + (t.root / "s.zip").string() + "'").second, 0);
}

TEST(ZipPack, WritesIntoTheGivenFileAndNeverThroughALink)
{
    Tree t;
    t.file("work/a.txt", std::string(3000, 'x'));
    t.file("elsewhere/secret.txt", "keep me");
    packs::TZipPack zip;
    zip.RootDir = rtl::S((t.root / "work").string());
    zip.PackLevel = 9;

    // A file reserved by the caller (owner-only, with old bytes in it) keeps its inode and rights.
    fs::path reserved = t.root / "work.zip";
    // Far longer than the new archive. Readers look for the zip end record within roughly the last
    // 64 KB, so old bytes left behind the new ones would hide it.
    t.file("work.zip", std::string(100000, '?'));
    fs::permissions(reserved, fs::perms::owner_read | fs::perms::owner_write);
    struct stat before{}, after{};
    ::stat(reserved.c_str(), &before);
    zip.ZipName = rtl::S(reserved.string());
    EXPECT_EQ(zip.Zip(), 1) << rtl::StringToUtf8(zip.LastError());
    ::stat(reserved.c_str(), &after);
    // The same inode shows that the file was written in place and not replaced by a rename.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(listWithPython(reserved), "a.txt 8 3000 xxxxxxxxxxxx 0\n");
    EXPECT_EQ(run("unzip -tq '" + reserved.string() + "'").second, 0);

    // A new archive is created with owner-only access.
    fs::path fresh = t.root / "fresh.zip";
    zip.ZipName = rtl::S(fresh.string());
    EXPECT_EQ(zip.Zip(), 1);
    struct stat st{};
    ::stat(fresh.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted at the archive's name is refused; what it points to stays as it was.
    fs::path planted = t.root / "planted.zip";
    fs::create_symlink(t.root / "elsewhere/secret.txt", planted);
    zip.ZipName = rtl::S(planted.string());
    EXPECT_EQ(zip.Zip(), -1);
    EXPECT_FALSE(zip.LastError().empty());
    std::ifstream in(t.root / "elsewhere/secret.txt");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(fs::is_symlink(planted));
}

TEST(ZipPack, FileSwappedForALinkAfterListingIsLeftOut)
{
    Tree t;
    t.file("work/a.txt", "mine");
    t.file("work/b.txt", "swapped");
    t.file("work/c.txt", "replaced");
    t.file("secret.txt", "not for the archive");
    // Runs inside Zip(), once the three files are listed and before they are packed.
    packs::SetZipAfterListingHookForTests([&] {
        fs::remove(t.root / "work/b.txt");
        fs::create_symlink(t.root / "secret.txt", t.root / "work/b.txt");
        // The copy is made while the old c.txt still exists, so the two cannot share an inode
        // number. The rename then puts a different regular file under the listed name.
        fs::copy_file(t.root / "secret.txt", t.root / "work/c.new"); // another file under the name
        fs::rename(t.root / "work/c.new", t.root / "work/c.txt");
    });
    packs::TZipPack zip;
    zip.ZipName = rtl::S((t.root / "work.zip").string());
    zip.RootDir = rtl::S((t.root / "work").string());
    const int packed = zip.Zip();
    // The hook is global and captures the tree by reference, so it is cleared before the tree is
    // destroyed and before another test can trigger it.
    packs::SetZipAfterListingHookForTests(nullptr);
    EXPECT_EQ(packed, 1) << rtl::StringToUtf8(zip.LastError());
    EXPECT_EQ(listWithPython(t.root / "work.zip"), "a.txt 8 4 mine 0\n");
}
