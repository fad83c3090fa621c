/*
 * Keeps the record of registered skin packages in step with the resource library and turns
 * resource paths into bytes and pictures. TResource::Register and Unregister change the library,
 * the path variables, PackageList and SkinTick together; a newly registered style also runs
 * ReloadSkinCache, which refills the registries. Reads pass through ReadBytes, which completes a
 * relative path with StyleName, so one path can give other bytes after a style change.
 * GetSkinGraphic makes a picture once and hands out the cached object, which RefreshSkinGraphics
 * later refills in place. InitResourceStore has to come first, since the shared objects are null
 * until then.
 */
#include "CommonLib/QvControl/resource/Resource.h"

#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/WildcardMatch.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "CommonLib/QvControl/resource/TQvValueStrings.h"
#include "platform/rtl/PathSpelling.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <algorithm>

namespace qv {

using rtl::String;

String SkinFolder;
String PublicPackagePath;
String StylePackagePath;
String StyleName;
TStringListEx* PackageList = nullptr;
uint64_t SkinTick = 0;
TColor TintColor = clNone;
TSafeIniFile* SkinIni = nullptr;
TSafeIniFile* ColorIni = nullptr;
TStringValueList* SkinSectionRegistry = nullptr;
TStringValueList* QvgTextRegistry = nullptr;
// Borrowed: SkinSectionRegistry owns the object, so this pointer has to be null before that
// registry is cleared or freed.
TQvValueStrings* TintPngPatterns = nullptr;
TSkinGraphicCache* SkinGraphicCache = nullptr;

namespace {

// The object part of the resolver event: the store has no instance, only this marker.
char g_resolverOwner;

// --- [SECTION] paths ---------------------------------------------------------------------------

String slashes(const String& path)
{
    String p = path;
    std::replace(p.begin(), p.end(), u'\\', u'/');
    return p;
}

// Brings both separators and both package forms to one text: "skins\Blue.rcc" and "skins/Blue.dll"
// both give "skins/Blue". Letter case stays, so the comparison has to ignore it.
String withoutExt(const String& path) { return rtl::ChangeFileExt(slashes(path), u""); }

// The package's name: its file name without extension, lower case.
String packageName(const String& path) { return rtl::LowerCase(rtl::ChangeFileExt(rtl::ExtractFileName(path), u"")); }

// The other form of the same package: ".dll" for ".rcc", else ".rcc".
String otherForm(const String& path)
{
    // A path without an extension counts as "not .rcc", so "skins/blue" gives "skins/blue.rcc".
    return rtl::ChangeFileExt(path, rtl::SameText(rtl::ExtractFileExt(path), u".rcc") ? u".dll" : u".rcc");
}

// A package file as the file system spells it, when it exists as a regular file.
std::optional<String> existingFile(const String& path)
{
    const String real = rtl::ExistingPathSpelling(path);
    if (rtl::FileExists(real)) return real;
    return std::nullopt;
}

bool folderExists(const String& path) { return rtl::DirectoryExists(rtl::ExistingPathSpelling(path)); }

// path when it exists, else alt when that exists (each in its real spelling), else path as given.
String pickExisting(const String& path, const String& alt)
{
    if (auto real = existingFile(path)) return *real;
    if (auto real = existingFile(alt)) return *real;
    return path;
}

// --- [SECTION] ticks ---------------------------------------------------------------------------

struct TTickState {
    TTickCount64Emulation Clock; // the 32-bit clock made 64-bit across its wraps
    uint64_t Last = 0;
};

// A function-local static is built on the first call, so the clock state does not depend on the
// order in which globals are set up.
TTickState& tickState()
{
    static TTickState s;
    return s;
}

// --- [SECTION] pictures ------------------------------------------------------------------------

// A PNG read from the resource (tinted when the patterns say so); empty when it has no bytes or
// does not decode.
void loadPng(TPngImage& png, const String& path)
{
    // ReadBytes stands outside the try block, so its EOutOfMemory reaches the caller, while a
    // decoding error ends here with a cleared picture. One bad file therefore does not stop the
    // loop in RefreshSkinGraphics.
    std::optional<rtl::Bytes> bytes = TResource::ReadBytes(path);
    if (!bytes) return;
    try {
        png.LoadFromBytes(bytes->data(), bytes->size());
        TintSkinPng(&png, path);
    } catch (const std::exception& e) {
        png.Clear();
        rtl::OutputDebugString(u"skin picture " + path + u": " + rtl::Utf8ToString(e.what()));
    }
}

void loadQvg(TQvgImage& qvg, const String& name)
{
    // Held while the text is parsed, because buildQvgTexts clears this registry, and frees its
    // texts, under the same monitor. A name that is not registered leaves the picture as it came
    // in.
    rtl::TMonitorGuard guard(QvgTextRegistry);
    const int index = QvgTextRegistry->IndexOf(name);
    if (index >= 0) qvg.LoadFromStrings(static_cast<TQvValueStrings*>(QvgTextRegistry->Objects(index)), false, true);
}

// The length test has to come first, as front and back need a non-empty text. "[]" passes.
bool isQvgName(const String& path) { return path.size() >= 2 && path.front() == u'[' && path.back() == u']'; }

} // namespace

// --- [SECTION] the picture cache ----------------------------------------------------------------

TSkinGraphicCache::TSkinGraphicCache() { SetCaseSensitive(true); }

// The pictures have to be released here, while the object is still a TSkinGraphicCache; once the
// base destructor runs, this class's Clear can no longer be reached through a virtual call.
TSkinGraphicCache::~TSkinGraphicCache() { Clear(); }

// The cast is unchecked and relies on the entries having been added through AddGraphic.
TQvGraphic* TSkinGraphicCache::Graphic(int Index) const { return static_cast<TQvGraphic*>(GetObject(Index)); }

void TSkinGraphicCache::AddGraphic(const String& Path, TQvGraphic* Graphic) { AddObject(Path, Graphic); }

// The picture is fetched before its entry goes, as the index means nothing afterwards, and
// released last, so that no entry ever points to a released picture.
void TSkinGraphicCache::Delete(int Index)
{
    TQvGraphic* graphic = Graphic(Index);
    TIniHashedStringList::Delete(Index);
    if (graphic) graphic->Release();
}

// Same order as in Delete: collect the pointers, empty the list, then release. Code reached from a
// Release finds an empty cache, not half-dead entries.
void TSkinGraphicCache::Clear()
{
    std::vector<TQvGraphic*> doomed;
    for (int i = 0; i < Count(); ++i) doomed.push_back(Graphic(i));
    TIniHashedStringList::Clear();
    for (TQvGraphic* graphic : doomed)
        if (graphic) graphic->Release();
}

void TSkinGraphicCache::Lock() const { rtl::TMonitor::Enter(this); }
void TSkinGraphicCache::UnLock() const { rtl::TMonitor::Exit(this); }

// --- [SECTION] start and end --------------------------------------------------------------------

void InitResourceStore()
{
    // Floating-point exceptions are masked on this platform already; nothing to change.
    ResetLumapak();
    SkinGraphicCache = new TSkinGraphicCache();
    SkinIni = new TSafeIniFile();
    ColorIni = new TSafeIniFile();
    SkinTick = 0;
    TintColor = clNone;
    SkinSectionRegistry = new TStringValueList();
    // Ownership nests: this registry owns the list of each class key, and classSections makes each
    // such list own its sections, so a single Clear here frees the whole tree.
    SkinSectionRegistry->SetOwnsObjects(true);
    QvgTextRegistry = new TStringValueList();
    QvgTextRegistry->SetOwnsObjects(true);
    SkinFolder = rtl::ExeFolder();
    PackageList = new TStringListEx();
    PackageList->SetSorted(true);
    TintPngPatterns = nullptr;
    // Installed last, when the cache and the text registry that GetSkinGraphic reads are in place.
    // The owner argument is ignored by the function; its address lets DoneResourceStore recognise
    // this resolver.
    QvgNameResolver = TQvgNameResolver(&g_resolverOwner, [](void*, const String& name) { return GetSkinGraphic(name); });
}

void DoneResourceStore()
{
    // A resolver that someone else has installed in the meantime is left alone.
    if (QvgNameResolver.Data() == &g_resolverOwner) QvgNameResolver = nullptr;
    // The variable is nulled before the delete, so code that runs during the destruction and tests
    // it, as GetSkinGraphic does, sees the store as closed.
    auto drop = [](auto*& object) {
        auto* doomed = object;
        object = nullptr;
        delete doomed;
    };
    drop(SkinGraphicCache);
    TintPngPatterns = nullptr;
    drop(SkinSectionRegistry);
    drop(QvgTextRegistry);
    drop(PackageList);
    drop(SkinIni);
    drop(ColorIni);
    DoneLumapak();
    PublicPackagePath.clear();
    StylePackagePath.clear();
    StyleName.clear();
    SkinFolder.clear();
}

// --- [SECTION] registration ---------------------------------------------------------------------

bool SamePackagePath(const String& A, const String& B)
{
    const String a = withoutExt(A), b = withoutExt(B);
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    return rtl::CompareText(a, b) == 0;
}

// With Last at 5000, two calls while the clock still reads 5000 return 5001 and 5002; a call at
// 5010 then returns 5010.
uint64_t NewSkinTick()
{
    TTickState& s = tickState();
    const uint64_t now = s.Clock.Next(rtl::GetTickCount());
    // Calls within one millisecond count on from it; a stamp never repeats or goes back.
    s.Last = std::max(now, s.Last + 1);
    return s.Last;
}

// Tests three cases in this order: the shared package, an extra package (MultiLoad), the style.
// The style case alone ends in ReloadSkinCache; after the other two the registries keep their
// contents until someone reloads them.
void TResource::Register(const String& Path, bool MultiLoad)
{
    String path = slashes(Path);
    LoadLumapak(String());
    String name = packageName(path);
    String alt = otherForm(path);

    if (name == u"public" || SamePackagePath(path, PublicPackagePath)) {
        // With a style active, the shared package already in use is left as it is. Without one,
        // the same path is unregistered and registered afresh.
        if (!StyleName.empty() && SamePackagePath(path, PublicPackagePath)) return;
        if (!PublicPackagePath.empty()) {
            // Uses the stored path, not the argument: it is the spelling that the list and the
            // library were given.
            PackageList->Remove(PublicPackagePath);
            LumapakUnregister(PublicPackagePath);
            PublicPackagePath.clear();
        }
        // The form asked for wins over the other one. When neither file exists, the path is still
        // registered as given.
        path = pickExisting(path, alt);
        LumapakRegister(path);
        PackageList->Add(path);
        PublicPackagePath = path;
        SkinTick = NewSkinTick();
        return;
    }

    // A folder named like the package also counts as present. With no blue.rcc, blue.dll or folder
    // blue, "skins/blue.rcc" becomes "skins/classic.rcc". Extra packages get no such replacement.
    if (!MultiLoad && !existingFile(path) && !existingFile(alt) && !folderExists(withoutExt(path))) {
        // A style that is not there falls back on the classic style of the same folder.
        const String folder = rtl::ExtractFilePath(path);
        name = u"classic";
        path = folder + u"classic.rcc";
        alt = folder + u"classic.dll";
    }

    // Comes after the fallback, so asking for a missing style while the classic one of that folder
    // is active changes nothing. It also keeps the active style from being registered again as an
    // extra package.
    if (SamePackagePath(path, StylePackagePath) && name == StyleName) return;

    if (MultiLoad) {
        // Both forms are taken out, since an earlier call may have settled on the other one: a
        // request for x.rcc that found just x.dll has listed x.dll.
        PackageList->Remove(path);
        PackageList->Remove(alt);
        LumapakUnregister(path);
        LumapakUnregister(alt);
        path = pickExisting(path, alt);
        LumapakRegister(path);
        PackageList->Add(path);
        SkinTick = NewSkinTick();
        return;
    }

    if (!StylePackagePath.empty()) {
        LumapakUnregister(StylePackagePath);
        StylePackagePath.clear();
        StyleName.clear();
    }
    path = pickExisting(path, alt);
    LumapakRegister(path);
    // Path and name have to be set before ReloadSkinCache, which reads "main.ini" through
    // LibraryPath and so needs the new StyleName. The style is not put into PackageList;
    // UnloadSkinCache finds it through StylePackagePath.
    StylePackagePath = path;
    StyleName = name;
    SkinTick = NewSkinTick();
    ReloadSkinCache();
}

// The style and the shared package are recognised by file name, and then the stored path is
// unregistered, so the extension in PathName does not matter for them. No case reloads the skin
// cache: sections, colours and pictures stay until ReloadSkinCache or UnloadSkinCache runs.
void TResource::Unregister(const String& PathName)
{
    const String path = slashes(PathName);
    const String name = packageName(path);
    const String alt = otherForm(path);
    if (!StyleName.empty() && name == StyleName) {
        LumapakUnregister(StylePackagePath);
        SkinTick = NewSkinTick();
        StylePackagePath.clear();
        StyleName.clear();
    } else if (name == u"public") {
        PackageList->Remove(PublicPackagePath);
        LumapakUnregister(PublicPackagePath);
        PublicPackagePath.clear();
        SkinTick = NewSkinTick();
    } else {
        PackageList->Remove(path);
        PackageList->Remove(alt);
        LumapakUnregister(path);
        LumapakUnregister(alt);
        SkinTick = NewSkinTick();
        if (SamePackagePath(path, PublicPackagePath)) {
            PublicPackagePath.clear();
        } else if (SamePackagePath(path, StylePackagePath)) {
            StylePackagePath.clear();
            StyleName.clear();
        }
    }
}

// --- [SECTION] reading --------------------------------------------------------------------------

void TResource::Enum(const String& RcDir, String& Dirs, String& Files) { LumapakEnum(RcDir, Dirs, Files); }

// RcPath goes to the library as given, without LibraryPath, so unlike in ReadBytes a path relative
// to the style is not completed. A size that does not fit an int is reported as 0.
int TResource::Size(const String& RcPath)
{
    uint32_t size = 0;
    LumapakData(RcPath, nullptr, &size);
    return size > uint32_t(INT32_MAX) ? 0 : int(size);
}

// With StyleName "blue", "main.ini" becomes ":/blue/main.ini", while ":/public/main.ini" stays as
// it is.
String TResource::LibraryPath(const String& Path)
{
    if (StyleName.empty() || (!Path.empty() && Path[0] == u':')) return Path;
    return u":/" + StyleName + u"/" + Path;
}

std::optional<rtl::Bytes> TResource::ReadBytes(const String& Path)
{
    const String path = LibraryPath(Path);
    uint32_t size = 0;
    String kept;
    try {
        LumapakData(path, nullptr, &size);
    } catch (const rtl::Exception& e) {
        // An error while asking for the size counts as an absent resource when the size is still
        // 0; otherwise its message is kept for the out-of-memory text below.
        kept = e.Message();
    }
    if (size == 0) return std::nullopt;
    rtl::Bytes buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        throw rtl::EOutOfMemory(u"Out of memory, len:" + rtl::UIntToStr(size) + u", err:" + kept);
    }
    try {
        // Carries the buffer's size in and the byte count out. If 1000 bytes were announced, 900
        // are returned as 900, and 1200 are refused.
        uint32_t got = size;
        LumapakData(path, buffer.data(), &got);
        // A resource that changed in between is taken only when it still fits.
        if (got == 0 || got > size) return std::nullopt;
        buffer.resize(got);
    } catch (...) {
        return std::nullopt;
    }
    return buffer;
}

void TResource::LoadStream(rtl::TStream& Stream, const String& Path)
{
    std::optional<rtl::Bytes> bytes = ReadBytes(Path);
    if (!bytes) return;
    Stream.SetPosition(0);
    // The stream is not shortened, so one that held more than the resource keeps its old tail.
    // LoadIniFromResource passes a new stream.
    Stream.WriteBuffer(bytes->data(), int64_t(bytes->size()));
}

void TResource::Load(vcl::TPicture& Picture, const String& Path)
{
    if (Path.empty()) return;
    String ext = rtl::ExtractFileExt(Path);
    if (!ext.empty()) ext.erase(0, 1);
    const rtl::TClassInfo* graphicClass = FindGraphicClassByExt(ext);
    if (!graphicClass) throw vcl::EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
    vcl::TGraphic* graphic = nullptr;
    // From here on errors are swallowed, the EOutOfMemory of ReadBytes included; the unknown
    // extension above is raised outside the block so that it does reach the caller.
    try {
        graphic = CreateGraphic(graphicClass);
        if (!graphic) return;
        std::optional<rtl::Bytes> bytes = ReadBytes(Path);
        if (bytes) {
            rtl::TMemoryStream stream(std::move(*bytes));
            stream.SetPosition(0);
            graphic->LoadFromStream(stream);
            Picture.SetGraphic(graphic);
        }
    } catch (...) {
    }
    // Gives back the reference from CreateGraphic, whether or not the picture was loaded.
    if (graphic) graphic->Release();
}

TColor TResource::GetColor(const String& ClName, TColor ClDefault, bool ConvertBGR)
{
    const TColor key = ColorNameKey(ClName);
    if (!ConvertBGR) return key;
    if (!ColorRegistry) return ClDefault;
    // Held until BGR has been read, because RetintSkinColors rewrites the items under this
    // monitor.
    rtl::TMonitorGuard guard(ColorRegistry);
    const PRccColorItem item = FindColorItem(key);
    if (!item || item->NameIndex == kColorPlaceholder) return ClDefault;
    return TColor(item->BGR);
}

// --- [SECTION] pictures -------------------------------------------------------------------------

TQvGraphic* GetSkinGraphic(const String& Path)
{
    TSkinGraphicCache* cache = SkinGraphicCache;
    if (!cache) return nullptr;
    // Spans lookup, loading and insertion; otherwise two threads could each make a picture for the
    // same path. The key is Path as given, not the completed library path, which is why a style
    // change needs RefreshSkinGraphics. No reference is added for the caller.
    rtl::TMonitorGuard guard(cache);
    const int index = cache->IndexOf(Path);
    if (index >= 0) return cache->Graphic(index);
    TQvGraphic* graphic;
    if (isQvgName(Path)) {
        auto* qvg = new TQvgImage();
        loadQvg(*qvg, Path);
        graphic = qvg;
    } else {
        TPngImage* png = new TPngImage();
        loadPng(*png, Path);
        graphic = png;
    }
    cache->AddGraphic(Path, graphic);
    return graphic;
}

void RefreshSkinGraphics(bool TintOnly, bool DropPng)
{
    TSkinGraphicCache* cache = SkinGraphicCache;
    if (!cache) return;
    rtl::TMonitorGuard guard(cache);
    // Runs from the end because Delete moves the later entries down. DropPng is tested before
    // TintOnly, so it removes the PNGs whether or not a pattern names them.
    for (int i = cache->Count() - 1; i >= 0; --i) {
        auto* png = dynamic_cast<TPngImage*>(cache->Graphic(i));
        // The cast also accepts derived classes; comparing the class info leaves those out.
        if (!png || png->ClassInfo() != TPngImage::StaticClassInfo()) continue;
        if (DropPng) {
            cache->Delete(i);
            continue;
        }
        const String path = cache->Get(i);
        if (TintOnly && !MatchTintPng(path)) continue;
        // Loads into a new picture first and then assigns it, so holders of the cached pointer see
        // the new content. If the resource is gone, the empty picture is assigned.
        TPngImagePtr fresh(new TPngImage());
        loadPng(*fresh, path);
        png->Assign(*fresh);
    }
    if (TintOnly) return;
    for (int i = 0; i < cache->Count(); ++i) {
        auto* qvg = dynamic_cast<TQvgImage*>(cache->Graphic(i));
        if (!qvg || qvg->ClassInfo() != TQvgImage::StaticClassInfo()) continue;
        std::unique_ptr<TQvgImage> fresh(new TQvgImage());
        loadQvg(*fresh, cache->Get(i));
        qvg->Assign(fresh.get());
    }
}

bool MatchTintPng(const String& Path)
{
    const TQvValueStrings* patterns = TintPngPatterns;
    if (!patterns) return false;
    bool result = false;
    for (int i = 0; i < patterns->Count(); ++i) {
        const String line = patterns->Get(i);
        const size_t eq = line.find(u'=');
        if (eq == String::npos) {
            if (PathMatchSpec(Path, line)) result = true;
            continue;
        }
        if (!PathMatchSpec(Path, line.substr(0, eq))) continue;
        const String value = line.substr(eq + 1);
        result = !(rtl::SameText(value, u"false") || value == u"0");
    }
    return result;
}

void TintSkinPng(TPngImage* Png, const String& Path)
{
    if (!Png || TintColor == clNone || !TintPngPatterns) return;
    if (MatchTintPng(Path)) TintPicture(*Png, TintColor);
}

void TintPicture(TPngImage& Png, TColor Tint) { Png.TintColor(Tint, false, 255); }

} // namespace qv
