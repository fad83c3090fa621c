#pragma once
// Form files: form designs in the class library's text form format, read into components
// through the run-time type information, and written back.
//
//   object FormFeedback: TFormFeedback
//     Left = 0
//     Caption = 'Vexa ' + 'Feedback'#13#10
//     Font.Height = -12
//     Font.Style = [fsBold]
//     OnCreate = FormCreate
//     object edtMail: TEdit
//       Anchors = [akLeft, akTop, akRight]
//       Lines.Strings = ('one' 'two')
//       Items = <
//         item
//           Caption = 'first'
//         end>
//       Picture.Data = {07544269746D6170...}
//     end
//   end
//
// Reading: every nested object is created by its class name (the class registry: RegisterClass),
// owned by the root, named, put into the control it is nested in, and stored in the root's
// published property of the same name when there is one (the form's fields). Properties of every
// kind are set by name; dotted names reach sub-objects ("Font.Height"); events bind to the root's
// published methods by name; references to other components are resolved once everything is
// read. Loaded runs afterwards on every read component, the root first. Errors raise EReadError
// "Error reading <object>.<property>: <reason>", followed by " (line <n>)" for parsed text.

#include "platform/rtl/Classes.h"
#include "platform/rtl/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vcl {

using rtl::String;

using rtl::EReadError;
class EParserError : public rtl::Exception {
public:
    using Exception::Exception;
};

// [SECTION] the parsed form ---------------------------------------------------------------------
struct TFormItem;

struct TFormValue {
    enum Kind { vaNil, vaInt, vaFloat, vaString, vaIdent, vaSet, vaList, vaCollection, vaBinary };
    // What a float was written as: skin value texts tell them apart by a suffix letter ("5s",
    // "12345c", "45000.5d"); form texts know only extended.
    enum FloatKind { fkExtended, fkDouble, fkSingle, fkCurrency, fkDate };
    Kind kind = vaNil;
    int64_t Int = 0;  // integers; for a currency, the value times 10,000
    double Float = 0;
    FloatKind FloatType = fkExtended;
    String Str;                      // strings and identifiers
    std::vector<String> Elements;    // sets
    std::vector<TFormValue> List;    // lists "( ... )"
    std::vector<TFormItem> Items;    // collections "< item ... end >"
    std::vector<uint8_t> Bytes;      // binary "{ ... }"
};

struct TFormProperty {
    String Name;
    TFormValue Value;
    int Line = 0; // where the parser found it (0: made by the writer); named in read errors
};

struct TFormItem {
    std::optional<int64_t> Index; // "item [n]" is rare; kept when given
    std::vector<TFormProperty> Properties;
};

struct TFormObject {
    enum Kind { okObject, okInherited, okInline };
    Kind kind = okObject;
    String Name, ClassName;
    std::vector<TFormProperty> Properties;
    std::vector<TFormObject> Children;
    int Line = 0; // of its "object" line, as for properties
    const TFormProperty* Find(rtl::StringView name) const;
};

// Parses a form file's text (EParserError "Line %d: %s" on bad text).
TFormObject ParseFormText(const String& text);
// The text of a parsed form (two blanks per level, CR LF line ends).
String FormatFormText(const TFormObject& object);

// Components that hold other components the way a menu holds its items: the reader hands every
// object nested in such a component to it, and the writer nests those children again.
class IFormChildren {
public:
    virtual ~IFormChildren() = default;
    virtual void AddFormChild(rtl::TComponent* child) = 0;
    virtual std::vector<rtl::TComponent*> FormChildren() const = 0;
};

// [SECTION] reading and writing components ---------------------------------------------------
// The reader and writer as the filer that DefineProperties sees: a defined property's read
// callback takes its value from the reader, a write callback gives it to the writer.
class TReader : public rtl::TFiler {
public:
    void DefineProperty(const String& name, TFilerProc read, TFilerProc write, bool hasData) override;
    void DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool hasData) override;
    // The value of the defined property being read.
    const TFormValue& Value() const { return *m_value; }
    String ReadString() const;
    int64_t ReadInteger() const;
    bool ReadBoolean() const;
    double ReadFloat() const;
    String ReadIdent() const;
    bool IsReader() const override { return true; }
    String PropertyBeingRead() const override { return m_wanted; }
    std::vector<String> ReadStringList() override;

private:
    friend bool ReadDefinedProperty(rtl::TObject* target, const String& name, const TFormValue& value);
    String m_wanted;
    const TFormValue* m_value = nullptr;
    bool m_found = false;
};

// Offers a value under a name to what an object keeps beside its published properties: its
// DefineProperties (a picture's "Data" and "Text", a string list's "Strings"). True when one of
// them took it; EReadError "Invalid property value" when it took it but the value has the wrong kind. The form
// reader and the skin value reader read such data through this one routine.
bool ReadDefinedProperty(rtl::TObject* target, const String& name, const TFormValue& value);

class TWriter : public rtl::TFiler {
public:
    void DefineProperty(const String& name, TFilerProc read, TFilerProc write, bool hasData) override;
    void DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool hasData) override;
    void WriteValue(TFormValue v) { m_value = std::move(v); }
    void WriteString(const String& s);
    void WriteInteger(int64_t v);
    void WriteBoolean(bool v);
    void WriteFloat(double v);
    void WriteIdent(const String& s);
    void WriteStringList(const std::vector<String>& lines) override;

private:
    friend class TFormWriterImpl;
    TFormValue m_value;
    std::vector<TFormProperty>* m_out = nullptr;
    String m_prefix;
};

// Reads a form's text into an existing root (its own properties, then its children).
void ReadComponentFromText(rtl::TComponent* root, const String& text);
void ReadComponentFromObject(rtl::TComponent* root, const TFormObject& object);
// Makes the root by its class name (registered classes) and reads it.
rtl::TComponent* CreateComponentFromText(const String& text, rtl::TComponent* owner);
// The text of a component with everything it owns.
String WriteComponentToText(rtl::TComponent* root);
TFormObject WriteComponentToObject(rtl::TComponent* root);
// The stored properties of one object as the writer writes them: dotted names for nested
// persistents, collections, references by name, then its defined properties. `skip` may leave out
// some of the object's own published properties; `root` (may be nil) names methods.
using TPropertySkip = std::function<bool(const rtl::TPropInfo&)>;
std::vector<TFormProperty> WriteObjectProperties(rtl::TObject* instance, rtl::TComponent* root, const TPropertySkip& skip = {});

// [SECTION] designs of form classes ---------------------------------------------------------------
// The design of a class: its text, or a file (UTF-8 or UTF-16 with a byte-order mark) read when
// a form of the class is made. Later registrations replace earlier ones.
void RegisterFormDesign(const String& className, const String& text);
void RegisterFormDesignFile(const String& className, const String& path);
void UnregisterFormDesign(const String& className);
bool HasFormDesign(const String& className);
// Reads the design registered for the root's class; false when there is none.
bool ReadFormDesign(rtl::TComponent* root);
// Reads a form file's text from a file (UTF-8 or UTF-16 with a byte-order mark).
String LoadFormFile(const String& path);

} // namespace vcl
