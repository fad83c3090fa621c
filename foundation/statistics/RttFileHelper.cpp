// The statistics file and its registry copy: set-up, loading, install dates and saving. The
// counters and the posting are in RttCounters.cpp.

#include "foundation/statistics/RttFileHelper.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/crypto/Des.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/statistics/RttInternal.h"
#include "foundation/sysinfo/FileVersion.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/Streams.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace foundation {

namespace {

// Loads an enciphered ini into f_IniFile, fills the object's fields from it and writes it back
// when a save is due. The constructor runs SetupProduct for the product's details and the file,
// then ReadRttRegistry for install dates from the registry, then SaveRttFile, which writes and
// drops the ini. Later calls go through EnsureLoaded, which runs SetupProduct again and so
// replaces counters and dates held in the object; changes belong between it and Save. Once
// f_IsError is set, nothing here clears it: loading and saving stop, while the registry dates can
// still be read and written.
std::mutex g_folderLock;
// Read and written under g_folderLock; empty stands for the executable's own folder.
String g_programFolder;

constexpr int datesTextLength = 20;   // two "yyyy-mm-dd"
constexpr int datesCipherLength = 48; // the DES text form of 20 characters
constexpr const char16_t* v2Prefix = u"V2-";

// The value of a registry string as text, whatever its type; empty when it cannot be read.
String readValueText(TRegistry& reg, const String& name)
{
    try {
        if (!reg.ValueExists(name)) return {};
        const TRegDataType type = reg.GetDataType(name);
        if (type == rdString || type == rdExpandString) return reg.ReadString(name);
        // Values that are not strings, such as numbers, are turned into text instead of being
        // refused.
        return reg.GetDataAsString(name, false);
    } catch (const std::exception&) {
        return {};
    }
}

// A string value of a key opened read-only; empty on any failure.
String readRegistryString(win::HKEY root, const String& key, const String& name, win::REGSAM view = 0)
{
    try {
        // The view is added to the read access and picks the 32-bit or 64-bit side of the
        // registry; 0 leaves the system's default.
        TRegistry reg(win::KEY_READ | view);
        reg.SetRootKey(root);
        if (!reg.OpenKeyReadOnly(key)) return {};
        return readValueText(reg, name);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// [SECTION] shared helpers -------------------------------------------------------------------

String RttFileKey() { return DeploymentSettings()->RttFileKey; }

// The result has ten characters, which the registry form relies on: it joins two dates and splits
// them again at position 10.
String RttToday() { return rtl::FormatDateTime(u"yyyy-mm-dd", rtl::Now()); }

namespace rtt {

String FindFileNoCase(const String& folder, const String& name)
{
    const String exact = rtl::IncludeTrailingPathDelimiter(folder) + name;
    if (rtl::FileExists(exact)) return exact;
    // The product's own files are spelt differently in different places ("Lang.dat", "lang.dat").
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception, and the
    // answer is then empty. Among several spellings, the first in directory order wins.
    for (const auto& entry : std::filesystem::directory_iterator(rtl::ToSysPath(folder), ec)) {
        const String candidate = rtl::Utf8ToString(entry.path().filename().string());
        if (rtl::SameText(candidate, name) && entry.is_regular_file(ec))
            return rtl::IncludeTrailingPathDelimiter(folder) + candidate;
    }
    return {};
}

// Sets day and month only when it answers true; infinite and not-a-number values are refused too.
// The texts serve as section names: 17 May 2024 gives "2024-05-17" and "2024-05".
bool FormatDay(rtl::TDateTime value, String& day, String& month)
{
    // Dates outside the calendar the files use cannot be formatted.
    if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return false;
    day = rtl::FormatDateTime(u"yyyy-mm-dd", value);
    month = rtl::FormatDateTime(u"yyyy-mm", value);
    return true;
}

} // namespace rtt

bool GetRttProductRow(TPelkoProduct product, TRttProductRow& row)
{
    // The row stays untouched for another product, and the constructor then stops with f_IsError
    // set.
    if (product != ipTSL) return false;
    row.ProductStr = u"tsl";
    row.FileName = u"Vexa Tessaly/TSLRtt.ept";
    row.RegRoot = win::HKEY_CURRENT_USER;
    row.MainExeName = u"TessalyApp.exe";
    row.PelkoRegPath = u"SOFTWARE\\Vexa Tessaly";
    row.UnistallRegPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa Tessaly_is1";
    row.InstallFileName = u"Vexa/Install.ini";
    row.Is64Product = false;
    row.DefaultPr = u"vexa";
    row.UpdaterName = u"TSLUpdater.exe";
    return true;
}

// An object takes the folder once, in its constructor, so a change here reaches only objects made
// later.
void SetRttProgramFolder(const String& folder)
{
    std::lock_guard guard(g_folderLock);
    g_programFolder = folder.empty() ? String() : rtl::IncludeTrailingPathDelimiter(folder);
}

namespace {

String programFolder()
{
    // The text is copied while the lock is held, so a change from another thread cannot disturb
    // the caller.
    std::lock_guard guard(g_folderLock);
    return g_programFolder.empty() ? rtl::ExeFolder() : g_programFolder;
}

} // namespace

// [SECTION] construction ---------------------------------------------------------------------

TRttFileHelper::TRttFileHelper(TPelkoProduct a_Product, bool a_IsBeta, const String& a_Ver, const String& a_Pr)
{
    f_Is64OS = IsWin64();
    f_Product = a_Product;
    f_Ver = a_Ver;
    f_PrType = a_Pr;
    f_IsBeta = a_IsBeta;

    const String roaming = GetSpecialFolder(CSIDL_APPDATA);
    const String common = GetSpecialFolder(CSIDL_COMMON_APPDATA);
    const String local = GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    // One missing folder is enough for the error state, although SetupProduct still works out the
    // version and the partner code.
    if (roaming.empty() || common.empty() || local.empty()) f_IsError = true;
    f_AppData = roaming.empty() ? String() : rtl::IncludeTrailingPathDelimiter(roaming);
    f_ProgramData = rtl::ExcludeTrailingPathDelimiter(common);
    f_Local = local.empty() ? String() : rtl::IncludeTrailingPathDelimiter(local);
    f_AppliconPath = programFolder();

    if (!GetRttProductRow(a_Product, FRow)) {
        f_IsError = true;
        return;
    }
    // The order matters: the file's dates must be in place before the registry is read, because
    // the registry normally fills only the empty ones. The save comes last to store the merged
    // dates. As f_NeedSave starts out true, it also creates the file on a first run.
    SetupProduct(FRow);
    ReadRttRegistry();
    SaveRttFile();
}

// SaveRttFile returns early when nothing is pending, so the ini is dropped here as well. The
// header only declares TSafeIniFile, so the destructor has to stand where the full type is known.
TRttFileHelper::~TRttFileHelper()
{
    SaveRttFile();
    f_IniFile.reset();
}

// Runs in the constructor and again after each release of the file. The version and partner code
// are looked up only while empty and so keep their first value; the registry details and the
// file's fields are read anew.
void TRttFileHelper::SetupProduct(const TRttProductRow& row)
{
    f_ProductStr = row.ProductStr;
    f_FileName = row.FileName;
    f_RegRoot = row.RegRoot;
    f_MainExeName = row.MainExeName;
    f_PelkoRegPath = row.PelkoRegPath;
    f_UnistallRegPath = row.UnistallRegPath;
    f_InstallFileName = row.InstallFileName;
    f_IsNewUser = false;
    f_NewUserType = 0;
    f_Is64Product = row.Is64Product;
    // The 64-bit view is asked for only when both the product and the system are 64-bit.
    const win::REGSAM view = f_Is64Product && f_Is64OS ? win::KEY_WOW64_64KEY : 0;

    if (f_Ver.empty()) {
        // Three sources in turn, each asked only while the version is still empty: the main
        // executable, the uninstall key, the product key.
        const String exe = f_AppliconPath + f_MainExeName;
        if (rtl::FileExists(exe)) f_Ver = GetFileInfoItemEx(exe, 3, u"Unknown");
        if (f_Ver.empty()) f_Ver = readRegistryString(win::HKEY_LOCAL_MACHINE, f_UnistallRegPath, u"DisplayVersion", view);
        if (f_Ver.empty()) f_Ver = readRegistryString(f_RegRoot, f_PelkoRegPath, u"Version", view);
    }

    if (f_PrType.empty()) {
        const String langDat = rtt::FindFileNoCase(f_AppliconPath, u"lang.dat");
        if (!langDat.empty()) {
            qv::TSafeIniFile ini;
            ini.LoadFromFile(langDat);
            f_PrType = rtl::Trim(ini.ReadString(u"CusLan", u"pr", u""));
        }
        if (f_PrType.empty()) f_PrType = row.DefaultPr;
    }

    try {
        TRegistry reg(win::KEY_READ | view);
        reg.SetRootKey(f_RegRoot);
        if (reg.OpenKeyReadOnly(f_PelkoRegPath)) {
            f_InstallSource = readValueText(reg, u"insur");
            // A new user is one without the product key, without "Upgrade", or with an "Upgrade"
            // other than "yes" in any case. A registry error counts the same way.
            if (reg.ValueExists(u"Upgrade")) {
                const bool upgraded = rtl::SameText(readValueText(reg, u"Upgrade"), u"yes");
                f_IsNewUser = !upgraded;
                if (upgraded) f_NewUserType = 2;
            } else {
                f_IsNewUser = true;
            }
        } else {
            f_IsNewUser = true;
        }
    } catch (const std::exception&) {
        f_IsNewUser = true;
    }

    if (f_IsNewUser && !f_Ver.empty()) {
        const String installIni = f_ProgramData + u"/" + f_InstallFileName;
        if (rtl::FileExists(installIni)) {
            qv::TSafeIniFile ini;
            ini.LoadFromFile(installIni);
            const String key = f_ProductStr + MajorVersion(f_Ver);
            if (ini.ValueExists(u"Uninstall", key) && ini.ReadInteger(u"Uninstall", key, 0) == 1) {
                f_IsNewUser = false;
                f_NewUserType = 1;
            }
        }
    }

    // Must follow both new-user checks, because the fallback depends on their final result.
    if (f_InstallSource.empty()) f_InstallSource = f_IsNewUser ? u"other" : u"old";
    f_UpdaterPath = f_AppliconPath + row.UpdaterName;

    if (f_Local.empty() || !rtl::DirectoryExists(f_Local)) {
        f_IsError = true;
        return;
    }
    // The path is built afresh at each load, as CheckRttFolder may change it in place.
    f_FilePath = f_Local + f_FileName;
    CheckRttFolder(f_FilePath);

    if (rtl::FileExists(f_FilePath)) {
        try {
            auto bytes = rtl::ReadFileBytes(f_FilePath);
            if (!bytes) throw rtl::Exception(u"Stream read error");
            // The enciphered bytes are copied before the next line moves them away; SaveRttFile
            // compares its result with them.
            f_SavedBytes = *bytes;
            rtl::TMemoryStream cipher(std::move(*bytes));
            rtl::TMemoryStream plain;
            DecryptStreamDes(&cipher, &plain, RttFileKey());
            auto ini = std::make_unique<qv::TSafeIniFile>();
            plain.SetPosition(0);
            ini->LoadFromStream(plain);
            // A load error is reported through this field, so it is turned into an exception to
            // take the same way out as a failed read.
            if (ini->LoadSaveFile_LastError != 0) throw rtl::Exception(u"Invalid statistics file");
            f_IniFile = std::move(ini);
        } catch (const std::exception&) {
            f_IsError = true;
            f_IniFile.reset();
        }
    } else {
        // No file yet is not an error: an empty ini is used, and the first successful save creates
        // the file.
        f_IniFile = std::make_unique<qv::TSafeIniFile>();
    }

    if (f_IsError || !f_IniFile) return;
    qv::TSafeIniFile& ini = *f_IniFile;
    f_FirstInstall = ini.ReadString(u"Install", u"FirstInstallDate", u"");
    f_CurrentInstall = ini.ReadString(u"Install", u"CurInstallDate", u"");
    const String firstV2 = ini.ReadString(u"Install", u"FirstInstallDateV2", u"");
    // A date of the newer kind takes precedence over FirstInstallDate and switches the object to
    // the newer form.
    if (!firstV2.empty()) {
        f_FirstInstall = firstV2;
        f_IsV2InstallTime = true;
    }
    f_ContinMonths = ini.ReadInteger(u"Continue", u"Use_ContinMonths", 0);
    f_ContinFirstDate = ini.ReadString(u"Continue", u"Use_ContinFirstDate", u"");
    f_PromClickCount = ini.ReadInteger(u"Continue", u"Use_PromClickCount", 0);
    f_PromClickDate = ini.ReadString(u"Continue", u"Use_PromClickDate", u"");
    f_DayActive = ini.ReadFloat(u"Main", u"LastDay_DayActive_" + f_Ver, 0);
}

void TRttFileHelper::CheckRttFolder(String& path)
{
    const String folder = rtl::ExtractFileDir(path);
    if (folder.empty() || folder == u"/") {
        path = u"./" + path;
    } else {
        try {
            qv::ForceFolderRetry(folder);
        } catch (const std::exception&) {
            // A folder that cannot be made shows up as a failed save.
        }
    }
    struct stat st{};
    const std::string sysPath = rtl::ToSysPath(path);
    // Adds the owner's write permission to a read-only file and keeps its other mode bits.
    if (stat(sysPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(sysPath.c_str(), st.st_mode | S_IWUSR);
}

// [SECTION] registry copy of the install dates ------------------------------------------------

void TRttFileHelper::ReadRttRegistry()
{
    // Remembers what the file said, because the registry prefix below may set the flag.
    const bool wasV2 = f_IsV2InstallTime;
    String value = readRegistryString(f_RegRoot, f_PelkoRegPath, u"RttData");
    if (!value.empty()) {
        if (rtl::StartsStr(v2Prefix, value)) {
            f_IsV2InstallTime = true;
            value.erase(0, 3);
        }
        String dates;
        // Either 48 characters, or 96 of which the first 48 hold the dates. A value of another
        // length is ignored.
        if (value.size() == datesCipherLength) dates = value;
        else if (value.size() == 2 * datesCipherLength) dates = value.substr(0, datesCipherLength);
        if (!dates.empty()) {
            const String plain = DecryptStringDes(dates, RttFileKey());
            if (plain.size() == datesTextLength) {
                // "2023-01-052024-06-01" splits into first install 2023-01-05 and current install
                // 2024-06-01.
                const String first = plain.substr(0, 10), current = plain.substr(10, 10);
                // When only the registry has the newer form, its dates replace those of the file.
                // In the other cases the file wins and the registry fills the gaps.
                if (!wasV2 && f_IsV2InstallTime) {
                    f_FirstInstall = first;
                    f_CurrentInstall = current;
                } else {
                    if (f_FirstInstall.empty()) f_FirstInstall = first;
                    if (f_CurrentInstall.empty()) f_CurrentInstall = current;
                }
            }
        }
    }
    // Puts the merged dates into the loaded ini only; the constructor's save writes them out.
    if (!f_IsError) SaveInstallDates();
}

void TRttFileHelper::WriteRttRegistry()
{
    try {
        TRegistry reg;
        reg.SetRootKey(f_RegRoot);
        if (!reg.OpenKey(f_PelkoRegPath, true)) return;
        // Both dates must be present, as the reader accepts exactly 20 characters. The filled-in
        // dates also stay in the object.
        if (f_CurrentInstall.empty()) f_CurrentInstall = RttToday();
        if (f_FirstInstall.empty()) f_FirstInstall = RttToday();
        reg.WriteString(u"RttData", (f_IsV2InstallTime ? String(v2Prefix) : String()) +
                                        EncryptStringDes(f_FirstInstall + f_CurrentInstall, RttFileKey()));
    } catch (const std::exception&) {
        // The registry copy is a convenience; the file keeps the dates.
    }
}

void TRttFileHelper::SaveInstallDates()
{
    // Changes the loaded ini without writing the file, so a Save has to follow. The flag picks the
    // key for the first date, and the entry under the other key is left as it is.
    if (!f_IniFile || f_IsError) return;
    if (!f_FirstInstall.empty())
        f_IniFile->WriteString(u"Install", f_IsV2InstallTime ? u"FirstInstallDateV2" : u"FirstInstallDate", f_FirstInstall);
    if (!f_CurrentInstall.empty()) f_IniFile->WriteString(u"Install", u"CurInstallDate", f_CurrentInstall);
}

// [SECTION] saving and loading -----------------------------------------------------------------

void TRttFileHelper::SaveRttFile()
{
    // Returning here does not release the ini; with nothing pending it stays loaded.
    if (f_IsError || !f_NeedSave || !f_IniFile) return;
    try {
        rtl::TMemoryStream plain;
        f_IniFile->SaveToStream(plain);
        rtl::TMemoryStream cipher;
        EncryptStreamDes(&plain, &cipher, RttFileKey());
        const auto* data = static_cast<const uint8_t*>(cipher.Memory());
        rtl::Bytes bytes(data, data + cipher.Size());
        // The file already holds these bytes: writing them again (flushed to the disk) is a
        // start's slowest step.
        if (bytes == f_SavedBytes && rtl::FileExists(f_FilePath)) {
            f_NeedSave = false;
        } else if (rtl::WriteFileAtomic(f_FilePath, bytes.data(), bytes.size())) {
            // Written beside and renamed over the old file: a crash or a full disk keeps the old one.
            f_NeedSave = false;
            f_SavedBytes = std::move(bytes);
        }
    } catch (const std::exception&) {
        // f_NeedSave stays set.
    }
    // Dropped after a failed write too. The next EnsureLoaded reads the file from the disk again.
    f_IniFile.reset();
}

bool TRttFileHelper::EnsureLoaded()
{
    // FRow keeps the product's row for this repeated set-up. After an error no new attempt is
    // made.
    if (!f_IsError && !f_IniFile) SetupProduct(FRow);
    return !f_IsError && f_IniFile;
}

void TRttFileHelper::Save()
{
    // The change must already be in f_IniFile. Afterwards the pointer is empty, and references
    // taken from it are no longer valid.
    f_NeedSave = true;
    SaveRttFile();
}

// Drops the ini without saving, so unsaved changes in it are lost.
void TRttFileHelper::ReleaseFile() { f_IniFile.reset(); }

// [SECTION] install dates ------------------------------------------------------------------------

String TRttFileHelper::GetDate(int index)
{
    try {
        switch (index) {
        // Today is only the answer here; the empty field is not filled.
        case 0: return f_FirstInstall.empty() ? RttToday() : f_FirstInstall;
        case 1: return f_CurrentInstall.empty() ? RttToday() : f_CurrentInstall;
        case 3: return f_IsV2InstallTime ? f_FirstInstall : String();
        case 4: return ReadInstallIniTime();
        default: return RttToday();
        }
    } catch (const std::exception&) {
        return u"0";
    }
}

String TRttFileHelper::MajorVersion(const String& version)
{
    const size_t dot = version.find(u'.');
    // An empty version gives an empty text, since substr allows a start at the very end.
    if (dot == String::npos || dot == 0) return version.substr(0, 1);
    return version.substr(0, dot);
}

bool TRttFileHelper::MajorVersionDiffers(const String& a, const String& b)
{
    // Without a dot the whole text is compared: "10" and "10.2" agree, while "9.9" and "10.0"
    // differ.
    auto major = [](const String& v) { return v.substr(0, v.find(u'.')); };
    auto fold = [](String s) {
        for (char16_t& c : s)
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        return s;
    };
    return fold(major(a)) != fold(major(b));
}

bool TRttFileHelper::IsV2TimeText(const String& text)
{
    // The length is tested first, so the two positions are sure to exist.
    return text.size() == 19 && text[4] == u'-' && text[7] == u'-';
}

String TRttFileHelper::ReadInstallIniTime()
{
    try {
        const String path = f_ProgramData + u"/" + f_InstallFileName;
        if (f_ProgramData.empty() || !rtl::FileExists(path)) return {};
        qv::TSafeIniFile ini;
        ini.LoadFromFile(path);
        const String value = ini.ReadString(u"Install", f_ProductStr + MajorVersion(f_Ver) + u"_time", u"");
        return IsV2TimeText(value) ? value.substr(0, 10) : String();
    } catch (const std::exception&) {
        return {};
    }
}

void TRttFileHelper::WriteInstallDate(bool a_IsBigUpdate)
{
    // Loading first keeps the dates set below from being overwritten. The answer is not used,
    // because the registry copy is written even when the file cannot be.
    EnsureLoaded();
    try {
        const String ownVersion = GetFileInfoItem(rtl::ParamStr0(), 3, u"Unknown");
        // Compares the running program's version with f_Ver. A minor step such as 10.1 to 10.2
        // keeps the current date unless one of the other conditions holds.
        if (a_IsBigUpdate || f_Ver.empty() || f_CurrentInstall.empty() || MajorVersionDiffers(ownVersion, f_Ver))
            f_CurrentInstall = RttToday();
    } catch (const std::exception&) {
        // A failure while comparing versions counts as a new install.
        f_CurrentInstall = RttToday();
    }
    if (f_FirstInstall.empty()) {
        const win::REGSAM view = f_Is64Product && f_Is64OS ? win::KEY_WOW64_64KEY : 0;
        const String raw = readRegistryString(win::HKEY_LOCAL_MACHINE, f_UnistallRegPath, u"InstallDate", view);
        String date;
        // "20240309" becomes "2024-03-09"; a text of another length is not used.
        if (raw.size() == 8) date = raw.substr(0, 4) + u"-" + raw.substr(4, 2) + u"-" + raw.substr(6, 2);
        // The current date has been settled above and is never empty here, so it can stand in for
        // the first one.
        f_FirstInstall = date.empty() ? f_CurrentInstall : date;
    }
    WriteRttRegistry();
    if (!f_IsError) {
        // The dates go into the ini before Save, which writes it and lets it go.
        SaveInstallDates();
        Save();
    }
}

void TRttFileHelper::WriteInstallDateV2(const String& a_Time)
{
    EnsureLoaded();
    try {
        if (IsV2TimeText(a_Time)) {
            f_IsV2InstallTime = true;
            f_CurrentInstall = a_Time.substr(0, 10);
            // The first date is replaced only when the file holds none of this kind, so repeated
            // installs keep the earliest one recorded.
            if (!f_IniFile || !f_IniFile->ValueExists(u"Install", u"FirstInstallDateV2")) f_FirstInstall = f_CurrentInstall;
        } else {
            // The flag decides which key SaveInstallDates writes and whether the registry value
            // gets its prefix, so it is set before both.
            f_IsV2InstallTime = false;
            f_CurrentInstall = RttToday();
            if (!f_IniFile || !f_IniFile->ValueExists(u"Install", u"FirstInstallDate")) f_FirstInstall = f_CurrentInstall;
        }
    } catch (const std::exception&) {
    }
    WriteRttRegistry();
    if (!f_IsError) {
        SaveInstallDates();
        Save();
    }
}

} // namespace foundation
