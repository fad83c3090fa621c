/*
 * Turns a language name into a loaded ini file and serves its texts to forms and to the shared UI
 * strings. A name goes to SetLanByName, which finds the file, swaps its parse into MemIni and
 * rebuilds hash together with FMessageIndex. GetM answers from that index, while ReadString goes
 * to MemIni. The form walk passes each component's current text to ReadString as the default, so a
 * form should be walked after the language is loaded. LoadLangStrings copies texts into the global
 * LangStrings, and GlobalLanguage runs the whole sequence once per process.
 */
#include "foundation/lang/Language.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/minihtml/QvHtmLabel.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/ComboBox.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace foundation {

using namespace rtl;

namespace {

namespace fs = std::filesystem;

// The names of the regular files in `dir` (hidden ones included), sorted; nothing on failure.
std::vector<String> FolderFiles(const String& dir)
{
    std::vector<String> names;
    std::error_code ec;
    // The error_code overloads report trouble through ec instead of throwing, so a missing folder
    // gives an empty list.
    for (fs::directory_iterator it(ToSysPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps an entry whose type cannot be read from ending the scan;
        // that entry is skipped.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) names.push_back(Utf8ToString(it->path().filename().string()));
    }
    // Directory iteration has no defined order. Sorting fixes the order of the language lists and
    // decides which file wins when two names differ in case alone.
    std::sort(names.begin(), names.end());
    return names;
}

// A language name becomes part of a path: only plain file names qualify.
bool IsPlainName(const String& name)
{
    // ".." is refused anywhere in the name, so "a..b" fails as well as "..".
    return !name.empty() && name != u"." && name.find(u'/') == String::npos && name.find(u'\\') == String::npos &&
           name.find(u"..") == String::npos && name.find(u'\0') == String::npos;
}

// A local static exists from the first call on, even when that call comes while other globals are
// still being initialised.
std::function<String()>& UserDataDirFunc()
{
    static std::function<String()> func;
    return func;
}

} // namespace

TLangStrings LangStrings;

// --- TLanguageBase ------------------------------------------------------------------------------

TLanguageBase::TLanguageBase(const String& APrefix) : Dir(ExeFolder() + u"Language"), Prefix(APrefix) {}

TLanguageBase::TLanguageBase(const String& APrefix, const String& ADir) : TLanguageBase(APrefix)
{
    // Stored as given; SetLanDir is the one that strips a trailing delimiter.
    Dir = ADir;
}

TLanguageBase::~TLanguageBase() = default;

// With LoadRealName, entry i of LanNames and of LanRealNames describes the same file, which
// SetLanByRealName relies on. Without it LanRealNames stays empty, and that emptiness makes the
// display-name methods scan again.
void TLanguageBase::SetLanDir(const String& ADir, bool LoadRealName)
{
    Dir = ExcludeTrailingPathDelimiter(ADir);
    LanNames.Clear();
    LanRealNames.Clear();
    for (const String& file : FolderFiles(Dir)) {
        // The extension takes four characters, so a file called just ".lng" has no language name
        // and is skipped. "German.lng" has 10 characters and leaves the first 6, "German".
        if (file.size() <= 4 || !EndsText(u".lng", file)) continue;
        const String name = file.substr(0, file.size() - 4);
        LanNames.Add(name);
        if (LoadRealName) {
            TExtIniFile ini;
            ini.LoadFromFile(PathCombine(Dir, file));
            // If the file could not be loaded, ini is empty and the file name is added instead,
            // which keeps the two lists aligned.
            LanRealNames.Add(ini.ReadString(u"Main", u"DisplayName", name));
        }
    }
}

String TLanguageBase::FindLanguageFile(const String& name) const
{
    if (!IsPlainName(name)) return {};
    const String wanted = name + u".lng";
    const String exact = PathCombine(Dir, wanted);
    // The exact spelling is tried first, which spares the folder scan in the usual case.
    if (FileExists(exact)) return exact;
    for (const String& file : FolderFiles(Dir))
        if (AnsiSameText(file, wanted)) return PathCombine(Dir, file);
    return {};
}

// Works in two stages: up to the Try load nothing in the object changes, and after the swap every
// value derived from the file is rebuilt. After a fallback CurrentLan reads "English", not the
// name asked for.
bool TLanguageBase::SetLanByName(const String& name)
{
    String chosen = name;
    String file = FindLanguageFile(chosen);
    if (file.empty()) {
        chosen = u"English";
        file = FindLanguageFile(chosen);
    }
    if (file.empty()) return false;
    // Load aside first: a file that cannot be read leaves the current language whole.
    TExtIniFile loaded;
    if (!loaded.TryLoadFromFile(file)) return false;
    // Swap exchanges the settings too, so the current case rule is copied to the new file first or
    // it would be lost.
    loaded.SetCaseSensitive(MemIni.CaseSensitive());
    MemIni.Swap(loaded);
    CurrentLan = chosen;
    // Reads from MemIni, so it has to follow the swap; CurrentLan is set before it because it
    // serves as the default.
    CurrentRealLan = ReadString(u"Main", u"DisplayName", CurrentLan);
    MemIni.ReadSectionValues(Prefix + u"_M", hash);
    FMessageIndex.clear();
    for (int i = 0; i < hash.Count(); ++i) {
        const String line = hash[i];
        // emplace keeps the first of repeated names, as the ini lookups do. Lines without "=" stay
        // in hash but get no index entry. The stored value is a position in hash, so any change to
        // hash requires rebuilding the index.
        if (line.find(u'=') != String::npos) FMessageIndex.emplace(AnsiUpperCase(IniLineName(line)), size_t(i));
    }
    return true;
}

bool TLanguageBase::SetLanByRealName(const String& RealName)
{
    if (LanNames.Empty() || LanRealNames.Empty()) SetLanDir(Dir, true);
    // The first match decides, even when two files share a display name. The count check guards
    // the step from one list to the other.
    for (int i = 0; i < LanRealNames.Count(); ++i)
        if (AnsiSameText(LanRealNames[i], RealName)) return i < LanNames.Count() && SetLanByName(LanNames[i]);
    return false;
}

const TStringList& TLanguageBase::GetLanNames()
{
    // A folder without language files leaves both lists empty, so it is scanned again on each
    // call.
    if (LanNames.Empty() && LanRealNames.Empty()) SetLanDir(Dir, false);
    return LanNames;
}

const TStringList& TLanguageBase::GetLanRealNames()
{
    // Either list being empty triggers the scan, because a scan for names alone leaves
    // LanRealNames unfilled.
    if (LanNames.Empty() || LanRealNames.Empty()) SetLanDir(Dir, true);
    return LanRealNames;
}

void TLanguageBase::ApplyLan(TComponent* Form)
{
    if (!Form || Form->Name().empty()) return;
    const String section = Prefix + u"_" + Form->Name();
    try {
        for (int i = 0; i < Form->ComponentCount(); ++i) TranslateComponent(section, Form->Components(i));
    } catch (...) {
        // a failing component ends the walk; what was translated stays
    }
}

void TLanguageBase::ApplyLan()
{
    if (!vcl::Application) return;
    // Each call catches its own exceptions, so a failure in one form does not keep the later ones
    // from being translated. The call is virtual and reaches the derived class's walk.
    for (int i = 0; i < vcl::Application->ComponentCount(); ++i) ApplyLan(vcl::Application->Components(i));
}

String TLanguageBase::GetM(const String& name) const
{
    auto it = FMessageIndex.find(AnsiUpperCase(name));
    if (it == FMessageIndex.end()) return {};
    const String line = hash[int(it->second)];
    // Splitting at the first "=" keeps later ones in the text: "Key=a=b" gives "a=b".
    return line.substr(line.find(u'=') + 1);
}

String TLanguageBase::GetM(const String& name, const String& Default) const
{
    // A key stored with an empty value counts as present and gives "", not Default.
    return FMessageIndex.count(AnsiUpperCase(name)) ? GetM(name) : Default;
}

std::unique_ptr<TStringList> TLanguageBase::GetLanMessage(const String& Section) const
{
    auto lines = std::make_unique<TStringList>();
    MemIni.ReadSectionValues(Section, *lines);
    return lines;
}

String TLanguageBase::ReadString(const String& Section, const String& Name, const String& Default) const
{
    // The replacement also runs over Default when the key is missing.
    return StringReplace(MemIni.ReadString(Section, Name, Default), u"<br>", u"\r\n", rfReplaceAll | rfIgnoreCase);
}

// --- TLanguage ----------------------------------------------------------------------------------

namespace {
// A report page translated as a form of its own.
bool IsReportPage(const TComponent* c)
{
    // Compares the exact class name, so a subclass registered under another name is not taken as a
    // report page.
    const String name = c->ClassName();
    return name == u"TReportTab" || name == u"TReportContent";
}
} // namespace

// The first matching cast takes the component, so a class must be tested before any base it
// derives from. With prefix "TSL", the caption of lblTitle on FormTest is read from section
// "TSL_FormTest", key "lblTitle.Caption".
void TLanguage::ApplyLan(TComponent* Form)
{
    if (!Form || Form->Name().empty()) return;
    const String section = Prefix + u"_" + Form->Name();
    try {
        for (int i = 0; i < Form->ComponentCount(); ++i) {
            TComponent* c = Form->Components(i);
            const String key = c->Name();
            // The current text is the default, so a missing key writes the same text back.
            const auto read = [&](const String& suffix, const String& current) {
                return ReadString(section, key + suffix, current);
            };
            if (auto* note = dynamic_cast<qv::TQvImageNote*>(c)) {
                if (note->ShowHint()) note->SetHint(read(u".Hint", note->Hint()));
            } else if (auto* html = dynamic_cast<qv::TQvHtmLabel*>(c)) {
                html->SetCaption(read(u".Caption", html->Caption()));
                html->SetHint(read(u".Hint", html->Hint()));
            } else if (auto* label = dynamic_cast<qv::TQvLabel*>(c)) {
                label->SetCaption(read(u".Caption", label->Caption()));
                label->SetHint(read(u".Hint", label->Hint()));
            } else if (auto* plain = dynamic_cast<vcl::TLabel*>(c)) {
                plain->SetCaption(read(u".Caption", plain->Caption()));
            } else if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) {
                item->SetCaption(read(u".Caption", item->Caption()));
            } else if (auto* button = dynamic_cast<qv::TQvImageButton*>(c)) {
                button->SetCaption(read(u".Caption", button->Caption()));
                button->SetHint(read(u".Hint", button->Hint()));
            } else if (auto* combo = dynamic_cast<vcl::TCustomComboBox*>(c)) {
                // The selection is remembered by index because the item texts are about to change;
                // setting it again makes the box show the translated item.
                const int selected = combo->ItemIndex();
                rtl::TStrings* items = combo->Items();
                for (int j = 0; j < items->Count(); ++j)
                    items->Put(j, read(u".Items[" + IntToStr(j) + u"].Caption", items->Get(j)));
                combo->SetItemIndex(selected);
                combo->Repaint();
            } else if (auto* list = dynamic_cast<qv::TQvTreeView*>(c)) {
                qv::TkListColumns* columns = list->Columns();
                for (int j = 0; columns && j < columns->Count(); ++j) {
                    qv::TkListColumn* column = columns->GetItem(j);
                    column->SetCaption(read(u".Columns[" + IntToStr(j) + u"].Caption", column->Caption()));
                }
            } else if (IsReportPage(c)) {
                // The page's own name now forms the section, and its own try block confines a
                // failure inside it to that page.
                ApplyLan(c);
            }
        }
    } catch (...) {
        // a failing component ends the walk; what was translated stays
    }
}

// --- Unit level ---------------------------------------------------------------------------------

String GetConfigLanguageName(const String& userDataDir)
{
    try {
        // Empty means the folder is unknown, whereas a known folder without Config.ini means
        // English.
        if (userDataDir.empty()) return {};
        const String file = PathCombine(userDataDir, u"Config.ini");
        if (!FileExists(file)) return u"English";
        TExtIniFile ini;
        if (!ini.TryLoadFromFile(file)) return {};
        return DequotedStr(ini.ReadString(u"Main", u"Language", u"English"));
    } catch (...) {
        return {};
    }
}

String GetConfigLanguageName()
{
    const auto& func = UserDataDirFunc();
    // Without a function the folder is empty, so the name is empty too.
    return GetConfigLanguageName(func ? func() : String());
}

// Has to be called before the first GlobalLanguage, which reads the settings just once.
void SetUserDataDirFunc(std::function<String()> func)
{
    UserDataDirFunc() = std::move(func);
}

void LoadLangStrings(const TLanguageBase* language)
{
    if (!language) return;
    const TLanguageBase& l = *language;
    TLangStrings& s = LangStrings;
    // Texts taken through message keep "<br>", while those taken through section get CR LF. Since
    // the current text is the default, a second load without a key keeps the text of the first.
    auto message = [&](String& text, const char16_t* key) { text = l.GetM(key, text); };
    auto section = [&](String& text, const char16_t* sectionName, const char16_t* key) { text = l.ReadString(sectionName, key, text); };
    message(s.Lan_ButtonCancel, u"Lan_ButtonCancel");
    message(s.Lan_ButtonClose, u"Lan_ButtonClose");
    message(s.Lan_ButtonContinue, u"Lan_ButtonContinue");
    message(s.Lan_ButtonNo, u"Lan_ButtonNo");
    message(s.Lan_ButtonOK, u"Lan_ButtonOK");
    message(s.Lan_ButtonDelete, u"Lan_ButtonDelete");
    message(s.Lan_ButtonClear, u"Lan_ButtonClear");
    message(s.Lan_ButtonYES, u"Lan_ButtonYES");
    message(s.Lan_ButtonReset, u"Lan_ButtonReset");
    message(s.Lan_ButtonFinish, u"Lan_ButtonFinish");
    message(s.Lan_ButtonUpdate, u"Lan_ButtonUpdate");
    message(s.Lan_ButtonInstall, u"Lan_ButtonInstall");
    message(s.Lan_Details, u"Lan_Details");
    message(s.Lan_Exit, u"Lan_Exit");
    message(s.M_Hide, u"M_Hide");
    // Sections named here are used literally, without the language object's prefix.
    section(s.Remove_M, u"WallPaper", u"Remove_M");
    message(s.Lan_LoadingD, u"Lan_LoadingD");
    message(s.Lan_CheckingD, u"Lan_CheckingD");
    message(s.Lan_Name, u"Lan_Name");
    message(s.Lan_Notagain, u"Lan_Notagain");
    message(s.M_TypeSearch, u"M_TypeSearch");
    message(s.M_ClrSearch, u"M_ClrSearch");
    message(s.Lan_More, u"Lan_More");
    message(s.Lan_WindowClose, u"Lan_ButtonClose");
    message(s.Lan_WindowMax, u"Lan_WindowMax");
    message(s.Lan_WindowMin, u"Lan_WindowMin");
    message(s.Lan_WindowRest, u"Lan_WindowRest");
    message(s.Lan_WindowOptions, u"Lan_WindowOptions");
    message(s.Lan_WindowBack, u"Lan_WindowBack");
    message(s.M_CreateBoxHear, u"M_CreateBoxHear");
    message(s.M_CreateFolderHear, u"M_CreateFolderHear");
    message(s.M_PrivateTitle, u"M_PrivateTitle");
    message(s.M_ShowPassword, u"M_ShowPassword");
    message(s.M_HidePassword, u"M_HidePassword");
    section(s.cancelBtn, u"TSL_TipWindow", u"cancelBtn");
    section(s.btnLowMem_Reboot, u"Tarnwick_M", u"btnLowMem_Reboot.Caption");
    section(s.Apply_M, u"Settings_M", u"Apply_M");
    message(s.M_ExitBoxInfo, u"M_ExitBoxInfo");
    section(s.M_MsgBoxNow, u"Settings_M", u"M_MsgBoxNow");
}

TLanguage& GlobalLanguage()
{
    static TLanguage language(u"TSL");
    // The initialiser runs once, even with several threads calling. It uses language directly,
    // because calling GlobalLanguage from inside it would re-enter an initialisation still in
    // progress. If no file loads, LangStrings keeps its defaults.
    static const bool loaded = [] {
        language.SetLanByName(GetConfigLanguageName());
        LoadLangStrings(&language);
        return true;
    }();
    (void)loaded;
    return language;
}

} // namespace foundation
