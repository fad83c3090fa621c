// The settings model: every default from an empty folder, stored values and their quirks, a
// saved group read back, and the statistics events of the widget switches.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/statistics/StatBridge.h"
#include "foundation/settings/tests/UserFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace foundation;

namespace {

// These overloads turn each value into text, so fields of different types fit one table and a list
// size compares equal to a plain int.
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(int v) { return std::to_string(v); }
// Needed for list sizes: without it a size_t would convert equally well to bool and int, and the
// call would be ambiguous.
std::string text(size_t v) { return std::to_string(v); }
// Expected strings must be wrapped in rtl::String. A bare u"..." literal would pick the bool
// overload, since pointer to bool is a built-in conversion and ranks before a converting
// constructor, and the row would read "true".
std::string text(const rtl::String& v) { return rtl::StringToUtf8(v); }

class Settings : public tsltest::UserFolderTest {
protected:
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, so the first two are removed to let LANG
    // decide. Otherwise the language of the machine could change the expected language and capture
    // key. It also undoes what an earlier test of this fixture left in the environment.
    void SetUp() override { unsetenv("LC_ALL"), unsetenv("LC_MESSAGES"), setenv("LANG", "en_US.UTF-8", 1); }
};

// Needs a model named s in scope. The field is pasted after "s.", so an expression such as
// "BoxNameComparer != nullptr" works too, and its source text becomes the row name shown on
// failure.
#define ROW(field, expected) {#field, text(s.field), text(expected)}

// The texts are taken when the row is built, so a later change to the model does not reach rows
// that already exist. The name points to a string literal and needs no owner.
struct Row {
    const char* name;
    std::string actual, expected;
};

// The fields whose value after loading an empty folder equals the one SetDefault assigns.
std::vector<Row> sameInBothColumns(const TTSLSettingsData& s, const std::string& pictures)
{
    // Two tests use this table: one after loading an empty folder, one after SetDefault over a
    // model full of other values. If a default starts to differ between the two ways, its row has
    // to leave this table and go into both tests with its own value.
    return {
        ROW(M_AllDesk(), rtl::String(u"All")),
        ROW(FActions_HotKeys_ToggleOccupiedFlag, false),
        ROW(FActions_HotKeys_SearchOccupiedFlag, false),
        ROW(FActions_HotKeys_ParloOccupiedFlag, false),
        ROW(FActions_HotKeys_ScreenshotCapOccupiedFlag, false),
        ROW(FActions_HotKeys_ScreenshotCapFullOccupiedFlag, false),
        ROW(FActions_HotKeys_ScreenshotCapWindowOccupiedFlag, false),
        ROW(FActions_HotKeys_ScreenshotCapLongOccupiedFlag, false),
        ROW(SettingByDoubleClick(), true),
        ROW(IconUnderLine(), true),
        ROW(Guide_EnableTSL, true),
        ROW(Guide_StartUpEnableSearch, true),
        ROW(Guide_StartUpEnableParlo, true),
        ROW(Appearance_ShowTitleInt, 0),
        ROW(Appearance_RoundCoroner, true),
        ROW(Appearance_ShowBorder, false),
        ROW(Appearance_Translucent, false),
        ROW(Appearance_IconShadow, true),
        ROW(Appearance_ShowArrowIcon, true),
        ROW(Appearance_RollUpEdgeOfScreen, false),
        ROW(Appearance_ContextMenuStyle, 0),
        ROW(Actions_EnableDoubleClick, true),
        ROW(Actions_RestoreShowIcons, true),
        ROW(Actions_SearchPinMini, true),
        ROW(Actions_SearchShowParlo, true),
        ROW(Actions_HotKeysName_CaptureFull, 0),
        ROW(Actions_HotKeysName_CaptureWindow, 0),
        ROW(Actions_HotKeysName_CaptureLong, 0),
        ROW(Actions_OpenFileType, 0),
        ROW(Actions_ShowCreateBoxByDrawing, true),
        ROW(Organization_EnableKeepNumMinutes, true),
        ROW(Organization_NotifyOrganize, true),
        ROW(Organization_BaseTypeAppsBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeAppsExt, rtl::String(DefaultAppsExt)),
        ROW(Organization_BaseTypeAppsAddLink, true),
        ROW(Organization_BaseTypeFolderBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeDocumentsBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeDocumentsExt, rtl::String(DefaultDocumentsExt)),
        ROW(Organization_BaseTypeDocumentsAddLink, true),
        ROW(Organization_BaseTypeImagesBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeImagesExt, rtl::String(DefaultImagesExt)),
        ROW(Organization_BaseTypeImagesAddLink, true),
        ROW(Organization_BaseTypeVideosBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeVideosExt, rtl::String(DefaultVideosExt)),
        ROW(Organization_BaseTypeVideosAddLink, true),
        ROW(Organization_BaseTypeMusicBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeMusicExt, rtl::String(DefaultMusicExt)),
        ROW(Organization_BaseTypeMusicAddLink, true),
        ROW(Organization_BaseTypeCompressedFilesBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeCompressedFilesExt, rtl::String(DefaultCompressedFilesExt)),
        ROW(Organization_BaseTypeCompressedFilesAddLink, true),
        ROW(Organization_BaseTypeExecutableFilesBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeExecutableFilesExt, rtl::String(DefaultExecutableFilesExt)),
        ROW(Organization_BaseTypeExecutableFilesAddLink, true),
        ROW(Organization_BaseTypeWebLinksBoxTitle, rtl::String()),
        ROW(Organization_BaseTypeWebLinksExt, rtl::String(DefaultWebLinksExt)),
        ROW(Organization_BaseTypeWebLinksAddLink, true),
        ROW(Organization_BaseTypeOthersBoxTitle, rtl::String()),
        ROW(Layout_AutoAdjustMent, 1),
        ROW(Layout_AutoAvoidBox, true),
        ROW(Layout_KeepBoxLinedUp, true),
        ROW(Layout_KeepBoxPixels, true),
        ROW(Layout_KeepBoxSize, false),
        ROW(Layout_KeepBoxIgnore, true),
        ROW(Layout_KeepBoxPixelsInt, 10),
        ROW(Snapshot_AutoSnap, true),
        ROW(Search_EnableDoublePressCtrl, true),
        ROW(Search_ShowMostHotFirst, true),
        ROW(Search_AlwaysTop, false),
        ROW(Search_AlwaysShow, false),
        ROW(Search_ShowTips, true),
        ROW(Screenshot_CapPath, rtl::Utf8ToString(pictures)),
        ROW(Screenshot_CapFormat, 1),
        ROW(Widgets_EnableSchedule, false),
        ROW(Widgets_EnableiNotes, false),
        ROW(Widgets_EnableClock, false),
        ROW(Widgets_EnableWeather, false),
        ROW(Widgets_EnableQuickTool, true),
        ROW(Widgets_EnablePomodoro, false),
        ROW(Widgets_EnableQuickParlo, true),
        ROW(BoxMain_Width, 920),
        ROW(BoxMain_Height, 610),
        ROW(BoxMain_MaxType, false),
        ROW(EnableFormGlassFrame, false),
        ROW(CurLanguage, rtl::String(u"English")),
    };
}

// Adds to the shared table the fields whose loaded default differs from the reset value, such as
// the toggle key with 0x8054 here and 0 after SetDefault, and those that a reset leaves alone.
TEST_F(Settings, EmptyFolderGivesEveryDefault)
{
    TTSLSettingsData s;
    // The trailing slash is part of the expected value, and the path lies inside the private tree
    // of this test.
    const std::string pictures = tree.root + "/pictures/Vexa Tessaly/";
    std::vector<Row> rows = sameInBothColumns(s, pictures);
    rows.insert(rows.end(), {
        ROW(BoxNameComparer != nullptr, true),
        ROW(WidgetsBoxNameComparer != nullptr, true),
        ROW(IsNewHotkey(), true),
        ROW(Actions_HotKeysName_PressHold, 0x80C0),
        ROW(Actions_HotKeysName_Toggle, 0x8054),
        ROW(Actions_HotKeysName_Search, 0x8053),
        ROW(Actions_SearchShowRecent, true),
        ROW(Actions_HotKeysName_Parlo, 0x8058),
        ROW(Actions_HotKeysName_Capture, 0xC053),
        ROW(Organization_ShowNumber, true),
        ROW(Organization_BaseCustomTypeList->size(), 0),
        ROW(Widgets_ExcludeQuickHideSchedule, false),
        ROW(Widgets_ExcludeQuickHideiNotes, false),
        ROW(Widgets_ExcludeQuickHideClock, false),
        ROW(Widgets_ExcludeQuickHideWeather, false),
        ROW(Widgets_ExcludeQuickHideQuickTool, false),
        ROW(Widgets_ExcludeQuickHidePomodoro, false),
        ROW(Widgets_ExcludeQuickHideQuickParlo, false),
        // The lists: the built-in "Box_All" entry and the weather widget with transparency 5.
        ROW(Appearance_BoxItemList->size(), 1),
        ROW(Appearance_BoxItemList->front()->BoxTitle(), rtl::String(u"Box_All")),
        ROW(Appearance_BoxItemList->front()->BoxName(), rtl::String(u"All")),
        ROW(Appearance_BoxItemList->front()->Change(), false),
        ROW(Appearance_WidgetsBoxItemList->size(), 1),
        ROW(Appearance_WidgetsBoxItemList->front()->BoxTitle(), rtl::String(u"TSLWeatherWidget")),
        ROW(Appearance_WidgetsBoxItemList->front()->Transparency(), 5),
    });
    // EXPECT rather than ASSERT, so that one run names all differing fields instead of stopping at
    // the first.
    for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
    EXPECT_FALSE(tree.exists("data/Vexa Tessaly/Config.ini")) << "loading writes nothing";
}

// A reset is not the same as a fresh load: the number display, the recent searches and the
// shortcuts are on or set after loading an empty folder, but off or 0 after SetDefault.
TEST_F(Settings, SetDefaultGivesTheResetValues)
{
    TTSLSettingsData s;
    // Set to the opposite of its loaded value, so that a reset of this flag would be noticed.
    s.Widgets_ExcludeQuickHideClock = true;
    s.SetDefault(true);
    EXPECT_FALSE(s.Organization_ShowNumber);
    EXPECT_FALSE(s.Actions_SearchShowRecent);
    EXPECT_EQ(s.Actions_HotKeysName_PressHold, 0);
    EXPECT_EQ(s.Actions_HotKeysName_Capture, 0);
    EXPECT_FALSE(s.IsNewHotkey());
    EXPECT_TRUE(s.Widgets_ExcludeQuickHideClock) << "the quick-hide flags keep their value";
    EXPECT_EQ(s.Appearance_BoxItemList->size(), 1u) << "existing lists keep their items";
}

// Every field of the reset column, over a model loaded with other values for all of them.
TEST_F(Settings, SetDefaultAssignsEveryResetValue)
{
    // The stored values are chosen to differ from the reset values. A field that SetDefault forgot
    // would keep its stored value and fail its row, while a stored value equal to the default
    // would prove nothing. A new field therefore needs a differing entry here as well as a row.
    std::string organization = "[Organization]\nRdots=1\nEnableKeepNumMinutes=0\nNotifyOrganize=0\n";
    // The keys are uniform for the ten types, so a loop writes them. Folder and Others get an
    // AddLink line too, though no row checks one for them.
    for (const char* type : {"Folder", "Apps", "Documents", "Images", "Videos", "Music", "CompressedFiles",
                             "ExecutableFiles", "WebLinks", "Others"})
        organization += std::string("BaseType") + type + "BoxTitle=Box_T\nBaseType" + type + "AddLink=0\n";
    // Listed one by one because the key names are not uniform: images, videos, music and web links
    // end in "ExtNew", the others in "Ext".
    for (const char* ext : {"BaseTypeAppsExt", "BaseTypeDocumentsExt", "BaseTypeImagesExtNew", "BaseTypeVideosExtNew",
                            "BaseTypeMusicExtNew", "BaseTypeCompressedFilesExt", "BaseTypeExecutableFilesExt",
                            "BaseTypeWebLinksExtNew"})
        organization += std::string(ext) + "=x\n";
    // The custom type lines must follow the organization text directly, before the [Layout]
    // header, because they belong to the [Organization] section.
    writeUser("Config.ini",
              "[Main]\nLanguage=Deutsch\nEnableTSL=0\nEnableSchedule=1\nEnableiNotes=1\nEnableClock=1\n"
              "EnableWeather=1\nEnableQuickTool=0\nEnableiPomodoro=1\nEnableParlo=0\n"
              "[AIAssistant]\nSearchAutoLaunch=0\nParloAutoLaunch=0\nScreenshotCapPath=/x/\nScreenshotCapFormat=2\n"
              "[Appearance]\nStitle=2\nRound=0\nSborders=1\nTranslucent=1\nShadow=0\nArrow=0\nRollUpEdge=1\nContextMenu=3\n"
              "[Actions]\nDclicking=0\nRestore=0\nHotkeyholdNew=1\nHotkeytoggleNew=2\nHotkeysearchNew=3\nDesktopDraw=0\n"
              "Srecent=1\nPinMini=0\nShowParlo=0\nHotkeyParloNew=4\nHotkeyCap=5\nHotkeyCapFull=6\nHotkeyCapWindow=7\n"
              "HotkeyCapLong=8\nToggleOccupiedFlag=1\nSearchOccupiedFlag=1\nParloOccupiedFlag=1\n"
              "ScreenshotCapOccupiedFlag=1\nScreenshotCapFullOccupiedFlag=1\nScreenshotCapWindowOccupiedFlag=1\n"
              "ScreenshotCapLongOccupiedFlag=1\nOpenFileType=9\nDoublePressCtrl=0\nShowMostHotFirst=0\nSearchTop=1\n"
              "KeepDisplay=1\nShowTips=0\n" +
                  organization +
                  "BaseTypeCustom1Name=Mine\nBaseTypeCustom1Ext=abc\n"
                  "[Layout]\nAdjustNew=2\nBCoverI=0\nLineup=0\nSize=1\nIgnore=0\n"
                  "[Snapshot]\nAutoSnap=0\n[BoxMain]\nWidth=1\nHeight=2\nMaxType=1\n");
    // Box_T has to exist: a type title that names no known box is loaded as empty, which is also
    // the reset value, and the title rows would then pass without any reset.
    writeUser("BoxConfig.ini", "[Box_T]\nBoxName=T\n");
    writeUser("WidgetConfig.ini", "[Clock]\nQuickHide=1\n");
    TTSLSettingsData s;
    // If the file were not read, the model would hold defaults and most rows would pass for the
    // wrong reason, so the test stops here.
    ASSERT_EQ(s.CurLanguage, u"Deutsch") << "the file was read";
    // Set by hand because the file above cannot give them other values. The two pixel fields load
    // as true and 10 whatever is stored, and the rest have no key in that text.
    s.f_M_AllDesk = u"Alle";
    s.Layout_KeepBoxPixels = false;
    s.Layout_KeepBoxPixelsInt = 3;
    s.EnableFormGlassFrame = true;
    s.FSettingByDoubleClick = false;
    s.FIconUnderLine = false;
    s.FIsNewHotkey = true;
    // The previous test passes true; the reset values checked there are expected here as well.
    s.SetDefault(false);

    const std::string pictures = tree.root + "/pictures/Vexa Tessaly/";
    std::vector<Row> rows = sameInBothColumns(s, pictures);
    // The values that only a reset gives, and the lists and the flag that it must leave as they
    // were loaded.
    rows.insert(rows.end(), {
        ROW(IsNewHotkey(), false),
        ROW(Actions_HotKeysName_PressHold, 0),
        ROW(Actions_HotKeysName_Toggle, 0),
        ROW(Actions_HotKeysName_Search, 0),
        ROW(Actions_SearchShowRecent, false),
        ROW(Actions_HotKeysName_Parlo, 0),
        ROW(Actions_HotKeysName_Capture, 0),
        ROW(Organization_ShowNumber, false),
        ROW(Organization_BaseCustomTypeList->size(), 1) /* an existing list keeps its items */,
        ROW(Widgets_ExcludeQuickHideClock, true) /* the quick-hide flags are not assigned */,
        ROW(Appearance_BoxItemList->size(), 2) /* Box_All and Box_T stay */,
        ROW(Appearance_WidgetsBoxItemList->size(), 2),
    });
    for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

// Loads one folder full of unusual entries and checks which are taken, replaced or dropped.
TEST_F(Settings, StoredValuesAndTheirRules)
{
    writeUser("Config.ini", "[Main]\nLanguage=Deutsch\nEnableClock=1\n"
                            "[Actions]\nHotkeyholdNew=0\nHotkeyCap=1234\nSrecent=0\nScreenshotCapOccupiedFlag=5\n"
                            "[Layout]\nPixels=0\nPixelsInt=99\nSize=1\n"
                            "[Organization]\nBaseTypeAppsBoxTitle=Box_Missing\nBaseTypeImagesBoxTitle=Box_Pics\n"
                            "BaseTypeImagesExtNew=png\nBaseTypeCustom01Name=Mine\nBaseTypeCustom01Ext=abc\n"
                            "BaseTypeCustom01BoxTitle=Box_Pics\nBaseTypeCustomxName=Odd\nBaseTypeCustomxExt=q\n"
                            "BaseTypeCustom2Name=NoExt\n");
    writeUser("BoxConfig.ini", "[Box_Pics]\nBoxName=Pictures\n");
    writeUser("WidgetConfig.ini", "[Clock]\nQuickHide=1\n");
    TTSLSettingsData s;
    EXPECT_EQ(s.CurLanguage, u"Deutsch");
    EXPECT_TRUE(s.Widgets_EnableClock);
    EXPECT_EQ(s.Actions_HotKeysName_PressHold, 0x80C0) << "a stored 0 counts as missing";
    EXPECT_TRUE(s.IsNewHotkey());
    // A stored shortcut other than 0 is kept as it is; only the 0 above gave way to the default.
    EXPECT_EQ(s.Actions_HotKeysName_Capture, 1234);
    EXPECT_FALSE(s.Actions_SearchShowRecent);
    // The stored 5 reads as true, so the flag is not limited to 0 and 1 in the file.
    EXPECT_TRUE(s.FActions_HotKeys_ScreenshotCapOccupiedFlag);
    // The stored Pixels=0 and PixelsInt=99 have no effect: the model keeps true and 10. Size=1
    // from the same section is taken.
    EXPECT_TRUE(s.Layout_KeepBoxPixels);
    EXPECT_EQ(s.Layout_KeepBoxPixelsInt, 10);
    EXPECT_TRUE(s.Layout_KeepBoxSize);
    EXPECT_EQ(s.Organization_BaseTypeAppsBoxTitle, u"") << "no such box";
    // Kept because BoxConfig.ini has a [Box_Pics] section, unlike the title before it.
    EXPECT_EQ(s.Organization_BaseTypeImagesBoxTitle, u"Box_Pics");
    EXPECT_EQ(s.Organization_BaseTypeImagesExt, u"png");
    EXPECT_TRUE(s.Widgets_ExcludeQuickHideClock);
    // Three custom types are named in the file but two arrive: number 2 has a name and no Ext
    // entry, so it is left out.
    ASSERT_EQ(s.Organization_BaseCustomTypeList->size(), 2u);
    const TCustomTypeData& mine = *(*s.Organization_BaseCustomTypeList)[0];
    // The text "01" becomes the index 1, yet the box title below is found only under
    // "BaseTypeCustom01BoxTitle". Keys built from the number would ask for
    // "BaseTypeCustom1BoxTitle" and find nothing.
    EXPECT_EQ(mine.CustomIndex, 1);
    EXPECT_EQ(mine.TypeName, u"Mine");
    EXPECT_EQ(mine.TypeBoxTitle, u"Box_Pics") << "the keys use the number as written";
    // No AddLink key is stored for this type, so this is its default.
    EXPECT_TRUE(mine.TypeAddLink);
    // The "x" falls back to 1, the index that "01" already has. CustomIndex is therefore not
    // unique and cannot serve to identify an entry.
    EXPECT_EQ((*s.Organization_BaseCustomTypeList)[1]->CustomIndex, 1) << "a number text that is no number";
    EXPECT_EQ((*s.Organization_BaseCustomTypeList)[1]->TypeName, u"Odd");
}

// The locale must be set before the model is built, since the default key is chosen while loading.
// LC_ALL outranks the English LANG from SetUp, and the next SetUp removes it again.
TEST_F(Settings, PolishInterfaceGetsItsCaptureKey)
{
    setenv("LC_ALL", "pl_PL.UTF-8", 1);
    TTSLSettingsData s;
    EXPECT_EQ(s.Actions_HotKeysName_Capture, 0xC051);
    // Begins with the same two letters but is another language code, so comparing only the first
    // two characters would be wrong.
    setenv("LC_ALL", "plx", 1);
    EXPECT_FALSE(UserInterfaceIsPolish());
}

TEST_F(Settings, SavedGroupsReadBack)
{
    {
        // This model lives in its own block and is gone before the values are read back.
        TTSLSettingsData s;
        s.Actions_SearchPinMini = false;
        s.Actions_HotKeysName_Search = 0x4041;
        s.Screenshot_CapPath = u"/shots/";
        s.Search_AlwaysTop = true;
        s.CurLanguage = u"Polski";
        s.BoxMain_Width = 1000;
        s.Appearance_ContextMenuStyle = 2;
        s.Appearance_ShowTitleInt = 3;
        // Save takes a group number. Groups 7 and 11 together cover the shortcut, search, capture
        // path and title changes above, but not the language, the window width or the context menu
        // style.
        ASSERT_TRUE(s.Save(7));
        ASSERT_TRUE(s.Save(11));
    }
    EXPECT_EQ(stored(u"Config.ini", u"Appearance", u"Stitle"), u"3");
    EXPECT_EQ(stored(u"Config.ini", u"Appearance", u"ContextMenu"), u"<missing>") << "group 11 leaves it out";
    EXPECT_EQ(stored(u"Config.ini", u"Main", u"Language"), u"<missing>") << "only the groups asked for";
    // A new model knows only what reached the disk: the saved fields keep their new values, while
    // the language and width fall back to their defaults.
    TTSLSettingsData s;
    EXPECT_FALSE(s.Actions_SearchPinMini);
    EXPECT_EQ(s.Actions_HotKeysName_Search, 0x4041);
    EXPECT_EQ(s.Screenshot_CapPath, u"/shots/");
    EXPECT_TRUE(s.Search_AlwaysTop);
    EXPECT_EQ(s.CurLanguage, u"English");
    EXPECT_EQ(s.BoxMain_Width, 920);

    s.CurLanguage = u"Polski";
    s.Appearance_ContextMenuStyle = 2;
    // Group 0 stores everything, including the language and the context menu style that the two
    // earlier saves left out.
    ASSERT_TRUE(s.Save(0));
    TTSLSettingsData all;
    EXPECT_EQ(all.CurLanguage, u"Polski");
    EXPECT_EQ(all.Appearance_ContextMenuStyle, 2);
    // Read straight from the file, because these two values equal the defaults: a reloaded model
    // would show them even if they had never been written.
    EXPECT_EQ(stored(u"Config.ini", u"Layout", u"PixelsInt"), u"10");
    EXPECT_EQ(stored(u"Config.ini", u"Organization", u"BaseTypeImagesExtNew"), rtl::String(DefaultImagesExt));
}

TEST_F(Settings, SaveFailsWhenTheFolderCannotBeWritten)
{
    // With a plain file in the place of the folder, Config.ini cannot be created below it,
    // whatever rights the user running the test has.
    tree.write("data/Vexa Tessaly", "a file where the folder belongs");
    // Loading must get through without a data folder; only the save reports the failure.
    TTSLSettingsData s;
    EXPECT_FALSE(s.Save(6));
}

// Flips one widget on and another off, saves twice, and compares the log of the loaded statistics
// library with the exact events expected.
TEST_F(Settings, WidgetSwitchesSendTheirEvents)
{
    // The bridge state is process-wide, so it is reset before and after to keep this test apart
    // from others.
    ResetStatBridgeForTests();
    ASSERT_TRUE(LoadVelmorant(rtl::Utf8ToString(VELMORANT_DLL), false));
    const rtl::String cache = tree.path("stat/");
    // The callback captures cache by reference, so it is valid only while this test body runs.
    SetStatParams([&](TStatParamRec& rec) { rec.app = u"tsl4"; rec.usr = 0; rec.CachePath = cache; return true; });

    writeUser("Config.ini", "[Main]\nEnableClock=0\nEnableSchedule=1\n[Data]\nClockTotal=-3\n");
    TTSLSettingsData s;
    s.Widgets_EnableClock = true;
    s.Widgets_EnableSchedule = false;
    ASSERT_TRUE(s.Save(8));
    // A negative total counts as 0 before the increment: -3 becomes 1, not -2.
    EXPECT_EQ(stored(u"Config.ini", u"Data", u"ClockTotal"), u"1");
    EXPECT_EQ(stored(u"Config.ini", u"Main", u"WidgetsEverUse"), u"1");
    EXPECT_EQ(stored(u"Config.ini", u"Main", u"EnableClock"), u"1");
    // The log is read only after this second save, so the comparison below also proves that it
    // added nothing.
    ASSERT_TRUE(s.Save(8)); // nothing changed any more: no events
    const std::string log = tree.read("stat/Velmorant3.txt");
    // Skips whatever the library logged before its first event, then compares the whole rest, so
    // an extra event or another order fails. Without any event, find returns npos and substr
    // throws, which also fails the test.
    EXPECT_EQ(log.substr(log.find("DoStatCommon")),
              "DoStatCommon app=tsl4 event=721 postNow=0 wait=0 json=\n"
              "DoStatCommon app=tsl4 event=724 postNow=0 wait=0 json=\n"
              // Quick tool and quick assistant are on by default; a missing key counts as off.
              "DoStatCommon app=tsl4 event=728 postNow=0 wait=0 json=\n"
              "DoStatCommon app=tsl4 event=734 postNow=0 wait=0 json=\n");
    ResetStatBridgeForTests();
}

// Covers the two calculations on stored numbers that could leave the int range: the usage totals,
// which grow by one, and the opacity, which is subtracted from 100.
TEST_F(Settings, ExtremeStoredNumbersDoNotOverflow)
{
    // One total is already at the int maximum and must stay there; the other is one below and must
    // still be counted up to it.
    writeUser("Config.ini", "[Main]\nEnableClock=0\nEnableWeather=0\n"
                            "[Data]\nClockTotal=2147483647\nWeatherTotal=2147483646\n");
    // 100 - (-2147483648) is 2147483748, which is 101 above the largest int, so the result has to
    // stop at 2147483647.
    writeUser("BoxConfig.ini", "[Box_Odd]\nOpacity=-2147483648\n");
    TTSLSettingsData s;
    // Looked up by title, because the list also holds the built-in entry and its order is not what
    // is tested.
    const auto odd = std::find_if(s.Appearance_BoxItemList->begin(), s.Appearance_BoxItemList->end(),
                                  [](const auto& item) { return item->BoxTitle() == u"Box_Odd"; });
    ASSERT_NE(odd, s.Appearance_BoxItemList->end());
    EXPECT_EQ((*odd)->MoveTransparency(), 2147483647) << "100 minus the opacity, kept within the integer range";
    s.Widgets_EnableClock = true;
    s.Widgets_EnableWeather = true;
    ASSERT_TRUE(s.Save(8));
    EXPECT_EQ(stored(u"Config.ini", u"Data", u"ClockTotal"), u"2147483647");
    EXPECT_EQ(stored(u"Config.ini", u"Data", u"WeatherTotal"), u"2147483647");
}

// Walks the global model through its life: the file is written first because creating the instance
// loads it, and freeing must set the pointer back to null so that later code can tell that it is
// gone.
TEST_F(Settings, ProcessWideInstance)
{
    // The letter outside ASCII shows that the text survives the way from UTF-8 through the UTF-16
    // file and back into the model.
    writeUser("Config.ini", "[Main]\nLanguage=Français\n");
    CreateSettingsData();
    ASSERT_TRUE(SettingsData);
    EXPECT_EQ(SettingsData->CurLanguage, rtl::S("Français"));
    EXPECT_EQ(WallpaperPng, nullptr) << "this desktop names no wallpaper";
    FreeSettingsData();
    EXPECT_EQ(SettingsData, nullptr);
}

} // namespace
