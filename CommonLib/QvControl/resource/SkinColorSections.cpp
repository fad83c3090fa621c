// The colours of the skin ini texts: colour value texts, colour sections into the colour
// registry, references between colours, and the tint.

#include "CommonLib/QvControl/colortint/ColorTint.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <map>
#include <unordered_map>

namespace qv {

using rtl::String;
using rtl::StringView;

namespace {

bool isAsciiLetter(rtl::Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

int hexDigit(rtl::Char c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Hex digits only: six or eight of them (colour texts), or one to eight ("$" values).
bool hexValue(StringView s, bool sixOrEight, uint32_t& value)
{
    if (sixOrEight ? (s.size() != 6 && s.size() != 8) : (s.empty() || s.size() > 8)) return false;
    value = 0;
    for (rtl::Char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        value = value << 4 | uint32_t(d);
    }
    return true;
}

// Red-green-blue order to a TColor's blue-green-red: the lowest and the third byte change
// places, an alpha byte in front stays.
uint32_t swapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu); }

bool platformInteger(StringView s, uint32_t& value)
{
    const std::optional<int64_t> v = rtl::TryStrToInt64(rtl::Trim(s));
    if (!v || *v < INT32_MIN || *v > UINT32_MAX) return false;
    value = uint32_t(*v);
    return true;
}

void deleteLines(TQvValueStrings& section, StringView name)
{
    for (int i = section.IndexOfName(name); i >= 0; i = section.IndexOfName(name)) section.Delete(i);
}

void registerColor(const String& ident, const String& line, uint32_t value, bool canTint)
{
    const int index = ColorNameList->Add(line); // an existing line of the name is kept
    auto* item = new TRccColorItem();
    item->Ident = ident;
    item->NameIndex = index;
    item->BGR = item->BGR_org = value;
    item->CanTint = canTint;
    item->Color = ColorNameKey(ident);
    ColorNameList->PutObject(index, reinterpret_cast<rtl::TObject*>(uintptr_t(uint32_t(item->Color))));
    ReplaceColorItem(item);
}

// The value a reference takes from the entry it names: a skin colour's own value; a name of
// the class library its standard colour (system colours as the system gives them now);
// a placeholder its placeholder value.
uint32_t referencedValue(const TRccColorItem& item)
{
    if (item.NameIndex != kColorLibraryIndex) return item.BGR_org;
    const uint32_t c = uint32_t(item.Color);
    if ((c & 0xFF000000u) == 0xFF000000u && (c & 0xFFFFFFu) <= 0xFFu) return uint32_t(SkinColorToRGB(TColor(c)));
    return c;
}

} // namespace

bool ParseSkinColorValue(StringView Value, bool TypeIsBGR, TColor& Color, int& Tint)
{
    const String v = rtl::Trim(Value);
    uint32_t n = 0;
    Tint = -1;
    if (v.empty()) return false;
    if (v[0] == u'#' || v[0] == u'&') {
        if (!hexValue(StringView(v).substr(1), true, n)) return false;
        Tint = v[0] == u'#' ? 1 : 0;
        n = swapRedBlue(n);
    } else if (v[0] == u'$') {
        if (!hexValue(StringView(v).substr(1), false, n)) return false;
    } else if (v.find(u',') != String::npos) {
        std::vector<String> parts = rtl::SplitString(v, u",");
        if (parts.size() < 3) return false;
        uint32_t b[3];
        for (int i = 0; i < 3; ++i)
            if (!platformInteger(parts[size_t(i)], b[i])) return false;
        n = (b[0] & 0xFF) << 16 | (b[1] & 0xFF) << 8 | (b[2] & 0xFF);
        if (!TypeIsBGR) n = swapRedBlue(n);
    } else if (!TypeIsBGR) {
        if (!hexValue(v, true, n)) return false;
        n = swapRedBlue(n);
    } else if (!platformInteger(v, n) && !hexValue(v, true, n)) {
        return false;
    }
    Color = TColor(n);
    return true;
}

void ParseColorSection(bool TypeIsBGR, const String& Prefix, TQvValueStrings& Section, TColorReferences& References)
{
    bool tint = false;
    if (const int t = Section.IndexOfName(u"type"); t >= 0) TypeIsBGR = rtl::SameText(Section.ValueFromIndex(t), u"BGR");
    deleteLines(Section, u"type");
    deleteLines(Section, u"class");
    if (const int t = Section.IndexOfName(u"tint"); t >= 0) tint = rtl::SameText(Section.ValueFromIndex(t), u"true");
    deleteLines(Section, u"tint");

    for (int i = 0; i < Section.Count(); ++i) {
        const String line = Section.Get(i);
        const size_t eq = line.find(Section.NameValueSeparator());
        if (eq == String::npos) continue;
        const String name = line.substr(0, eq);
        const String value = line.substr(eq + 1);
        if (value.empty()) continue;
        if (value[0] == u'[') {
            String target = value.substr(1);
            if (!target.empty() && target.back() == u']') target.pop_back();
            TColorReference ref;
            if (!target.empty() && !isAsciiLetter(target[0])) {
                ref.TintOverride = target[0] == u'#' ? 1 : target[0] == u'&' ? 0 : -1;
                target.erase(0, 1);
            }
            ref.Line = Prefix + line;
            ref.Name = Prefix + name;
            ref.Target = ColorNameKey(target);
            References.push_back(std::move(ref));
            continue;
        }
        TColor color = 0;
        int valueTint = -1;
        if (!ParseSkinColorValue(value, TypeIsBGR, color, valueTint)) continue;
        registerColor(Prefix + name, Prefix + line, uint32_t(color), valueTint < 0 ? tint : valueTint == 1);
    }
}

void ResolveColorReferences(TColorReferences& References)
{
    // Names still waiting for their own value: a placeholder of such a name is not yet its value.
    std::map<TColor, int> pending;
    for (const TColorReference& r : References) ++pending[ColorNameKey(r.Name)];
    bool takePlaceholders = false;
    while (!References.empty()) {
        bool resolved = false;
        for (size_t i = References.size(); i-- > 0;) {
            const TColorReference& ref = References[i];
            const PRccColorItem target = FindColorItem(ref.Target);
            if (!target) continue;
            if (target->NameIndex == kColorPlaceholder && !takePlaceholders && pending.count(ref.Target)) continue;
            const bool canTint = ref.TintOverride < 0 ? target->CanTint : ref.TintOverride == 1;
            const uint32_t value = referencedValue(*target);
            const TColor key = ColorNameKey(ref.Name);
            registerColor(ref.Name, ref.Line, value, canTint);
            if (--pending[key] <= 0) pending.erase(key);
            References.erase(References.begin() + std::ptrdiff_t(i));
            resolved = true;
        }
        if (resolved) continue;
        if (takePlaceholders) break;
        // Nothing moves any more: what is left waits on itself (a cycle) or on names that only
        // a form knows. Those placeholders are the final values now.
        takePlaceholders = true;
    }
    References.clear();
}

void RetintSkinColors()
{
    if (!ColorNameList || !ColorRegistry) return;
    rtl::TMonitorGuard names(ColorNameList);
    rtl::TMonitorGuard registry(ColorRegistry);
    std::unordered_map<uint32_t, uint32_t> tinted; // BGR_org -> its tinted value, within this call
    for (int i = 0; i < ColorNameList->Count(); ++i) {
        const auto key = TColor(uint32_t(reinterpret_cast<uintptr_t>(ColorNameList->Objects(i))));
        const PRccColorItem item = FindColorItem(key);
        if (!item || !item->CanTint) continue;
        if (TintColor == clNone) {
            item->BGR = item->BGR_org;
            continue;
        }
        auto it = tinted.find(item->BGR_org);
        if (it == tinted.end()) it = tinted.emplace(item->BGR_org, uint32_t(TintColorValue(TColor(item->BGR_org), TintColor))).first;
        item->BGR = it->second;
    }
}

} // namespace qv
