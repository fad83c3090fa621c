// The settings model: defaults, loading the three files and saving by group.

#include "foundation/settings/SettingsData.h"

#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/statistics/StatBridge.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace foundation {

const char16_t* const DefaultAppsExt = u"lnk(exe,bat), url(steam,battlenet,origin2,uplay,roblox,com.epicgames.launcher)";
const char16_t* const DefaultDocumentsExt =
    u"docx, doc, pdf, txt, rtf, docm, wps, xls, xlsx, xlsm, ppt, pptx, csv, htm, html, xml, mht, mhtml, xps";
const char16_t* const DefaultImagesExt =
    u"jpg, jpeg, png, webp, svg, bmp, raw, gif, ai, apng, arw, avif, cr, cr2, cur, eps, heic, heif, ico, ind, indd, "
    u"indt, jfi, jfif, jif, jpe, k25, nef, nrw, orf, pjp, pjpeg, psd, rw2, sr2, svgz, tif, tiff";
const char16_t* const DefaultVideosExt =
    u"webm, mkv, flv, flv, vob, ogv, drc, gifv, mng, avi, MTS, M2TS, TS, mov, qt, wmv, yuv, rm, rmvb, viv, asf, amv, "
    u"mp4, m4v, mpg, mp2, mpeg, mpe, mpv, mpg, mpeg, m2v, m4v, svi, 3gp, 3g2, mxf, roq, nsv, flv, f4v, f4p, f4a, f4b";
const char16_t* const DefaultMusicExt =
    u"mp3, aac, flac, ogg, wav, wma, 8svx, aa, aax, act, aiff, alac, amr, ape, au, awb, cda, dss, dvf, gsm, iklax, "
    u"ivs, m4a, m4b, m4p, mmf, movpkg, mpc, msv, nmf, oga, mogg, opus, ra, rf64, sln, tta, voc, vox, wv";
const char16_t* const DefaultCompressedFilesExt =
    u"zip, rar, 7z, iso, gz, gzip, xz, 001, cab, txz, lzma, tar, cpio, bz2, bzip2, tbz2, tbz, tgz, tpz, z, taz, lzh, "
    u"lha, rpm, deb, arj, vhd, vhdx, wim, swm, esd, fat, ntfs, dmg, hfs, xar, squashfs, apfs";
const char16_t* const DefaultExecutableFilesExt = u"exe, msi, msix, apk, com, bin, bat";
// Lists the same six names as the url part of DefaultAppsExt, each with "!" in front. The two
// texts mirror each other, so a name added to one needs its counterpart in the other.
const char16_t* const DefaultWebLinksExt = u"url(!steam,!battlenet,!origin2,!uplay,!roblox,!com.epicgames.launcher)";

// Null until CreateSettingsData has run.
TTSLSettingsData* SettingsData = nullptr;

namespace {

// Takes the place of a stored or missing 0 in LoadIniData, which also sets FIsNewHotkey in that
// case.
constexpr int hotkeyHoldDefault = 0x80C0;
// The capture default depends on the interface language: LoadIniData takes the second value if
// UserInterfaceIsPolish says so. Either one matters only while "HotkeyCap" is missing from the
// file.
constexpr int captureDefault = 0xC053;
constexpr int capturePolishDefault = 0xC051;

// No separator is put between the two parts, so the directory has to end with one.
String userFile(const char16_t* name) { return GetUserDataDir() + name; }

// Loads a settings file; a file the ini object cannot read is read again through the profile
// reader.
void loadSettingsFile(qv::TSafeIniFile& ini, const String& path)
{
    // The error field is checked right after the load, and anything but 0 starts the second
    // attempt. If the file does not exist, that attempt leaves the ini empty, and the reads that
    // follow give their fallbacks.
    ini.LoadFromFile(path);
    if (ini.LoadSaveFile_LastError != 0) RebuildIniFromFile(ini, path);
}

bool hasSection(qv::TSafeIniFile* ini, const String& name)
{
    // No ini means no section, so callers need no null test of their own. Names are compared
    // without regard to case.
    if (!ini) return false;
    rtl::TStringList sections;
    ini->ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
        if (rtl::SameText(sections[i], name)) return true;
    return false;
}

// A box title that names no box of "BoxConfig.ini" is dropped.
String knownBoxTitle(const String& title, qv::TSafeIniFile* boxConfig)
{
    // An empty title is returned as it is, without searching the sections. With a null boxConfig
    // any other title is dropped too, because hasSection then answers false.
    return !title.empty() && !hasSection(boxConfig, title) ? String() : title;
}

// A widget's use counter after one more switch-on: a negative stored count starts again at 0,
// and the largest integer stays as it is.
int nextUseCount(int stored)
{
    // Examples: -5 gives 1, 0 gives 1, 7 gives 8. The largest int is returned unchanged because
    // adding 1 to it would overflow, which is undefined for signed integers.
    return stored < 0 ? 1 : stored < std::numeric_limits<int>::max() ? stored + 1 : stored;
}

} // namespace

// [SECTION] construction and defaults ----------------------------------------------------------

TTSLSettingsData::TTSLSettingsData()
{
    BoxNameComparer = std::make_unique<TBoxNameComparer>();
    WidgetsBoxNameComparer = std::make_unique<TBoxNameComparer>();
    Screenshot_CapPath = GetDefaultCapPath();
    Organization_BaseTypeAppsExt = DefaultAppsExt;
    Organization_BaseTypeDocumentsExt = DefaultDocumentsExt;
    Organization_BaseTypeImagesExt = DefaultImagesExt;
    Organization_BaseTypeVideosExt = DefaultVideosExt;
    Organization_BaseTypeMusicExt = DefaultMusicExt;
    Organization_BaseTypeCompressedFilesExt = DefaultCompressedFilesExt;
    Organization_BaseTypeExecutableFilesExt = DefaultExecutableFilesExt;
    Organization_BaseTypeWebLinksExt = DefaultWebLinksExt;
    // Has to come before LoadIniData. It creates the two appearance lists, without which
    // ReadBoxItems and ReadWidgetBoxItems return at once, and sets f_M_AllDesk, which becomes the
    // name of the "Box_All" item.
    SetDefault(false);
    LoadIniData();
}

TTSLSettingsData::~TTSLSettingsData()
{
    // FreeBoxButtons walks the box list, so it has to run while the list still exists.
    FreeBoxButtons();
    Appearance_BoxItemList.reset();
    Organization_BaseCustomTypeList.reset();
    Appearance_WidgetsBoxItemList.reset();
}

void TTSLSettingsData::SetDefault(bool /*abSettings: kept for the product's callers*/)
{
    // Changes members only; no file is written. Several values differ from the fallbacks in
    // LoadIniData: the toggle hotkey is 0 here but 0x8054 for a missing key, and
    // Organization_ShowNumber is false here but true there. The state after this call alone is
    // therefore not that of an empty Config.ini.
    f_M_AllDesk = u"All";
    FActions_HotKeys_ToggleOccupiedFlag = false;
    FActions_HotKeys_SearchOccupiedFlag = false;
    FActions_HotKeys_ParloOccupiedFlag = false;
    FActions_HotKeys_ScreenshotCapOccupiedFlag = false;
    FActions_HotKeys_ScreenshotCapFullOccupiedFlag = false;
    FActions_HotKeys_ScreenshotCapWindowOccupiedFlag = false;
    FActions_HotKeys_ScreenshotCapLongOccupiedFlag = false;
    FIsNewHotkey = false;
    Guide_EnableTSL = true;
    Guide_StartUpEnableSearch = true;
    Guide_StartUpEnableParlo = true;
    Appearance_ShowTitleInt = 0;
    Appearance_RoundCoroner = true;
    Appearance_ShowBorder = false;
    Appearance_Translucent = false;
    Appearance_IconShadow = true;
    Appearance_ShowArrowIcon = true;
    Appearance_RollUpEdgeOfScreen = false;
    Appearance_ContextMenuStyle = 0;
    // The lists are created once and not emptied, so items already loaded survive a later call.
    if (!Appearance_BoxItemList) Appearance_BoxItemList = std::make_unique<TBoxAppearanceList>();
    if (!Appearance_WidgetsBoxItemList) Appearance_WidgetsBoxItemList = std::make_unique<TBoxAppearanceList>();
    Actions_EnableDoubleClick = true;
    Actions_RestoreShowIcons = true;
    Actions_HotKeysName_PressHold = 0;
    Actions_HotKeysName_Toggle = 0;
    Actions_HotKeysName_Search = 0;
    Actions_SearchShowRecent = false;
    Actions_SearchPinMini = true;
    Actions_SearchShowParlo = true;
    Actions_HotKeysName_Parlo = 0;
    Actions_HotKeysName_Capture = 0;
    Actions_HotKeysName_CaptureFull = 0;
    Actions_HotKeysName_CaptureWindow = 0;
    Actions_HotKeysName_CaptureLong = 0;
    Actions_OpenFileType = 0;
    Actions_ShowCreateBoxByDrawing = true;
    Organization_ShowNumber = false;
    Organization_EnableKeepNumMinutes = true;
    Organization_NotifyOrganize = true;
    Organization_BaseTypeAppsBoxTitle.clear();
    Organization_BaseTypeAppsExt = DefaultAppsExt;
    Organization_BaseTypeAppsAddLink = true;
    Organization_BaseTypeFolderBoxTitle.clear();
    Organization_BaseTypeDocumentsBoxTitle.clear();
    Organization_BaseTypeDocumentsExt = DefaultDocumentsExt;
    Organization_BaseTypeDocumentsAddLink = true;
    Organization_BaseTypeImagesBoxTitle.clear();
    Organization_BaseTypeImagesExt = DefaultImagesExt;
    Organization_BaseTypeImagesAddLink = true;
    Organization_BaseTypeVideosBoxTitle.clear();
    Organization_BaseTypeVideosExt = DefaultVideosExt;
    Organization_BaseTypeVideosAddLink = true;
    Organization_BaseTypeMusicBoxTitle.clear();
    Organization_BaseTypeMusicExt = DefaultMusicExt;
    Organization_BaseTypeMusicAddLink = true;
    Organization_BaseTypeCompressedFilesBoxTitle.clear();
    Organization_BaseTypeCompressedFilesExt = DefaultCompressedFilesExt;
    Organization_BaseTypeCompressedFilesAddLink = true;
    Organization_BaseTypeExecutableFilesBoxTitle.clear();
    Organization_BaseTypeExecutableFilesExt = DefaultExecutableFilesExt;
    Organization_BaseTypeExecutableFilesAddLink = true;
    Organization_BaseTypeWebLinksBoxTitle.clear();
    Organization_BaseTypeWebLinksExt = DefaultWebLinksExt;
    Organization_BaseTypeWebLinksAddLink = true;
    Organization_BaseTypeOthersBoxTitle.clear();
    // As with the appearance lists, existing entries are kept; ReadCustomTypes is what clears
    // them.
    if (!Organization_BaseCustomTypeList) Organization_BaseCustomTypeList = std::make_unique<TCustomTypeList>();
    Layout_AutoAdjustMent = 1;
    Layout_AutoAvoidBox = true;
    Layout_KeepBoxLinedUp = true;
    Layout_KeepBoxPixels = true;
    Layout_KeepBoxSize = false;
    Layout_KeepBoxIgnore = true;
    Layout_KeepBoxPixelsInt = 10;
    Snapshot_AutoSnap = true;
    Search_EnableDoublePressCtrl = true;
    Search_ShowMostHotFirst = true;
    Search_AlwaysTop = false;
    Search_AlwaysShow = false;
    Search_ShowTips = true;
    // Asked for again on each call, since the pictures folder depends on the system. The result
    // may be an empty path.
    Screenshot_CapPath = GetDefaultCapPath();
    Screenshot_CapFormat = 1;
    Widgets_EnableSchedule = false;
    Widgets_EnableiNotes = false;
    Widgets_EnableClock = false;
    Widgets_EnableWeather = false;
    Widgets_EnableQuickTool = true;
    Widgets_EnablePomodoro = false;
    Widgets_EnableQuickParlo = true;
    // The seven quick-hide flags keep their values.
    BoxMain_Width = 920;
    BoxMain_Height = 610;
    BoxMain_MaxType = false;
    EnableFormGlassFrame = false;
    CurLanguage = u"English";
    // These two describe the desktop's own behaviour and are not kept in the ini files.
    // LoadIniData does not touch them, so they are renewed only by calling SetDefault.
    FSettingByDoubleClick = ReadSettingByDoubleClick();
    FIconUnderLine = ReadIconUnderLine();
}

// [SECTION] loading ----------------------------------------------------------------------------

void TTSLSettingsData::LoadIniData()
{
    // The three ini objects live only for this call; later changes to the files are not seen until
    // the next load.
    qv::TSafeIniFile config, widget, boxConfig;
    loadSettingsFile(config, userFile(u"Config.ini"));
    loadSettingsFile(widget, userFile(u"WidgetConfig.ini"));
    loadSettingsFile(boxConfig, userFile(u"BoxConfig.ini"));
    qv::TSafeIniFile& c = config;

    CurLanguage = c.ReadString(u"Main", u"Language", u"English");
    Guide_EnableTSL = c.ReadBool(u"Main", u"EnableTSL", true);
    Guide_StartUpEnableSearch = c.ReadBool(u"AIAssistant", u"SearchAutoLaunch", true);
    Guide_StartUpEnableParlo = c.ReadBool(u"AIAssistant", u"ParloAutoLaunch", true);
    Appearance_ShowTitleInt = c.ReadInteger(u"Appearance", u"Stitle", 0);
    Appearance_RoundCoroner = c.ReadBool(u"Appearance", u"Round", true);
    Appearance_ShowBorder = c.ReadBool(u"Appearance", u"Sborders", false);
    Appearance_Translucent = c.ReadBool(u"Appearance", u"Translucent", false);
    Appearance_IconShadow = c.ReadBool(u"Appearance", u"Shadow", true);
    Appearance_ShowArrowIcon = c.ReadBool(u"Appearance", u"Arrow", true);
    Appearance_RollUpEdgeOfScreen = c.ReadBool(u"Appearance", u"RollUpEdge", false);
    Appearance_ContextMenuStyle = c.ReadInteger(u"Appearance", u"ContextMenu", 0);

    // The order counts: if the widget file has no weather section, ReadWidgetBoxItems builds one
    // from the box list filled just before.
    ReadBoxItems(&boxConfig, &config);
    ReadWidgetBoxItems(&widget, &config);

    Actions_EnableDoubleClick = c.ReadBool(u"Actions", u"Dclicking", true);
    Actions_RestoreShowIcons = c.ReadBool(u"Actions", u"Restore", true);
    Actions_HotKeysName_PressHold = c.ReadInteger(u"Actions", u"HotkeyholdNew", 0);
    // A stored 0 is treated like a missing key, so this hotkey is not 0 after loading.
    // FIsNewHotkey is only ever raised here; SetDefault is what lowers it again.
    if (Actions_HotKeysName_PressHold == 0) {
        Actions_HotKeysName_PressHold = hotkeyHoldDefault;
        FIsNewHotkey = true;
    }
    // Here the fallback applies to a missing key alone. A stored 0 stays 0, unlike the
    // press-and-hold key above.
    Actions_HotKeysName_Toggle = c.ReadInteger(u"Actions", u"HotkeytoggleNew", 0x8054);
    Actions_HotKeysName_Search = c.ReadInteger(u"Actions", u"HotkeysearchNew", 0x8053);
    Actions_ShowCreateBoxByDrawing = c.ReadBool(u"Actions", u"DesktopDraw", true);
    Actions_SearchShowRecent = c.ReadBool(u"Actions", u"Srecent", true);
    Actions_SearchPinMini = c.ReadBool(u"Actions", u"PinMini", true);
    Actions_SearchShowParlo = c.ReadBool(u"Actions", u"ShowParlo", true);
    Actions_HotKeysName_Parlo = c.ReadInteger(u"Actions", u"HotkeyParloNew", 0x8058);
    // The language is looked up on each load, but a value stored in the file wins over it.
    Actions_HotKeysName_Capture =
        c.ReadInteger(u"Actions", u"HotkeyCap", UserInterfaceIsPolish() ? capturePolishDefault : captureDefault);
    Actions_HotKeysName_CaptureFull = c.ReadInteger(u"Actions", u"HotkeyCapFull", 0);
    Actions_HotKeysName_CaptureWindow = c.ReadInteger(u"Actions", u"HotkeyCapWindow", 0);
    Actions_HotKeysName_CaptureLong = c.ReadInteger(u"Actions", u"HotkeyCapLong", 0);
    // The occupied flags are only read; none of the groups in Save writes them back.
    FActions_HotKeys_ToggleOccupiedFlag = c.ReadBool(u"Actions", u"ToggleOccupiedFlag", false);
    FActions_HotKeys_SearchOccupiedFlag = c.ReadBool(u"Actions", u"SearchOccupiedFlag", false);
    FActions_HotKeys_ParloOccupiedFlag = c.ReadBool(u"Actions", u"ParloOccupiedFlag", false);
    FActions_HotKeys_ScreenshotCapOccupiedFlag = c.ReadBool(u"Actions", u"ScreenshotCapOccupiedFlag", false);
    FActions_HotKeys_ScreenshotCapFullOccupiedFlag = c.ReadBool(u"Actions", u"ScreenshotCapFullOccupiedFlag", false);
    FActions_HotKeys_ScreenshotCapWindowOccupiedFlag = c.ReadBool(u"Actions", u"ScreenshotCapWindowOccupiedFlag", false);
    FActions_HotKeys_ScreenshotCapLongOccupiedFlag = c.ReadBool(u"Actions", u"ScreenshotCapLongOccupiedFlag", false);
    Actions_OpenFileType = c.ReadInteger(u"Actions", u"OpenFileType", 0);
    Screenshot_CapPath = c.ReadString(u"AIAssistant", u"ScreenshotCapPath", GetDefaultCapPath());
    Screenshot_CapFormat = c.ReadInteger(u"AIAssistant", u"ScreenshotCapFormat", 1);

    Organization_ShowNumber = c.ReadBool(u"Organization", u"Rdots", true);
    Organization_EnableKeepNumMinutes = c.ReadBool(u"Organization", u"EnableKeepNumMinutes", true);
    Organization_NotifyOrganize = c.ReadBool(u"Organization", u"NotifyOrganize", true);
    // Checks each stored title against the loaded BoxConfig.ini, so a type that pointed to a
    // removed box ends up with no box. The file keeps the old title until group 3 is saved.
    auto title = [&](const char16_t* key) { return knownBoxTitle(c.ReadString(u"Organization", key, u""), &boxConfig); };
    Organization_BaseTypeFolderBoxTitle = title(u"BaseTypeFolderBoxTitle");
    Organization_BaseTypeAppsBoxTitle = title(u"BaseTypeAppsBoxTitle");
    Organization_BaseTypeAppsExt = c.ReadString(u"Organization", u"BaseTypeAppsExt", DefaultAppsExt);
    Organization_BaseTypeAppsAddLink = c.ReadBool(u"Organization", u"BaseTypeAppsAddLink", true);
    Organization_BaseTypeDocumentsBoxTitle = title(u"BaseTypeDocumentsBoxTitle");
    Organization_BaseTypeDocumentsExt = c.ReadString(u"Organization", u"BaseTypeDocumentsExt", DefaultDocumentsExt);
    Organization_BaseTypeDocumentsAddLink = c.ReadBool(u"Organization", u"BaseTypeDocumentsAddLink", true);
    Organization_BaseTypeImagesBoxTitle = title(u"BaseTypeImagesBoxTitle");
    // The key ends in "New" for images, videos, music and web links, but not for the other types.
    // The table in Save repeats these names and has to agree with them.
    Organization_BaseTypeImagesExt = c.ReadString(u"Organization", u"BaseTypeImagesExtNew", DefaultImagesExt);
    Organization_BaseTypeImagesAddLink = c.ReadBool(u"Organization", u"BaseTypeImagesAddLink", true);
    Organization_BaseTypeVideosBoxTitle = title(u"BaseTypeVideosBoxTitle");
    Organization_BaseTypeVideosExt = c.ReadString(u"Organization", u"BaseTypeVideosExtNew", DefaultVideosExt);
    Organization_BaseTypeVideosAddLink = c.ReadBool(u"Organization", u"BaseTypeVideosAddLink", true);
    Organization_BaseTypeMusicBoxTitle = title(u"BaseTypeMusicBoxTitle");
    Organization_BaseTypeMusicExt = c.ReadString(u"Organization", u"BaseTypeMusicExtNew", DefaultMusicExt);
    Organization_BaseTypeMusicAddLink = c.ReadBool(u"Organization", u"BaseTypeMusicAddLink", true);
    Organization_BaseTypeCompressedFilesBoxTitle = title(u"BaseTypeCompressedFilesBoxTitle");
    Organization_BaseTypeCompressedFilesExt =
        c.ReadString(u"Organization", u"BaseTypeCompressedFilesExt", DefaultCompressedFilesExt);
    Organization_BaseTypeCompressedFilesAddLink = c.ReadBool(u"Organization", u"BaseTypeCompressedFilesAddLink", true);
    Organization_BaseTypeExecutableFilesBoxTitle = title(u"BaseTypeExecutableFilesBoxTitle");
    Organization_BaseTypeExecutableFilesExt =
        c.ReadString(u"Organization", u"BaseTypeExecutableFilesExt", DefaultExecutableFilesExt);
    Organization_BaseTypeExecutableFilesAddLink = c.ReadBool(u"Organization", u"BaseTypeExecutableFilesAddLink", true);
    Organization_BaseTypeWebLinksBoxTitle = title(u"BaseTypeWebLinksBoxTitle");
    Organization_BaseTypeWebLinksExt = c.ReadString(u"Organization", u"BaseTypeWebLinksExtNew", DefaultWebLinksExt);
    Organization_BaseTypeWebLinksAddLink = c.ReadBool(u"Organization", u"BaseTypeWebLinksAddLink", true);
    Organization_BaseTypeOthersBoxTitle = title(u"BaseTypeOthersBoxTitle");

    // Needs the loaded boxConfig as well, because the box titles of custom types go through the
    // same check.
    ReadCustomTypes(&config, &boxConfig);

    Layout_AutoAdjustMent = c.ReadInteger(u"Layout", u"AdjustNew", 1);
    Layout_AutoAvoidBox = c.ReadBool(u"Layout", u"BCoverI", true);
    Layout_KeepBoxLinedUp = c.ReadBool(u"Layout", u"Lineup", true);
    Layout_KeepBoxSize = c.ReadBool(u"Layout", u"Size", false);
    Layout_KeepBoxIgnore = c.ReadBool(u"Layout", u"Ignore", true);
    // These two are set to fixed values and not read, although group 4 of Save writes them as
    // "Pixels" and "PixelsInt". Whatever the file holds for them has no effect on a load.
    Layout_KeepBoxPixels = true;
    Layout_KeepBoxPixelsInt = 10;
    Snapshot_AutoSnap = c.ReadBool(u"Snapshot", u"AutoSnap", true);
    // The search options are stored in [Actions] next to the hotkeys and have no section of their
    // own.
    Search_EnableDoublePressCtrl = c.ReadBool(u"Actions", u"DoublePressCtrl", true);
    Search_ShowMostHotFirst = c.ReadBool(u"Actions", u"ShowMostHotFirst", true);
    Search_AlwaysTop = c.ReadBool(u"Actions", u"SearchTop", false);
    Search_AlwaysShow = c.ReadBool(u"Actions", u"KeepDisplay", false);
    Search_ShowTips = c.ReadBool(u"Actions", u"ShowTips", true);
    Widgets_EnableSchedule = c.ReadBool(u"Main", u"EnableSchedule", false);
    Widgets_EnableiNotes = c.ReadBool(u"Main", u"EnableiNotes", false);
    Widgets_EnableClock = c.ReadBool(u"Main", u"EnableClock", false);
    Widgets_EnableWeather = c.ReadBool(u"Main", u"EnableWeather", false);
    Widgets_EnableQuickTool = c.ReadBool(u"Main", u"EnableQuickTool", true);
    Widgets_EnableQuickParlo = c.ReadBool(u"Main", u"EnableParlo", true);
    // The key is spelled "EnableiPomodoro", with an extra "i" that the member name lacks.
    // SaveWidgetSwitches uses the same spelling, and the two must stay alike.
    Widgets_EnablePomodoro = c.ReadBool(u"Main", u"EnableiPomodoro", false);
    // These flags come from the widget file, and their names are not uniform: the schedule uses
    // "ExcludeFlag", the notes "ExcludeQuickHide", the rest "QuickHide", with the weather flag in
    // "WeatherSettings". Save does not write them.
    Widgets_ExcludeQuickHideSchedule = widget.ReadBool(u"TSLScheduleWidget", u"ExcludeFlag", false);
    Widgets_ExcludeQuickHideiNotes = widget.ReadBool(u"TSLiNotesWidget", u"ExcludeQuickHide", false);
    Widgets_ExcludeQuickHideClock = widget.ReadBool(u"Clock", u"QuickHide", false);
    Widgets_ExcludeQuickHideWeather = widget.ReadBool(u"WeatherSettings", u"QuickHide", false);
    Widgets_ExcludeQuickHideQuickTool = widget.ReadBool(u"TSLQuickToolWidget", u"QuickHide", false);
    Widgets_ExcludeQuickHidePomodoro = widget.ReadBool(u"TSLPomodoroWidget", u"QuickHide", false);
    Widgets_ExcludeQuickHideQuickParlo = widget.ReadBool(u"TSLQuickParloWidget", u"QuickHide", false);
    BoxMain_Width = c.ReadInteger(u"BoxMain", u"Width", 920);
    BoxMain_Height = c.ReadInteger(u"BoxMain", u"Height", 610);
    BoxMain_MaxType = c.ReadBool(u"BoxMain", u"MaxType", false);
}

void TTSLSettingsData::ReadCustomTypes(qv::TSafeIniFile* Config, qv::TSafeIniFile* BoxConfig)
{
    if (!Organization_BaseCustomTypeList) Organization_BaseCustomTypeList = std::make_unique<TCustomTypeList>();
    // Emptied before the null test, so a repeated load adds no duplicates and a call without
    // Config leaves an empty list.
    Organization_BaseCustomTypeList->clear();
    if (!Config) return;
    rtl::TStringList keys;
    // Only the key names are fetched. The "Name" key of a type is what makes it known; its other
    // keys are then looked up from the number found in it.
    Config->ReadSection(u"Organization", keys);
    for (int i = 0; i < keys.Count(); ++i) {
        const String key = keys[i];
        if (!rtl::ContainsStr(key, u"BaseTypeCustom") || !rtl::ContainsStr(key, u"Name")) continue;
        // Cuts the number out of the key: "BaseTypeCustom3Name" becomes "3Name" and then "3". Each
        // call replaces the first match only, because rfReplaceAll is not given.
        String rest = rtl::StringReplace(key, u"BaseTypeCustom", u"", rtl::rfIgnoreCase);
        rest = rtl::StringReplace(rest, u"Name", u"", rtl::rfIgnoreCase);
        const String n = rtl::Trim(rest);
        auto item = std::make_unique<TCustomTypeData>();
        // Text that is no number gives index 1, so CustomIndex is not certain to be unique within
        // the list.
        item->CustomIndex = rtl::StrToIntDef(n, 1);
        item->TypeName = Config->ReadString(u"Organization", key, u"");
        // The further keys use the number as it was written ("01" stays "01").
        item->TypeBoxTitle = Config->ReadString(u"Organization", u"BaseTypeCustom" + n + u"BoxTitle", u"");
        item->TypeExt = Config->ReadString(u"Organization", u"BaseTypeCustom" + n + u"Ext", u"");
        item->TypeAddLink = Config->ReadBool(u"Organization", u"BaseTypeCustom" + n + u"AddLink", true);
        // A type needs both a name and an extension list; otherwise it is left out, and the
        // unique_ptr frees the item.
        if (item->TypeName.empty() || item->TypeExt.empty()) continue;
        // Losing its box does not remove the type: it stays in the list with an empty title.
        item->TypeBoxTitle = knownBoxTitle(item->TypeBoxTitle, BoxConfig);
        Organization_BaseCustomTypeList->push_back(std::move(item));
    }
}

void TTSLSettingsData::LoadBoxData()
{
    // Reads the box and widget lists again from disk and leaves all other settings alone.
    // Appearance changes that were not saved are lost, since both lists are rebuilt. As in
    // LoadIniData, the boxes have to come first.
    qv::TSafeIniFile config, widget, boxConfig;
    config.LoadFromFile(userFile(u"Config.ini"));
    widget.LoadFromFile(userFile(u"WidgetConfig.ini"));
    boxConfig.LoadFromFile(userFile(u"BoxConfig.ini"));
    ReadBoxItems(&boxConfig, &config);
    ReadWidgetBoxItems(&widget, &config);
}

// [SECTION] saving -----------------------------------------------------------------------------

bool TTSLSettingsData::Save(int AType)
{
    // AType names a group from 1 to 10; 0 stands for all ten, and 11 for the common appearance
    // keys plus the widget appearances. The result tells only whether saving was attempted, not
    // whether each write succeeded.
    const String configPath = userFile(u"Config.ini");
    qv::TIniFile config(configPath);
    qv::TIniFile boxConfig(userFile(u"BoxConfig.ini"));
    qv::TIniFile widget(userFile(u"WidgetConfig.ini"));
    // Nothing has been written up to this point, so false means the files are as they were. The
    // test covers Config.ini alone; the other two files are not checked.
    if (!rtl::FileExists(configPath) || access(rtl::ToSysPath(configPath).c_str(), W_OK) != 0) return false;
    qv::TIniFile& c = config;
    // For AType 3 only selected(3) is true; for AType 0 each group up to 10 is. Number 11 is
    // outside this range and is compared directly where it matters.
    auto selected = [AType](int group) { return AType == group || (AType == 0 && group <= 10); };

    // The widget save shares these seven keys with group 1, but neither the context menu style nor
    // the boxes.
    if (selected(1) || AType == 11) {
        c.WriteInteger(u"Appearance", u"Stitle", Appearance_ShowTitleInt);
        c.WriteBool(u"Appearance", u"Round", Appearance_RoundCoroner);
        c.WriteBool(u"Appearance", u"Sborders", Appearance_ShowBorder);
        c.WriteBool(u"Appearance", u"Translucent", Appearance_Translucent);
        c.WriteBool(u"Appearance", u"Shadow", Appearance_IconShadow);
        c.WriteBool(u"Appearance", u"Arrow", Appearance_ShowArrowIcon);
        c.WriteBool(u"Appearance", u"RollUpEdge", Appearance_RollUpEdgeOfScreen);
    }
    if (selected(1)) {
        c.WriteInteger(u"Appearance", u"ContextMenu", Appearance_ContextMenuStyle);
        // Touches two files: "Box_All" goes to Config.ini and the boxes to BoxConfig.ini. It can
        // also change items in memory, because groups without own values are copied from the
        // reference item.
        SaveBoxItems(&boxConfig, &config);
    }
    if (selected(2)) {
        c.WriteBool(u"Actions", u"Dclicking", Actions_EnableDoubleClick);
        c.WriteBool(u"Actions", u"Restore", Actions_RestoreShowIcons);
        c.WriteInteger(u"Actions", u"HotkeyholdNew", Actions_HotKeysName_PressHold);
        c.WriteInteger(u"Actions", u"HotkeytoggleNew", Actions_HotKeysName_Toggle);
        c.WriteInteger(u"Actions", u"OpenFileType", Actions_OpenFileType);
        c.WriteBool(u"Actions", u"DesktopDraw", Actions_ShowCreateBoxByDrawing);
    }
    if (selected(3)) {
        c.WriteBool(u"Organization", u"Rdots", Organization_ShowNumber);
        c.WriteBool(u"Organization", u"EnableKeepNumMinutes", Organization_EnableKeepNumMinutes);
        c.WriteBool(u"Organization", u"NotifyOrganize", Organization_NotifyOrganize);
        c.WriteString(u"Organization", u"BaseTypeFolderBoxTitle", Organization_BaseTypeFolderBoxTitle);
        // One row per file type that has a title, an extension list and a link flag. Title and
        // extensions are references to the members, so the rows copy no strings and must not
        // outlive this object. The extension key is spelled out because four of the eight end in
        // "New" and cannot be built from the name.
        struct BaseType {
            const char16_t* name;
            const char16_t* extKey;
            const String& title;
            const String& ext;
            bool addLink;
        };
        const BaseType types[] = {
            {u"Apps", u"BaseTypeAppsExt", Organization_BaseTypeAppsBoxTitle, Organization_BaseTypeAppsExt,
             Organization_BaseTypeAppsAddLink},
            {u"Documents", u"BaseTypeDocumentsExt", Organization_BaseTypeDocumentsBoxTitle,
             Organization_BaseTypeDocumentsExt, Organization_BaseTypeDocumentsAddLink},
            {u"Images", u"BaseTypeImagesExtNew", Organization_BaseTypeImagesBoxTitle, Organization_BaseTypeImagesExt,
             Organization_BaseTypeImagesAddLink},
            {u"Videos", u"BaseTypeVideosExtNew", Organization_BaseTypeVideosBoxTitle, Organization_BaseTypeVideosExt,
             Organization_BaseTypeVideosAddLink},
            {u"Music", u"BaseTypeMusicExtNew", Organization_BaseTypeMusicBoxTitle, Organization_BaseTypeMusicExt,
             Organization_BaseTypeMusicAddLink},
            {u"CompressedFiles", u"BaseTypeCompressedFilesExt", Organization_BaseTypeCompressedFilesBoxTitle,
             Organization_BaseTypeCompressedFilesExt, Organization_BaseTypeCompressedFilesAddLink},
            {u"ExecutableFiles", u"BaseTypeExecutableFilesExt", Organization_BaseTypeExecutableFilesBoxTitle,
             Organization_BaseTypeExecutableFilesExt, Organization_BaseTypeExecutableFilesAddLink},
            {u"WebLinks", u"BaseTypeWebLinksExtNew", Organization_BaseTypeWebLinksBoxTitle,
             Organization_BaseTypeWebLinksExt, Organization_BaseTypeWebLinksAddLink},
        };
        for (const BaseType& t : types) {
            // The name is turned into a String first, since two character pointers cannot be
            // added. "Apps" gives "BaseTypeAppsBoxTitle", the key LoadIniData reads.
            c.WriteString(u"Organization", u"BaseType" + String(t.name) + u"BoxTitle", t.title);
            c.WriteString(u"Organization", t.extKey, t.ext);
            c.WriteBool(u"Organization", u"BaseType" + String(t.name) + u"AddLink", t.addLink);
        }
        // Like the folder type above, "Others" has a title but no extension list or link flag, so
        // it does not fit the table.
        c.WriteString(u"Organization", u"BaseTypeOthersBoxTitle", Organization_BaseTypeOthersBoxTitle);
        SaveCustomTypes(&config);
    }
    if (selected(4)) {
        c.WriteInteger(u"Layout", u"AdjustNew", Layout_AutoAdjustMent);
        c.WriteBool(u"Layout", u"BCoverI", Layout_AutoAvoidBox);
        c.WriteBool(u"Layout", u"Lineup", Layout_KeepBoxLinedUp);
        c.WriteBool(u"Layout", u"Pixels", Layout_KeepBoxPixels);
        c.WriteBool(u"Layout", u"Size", Layout_KeepBoxSize);
        c.WriteBool(u"Layout", u"Ignore", Layout_KeepBoxIgnore);
        c.WriteInteger(u"Layout", u"PixelsInt", Layout_KeepBoxPixelsInt);
    }
    // Group 10 is a single key; its place between the other groups has no effect, as each test
    // stands by itself.
    if (selected(10)) c.WriteBool(u"Snapshot", u"AutoSnap", Snapshot_AutoSnap);
    if (selected(5)) {
        c.WriteBool(u"Main", u"EnableTSL", Guide_EnableTSL);
        c.WriteBool(u"AIAssistant", u"SearchAutoLaunch", Guide_StartUpEnableSearch);
        c.WriteBool(u"AIAssistant", u"ParloAutoLaunch", Guide_StartUpEnableParlo);
    }
    if (selected(6)) c.WriteString(u"Main", u"Language", CurLanguage);
    if (selected(7)) {
        // This group spreads over two sections: the search options and hotkeys go to [Actions],
        // the capture path and format to [AIAssistant].
        c.WriteBool(u"Actions", u"PinMini", Actions_SearchPinMini);
        c.WriteBool(u"Actions", u"ShowParlo", Actions_SearchShowParlo);
        c.WriteBool(u"Actions", u"DoublePressCtrl", Search_EnableDoublePressCtrl);
        c.WriteInteger(u"Actions", u"HotkeysearchNew", Actions_HotKeysName_Search);
        c.WriteInteger(u"Actions", u"HotkeyParloNew", Actions_HotKeysName_Parlo);
        c.WriteInteger(u"Actions", u"HotkeyCap", Actions_HotKeysName_Capture);
        c.WriteInteger(u"Actions", u"HotkeyCapFull", Actions_HotKeysName_CaptureFull);
        c.WriteInteger(u"Actions", u"HotkeyCapWindow", Actions_HotKeysName_CaptureWindow);
        c.WriteInteger(u"Actions", u"HotkeyCapLong", Actions_HotKeysName_CaptureLong);
        c.WriteBool(u"Actions", u"Srecent", Actions_SearchShowRecent);
        c.WriteBool(u"Actions", u"ShowMostHotFirst", Search_ShowMostHotFirst);
        c.WriteBool(u"Actions", u"SearchTop", Search_AlwaysTop);
        c.WriteBool(u"Actions", u"KeepDisplay", Search_AlwaysShow);
        c.WriteBool(u"Actions", u"ShowTips", Search_ShowTips);
        c.WriteString(u"AIAssistant", u"ScreenshotCapPath", Screenshot_CapPath);
        c.WriteInteger(u"AIAssistant", u"ScreenshotCapFormat", Screenshot_CapFormat);
    }
    // Passes the open ini on, because the routine needs the switches as they are still stored in
    // order to see what has changed.
    if (selected(8)) SaveWidgetSwitches(config);
    if (selected(9)) {
        c.WriteInteger(u"BoxMain", u"Width", BoxMain_Width);
        c.WriteInteger(u"BoxMain", u"Height", BoxMain_Height);
        c.WriteBool(u"BoxMain", u"MaxType", BoxMain_MaxType);
    }
    // Reached with 11 only. Neither AType 0 nor group 8 writes widget appearances; group 8 stores
    // just the on and off switches.
    if (AType == 11) SaveWidgetBoxItems(&widget);
    return true;
}

void TTSLSettingsData::SaveWidgetSwitches(qv::TIniFile& c)
{
    // Read before anything is written: the counters below compare the stored state with the new
    // one, and after the writes at the end both would be equal.
    const bool storedClock = c.ReadBool(u"Main", u"EnableClock", false);
    const bool storedWeather = c.ReadBool(u"Main", u"EnableWeather", false);
    // Counts the change from off to on, not each save. With ClockTotal at 4 and the clock newly
    // switched on, 5 is stored; the next save finds the switch already on and leaves the counter
    // alone.
    if (Widgets_EnableClock && !storedClock)
        c.WriteInteger(u"Data", u"ClockTotal", nextUseCount(c.ReadInteger(u"Data", u"ClockTotal", 0)));
    if (Widgets_EnableWeather && !storedWeather)
        c.WriteInteger(u"Data", u"WeatherTotal", nextUseCount(c.ReadInteger(u"Data", u"WeatherTotal", 0)));

    // onEvent is the number reported when the switch goes on; the number after it is reported when
    // it goes off. Each entry therefore takes up two event numbers, which a new one must not
    // share.
    struct Switch {
        bool value;
        const char16_t* key;
        int onEvent;
    };
    const Switch switches[] = {
        {Widgets_EnableSchedule, u"EnableSchedule", 720}, {Widgets_EnableiNotes, u"EnableiNotes", 722},
        {Widgets_EnableClock, u"EnableClock", 724},       {Widgets_EnableWeather, u"EnableWeather", 726},
        {Widgets_EnableQuickTool, u"EnableQuickTool", 728}, {Widgets_EnablePomodoro, u"EnableiPomodoro", 732},
        {Widgets_EnableQuickParlo, u"EnableParlo", 734},
    };
    // Only a switch that differs from the file is reported: the clock sends 724 when turned on and
    // 725 when turned off. A missing key counts as off, so the first save with the quick tool on
    // sends 728. The loop has to stay ahead of the writes below.
    for (const Switch& s : switches)
        if (s.value != c.ReadBool(u"Main", s.key, false)) DoStatCommonInt(s.value ? s.onEvent : s.onEvent + 1, false, false, u"");

    // The mark is set by notes, clock or pomodoro and is not taken back when they are switched
    // off.
    if (Widgets_EnableiNotes || Widgets_EnableClock || Widgets_EnablePomodoro) c.WriteBool(u"Main", u"WidgetsEverUse", true);
    c.WriteBool(u"Main", u"EnableSchedule", Widgets_EnableSchedule);
    c.WriteBool(u"Main", u"EnableiNotes", Widgets_EnableiNotes);
    c.WriteBool(u"Main", u"EnableClock", Widgets_EnableClock);
    c.WriteBool(u"Main", u"EnableWeather", Widgets_EnableWeather);
    c.WriteBool(u"Main", u"EnableQuickTool", Widgets_EnableQuickTool);
    c.WriteBool(u"Main", u"EnableParlo", Widgets_EnableQuickParlo);
    c.WriteBool(u"Main", u"EnableiPomodoro", Widgets_EnablePomodoro);
}

void TTSLSettingsData::SaveCustomTypes(qv::TIniFile* Config)
{
    // An absent list or ini means nothing to do. Keys of types that are not in the list are not
    // removed from the file.
    if (!Config || !Organization_BaseCustomTypeList) return;
    for (const auto& item : *Organization_BaseCustomTypeList) {
        // The number sits between the fixed prefix and the suffix, so index 3 gives
        // "BaseTypeCustom3BoxTitle" and "BaseTypeCustom3Ext". Two items with the same index would
        // write the same keys, and the later one would win.
        const String n = rtl::IntToStr(item->CustomIndex);
        Config->WriteString(u"Organization", u"BaseTypeCustom" + n + u"BoxTitle", item->TypeBoxTitle);
        Config->WriteString(u"Organization", u"BaseTypeCustom" + n + u"Ext", item->TypeExt);
        Config->WriteBool(u"Organization", u"BaseTypeCustom" + n + u"AddLink", item->TypeAddLink);
    }
}

// [SECTION] unit routines ----------------------------------------------------------------------

void RebuildIniFromFile(qv::TSafeIniFile& ini, const String& fileName)
{
    // Collects the text of a whole ini file, a header line for each section followed by its
    // values, and hands it to the ini object in one go.
    rtl::TStringList lines;
    if (rtl::FileExists(fileName)) {
        qv::TIniFile profile(fileName);
        rtl::TStringList sections;
        profile.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i) {
            lines.Add(u"[" + sections[i] + u"]");
            rtl::TStringList values;
            profile.ReadSectionValues(sections[i], values);
            for (int k = 0; k < values.Count(); ++k) lines.Add(values[k]);
        }
    }
    // Runs for a missing file too, with an empty list, so the ini does not keep the remains of a
    // failed load.
    ini.SetStrings(lines);
}

bool IsOverrideInstall()
{
    const String common = GetCommonDataDir();
    if (common.empty()) return false;
    // Install.ini is looked for in a directory next to the common data directory. The trailing
    // delimiter has to go first: "/data/app/" becomes "/data/app", from which ExtractFilePath
    // gives "/data/". With the delimiter left on, the result would be "/data/app/" itself.
    const String path = rtl::ExtractFilePath(rtl::ExcludeTrailingPathDelimiter(common)) + u"Vexa/Install.ini";
    qv::TSafeIniFile ini;
    ini.LoadFromFile(path);
    // Only a stored 1 counts; a missing key gives -1 and so false.
    return ini.ReadInteger(u"install", u"tsl3_OverrideInstall", -1) == 1;
}

String GetDefaultCapPath()
{
    const String pictures = GetSpecialFolder(CSIDL_MYPICTURES);
    // Without a pictures folder the result is empty rather than a path relative to the current
    // directory. The folder is named here but not created.
    if (pictures.empty()) return {};
    return rtl::IncludeTrailingPathDelimiter(pictures) + u"Vexa Tessaly/";
}

bool ReadSettingByDoubleClick()
{
    // No shell here tells how its items open; the product's answer for a failed query is True.
    return true;
}

bool ReadIconUnderLine()
{
    // Any doubt ends in true: a missing key, a missing value or an exception while reading. Only a
    // stored 2 gives false. The key is opened for reading, so nothing in the registry changes.
    try {
        TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer")) return true;
        if (!reg.ValueExists(u"IconUnderline")) return true;
        return reg.ReadInteger(u"IconUnderline") != 2;
    } catch (const std::exception&) {
        return true;
    }
}

bool IsPngFile(const String& fileName)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    FILE* f = std::fopen(rtl::ToSysPath(fileName).c_str(), "rb");
    if (!f) return false;
    uint8_t head[8] = {};
    // A file shorter than eight bytes gives a smaller n and is refused, whatever was read. The
    // extension is not looked at, and nothing after the eighth byte is checked.
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == 8 && std::equal(head, head + 8, signature);
}

bool UserInterfaceIsPolish()
{
    // The order is the precedence POSIX gives these variables. The first one that is set and not
    // empty decides alone, so LC_ALL with an English locale gives false even if LANG is Polish.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string locale = value;
        // The character after "pl" has to end the language code: "pl" and "pl_PL.UTF-8" match,
        // while "plt_MG" does not. The length test comes first for the bare two-letter form, which
        // has no third character to compare.
        return locale.rfind("pl", 0) == 0 && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
    }
    return false;
}

void CreateSettingsData()
{
    // The constructor loads the three files, so the first call does the reading. Later calls keep
    // the existing object along with any unsaved changes in it.
    if (!SettingsData) SettingsData = new TTSLSettingsData();
    // Stands outside the test above and so runs on each call, not just the first.
    GetDeskTopWallPaperPng();
}

} // namespace foundation
