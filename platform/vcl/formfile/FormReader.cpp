// Reading parsed forms into components and writing components back, through the run-time type
// information; the registry of form designs by class name.

#include "platform/rtl/Collections.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/graphics/Graphics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace vcl {

// [SECTION] filers -----------------------------------------------------------------------------------
void TReader::DefineProperty(const String& name, TFilerProc read, TFilerProc write, bool hasData)
{
    (void)write;
    (void)hasData;
    // DefineProperties offers its names one after another, and this test picks out the wanted one,
    // without regard to case. The first match wins; a second definition of the same name is passed
    // over.
    if (m_found || !rtl::SameText(name, m_wanted)) return;
    // The name counts as taken even when there is no read callback, so the caller does not go on
    // to look for a published property of that name.
    m_found = true;
    if (read) read(*this);
}

void TReader::DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool hasData)
{
    (void)write;
    (void)hasData;
    if (m_found || !rtl::SameText(name, m_wanted)) return;
    m_found = true;
    if (!read) return;
    // A stream callback sees nothing but bytes, so the kind has to be checked here. Callbacks of
    // plain defined properties get that check from the Read routines below.
    if (m_value->kind != TFormValue::vaBinary) throw rtl::EReadError(u"Invalid property value");
    rtl::TMemoryStream stream;
    // Empty data still reaches the callback, as an empty stream.
    if (!m_value->Bytes.empty()) stream.WriteBuffer(m_value->Bytes.data(), int64_t(m_value->Bytes.size()));
    // Writing left the position at the end; without this the callback would find nothing to read.
    stream.SetPosition(0);
    read(stream);
}

// Strict about the kind: an identifier or a number is refused here, while a published string
// property takes both (see setValue).
String TReader::ReadString() const
{
    if (m_value->kind != TFormValue::vaString) throw rtl::EReadError(u"Invalid property value");
    return m_value->Str;
}
int64_t TReader::ReadInteger() const
{
    if (m_value->kind != TFormValue::vaInt) throw rtl::EReadError(u"Invalid property value");
    return m_value->Int;
}
// Booleans travel as the identifiers True and False, in any case. The quoted string 'True' and the
// number 1 are both refused.
bool TReader::ReadBoolean() const
{
    if (m_value->kind == TFormValue::vaIdent && rtl::SameText(m_value->Str, u"True")) return true;
    if (m_value->kind == TFormValue::vaIdent && rtl::SameText(m_value->Str, u"False")) return false;
    throw rtl::EReadError(u"Invalid property value");
}
// A whole number is parsed as an integer, so both kinds must be accepted: 5 gives 5.0.
double TReader::ReadFloat() const
{
    if (m_value->kind == TFormValue::vaFloat) return m_value->Float;
    if (m_value->kind == TFormValue::vaInt) return double(m_value->Int);
    throw rtl::EReadError(u"Invalid property value");
}
String TReader::ReadIdent() const
{
    if (m_value->kind != TFormValue::vaIdent) throw rtl::EReadError(u"Invalid property value");
    return m_value->Str;
}

// One element that is no string rejects the whole list, so the callback gets either every line in
// order or an exception.
std::vector<String> TReader::ReadStringList()
{
    if (m_value->kind != TFormValue::vaList) throw rtl::EReadError(u"Invalid property value");
    std::vector<String> lines;
    lines.reserve(m_value->List.size());
    for (const TFormValue& e : m_value->List) {
        if (e.kind != TFormValue::vaString) throw rtl::EReadError(u"Invalid property value");
        lines.push_back(e.Str);
    }
    return lines;
}

void TWriter::WriteStringList(const std::vector<String>& lines)
{
    // Starting from a fresh value drops elements of an earlier list. With no lines the result is
    // still an empty list, which ReadStringList accepts, and not nil.
    m_value = TFormValue();
    m_value.kind = TFormValue::vaList;
    for (const String& line : lines) {
        TFormValue e;
        e.kind = TFormValue::vaString;
        e.Str = line;
        m_value.List.push_back(std::move(e));
    }
}

void TWriter::DefineProperty(const String& name, TFilerProc read, TFilerProc write, bool hasData)
{
    (void)read;
    // Without data nothing is added to the output, so the name does not appear in the form at all.
    if (!hasData || !write || !m_out) return;
    // The callback hands its value over through m_value. Clearing it first means a callback that
    // writes nothing leaves nil, not the value of the property before it.
    m_value = TFormValue();
    write(*this);
    // The prefix makes the name reachable from the outer object: "Picture." and "Data" give
    // "Picture.Data", which readProperty walks back down.
    m_out->push_back(TFormProperty{m_prefix + name, m_value});
}

void TWriter::DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool hasData)
{
    (void)read;
    // Same conditions as for a plain defined property, but the bytes are gathered in a local
    // stream, so m_value plays no part.
    if (!hasData || !write || !m_out) return;
    rtl::TMemoryStream stream;
    write(stream);
    TFormValue v;
    v.kind = TFormValue::vaBinary;
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    v.Bytes.assign(p, p + stream.Size());
    m_out->push_back(TFormProperty{m_prefix + name, std::move(v)});
}

void TWriter::WriteString(const String& s)
{
    m_value = TFormValue();
    m_value.kind = TFormValue::vaString;
    m_value.Str = s;
}
void TWriter::WriteInteger(int64_t v)
{
    m_value = TFormValue();
    m_value.kind = TFormValue::vaInt;
    m_value.Int = v;
}
// Written as an identifier because that is the kind ReadBoolean and enumeration properties expect.
void TWriter::WriteBoolean(bool v) { WriteIdent(v ? u"True" : u"False"); }
// FloatType stays fkExtended here; the other float kinds are set in simpleValue, which knows the
// property's type.
void TWriter::WriteFloat(double v)
{
    m_value = TFormValue();
    m_value.kind = TFormValue::vaFloat;
    m_value.Float = v;
}
void TWriter::WriteIdent(const String& s)
{
    m_value = TFormValue();
    m_value.kind = TFormValue::vaIdent;
    m_value.Str = s;
}

// [SECTION] reading ----------------------------------------------------------------------------------
namespace {

// Serves string properties given a bare word or a number: 42 becomes "42". Kinds with no single
// text, such as sets and lists, give an empty string.
String ValueAsText(const TFormValue& v)
{
    switch (v.kind) {
    case TFormValue::vaInt: return rtl::IntToStr(v.Int);
    case TFormValue::vaIdent:
    case TFormValue::vaString: return v.Str;
    case TFormValue::vaNil: return u"nil";
    default: return {};
    }
}

// What a float property's type writes: singles, currencies and dates are told apart in skin texts.
TFormValue::FloatKind FloatKindOf(const String& typeName)
{
    // The choice goes by the type's name, not its size, so a float type under any other name is
    // treated as extended.
    if (rtl::SameText(typeName, u"Single")) return TFormValue::fkSingle;
    if (rtl::SameText(typeName, u"Double")) return TFormValue::fkDouble;
    if (rtl::SameText(typeName, u"Currency")) return TFormValue::fkCurrency;
    if (rtl::SameText(typeName, u"TDateTime") || rtl::SameText(typeName, u"TDate") || rtl::SameText(typeName, u"TTime"))
        return TFormValue::fkDate;
    return TFormValue::fkExtended;
}

} // namespace

// Runs the object's own DefineProperties with a reader that looks for one name. False means that
// the object is nil or not persistent, or that it defines no such name. Exceptions from the
// callback pass through to the caller.
bool ReadDefinedProperty(rtl::TObject* target, const String& name, const TFormValue& v)
{
    if (auto* persistent = dynamic_cast<rtl::TPersistent*>(target)) {
        TReader reader;
        reader.m_wanted = name;
        reader.m_value = &v;
        persistent->DefineProperties(reader);
        if (reader.m_found) return true;
    }
    return false;
}

class TFormReaderImpl {
public:
    // Meant for one form: the lists of read components and open references grow during Read and
    // are not emptied, so each form needs a new instance. The root is borrowed, not owned.
    explicit TFormReaderImpl(rtl::TComponent* root) : m_root(root) {}

    void Read(const TFormObject& o)
    {
        // The states go on before the first property is set, so that setters can tell reading from
        // ordinary assignment.
        m_root->IncludeState(rtl::csLoading);
        m_root->IncludeState(rtl::csReading);
        // The order of this list is the order of the Loaded calls. The root goes in first, and
        // readChild adds a component before its children.
        m_loaded.push_back(m_root);
        // The root may get another name below, while references in the text still use the one from
        // the design; resolveFixups accepts both.
        m_rootDesignName = o.Name;
        if (!o.Name.empty() && m_root->Name() != o.Name) {
            // A second form of one class under the same owner gets "Name_1", "Name_2", ...
            String name = o.Name;
            rtl::TComponent* owner = m_root->Owner();
            // Stops at a name that is free or already the root's own. If the owner holds another
            // "Main" and "Main_1", the root becomes "Main_2". Without an owner the design's name
            // is taken unchanged.
            for (int n = 1; owner && owner->FindComponent(name) && owner->FindComponent(name) != m_root; ++n)
                name = o.Name + u"_" + rtl::IntToStr(n);
            m_root->SetName(name);
        }
        readProperties(m_root, o.Properties, m_root->Name());
        for (const auto& child : o.Children) readChildAt(child, m_root);
        // References wait until here because they may point to objects further down in the text,
        // and they must be set before Loaded runs.
        resolveFixups();
        // Two loops on purpose: every component leaves the reading state before the first Loaded
        // runs, so a Loaded that looks at another component does not find it still marked as being
        // read.
        for (rtl::TComponent* c : m_loaded) c->ExcludeState(rtl::csReading);
        for (rtl::TComponent* c : m_loaded) c->Loaded();
    }

    // Takes both states off everything reached so far, without calling Loaded. Nothing else is
    // undone: properties already set keep their values, and components already made stay with the
    // root.
    void Abort()
    {
        for (rtl::TComponent* c : m_loaded) {
            c->ExcludeState(rtl::csReading);
            c->ExcludeState(rtl::csLoading);
        }
    }

private:
    // A reference to a component, kept until all objects exist. The place and the line are stored
    // with it because the error for an unknown name comes long after its property was read.
    struct Fixup {
        rtl::TObject* instance;
        const rtl::TPropInfo* prop;
        String name;
        String where;
        int line;
    };

    // A nested object; its errors, and errors of its placing, name its line.
    void readChildAt(const TFormObject& o, rtl::TComponent* parent)
    {
        try {
            readChild(o, parent);
        } catch (const rtl::EClassNotFound& e) {
            // Rethrown under its own type so that callers can tell an unregistered class from bad
            // data. Other exceptions leave here as EReadError.
            throw rtl::EClassNotFound(WithLine(e.Message(), o.Line));
        } catch (const rtl::EReadError& e) {
            throw rtl::EReadError(WithLine(e.Message(), o.Line));
        } catch (const rtl::Exception& e) {
            throw rtl::EReadError(WithLine(rtl::Format(u"Error reading %s: %s", {o.Name, e.Message()}), o.Line));
        }
    }

    void readChild(const TFormObject& o, rtl::TComponent* parent)
    {
        // A component the root already owns under this name is filled in rather than made again.
        // The search ignores nesting, and an object without a name always gets a new component.
        rtl::TComponent* comp = o.Name.empty() ? nullptr : m_root->FindComponent(o.Name);
        // An existing component may be of a class derived from the one in the text, but not of an
        // unrelated one.
        if (comp && !rtl::SameText(comp->ClassName(), o.ClassName) && !comp->InheritsFromName(o.ClassName))
            throw rtl::EReadError(rtl::Format(u"Error reading %s: the component is a %s, not a %s", {o.Name, comp->ClassName(), o.ClassName}));
        if (!comp) {
            const rtl::TClassInfo* cls = rtl::GetClass(o.ClassName);
            if (!cls) throw rtl::EClassNotFound(rtl::Format(u"Class %s not found", {o.ClassName}));
            if (!cls->InheritsFrom(rtl::TComponent::StaticClassInfo()) || !cls->CanCreate())
                throw rtl::EReadError(rtl::Format(u"Error reading %s: %s cannot be created", {o.Name, o.ClassName}));
            // The root becomes the owner at any depth of nesting; the place in the window tree is
            // set separately, further down.
            rtl::TObject* made = cls->Create(m_root);
            comp = dynamic_cast<rtl::TComponent*>(made);
            if (!comp) {
                delete made;
                throw rtl::EReadError(rtl::Format(u"Error reading %s: %s is no component", {o.Name, o.ClassName}));
            }
            comp->IncludeState(rtl::csLoading);
            comp->IncludeState(rtl::csReading);
            try {
                if (!o.Name.empty()) comp->SetName(o.Name);
            } catch (const rtl::Exception& e) {
                // The component is not in m_loaded yet, so deleting it leaves no dangling pointer
                // for Abort.
                delete comp;
                throw rtl::EReadError(rtl::Format(u"Error reading %s: %s", {o.Name, e.Message()}));
            }
        } else {
            comp->IncludeState(rtl::csLoading);
            comp->IncludeState(rtl::csReading);
        }
        // Added only once naming has succeeded, since the failure path above deletes the component
        // and Abort walks this list.
        m_loaded.push_back(comp);
        // Nesting in the text means one of two things: a control in a window gets that window as
        // its parent, and anything else goes to a parent that holds form children. A component
        // that fits neither is simply owned by the root. Objects directly under the root are not
        // handed to it as a holder.
        auto* parentWindow = dynamic_cast<TWinControl*>(parent);
        if (auto* control = dynamic_cast<TControl*>(comp); control && parentWindow) {
            // If a nested object carries the name of the object around it, the search above
            // returns that very parent, and a window cannot be its own parent.
            if (control != parentWindow) control->SetParent(parentWindow);
        } else if (auto* holder = dynamic_cast<IFormChildren*>(parent); holder && parent != m_root) {
            holder->AddFormChild(comp); // menu items, and windowless controls inside windowless ones
        }
        // The root's field of the same name (a form's published control fields).
        if (!o.Name.empty()) {
            // The field is filled before the component's own properties are read. A name without a
            // matching property, or with one that cannot be written, is passed over without an
            // error.
            if (const rtl::TPropInfo* field = rtl::GetPropInfo(m_root, o.Name);
                field && field->Kind() == rtl::tkClass && field->IsWritable()) {
                try {
                    rtl::SetObjectProp(m_root, field, comp);
                } catch (const rtl::Exception& e) {
                    throw rtl::EReadError(rtl::Format(u"Error reading %s: %s", {o.Name, e.Message()}));
                }
            }
        }
        readProperties(comp, o.Properties, o.Name);
        // Children of a component that can hold none go to the nearest parent that can: an object
        // nested in a plain component on a panel is placed on the panel.
        rtl::TComponent* childParent = dynamic_cast<TWinControl*>(comp) || dynamic_cast<IFormChildren*>(comp) ? comp : parent;
        for (const auto& child : o.Children) readChildAt(child, childParent);
    }

    void readProperties(rtl::TObject* instance, const std::vector<TFormProperty>& props, const String& where)
    {
        for (const auto& p : props) {
            // setValue stores this line with a reference. Items of a collection overwrite it,
            // which does no harm because each property sets it anew.
            m_line = p.Line;
            try {
                readProperty(instance, p.Name, p.Value, where);
            } catch (const rtl::EReadError& e) {
                // An EReadError already names the object and property, or was raised by a filer;
                // it gains just the line. Other exceptions, such as those from a setter, also get
                // the path in front.
                throw rtl::EReadError(WithLine(e.Message(), p.Line));
            } catch (const rtl::Exception& e) {
                throw rtl::EReadError(WithLine(rtl::Format(u"Error reading %s.%s: %s", {where, p.Name, e.Message()}), p.Line));
            }
        }
    }

    // The innermost error names its line; outer levels keep it.
    static String WithLine(const String& message, int line)
    {
        if (line <= 0 || message.find(u" (line ") != String::npos) return message;
        return message + u" (line " + rtl::IntToStr(line) + u")";
    }

    void readProperty(rtl::TObject* instance, const String& path, const TFormValue& v, const String& where)
    {
        // "Font.Style": walk to the sub-object first.
        String name = path;
        rtl::TObject* target = instance;
        // For "Font.Style" the head is "Font", the target becomes the font object and the name
        // shrinks to "Style"; deeper paths repeat the step. Each step needs an existing object, as
        // the reader does not create one. Messages keep the full path.
        for (size_t dot; (dot = name.find(u'.')) != String::npos;) {
            const String head = name.substr(0, dot);
            const rtl::TPropInfo* sub = rtl::GetPropInfo(target, head);
            if (!sub || sub->Kind() != rtl::tkClass)
                throw rtl::EReadError(rtl::Format(u"Error reading %s.%s: Property %s does not exist", {where, path, head}));
            target = rtl::GetObjectProp(target, sub);
            if (!target) throw rtl::EReadError(rtl::Format(u"Error reading %s.%s: Property %s is nil", {where, path, head}));
            name = name.substr(dot + 1);
        }
        // Data that is no published property: the object's defined properties first.
        if (ReadDefinedProperty(target, name, v)) return;
        // Here the name is the last part of the path, and the target has not claimed it as a
        // defined property.
        const rtl::TPropInfo* prop = rtl::GetPropInfo(target, name);
        if (!prop) throw rtl::EReadError(rtl::Format(u"Error reading %s.%s: Property %s does not exist", {where, path, name}));
        setValue(target, prop, v, where + u"." + path);
    }

    void setValue(rtl::TObject* target, const rtl::TPropInfo* prop, const TFormValue& v, const String& where)
    {
        // Always throws, so code after a call to it is not reached. The collection case relies on
        // this for its nil check.
        auto bad = [&]() -> void { throw rtl::EReadError(rtl::Format(u"Error reading %s: Invalid property value", {where})); };
        switch (prop->Kind()) {
        case rtl::tkInteger:
        case rtl::tkInt64:
            // An identifier stands for a named constant, the form simpleValue writes for integer
            // types that have names for their values.
            if (v.kind == TFormValue::vaInt) rtl::SetOrdProp(target, prop, v.Int);
            else if (v.kind == TFormValue::vaIdent) rtl::SetPropValue(target, prop, v.Str);
            else bad();
            return;
        case rtl::tkChar:
        case rtl::tkWChar:
            // A character is given as a number or as a string of exactly one UTF-16 unit. An empty
            // string or a surrogate pair, which has two units, is refused.
            if (v.kind == TFormValue::vaInt) rtl::SetOrdProp(target, prop, v.Int);
            else if (v.kind == TFormValue::vaString && v.Str.size() == 1) rtl::SetOrdProp(target, prop, int64_t(v.Str[0]));
            else bad();
            return;
        case rtl::tkEnumeration:
            if (v.kind == TFormValue::vaIdent) rtl::SetEnumProp(target, prop, v.Str);
            else if (v.kind == TFormValue::vaInt) rtl::SetOrdProp(target, prop, v.Int);
            else bad();
            return;
        case rtl::tkSet: {
            if (v.kind != TFormValue::vaSet) bad();
            String text = u"[";
            // The elements are joined back into the text form the setter takes: akLeft and akTop
            // give "[akLeft,akTop]", and an empty set gives "[]".
            for (size_t i = 0; i < v.Elements.size(); ++i) text += (i ? u"," : u"") + v.Elements[i];
            rtl::SetSetProp(target, prop, text + u"]");
            return;
        }
        case rtl::tkFloat:
            if (v.kind == TFormValue::vaFloat) rtl::SetFloatProp(target, prop, v.Float);
            else if (v.kind == TFormValue::vaInt) rtl::SetFloatProp(target, prop, double(v.Int));
            else bad();
            return;
        case rtl::tkString:
            // Bare words and whole numbers are accepted as text, so Caption = 42 sets "42"; nil,
            // floats and lists are refused.
            if (v.kind == TFormValue::vaString) rtl::SetStrProp(target, prop, v.Str);
            else if (v.kind == TFormValue::vaIdent || v.kind == TFormValue::vaInt) rtl::SetStrProp(target, prop, ValueAsText(v));
            else bad();
            return;
        case rtl::tkMethod: {
            if (v.kind == TFormValue::vaNil) {
                rtl::SetMethodProp(target, prop, rtl::TMethod{});
                return;
            }
            if (v.kind != TFormValue::vaIdent) bad();
            // Handlers are looked up on the root, not on the component that has the event, because
            // the form holds the methods for everything on it.
            const rtl::TMethod m = rtl::MethodAddress(m_root, v.Str);
            if (!m.Assigned()) throw rtl::EReadError(rtl::Format(u"Error reading %s: Method '%s' not found", {where, v.Str}));
            rtl::SetMethodProp(target, prop, m);
            return;
        }
        case rtl::tkClass: {
            if (v.kind == TFormValue::vaNil) {
                // A nil for a property that cannot be written is accepted and has no effect.
                if (prop->IsWritable()) rtl::SetObjectProp(target, prop, nullptr);
                return;
            }
            if (v.kind == TFormValue::vaIdent) {
                // The named component may not exist yet, so the assignment is put off to
                // resolveFixups.
                m_fixups.push_back(Fixup{target, prop, v.Str, where, m_line});
                return;
            }
            if (v.kind == TFormValue::vaCollection) {
                // The collection the object already has is filled in place; the property itself is
                // not assigned.
                auto* coll = dynamic_cast<rtl::TCollection*>(rtl::GetObjectProp(target, prop));
                if (!coll) bad();
                coll->BeginUpdate();
                try {
                    // Items from the text replace those already there, such as ones a constructor
                    // added; they are not appended.
                    coll->Clear();
                    for (size_t i = 0; i < v.Items.size(); ++i) {
                        rtl::TCollectionItem* item = coll->Add();
                        // The index goes into the path, so an error in the first item reads like
                        // "List1.Columns[0].Caption".
                        readProperties(item, v.Items[i].Properties, where + u"[" + rtl::IntToStr(int64_t(i)) + u"]");
                    }
                } catch (...) {
                    // EndUpdate must match BeginUpdate on the failure path too, or the collection
                    // would stay locked against updates.
                    coll->EndUpdate();
                    throw;
                }
                coll->EndUpdate();
                return;
            }
            bad();
            return;
        }
        default: bad(); return;
        }
    }

    void resolveFixups()
    {
        for (const Fixup& f : m_fixups) {
            rtl::TComponent* c = nullptr;
            // The root is tried first, under both names. Suppose it was renamed from "Main" to
            // "Main_1" because its owner has another "Main": a reference to "Main" in its text
            // must reach this root and not the other form, which the search in the owner would
            // find.
            if (rtl::SameText(f.name, m_root->Name()) || rtl::SameText(f.name, m_rootDesignName)) c = m_root;
            else c = m_root->FindComponent(f.name);
            // The last resort is the root's siblings, so a form can refer to a component that
            // belongs to the same owner.
            if (!c && m_root->Owner()) c = m_root->Owner()->FindComponent(f.name);
            if (!c) throw rtl::EReadError(WithLine(rtl::Format(u"Error reading %s: Unresolved reference to '%s'", {f.where, f.name}), f.line));
            try {
                rtl::SetObjectProp(f.instance, f.prop, c);
            } catch (const rtl::Exception& e) {
                throw rtl::EReadError(WithLine(rtl::Format(u"Error reading %s: %s", {f.where, e.Message()}), f.line));
            }
        }
    }

    rtl::TComponent* m_root;
    String m_rootDesignName;
    std::vector<rtl::TComponent*> m_loaded;
    std::vector<Fixup> m_fixups;
    int m_line = 0; // of the property being read
};

void ReadComponentFromObject(rtl::TComponent* root, const TFormObject& object)
{
    TFormReaderImpl reader(root);
    try {
        reader.Read(object);
    } catch (...) {
        // Clears the loading states and passes the error on. The root is not deleted here, since
        // it came from the caller.
        reader.Abort();
        throw;
    }
}

void ReadComponentFromText(rtl::TComponent* root, const String& text) { ReadComponentFromObject(root, ParseFormText(text)); }

rtl::TComponent* CreateComponentFromText(const String& text, rtl::TComponent* owner)
{
    // Parsing comes before anything is created, so bad text leaves no component behind.
    const TFormObject o = ParseFormText(text);
    const rtl::TClassInfo* cls = rtl::GetClass(o.ClassName);
    if (!cls) throw rtl::EClassNotFound(rtl::Format(u"Class %s not found", {o.ClassName}));
    if (!cls->InheritsFrom(rtl::TComponent::StaticClassInfo()) || !cls->CanCreate())
        throw rtl::EReadError(rtl::Format(u"%s cannot be created", {o.ClassName}));
    auto* root = dynamic_cast<rtl::TComponent*>(cls->Create(owner));
    try {
        ReadComponentFromObject(root, o);
    } catch (...) {
        // This root was made here and no caller has seen it, so a failed read deletes it, along
        // with the components it owns.
        delete root;
        throw;
    }
    return root;
}

// [SECTION] writing ----------------------------------------------------------------------------------
class TFormWriterImpl {
public:
    // The root may be nil for WriteOne, which then leaves out events; Write needs a real one.
    explicit TFormWriterImpl(rtl::TComponent* root) : m_root(root) {}

    // One object's properties; `skip` is asked for the object's own published properties only.
    std::vector<TFormProperty> WriteOne(rtl::TObject* instance, const TPropertySkip& skip)
    {
        std::vector<TFormProperty> out;
        // Nested objects are told apart from the target by address, so a skipped "Name" on the
        // object itself does not hide a "Name" further down.
        m_skipTarget = instance;
        m_skip = skip;
        writeProperties(instance, u"", out);
        return out;
    }

    TFormObject Write()
    {
        TFormObject o = writeHead(m_root);
        m_root->WriteState([&] { writeProperties(m_root, u"", o.Properties); });
        // The root's children: its controls in their order, then components that are no controls.
        if (auto* w = dynamic_cast<TWinControl*>(m_root)) writeControls(w, o);
        // Children of holders are usually owned by the root as well. They are collected first so
        // that the loop below does not write them a second time beside their holder.
        std::vector<rtl::TComponent*> nested;
        for (int i = 0; i < m_root->ComponentCount(); ++i)
            if (auto* holder = dynamic_cast<IFormChildren*>(m_root->Components(i)))
                for (rtl::TComponent* k : holder->FormChildren()) nested.push_back(k);
        for (int i = 0; i < m_root->ComponentCount(); ++i) {
            rtl::TComponent* c = m_root->Components(i);
            auto* control = dynamic_cast<TControl*>(c);
            // Controls with a parent are left to writeControls, which follows the window tree. A
            // control without a parent is written directly under the root.
            if (control && control->Parent()) continue;
            if (std::find(nested.begin(), nested.end(), c) != nested.end()) continue;
            o.Children.push_back(writeComponent(c));
        }
        return o;
    }

    TFormObject writeComponent(rtl::TComponent* c)
    {
        TFormObject child = writeHead(c);
        c->WriteState([&] { writeProperties(c, u"", child.Properties); });
        if (auto* w = dynamic_cast<TWinControl*>(c)) writeControls(w, child);
        if (auto* holder = dynamic_cast<IFormChildren*>(c))
            for (rtl::TComponent* k : holder->FormChildren())
                if (k->Owner() == m_root) child.Children.push_back(writeComponent(k));
        return child;
    }

private:
    TFormObject writeHead(rtl::TComponent* c)
    {
        TFormObject o;
        o.Name = c->Name();
        o.ClassName = c->ClassInfo()->ClassName();
        return o;
    }

    void writeControls(TWinControl* parent, TFormObject& o)
    {
        for (TControl* c : parent->ControlList()) {
            // A control owned by something else, such as a part that a composite control made for
            // itself, is left out; reading would otherwise create it again with the root as owner.
            if (c->Owner() != m_root) continue;
            o.Children.push_back(writeComponent(c));
        }
    }

    void writeProperties(rtl::TObject* instance, const String& prefix, std::vector<TFormProperty>& out)
    {
        for (const rtl::TPropInfo* p : instance->ClassInfo()->Properties()) {
            if (!rtl::IsStoredProp(instance, p)) continue;
            if (instance == m_skipTarget && m_skip && m_skip(*p)) continue;
            const String name = prefix + p->Name;
            switch (p->Kind()) {
            case rtl::tkClass: writeObjectProperty(instance, p, name, out); break;
            case rtl::tkMethod: {
                const rtl::TMethod m = rtl::GetMethodProp(instance, p);
                // An event needs a root to give its method a name, so it is skipped when there is
                // none.
                if (!m.Assigned() || !m_root) break;
                const String method = rtl::MethodName(m_root, m);
                // A handler that is no published method of the root has no name the reader could
                // look up, so it is left out.
                if (method.empty()) break;
                TFormValue v;
                v.kind = TFormValue::vaIdent;
                v.Str = method;
                out.push_back(TFormProperty{name, v});
                break;
            }
            default: {
                // Values equal to the default are left out; reading counts on a newly made object
                // having them already.
                if (rtl::IsDefaultPropValue(instance, p)) break;
                out.push_back(TFormProperty{name, simpleValue(instance, p)});
                break;
            }
            }
        }
        if (auto* persistent = dynamic_cast<rtl::TPersistent*>(instance)) {
            TWriter writer;
            // Defined properties go to the same list, after the published ones and with the same
            // prefix, so the "Strings" of a "Lines" object come out as "Lines.Strings".
            writer.m_out = &out;
            writer.m_prefix = prefix;
            persistent->DefineProperties(writer);
        }
    }

    void writeObjectProperty(rtl::TObject* instance, const rtl::TPropInfo* p, const String& name, std::vector<TFormProperty>& out)
    {
        rtl::TObject* obj = rtl::GetObjectProp(instance, p);
        if (!obj) return;
        // A component is normally written as a reference by name. One marked as a subcomponent
        // belongs to its holder and falls through, to be written with dotted names like a font.
        if (auto* comp = dynamic_cast<rtl::TComponent*>(obj); comp && !comp->ComponentStyle().Contains(rtl::csSubComponent)) {
            // A field of the root holding its own component is written as the component itself.
            if (m_root && instance == m_root && rtl::SameText(comp->Name(), p->Name)) return;
            // A reference is nothing but a name, so a component without one cannot be referred to.
            if (comp->Name().empty()) return;
            TFormValue v;
            v.kind = TFormValue::vaIdent;
            v.Str = comp == m_root || comp->Owner() == m_root ? comp->Name() : comp->Name();
            out.push_back(TFormProperty{name, v});
            return;
        }
        if (auto* coll = dynamic_cast<rtl::TCollection*>(obj)) {
            if (coll->Count() == 0) return;
            TFormValue v;
            v.kind = TFormValue::vaCollection;
            for (int i = 0; i < coll->Count(); ++i) {
                TFormItem item;
                // Names start afresh inside an item, hence the empty prefix; the item's place in
                // the list is its identity, and no index is stored.
                writeProperties(coll->Items(i), u"", item.Properties);
                v.Items.push_back(std::move(item));
            }
            out.push_back(TFormProperty{name, std::move(v)});
            return;
        }
        // A read-only property is no obstacle for a persistent object: its dotted names make the
        // reader change the existing object in place, without assigning the property.
        if (!p->IsWritable() && !dynamic_cast<rtl::TPersistent*>(obj)) return;
        writeProperties(obj, name + u".", out);
    }

    TFormValue simpleValue(rtl::TObject* instance, const rtl::TPropInfo* p)
    {
        TFormValue v;
        switch (p->Kind()) {
        case rtl::tkInteger:
        case rtl::tkInt64: {
            const int64_t n = rtl::GetOrdProp(instance, p);
            String ident;
            // The name is used when the type has a conversion routine and that routine knows the
            // value; otherwise the plain number is written. setValue reads both.
            if (auto toIdent = rtl::FindIntToIdent(p->PropType.Name); toIdent && toIdent(n, ident)) {
                v.kind = TFormValue::vaIdent;
                v.Str = ident;
            } else {
                v.kind = TFormValue::vaInt;
                v.Int = n;
            }
            break;
        }
        case rtl::tkChar:
        case rtl::tkWChar:
            v.kind = TFormValue::vaString;
            // One unit, to match the length setValue demands of a character.
            v.Str = String(1, char16_t(rtl::GetOrdProp(instance, p)));
            break;
        case rtl::tkEnumeration:
            v.kind = TFormValue::vaIdent;
            v.Str = rtl::GetEnumProp(instance, p);
            break;
        case rtl::tkSet: {
            v.kind = TFormValue::vaSet;
            const String text = rtl::GetSetProp(instance, p, false);
            size_t start = 0;
            // Splits at commas: in "akLeft,akTop" the first pass takes units 0 to 5 and goes on at
            // 7, the second finds no comma and takes the rest. An empty text leaves an empty set.
            while (start < text.size()) {
                size_t comma = text.find(u',', start);
                if (comma == String::npos) comma = text.size();
                const String e = rtl::Trim(text.substr(start, comma - start));
                if (!e.empty()) v.Elements.push_back(e);
                start = comma + 1;
            }
            break;
        }
        case rtl::tkFloat:
            v.kind = TFormValue::vaFloat;
            v.Float = rtl::GetFloatProp(instance, p);
            v.FloatType = FloatKindOf(p->PropType.Name);
            if (v.FloatType == TFormValue::fkCurrency) {
                // Currency is also kept as an integer in ten-thousandths: 12.5 gives 125000.
                // Rounding comes first because a binary fraction may land just beside the whole
                // number, and the cast would cut it off.
                const double scaled = std::nearbyint(v.Float * 10000.0);
                // The bound lies just below the largest 64-bit integer, about 9.22e18, since
                // casting a larger double is undefined. Beyond it, and for a NaN, Int is 0 while
                // Float keeps the value.
                v.Int = std::fabs(scaled) < 9.2e18 ? int64_t(scaled) : 0;
            }
            break;
        case rtl::tkString:
            v.kind = TFormValue::vaString;
            v.Str = rtl::GetStrProp(instance, p);
            break;
        default: break;
        }
        return v;
    }

    rtl::TComponent* m_root;
    const rtl::TObject* m_skipTarget = nullptr;
    TPropertySkip m_skip;
};

TFormObject WriteComponentToObject(rtl::TComponent* root) { return TFormWriterImpl(root).Write(); }

std::vector<TFormProperty> WriteObjectProperties(rtl::TObject* instance, rtl::TComponent* root, const TPropertySkip& skip)
{
    return TFormWriterImpl(root).WriteOne(instance, skip);
}

String WriteComponentToText(rtl::TComponent* root) { return FormatFormText(WriteComponentToObject(root)); }

// [SECTION] designs by class name --------------------------------------------------------------------------
namespace {
// Only one of the two is filled; a path that is not empty means the design is read from that file.
struct Design {
    String text;
    String path;
};
// Guards the map below; callers of Designs() hold it for as long as they use the map or an
// iterator into it.
std::mutex g_designLock;
std::map<String, Design>& Designs()
{
    // Built on first use, so a design can be registered from a static initializer in another
    // source file, whatever the order of initialization.
    static std::map<String, Design> designs;
    return designs;
}
// Lower case makes class names match without regard to case, as they do elsewhere in the reader.
String Key(const String& className) { return rtl::LowerCase(className); }
} // namespace

void RegisterFormDesign(const String& className, const String& text)
{
    std::lock_guard<std::mutex> l(g_designLock);
    // The whole entry is replaced. A path left over from an earlier file registration would
    // otherwise win over the new text in ReadFormDesign.
    Designs()[Key(className)] = Design{text, {}};
}

void RegisterFormDesignFile(const String& className, const String& path)
{
    std::lock_guard<std::mutex> l(g_designLock);
    // The file is not opened here, so a wrong path shows up when a form is read, not when it is
    // registered.
    Designs()[Key(className)] = Design{{}, path};
}

void UnregisterFormDesign(const String& className)
{
    std::lock_guard<std::mutex> l(g_designLock);
    Designs().erase(Key(className));
}

bool HasFormDesign(const String& className)
{
    std::lock_guard<std::mutex> l(g_designLock);
    // Tells only that a registration exists; for a file it does not check that the file can be
    // opened.
    return Designs().count(Key(className)) != 0;
}

String LoadFormFile(const String& path)
{
    auto bytes = rtl::ReadFileBytes(path);
    if (!bytes) throw rtl::EFOpenError(rtl::Format(u"Cannot open file \"%s\"", {path}));
    return rtl::DecodeText(bytes->data(), bytes->size(), &rtl::TEncoding::UTF8());
}

bool ReadFormDesign(rtl::TComponent* root)
{
    Design d;
    {
        std::lock_guard<std::mutex> l(g_designLock);
        // The lookup uses the root's exact class; a design registered for a base class is not
        // found this way.
        auto it = Designs().find(Key(root->ClassName()));
        if (it == Designs().end()) return false;
        // Copied so that the lock can be released before reading. Reading runs constructors and
        // setters that may themselves read or register a design, and locking this mutex again on
        // the same thread is not allowed.
        d = it->second;
    }
    // A file is loaded anew for each form, so a changed file takes effect with the next one.
    const String text = d.path.empty() ? d.text : LoadFormFile(d.path);
    ReadComponentFromText(root, text);
    return true;
}

} // namespace vcl
