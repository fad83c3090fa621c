// The operations of TRttFileHelper that the product calls while it runs: feature use by day and
// month, continuous-use months, promotion clicks, day activity, generic access and posting.
// Every recording operation ends with a save, which writes the file and releases it; the next
// call loads it again.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/statistics/RttFileHelper.h"
#include "foundation/statistics/RttInternal.h"
#include "foundation/statistics/StatBridge.h"

#include <algorithm>
#include <limits>

namespace foundation {

namespace {

// Keeps feature use in named sections of the ini held in f_IniFile and passes the gathered flags
// to callers or to the updater program. EnsureLoaded comes before the ini is used, since it may
// read the file anew and overwrite the counters held in the object; a value is therefore changed
// only after it. A day passes through three steps: WritePointUse sets its flags, GetDayHXData
// lists those not yet marked, and SetDayHXSended marks them. The Post methods that start a program
// all go through RunUpdater, while the two uninstall methods only build text.
constexpr int featureCount = 10;
// Must hold featureCount zeros, because whole flag texts are compared with it.
constexpr const char16_t* noFlags = u"0000000000";

String func(int n) { return u"Func" + rtl::IntToStr(n); }

// Two dashes make a day: "2024-05-17" passes, "2024-05" and "CorFunCount" do not.
bool isDaySection(const String& name) { return std::count(name.begin(), name.end(), u'-') == 2; }

// One more of a count read from the file; a damaged file's largest value stays as it is.
int countedOnce(int value) { return value < std::numeric_limits<int>::max() ? value + 1 : value; }

// The dash matters as much as the length: "Install" has seven characters too and must not count as
// a month.
bool isMonthSection(const String& name) { return name.size() == 7 && name.find(u'-') != String::npos; }

// Returns a copy of the names, so callers can erase sections while they walk through it.
std::vector<String> sectionNames(qv::TSafeIniFile& ini)
{
    rtl::TStringList list;
    ini.ReadSections(list);
    return list.ToVector();
}

} // namespace

// [SECTION] feature use --------------------------------------------------------------------------

void TRttFileHelper::WritePointUse(int a_Flag, rtl::TDateTime a_Date)
{
    // Readers ask for features 0 to 9 only, so a key with another number would never be read.
    if (a_Flag < 0 || a_Flag >= featureCount) return;
    if (!EnsureLoaded()) return;
    String day, month;
    if (!rtt::FormatDay(a_Date, day, month)) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    // Repeated use leaves the month at 1 and the day at true, while the total grows. Three uses of
    // feature 2 on 2024-05-17 give Func2 = 1 in [2024-05], a true Func2 in [2024-05-17] and a
    // Func2_Count three higher.
    ini.WriteInteger(month, func(a_Flag), 1);
    ini.WriteBool(day, func(a_Flag), true);
    const String count = func(a_Flag) + u"_Count";
    ini.WriteInteger(u"CorFunCount", count, countedOnce(ini.ReadInteger(u"CorFunCount", count, 0)));
    // Save destroys the object that ini refers to, so ini must not be used after this line.
    Save();
    PostDayUser();
}

// Counts for the current month and the total only. No day flag is written, so this use adds
// nothing to GetDayHXData, and the updater is not started.
void TRttFileHelper::WritePointUse(int a_Flag)
{
    if (a_Flag < 0 || a_Flag >= featureCount) return;
    if (!EnsureLoaded()) return;
    String day, month;
    if (!rtt::FormatDay(rtl::Now(), day, month)) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    ini.WriteInteger(month, func(a_Flag), 1);
    const String count = func(a_Flag) + u"_Count";
    ini.WriteInteger(u"CorFunCount", count, countedOnce(ini.ReadInteger(u"CorFunCount", count, 0)));
    Save();
}

// Position n of the text is feature n, "1" when it was used that day and has no "_Sened" key. With
// Func0 and Func3 used and Func0 already marked, the text is "0001000000". Days left with zeros
// alone are skipped.
std::vector<std::pair<String, String>> TRttFileHelper::GetDayHXData()
{
    std::vector<std::pair<String, String>> result;
    if (!EnsureLoaded()) return result;
    qv::TSafeIniFile& ini = *f_IniFile;
    for (const String& section : sectionNames(ini)) {
        if (!isDaySection(section)) continue;
        String flags;
        for (int n = 0; n < featureCount; ++n)
            flags += ini.ReadBool(section, func(n), false) && !ini.ValueExists(section, func(n) + u"_Sened") ? u'1' : u'0';
        if (flags != noFlags) result.emplace_back(section, flags);
    }
    return result;
}

void TRttFileHelper::SetDayHXSended(const String& a_Day, const String& a_Hx)
{
    if (!EnsureLoaded()) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    // The length test must come before the loop, which reads a_Hx[n] for each feature. The day
    // must already have a section, so that none arises from marks alone.
    if (!ini.SectionExists(a_Day) || a_Hx == noFlags || a_Hx.size() != size_t(featureCount)) return;
    for (int n = 0; n < featureCount; ++n)
        if (a_Hx[n] == u'1') ini.WriteBool(a_Day, func(n) + u"_Sened", true);
    Save();
}

// Erases by name and date without looking at the marks, so flags of earlier days that are still
// wanted must be fetched first.
void TRttFileHelper::CleanLastDayHXData()
{
    if (!EnsureLoaded()) return;
    String today, month;
    if (!rtt::FormatDay(rtl::Now(), today, month)) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    for (const String& section : sectionNames(ini))
        if (isDaySection(section) && section != today) ini.EraseSection(section);
    Save();
}

// One digit per feature, as WritePointUse stores 1 and a missing key reads as 0: use of features 1
// and 9 gives "0100000001". Unlike days, months with zeros alone are listed.
std::vector<std::pair<String, String>> TRttFileHelper::GetMonthHXData()
{
    std::vector<std::pair<String, String>> result;
    if (!EnsureLoaded()) return result;
    qv::TSafeIniFile& ini = *f_IniFile;
    for (const String& section : sectionNames(ini)) {
        if (!isMonthSection(section)) continue;
        String values;
        for (int n = 0; n < featureCount; ++n) values += rtl::IntToStr(ini.ReadInteger(section, func(n), 0));
        result.emplace_back(section, values);
    }
    return result;
}

void TRttFileHelper::CleanMonthHXData(const String& a_Month)
{
    // Keeps this call from erasing sections of another kind, such as the install dates.
    if (!isMonthSection(a_Month)) return;
    if (!EnsureLoaded()) return;
    if (f_IniFile->SectionExists(a_Month)) f_IniFile->EraseSection(a_Month);
    Save();
}

// The existence of the count decides, not its value. Nothing is saved, so the file stays loaded
// afterwards.
String TRttFileHelper::GetTotalHXData()
{
    if (!EnsureLoaded()) return {};
    String flags;
    for (int n = 0; n < featureCount; ++n) flags += f_IniFile->ValueExists(u"CorFunCount", func(n) + u"_Count") ? u'1' : u'0';
    return flags;
}

// Takes the month sections along with the totals; day sections stay.
void TRttFileHelper::CleanTotalHXData()
{
    if (!EnsureLoaded()) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    if (ini.SectionExists(u"CorFunCount")) ini.EraseSection(u"CorFunCount");
    for (const String& section : sectionNames(ini))
        if (isMonthSection(section)) ini.EraseSection(section);
    Save();
}

// [SECTION] continuous use, promotion clicks, day activity ---------------------------------------

bool TRttFileHelper::CheckContinMonths()
{
    if (!EnsureLoaded()) return false;
    // Only the month numbers are compared, as the product's other programs and the statistics
    // server count them: a step of one month in any year continues the count.
    int storedMonth = 0, storedYear = 0;
    // The length is tested first so that both substr calls stay inside the text. A missing or
    // unreadable date starts the count afresh.
    if (f_ContinFirstDate.size() != 10 || !rtl::TryStrToInt(f_ContinFirstDate.substr(5, 2), storedMonth) ||
        !rtl::TryStrToInt(f_ContinFirstDate.substr(0, 4), storedYear)) {
        InitContinMonths();
        return false;
    }
    const rtl::DateParts now = rtl::DecodeDateTime(rtl::Now());
    if (now.month == storedMonth) return false;
    // From a stored 2024-12-03, January 2025 continues the count and January 2026 starts it again
    // at 1. IncContinMonths also stores today, so the next step is measured from this month.
    if (now.month == storedMonth + 1 || (storedMonth == 12 && now.month == 1 && now.year == storedYear + 1)) {
        IncContinMonths();
        return true;
    }
    InitContinMonths();
    return false;
}

namespace {

// The continuous-use count and today as its date, in the object and in its loaded file.
void storeContinMonths(TRttFileHelper& helper, int months)
{
    // Needs a loaded f_IniFile; the callers load before and save after.
    helper.f_ContinMonths = months;
    helper.f_ContinFirstDate = RttToday();
    helper.f_IniFile->WriteInteger(u"Continue", u"Use_ContinMonths", months);
    helper.f_IniFile->WriteString(u"Continue", u"Use_ContinFirstDate", helper.f_ContinFirstDate);
}

} // namespace

void TRttFileHelper::IncContinMonths()
{
    if (!EnsureLoaded()) return;
    // f_ContinMonths is read only here, after loading, because loading replaces it with the file's
    // value.
    storeContinMonths(*this, countedOnce(f_ContinMonths));
    Save();
}

void TRttFileHelper::InitContinMonths()
{
    if (!EnsureLoaded()) return;
    storeContinMonths(*this, 1);
    Save();
}

void TRttFileHelper::SetPromClick()
{
    if (!EnsureLoaded()) return;
    f_PromClickCount = countedOnce(f_PromClickCount);
    f_PromClickDate = RttToday();
    f_IniFile->WriteInteger(u"Continue", u"Use_PromClickCount", f_PromClickCount);
    f_IniFile->WriteString(u"Continue", u"Use_PromClickDate", f_PromClickDate);
    Save();
}

bool TRttFileHelper::IsNeedPostDayActive()
{
    if (f_IsError) return false;
    const rtl::TDateTime today = rtl::Date();
    // Works on the remembered time without loading the file. Any time from today's midnight up to
    // the next one counts as posted; 0, the value when none is recorded, does not.
    return !(f_DayActive >= today && f_DayActive < today + 1);
}

void TRttFileHelper::WriteNewDayActive()
{
    if (!EnsureLoaded()) return;
    f_DayActive = rtl::Now();
    // The version is part of the key, and SetupProduct reads the same key, so another version
    // starts without a recorded activity.
    f_IniFile->WriteFloat(u"Main", u"LastDay_DayActive_" + f_Ver, f_DayActive);
    Save();
}

// [SECTION] generic access -------------------------------------------------------------------

String TRttFileHelper::ReadString(const String& a_Node, const String& a_Value)
{
    // An empty answer can mean a file that is not loaded, a missing entry or an empty one.
    if (!EnsureLoaded()) return {};
    return f_IniFile->ReadString(a_Node, a_Value, u"");
}

bool TRttFileHelper::WriteString(const String& a_Node, const String& a_Value, const String& a_Data)
{
    if (!EnsureLoaded()) return false;
    f_IniFile->WriteString(a_Node, a_Value, a_Data);
    Save();
    return true;
}

bool TRttFileHelper::DeleteNode(const String& a_Node)
{
    if (!EnsureLoaded()) return false;
    f_IniFile->EraseSection(a_Node);
    Save();
    return true;
}

bool TRttFileHelper::DeleteValue(const String& a_Node, const String& a_Value)
{
    if (!EnsureLoaded()) return false;
    f_IniFile->DeleteKey(a_Node, a_Value);
    Save();
    return true;
}

// [SECTION] posting ------------------------------------------------------------------------------

std::vector<String> TRttFileHelper::WithBeta(std::vector<String> args) const
{
    if (f_IsBeta) args.push_back(u"/beta");
    return args;
}

bool TRttFileHelper::RunUpdater(const std::vector<String>& args, bool mayUseHook)
{
    if (!rtl::FileExists(f_UpdaterPath)) return false;
    // Pending changes are saved before either way of starting. With nothing pending this returns
    // without releasing the file, hence the ReleaseFile calls here and in some callers.
    SaveRttFile();
    if (mayUseHook && f_SpecialRunApp) {
        f_SpecialRunApp(f_UpdaterPath, args);
        return true;
    }
    // The program's path leads the argument vector here, whereas the hook gets it separately.
    std::vector<String> argv{f_UpdaterPath};
    argv.insert(argv.end(), args.begin(), args.end());
    RunAndWait(argv, 0, 1); // started hidden, not waited for
    ReleaseFile();
    return false;
}

void TRttFileHelper::PostDayActive()
{
    if (RunUpdater(WithBeta({u"/" + f_ProductStr, u"/dayactive"}), true)) ReleaseFile();
}

void TRttFileHelper::PostDayActiveEx() { RunUpdater(WithBeta({u"/" + f_ProductStr, u"/user", u"/dayactive"}), true); }

void TRttFileHelper::PostDayUser()
{
    // True means that the hook ran, and on that way RunUpdater has not released the file itself.
    if (RunUpdater(WithBeta({u"/" + f_ProductStr, u"/dayuser"}), true)) ReleaseFile();
}

void TRttFileHelper::PostUser() { RunUpdater(WithBeta({u"/" + f_ProductStr, u"/user"}), true); }

void TRttFileHelper::PostMonthActive(int a_Days)
{
    RunUpdater({u"/a", f_ProductStr + MajorVersion(f_Ver), u"/p", f_PrType, u"/v", f_Ver, u"/d", rtl::IntToStr(a_Days)},
               false);
}

void TRttFileHelper::PostUserEx(int a_Days, const String& a_Product)
{
    RunUpdater(WithBeta({u"/a", a_Product, u"/p", f_PrType, u"/v", f_Ver, u"/d", rtl::IntToStr(a_Days),
                         u"/" + f_ProductStr, u"/user"}),
               false);
}

String TRttFileHelper::PostUninstallV2()
{
    // A usable time in the install ini supplies cidate and sets nrt=1; otherwise the object's own
    // current date goes out with nrt=0.
    const String v2 = ReadInstallIniTime();
    if (!v2.empty())
        return u"cidate=" + v2 + u"&fidate=" + FirstInstall() + u"&hx=" + GetTotalHXData() + u"&nrt=1";
    return u"cidate=" + CurrentInstall() + u"&fidate=" + FirstInstall() + u"&hx=" + GetTotalHXData() + u"&nrt=0";
}

String TRttFileHelper::PostUninstall()
{
    return u"cidate=" + CurrentInstall() + u"&fidate=" + FirstInstall() + u"&undate=" + RttToday() + u"&hx=" +
           GetTotalHXData();
}

} // namespace foundation
