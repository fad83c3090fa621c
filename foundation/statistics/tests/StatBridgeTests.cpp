// The statistics bridge against the stand-in library (copied beside this test program), program
// mode over a small script, and a missing library.

#include "foundation/statistics/StatBridge.h"
#include "foundation/statistics/tests/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace foundation;

namespace {

// The bridge keeps its state in a static object that outlives each test. Without the reset,
// LoadVelmorant would find it loaded and answer true without doing anything.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override { ResetStatBridgeForTests(); }
    void TearDown() override { ResetStatBridgeForTests(); }
    tsltest::TempTree tree;
};

TEST_F(Bridge, LibraryFromTheProgramFolderReceivesParametersAndEvents)
{
    ASSERT_TRUE(LoadVelmorant(u"VELMORANT3.DLL", false)) << "the name is compared without case";
    // The path does not exist, so true can only come from the check that the bridge is already
    // loaded.
    EXPECT_TRUE(LoadVelmorant(u"/no/such/library.so", false)) << "a second call does not load again";

    const rtl::String cache = tree.path("data/Vexa Tessaly/StatData/");
    SetStatParams([&](TStatParamRec& rec) {
        // The filler starts from a fresh record, where -1 means that the user kind is not set.
        EXPECT_EQ(rec.usr, -1);
        rec.pd = u"tsl";
        rec.app = u"tsl4";
        rec.CachePath = cache;
        rec.url = u"https://stat.example/iusage_v2.php";
        rec.ver = u"4.1.0.7";
        rec.pr = u"vexa";
        rec.usr = 2;
        // The quote has to arrive escaped in the JSON text below, or it would end the value early.
        rec.insur = u"web\"quoted";
        return true;
    });
    EXPECT_EQ(DoStatCommonInt(153, false, false, u""), 0);
    EXPECT_EQ(DoStatCommonCall(u"154", true, true, u"a=1"), 0);

    const std::string log = tree.read("data/Vexa Tessaly/StatData/Velmorant3.txt");
    EXPECT_EQ(log,
              "SetStatParam3 {\"pd\":\"tsl\",\"app\":\"tsl4\",\"CachePath\":\"" + tree.root +
                  "/data/Vexa Tessaly/StatData/\",\"url\":\"https://stat.example/iusage_v2.php\",\"ver\":\"4.1.0.7\","
                  "\"pr\":\"vexa\",\"usr\":\"2\",\"insur\":\"web\\\"quoted\",\"extparam\":\"\"}\n"
                  "DoStatCommon app=tsl4 event=153 postNow=0 wait=0 json=\n"
                  "DoStatCommon app=tsl4 event=154 postNow=1 wait=1 json={\"extparam\":\"a=1\"}\n");
}

TEST_F(Bridge, ParameterTextCarriesProductStateOnlyWhenSet)
{
    TStatParamRec rec;
    rec.usr = 0;
    EXPECT_EQ(BuildStatParamJson(rec),
              "{\"pd\":\"\",\"app\":\"\",\"CachePath\":\"\",\"url\":\"\",\"ver\":\"\",\"pr\":\"\",\"usr\":\"0\","
              "\"insur\":\"\",\"extparam\":\"\"}");
    rec.productstat = u"busy";
    // The match includes the closing brace, so productstat must be the last member.
    EXPECT_NE(BuildStatParamJson(rec).find(",\"extparam\":\"\",\"productstat\":\"busy\"}"), std::string::npos);
}

TEST_F(Bridge, MissingLibraryIsSilent)
{
    EXPECT_FALSE(LoadVelmorant(tree.path("nothing/Velmorant3.dll"), false));
    EXPECT_FALSE(StatBridgeLoaded());
    // The record is filled although no library receives it, as the last check of this test shows.
    SetStatParams([](TStatParamRec& rec) { rec.usr = 0; rec.app = u"tsl4"; return true; });
    EXPECT_EQ(DoStatCommonInt(153, false, false, u""), -1);
    EXPECT_EQ(StatParams().app, u"tsl4");
}

TEST_F(Bridge, FillerThatFailsHandsNothingOver)
{
    ASSERT_TRUE(LoadVelmorant(u"Velmorant3.dll", false));
    const rtl::String cache = tree.path("cache/");
    // The only accepted call. The three that follow are refused for different reasons: usr left at
    // -1, an answer of false, and an empty function.
    SetStatParams([&](TStatParamRec& rec) { rec.app = u"tsl4"; rec.usr = 1; rec.CachePath = cache; return true; });
    SetStatParams([](TStatParamRec& rec) { rec.app = u"tsl5"; return true; }); // usr stays -1
    SetStatParams([](TStatParamRec& rec) { rec.usr = 0; rec.app = u"tsl6"; return false; });
    SetStatParams(nullptr);
    EXPECT_EQ(DoStatCommonInt(720, false, false, u""), 0);
    const std::string log = tree.read("cache/Velmorant3.txt");
    // The first and the last match are at the same place, so the parameters were handed over
    // exactly once.
    EXPECT_EQ(log.find("SetStatParam3"), log.rfind("SetStatParam3")) << log;
    // The event still carries "tsl4": the refused calls overwrote the record but not the
    // application code.
    EXPECT_EQ(log.substr(log.find("DoStatCommon")), "DoStatCommon app=tsl4 event=720 postNow=0 wait=0 json=\n");
}

TEST(StatCommandLine, ArgumentsOfOneEvent)
{
    TStatParamRec rec;
    rec.pd = u"tsl";
    rec.url = u"https://u";
    rec.usr = 1;
    // A quote, a space and a slash in one value must stay inside one element and not turn into a
    // further switch.
    rec.insur = u"a\" /evil";
    rec.pr = u"p";
    rec.ver = u"4";
    const std::vector<rtl::String> head{u"/prog", u"/statcom", u"/stflag", u"153", u"/appid", u"tsl4", u"/pd", u"tsl",
                                        u"/url", u"https://u", u"/user", u"1", u"/insur", u"a\" /evil", u"/pr", u"p",
                                        u"/ver", u"4"};
    EXPECT_EQ(BuildStatCommandLine(u"/prog", rec, u"tsl4", u"153", false, u""), head);

    // Skips the 18 elements that every event has and leaves only the optional ones.
    auto tail = [&](const std::vector<rtl::String>& argv) { return std::vector<rtl::String>(argv.begin() + 18, argv.end()); };
    EXPECT_EQ(tail(BuildStatCommandLine(u"/prog", rec, u"tsl4", u"153", false, u"x=1")),
              (std::vector<rtl::String>{u"/ExtParam", u"&x=1"}));
    rec.extparam = u"r=2";
    rec.CachePath = u"/c/";
    EXPECT_EQ(tail(BuildStatCommandLine(u"/prog", rec, u"tsl4", u"153", true, u"")),
              (std::vector<rtl::String>{u"/ExtParam", u"r=2&", u"/postnow", u"/cachepath", u"/c/"}));
}

TEST_F(Bridge, ProgramModeRunsTheProgramWithAnArgumentVector)
{
    // The script prints one argument per line and ends with 7, a code that none of the bridge's
    // own answers uses.
    tree.write("program/stat.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$TSL_TEST_OUT\"\nexit 7\n");
    chmod((tree.root + "/program/stat.sh").c_str(), 0755);
    tsltest::TempTree::set("TSL_TEST_OUT", tree.root + "/out.txt");
    ASSERT_TRUE(LoadVelmorant(tree.path("program/stat.sh"), true));
    SetStatParams([](TStatParamRec& rec) { rec.usr = 0; rec.app = u"tsl4"; rec.insur = u"x y"; return true; });
    // Waiting makes the answer the script's exit code, and also means that its output is complete
    // when it is read next.
    EXPECT_EQ(DoStatCommonInt(154, false, true, u""), 7);
    // The unset values show up as blank lines: they are passed as empty arguments, not left out.
    EXPECT_EQ(tree.read("out.txt"), "/statcom\n/stflag\n154\n/appid\ntsl4\n/pd\n\n/url\n\n/user\n0\n/insur\nx y\n/pr\n\n/ver\n\n");
}

TEST_F(Bridge, ProgramModeWithoutTheProgram)
{
    EXPECT_FALSE(LoadVelmorant(tree.path("program/none"), true));
    // The failed load still switched the bridge to program mode, hence -24 and not the -1 of a
    // missing library.
    EXPECT_EQ(DoStatCommonInt(154, false, true, u""), -24);
    // Even with a 1 ms limit a program that cannot be started gives -1; 0 is kept for one that is
    // still running.
    EXPECT_EQ(RunAndWait({tree.path("program/none")}, 0, 1), -1);
    EXPECT_EQ(RunAndWait({}, 0, 0), -1);
}

TEST_F(Bridge, StartedProgramInheritsOnlyTheStandardDescriptors)
{
    // A descriptor this process holds without close-on-exec (a log, the registry) must not reach
    // the child.
    const int fd = open((tree.root + "/held.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    // 0 to 2 are the standard descriptors, which the child does receive, so the probe needs a
    // higher one.
    ASSERT_GE(fd, 3);
    // The exit code names the failure: 9 when the held descriptor reached the child, 8 when its
    // standard error is missing.
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 9; [ -e /proc/self/fd/2 ] || exit 8; exit 0";
    EXPECT_EQ(RunAndWait({u"/bin/sh", u"-c", rtl::Utf8ToString(probe)}, 0, 0), 0);
    close(fd);
}

} // namespace
