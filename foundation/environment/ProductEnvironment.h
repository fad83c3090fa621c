#pragma once
// The product-wide helpers: where the product keeps its data, which version of it is installed,
// how it was installed, whether its forms run scaled for a high-DPI screen, the statistics
// parameters of the product, and its main window.
//
// Folders follow the application folders (docs/settings.md), so tests point them into a tree
// of their own: the per-user data folder is the local application-data folder + "Vexa Tessaly/",
// the all-users data folder the all-users application-data folder + "Vexa Tessaly/".

#include "foundation/statistics/StatBridge.h"
#include "platform/rtl/String.h"
#include "platform/win/user/WinUser.h"

namespace foundation {

using rtl::String;

// [SECTION] folders and versions
String GetUserDataDir();   // with trailing delimiter
String GetCommonDataDir(); // with trailing delimiter
// The file version ("%d.%d.%d.%d" of the fixed block) of "TessalyApp.exe" in the folder (empty:
// the program's own folder); "4.0.0.0" when the file is missing or has no version information.
String GetMainExeVersion(const String& folder = {});
// [CusLan] Name of "Lang.dat" in the folder (empty: the program's folder); empty when missing.
String GetCustomLanguage(const String& folder = {});
// The current user's product key value "insur"; "other" when missing, empty or unreadable.
String ReadInstallSource();
// 2 when "Install.ini" marks an earlier generation (1..count-1) as installed, else 1 when it
// marks the generation `count` as uninstalled, else 0.
int GetInstallState(int count);

// [SECTION] DPI: all or nothing - with the flag on every scaled size is doubled
bool IsDpiScaled();
void SetDpiScaled(bool value);
float GetDpiScale(); // 2.0 with the flag on, else 1.0
// value x factor, rounded half to even (the platform's rounding).
int ScaleValueByDpi(int value);

// What ScaleFormByDpi needs of a form: the class library's proportional scaling.
class IDpiScalableForm {
public:
    virtual void ScaleBy(int M, int D) = 0;

protected:
    ~IDpiScalableForm() = default;
};

// The frame values ScaleFormSkinByDpi scales, in the order it scales them. Each is written
// through the frame's own setter, so the frame re-applies itself.
enum class TFormSkinDpiValue {
    EllipseWidth, EllipseHeight,
    PicShadowBottom, PicShadowLeft, PicShadowRight, PicShadowTop,
    ShadowFrameBottom, ShadowFrameLeft, ShadowFrameRight, ShadowFrameTop,
};
class IDpiScalableFormSkin {
public:
    virtual int GetDpiValue(TFormSkinDpiValue which) = 0;
    virtual void SetDpiValue(TFormSkinDpiValue which, int value) = 0;

protected:
    ~IDpiScalableFormSkin() = default;
};

// With the flag on and a form given: ScaleBy(200, 100).
void ScaleFormByDpi(IDpiScalableForm* form);
// With the flag on and a frame given: each value of TFormSkinDpiValue scaled, in that order.
void ScaleFormSkinByDpi(IDpiScalableFormSkin* formSkin);

// [SECTION] statistics
// Fills the product's statistics parameters (a usage-statistics helper gives version and
// partner code); True.
bool FillStatSettings(TStatParamRec& rec);
// "https://" + the deployment's statistics host + "/iusage_v2.php".
String StatisticsEndpointUrl();

// [SECTION] windows
// The product's main window ("TMainBox", "Vexa Tessaly"): the cached handle while it names a
// window, else a top-level window, else such a child of a top-level window or of its
// "SHELLDLL_DefView" child; nil when none.
win::HWND FindMainWindow();

// [SECTION] start-up
// Points the log at "Logs/<program>.log" under the per-user data folder and hands the language
// files the per-user data folder.
void InitProductEnvironment();

} // namespace foundation
