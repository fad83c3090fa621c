// The skin style component: package registrations, the main-style chain, re-applying bindings.

#include "CommonLib/QvControl/skin/QvSkinStyle.h"

#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

#include <atomic>

namespace qv {

// Turns the settings of style components into package registrations with the process-wide resource
// store, and re-applies the skin when those registrations move SkinTick. Setters keep their value
// in the component first or last, but touch shared state (SkinFolder, tint, second form colour,
// packages) under the test of mayChangeSkin. While a form is being read, values are mostly just
// kept, and Loaded then registers the shared packages before the style package. SetSkinRccFile
// compares the tick from before the registrations with the current one, so several registrations
// lead to one UpdateSkinClass, which reloads the bindings and repaints the forms.
TColor GlobalFormColor2nd = clNone;

namespace {

TQvSkinStyle* g_mainStyle = nullptr;
// The newest member of the chain, where the next style is appended. The main style is the oldest
// member, and FRight leads from it towards this one.
TQvSkinStyle* g_chainHead = nullptr;
std::atomic<int> g_styleCount{0};

// RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INTERNALPAINT | RDW_INVALIDATE, and
// RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE.
constexpr win::UINT RedrawAll = 0x583;
constexpr win::UINT RedrawErase = 0x85;

// CM_SYSCOLORCHANGE goes straight to each form, window or not. The HandleAllocated test matters
// because reading Handle of a VCL form creates its window.
void RepaintForms(win::UINT flags)
{
    if (!vcl::Screen) return;
    for (int i = vcl::Screen->FormCount() - 1; i >= 0; --i) {
        vcl::TCustomForm* form = vcl::Screen->Forms(i);
        form->Perform(win::CM_SYSCOLORCHANGE, 0, 0);
        form->Invalidate();
        if (form->HandleAllocated()) win::RedrawWindow(form->Handle(), nullptr, nullptr, flags);
    }
}

bool HasFolder(const String& path) { return path.find(u'/') != String::npos; }

// A package given by path: the file with ".dll" or ".rcc", or a folder named like it.
bool PackageExists(const String& path)
{
    // The extension given does not decide: "skin/black.dll" is also found as "skin/black.rcc" or
    // as the folder "skin/black".
    return rtl::FileExists(rtl::ChangeFileExt(path, u".dll")) || rtl::FileExists(rtl::ChangeFileExt(path, u".rcc")) ||
           rtl::DirectoryExists(rtl::ChangeFileExt(path, u""));
}

String OwnerDescription(const TQvSkinStyle* style)
{
    const rtl::TComponent* owner = style->Owner();
    return owner ? owner->ClassName() + u"." + style->Name() : style->Name();
}

} // namespace

TQvSkinStyle* TQvSkinStyle::MainStyle() { return g_mainStyle; }
int TQvSkinStyle::StyleCount() { return g_styleCount.load(); }

TQvSkinStyle::TQvSkinStyle(rtl::TComponent* AOwner)
    : rtl::TComponent(AOwner), FPublicRccFile(std::make_unique<TStringListEx>()), FRuntimePath(u"skin"),
      FLoadedRccList(std::make_unique<TStringListEx>())
{
    ++g_styleCount;
    // The default entry goes in before the handlers are bound, so construction registers nothing.
    // From then on each edit of the list unregisters the old packages before the change and
    // registers the new ones after it.
    FPublicRccFile->SetSorted(true);
    FLoadedRccList->SetSorted(true);
    FPublicRccFile->Add(u"public.rcc");
    FPublicRccFile->OnChanging = rtl::Bind<&TQvSkinStyle::UnregisterPublicPackages>(this);
    FPublicRccFile->OnChange = rtl::Bind<&TQvSkinStyle::RegisterPublicPackages>(this);
}

TQvSkinStyle::~TQvSkinStyle()
{
    // Leaves the chain while the object is still whole, since neighbours and the two globals may
    // point to it. The handlers are dropped next, so that nothing done to the list during
    // destruction calls back into this style.
    SetMainSkin(false);
    FPublicRccFile->OnChanging = {};
    FPublicRccFile->OnChange = {};
    // The last style takes every package with it; while others live they stay registered.
    if (--g_styleCount < 1) UnloadSkinCache(designing());
}

void TQvSkinStyle::DescribeClass(rtl::TClassBuilder<TQvSkinStyle>& c)
{
    // The first three properties show process-wide state and have no setter, so they are kept out
    // of form files.
    c.Property(u"CurSkinRccFile", &TQvSkinStyle::CurSkinRccFile).Stored(false);
    c.Property(u"CurSkinPath", &TQvSkinStyle::CurSkinPath).Stored(false);
    c.Property(u"CurMainStyle", &TQvSkinStyle::CurMainStyle).Stored(false);
    c.Property(u"MainSkin", &TQvSkinStyle::MainSkin, &TQvSkinStyle::SetMainSkin).Default(false);
    c.Property(u"RuntimePath", &TQvSkinStyle::RuntimePath, &TQvSkinStyle::SetRuntimePath)
        .Stored([](TQvSkinStyle& s) { return !s.RuntimePath().empty(); });
    c.Property(u"DesigntimePath", &TQvSkinStyle::DesigntimePath, &TQvSkinStyle::SetDesigntimePath)
        .Stored([](TQvSkinStyle& s) { return !s.DesigntimePath().empty(); });
    c.Property(u"PublicRccFiles", &TQvSkinStyle::PublicRccFiles, &TQvSkinStyle::SetPublicRccFiles);
    c.Property(u"SkinRccFile", &TQvSkinStyle::SkinRccFile, &TQvSkinStyle::SetSkinRccFile)
        .Stored([](TQvSkinStyle& s) { return !s.SkinRccFile().empty(); });
    c.Property(u"CurOwnerFont", &TQvSkinStyle::CurOwnerFont, &TQvSkinStyle::SetCurOwnerFont).Stored(false);
    c.Property(u"RccTintColor", &TQvSkinStyle::RccTintColor, &TQvSkinStyle::SetRccTintColor).TypeName(u"TColor").Default(clNone);
    c.Property(u"FormDefaultColor2nd", &TQvSkinStyle::FormDefaultColor2nd, &TQvSkinStyle::SetFormDefaultColor2nd)
        .TypeName(u"TColor")
        .Default(clNone);
}

// With no main style each style may write the shared state, so the last writer wins. Once one is
// main, the others only remember their own values.
bool TQvSkinStyle::mayChangeSkin() const { return !g_mainStyle || g_mainStyle == this; }

bool TQvSkinStyle::loadingOrReading() const
{
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

bool TQvSkinStyle::designing() const { return ComponentState().Contains(rtl::csDesigning); }

String TQvSkinStyle::CurSkinRccFile() const { return StylePackagePath; }
String TQvSkinStyle::CurSkinPath() const { return SkinFolder; }
String TQvSkinStyle::CurMainStyle() const { return g_mainStyle ? OwnerDescription(g_mainStyle) : String(); }

// [SECTION] the main-style chain ---------------------------------------------------------------------------
void TQvSkinStyle::SetMainSkin(bool Value)
{
    if (Value) {
        if (!g_mainStyle) {
            // The chain starts with this style as both ends. At run time nothing is registered
            // here; only the designer reloads at once.
            g_mainStyle = g_chainHead = this;
            FLeft = FRight = nullptr;
            FMainSkin = true;
            if (designing()) ReLoad();
            return;
        }
        // FMainSkin is also true for a style that is merely waiting, so this test keeps it from
        // being linked twice.
        if (g_mainStyle == this || FMainSkin) return;
        // Another style is main: wait behind the chain's head.
        FLeft = g_chainHead;
        g_chainHead->FRight = this;
        g_chainHead = this;
        FMainSkin = true;
        rtl::OutputDebugString(g_mainStyle->Owner()
                                   ? u"warning: main.SkinStyle exists! must close unit: " + OwnerDescription(g_mainStyle) +
                                         u",\r\n\r\nand Re-open Current Form !!"
                                   : String(u"warning: main.SkinStyle exists!"));
        return;
    }
    if (FMainSkin) leaveChain();
}

void TQvSkinStyle::leaveChain()
{
    // Works for a member anywhere in the chain. With A main and B, then C waiting, A leaving makes
    // B main and C stays the head; C leaving makes B the head and A stays main. The globals must
    // move before FLeft and FRight are cleared, because they take their new values from them.
    if (FLeft) FLeft->FRight = FRight;
    if (FRight) FRight->FLeft = FLeft;
    if (g_mainStyle == this) g_mainStyle = FRight;
    if (g_chainHead == this) g_chainHead = FLeft;
    FLeft = FRight = nullptr;
    FMainSkin = false;
    if (designing() && g_mainStyle) g_mainStyle->ReLoad();
}

void TQvSkinStyle::ReLoad()
{
    if (g_mainStyle && g_mainStyle != this) {
        g_mainStyle->ReLoad();
        return;
    }
    if (!g_mainStyle && FMainSkin) g_mainStyle = g_chainHead = this;
    // Forget what is registered, so the next registration counts as new.
    PackageList->Clear();
    StyleName.clear();
    // Taken before both registrations, so that SetSkinRccFile also notices a change made by the
    // shared packages. The null sender keeps RegisterPublicPackages from applying the skin itself,
    // which leaves one update at the end.
    FLastRccTk = SkinTick;
    RegisterPublicPackages(nullptr);
    SetSkinRccFile(FRccFile);
}

// [SECTION] packages ---------------------------------------------------------------------------------------
void TQvSkinStyle::UnregisterPublicPackages(rtl::TObject*)
{
    // Uses the full paths noted at registration, not the entries, because the folder that bare
    // names are joined to may have changed since.
    for (int i = 0; i < FLoadedRccList->Count(); ++i) TResource::Unregister(FLoadedRccList->Strings(i));
    FLoadedRccList->Clear();
}

void TQvSkinStyle::RegisterPublicPackages(rtl::TObject* Sender)
{
    // While reading, the entries are only collected; Loaded registers them later.
    if (ComponentState().Contains(rtl::csReading) || ComponentState().Contains(rtl::csDestroying)) return;
    if (FPublicRccFile->Count() == 0) return;
    for (int i = 0; i < FPublicRccFile->Count(); ++i) {
        const String entry = FPublicRccFile->Strings(i);
        String path;
        // An entry such as "shared/public.rcc" is taken as it stands, while a bare "public.rcc" is
        // joined to the design-time folder or, at run time, to the process-wide SkinFolder rather
        // than this style's own RuntimePath.
        if (HasFolder(entry)) path = entry;
        else if (designing()) path = rtl::IncludeTrailingPathDelimiter(FDesigntimePath) + entry;
        else path = rtl::IncludeTrailingPathDelimiter(SkinFolder) + entry;
        if (!mayChangeSkin()) return; // another style is main: it registers
        TResource::Register(path, true);
        FLoadedRccList->Add(path);
    }
    // A sender means a list edit or Loaded. Callers that pass null compare ticks and update the
    // bindings themselves, and during loading the update is left to the end of Loaded.
    if (mayChangeSkin() && Sender && !ComponentState().Contains(rtl::csLoading)) {
        ReloadSkinCache();
        UpdateSkinClass();
    }
}

void TQvSkinStyle::SetPublicRccFiles(rtl::TStringList* Value)
{
    // The entries are copied into the style's own list, which keeps its handlers, so both branches
    // pass through unregistering and registering.
    if (Value) FPublicRccFile->Assign(Value);
    else FPublicRccFile->Clear();
}

void TQvSkinStyle::SetRuntimePath(const String& Value)
{
    if (!designing()) {
        // "skin" becomes the folder of that name beside the program if it exists; otherwise the
        // value is used as given, which lets a full path through. FRuntimePath keeps the
        // unresolved value.
        const String besideProgram = rtl::IncludeTrailingPathDelimiter(rtl::ExeFolder()) + Value;
        const String candidate = !Value.empty() && rtl::DirectoryExists(besideProgram) ? besideProgram : Value;
        // A style that is not main may still fill an empty SkinFolder, but not replace one.
        if (SkinFolder.empty() || mayChangeSkin()) SkinFolder = candidate;
    }
    FRuntimePath = Value;
}

void TQvSkinStyle::SetDesigntimePath(const String& Value)
{
    if (loadingOrReading() && Value == FDesigntimePath) return;
    FDesigntimePath = Value;
    if (!designing() || !mayChangeSkin()) return;
    SkinFolder = Value;
    // ReLoad empties the package list first, so it runs only when the new folder really holds the
    // style package; a mistyped folder leaves the registered packages alone.
    if (!ComponentState().Contains(rtl::csReading) && !ComponentState().Contains(rtl::csDestroying) && !FRccFile.empty() &&
        PackageExists(rtl::IncludeTrailingPathDelimiter(Value) + FRccFile))
        ReLoad();
}

void TQvSkinStyle::SetSkinRccFile(const String& Value)
{
    // Zero means that ReLoad or Loaded left no tick. The field is cleared at once so that a tick
    // serves one call, and the local copy survives a nested ReLoad started by SetDesigntimePath
    // below.
    const uint64_t tick = FLastRccTk ? FLastRccTk : SkinTick;
    FLastRccTk = 0;
    if (!mayChangeSkin()) {
        FRccFile = rtl::ExtractFileName(Value);
        return;
    }
    String path;
    // "D:/skins/black.dll" sets the folder to "D:/skins/" and leaves "black.dll" in FRccFile.
    if (HasFolder(Value)) {
        const String folder = rtl::ExtractFilePath(Value);
        if (designing()) SetDesigntimePath(folder);
        else SetRuntimePath(folder);
        path = Value;
    } else {
        path = rtl::IncludeTrailingPathDelimiter(designing() ? FDesigntimePath : SkinFolder) + Value;
    }
    if (loadingOrReading()) {
        FRccFile = rtl::ExtractFileName(Value);
        return;
    }
    if (designing()) RegisterPublicPackages(nullptr);
    FRccFile = rtl::ExtractFileName(Value);
    // Without a name there is no package: never the skin folder itself.
    if (!FRccFile.empty() && HasFolder(path) && PackageExists(path)) {
        // The folder follows the package, so bare shared names resolve beside it from now on. If
        // no package is found, the name is still kept but folder and registration stay as they
        // were.
        SkinFolder = rtl::ExtractFilePath(path);
        TResource::Register(path, false);
    }
    if (SkinTick != tick) UpdateSkinClass();
}

void TQvSkinStyle::Loaded()
{
    FLastRccTk = SkinTick;
    if (FRccFile.empty()) SetSkinRccFile(u"");
    RegisterPublicPackages(this);
    // The inherited Loaded ends the csLoading state. SetSkinRccFile must come after it, since
    // during loading it would only keep the name.
    rtl::TComponent::Loaded();
    if (!designing() && SkinFolder.empty()) SkinFolder = rtl::IncludeTrailingPathDelimiter(rtl::ExeFolder());
    // A style that names no package does not disturb a style package registered already.
    if (StylePackagePath.empty() || !FRccFile.empty()) SetSkinRccFile(FRccFile);
}

// [SECTION] applying the skin ----------------------------------------------------------------------------
void TQvSkinStyle::UpdateSkinClass()
{
    // A bad skin line never ends the program: it is reported and the next binding goes on.
    for (TQvSkinClass* skin : RegisteredSkinClasses()) skin->LoadSkinValueReported(false);
    // One repaint after the last binding, so forms are not drawn with half of the new skin
    // applied.
    Redraw();
}

void TQvSkinStyle::Redraw() { RepaintForms(RedrawAll); }

void TQvSkinStyle::SetRccTintColor(TColor Value)
{
    FRccTintColor = Value;
    if (!mayChangeSkin()) return;
    if (loadingOrReading()) {
        // During loading only the variable is set, with no repaint.
        TintColor = Value;
        return;
    }
    SetTintColor(Value);
    Redraw();
}

void TQvSkinStyle::SetFormDefaultColor2nd(TColor Value)
{
    FFormDefaultColor2nd = Value;
    if (!mayChangeSkin() || Value == GlobalFormColor2nd) return;
    // The global must change before the repaint, as erasing a form's background reads it.
    // RDW_ERASE is in these flags for that reason, and without RDW_UPDATENOW the painting waits
    // for the normal paint messages.
    GlobalFormColor2nd = Value;
    if (!loadingOrReading()) RepaintForms(RedrawErase);
}

// [SECTION] the owner's font -------------------------------------------------------------------------------
namespace {
vcl::TFont* ReferenceFont(rtl::TComponent* owner)
{
    if (auto* control = dynamic_cast<vcl::TControl*>(owner)) return control->Font();
    return vcl::Application ? vcl::Application->DefaultFont() : nullptr;
}
} // namespace

vcl::TFont* TQvSkinStyle::CurOwnerFont()
{
    if (!FBakOwnerFont) FBakOwnerFont = std::make_unique<vcl::TFont>();
    // Silenced during the copy, because Assign would otherwise look like an edit and be sent back
    // to the owner. The style owns the returned font and refreshes it on each call.
    FBakOwnerFont->OnChange = {};
    if (vcl::TFont* reference = ReferenceFont(Owner())) FBakOwnerFont->Assign(reference);
    FBakOwnerFont->OnChange = rtl::Bind<&TQvSkinStyle::ownerFontChanged>(this);
    return FBakOwnerFont.get();
}

void TQvSkinStyle::ownerFontChanged(rtl::TObject*) { SetCurOwnerFont(FBakOwnerFont.get()); }

void TQvSkinStyle::SetCurOwnerFont(vcl::TFont* Value)
{
    vcl::TFont* reference = ReferenceFont(Owner());
    if (!Value || !reference || Value == reference) return;
    // An owner that is no control reaches every form, which must not happen inside the designer.
    if (!dynamic_cast<vcl::TControl*>(Owner()) && designing()) return;
    // The differences go down the owner (for an owner that is no control: every form).
    const String name = Value->Name() != reference->Name() ? Value->Name() : String();
    const uint8_t charset = Value->Charset();
    // Held as copies, because reference is the live font that the update may change on its way.
    const vcl::TFontStyles style = Value->Style(), oldStyle = reference->Style();
    const bool charsetDiffers = charset != reference->Charset(), styleDiffers = style != oldStyle;
    if (name.empty() && !charsetDiffers && !styleDiffers) return;
    TQvFont::UpdateFormFont(dynamic_cast<vcl::TControl*>(Owner()) ? Owner() : nullptr, name,
                            charsetDiffers ? &charset : nullptr, styleDiffers ? &style : nullptr,
                            styleDiffers ? &oldStyle : nullptr);
}

} // namespace qv
