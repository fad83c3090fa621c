/*
 * Builds the skin registries from the ini texts of the registered packages and empties them again.
 * ReloadSkinCache drives the work: it reads one text at a time into the scratch object SkinIni,
 * merges it into SkinSectionRegistry, links parents, and then derives colours, QVG texts and
 * pictures from the result. Each stage reads what the one before it left, so their order is fixed.
 * ReadSkinSection is separate from this: it walks whatever SkinIni holds at the moment.
 */
#include "CommonLib/QvControl/resource/SkinIni.h"

#include "CommonLib/QvControl/resource/Resource.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

namespace qv {

using rtl::String;

namespace {

// [SECTION] the section registry ------------------------------------------------------------------

String lineValue(const TIniHashedStringList& lines, rtl::StringView name)
{
    const int i = lines.IndexOfName(name);
    return i < 0 ? String() : lines.ValueFromIndex(i);
}

// The sections of one class key, made on first use.
TStringValueList& classSections(const String& classKey)
{
    // The registry owns a list added here, so the returned reference is good until the registry is
    // cleared.
    int index = SkinSectionRegistry->IndexOf(classKey);
    if (index < 0) {
        auto* sections = new TStringValueList();
        sections->SetOwnsObjects(true);
        index = SkinSectionRegistry->AddObject(classKey, sections);
    }
    return *static_cast<TStringValueList*>(SkinSectionRegistry->Objects(index));
}

// Merges the sections of SkinIni into the registry: a new section is added as it is; into a
// known one each line goes over the line of the same name, or is appended. A section repeated
// within one text merges the same way.
void mergeSkinIni()
{
    const TIniHashedStringList& sections = *SkinIni->Sections();
    for (int s = 0; s < sections.Count(); ++s) {
        const auto* lines = static_cast<const TIniHashedStringList*>(sections.Objects(s));
        if (!lines) continue;
        const String name = sections.Get(s);
        TStringValueList& list = classSections(lineValue(*lines, u"class"));
        const int at = list.IndexOf(name);
        if (at < 0) {
            // The section gets its own copy of the lines, since SkinIni is cleared before the next
            // text is read.
            auto* section = new TQvValueStrings();
            section->Assign(*lines);
            list.AddObject(name, section);
            continue;
        }
        // Lines of the known section that the new text does not mention stay, so a style can
        // change a few values of a shared section without repeating the rest.
        auto* section = static_cast<TQvValueStrings*>(list.Objects(at));
        for (int i = 0; i < lines->Count(); ++i) {
            const String line = lines->Get(i);
            const int own = section->IndexOf(line);
            if (own >= 0) section->Put(own, line);
            else section->Add(line);
        }
    }
}

bool isIniFile(const String& name) { return rtl::SameText(rtl::ExtractFileExt(name), u".ini"); }

// Every ".ini" text of a package folder but its "main.ini", in the library's listing order.
void mergeFurtherTexts(const String& folder)
{
    // A listing "main.ini|a.ini|b.png|" leads to a single merge, that of a.ini; ReloadSkinCache
    // merges "main.ini" itself, ahead of this call. The scratch object is cleared for each file,
    // or the previous text would be merged again.
    String dirs, files, file;
    TResource::Enum(folder, dirs, files);
    while (!files.empty()) {
        NextListToken(files, u'|', file);
        if (file.empty() || rtl::SameText(file, u"main.ini") || !isIniFile(file)) continue;
        SkinIni->Clear();
        LoadIniFromResource(*SkinIni, folder + file);
        mergeSkinIni();
    }
}

// Links each section to the section of its class key that its "parent" line names; a section
// naming itself, another class's section or a section that already inherits from it gets no
// parent, so no chain comes back on itself.
void linkParents()
{
    for (int c = 0; c < SkinSectionRegistry->Count(); ++c) {
        auto* list = static_cast<TStringValueList*>(SkinSectionRegistry->Objects(c));
        // All links of the list go first, so that Ancestors below walks just those made in this
        // pass.
        for (int s = 0; s < list->Count(); ++s) static_cast<TQvValueStrings*>(list->Objects(s))->Parent = nullptr;
        for (int s = 0; s < list->Count(); ++s) {
            auto* section = static_cast<TQvValueStrings*>(list->Objects(s));
            const int own = section->IndexOfName(u"parent");
            if (own < 0) continue;
            const int p = list->IndexOf(section->ValueFromIndex(own));
            if (p < 0) continue;
            auto* parent = static_cast<TQvValueStrings*>(list->Objects(p));
            bool cycle = parent == section;
            // If A names B, B names A and A comes first, A gets its parent; B is then refused,
            // because it is already among the ancestors of A.
            for (const TQvValueStrings* a : parent->Ancestors()) cycle = cycle || a == section;
            if (cycle) {
                rtl::OutputDebugString(u"skin: parent of [" + list->Get(s) + u"] would close a cycle");
                continue;
            }
            section->Parent = parent;
        }
    }
}

// Unlike classSections this creates nothing, so asking for a class that no text uses gives null
// and leaves the registry as it was.
const TStringValueList* sectionsOf(const String& classKey)
{
    const int index = SkinSectionRegistry->IndexOf(classKey);
    return index < 0 ? nullptr : static_cast<const TStringValueList*>(SkinSectionRegistry->Objects(index));
}

void buildColors()
{
    // The name list is locked before the colour registry, as in RetintSkinColors; the opposite
    // order in one of them could deadlock.
    rtl::TMonitorGuard names(ColorNameList);
    rtl::TMonitorGuard registry(ColorRegistry);
    ColorNameList->Clear();
    // Collected from both sources and resolved at the very end, so a colour may refer to one that
    // is defined later or in the other source. A line "text=#102030" in section "button" registers
    // "button.text" with the value $302010.
    TColorReferences references;
    if (const TStringValueList* colors = sectionsOf(u"color"))
        for (int s = 0; s < colors->Count(); ++s)
            ParseColorSection(false, colors->Get(s) + u".", *static_cast<TQvValueStrings*>(colors->Objects(s)), references);
    const bool iniIsBGR = rtl::SameText(ColorIni->ReadString(u"validate", u"type", u""), u"BGR");
    const TIniHashedStringList& sections = *ColorIni->Sections();
    for (int s = 0; s < sections.Count(); ++s) {
        const String name = sections.Get(s);
        const auto* lines = static_cast<const TIniHashedStringList*>(sections.Objects(s));
        if (!lines || rtl::SameText(name, u"validate")) continue;
        // ParseColorSection deletes the type, class and tint lines of what it is given, so it gets
        // a copy and ColorIni stays whole.
        TQvValueStrings scratch;
        scratch.Assign(*lines);
        ParseColorSection(iniIsBGR, name + u".", scratch, references);
    }
    ResolveColorReferences(references);
}

// Section "arrow" is stored as "[arrow]", the bracketed form by which GetSkinGraphic tells QVG
// names from resource paths. As the texts are separate objects, loadQvg needs this registry's
// monitor and not that of the sections.
void buildQvgTexts()
{
    rtl::TMonitorGuard guard(QvgTextRegistry);
    QvgTextRegistry->Clear();
    const TStringValueList* images = sectionsOf(u"image");
    if (!images) return;
    for (int s = 0; s < images->Count(); ++s) {
        auto* text = new TQvValueStrings();
        static_cast<TQvValueStrings*>(images->Objects(s))->AssignTo(text);
        QvgTextRegistry->AddObject(u"[" + images->Get(s) + u"]", text);
    }
}

String cacheState(const char* what)
{
    return rtl::S(what) + u", Style:" + rtl::IntToStr(SkinSectionRegistry->Count()) + u", Qvg:" +
           rtl::IntToStr(QvgTextRegistry->Count()) + u", public:" + PublicPackagePath + u", rcc:" + StylePackagePath +
           u", path:" + SkinFolder;
}

// What the class library's PaletteChanged does here: cached drawing objects of named colours
// are dropped by those who watch the colour registry's stamp.
void paletteChanged() { NotifySkinColorsChanged(); }

} // namespace

// [SECTION] loading -----------------------------------------------------------------------------

void NextListToken(String& List, rtl::Char Separator, String& Token)
{
    // Without a separator the whole rest becomes the token: "a|b" gives "a", then "b" with List
    // empty. An empty entry gives an empty token, so callers loop on List and not on Token.
    const size_t p = List.find(Separator);
    Token = List.substr(0, p);
    List.erase(0, p == String::npos ? List.size() : p + 1);
}

bool LoadIniFromResource(TSafeIniFile& Ini, const String& Path)
{
    rtl::TMemoryStream stream;
    try {
        TResource::LoadStream(stream, Path);
    } catch (const rtl::EFOpenError&) {
    }
    // Writing left the position at the end, so without this step the ini would read nothing. An
    // absent resource gives an empty stream and the result false.
    stream.SetPosition(0);
    Ini.LoadFromStream(stream);
    return stream.Size() > 0;
}

// ClassName and SectionName go in as filters and come back filled. To walk on, the caller has to
// empty SectionName again, or the same section is read once more, and keep Index and SectionList.
// With sections A, B, C of classes x, y, x and ClassName "x", the first call gives A and Index 1,
// the next C and Index 3.
bool ReadSkinSection(int& Index, rtl::TStrings& Strings, rtl::TStrings& SectionList, String& ClassName, String& SectionName)
{
    Strings.Clear();
    if (SectionList.Count() == 0) SkinIni->ReadSections(SectionList);
    const bool givenSection = !SectionName.empty();
    while (true) {
        String section = SectionName;
        if (!givenSection) {
            if (Index < 0) Index = 0;
            if (Index >= SectionList.Count()) return false;
            section = SectionList.Get(Index);
            ++Index;
        }
        const String sectionClass = SkinIni->ReadString(section, u"class", u"");
        if (!ClassName.empty() && !rtl::SameText(ClassName, sectionClass)) {
            if (givenSection) return false;
            continue;
        }
        ClassName = sectionClass;
        SectionName = section;
        SkinIni->ReadSectionValues(section, Strings);
        return true;
    }
}

void ReloadSkinCache()
{
    if (!SkinSectionRegistry) return;
    if (DesignModeSeen) rtl::OutputDebugString(cacheState("Rcc.ReloadCache"));
    SkinIni->Clear();
    ColorIni->Clear();
    MergeVclColor();
    LoadIniFromResource(*SkinIni, u":/public/main.ini");
    // The style's "main.ini" serves as colour text only when it carries validate/skinname;
    // otherwise it is dropped, or its ordinary sections would be read as colours.
    if (!LoadIniFromResource(*ColorIni, u"color_setting.ini")) {
        LoadIniFromResource(*ColorIni, u"main.ini");
        if (!ColorIni->ValueExists(u"validate", u"skinname")) ColorIni->Clear();
    }
    {
        rtl::TMonitorGuard sections(SkinSectionRegistry);
        TintPngPatterns = nullptr;
        SkinSectionRegistry->Clear();
        // SkinIni still holds the shared "main.ini" here. Shared texts are merged before those of
        // the style, so the style's lines win.
        mergeSkinIni();
        mergeFurtherTexts(u":/public/");
        SkinIni->Clear();
        LoadIniFromResource(*SkinIni, u"main.ini");
        mergeSkinIni();
        if (!StyleName.empty()) mergeFurtherTexts(u":/" + StyleName + u"/");
        // Has to wait for the last merge, since a later text may add the parent section or change
        // a "parent" line.
        linkParents();
        if (const TStringValueList* general = sectionsOf(u"")) {
            const int at = general->IndexOf(u"tintpng");
            if (at >= 0) TintPngPatterns = static_cast<TQvValueStrings*>(general->Objects(at));
        }
        buildColors();
    }
    // buildColors stores untinted values, so the current tint has to be applied again.
    RetintSkinColors();
    buildQvgTexts();
    paletteChanged();
    // Comes last, because it remakes the pictures from the new QVG texts and tint patterns.
    RefreshSkinGraphics(false, false);
}

void UnloadSkinCache(bool ClearCache)
{
    if (!PackageList) return;
    if (!StylePackagePath.empty()) TResource::Unregister(StylePackagePath);
    // Unregister takes entries out of the list being walked, hence the walk from the end and the
    // repeated bounds check.
    for (int i = PackageList->Count() - 1; i >= 0; --i)
        if (i < PackageList->Count()) TResource::Unregister(PackageList->Get(i));
    PackageList->Clear();
    SkinFolder = rtl::ExeFolder();
    // Without ClearCache the packages are gone, but sections, colours and cached pictures remain
    // usable.
    if (!ClearCache) return;
    if (DesignModeSeen) rtl::OutputDebugString(cacheState("Rcc.UnloadCache"));
    SkinIni->Clear();
    ColorIni->Clear();
    MergeVclColor();
    {
        rtl::TMonitorGuard guard(SkinSectionRegistry);
        TintPngPatterns = nullptr;
        SkinSectionRegistry->Clear();
    }
    {
        rtl::TMonitorGuard guard(ColorNameList);
        ColorNameList->Clear();
    }
    {
        rtl::TMonitorGuard guard(QvgTextRegistry);
        QvgTextRegistry->Clear();
    }
    paletteChanged();
    rtl::TMonitorGuard guard(SkinGraphicCache);
    SkinGraphicCache->Clear();
}

// The new value is set first because both later steps read it. Colours are computed from BGR_org
// and PNGs are read again from their resources, so tints do not pile up, and clNone brings back
// the plain values.
void SetTintColor(TColor Color)
{
    TintColor = Color;
    RetintSkinColors();
    paletteChanged();
    RefreshSkinGraphics(true, false);
}

} // namespace qv
