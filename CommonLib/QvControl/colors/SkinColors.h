#pragma once
// Skin colour values and the colour registry.
//
// Every colour of the skin library is a 32-bit TColor (red in the lowest byte):
//   high byte $00          plain opaque colour
//   high byte $01..$FE     colour with an alpha value (the high byte); clNone ($1FFFFFFF: no colour,
//                          alpha 0) and clDefault ($20000000: the default, alpha 255) are special
//   $FF000000..$FF0000FF   system colour number (the low byte), resolved with GetSysColor
//   $FF000100..$FFFFFFFF   the 24-bit key of a named skin colour ("text.cl_txt_normal"), resolved
//                          through the registry; the value found may itself carry an alpha byte
//
// InitSkinColors creates the registry and the name list, puts SkinColorToRGB, SkinIdentToColor,
// SkinColorToIdent and SkinGetColorValues in place of the class library's colour routines (so every
// canvas, brush, pen and font and the streaming of colour properties know the names) and resets the
// registry to the class library's 104 entries. The skin ini reader fills it from a skin's colour
// files and calls NotifySkinColorsChanged when it is done; caches of drawn colours watch
// SkinColorsStamp or register a change handler.
//
// Locks: ColorNameList's monitor before ColorRegistry's when both are held.

#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "platform/vcl/graphics/Graphics.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace qv {

using vcl::TColor;

// One registry entry. Made with new; the registry's dispose event deletes it.
struct TRccColorItem {
    rtl::String Ident;      // the colour's name, or the class library's identifier ("clRed")
    int NameIndex = -1;     // line of the name in ColorNameList; -1 class library; -2 placeholder
    uint32_t BGR = 0;       // current value (a TColor, possibly with alpha)
    uint32_t BGR_org = 0;   // the value as the skin defines it, before tinting
    TColor Color = 0;       // the key it is registered under; the standard value for the class library's
    bool CanTint = false;   // the value follows the skin's tint colour
    TRccColorItem* Next = nullptr; // used only while the registry is being reset
};
using PRccColorItem = TRccColorItem*;

constexpr int kColorLibraryIndex = -1;  // NameIndex of the class library's entries
constexpr int kColorPlaceholder = -2;   // NameIndex of a name no skin defines (yet)
constexpr TColor kUnresolvedColor = 230; // what an unknown key resolves to ($0000E6)

// Process-wide objects, made by InitSkinColors (nil before and after DoneSkinColors).
// ColorRegistry: key (or standard value) -> PRccColorItem, 512 buckets. ColorNameList: one line
// per registered skin colour, name "=" value text, with the key as the line's object.
extern TPointerHash* ColorRegistry;
extern TStringValueList* ColorNameList;
// Set when a skin binding is made at design time; turns on the diagnostic lines.
extern std::atomic<bool> DesignModeSeen;

void InitSkinColors(); // idempotent
void DoneSkinColors(); // puts the class library's colour routines back and frees the registry

// The registry key of a colour name (ASCII case ignored).
TColor ColorNameKey(rtl::StringView Name);
// System colours and keys resolved; every other value unchanged.
TColor SkinColorToRGB(TColor Color);
// Red, green and blue of a plain colour each moved by Delta and kept inside 0..255 (the high byte
// is dropped): the light and dark edges of flat drawn parts.
TColor AdjustColorBrightness(TColor Color, int Delta);
uint8_t ColorAlpha(TColor Color);
// The TColor to store for a colour given as text: a registered name gives its key, an identifier
// of the class library its value, a number that is registered gives itself; otherwise Default.
TColor ColorByName(rtl::StringView Name, TColor Default);
bool SkinIdentToColor(const rtl::String& Ident, TColor& Color); // never fails
bool SkinColorToIdent(TColor Color, rtl::String& Ident);
void SkinGetColorValues(const std::function<void(const rtl::String&)>& Proc);
// Resets the registry: skin colours become placeholders again, the class library's entries are new.
void MergeVclColor();

// The entry registered under Key (nil when none). Read it under the registry's monitor when
// another thread may write.
PRccColorItem FindColorItem(TColor Key);
// Registers Item (made with new) under Item->Color, replacing and freeing every entry of that key.
void ReplaceColorItem(PRccColorItem Item);

// Change notification: the stamp moves on every reset and every NotifySkinColorsChanged, and the
// handlers run after it moved (outside the registry's lock). A cache of drawn colours remembers the
// stamp it was filled under and drops itself when the stamp differs.
uint32_t SkinColorsStamp();
void NotifySkinColorsChanged();
using TSkinColorsChangedProc = void (*)(void* Context);
void AddSkinColorsChangeHandler(TSkinColorsChangedProc Proc, void* Context);
void RemoveSkinColorsChangeHandler(TSkinColorsChangedProc Proc, void* Context);

// Turns a bitmap gray in place (blue = green = red = (77 R + 151 G + 28 B) div 256), alpha kept.
// Without Force a device-dependent bitmap of other than 24 or 32 bits is left alone.
void GrayscaleBitmap(vcl::TBitmap* Bitmap, bool Force);

} // namespace qv
