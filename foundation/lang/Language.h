#pragma once
// The language object: loads one language file ("<name>.lng" in the language folder, the ini
// dialect of TExtIniFile) and hands out its texts by section and key, the product's shared
// messages (section Prefix + "_M") by key, and the shared UI texts `LangStrings`.
//
// A language whose file is missing falls back to "English"; when that is missing too nothing
// changes. Every lookup takes a default, so a missing or damaged file leaves the callers' own
// texts in place.
//
// Translating a whole form walks its components (captions, hints, items, columns) by the class of
// each: ApplyLan (form), and ApplyLan over every form of the application.

#include "foundation/lang/ExtIniFile.h"

#include <functional>
#include <memory>

namespace rtl {
class TComponent;
}

namespace foundation {

// The base of the product's language class (the component walk is left to the derived class).
class TLanguageBase : public rtl::TObject {
public:
    // The language folder is the program's folder + "Language".
    explicit TLanguageBase(const String& APrefix);
    TLanguageBase(const String& APrefix, const String& ADir);
    ~TLanguageBase() override;

    // Rescans the folder for "*.lng" files (in name order); with LoadRealName also reads each
    // file's display name ("Main" / "DisplayName", default the file name).
    void SetLanDir(const String& ADir, bool LoadRealName);
    // Loads "<name>.lng" (file names compared without case); a name that is missing, or that
    // is no plain file name, means "English". False when nothing was loaded.
    bool SetLanByName(const String& name);
    // Loads the language whose display name is RealName (without case); unknown names change
    // nothing.
    bool SetLanByRealName(const String& RealName);
    const rtl::TStringList& GetLanNames();
    const rtl::TStringList& GetLanRealNames();
    const String& GetCurrentLan() const { return CurrentLan; }
    const String& GetCurrentRealLan() const { return CurrentRealLan; }
    const String& GetDir() const { return Dir; }
    const String& GetPrefix() const { return Prefix; }

    // Translation of forms: every form of the application, or one form's components under the
    // section Prefix + "_" + form name (the base hands each to TranslateComponent; a form
    // without a name is left alone and a failure ends the walk silently).
    virtual void TranslateComponent(const String& Section, rtl::TComponent* Component) {}
    virtual void ApplyLan(rtl::TComponent* Form);
    void ApplyLan();

    // The shared messages, unchanged ("<br>" stays). GetM without a default gives "" for a
    // missing name.
    String GetM(const String& name) const;
    String GetM(const String& name, const String& Default) const;
    const rtl::TStringList& GetMList() const { return hash; }
    // The lines of a section of the loaded file; empty for a missing section.
    std::unique_ptr<rtl::TStringList> GetLanMessage(const String& Section) const;
    // A text of the loaded file with every "<br>" (any case) turned into CR LF.
    String ReadString(const String& Section, const String& Name, const String& Default) const;

protected:
    String Dir;
    String CurrentLan;
    String CurrentRealLan;
    rtl::TStringList LanNames;
    rtl::TStringList LanRealNames;
    rtl::TStringList hash; // the lines of Prefix + "_M"
    std::unordered_map<String, size_t> FMessageIndex; // folded name -> first line of `hash`
    TExtIniFile MemIni;
    String Prefix;

private:
    String FindLanguageFile(const String& name) const;
};

// The product's language class: the base with the form walk over the skinned and the class
// library's controls.
class TLanguage : public TLanguageBase {
public:
    using TLanguageBase::TLanguageBase;
    using TLanguageBase::ApplyLan;
    // Translates each component the form owns by the rows of its class (captions, hints, items,
    // columns); a form without a name is left alone and any failure ends the walk silently.
    void ApplyLan(rtl::TComponent* Form) override;
};

// The language named in the product's settings: "Config.ini" in the folder, section "Main", key
// "Language", default "English"; empty on any failure (which SetLanByName turns into English).
String GetConfigLanguageName(const String& userDataDir);
// The same for the product's per-user data folder.
String GetConfigLanguageName();
// Where the product's per-user data folder is found (the product's folder helpers set it at
// start-up; tests point it at a folder of their own). Without one, no settings are read.
void SetUserDataDirFunc(std::function<String()> func);

// The shared UI texts, each holding its English default until LoadLangStrings replaces it.
struct TLangStrings {
    String Lan_ButtonCancel = u"Cancel";
    String Lan_ButtonClose = u"Close";
    String Lan_ButtonContinue = u"Continue";
    String Lan_ButtonNo = u"No";
    String Lan_ButtonOK = u"OK";
    String Lan_ButtonDelete = u"Delete";
    String Lan_ButtonClear = u"Clear";
    String Lan_ButtonYES = u"Yes";
    String Lan_ButtonReset = u"Reset";
    String Lan_ButtonFinish = u"Finish";
    String Lan_ButtonUpdate = u"Update";
    String Lan_ButtonInstall = u"Install";
    String Lan_Details = u"Details";
    String Lan_Exit = u"Exit";
    String M_Hide = u"Hide";
    String Remove_M = u"Remove";
    String Lan_LoadingD = u"Loading...";
    String Lan_CheckingD = u"Checking...";
    String Lan_Name = u"Name";
    String Lan_Notagain = u"Don't show this again";
    String M_TypeSearch = u"Search";
    String M_ClrSearch = u"Clear Search";
    String Lan_More = u"More";
    String Lan_WindowClose = u"Close"; // the close buttons' hint; read from "Lan_ButtonClose"
    String Lan_WindowMax = u"Maximum";
    String Lan_WindowMin = u"Minimize";
    String Lan_WindowRest = u"Restore";
    String Lan_WindowOptions = u"Options";
    String Lan_WindowBack = u"Back";
    String M_CreateBoxHear = u"Create a Box";
    String M_CreateFolderHear = u"Create a Folder Portal";
    String M_PrivateTitle = u"Private Box";
    String M_ShowPassword = u"Show password";
    String M_HidePassword = u"Hide password";
    String cancelBtn = u"Later";
    String btnLowMem_Reboot = u"Reboot";
    String Apply_M = u"Apply";
    String M_ExitBoxInfo = u"Once Boxes is disabled, Widgets is also unavailable, and Private Box will disappear with its "
                           u"inner items still protected. Do you still want to disable Boxes?";
    String M_MsgBoxNow = u"Now";
};

extern TLangStrings LangStrings;

// Refills LangStrings from the language object, each text keeping its current value as the
// default; does nothing without an object.
void LoadLangStrings(const TLanguageBase* language);

// The process-wide language object for the product code "TSL", created on first use with the
// language of the product's settings, and LangStrings filled from it.
TLanguage& GlobalLanguage();

} // namespace foundation
