#pragma once
// Skin value texts: the right-hand side of a skin line ("Font.Color=text.cl_txt_normal",
// "Picture.Text=('imgname=images/x.png')") read into the component-stream value that a property
// or a defined stream property takes, and stored properties written back as such lines.
//
// A value whose first character is one of # ' ( < [ { is a text value and follows the grammar
// below; any other value is native: plain text that the property's kind converts itself.
//
//   string      'It''s' or #13 or 'a'#13#10'b', several joined by "+"
//   identifier  clRed, Form1.Button1 (True, False, nil and Null are identifiers too)
//   integer     -12, $FF
//   float       1.5, -2e3, 5s (single), 12345c (currency 1.2345), 45000.5d (date), 3f
//   list        ( value value ... )
//   set         [ fsBold, 3, 'a' ]  (a string element stands for "#" and its first code)
//   binary      { 0A 0B0C }
//   collection  < item [n] Name = value ... end item ... end >
//
// Numbers always use "." whatever the locale; nothing here touches process-wide number formats.

#include "platform/rtl/String.h"
#include "platform/vcl/formfile/FormFile.h"

namespace qv {

using rtl::String;

// How deep lists, sets and collections may nest inside one value; deeper is an invalid value.
constexpr int MaxSkinValueDepth = 32;

// True when a value is a text value (its first character starts the grammar above).
bool IsSkinTextValue(rtl::StringView value);

// Parses the whole of `source` as one value; text after the value is ignored. Raises
// vcl::EParserError "Invalid property value", "Invalid string constant" or "Invalid binary value",
// followed by " on line N".
void SkinValueTextToBinary(const String& source, vcl::TFormValue& dest);
vcl::TFormValue SkinValueTextToBinary(const String& source);

// One value as skin value text (the inverse of the reader for every kind it makes).
String SkinValueToText(const vcl::TFormValue& value);

// An object's stored properties as skin lines: "[" name "]", "class=" class name, then
// path "=" value for each property (collections as one line per item property, Items[0].Caption;
// Caption, Text, Lines.Strings and DesignSize left out). Lines end with CR LF. The object name
// falls back to the class name.
String SkinBinaryToValueText(const vcl::TFormObject& source);
// The same, UTF-8 encoded, appended to a stream.
void SkinBinaryToValueText(const vcl::TFormObject& source, rtl::TStream& dest);

// The writer of skin lines: an object's stored published properties as the form writer writes
// them, without skin bindings (properties of class TQvSkinClass), Left, Top, Width, Height and
// TabOrder, then its defined stream properties. `root` (may be nil) names methods.
class TSkinWriter {
public:
    static std::vector<vcl::TFormProperty> WriteProperties(rtl::TObject* instance, rtl::TComponent* root = nullptr);
};

} // namespace qv
