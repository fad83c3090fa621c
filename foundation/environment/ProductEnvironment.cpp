/*
 * Answers product-wide questions from special folders, file version data, ini files, the registry
 * and the window list. The two data-folder getters feed the rest: GetInstallState derives its path
 * from the all-users folder, while FillStatSettings and InitProductEnvironment build on the
 * per-user one. Missing input in the lookups becomes a fixed fallback instead of an error. The
 * state kept here is the DPI flag and the cached main-window handle, both atomics. The scaling
 * helpers read the flag when called, so it has to be set before a form is scaled.
 */
#include "foundation/environment/ProductEnvironment.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/lang/Language.h"
#include "foundation/log/Log.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/statistics/RttFileHelper.h"
#include "foundation/statistics/RttInternal.h"
#include "foundation/sysinfo/FileVersion.h"

#include <atomic>
#include <cmath>

namespace foundation {

namespace {

constexpr const char16_t* productFolderName = u"Vexa Tessaly";
constexpr const char16_t* productCaption = u"Vexa Tessaly";
constexpr const char16_t* productKey = u"SOFTWARE\\Vexa Tessaly";
constexpr const char16_t* mainExeName = u"TessalyApp.exe";
constexpr const char16_t* defaultMainExeVersion = u"4.0.0.0";
constexpr const char16_t* statisticsPath = u"/iusage_v2.php";
constexpr float dpiScaleFactor = 2.0f;
constexpr int productGeneration = 4;

std::atomic<bool> g_dpiScaled{false};
// A race on the cached handle only repeats the search.
std::atomic<win::HWND> g_mainWindow{nullptr};

// Gives an empty text when the base folder is unknown, which GetInstallState tests for, rather
// than a path made of the product name alone.
String folderBelow(int csidl)
{
    const String base = GetSpecialFolder(csidl);
    if (base.empty()) return {};
    return rtl::IncludeTrailingPathDelimiter(base) + productFolderName + u"/";
}

String programFolderOr(const String& folder)
{
    return folder.empty() ? rtl::ExeFolder() : rtl::IncludeTrailingPathDelimiter(folder);
}

} // namespace

String GetUserDataDir() { return folderBelow(CSIDL_LOCAL_APPDATA); }

String GetCommonDataDir() { return folderBelow(CSIDL_COMMON_APPDATA); }

String GetMainExeVersion(const String& folder)
{
    const String exe = programFolderOr(folder) + mainExeName;
    if (!rtl::FileExists(exe)) return defaultMainExeVersion;
    const String version = GetFileInfoItemEx(exe, 3, u"");
    return version.empty() ? String(defaultMainExeVersion) : version;
}

String GetCustomLanguage(const String& folder)
{
    // The lookup ignores case, so a file stored as "lang.dat" is found too on a file system that
    // tells the two names apart.
    const String path = rtt::FindFileNoCase(programFolderOr(folder), u"Lang.dat");
    if (path.empty()) return {};
    qv::TSafeIniFile ini;
    ini.LoadFromFile(path);
    return ini.ReadString(u"CusLan", u"Name", u"");
}

String ReadInstallSource()
{
    try {
        TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        // ValueExists needs an open key, so it must stay behind the || that tests the opening.
        if (!reg.OpenKeyReadOnly(productKey) || !reg.ValueExists(u"insur")) return u"other";
        const String value = reg.ReadString(u"insur");
        return value.empty() ? String(u"other") : value;
    } catch (const std::exception&) {
        return u"other";
    }
}

int GetInstallState(int count)
{
    // "Install.ini" of the maker, in the parent of the product's all-users folder.
    const String common = GetCommonDataDir();
    if (common.empty()) return 0;
    // ExtractFilePath cuts after the last delimiter, so the trailing one has to go first:
    // ".../common/Vexa Tessaly/" becomes ".../common/", then ".../common/Vexa/Install.ini". With
    // the delimiter left on, the product's own folder would come back unchanged.
    const String path = rtl::ExtractFilePath(rtl::ExcludeTrailingPathDelimiter(common)) + u"Vexa/Install.ini";
    qv::TSafeIniFile ini;
    ini.LoadFromFile(path);
    bool earlier = false, uninstalled = false;
    // For count 4 this reads "install" for tsl3 to tsl1 and "uninstall" for tsl4 alone. A count
    // below 1 skips the loop and gives 0.
    for (int k = count; k >= 1; --k) {
        const String key = u"tsl" + rtl::IntToStr(k);
        if (k < count && ini.ReadInteger(u"install", key, 0) == 1) earlier = true;
        if (k == count && ini.ReadInteger(u"uninstall", key, 0) == 1) uninstalled = true;
    }
    // An earlier generation outranks the uninstall mark: with both present the result is 2.
    return earlier ? 2 : uninstalled ? 1 : 0;
}

// [SECTION] DPI --------------------------------------------------------------------------------

bool IsDpiScaled() { return g_dpiScaled.load(); }
void SetDpiScaled(bool value) { g_dpiScaled.store(value); }
float GetDpiScale() { return IsDpiScaled() ? dpiScaleFactor : 1.0f; }

// With factors 1.0 and 2.0 the product is already whole. The rounding would matter for a
// fractional factor: at 1.5, 3 gives 4.5 and then 4, while 5 gives 7.5 and then 8.
int ScaleValueByDpi(int value) { return int(std::nearbyint(double(value) * double(GetDpiScale()))); }

void ScaleFormByDpi(IDpiScalableForm* form)
{
    if (!IsDpiScaled() || !form) return;
    form->ScaleBy(int(std::lround(GetDpiScale() * 100)), 100);
}

void ScaleFormSkinByDpi(IDpiScalableFormSkin* formSkin)
{
    if (!IsDpiScaled() || !formSkin) return;
    // Each value is read back and overwritten, so a second pass over a frame that returns what was
    // set doubles again: 6, 12, 24.
    for (TFormSkinDpiValue which :
         {TFormSkinDpiValue::EllipseWidth, TFormSkinDpiValue::EllipseHeight, TFormSkinDpiValue::PicShadowBottom,
          TFormSkinDpiValue::PicShadowLeft, TFormSkinDpiValue::PicShadowRight, TFormSkinDpiValue::PicShadowTop,
          TFormSkinDpiValue::ShadowFrameBottom, TFormSkinDpiValue::ShadowFrameLeft, TFormSkinDpiValue::ShadowFrameRight,
          TFormSkinDpiValue::ShadowFrameTop})
        formSkin->SetDpiValue(which, ScaleValueByDpi(formSkin->GetDpiValue(which)));
}

// [SECTION] statistics -------------------------------------------------------------------------

String StatisticsEndpointUrl() { return u"https://" + DeploymentSettings()->StatisticsHost + statisticsPath; }

bool FillStatSettings(TStatParamRec& rec)
{
    TRttFileHelper helper(ipTSL, false, u"", u"");
    rec.pd = u"tsl";
    rec.app = u"tsl" + rtl::IntToStr(productGeneration);
    rec.CachePath = GetUserDataDir() + u"StatData/";
    rec.url = StatisticsEndpointUrl();
    rec.ver = helper.f_Ver;
    rec.pr = helper.f_PrType;
    // The same constant forms rec.app, so the name "tsl4" and the install state speak of the same
    // generation.
    rec.usr = GetInstallState(productGeneration);
    rec.insur = ReadInstallSource();
    rec.extparam.clear();
    return true;
}

// [SECTION] windows ----------------------------------------------------------------------------

win::HWND FindMainWindow()
{
    win::HWND cached = g_mainWindow.load();
    if (cached && win::IsWindow(cached)) return cached;
    cached = FindProductWindow(u"TMainBox", productCaption, true);
    // A failed search stores null, which makes the next call search again.
    g_mainWindow.store(cached);
    return cached;
}

// [SECTION] start-up ---------------------------------------------------------------------------

void InitProductEnvironment()
{
    // The folder getter is handed over as a function, while the log path below is worked out once,
    // here. A program "TessalyApp.exe" logs to "Logs/TessalyApp.log".
    SetUserDataDirFunc(&GetUserDataDir);
    SetLogFile(GetUserDataDir() + u"Logs/" + rtl::ChangeFileExt(rtl::ExtractFileName(rtl::ParamStr0()), u".log"));
}

} // namespace foundation
