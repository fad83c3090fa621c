/*
 * Runs CopyFileW on real files in a fresh temporary folder per test. The tests check content,
 * access mode and the error left behind, and also that refused copies leave other files alone.
 */
#include "platform/win/file/FileCopy.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CopyFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a literal.
        char pattern[] = "/tmp/tsl-copy-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = std::string(pattern) + "/";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::u16string Path(const std::string& name) const { return rtl::Utf8ToString(m_dir + name); }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(m_dir + name) << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
};

} // namespace

TEST_F(CopyFile, CopiesWholeFilesAndOverwritesOnlyWhenAllowed)
{
    // Larger than the 65536-byte copy buffer, so it takes four reads; the odd byte at 123456 lies
    // in the second block and would show a block lost or repeated.
    std::string big(200000, 'x');
    big[123456] = 'y';
    Write("a", big);
    ASSERT_TRUE(win::CopyFileW(Path("a").c_str(), Path("b").c_str(), win::TRUE));
    EXPECT_EQ(Read("b"), big);
    struct stat st {};
    stat((m_dir + "b").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Write("c", "short");
    EXPECT_FALSE(win::CopyFileW(Path("c").c_str(), Path("b").c_str(), win::TRUE));
    EXPECT_EQ(rtl::GetLastError(), EEXIST);
    // The shorter text also proves truncation: without it the old x's would follow "short".
    ASSERT_TRUE(win::CopyFileW(Path("c").c_str(), Path("b").c_str(), win::FALSE));
    EXPECT_EQ(Read("b"), "short");
}

TEST_F(CopyFile, RefusesLinksFoldersAndMissingSources)
{
    Write("a", "data");
    Write("victim", "keep");
    // Overwriting is allowed here, so only the refusal to follow links protects the file behind
    // the link.
    ASSERT_EQ(symlink((m_dir + "victim").c_str(), (m_dir + "link").c_str()), 0);
    EXPECT_FALSE(win::CopyFileW(Path("a").c_str(), Path("link").c_str(), win::FALSE));
    EXPECT_EQ(Read("victim"), "keep");

    mkdir((m_dir + "dir").c_str(), 0700);
    EXPECT_FALSE(win::CopyFileW(Path("dir").c_str(), Path("d2").c_str(), win::FALSE));
    // A folder can be opened for reading, so it is the file type check that must refuse it before
    // d2 is created.
    EXPECT_NE(access((m_dir + "d2").c_str(), F_OK), 0);
    EXPECT_FALSE(win::CopyFileW(Path("missing").c_str(), Path("m2").c_str(), win::FALSE));
    EXPECT_EQ(rtl::GetLastError(), ENOENT);
    EXPECT_FALSE(win::CopyFileW(u"", Path("m3").c_str(), win::FALSE));
}
