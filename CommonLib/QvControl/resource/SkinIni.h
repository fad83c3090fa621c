#pragma once
// The skin ini texts: every ".ini" text of the shared package ("main.ini" first) and then of
// the style package ("main.ini" first) goes into SkinSectionRegistry, later texts winning key by
// key; sections inherit from their "parent" section of the same class key; colour sections
// (class=color) and the style's colour ini ("color_setting.ini", else the style's "main.ini"
// when it has skinname in [validate]) fill the colour registry; image sections (class=image)
// become QVG picture texts in QvgTextRegistry; the "tintpng" section says which PNG pictures
// follow the tint colour. Afterwards every cached picture is refreshed in place.
//
// Locks, always in this order: SkinSectionRegistry, ColorNameList, ColorRegistry; then
// QvgTextRegistry and SkinGraphicCache, one at a time. Every monitor is released also when a
// read raises.
//
// Colour values (T = the section's type, RGB unless type=BGR; "hex" = six or eight digits, eight
// with an alpha byte in front):
//   #hex      red, green, blue            follows the tint
//   &hex      red, green, blue            never follows the tint
//   $hex      as a TColor (blue, green, red)
//   a,b,c     red, green, blue (T = BGR: blue, green, red), one byte each
//   plain     T = RGB: hex in red, green, blue order; T = BGR: an integer (decimal or $hex),
//             else hex as a TColor
//   [name]    another colour by its full name ("text.cl_txt_normal" or a class-library name
//             such as "clRed"), resolved after all sections; "[#name]" follows the tint,
//             "[&name]" does not, "[name]" follows the colour it names
// Unless a value says otherwise, a colour follows the tint when its section has tint=true.

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "CommonLib/QvControl/resource/TQvValueStrings.h"

#include <vector>

namespace qv {

// Rebuilds the section, colour and QVG registries from the registered packages, then refreshes
// the cached pictures.
void ReloadSkinCache();
// Unregisters every package and resets SkinFolder; with ClearCache also empties every registry
// and the picture cache (freeing its pictures).
void UnloadSkinCache(bool ClearCache);
// Sets TintColor, re-tints the tintable colours and reloads the PNG pictures the tint patterns name.
void SetTintColor(TColor Color);

// The next section of SkinIni (see the store's callers): Strings receives its lines, ClassName
// and SectionName its class and name. A given SectionName reads that section; a given ClassName
// skips (or, with a SectionName, refuses) sections of another class. False past the last one.
bool ReadSkinSection(int& Index, rtl::TStrings& Strings, rtl::TStrings& SectionList, rtl::String& ClassName,
                     rtl::String& SectionName);
// Loads the resource's text into Ini (an empty resource empties it); true when it had bytes.
bool LoadIniFromResource(TSafeIniFile& Ini, const rtl::String& Path);

// A colour line waiting for the colour it names.
struct TColorReference {
    rtl::String Line;   // prefix + the whole line ("text.d=[#text.c]")
    rtl::String Name;   // prefix + the line's name ("text.d")
    TColor Target = 0;  // the key of the named colour
    int TintOverride = -1; // 1 "#", 0 "&", -1 none: follow the named colour
};
using TColorReferences = std::vector<TColorReference>;

// Registers the colours of one section (type=, class= and tint= lines are taken out of it) and
// collects its references. Call with ColorNameList's and ColorRegistry's monitors held.
void ParseColorSection(bool TypeIsBGR, const rtl::String& Prefix, TQvValueStrings& Section, TColorReferences& References);
// Resolves the references in passes until none resolves any more, so chains resolve in any
// order; a name that only a form has asked for (a placeholder) counts as resolved only once no
// real definition can come any more. What never resolves (a cycle, an unknown name) is dropped
// and keeps the unresolved colour.
void ResolveColorReferences(TColorReferences& References);
// Gives every tintable colour its value tinted towards TintColor (its own value for clNone).
void RetintSkinColors();

// Token := the text of List before Separator (all of it when absent); List loses that and the separator.
void NextListToken(rtl::String& List, rtl::Char Separator, rtl::String& Token);

// One colour value text by the table above: the colour, and whether the value itself decides the
// tint (1 follows, 0 does not, -1 the section decides). False when it does not parse.
bool ParseSkinColorValue(rtl::StringView Value, bool TypeIsBGR, TColor& Color, int& Tint);

} // namespace qv
