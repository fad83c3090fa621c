// The usage-statistics file: the DES round trip and the registry copy, damaged files, install
// dates, counters and the updater's argument vectors.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/crypto/Des.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/statistics/RttFileHelper.h"
#include "foundation/statistics/tests/TempTree.h"
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

using namespace foundation;

namespace {

const char* const statFile = "data/Vexa Tessaly/TSLRtt.ept";

// Gives each test a temporary tree with the program folder pointed into it, and helpers that look
// at the file and the registry without going through TRttFileHelper, so its results are checked
// independently.
class Rtt : public ::testing::Test {
protected:
    void SetUp() override { SetRttProgramFolder(tree.path("program")); }
    // The program folder is set outside the fixture object and would outlast the test, so it is
    // emptied while the tree still exists.
    void TearDown() override { SetRttProgramFolder(u""); }

    // The statistics file deciphered with the deployment's key.
    std::unique_ptr<qv::TSafeIniFile> readStatFile()
    {
        // A missing file gives null, which lets a test tell "not written" from "written without
        // the value".
        auto bytes = rtl::ReadFileBytes(tree.path(statFile));
        if (!bytes) return nullptr;
        rtl::TMemoryStream cipher(std::move(*bytes)), plain;
        DecryptStreamDes(&cipher, &plain, RttFileKey());
        auto ini = std::make_unique<qv::TSafeIniFile>();
        // Rewound so that loading begins at the first deciphered byte.
        plain.SetPosition(0);
        ini->LoadFromStream(plain);
        return ini;
    }
    // A missing key, a missing value and a stored empty text all come back as empty; a test that
    // must tell them apart needs another check.
    rtl::String registryValue(const rtl::String& name)
    {
        TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(u"SOFTWARE\\Vexa Tessaly") || !reg.ValueExists(name)) return {};
        return reg.ReadString(name);
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test, which then goes on
    // without the value.
    void writeRegistry(const rtl::String& name, const rtl::String& value)
    {
        TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Vexa Tessaly", true));
        reg.WriteString(name, value);
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    tsltest::TempTree tree;
};

TEST_F(Rtt, KeyIsTheDeploymentSetting)
{
    EXPECT_EQ(RttFileKey().size(), 96u);
    // Writing the file is not enough: the test reloads the settings before it expects the new key.
    tree.write("Deployment.ini", "[Statistics]\nRttKey=" + std::string(96, 'A') + "\n");
    ReloadDeploymentSettings();
    EXPECT_EQ(RttFileKey(), rtl::String(96, u'A'));
    tree.write("Deployment.ini", "[Statistics]\nRttKey=short\n");
    ReloadDeploymentSettings();
    EXPECT_EQ(RttFileKey().size(), 96u) << "a malformed key keeps the shipped one";
    // Together with the length check this shows that "short" brings back the shipped key, and does
    // not leave the valid 96-letter key of the previous step in force.
    EXPECT_NE(RttFileKey(), rtl::String(96, u'A'));
}

// Follows one pair of dates through the whole cycle: written by one helper, read straight from the
// file and the registry, then loaded by a second helper.
TEST_F(Rtt, FreshStateRoundTripsThroughDesAndTheRegistry)
{
    {
        TRttFileHelper helper(ipTSL, false, u"", u"");
        EXPECT_FALSE(helper.f_IsError);
        EXPECT_EQ(helper.Ver(), u"") << "no executable, no registry";
        EXPECT_EQ(helper.PrType(), u"vexa");
        EXPECT_TRUE(helper.IsNewUser());
        EXPECT_EQ(helper.InstallSource(), u"other");
        EXPECT_TRUE(tree.exists(statFile)) << "creating the object writes the file";
        // The time of day is dropped; only "2024-05-06" is kept, as both the first and the current
        // installation.
        helper.WriteInstallDateV2(u"2024-05-06 07:08:09");
        EXPECT_TRUE(helper.f_IsV2InstallTime);
        EXPECT_EQ(helper.f_CurrentInstall, u"2024-05-06");
    }
    auto ini = readStatFile();
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString(u"Install", u"FirstInstallDateV2", u""), u"2024-05-06");
    EXPECT_EQ(ini->ReadString(u"Install", u"CurInstallDate", u""), u"2024-05-06");

    const rtl::String mirror = registryValue(u"RttData");
    // Three characters of "V2-" plus the cipher text: two ten-character dates are 20 bytes, which
    // fill three DES blocks of 8, and 24 bytes at two characters each make 48.
    ASSERT_EQ(mirror.size(), 3u + 48u);
    EXPECT_EQ(mirror.substr(0, 3), u"V2-");
    EXPECT_EQ(DecryptStringDes(mirror.substr(3), RttFileKey()), u"2024-05-062024-05-06");

    // A new object has only the stored data to go by, so the V2 mark must have been stored along
    // with the dates.
    TRttFileHelper again(ipTSL, false, u"4.0.0.0", u"");
    EXPECT_TRUE(again.f_IsV2InstallTime);
    EXPECT_EQ(again.FirstInstall(), u"2024-05-06");
    EXPECT_EQ(again.FirstInstallV2(), u"2024-05-06");
    EXPECT_EQ(again.CurrentInstall(), u"2024-05-06");
}

TEST_F(Rtt, AnUnchangedFileIsNotWrittenAgain)
{
    // The inode number tells whether the file was replaced: renaming a new file over the old one
    // changes it, while leaving the file alone keeps it. 0 stands for a missing file.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(rtl::StringToUtf8(tree.path(statFile)).c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    { TRttFileHelper first(ipTSL, false, u"", u""); }
    // Must be a real inode, or the later comparison would also hold for a file that was never
    // written.
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    { TRttFileHelper again(ipTSL, false, u"", u""); }
    EXPECT_EQ(inode(), written) << "the same bytes: the file stays as it is";
    {
        TRttFileHelper changed(ipTSL, false, u"", u"");
        changed.WriteInstallDateV2(u"2024-05-06 07:08:09");
    }
    EXPECT_NE(inode(), written) << "new dates are written (beside, then renamed over)";
    auto ini = readStatFile();
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString(u"Install", u"CurInstallDate", u""), u"2024-05-06");
}

TEST_F(Rtt, RegistryCopyFillsOrReplacesTheDates)
{
    // One encrypted pair is 48 characters. Two pairs in a row make the 96-character form, and the
    // 1999 pair is there to show up if the wrong half were read.
    const rtl::String dates = EncryptStringDes(u"2020-01-022021-03-04", RttFileKey());
    ASSERT_EQ(dates.size(), 48u);
    writeRegistry(u"RttData", dates + EncryptStringDes(u"1999-01-011999-01-01", RttFileKey()));
    {
        TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
        EXPECT_EQ(helper.f_FirstInstall, u"2020-01-02") << "96 characters: the first 48 count";
        EXPECT_EQ(helper.f_CurrentInstall, u"2021-03-04");
        EXPECT_FALSE(helper.f_IsV2InstallTime);
    }
    // The newer source replaces dates the file already holds.
    writeRegistry(u"RttData", u"V2-" + EncryptStringDes(u"2022-02-022023-03-03", RttFileKey()));
    // By now the first helper has had its chance to store the 2020 and 2021 dates. The "V2-" value
    // must win over them and set the V2 mark.
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    EXPECT_TRUE(helper.f_IsV2InstallTime);
    EXPECT_EQ(helper.f_FirstInstall, u"2022-02-02");
    EXPECT_EQ(helper.f_CurrentInstall, u"2023-03-03");
}

// Runs readers and writers in the error state: readers answer empty or false, writers do nothing,
// and the damaged bytes must still be there at the end of each round.
TEST_F(Rtt, DamagedFileGivesTheErrorStateAndIsLeftAlone)
{
    // The last sample states its length of 4, since a string built from the bare literal would end
    // at the first zero byte.
    for (const std::string& damaged : {std::string(10, 'x'), std::string(12, '\xff'), std::string("\x10\0\0\0", 4)}) {
        tree.write(statFile, damaged);
        TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
        EXPECT_TRUE(helper.f_IsError) << damaged.size();
        helper.WritePointUse(3, rtl::Now());
        helper.SetPromClick();
        EXPECT_FALSE(helper.WriteString(u"A", u"b", u"c"));
        EXPECT_TRUE(helper.GetDayHXData().empty());
        EXPECT_FALSE(helper.IsNeedPostDayActive());
        EXPECT_EQ(tree.read(statFile), damaged) << "nothing is written over a file that cannot be read";
    }
}

TEST_F(Rtt, VersionPartnerAndUserFromTheProduct)
{
    tree.write("program/LANG.DAT", "[CusLan]\npr=partner7\n");
    writeRegistry(u"Version", u"4.2.0.1");
    writeRegistry(u"insur", u"store");
    writeRegistry(u"Upgrade", u"YES");
    // With the version and partner arguments empty, the helper has to find them itself: the
    // version in the registry, the partner in LANG.DAT.
    TRttFileHelper helper(ipTSL, true, u"", u"");
    EXPECT_EQ(helper.Ver(), u"4.2.0.1");
    EXPECT_EQ(helper.PrType(), u"partner7");
    EXPECT_FALSE(helper.IsNewUser());
    EXPECT_EQ(helper.NewUserType(), 2);
    EXPECT_EQ(helper.InstallSource(), u"store");
}

TEST_F(Rtt, ReinstallOfTheSameMajorVersion)
{
    tree.write("common/Vexa/Install.ini", "[Uninstall]\ntsl4=1\n[Install]\ntsl4_time=2023-09-10 11:12:13\n");
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    EXPECT_FALSE(helper.IsNewUser());
    EXPECT_EQ(helper.NewUserType(), 1);
    EXPECT_EQ(helper.InstallSource(), u"old");
    EXPECT_EQ(helper.CurrentInstallV2(), u"2023-09-10");
    // The first date is taken from the helper because the prepared file does not set it; the ten
    // zeros are the feature digits with no feature used yet.
    EXPECT_EQ(helper.PostUninstallV2(), u"cidate=2023-09-10&fidate=" + helper.FirstInstall() + u"&hx=0000000000&nrt=1");
}

// Pins down the static text rules, which need no statistics file.
TEST_F(Rtt, FixedRules)
{
    EXPECT_EQ(TRttFileHelper::MajorVersion(u"10.2.0.5"), u"10");
    // Without a dot only the first character counts, and ".5" shows the same for a text with
    // nothing before its dot.
    EXPECT_EQ(TRttFileHelper::MajorVersion(u"Unknown"), u"U");
    EXPECT_EQ(TRttFileHelper::MajorVersion(u".5"), u".");
    // Only the parts before the dot are compared, here "v4" and "V4", and letter case is ignored.
    EXPECT_FALSE(TRttFileHelper::MajorVersionDiffers(u"v4.1", u"V4.9"));
    EXPECT_TRUE(TRttFileHelper::MajorVersionDiffers(u"4.1", u"5.1"));
    EXPECT_TRUE(TRttFileHelper::IsV2TimeText(u"2024-05-06 07:08:09"));
    EXPECT_FALSE(TRttFileHelper::IsV2TimeText(u"2024/05/06 07:08:09"));
    EXPECT_FALSE(TRttFileHelper::IsV2TimeText(u"2024-05-06"));
}

TEST_F(Rtt, InstallDateFromTheUninstallKeyNeedsEightCharacters)
{
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    // Emptied so that WriteInstallDate has to supply the first date as well; a date already there
    // would hide where the value came from.
    helper.f_FirstInstall.clear();
    helper.WriteInstallDate(true);
    EXPECT_EQ(helper.f_CurrentInstall, RttToday());
    EXPECT_EQ(helper.f_FirstInstall, helper.f_CurrentInstall) << "no uninstall key: the current date";
}

TEST_F(Rtt, FeatureUseByDayMonthAndTotal)
{
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    // A fixed day makes the section names known in advance: "2024-03-09" for the day and "2024-03"
    // for the month.
    const rtl::TDateTime day = rtl::EncodeDateTime(2024, 3, 9, 10);
    // Features are numbered 0 to 9. 10 and -1 lie just outside on either side and must leave no
    // trace.
    helper.WritePointUse(10, day);
    helper.WritePointUse(-1, day);
    EXPECT_EQ(helper.GetTotalHXData(), u"0000000000");
    helper.WritePointUse(3, day);
    helper.WritePointUse(3, day);
    helper.WritePointUse(2, day);
    auto ini = readStatFile();
    // Two uses of feature 3 on one day count once for the month but twice in the total, so the
    // month value grows by days of use, not by uses.
    EXPECT_EQ(ini->ReadInteger(u"2024-03", u"Func3", 0), 1);
    EXPECT_TRUE(ini->ReadBool(u"2024-03-09", u"Func3", false));
    EXPECT_EQ(ini->ReadInteger(u"CorFunCount", u"Func3_Count", 0), 2);

    auto days = helper.GetDayHXData();
    ASSERT_EQ(days.size(), 1u);
    // The position of a digit is the feature number, counted from 0: uses of 2 and 3 give
    // "0011000000".
    EXPECT_EQ(days[0], (std::pair<rtl::String, rtl::String>{u"2024-03-09", u"0011000000"}));
    helper.SetDayHXSended(u"2024-03-09", u"001000000");  // 9 characters: nothing
    helper.SetDayHXSended(u"2024-03-09", u"0000000000"); // nothing
    EXPECT_EQ(helper.GetDayHXData()[0].second, u"0011000000");
    // Only features marked 1 are taken as sent: "0011000000" less "0010000000" leaves
    // "0001000000".
    helper.SetDayHXSended(u"2024-03-09", u"0010000000");
    EXPECT_EQ(helper.GetDayHXData()[0].second, u"0001000000");
    helper.SetDayHXSended(u"2024-03-09", u"0001000000");
    EXPECT_TRUE(helper.GetDayHXData().empty()) << "a day with nothing left to post is left out";

    // Stores a two-digit count. Month counts are joined as they are, so "12" and nine single
    // digits give a text of 11 characters, and positions after it shift.
    helper.WriteString(u"2024-04", u"Func0", u"12");
    auto months = helper.GetMonthHXData();
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0].second, u"0011000000");
    EXPECT_EQ(months[1].second.size(), 11u);
    // Feature 3 was used twice, yet its digit is 1: the total text tells used from unused and does
    // not carry the count.
    EXPECT_EQ(helper.GetTotalHXData(), u"0011000000");
    helper.CleanMonthHXData(u"2024-04");
    EXPECT_EQ(helper.GetMonthHXData().size(), 1u);
    helper.CleanLastDayHXData();
    EXPECT_EQ(helper.ReadString(u"2024-03-09", u"Func3"), u"");
    helper.CleanTotalHXData();
    EXPECT_EQ(helper.GetTotalHXData(), u"0000000000");
    // March was still listed after April had been removed, so clearing the total must have taken
    // the month data with it.
    EXPECT_TRUE(helper.GetMonthHXData().empty());
}

TEST_F(Rtt, ContinuousMonthsAndDayActivity)
{
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    const rtl::DateParts now = rtl::DecodeDateTime(rtl::Now());
    // The 15th exists in every month, so the date is valid whichever month the test runs in.
    auto monthText = [](int year, int month) { return rtl::FormatDateTime(u"yyyy-mm-dd", rtl::EncodeDateTime(year, month, 15)); };
    // The counters live in the file, which each operation loads again.
    auto store = [&](int months, const rtl::String& date) {
        helper.WriteString(u"Continue", u"Use_ContinMonths", rtl::IntToStr(months));
        helper.WriteString(u"Continue", u"Use_ContinFirstDate", date);
    };
    // In January the month before is December of the previous year.
    const int prevMonth = now.month == 1 ? 12 : now.month - 1;
    const int prevYear = now.month == 1 ? now.year - 1 : now.year;

    // A last date in the month before continues the run: 4 becomes 5, and today becomes the stored
    // date.
    store(4, monthText(prevYear, prevMonth));
    EXPECT_TRUE(helper.CheckContinMonths());
    EXPECT_EQ(helper.ContinMonths(), 5);
    EXPECT_EQ(helper.ContinFirstDate(), RttToday());

    // Three years back but in the current month: the year is left out of the comparison, so the
    // count stays at 5.
    store(5, monthText(now.year - 3, now.month));
    EXPECT_FALSE(helper.CheckContinMonths()) << "the same month number changes nothing";
    EXPECT_EQ(helper.ContinMonths(), 5);

    // An unreadable date starts the run again at 1, although the answer is still false.
    store(5, u"garbage");
    EXPECT_FALSE(helper.CheckContinMonths());
    EXPECT_EQ(helper.ContinMonths(), 1);

    helper.SetPromClick();
    helper.SetPromClick();
    EXPECT_EQ(helper.PromClickCount(), 2);

    EXPECT_TRUE(helper.IsNeedPostDayActive());
    helper.WriteNewDayActive();
    EXPECT_FALSE(helper.IsNeedPostDayActive());
    // A second object sees only what reached the file, so this proves that the day mark and both
    // counters were saved.
    TRttFileHelper reread(ipTSL, false, u"4.0.0.0", u"");
    EXPECT_FALSE(reread.IsNeedPostDayActive());
    EXPECT_EQ(reread.ContinMonths(), 1);
    EXPECT_EQ(reread.PromClickCount(), 2);
}

TEST_F(Rtt, CountersOfADamagedFileStopAtTheLargestValue)
{
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    // Adding one to the largest int is undefined in C++, so each counter has to stop here instead
    // of wrapping to a negative number.
    const rtl::String top = rtl::IntToStr(std::numeric_limits<int>::max());
    helper.WriteString(u"CorFunCount", u"Func4_Count", top);
    helper.WriteString(u"Continue", u"Use_ContinMonths", top);
    helper.WriteString(u"Continue", u"Use_PromClickCount", top);
    helper.WritePointUse(4, rtl::EncodeDateTime(2024, 3, 9, 10));
    // The form without a date must respect the same limit as the one with a date.
    helper.WritePointUse(4);
    helper.IncContinMonths();
    helper.SetPromClick();
    EXPECT_EQ(helper.ReadString(u"CorFunCount", u"Func4_Count"), top);
    EXPECT_EQ(helper.ContinMonths(), std::numeric_limits<int>::max());
    EXPECT_EQ(helper.PromClickCount(), std::numeric_limits<int>::max());
}

TEST_F(Rtt, PostingBuildsArgumentVectors)
{
    TRttFileHelper helper(ipTSL, true, u"4.0.0.0", u"pa rt");
    std::vector<std::vector<rtl::String>> calls;
    // The hook takes the place of starting the updater, so these calls can be compared as plain
    // argument lists.
    helper.SetSpecialRunApp([&](const rtl::String& file, const std::vector<rtl::String>& args) {
        EXPECT_EQ(file, tree.path("program/TSLUpdater.exe"));
        calls.push_back(args);
    });
    // The updater does not exist yet, and not even the hook may be called.
    helper.PostDayActive();
    EXPECT_TRUE(calls.empty()) << "no updater, no posting";

    // The script writes one argument per line to a ".tmp" file and then renames it. The loops
    // below wait for the final name, so they never read a half-written file.
    tree.write("program/TSLUpdater.exe",
               "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$TSL_TEST_OUT.tmp\"\nmv \"$TSL_TEST_OUT.tmp\" \"$TSL_TEST_OUT\"\n");
    chmod((tree.root + "/program/TSLUpdater.exe").c_str(), 0755);
    helper.PostDayActive();
    helper.PostDayActiveEx();
    helper.PostDayUser();
    helper.PostUser();
    EXPECT_EQ(calls, (std::vector<std::vector<rtl::String>>{{u"/tsl", u"/dayactive", u"/beta"},
                                                            {u"/tsl", u"/user", u"/dayactive", u"/beta"},
                                                            {u"/tsl", u"/dayuser", u"/beta"},
                                                            {u"/tsl", u"/user", u"/beta"}}));

    // The month line never uses the hook and never carries /beta: it starts the updater itself.
    tsltest::TempTree::set("TSL_TEST_OUT", tree.root + "/updater.txt");
    helper.PostMonthActive(30);
    // The updater runs on its own, so its output is polled for, at most 200 times 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && !tree.exists("updater.txt"); ++i) rtl::Sleep(10);
    // "pa rt" on a single line shows that a value with a space stays one argument.
    EXPECT_EQ(tree.read("updater.txt"), "/a\ntsl4\n/p\npa rt\n/v\n4.0.0.0\n/d\n30\n");
    // Removed so that the next loop waits for new output and does not find the old file.
    std::filesystem::remove(tree.root + "/updater.txt");
    helper.PostUserEx(7, u"other5");
    for (int i = 0; i < 200 && !tree.exists("updater.txt"); ++i) rtl::Sleep(10);
    EXPECT_EQ(tree.read("updater.txt"), "/a\nother5\n/p\npa rt\n/v\n4.0.0.0\n/d\n7\n/tsl\n/user\n/beta\n");

    EXPECT_EQ(helper.PostUninstall(), u"cidate=" + helper.CurrentInstall() + u"&fidate=" + helper.FirstInstall() +
                                          u"&undate=" + RttToday() + u"&hx=0000000000");
}

TEST_F(Rtt, ProductWithoutRowAndMissingFolder)
{
    // A product number without a row in the helper's table gives the error state instead of a
    // crash.
    TRttFileHelper other(TPelkoProduct(5), false, u"1.0", u"");
    EXPECT_TRUE(other.f_IsError);
    // With the data folder gone the helper reports an error and does not create the folder to hold
    // its file.
    std::filesystem::remove_all(tree.root + "/data");
    TRttFileHelper helper(ipTSL, false, u"4.0.0.0", u"");
    EXPECT_TRUE(helper.f_IsError);
    EXPECT_FALSE(tree.exists(statFile));
}

} // namespace
