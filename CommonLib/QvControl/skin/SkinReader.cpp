// Applying one skin line to an object.

#include "CommonLib/QvControl/skin/SkinReader.h"

#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/SkinSections.h"
#include "CommonLib/QvControl/skinvalue/SkinValueText.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"

#include <charconv>
#include <cmath>

namespace qv {

using vcl::TFormValue;

namespace {

// Applies one skin line at a time to an object. SetLine stores the path and value and parses a
// text value at once; ReadProperty then walks the path from object to object and ends either in
// ReadPropValue, which converts by property kind, or in the data an object keeps beside its
// published properties. Lines the skin must not apply end quietly, while values of the wrong kind
// mostly raise EReadError. Pictures loaded from a skin get a "SkinRcc" line in their text, and
// that mark later decides whether another skin may replace them.
const TQvgImage* QvgOf(const vcl::TPicture* picture)
{
    return picture ? dynamic_cast<const TQvgImage*>(picture->Graphic()) : nullptr;
}

// "Items[2]": the name without the index, and the index when one is written.
bool SplitIndex(const String& name, String& bare, std::optional<int>& index)
{
    // Set before any check, so on false the caller still has the full name in bare and no index.
    // For "Items[2]" the bracket is at 5 and the length is 8, so 8 - 5 - 2 = 1 character, "2", is
    // read as the number.
    bare = name;
    index.reset();
    if (name.empty() || name.back() != u']') return false;
    const size_t open = name.rfind(u'[');
    if (open == String::npos) return false;
    int n = 0;
    if (!rtl::TryStrToInt(name.substr(open + 1, name.size() - open - 2), n)) return false;
    bare = name.substr(0, open);
    index = n;
    return true;
}

// A decimal number with "." whatever the locale; nothing when the text is no number.
std::optional<double> ParseNativeFloat(const String& text)
{
    std::string s;
    for (char16_t c : text) {
        if (c > 127) return std::nullopt;
        s.push_back(char(c));
    }
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    s = s.substr(b, e - b + 1);
    // from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must be used up, so "1.5x" and "0,25" give nothing; from_chars also reads
    // "inf" and "nan", which the last test turns away.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

} // namespace

bool IsSkinPicture(const vcl::TPicture* picture)
{
    const TQvgImage* qvg = QvgOf(picture);
    return qvg && qvg->Values().IndexOfName(u"SkinRcc") >= 0;
}

// The mark is changed through the picture's text form: save the lines, replace or add one, load
// them back. A null picture or one that holds no QVG graphic is left alone.
void MarkSkinPicture(vcl::TPicture* picture, const String& styleName)
{
    auto* qvg = picture ? dynamic_cast<TQvgImage*>(picture->Graphic()) : nullptr;
    if (!qvg) return;
    rtl::TStringList lines;
    qvg->SaveToStrings(lines);
    const String line = u"SkinRcc=" + styleName;
    const int at = lines.IndexOfName(u"SkinRcc");
    if (at >= 0) {
        // The same style name is already there, so the picture is not loaded again.
        if (lines.Strings(at) == line) return;
        lines.Put(at, line);
    } else {
        lines.Add(line);
    }
    qvg->LoadFromStrings(&lines, false, false);
}

TSkinReader::TSkinReader(TQvSkinClass* Skin) : FSkin(Skin) {}

// Must return normally before ReadProperty or ReadPropValue is called, because their text branches
// use FValue without looking at FHasValue.
void TSkinReader::SetLine(const String& Path, const String& Value)
{
    FPropPath = Path;
    FPropValue = Value;
    IsNativeValue = !IsSkinTextValue(Value);
    // Cleared before parsing, so that a parse error cannot leave the previous line's value marked
    // as current.
    FHasValue = false;
    if (!IsNativeValue) {
        FValue = SkinValueTextToBinary(Value);
        FHasValue = true;
    }
}

// Parses a native value on demand, at most once per line; needed for defined properties, which
// take a parsed value whatever form the line had. Bad text raises the parser's error here.
const TFormValue& TSkinReader::textValue()
{
    if (!FHasValue) {
        FValue = SkinValueTextToBinary(FPropValue);
        FHasValue = true;
    }
    return FValue;
}

void TSkinReader::invalidValue() const { throw rtl::EReadError(u"Invalid property value"); }

bool TSkinReader::ignored(const String& pathOrName) const
{
    return FSkin && FSkin->IgnoreValues()->IndexOfName(pathOrName) >= 0;
}

// The picture rules: a skin picture (a QVG picture marked "SkinRcc") may be replaced, a picture
// the designer stored is kept unless the binding forces skin pictures, an empty one always takes
// the value.
bool TSkinReader::pictureKeeps(vcl::TPicture* picture)
{
    const bool force = FSkin && FSkin->ForceUseSkinPic();
    if (QvgOf(picture)) {
        // Forcing empties the picture before the new value is read, so this test also changes the
        // picture.
        if (force) picture->SetGraphic(nullptr);
        else if (!IsSkinPicture(picture)) return true;
        return false;
    }
    return picture->Graphic() && !force;
}

// Each pass resolves one name and moves current inward. For "Items[1].Width" the first dot is at
// 8, the name splits into "Items" and 1, current becomes the second item, and the next pass starts
// at 9 with "Width" as the last name.
void TSkinReader::ReadProperty(rtl::TObject* AInstance)
{
    rtl::TObject* current = AInstance;
    size_t start = 0;
    for (;;) {
        const size_t dot = FPropPath.find(u'.', start);
        const bool last = dot == String::npos;
        const String name = FPropPath.substr(start, last ? String::npos : dot - start);
        if (!last) {
            String bare;
            std::optional<int> index;
            // An ignored collection name covers all its items; the next test uses the path so far
            // with any index as written, so a single item can be ignored too.
            if (SplitIndex(name, bare, index) && ignored(bare)) return;
            if (ignored(FPropPath.substr(0, dot))) return;
            const rtl::TPropInfo* prop = rtl::GetPropInfo(current, bare);
            // Only a value that SetLine parsed is passed on here; a native value ends the walk
            // without effect.
            if (!prop) {
                // Not published: the whole path goes to the object's defined properties.
                if (FHasValue) vcl::ReadDefinedProperty(current, FPropPath, FValue);
                return;
            }
            if (prop->Kind() != rtl::tkClass) return;
            rtl::TObject* obj = rtl::GetObjectProp(current, prop);
            // A null object fails this cast as well, so a path through an unset property stops
            // here.
            if (!dynamic_cast<rtl::TPersistent*>(obj)) return;
            current = obj;
            // Without an index, or with a negative one, the walk stays on the collection itself;
            // an index after an object that is no collection has no effect.
            if (auto* collection = dynamic_cast<rtl::TCollection*>(obj); collection && index && *index >= 0) {
                if (*index >= collection->Count()) return;
                current = collection->Items(*index);
            }
            start = dot + 1;
            continue;
        }
        if (const rtl::TPropInfo* prop = rtl::GetPropInfo(current, name)) {
            ReadPropValue(current, prop);
            // A font sized by the skin: the new height is its base, the form's increment on top.
            auto* font = dynamic_cast<vcl::TFont*>(current);
            // A base height of 0 means no base has been remembered for this font, so there is
            // nothing to move. With a new height of -12 at 96 pixels per inch and an increment of
            // 2, the base becomes -12 (9 points) and the font ends at 11 points. The base must be
            // set first, since IncSizeOnBase computes from it.
            if (font && font->BaseHeight() != 0 && (rtl::SameText(name, u"Height") || rtl::SameText(name, u"Size"))) {
                font->SetBaseHeight(font->Height());
                IncSizeOnBase(*font, GlobalIncSize);
            }
            return;
        }
        auto* picture = dynamic_cast<vcl::TPicture*>(current);
        // Asked before textValue(), so the value for a picture that is kept is not parsed on
        // demand.
        if (picture && pictureKeeps(picture)) return;
        const bool took = vcl::ReadDefinedProperty(current, name, textValue());
        // Marked only after the value was taken, since loading replaces the graphic; without the
        // mark pictureKeeps would hold on to this picture as one the designer stored.
        if (took && picture && QvgOf(picture)) MarkSkinPicture(picture, CurrentStyleName());
        return;
    }
}

// The map is found by the property type's name. A type without a map and an identifier the map
// does not know raise the same error.
void TSkinReader::SkinIdentToOrd(rtl::TObject* Instance, const rtl::TPropInfo* PropInfo, const String& Ident)
{
    int64_t value = 0;
    const rtl::TIdentToInt identToInt = rtl::FindIdentToInt(PropInfo->PropType.Name);
    if (!identToInt || !identToInt(Ident, value))
        throw rtl::EReadError(u"Invalid Ident value: " + FPropPath + u"=" + FPropValue);
    rtl::SetOrdProp(Instance, PropInfo, value);
}

// Kinds differ in how they treat bad native text: Int64 and float properties stay unchanged, while
// integers and enumerations raise. A parsed value of the wrong kind raises for all handled kinds
// except class.
void TSkinReader::ReadPropValue(rtl::TObject* Instance, const rtl::TPropInfo* PropInfo)
{
    if (!PropInfo->IsWritable()) return; // a sub-component object is reached through its path
    const String& v = FPropValue;
    switch (PropInfo->Kind()) {
    case rtl::tkInteger: {
        // Native text that is no integer is tried as an identifier, so a named constant needs no
        // special form.
        if (IsNativeValue) {
            int n = 0;
            if (rtl::TryStrToInt(v, n)) rtl::SetOrdProp(Instance, PropInfo, n);
            else SkinIdentToOrd(Instance, PropInfo, v);
            return;
        }
        if (FValue.kind == TFormValue::vaIdent) SkinIdentToOrd(Instance, PropInfo, FValue.Str);
        else if (FValue.kind == TFormValue::vaInt) rtl::SetOrdProp(Instance, PropInfo, FValue.Int);
        else invalidValue();
        return;
    }
    case rtl::tkInt64:
        if (IsNativeValue) {
            if (auto n = rtl::TryStrToInt64(v)) rtl::SetOrdProp(Instance, PropInfo, *n);
            return;
        }
        if (FValue.kind != TFormValue::vaInt) invalidValue();
        rtl::SetOrdProp(Instance, PropInfo, FValue.Int);
        return;
    case rtl::tkChar:
    case rtl::tkWChar:
        if (IsNativeValue) {
            if (!v.empty()) rtl::SetOrdProp(Instance, PropInfo, int64_t(v[0])); // empty: unchanged
            return;
        }
        if (FValue.kind == TFormValue::vaString && !FValue.Str.empty()) rtl::SetOrdProp(Instance, PropInfo, int64_t(FValue.Str[0]));
        else if (FValue.kind == TFormValue::vaInt) rtl::SetOrdProp(Instance, PropInfo, FValue.Int);
        else invalidValue();
        return;
    case rtl::tkEnumeration: {
        const String name = IsNativeValue ? v : (FValue.kind == TFormValue::vaIdent ? FValue.Str : String());
        if (!IsNativeValue && FValue.kind != TFormValue::vaIdent) invalidValue();
        const rtl::TEnumInfo* info = PropInfo->PropType.Enum;
        // Missing enumeration data gives -1, the same as an unknown name, and both raise below.
        const int64_t n = info ? rtl::GetEnumValue(*info, name) : -1;
        if (n < 0) invalidValue(); // never an out-of-range value
        rtl::SetOrdProp(Instance, PropInfo, n);
        return;
    }
    case rtl::tkFloat:
        if (IsNativeValue) {
            if (auto d = ParseNativeFloat(v)) rtl::SetFloatProp(Instance, PropInfo, *d);
            return;
        }
        if (FValue.kind == TFormValue::vaFloat) rtl::SetFloatProp(Instance, PropInfo, FValue.Float);
        else if (FValue.kind == TFormValue::vaInt) rtl::SetFloatProp(Instance, PropInfo, double(FValue.Int));
        else invalidValue();
        return;
    case rtl::tkString:
        if (IsNativeValue) rtl::SetStrProp(Instance, PropInfo, v);
        else if (FValue.kind == TFormValue::vaString) rtl::SetStrProp(Instance, PropInfo, FValue.Str);
        else invalidValue();
        return;
    case rtl::tkSet: {
        if (IsNativeValue) {
            rtl::SetSetProp(Instance, PropInfo, v);
            return;
        }
        if (FValue.kind != TFormValue::vaSet) invalidValue();
        String text;
        // Builds the comma-separated form that SetSetProp reads: akLeft and akTop become
        // "akLeft,akTop", and an empty set becomes empty text.
        for (size_t i = 0; i < FValue.Elements.size(); ++i) text += (i ? u"," : u"") + FValue.Elements[i];
        rtl::SetSetProp(Instance, PropInfo, text);
        return;
    }
    case rtl::tkClass:
        if (IsNativeValue) {
            // Empty native text clears an object property, but a collection is left in place;
            // other native text does nothing.
            if (v.empty() && !dynamic_cast<rtl::TCollection*>(rtl::GetObjectProp(Instance, PropInfo)))
                rtl::SetObjectProp(Instance, PropInfo, nullptr);
            return;
        }
        if (FValue.kind == TFormValue::vaNil) rtl::SetObjectProp(Instance, PropInfo, nullptr);
        return;
    default: return;
    }
}

} // namespace qv
