// Reading and writing the box and widget appearances of the settings model.

#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/settings/SettingsData.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace foundation {

namespace {

// Moves box and widget appearances between ini sections and the two lists of the settings model.
// Reading takes an item's ExistColor, ExistTrans, ExistBg and ExistFont flags first; they decide,
// group by group, whether a value comes from the item's own section or from Config [Box_All], with
// the BoxDefault constants behind both. Saving runs the other way: a flagged group is written out,
// an unflagged one is refreshed from a reference item. ReadBoxItems has to run before
// ReadWidgetBoxItems, because a missing weather entry is built from the box list. Both save
// routines take the front of the box list as their reference, so its order matters.
struct WidgetSection {
    const char16_t* section;
    const char16_t* name;
};
// A section of the widget file becomes an appearance item only if it is listed here; the second
// field becomes the item's BoxName. A new widget needs a row, or ReadWidgetBoxItems passes over
// its section.
constexpr WidgetSection widgetSections[] = {
    {u"Clock", u"Clock (Widgets)"},
    {u"TSLScheduleWidget", u"Schedule (Widgets)"},
    {u"TSLWeatherWidget", u"Weather (Widgets)"},
    {u"TSLQuickToolWidget", u""},
    {u"TSLPomodoroWidget", u"Pomodoro (Widgets)"},
    {u"TSLQuickParloWidget", u""},
};

// Compares without regard to case. The result points into the static table, so the caller owns
// nothing and may keep it; nullptr means the section is no widget.
const WidgetSection* widgetOf(const String& section)
{
    for (const WidgetSection& w : widgetSections)
        if (rtl::SameText(section, w.section)) return &w;
    return nullptr;
}

std::vector<String> sectionsOf(qv::TCustomIniFile& ini)
{
    // The names are copied out of the string list, so callers can loop over the result while they
    // read values from the same ini.
    rtl::TStringList list;
    ini.ReadSections(list);
    return list.ToVector();
}

bool hasSectionNamed(qv::TCustomIniFile& ini, const String& name)
{
    // The section list is fetched anew on each call and searched in order, so a section added or
    // removed between two calls is noticed. Case does not matter.
    for (const String& s : sectionsOf(ini))
        if (rtl::SameText(s, name)) return true;
    return false;
}

vcl::TColor storedColor(qv::TCustomIniFile& ini, const String& section)
{
    // A stored 0 counts as "no colour" just like a missing key, so both end as BoxDefaultColor and
    // the value 0 cannot come out of this function as a colour.
    const int color = ini.ReadInteger(section, u"Color", BoxDefaultColor);
    return color == 0 ? BoxDefaultColor : color;
}

// The background transparency of the older "Opacity" key: 100 minus it, kept within the integer
// range for a damaged value.
int backgroundFromOpacity(int opacity)
{
    // Opacity 30 gives 70. The subtraction is done in 64 bits because 100 minus the smallest int
    // is 2147483748, which no int can hold; the clamp turns it into 2147483647. Values are not
    // limited to 0..100: opacity 130 gives -30.
    const int64_t value = 100 - int64_t(opacity);
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The values of one section, each from the section when the item has its own value, else from
// Config [Box_All]. allowOpacity: the older "Opacity" key may give the background.
void readValues(TBoxAppearance& item, qv::TSafeIniFile& own, const String& section, qv::TSafeIniFile* config,
                bool allowOpacity)
{
    qv::TSafeIniFile* all = config;
    // Picks the source for one group: the item's own section if its flag is set, else [Box_All].
    // The returned pointer is null when the flag is off and there is no Config, so each use has to
    // test it.
    auto from = [&](bool exists) -> std::pair<qv::TSafeIniFile*, String> {
        if (exists) return {&own, section};
        return {all, u"Box_All"};
    };
    auto readInt = [&](bool exists, const char16_t* key, int def) {
        // With no source at all the default is returned; with a source, the same default covers a
        // missing key.
        auto [ini, sec] = from(exists);
        return ini ? ini->ReadInteger(sec, key, def) : def;
    };

    {
        // The colour goes through storedColor whichever file it comes from, so the rule for 0
        // holds for inherited colours too.
        auto [ini, sec] = from(item.ExistColor());
        item.SetColor(ini ? storedColor(*ini, sec) : BoxDefaultColor);
        // The position has no flag of its own and follows ExistColor, so colour and position come
        // from the same section.
        item.SetColorPos(win::POINT{readInt(item.ExistColor(), u"ColorPosX", 153), readInt(item.ExistColor(), u"ColorPosY", 97)});
    }
    // Three cases in order of rank: the item's own value, then the older key, then the shared
    // value. An own MoveTransparency key with its flag off blocks the older key and leads to the
    // shared value.
    if (item.ExistBg()) {
        item.SetMoveTransparency(own.ReadInteger(section, u"MoveTransparency", BoxDefaultMoveTransparency));
    } else if (allowOpacity && !own.ValueExists(section, u"MoveTransparency") && own.ValueExists(section, u"Opacity")) {
        // Setting the flag makes the converted value the item's own. When SaveBoxItem later writes
        // the item, it stores MoveTransparency together with ExistBg, and the next load takes the
        // first branch instead of converting again.
        item.SetExistBg(true);
        item.SetMoveTransparency(backgroundFromOpacity(own.ReadInteger(section, u"Opacity", 100)));
    } else {
        item.SetMoveTransparency(all ? all->ReadInteger(u"Box_All", u"MoveTransparency", BoxDefaultMoveTransparency)
                                     : BoxDefaultMoveTransparency);
    }
    item.SetTransparency(readInt(item.ExistTrans(), u"Transparency", BoxDefaultTransparency));
    {
        auto [ini, sec] = from(item.ExistFont());
        item.SetFontName(ini ? ini->ReadString(sec, u"Font", BoxDefaultFontName) : String(BoxDefaultFontName));
        // The cast keeps the low eight bits, so a damaged value such as 300 becomes 44 instead of
        // being refused.
        item.SetFontCharset(uint8_t(readInt(item.ExistFont(), u"FontCharset", BoxDefaultFontCharset)));
        item.SetFontSize(readInt(item.ExistFont(), u"FontSize", BoxDefaultFontSize));
        item.SetFontColor(readInt(item.ExistFont(), u"FontColor", BoxDefaultFontColor));
        item.SetFontStyle(FontStylesFromBits(readInt(item.ExistFont(), u"FontStyle", 1)));
    }
}

void readFlags(TBoxAppearance& item, qv::TSafeIniFile& ini, const String& section)
{
    // Has to run before readValues, which chooses its sources by these flags. A missing key reads
    // as false, so a section without flags inherits its groups, apart from the older opacity key.
    item.SetExistColor(ini.ReadBool(section, u"ExistColor", false));
    item.SetExistTrans(ini.ReadBool(section, u"ExistTrans", false));
    item.SetExistBg(ini.ReadBool(section, u"ExistBg", false));
    item.SetExistFont(ini.ReadBool(section, u"ExistFont", false));
}

std::unique_ptr<TBoxAppearance> defaultBoxAll(const String& name)
{
    // Sets title, name and change mark only; the remaining values are those a new TBoxAppearance
    // starts with.
    auto item = std::make_unique<TBoxAppearance>();
    item->SetBoxTitle(u"Box_All");
    item->SetBoxName(name);
    item->SetChange(false);
    return item;
}

} // namespace

void TTSLSettingsData::FreeBoxButtons()
{
    // Covers the box list alone, not the widget list. The items stay in the list; only FreeBtn is
    // called on them.
    if (!Appearance_BoxItemList) return;
    for (auto& item : *Appearance_BoxItemList) item->FreeBtn();
}

void TTSLSettingsData::ReadBoxItems(qv::TSafeIniFile* BoxConfig, qv::TSafeIniFile* Config)
{
    // Rebuilds the list from scratch, so pointers to earlier items are invalid afterwards. Without
    // a BoxConfig even the Config section is left unread, and the list holds the default "Box_All"
    // alone.
    if (!Appearance_BoxItemList) return;
    // Must come before clear(), which destroys the items that FreeBtn is called on.
    FreeBoxButtons();
    TBoxAppearanceList& list = *Appearance_BoxItemList;
    list.clear();
    bool haveAll = false;
    if (BoxConfig) {
        if (Config && hasSectionNamed(*Config, u"Box_All")) {
            auto all = std::make_unique<TBoxAppearance>();
            all->SetBoxTitle(u"Box_All");
            all->SetBoxName(f_M_AllDesk);
            readFlags(*all, *Config, u"Box_All");
            qv::TSafeIniFile& c = *Config;
            // The shared item is itself the fallback for the others, so its values are read
            // whatever its flags say. The literal defaults (153, 97 and 1) have to match those in
            // readValues, or a missing key would give the shared item and an inheriting box
            // different values.
            all->SetColor(storedColor(c, u"Box_All"));
            all->SetColorPos(win::POINT{c.ReadInteger(u"Box_All", u"ColorPosX", 153), c.ReadInteger(u"Box_All", u"ColorPosY", 97)});
            all->SetTransparency(c.ReadInteger(u"Box_All", u"Transparency", BoxDefaultTransparency));
            all->SetMoveTransparency(c.ReadInteger(u"Box_All", u"MoveTransparency", BoxDefaultMoveTransparency));
            all->SetFontName(c.ReadString(u"Box_All", u"Font", BoxDefaultFontName));
            all->SetFontCharset(uint8_t(c.ReadInteger(u"Box_All", u"FontCharset", BoxDefaultFontCharset)));
            all->SetFontSize(c.ReadInteger(u"Box_All", u"FontSize", BoxDefaultFontSize));
            all->SetFontColor(c.ReadInteger(u"Box_All", u"FontColor", BoxDefaultFontColor));
            all->SetFontStyle(FontStylesFromBits(c.ReadInteger(u"Box_All", u"FontStyle", 1)));
            // Worked out last, when the values to be compared are in place.
            all->SetChange(all->DiffersFromDefault());
            list.push_back(std::move(all));
            haveAll = true;
        }
        for (const String& section : sectionsOf(*BoxConfig)) {
            // The text may stand anywhere in the name, so a section "MyBox_1" is taken as well. A
            // "Box_All" section in this file is skipped, since the shared item comes from Config.
            if (!rtl::ContainsStr(section, u"Box_") || rtl::SameText(section, u"Box_All")) continue;
            auto item = std::make_unique<TBoxAppearance>();
            item->SetBoxTitle(section);
            item->SetBoxName(BoxConfig->ReadString(section, u"BoxName", section));
            readFlags(*item, *BoxConfig, section);
            readValues(*item, *BoxConfig, section, Config, true);
            item->SetIsDir(BoxConfig->ReadBool(section, u"IsDir", false));
            item->SetIsPrivateBox(BoxConfig->ReadBool(section, u"FIsPrivateBox", false));
            item->SetChange(item->DiffersFromDefault());
            list.push_back(std::move(item));
        }
    }
    // Appended rather than put in front, so this entry stands behind the boxes read above. In
    // either case the list ends up with at least one item.
    if (!haveAll) list.push_back(defaultBoxAll(f_M_AllDesk));
}

void TTSLSettingsData::ReadWidgetBoxItems(qv::TSafeIniFile* Widget, qv::TSafeIniFile* Config)
{
    if (!Appearance_WidgetsBoxItemList) return;
    TBoxAppearanceList& list = *Appearance_WidgetsBoxItemList;
    list.clear();
    if (Widget) {
        for (const String& section : sectionsOf(*Widget)) {
            const WidgetSection* known = widgetOf(section);
            // The widget file also has sections that are no appearance, such as "WeatherSettings";
            // they are skipped here.
            if (!known) continue;
            auto item = std::make_unique<TBoxAppearance>();
            item->SetBoxTitle(section);
            item->SetBoxName(known->name);
            readFlags(*item, *Widget, section);
            bool allowOpacity = true;
            // The special case needs HideBackGround stored as 0 (the default -1 keeps a missing
            // key out), an override install, and no ExistBg key yet. IsOverrideInstall loads a
            // file, so it stands behind the cheaper test.
            if (rtl::SameText(section, u"TSLWeatherWidget") &&
                Widget->ReadInteger(u"WeatherSettings", u"HideBackGround", -1) == 0 && IsOverrideInstall() &&
                !Widget->ValueExists(section, u"ExistBg")) {
                // Both transparencies then come from [Box_All]: the cleared flag redirects
                // Transparency, and barring the older key leaves MoveTransparency on its fallback.
                // This has to happen between readFlags and readValues.
                item->SetExistTrans(false);
                allowOpacity = false;
            }
            readValues(*item, *Widget, section, Config, allowOpacity);
            item->SetChange(item->DiffersFromDefault());
            list.push_back(std::move(item));
        }
    }
    const bool haveWeather = std::any_of(list.begin(), list.end(), [](const auto& item) {
        return rtl::SameText(item->BoxTitle(), u"TSLWeatherWidget");
    });
    // Also reached when there is no widget file, so the list has a weather entry either way.
    if (!haveWeather) list.push_back(NewWeatherWidgetBox());
}

std::unique_ptr<TBoxAppearance> TTSLSettingsData::NewWeatherWidgetBox() const
{
    auto item = std::make_unique<TBoxAppearance>();
    item->SetBoxTitle(u"TSLWeatherWidget");
    item->SetBoxName(u"Weather (Widgets)");
    const TBoxAppearance* source = nullptr;
    if (Appearance_BoxItemList)
        for (const auto& candidate : *Appearance_BoxItemList) {
            // The loop stops at "Box_All"; without one, source is left on the last item. For a
            // list of Box_1 and Box_2 that is Box_2, and for an empty list it stays null.
            source = candidate.get();
            if (rtl::SameText(candidate->BoxTitle(), u"Box_All")) break;
        }
    if (source) {
        item->SetColor(source->Color());
        item->SetColorPos(source->ColorPos());
        item->SetFontName(source->FontName());
        item->SetFontCharset(source->FontCharset());
        item->SetFontSize(source->FontSize());
        item->SetFontColor(source->FontColor());
        item->SetFontStyle(source->FontStyle());
        item->SetIsDir(source->IsDir());
        item->SetIsPrivateBox(source->IsPrivateBox());
        item->SetExistColor(source->ExistColor());
        item->SetExistTrans(source->ExistTrans());
        item->SetExistFont(source->ExistFont());
        // The two transparencies are fixed rather than copied, while ExistTrans is. If an Exist
        // flag is off, SaveBoxItem replaces the matching value by the reference's.
        item->SetTransparency(5);
        item->SetMoveTransparency(0);
        item->SetExistBg(false);
        item->SetChange(source->Change());
    } else {
        // With nothing to copy, the four flags are set so that the entry's values count as its own
        // and a save does not replace them.
        item->SetTransparency(5);
        item->SetExistColor(true);
        item->SetExistTrans(true);
        item->SetExistFont(true);
        item->SetExistBg(true);
        item->SetChange(false);
    }
    return item;
}

void TTSLSettingsData::SaveBoxItem(TBoxAppearance& item, qv::TIniFile& ini, const TBoxAppearance& reference)
{
    // Remembered before any setter runs, because the copies from the reference must not leave an
    // unchanged item marked as changed; the last line puts the mark back. An item that was already
    // marked is not reset.
    const bool change = item.Change();
    const String section = item.BoxTitle();
    if (item.ExistColor()) {
        ini.WriteInteger(section, u"Color", item.Color());
        ini.WriteInteger(section, u"ColorPosX", item.ColorPos().x);
        ini.WriteInteger(section, u"ColorPosY", item.ColorPos().y);
        ini.WriteBool(section, u"ExistColor", true);
    } else {
        // An unflagged group is brought up to date in memory as well, so the item shows the shared
        // values without a reload. Item and reference can be the same object, namely when the
        // front item is saved.
        item.SetColor(reference.Color());
        item.SetColorPos(reference.ColorPos());
        ini.DeleteKey(section, u"Color");
        ini.DeleteKey(section, u"ColorPosX");
        ini.DeleteKey(section, u"ColorPosY");
        ini.WriteBool(section, u"ExistColor", false);
    }
    if (item.ExistBg()) {
        ini.WriteInteger(section, u"MoveTransparency", item.MoveTransparency());
        ini.WriteBool(section, u"ExistBg", true);
    } else {
        // Unlike the other groups, the stored key is not deleted. While it exists, readValues does
        // not fall back to an older "Opacity" key, which would switch the item's own background on
        // again.
        item.SetMoveTransparency(reference.MoveTransparency());
        ini.WriteBool(section, u"ExistBg", false);
    }
    if (item.ExistTrans()) {
        ini.WriteInteger(section, u"Transparency", item.Transparency());
        ini.WriteBool(section, u"ExistTrans", true);
    } else {
        item.SetTransparency(reference.Transparency());
        ini.DeleteKey(section, u"Transparency");
        ini.WriteBool(section, u"ExistTrans", false);
    }
    if (item.ExistFont()) {
        ini.WriteInteger(section, u"FontColor", item.FontColor());
        ini.WriteInteger(section, u"FontSize", item.FontSize());
        ini.WriteString(section, u"Font", item.FontName());
        ini.WriteInteger(section, u"FontCharset", item.FontCharset());
        ini.WriteInteger(section, u"FontStyle", FontStylesToBits(item.FontStyle()));
        ini.WriteBool(section, u"ExistFont", true);
    } else {
        item.SetFontName(reference.FontName());
        item.SetFontCharset(reference.FontCharset());
        item.SetFontSize(reference.FontSize());
        item.SetFontColor(reference.FontColor());
        item.SetFontStyle(reference.FontStyle());
        for (const char16_t* key : {u"FontColor", u"FontSize", u"Font", u"FontCharset", u"FontStyle"}) ini.DeleteKey(section, key);
        ini.WriteBool(section, u"ExistFont", false);
    }
    if (!change) item.SetChange(false);
}

void TTSLSettingsData::SaveBoxItems(qv::TIniFile* BoxConfig, qv::TIniFile* Config)
{
    if (!Appearance_BoxItemList || Appearance_BoxItemList->empty() || !BoxConfig) return;
    // The reference is the first item (normally "Box_All", which the loop saves first).
    TBoxAppearanceList& list = *Appearance_BoxItemList;
    const TBoxAppearance& reference = *list.front();
    for (auto& item : list) {
        if (rtl::SameText(item->BoxTitle(), u"Box_All")) {
            if (Config) SaveBoxItem(*item, *Config, reference);
        } else if (hasSectionNamed(*BoxConfig, item->BoxTitle())) {
            // Writing to an ini creates a missing section, so without the test a box whose section
            // has been removed would come back into the file.
            SaveBoxItem(*item, *BoxConfig, reference);
        }
    }
}

void TTSLSettingsData::SaveWidgetBoxItems(qv::TIniFile* Widget)
{
    if (!Appearance_BoxItemList || Appearance_BoxItemList->empty() || !Appearance_WidgetsBoxItemList || !Widget) return;
    // Widgets inherit from the front of the box list, not from their own list. The section test
    // keeps a weather entry made by NewWeatherWidgetBox out of the file until its section exists.
    const TBoxAppearance& reference = *Appearance_BoxItemList->front();
    for (auto& item : *Appearance_WidgetsBoxItemList)
        if (hasSectionNamed(*Widget, item->BoxTitle())) SaveBoxItem(*item, *Widget, reference);
}

bool TTSLSettingsData::IsDefaultFont(const TBoxAppearance* aBoxItem) const
{
    // All five font values must match; a null item gives false.
    return aBoxItem && aBoxItem->FontName() == BoxDefaultFontName && aBoxItem->FontCharset() == BoxDefaultFontCharset &&
           aBoxItem->FontSize() == BoxDefaultFontSize && aBoxItem->FontColor() == BoxDefaultFontColor &&
           aBoxItem->FontStyle() == BoxDefaultFontStyles;
}

void TTSLSettingsData::BoxItemListSort()
{
    // A stable sort on a strict ordering: Compare itself answers -1 for two "Box_All" entries in
    // either order, which a sort may not be given.
    auto sortList = [](TBoxAppearanceList* list) {
        if (!list || list->size() < 2) return;
        std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
            return TBoxNameComparer::SortKeyLess(a.get(), b.get());
        });
    };
    // Only the owning pointers are reordered, so the addresses of the items stay valid. The front
    // may change, and with it the reference used by the next save.
    sortList(Appearance_BoxItemList.get());
    sortList(Appearance_WidgetsBoxItemList.get());
}

} // namespace foundation
