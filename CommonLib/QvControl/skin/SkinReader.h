#pragma once
// TSkinReader: applies one skin line, path "=" value, to an object through the run-time type
// information. The path walks published object properties ("Font.Color") and collection items
// ("Items[2].Caption"); the last name is a published property, or data the object keeps beside
// them (a picture's "Data" or "Text", a string list's "Strings"). A native value (one that does
// not start like a text value) is converted by the property's kind; a text value is read by the
// skin value grammar first.

#include "platform/rtl/TypInfo.h"
#include "platform/vcl/formfile/FormFile.h"

namespace vcl {
class TPicture;
}

namespace qv {

using rtl::String;
class TQvSkinClass;

class TSkinReader {
public:
    explicit TSkinReader(TQvSkinClass* Skin);

    // The line to apply next; a text value is parsed here (vcl::EParserError when it is bad).
    void SetLine(const String& Path, const String& Value);
    // Applies the current line to AInstance. Unknown names, indexes past a collection's end,
    // inner names that are no objects and pictures the skin must keep are quiet no-ops; a value of
    // the wrong kind raises EReadError "Invalid property value", an unknown identifier
    // "Invalid Ident value: " + path + "=" + value.
    void ReadProperty(rtl::TObject* AInstance);
    // Sets one published property from the current value.
    void ReadPropValue(rtl::TObject* Instance, const rtl::TPropInfo* PropInfo);
    // Sets an integer property from an identifier through its type's identifier map.
    void SkinIdentToOrd(rtl::TObject* Instance, const rtl::TPropInfo* PropInfo, const String& Ident);

    String FPropPath;
    String FPropValue;
    bool IsNativeValue = true;
    TQvSkinClass* FSkin;

private:
    const vcl::TFormValue& textValue();
    [[noreturn]] void invalidValue() const;
    bool ignored(const String& pathOrName) const;
    bool pictureKeeps(vcl::TPicture* picture);

    vcl::TFormValue FValue;
    bool FHasValue = false; // FValue holds the parsed value
};

// True when the picture holds a QVG picture of the skin (its text has a "SkinRcc" key).
bool IsSkinPicture(const vcl::TPicture* picture);
// Sets the "SkinRcc" key of a QVG picture's text (added when missing).
void MarkSkinPicture(vcl::TPicture* picture, const String& styleName);

} // namespace qv
