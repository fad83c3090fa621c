/*
 * Checks the skin packer at three levels: parsing descriptions, rendering pictures to pixels, and
 * writing zip containers. The refusal cases turn a parse into a plain string, so that errors and
 * success compare the same way, and one of them runs the packer as a separate process to see its
 * exit status and error output. The rendering tests parse a tiny picture and inspect single bytes
 * of the returned B,G,R,A buffer. Tests that touch the disk work in a temporary folder named after
 * the process id and delete it as their last step.
 */
#include "platform/rtl/testing/TestFiles.h"
#include "tools/skinpack/SkinPack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using skinpack::EDescriptionError;
using skinpack::ParseDescription;

// Gives the message of the EDescriptionError, or "accepted" when parsing succeeds. An exception of
// another type is not caught here, so it fails the calling test instead of passing for a refusal.
std::string Refusal(const std::string& text)
{
    try {
        ParseDescription(text, "pics.skd");
    } catch (const EDescriptionError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(SkinPackRefusals, NameTheDescriptionsLine)
{
    // Messages are compared whole, so a change of wording or line number in the parser must be
    // repeated here. The margin cases go just over the limit: 8 + 13 = 21 exceeds the width of 20,
    // and 6 + 5 = 11 exceeds the height of 10. A missing "end" is reported at the line of its
    // "picture" statement, not at the end of the text.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"picture a.png 4 4\nend\n\npicture a.png 8 8\nend\n",
         "pics.skd:4: picture \"a.png\" is named twice (first at line 1)"},
        {"picture a.png 4 4\nend\nalias a.png a.png\n", "pics.skd:3: picture \"a.png\" is named twice (first at line 1)"},
        {"picture a.png 4 4\nend\nalias b.png a.png\nalias b.png a.png\n",
         "pics.skd:4: picture \"b.png\" is named twice (first at line 3)"},
        {"# margins\npicture a.png 20 10 margins 8 2 13 2\nend\n",
         "pics.skd:2: margins of picture \"a.png\" are larger than the picture (20 x 10)"},
        {"picture a.png 20 10 margins 2 6 2 5\nend\n",
         "pics.skd:1: margins of picture \"a.png\" are larger than the picture (20 x 10)"},
        {"picture a.png 20 10 margins 21 0 0 0\nend\n",
         "pics.skd:1: margins of picture \"a.png\" are larger than the picture (20 x 10)"},
        {"picture a.png 4 4\n fill #12345\nend\n", "pics.skd:2: not a colour #RRGGBB or #RRGGBBAA: \"#12345\""},
        {"picture a.png 4 4\n wobble 1\nend\n", "pics.skd:2: unknown statement \"wobble\""},
        {"fill #123456\n", "pics.skd:1: \"fill\" outside a picture"},
        {"picture a.png 4 4\n rect 0 0 4\n", "pics.skd:2: \"rect\" takes 4 values"},
        {"picture a.png 4 4\n", "pics.skd:1: picture \"a.png\" has no \"end\""},
        {"alias b.png a.png\n", "pics.skd:1: alias of unknown picture \"a.png\""},
        {"picture ../a.png 4 4\nend\n", "pics.skd:1: bad picture name \"../a.png\""},
        {"picture a.png 4.5 4\nend\n", "pics.skd:1: not a whole size from 0 to 4096: \"4.5\""},
        {"picture a.png 4 4\n circle 2 2 1,5\nend\n", "pics.skd:2: not a number: \"1,5\""},
        {"package a.zip ini 5\n", "pics.skd:1: package scale 5 is not from 0 to 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.text), c.message) << c.text;
    // Margins that exactly fill the picture are fine.
    EXPECT_EQ(Refusal("picture a.png 20 10 margins 10 5 10 5 # full\nend\n"), "accepted");
}

TEST(SkinPackRefusals, ToolExitsWithTheMessage)
{
    const fs::path dir = fs::temp_directory_path() / ("skinpack-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "bad.skd") << "picture a.png 4 4\nend\npicture a.png 4 4\nend\n";
    const std::string cmd = std::string(SKINPACK_EXE) + " " + (dir / "out").string() + " " + (dir / "bad.skd").string() +
                            " 2> " + (dir / "err.txt").string();
    EXPECT_NE(std::system(cmd.c_str()), 0);
    std::ifstream err(dir / "err.txt");
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_NE(text.str().find("bad.skd:3: picture \"a.png\" is named twice"), std::string::npos) << text.str();
    // A refused description must leave no trace, not even an empty output folder.
    EXPECT_FALSE(fs::exists(dir / "out"));
    fs::remove_all(dir);
}

TEST(SkinPackRender, ScalesAndAliasesDrawTheSamePicture)
{
    const auto desc = ParseDescription("picture a.png 4 2\n rect 0 0 2 2\n fill #FF000080\nend\nalias b.png a.png\n", "t");
    std::vector<uint8_t> one, two, alias;
    skinpack::RenderPng(desc, desc.Pictures[0], 1, &one);
    skinpack::RenderPng(desc, desc.Pictures[0], 2, &two);
    const std::string aliasPng = skinpack::RenderPng(desc, desc.Pictures[1], 1, &alias);
    ASSERT_EQ(one.size(), 4u * 2 * 4);
    ASSERT_EQ(two.size(), 8u * 4 * 4);
    EXPECT_EQ(one, alias);
    EXPECT_EQ(aliasPng, skinpack::RenderPng(desc, desc.Pictures[0], 1));
    // Left half red at half alpha (straight B,G,R,A), right half empty, at both scales.
    EXPECT_EQ((std::vector<uint8_t>(one.begin(), one.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 128}));
    EXPECT_EQ(one[3 * 4 + 3], 0);
    // A pixel's alpha is at (y * width + x) * 4 + 3. At scale 2 the picture is 8 x 4, so this is x
    // = 3 in the bottom row, the last filled column, and the next check takes x = 4, the first
    // empty one.
    EXPECT_EQ(two[(3 * 8 + 3) * 4 + 3], 128);
    EXPECT_EQ(two[(3 * 8 + 4) * 4 + 3], 0);
}

TEST(SkinPackRender, ClearPunchesAHoleThroughWhatIsDrawn)
{
    // Green covers x = 0 to 3, the clear empties x = 1 and 2, and half-transparent blue then lands
    // on x = 2 alone.
    const auto desc = ParseDescription("picture a.png 4 1\n rect 0 0 4 1\n fill #00FF00\n rect 1 0 2 1\n clear\n rect 2 0 1 1\n"
                                       " fill #0000FF80\nend\n",
                                       "t");
    std::vector<uint8_t> px;
    skinpack::RenderPng(desc, desc.Pictures[0], 1, &px);
    ASSERT_EQ(px.size(), 4u * 4);
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 4)), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(px[1 * 4 + 3], 0) << "cleared";
    // Pure blue at alpha 128 shows that no green was left beneath; over uncleared green the pixel
    // would be an opaque mix.
    EXPECT_EQ((std::vector<uint8_t>(px.begin() + 8, px.begin() + 12)), (std::vector<uint8_t>{255, 0, 0, 128})) << "drawn anew after it";
    EXPECT_EQ(px[3 * 4 + 3], 255);
}

TEST(SkinPackZip, SameMembersGiveTheSameBytes)
{
    const fs::path dir = fs::temp_directory_path() / ("skinzip-" + std::to_string(::getpid()));
    skinpack::WriteReproducibleZip((dir / "a.zip").string(), {{"b.txt", "two"}, {"a.txt", std::string(500, 'x')}});
    std::ofstream(dir / "stamp") << "time passes";
    ::setenv("TZ", "Asia/Kolkata", 1); // the zone must not enter the bytes
    ::tzset();
    // The same members in the opposite order and under another time zone; the map parameter sorts
    // them by name before the writer sees them.
    skinpack::WriteReproducibleZip((dir / "b.zip").string(), {{"a.txt", std::string(500, 'x')}, {"b.txt", "two"}});
    const std::string a = tsltest::ReadFileBytes(dir / "a.zip");
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(a, tsltest::ReadFileBytes(dir / "b.zip"));
    // Zip stores member names uncompressed, so the first match of each name shows the order in
    // which the members were written.
    EXPECT_LT(a.find("a.txt"), a.find("b.txt")); // sorted members
    fs::remove_all(dir);
}

} // namespace
