#pragma once
// TRttFileHelper: the usage statistics of one of the maker's products on this machine - install
// dates, feature use by day and month, continuous-use months and promotion clicks - kept in an
// encrypted ini file (".ept": the UTF-16 ini text in the DES stream form) with a copy of the
// install dates in the product's registry key (value "RttData"). It also works out the product's
// version, partner code and install source and whether the user is new, and posts activity by
// starting the product's updater program with an argument vector.
//
// Folders: the statistics file lies under the local application-data folder, the maker's
// "Vexa/Install.ini" under the all-users application-data folder (both from the application
// folders, which tests point into a temporary tree); the main executable and the updater are
// looked for in the program's folder (SetRttProgramFolder for tests). The DES key text is the
// deployment setting [Statistics] RttKey.
//
// The statistics file is always rewritten beside and renamed over the old one, so a failed save
// never leaves a damaged file. No failure is reported: a missing folder or a file that cannot be
// read or deciphered sets f_IsError, and the object then leaves the file alone for its life.
// One thread at a time uses an object.

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/registry/Registry.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {
class TSafeIniFile;
}

namespace foundation {

using rtl::String;

// The maker's products. The values between ipNull and ipTSL name the maker's other products,
// whose rows this program does not carry; an object for one of them sets f_IsError.
enum TPelkoProduct : int { ipNull = 0, ipTSL = 18 };

// Replaces starting the updater: the program's path and its arguments.
using TSpecialRunApp = std::function<void(const String& a_File, const std::vector<String>& a_Params)>;

// One product's row.
struct TRttProductRow {
    String ProductStr;      // product code
    String FileName;        // statistics file, relative to its folder
    win::HKEY RegRoot{};    // root of the product key
    String MainExeName;     // main executable in the program's folder
    String PelkoRegPath;    // product key
    String UnistallRegPath; // uninstall key under HKEY_LOCAL_MACHINE
    String InstallFileName; // install-information ini under the all-users data folder
    bool Is64Product{false};
    String DefaultPr;       // partner code when none is found
    String UpdaterName;     // updater program in the program's folder
};

// The row of a product; false for a product without one.
bool GetRttProductRow(TPelkoProduct product, TRttProductRow& row);

// The program folder the helper looks in (with trailing delimiter); empty: the executable's own.
void SetRttProgramFolder(const String& folder);

class TRttFileHelper : public rtl::TObject {
public:
    // An empty a_Ver or a_Pr is worked out (main executable, registry, "lang.dat").
    TRttFileHelper(TPelkoProduct a_Product, bool a_IsBeta, const String& a_Ver, const String& a_Pr);
    // Saves pending changes.
    ~TRttFileHelper() override;

    TPelkoProduct Product() const { return f_Product; }
    const String& Ver() const { return f_Ver; }
    const String& PrType() const { return f_PrType; }
    bool IsNewUser() const { return f_IsNewUser; }
    int NewUserType() const { return f_NewUserType; }
    int ContinMonths() const { return f_ContinMonths; }
    const String& ContinFirstDate() const { return f_ContinFirstDate; }
    int PromClickCount() const { return f_PromClickCount; }
    const String& PromClickDate() const { return f_PromClickDate; }
    const String& InstallSource() const { return f_InstallSource; }
    const TSpecialRunApp& SpecialRunApp() const { return f_SpecialRunApp; }
    void SetSpecialRunApp(TSpecialRunApp value) { f_SpecialRunApp = std::move(value); }

    // Dates by index: 0 first install (today when empty), 1 current install (today when empty),
    // 3 the first install date of the newer source (empty otherwise), 4 ReadInstallIniTime;
    // any other index today.
    String GetDate(int index);
    String FirstInstall() { return GetDate(0); }
    String CurrentInstall() { return GetDate(1); }
    String FirstInstallV2() { return GetDate(3); }
    String CurrentInstallV2() { return GetDate(4); }

    // Record an install: today (or on a big update / another major version) as the current date.
    void WriteInstallDate(bool a_IsBigUpdate);
    // Record an install at a time "yyyy-mm-dd hh:nn:ss" of the newer source (today otherwise).
    void WriteInstallDateV2(const String& a_Time);

    // [SECTION] feature use (N = 0..9)
    void WritePointUse(int a_Flag, rtl::TDateTime a_Date);
    void WritePointUse(int a_Flag);
    std::vector<std::pair<String, String>> GetDayHXData(); // day -> 10 flags of unposted use, in file order
    void SetDayHXSended(const String& a_Day, const String& a_Hx);
    void CleanLastDayHXData();
    std::vector<std::pair<String, String>> GetMonthHXData(); // month -> values, in file order
    void CleanMonthHXData(const String& a_Month);
    String GetTotalHXData();
    void CleanTotalHXData();

    // [SECTION] continuous use, promotion clicks, day activity
    bool CheckContinMonths();
    void IncContinMonths();
    void InitContinMonths();
    void SetPromClick();
    bool IsNeedPostDayActive();
    void WriteNewDayActive();

    // [SECTION] generic access
    String ReadString(const String& a_Node, const String& a_Value);
    bool WriteString(const String& a_Node, const String& a_Value, const String& a_Data);
    bool DeleteNode(const String& a_Node);
    bool DeleteValue(const String& a_Node, const String& a_Value);

    // [SECTION] posting through the updater
    void PostDayActive();
    void PostDayActiveEx();
    void PostDayUser();
    void PostUser();
    void PostMonthActive(int a_Days);
    void PostUserEx(int a_Days, const String& a_Product);
    String PostUninstall();
    String PostUninstallV2();

    // [SECTION] helpers with fixed rules
    // The text before the first "." ("10" for "10.2.0.5"); its first character when it has no "."
    // or begins with one ("U" for "Unknown").
    static String MajorVersion(const String& version);
    // True when the major parts differ (basic Latin letters folded).
    static bool MajorVersionDiffers(const String& a, const String& b);
    // "yyyy-mm-dd hh:nn:ss": 19 characters with "-" at positions 5 and 8.
    static bool IsV2TimeText(const String& text);
    String ReadInstallIniTime();

    // [SECTION] state, readable by callers and tests
    TPelkoProduct f_Product{ipNull};
    String f_ProductStr;
    bool f_Is64Product{false};
    bool f_Is64OS{false};
    String f_Ver;
    bool f_IsBeta{false};
    bool f_IsNewUser{false};
    int f_NewUserType{0}; // 0 new, 1 re-installed after an uninstall of the same major version, 2 upgraded
    String f_PrType;
    String f_FirstInstall;   // "yyyy-mm-dd"
    String f_CurrentInstall; // "yyyy-mm-dd"
    int f_ContinMonths{0};
    String f_ContinFirstDate;
    int f_PromClickCount{0};
    String f_PromClickDate;
    String f_InstallSource;
    bool f_IsError{false};
    String f_ProgramData;  // all-users application data, no trailing delimiter
    String f_Local;        // local application data, with trailing delimiter
    String f_AppData;      // roaming application data, with trailing delimiter
    String f_AppliconPath; // the program's folder, with trailing delimiter
    String f_MainExeName;
    String f_InstallFileName;
    String f_FileName;
    String f_FilePath;
    String f_UnistallRegPath;
    String f_PelkoRegPath;
    win::HKEY f_RegRoot{win::HKEY_LOCAL_MACHINE};
    std::unique_ptr<qv::TSafeIniFile> f_IniFile; // the deciphered statistics file while loaded
    bool f_NeedSave{true};
    rtl::Bytes f_SavedBytes; // the file as read or last written: the same bytes are not written again
    rtl::TDateTime f_DayActive{0};
    TSpecialRunApp f_SpecialRunApp;
    String f_UpdaterPath;
    bool f_IsV2InstallTime{false};

private:
    void SetupProduct(const TRttProductRow& row);
    void CheckRttFolder(String& path);
    void ReadRttRegistry();
    void WriteRttRegistry();
    void SaveInstallDates();
    void SaveRttFile();
    bool EnsureLoaded();
    void Save(); // f_NeedSave, then SaveRttFile
    void ReleaseFile();
    // Starts the updater with the arguments (through f_SpecialRunApp when allowed and set).
    // Answers whether the hook ran.
    bool RunUpdater(const std::vector<String>& args, bool mayUseHook);
    std::vector<String> WithBeta(std::vector<String> args) const;

    TRttProductRow FRow;
};

// The DES key text of the statistics file and of "RttData" (the deployment setting).
String RttFileKey();
// Today as "yyyy-mm-dd".
String RttToday();

} // namespace foundation
