#pragma once
// The skin resource store: which skin packages are registered with the resource-package
// library (one shared package "public", one style package, any number of extra packages), the
// resource paths (":/" + package + "/" + path, or a path relative to the style package), the
// reads of resource bytes and folder listings, and the cache of the pictures that skin texts
// name. It also holds the process-wide skin state that the skin ini reader, the skin styles and
// the skin classes share.
//
// Package paths are kept as the file system spells them, with "/" between folders; they compare
// without regard to ASCII letter case (SamePackagePath), and a name given in another case finds
// the file by its real spelling. StyleName is lower case.
//
// Locks: SkinGraphicCache's monitor before QvgTextRegistry's when both are held (see also
// SkinIni.h). Registration, listing and loading run on the calling thread; the registration
// variables themselves are not locked (the skin styles change them on the main thread).

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/ini/TIniHashedStringList.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/graphics/Graphics.h"

#include <cstdint>
#include <optional>

namespace qv {

class TQvValueStrings;

// Resource path or bracketed QVG name (exactly, case-sensitive) -> the picture made for it (a
// TPngImage or a TQvgImage). The cache owns its pictures and lets go of them (Release) when an
// entry is deleted or the cache cleared or freed. Lock/UnLock: the cache's monitor.
class TSkinGraphicCache : public TIniHashedStringList {
public:
    TSkinGraphicCache();
    ~TSkinGraphicCache() override;
    TQvGraphic* Graphic(int Index) const;
    void AddGraphic(const rtl::String& Path, TQvGraphic* Graphic); // takes the caller's reference
    void Delete(int Index) override;
    void Clear() override;
    void Lock() const;
    void UnLock() const;
};

// --- Process-wide state (made by InitResourceStore, freed by DoneResourceStore) -----------------

extern rtl::String SkinFolder;          // where skin styles look for packages given by bare name ("/" at the end)
extern rtl::String PublicPackagePath;   // the registered shared package, or empty
extern rtl::String StylePackagePath;    // the registered style package, or empty
extern rtl::String StyleName;           // the style package's file name without extension, lower case
extern TStringListEx* PackageList;      // sorted: the shared package and the extra packages
extern uint64_t SkinTick;               // stamp of the last change of registrations (NewSkinTick)
extern TColor TintColor;                // what tintable colours and PNGs are tinted towards; clNone: no tint
extern TSafeIniFile* SkinIni;           // scratch ini objects of the skin ini reader
extern TSafeIniFile* ColorIni;
extern TStringValueList* SkinSectionRegistry; // class key -> TStringValueList of section name -> TQvValueStrings
extern TStringValueList* QvgTextRegistry;     // "[" + image section + "]" -> TQvValueStrings of a QVG text
extern TQvValueStrings* TintPngPatterns;      // the general section "tintpng" inside SkinSectionRegistry, or nil
extern TSkinGraphicCache* SkinGraphicCache;

// The unit's start and end. Start: the cache, the ini objects, the registries, SkinFolder (the
// program's folder), the package list, and GetSkinGraphic as the QVG name resolver. End: all of
// it freed (each variable nil first), the library let go of, the paths cleared.
void InitResourceStore();
void DoneResourceStore();

class TResource {
public:
    TResource() = delete;
    static void Register(const rtl::String& Path, bool MultiLoad);
    static void Unregister(const rtl::String& PathName);
    // The library's listing of a folder (":/" + package + "/" + folder + "/"): names each
    // followed by "|".
    static void Enum(const rtl::String& RcDir, rtl::String& Dirs, rtl::String& Files);
    // The resource's size; 0 when absent or when the library is not loaded.
    static int Size(const rtl::String& RcPath);
    // Writes the resource's bytes into the stream from position 0; an absent resource leaves the
    // stream as it was.
    static void LoadStream(rtl::TStream& Stream, const rtl::String& Path);
    // The picture of a resource, by the path's extension among the picture formats; an unknown
    // extension raises EInvalidGraphic, a picture that does not decode leaves Picture unchanged.
    static void Load(vcl::TPicture& Picture, const rtl::String& Path);
    // ConvertBGR False: the key of the colour name. True: the registered colour's current
    // value, or ClDefault when the name is not registered or not resolved.
    static TColor GetColor(const rtl::String& ClName, TColor ClDefault, bool ConvertBGR);

    // The path the library is asked for: Path itself when it begins with ":" or no style is
    // registered, else ":/" + StyleName + "/" + Path.
    static rtl::String LibraryPath(const rtl::String& Path);
    // The resource's bytes (two library calls: size, then bytes into a buffer of that size);
    // nothing when absent. Raises like LoadStream when the buffer cannot be had.
    static std::optional<rtl::Bytes> ReadBytes(const rtl::String& Path);
};

// The QVG name resolver: the cached picture of a resource path or bracketed QVG name, made on
// first request (also when it stays empty); nil after the store's end.
TQvGraphic* GetSkinGraphic(const rtl::String& Path);
// Reloads the cached pictures in place (the objects keep their identity): every PNG (TintOnly:
// only those the tint patterns name) from its resource, and unless TintOnly every QVG picture
// from QvgTextRegistry. DropPng deletes the cached PNGs instead.
void RefreshSkinGraphics(bool TintOnly, bool DropPng);
// Whether the "tintpng" patterns name the path: each line that matches decides in turn; a line
// Pattern=Value says yes unless Value is "false" (any case) or "0".
bool MatchTintPng(const rtl::String& Path);
// Tints the PNG towards TintColor when there is a tint and the patterns name the path.
void TintSkinPng(TPngImage* Png, const rtl::String& Path);
// The same package: both paths without their extensions compare equal without regard to ASCII
// case ("/" and "\" alike); both empty is the same, one empty is not.
bool SamePackagePath(const rtl::String& A, const rtl::String& B);
// A stamp that strictly increases from call to call, also across the wrap of the 32-bit
// millisecond clock: the clock's time, or one more than the last stamp when that is not larger.
uint64_t NewSkinTick();

// The picture tint of the skin: towards Tint, no gray pass, alpha 255.
void TintPicture(TPngImage& Png, TColor Tint);

} // namespace qv
