#pragma once
// TTSLSettingsData: the in-memory model of the main product's user settings - boxes and their
// appearance, actions and hot keys, file organisation rules, layout, search, screenshots, widgets
// and the chosen language. It reads "Config.ini", "BoxConfig.ini" and "WidgetConfig.ini" of the
// product's per-user data folder and writes them back group by group (Save). Booleans are stored
// as "1" and "0" and read as integers (non-zero is True).
//
// Each field starts at the value a missing key gives (the value after construction); SetDefault
// assigns the product's reset values, which differ for a few fields (Organization_ShowNumber,
// Actions_SearchShowRecent, the hot keys). Hot keys are shortcut values: the virtual key in the
// low byte, plus 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt; 0 means none.
//
// Saving writes through TIniFile, which rewrites each file beside and renames it over the old
// one. Saving group 8 sends the statistics events 720..735 of the widget switches that changed.
//
// One process-wide instance, SettingsData, is made by CreateSettingsData at start-up (which also
// loads the desktop wallpaper into WallpaperPng) and freed by FreeSettingsData. Main thread only.

#include "foundation/settings/BoxAppearance.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {
class TSafeIniFile;
class TIniFile;
class TPngImage;
} // namespace qv

namespace foundation {

using rtl::String;

// One user-defined organisation type.
class TCustomTypeData : public rtl::TObject {
public:
    int CustomIndex{0};  // the number N of its keys
    String TypeName;     // display name
    String TypeBoxTitle; // the box that receives the type's files (a "BoxConfig.ini" section)
    String TypeExt;      // extension list, as for the built-in types
    bool TypeAddLink{false};
};

// Lists own their items.
using TBoxAppearanceList = std::vector<std::unique_ptr<TBoxAppearance>>;
using TCustomTypeList = std::vector<std::unique_ptr<TCustomTypeData>>;

class TTSLSettingsData : public rtl::TObject {
public:
    // SetDefault(false), then LoadIniData.
    TTSLSettingsData();
    ~TTSLSettingsData() override;

    void SetDefault(bool abSettings);
    void LoadIniData();
    // Re-reads the two box lists from freshly loaded files.
    void LoadBoxData();
    // Writes group AType (1..11; 0 writes 1..10). False when "Config.ini" cannot be written.
    bool Save(int AType);
    bool IsDefaultFont(const TBoxAppearance* aBoxItem) const;
    void BoxItemListSort();

    // [SECTION] the model, in the product's declaration order
    std::unique_ptr<TBoxNameComparer> BoxNameComparer;
    std::unique_ptr<TBoxNameComparer> WidgetsBoxNameComparer;
    String f_M_AllDesk{u"All"}; // display name of the "Box_All" box
    const String& M_AllDesk() const { return f_M_AllDesk; }

    bool FActions_HotKeys_ToggleOccupiedFlag{false};
    bool FActions_HotKeys_SearchOccupiedFlag{false};
    bool FActions_HotKeys_ParloOccupiedFlag{false};
    bool FActions_HotKeys_ScreenshotCapOccupiedFlag{false};
    bool FActions_HotKeys_ScreenshotCapFullOccupiedFlag{false};
    bool FActions_HotKeys_ScreenshotCapWindowOccupiedFlag{false};
    bool FActions_HotKeys_ScreenshotCapLongOccupiedFlag{false};
    bool FIsNewHotkey{false};
    bool FSettingByDoubleClick{false};
    bool FIconUnderLine{false};

    bool Guide_EnableTSL{true};
    bool Guide_StartUpEnableSearch{true};
    bool Guide_StartUpEnableParlo{true};

    int Appearance_ShowTitleInt{0};
    bool Appearance_RoundCoroner{true};
    bool Appearance_ShowBorder{false};
    bool Appearance_Translucent{false};
    bool Appearance_IconShadow{true};
    bool Appearance_ShowArrowIcon{true};
    bool Appearance_RollUpEdgeOfScreen{false};
    int Appearance_ContextMenuStyle{0};
    std::unique_ptr<TBoxAppearanceList> Appearance_BoxItemList;
    std::unique_ptr<TBoxAppearanceList> Appearance_WidgetsBoxItemList;

    bool Actions_EnableDoubleClick{true};
    bool Actions_RestoreShowIcons{true};
    int Actions_HotKeysName_PressHold{0x80C0}; // Alt + the key left of 1 on a US layout
    int Actions_HotKeysName_Toggle{0x8054};    // Alt+T
    int Actions_HotKeysName_Search{0x8053};    // Alt+S
    bool Actions_SearchShowRecent{true};
    bool Actions_SearchPinMini{true};
    bool Actions_SearchShowParlo{true};
    int Actions_HotKeysName_Parlo{0x8058};   // Alt+X
    int Actions_HotKeysName_Capture{0xC053}; // Ctrl+Alt+S; Ctrl+Alt+Q for a Polish interface
    int Actions_HotKeysName_CaptureFull{0};
    int Actions_HotKeysName_CaptureWindow{0};
    int Actions_HotKeysName_CaptureLong{0};
    int Actions_OpenFileType{0};
    bool Actions_ShowCreateBoxByDrawing{true};

    bool Organization_ShowNumber{true};
    bool Organization_EnableKeepNumMinutes{true};
    bool Organization_NotifyOrganize{true};
    String Organization_BaseTypeAppsBoxTitle;
    String Organization_BaseTypeAppsExt;
    bool Organization_BaseTypeAppsAddLink{true};
    String Organization_BaseTypeFolderBoxTitle;
    String Organization_BaseTypeDocumentsBoxTitle;
    String Organization_BaseTypeDocumentsExt;
    bool Organization_BaseTypeDocumentsAddLink{true};
    String Organization_BaseTypeImagesBoxTitle;
    String Organization_BaseTypeImagesExt;
    bool Organization_BaseTypeImagesAddLink{true};
    String Organization_BaseTypeVideosBoxTitle;
    String Organization_BaseTypeVideosExt;
    bool Organization_BaseTypeVideosAddLink{true};
    String Organization_BaseTypeMusicBoxTitle;
    String Organization_BaseTypeMusicExt;
    bool Organization_BaseTypeMusicAddLink{true};
    String Organization_BaseTypeCompressedFilesBoxTitle;
    String Organization_BaseTypeCompressedFilesExt;
    bool Organization_BaseTypeCompressedFilesAddLink{true};
    String Organization_BaseTypeExecutableFilesBoxTitle;
    String Organization_BaseTypeExecutableFilesExt;
    bool Organization_BaseTypeExecutableFilesAddLink{true};
    String Organization_BaseTypeWebLinksBoxTitle;
    String Organization_BaseTypeWebLinksExt;
    bool Organization_BaseTypeWebLinksAddLink{true};
    String Organization_BaseTypeOthersBoxTitle;
    std::unique_ptr<TCustomTypeList> Organization_BaseCustomTypeList;

    int Layout_AutoAdjustMent{1};
    bool Layout_AutoAvoidBox{true};
    bool Layout_KeepBoxLinedUp{true};
    bool Layout_KeepBoxPixels{true}; // written, never read back
    bool Layout_KeepBoxSize{false};
    bool Layout_KeepBoxIgnore{true};
    int Layout_KeepBoxPixelsInt{10}; // written, never read back

    bool Snapshot_AutoSnap{true};

    bool Search_EnableDoublePressCtrl{true};
    bool Search_ShowMostHotFirst{true};
    bool Search_AlwaysTop{false};
    bool Search_AlwaysShow{false};
    bool Search_ShowTips{true};

    String Screenshot_CapPath;
    int Screenshot_CapFormat{1};

    bool Widgets_EnableSchedule{false};
    bool Widgets_EnableiNotes{false};
    bool Widgets_EnableClock{false};
    bool Widgets_EnableWeather{false};
    bool Widgets_EnableQuickTool{true};
    bool Widgets_EnablePomodoro{false};
    bool Widgets_EnableQuickParlo{true};
    bool Widgets_ExcludeQuickHideSchedule{false};
    bool Widgets_ExcludeQuickHideiNotes{false};
    bool Widgets_ExcludeQuickHideClock{false};
    bool Widgets_ExcludeQuickHideWeather{false};
    bool Widgets_ExcludeQuickHideQuickTool{false};
    bool Widgets_ExcludeQuickHidePomodoro{false};
    bool Widgets_ExcludeQuickHideQuickParlo{false};

    int BoxMain_Width{920};
    int BoxMain_Height{610};
    bool BoxMain_MaxType{false};
    bool EnableFormGlassFrame{false};
    String CurLanguage{u"English"}; // the language file's name

    // Property names of the fields that carry an F prefix.
    bool IsNewHotkey() const { return FIsNewHotkey; }
    bool SettingByDoubleClick() const { return FSettingByDoubleClick; }
    bool IconUnderLine() const { return FIconUnderLine; }

    // [SECTION] box appearances (BoxAppearanceIo.cpp)
    void ReadBoxItems(qv::TSafeIniFile* BoxConfig, qv::TSafeIniFile* Config);
    void ReadWidgetBoxItems(qv::TSafeIniFile* Widget, qv::TSafeIniFile* Config);
    std::unique_ptr<TBoxAppearance> NewWeatherWidgetBox() const;
    void SaveBoxItems(qv::TIniFile* BoxConfig, qv::TIniFile* Config);
    void SaveWidgetBoxItems(qv::TIniFile* Widget);
    void FreeBoxButtons();

private:
    void ReadCustomTypes(qv::TSafeIniFile* Config, qv::TSafeIniFile* BoxConfig);
    void SaveCustomTypes(qv::TIniFile* Config);
    void SaveWidgetSwitches(qv::TIniFile& Config);
    void SaveBoxItem(TBoxAppearance& item, qv::TIniFile& target, const TBoxAppearance& reference);
};

// The built-in extension lists of the organisation types.
extern const char16_t* const DefaultAppsExt;
extern const char16_t* const DefaultDocumentsExt;
extern const char16_t* const DefaultImagesExt;
extern const char16_t* const DefaultVideosExt;
extern const char16_t* const DefaultMusicExt;
extern const char16_t* const DefaultCompressedFilesExt;
extern const char16_t* const DefaultExecutableFilesExt;
extern const char16_t* const DefaultWebLinksExt;

// [SECTION] process-wide state
extern TTSLSettingsData* SettingsData;
extern qv::TPngImage* WallpaperPng; // the desktop wallpaper, or nil
// Creates SettingsData unless it exists, then loads the wallpaper.
void CreateSettingsData();
// Frees SettingsData, then WallpaperPng.
void FreeSettingsData();

// [SECTION] unit routines
// Replaces the ini object's content by what the profile reader (TIniFile) finds in the file.
void RebuildIniFromFile(qv::TSafeIniFile& ini, const String& fileName);
// [install] "tsl3_OverrideInstall" of the maker's "Install.ini" equals 1.
bool IsOverrideInstall();
// The user's picture folder + "/Vexa Tessaly/"; empty without a picture folder.
String GetDefaultCapPath();
bool ReadSettingByDoubleClick();
bool ReadIconUnderLine();
// At least 8 bytes and the PNG signature.
bool IsPngFile(const String& fileName);
// Whether the user's interface language is Polish (the locale of LC_ALL, LC_MESSAGES or LANG).
bool UserInterfaceIsPolish();

// The desktop wallpaper as a picture into WallpaperPng. The desktop's wallpaper file comes from
// a provider (SetWallpaperPathProvider); this platform has no desktop that names one, so without
// a provider there is no wallpaper and WallpaperPng stays nil.
void GetDeskTopWallPaperPng();
void SetWallpaperPathProvider(std::function<String()> provider);
// A JPEG or PNG file as a new picture (one reference, the caller frees it); nil when it cannot
// be read.
qv::TPngImage* LoadJpegAsPng(const String& fileName);

} // namespace foundation
