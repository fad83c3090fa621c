/*
 * Builds exact file images and gives each test that derives from TempFolder a fresh directory for
 * them. A test writes an image, runs the code under test on the same path and compares what
 * ReadBytes returns. No path may be used before SetUp has run, because m_dir is empty until then.
 */
#pragma once
// Small fixtures shared by the ini tests: a private temporary folder and byte helpers.

#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace initest {

inline rtl::Bytes Utf16Le(std::u16string_view text, bool bom = true)
{
    rtl::Bytes out;
    if (bom) out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

inline rtl::Bytes Utf16Be(std::u16string_view text)
{
    rtl::Bytes out{0xFE, 0xFF};
    for (char16_t c : text) {
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c & 0xFF));
    }
    return out;
}

inline rtl::Bytes Raw(std::string_view bytes) { return rtl::Bytes(bytes.begin(), bytes.end()); }

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvini.XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so tmpl holds the real name only after
        // this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        // With an error code passed in, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    rtl::String Path(std::string_view name) const { return rtl::Utf8ToString((m_dir / name).string()); }
    void WriteBytes(std::string_view name, const rtl::Bytes& bytes) const
    {
        std::ofstream out(m_dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // An unreadable file gives the same empty result as an empty one, so a test that must tell
    // them apart also checks that the file exists.
    rtl::Bytes ReadBytes(std::string_view name) const { return rtl::ReadFileBytes(Path(name)).value_or(rtl::Bytes{}); }
    // Counts direct entries only, which is enough to show a temporary file left beside the target.
    size_t EntryCount() const
    {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(m_dir)) ++n;
        return n;
    }
    std::filesystem::path m_dir;
};

} // namespace initest
