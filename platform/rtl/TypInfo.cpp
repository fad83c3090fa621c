/*
 * Finds properties and methods of objects by name and moves their values, typed or as text. A
 * TClassInfo starts with a copy of its parent's property table, so the parent must be fully
 * described first; AddProperty then adds or replaces entries, and a hash-sorted index serves the
 * look-ups. Accessors taking a name resolve it and pass on to the ones taking a TPropInfo, which
 * check the kind and call the stored getter or setter. GetPropValue and SetPropValue add the text
 * conversion, with help from enumeration names, registered integer constants and the chain of
 * owners.
 */
#include "platform/rtl/TypInfo.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace rtl {

// --- TObject's part -----------------------------------------------------------------------------

const TClassInfo* TObject::StaticClassInfo()
{
    // Allocated once and not deleted, so pointers to it stay good while static objects are being
    // destroyed. The null parent is what ends the walks up the chain.
    static const TClassInfo* info = new TClassInfo(typeid(TObject), nullptr);
    return info;
}

const TClassInfo* TObject::ClassInfo() const { return StaticClassInfo(); }

bool TObject::InheritsFromName(StringView className) const
{
    // The object's own class name is tried besides the chain of class infos, so it matches even if
    // ClassInfo() describes only an ancestor.
    return SameText(ClassName(), className) || ClassInfo()->InheritsFromName(className);
}

// --- Enumerations -------------------------------------------------------------------------------

TEnumInfo::TEnumInfo(String typeName, std::vector<String> names, std::vector<int64_t> values)
    : m_typeName(std::move(typeName)), m_names(std::move(names)), m_values(std::move(values))
{
    // Names and values are parallel lists. Missing names become empty and surplus ones are cut, so
    // an index into m_values is good for m_names as well.
    m_names.resize(m_values.size());
    if (!m_values.empty()) {
        m_min = *std::min_element(m_values.begin(), m_values.end());
        m_max = *std::max_element(m_values.begin(), m_values.end());
    }
}

// When several names share a value, the first one listed is returned. A value without an element
// gives an empty string.
String TEnumInfo::NameOf(int64_t value) const
{
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] == value) return m_names[i];
    return String();
}

std::optional<int64_t> TEnumInfo::ValueOf(StringView name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (SameText(m_names[i], name)) return m_values[i];
    return std::nullopt;
}

bool TEnumInfo::IsValid(int64_t value) const
{
    // The list is searched instead of testing against the minimum and maximum, because values may
    // have gaps: with 1 and 4 as elements, 2 lies between them but is not valid.
    return std::find(m_values.begin(), m_values.end(), value) != m_values.end();
}

const TEnumInfo& BooleanEnumInfo()
{
    // Describes Boolean as an enumeration with the ordinals 0 and 1, so it can be converted by the
    // same code as other enumerations.
    static const TEnumInfo info(u"Boolean", {u"False", u"True"}, {0, 1});
    return info;
}

namespace detail {

// Keeps the order of the list. "TKind::kA, kB" is split at the comma and trimmed; in the first
// part "::" is found at position 5, seven characters go, and the result is "kA" and "kB".
std::vector<String> SplitEnumNames(const char* list)
{
    std::vector<String> names;
    for (const String& part : SplitString(Utf8ToString(list), u",")) {
        String name = Trim(part);
        // Scoped enumerators are written with their type ("TKind::kA"): keep the element name.
        if (auto colon = name.rfind(u"::"); colon != String::npos) name.erase(0, colon + 2);
        names.push_back(std::move(name));
    }
    return names;
}

void RaiseInvalidPropertyValue() { throw EPropertyError(u"Invalid property value"); }

} // namespace detail

void RaiseMethodSignatureError() { throw EPropertyError(u"Event handler does not match the event's signature"); }

// --- Properties and classes ---------------------------------------------------------------------

bool TPropInfo::IsWritable() const
{
    // A property counts as writable as soon as it has a setter of some kind; the typed setters
    // below test the one they need.
    return SetOrd || SetFloat || SetStr || SetObj || SetMethod;
}

bool TPropInfo::IsOrdinal() const
{
    // These are the kinds whose values travel as int64_t through GetOrd and SetOrd. A set is among
    // them because it is carried as a bit mask.
    switch (PropType.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
    case tkInt64: return true;
    default: return false;
    }
}

TClassInfo::TClassInfo(const std::type_info& type, const TClassInfo* parent)
    : m_type(&type), m_parent(parent), m_name(ClassNameOf(type))
{
    // Copying both lists keeps every inherited property at the index it has in the parent. Methods
    // are not copied; FindMethod walks the parents instead.
    if (parent) {
        m_all = parent->m_all;
        m_byName = parent->m_byName;
    }
}

namespace {

// FNV-1a over the name with ASCII letters folded, as SameText compares.
uint32_t NameHash(StringView name)
{
    uint32_t h = 2166136261u;
    for (char16_t c : name) {
        // The folding has to agree with SameText: names that compare equal but hashed differently
        // would never be found by findIndex.
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        h = (h ^ c) * 16777619u;
    }
    return h;
}

} // namespace

// The hash must come from NameHash(name). It only narrows the search: different names can share a
// hash, so each slot with the same hash is confirmed with SameText.
int TClassInfo::findIndex(StringView name, uint32_t hash) const
{
    // m_byName is sorted by hash, so this gives the first slot of a run of equal hashes, or the
    // place where it would be.
    auto slot = std::lower_bound(m_byName.begin(), m_byName.end(), hash, [](const NameSlot& s, uint32_t h) { return s.hash < h; });
    for (; slot != m_byName.end() && slot->hash == hash; ++slot)
        if (SameText(m_all[size_t(slot->index)]->Name, name)) return slot->index;
    return -1;
}

// Compares addresses, which relies on each class having a single TClassInfo. A class inherits from
// itself here, and a null argument gives false.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const
{
    for (const TClassInfo* c = this; c; c = c->m_parent)
        if (c == other) return true;
    return false;
}

bool TClassInfo::InheritsFromName(StringView className) const
{
    for (const TClassInfo* c = this; c; c = c->m_parent)
        if (SameText(c->m_name, className)) return true;
    return false;
}

const TPropInfo* TClassInfo::FindProperty(StringView name) const
{
    const int index = findIndex(name, NameHash(name));
    return index >= 0 ? m_all[size_t(index)] : nullptr;
}

// The walk goes from this class to its ancestors, so a method of a derived class hides an
// inherited one of the same name. The result points into m_methods, so it should not be kept
// across AddMethod.
const TPublishedMethod* TClassInfo::FindMethod(StringView name) const
{
    for (const TClassInfo* c = this; c; c = c->m_parent)
        for (const auto& m : c->m_methods)
            if (SameText(m.Name, name)) return &m;
    return nullptr;
}

const TPublishedMethod* TClassInfo::FindMethodByCode(TMethodCode code) const
{
    // A null code is turned away first, so an unassigned handler cannot match an entry that has no
    // code.
    if (!code) return nullptr;
    for (const TClassInfo* c = this; c; c = c->m_parent)
        for (const auto& m : c->m_methods)
            if (m.Code == code) return &m;
    return nullptr;
}

TObject* TClassInfo::Create(TComponent* owner) const
{
    // Classes without a creation function can be described and looked up, but not instantiated.
    if (!m_create) throw EInvalidOperation(Format(u"Cannot create an instance of %s", {m_name}));
    return m_create(owner);
}

// Returns the new entry for the caller to fill in. The reference survives further additions
// because each entry is allocated separately, but it ends when this same class describes the
// property again.
TPropInfo& TClassInfo::AddProperty(StringView name)
{
    auto prop = std::make_unique<TPropInfo>();
    prop->Name = String(name);
    prop->DeclaringClass = this;
    TPropInfo& ref = *prop;
    // A property described again replaces the inherited one in its place.
    const uint32_t hash = NameHash(name);
    if (const int same = findIndex(name, hash); same >= 0) {
        const TPropInfo* old = m_all[size_t(same)];
        // With five inherited properties, describing the one at index 2 again keeps index 2, while
        // a new name gets index 5. The name slot needs no change, as hash and index stay the same.
        ref.Index = same;
        // The table must point to the new entry before the old one is erased below. An old entry
        // that belongs to a parent is left alone, since the parent's table still uses it.
        m_all[size_t(same)] = &ref;
        // One described twice by this class itself: the later description wins.
        if (old->DeclaringClass == this)
            std::erase_if(m_own, [&](const std::unique_ptr<TPropInfo>& p) { return p.get() == old; });
    } else {
        ref.Index = int(m_all.size());
        m_all.push_back(&ref);
        // Inserting behind equal hashes keeps the index sorted, which the binary search in
        // findIndex depends on.
        auto at = std::upper_bound(m_byName.begin(), m_byName.end(), hash, [](uint32_t h, const NameSlot& s) { return h < s.hash; });
        m_byName.insert(at, NameSlot{hash, ref.Index});
    }
    // m_own owns the entries this class described; m_all holds plain pointers, some of them into
    // the parents' entries. A parent must therefore outlive the classes derived from it.
    m_own.push_back(std::move(prop));
    return ref;
}

void TClassInfo::AddMethod(TPublishedMethod method)
{
    // Only this class's own list is cleaned. An inherited method of the same name stays with its
    // class and is hidden by the look-up order.
    std::erase_if(m_methods, [&](const TPublishedMethod& m) { return SameText(m.Name, method.Name); });
    m_methods.push_back(std::move(method));
}

// --- The class registry -------------------------------------------------------------------------

namespace {

// Holds pointers without owning them: a registered TClassInfo must stay alive until it is
// unregistered.
struct Registry {
    std::mutex lock;
    std::vector<const TClassInfo*> classes;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void RegisterClass(const TClassInfo* info)
{
    if (!info) return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const TClassInfo* c : r.classes) {
        // Registering the same info twice is harmless. Only a different info with the same name,
        // ignoring case, is an error, because GetClass could not tell the two apart.
        if (c == info) return;
        if (SameText(c->ClassName(), info->ClassName()))
            throw EFilerError(Format(u"A class named %s already exists", {info->ClassName()}));
    }
    r.classes.push_back(info);
}

void UnRegisterClass(const TClassInfo* info)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Removing an info that was never registered does nothing.
    std::erase(r.classes, info);
}

const TClassInfo* GetClass(StringView className)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const TClassInfo* c : r.classes)
        if (SameText(c->ClassName(), className)) return c;
    return nullptr;
}

// For callers that cannot go on without the class: it throws where GetClass returns nullptr.
const TClassInfo* FindClass(StringView className)
{
    if (const TClassInfo* c = GetClass(className)) return c;
    throw EClassNotFound(Format(u"Class %s not found", {String(className)}));
}

// --- Access by name -----------------------------------------------------------------------------

namespace {

// Never returns nullptr: a missing object and an unknown name both throw. The accessors that take
// a name rely on this for their null checks.
const TPropInfo* requireProp(const TObject* instance, StringView name)
{
    if (!instance) throw EPropertyError(u"Property of a nil object: " + String(name));
    const TPropInfo* p = instance->ClassInfo()->FindProperty(name);
    if (!p) throw EPropertyError(Format(u"Unknown property: %s", {String(name)}));
    return p;
}

[[noreturn]] void typeError(const TPropInfo* prop)
{
    throw EPropertyError(Format(u"Invalid property type: %s", {prop->PropType.Name}));
}

[[noreturn]] void readOnlyError(const TPropInfo* prop)
{
    throw EPropertyError(Format(u"Property %s is read-only", {prop->Name}));
}

// The common entry check of the typed accessors. The getters then call the accessor for that kind
// without testing it, so a property has to be described with the Get function its kind needs.
void checkKind(const TPropInfo* prop, std::initializer_list<TTypeKind> kinds)
{
    if (!prop) throw EPropertyError(u"Unknown property");
    if (std::find(kinds.begin(), kinds.end(), prop->PropType.Kind) == kinds.end()) typeError(prop);
}

[[noreturn]] void elementError(StringView name)
{
    throw EPropertyError(Format(u"Invalid property element: %s", {String(name)}));
}

} // namespace

const TPropInfo* GetPropInfo(const TObject* instance, StringView propName)
{
    // The lenient counterpart of requireProp: neither a null object nor an unknown name throws.
    return instance ? instance->ClassInfo()->FindProperty(propName) : nullptr;
}

const TPropInfo* GetPropInfo(const TClassInfo* info, StringView propName)
{
    return info ? info->FindProperty(propName) : nullptr;
}

std::vector<const TPropInfo*> GetPropList(const TObject* instance)
{
    // The list is returned by value, so a caller may sort or filter it without touching the
    // class's table.
    return instance ? instance->ClassInfo()->Properties() : std::vector<const TPropInfo*>();
}

bool IsPublishedProp(const TObject* instance, StringView propName) { return GetPropInfo(instance, propName) != nullptr; }

bool PropIsType(const TObject* instance, StringView propName, TTypeKind kind)
{
    // An unknown property throws here; false only means that the property exists with another
    // kind.
    const TPropInfo* p = requireProp(instance, propName);
    return p->PropType.Kind == kind;
}

// The object is dereferenced without a check. The overload that takes a name has rejected null by
// then; callers that pass a TPropInfo must see to it themselves.
int64_t GetOrdProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkInteger, tkChar, tkWChar, tkEnumeration, tkSet, tkInt64});
    return prop->GetOrd(*instance);
}

int64_t GetOrdProp(TObject* instance, StringView propName) { return GetOrdProp(instance, requireProp(instance, propName)); }

void SetOrdProp(TObject* instance, const TPropInfo* prop, int64_t value)
{
    // The kind is tested before the setter, so a property of the wrong kind is reported as such
    // and not as read-only.
    checkKind(prop, {tkInteger, tkChar, tkWChar, tkEnumeration, tkSet, tkInt64});
    if (!prop->SetOrd) readOnlyError(prop);
    prop->SetOrd(*instance, value);
}

void SetOrdProp(TObject* instance, StringView propName, int64_t value) { SetOrdProp(instance, requireProp(instance, propName), value); }

// Ordinals are int64_t throughout, so this is the same path as GetOrdProp and accepts all ordinal
// kinds, not just tkInt64.
int64_t GetInt64Prop(TObject* instance, StringView propName) { return GetOrdProp(instance, propName); }

void SetInt64Prop(TObject* instance, StringView propName, int64_t value) { SetOrdProp(instance, propName, value); }

String GetStrProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkString});
    return prop->GetStr(*instance);
}

String GetStrProp(TObject* instance, StringView propName) { return GetStrProp(instance, requireProp(instance, propName)); }

void SetStrProp(TObject* instance, const TPropInfo* prop, const String& value)
{
    checkKind(prop, {tkString});
    if (!prop->SetStr) readOnlyError(prop);
    prop->SetStr(*instance, value);
}

void SetStrProp(TObject* instance, StringView propName, const String& value) { SetStrProp(instance, requireProp(instance, propName), value); }

double GetFloatProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkFloat});
    return prop->GetFloat(*instance);
}

double GetFloatProp(TObject* instance, StringView propName) { return GetFloatProp(instance, requireProp(instance, propName)); }

void SetFloatProp(TObject* instance, const TPropInfo* prop, double value)
{
    checkKind(prop, {tkFloat});
    if (!prop->SetFloat) readOnlyError(prop);
    prop->SetFloat(*instance, value);
}

void SetFloatProp(TObject* instance, StringView propName, double value) { SetFloatProp(instance, requireProp(instance, propName), value); }

String GetEnumProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkEnumeration});
    // An ordinal that names no element gives an empty string, not an error.
    return GetEnumName(*prop->PropType.Enum, prop->GetOrd(*instance));
}

String GetEnumProp(TObject* instance, StringView propName) { return GetEnumProp(instance, requireProp(instance, propName)); }

void SetEnumProp(TObject* instance, const TPropInfo* prop, StringView value)
{
    checkKind(prop, {tkEnumeration});
    // Takes element names only, without regard to case. SetPropValue is more lenient and also
    // accepts a valid ordinal written as a number.
    auto ordinal = prop->PropType.Enum->ValueOf(Trim(value));
    if (!ordinal) elementError(value);
    SetOrdProp(instance, prop, *ordinal);
}

void SetEnumProp(TObject* instance, StringView propName, StringView value) { SetEnumProp(instance, requireProp(instance, propName), value); }

String GetSetProp(TObject* instance, const TPropInfo* prop, bool brackets)
{
    checkKind(prop, {tkSet});
    // The ordinal value is reinterpreted as 64 bits, one for each element ordinal: a set of the
    // elements 0 and 2 arrives as 5.
    return SetToString(*prop->PropType.Enum, uint64_t(prop->GetOrd(*instance)), brackets);
}

String GetSetProp(TObject* instance, StringView propName, bool brackets) { return GetSetProp(instance, requireProp(instance, propName), brackets); }

void SetSetProp(TObject* instance, const TPropInfo* prop, StringView value)
{
    checkKind(prop, {tkSet});
    // The whole text is parsed before the setter is called, so an unknown element leaves the
    // property as it was.
    SetOrdProp(instance, prop, int64_t(StringToSet(*prop->PropType.Enum, value)));
}

void SetSetProp(TObject* instance, StringView propName, StringView value) { SetSetProp(instance, requireProp(instance, propName), value); }

TObject* GetObjectProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkClass});
    return prop->GetObj(*instance);
}

TObject* GetObjectProp(TObject* instance, StringView propName) { return GetObjectProp(instance, requireProp(instance, propName)); }

// A null value is passed on to the setter like any other; SetPropValue uses this to clear a
// reference.
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value)
{
    checkKind(prop, {tkClass});
    if (!prop->SetObj) readOnlyError(prop);
    prop->SetObj(*instance, value);
}

void SetObjectProp(TObject* instance, StringView propName, TObject* value) { SetObjectProp(instance, requireProp(instance, propName), value); }

TMethod GetMethodProp(TObject* instance, const TPropInfo* prop)
{
    checkKind(prop, {tkMethod});
    return prop->GetMethod(*instance);
}

TMethod GetMethodProp(TObject* instance, StringView propName) { return GetMethodProp(instance, requireProp(instance, propName)); }

// An unassigned TMethod is a legal value, and it is how SetPropValue removes a handler.
void SetMethodProp(TObject* instance, const TPropInfo* prop, const TMethod& value)
{
    checkKind(prop, {tkMethod});
    if (!prop->SetMethod) readOnlyError(prop);
    prop->SetMethod(*instance, value);
}

void SetMethodProp(TObject* instance, StringView propName, const TMethod& value) { SetMethodProp(instance, requireProp(instance, propName), value); }

bool IsStoredProp(TObject* instance, const TPropInfo* prop)
{
    if (!prop) return false;
    // A function given for the property takes precedence over the constant and can decide anew for
    // each instance.
    return prop->StoredFunc ? prop->StoredFunc(*instance) : prop->StoredConst;
}

bool IsStoredProp(TObject* instance, StringView propName) { return IsStoredProp(instance, requireProp(instance, propName)); }

// Expects a valid prop, unlike IsStoredProp. For other kinds, zero, empty or unassigned counts as
// the default.
bool IsDefaultPropValue(TObject* instance, const TPropInfo* prop)
{
    switch (prop->PropType.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
    // An ordinal needs a declared default: without one the answer is false even for a value of 0.
    case tkInt64: return prop->Default && prop->GetOrd(*instance) == *prop->Default;
    case tkFloat: return prop->GetFloat(*instance) == 0;
    case tkString: return prop->GetStr(*instance).empty();
    case tkClass: return prop->GetObj(*instance) == nullptr;
    case tkMethod: return !prop->GetMethod(*instance).Assigned();
    default: return false;
    }
}

// --- As text ------------------------------------------------------------------------------------

namespace {

// The chain an event handler or component reference is looked up in: the instance, then its
// owners up to the root (the form a form file belongs to).
std::vector<TObject*> lookupChain(TObject* instance)
{
    // An object that is not a component has no owner, so its chain is only itself. The order is
    // nearest first, which decides who wins when names repeat.
    std::vector<TObject*> chain{instance};
    auto* component = dynamic_cast<TComponent*>(instance);
    for (TComponent* c = component ? component->Owner() : nullptr; c; c = c->Owner()) chain.push_back(c);
    return chain;
}

} // namespace

// Turns a value into text that SetPropValue can read back for the common cases. Object references
// become component names and handlers become method names, both of which are searched again when
// read.
String GetPropValue(TObject* instance, const TPropInfo* prop)
{
    if (!prop) throw EPropertyError(u"Unknown property");
    switch (prop->PropType.Kind) {
    case tkInteger:
    case tkInt64: {
        const int64_t v = prop->GetOrd(*instance);
        // Constants are registered by type name, so two integer types can show the same number
        // differently. A value without an identifier falls through to plain digits.
        if (auto toIdent = FindIntToIdent(prop->PropType.Name)) {
            String ident;
            if (toIdent(v, ident)) return ident;
        }
        return IntToStr(v);
    }
    case tkChar:
    case tkWChar: {
        const int64_t v = prop->GetOrd(*instance);
        // The zero character is written as empty text, and SetPropValue turns empty text back into
        // 0.
        return v == 0 ? String() : String(1, Char(v));
    }
    case tkEnumeration: return GetEnumProp(instance, prop);
    case tkSet: return GetSetProp(instance, prop);
    case tkFloat: return FloatToStr(prop->GetFloat(*instance));
    case tkString: return prop->GetStr(*instance);
    case tkClass: {
        TObject* object = prop->GetObj(*instance);
        // The cast gives nullptr both for a null reference and for an object that is not a
        // component, so both end up as empty text.
        if (auto* component = dynamic_cast<TComponent*>(object)) return component->Name();
        return String();
    }
    case tkMethod: return MethodName(instance, prop->GetMethod(*instance));
    default: typeError(prop);
    }
}

String GetPropValue(TObject* instance, StringView propName) { return GetPropValue(instance, requireProp(instance, propName)); }

// Each kind parses its text first and calls the setter last, so text that cannot be converted
// throws before the property is touched.
void SetPropValue(TObject* instance, const TPropInfo* prop, StringView text)
{
    if (!prop) throw EPropertyError(u"Unknown property");
    switch (prop->PropType.Kind) {
    case tkInteger:
    case tkInt64: {
        auto v = TryStrToInt64(text);
        if (!v) {
            int64_t ident = 0;
            // Reached only when the text is not a number, so digits win over a registered
            // identifier.
            auto toInt = FindIdentToInt(prop->PropType.Name);
            if (toInt && toInt(Trim(text), ident)) v = ident;
        }
        if (!v) throw EConvertError(Format(u"'%s' is not a valid integer value", {String(text)}));
        SetOrdProp(instance, prop, *v);
        return;
    }
    case tkChar:
    // Only the first UTF-16 unit counts; further characters are ignored.
    case tkWChar: SetOrdProp(instance, prop, text.empty() ? 0 : int64_t(text[0])); return;
    case tkEnumeration: {
        auto ordinal = prop->PropType.Enum->ValueOf(Trim(text));
        if (!ordinal) {
            // An ordinal written as a number is accepted when it names an element.
            auto number = TryStrToInt64(text);
            // With the elements 0 and 1, "1" is accepted while "7" is refused, so a number cannot
            // bring in an ordinal that has no name.
            if (!number || !prop->PropType.Enum->IsValid(*number)) elementError(text);
            ordinal = number;
        }
        SetOrdProp(instance, prop, *ordinal);
        return;
    }
    case tkSet: SetSetProp(instance, prop, text); return;
    case tkFloat: {
        auto v = TryStrToFloat(text);
        if (!v) throw EConvertError(Format(u"'%s' is not a valid floating point value", {String(text)}));
        SetFloatProp(instance, prop, *v);
        return;
    }
    case tkString: SetStrProp(instance, prop, String(text)); return;
    case tkClass: {
        const String name = Trim(text);
        // Empty text and "nil" both clear the reference, so a component named nil could not be
        // reached this way.
        if (name.empty() || SameText(name, u"nil")) {
            SetObjectProp(instance, prop, nullptr);
            return;
        }
        for (TObject* o : lookupChain(instance)) {
            auto* owner = dynamic_cast<TComponent*>(o);
            // The instance heads the chain but is skipped here: the reference is looked for among
            // the components of its owners, starting with the nearest.
            if (owner && o != instance)
                if (TComponent* found = owner->FindComponent(name)) {
                    SetObjectProp(instance, prop, found);
                    return;
                }
        }
        // This call throws, so control does not run on into the tkMethod case.
        detail::RaiseInvalidPropertyValue();
    }
    case tkMethod: {
        const String name = Trim(text);
        if (name.empty() || SameText(name, u"nil")) {
            SetMethodProp(instance, prop, TMethod{});
            return;
        }
        for (TObject* o : lookupChain(instance)) {
            // Unlike the component search, this one includes the instance itself, so its own
            // published method is preferred to one of the same name on an owner.
            TMethod m = MethodAddress(o, name);
            if (m.Assigned()) {
                SetMethodProp(instance, prop, m);
                return;
            }
        }
        throw EPropertyError(Format(u"Invalid event handler: %s", {name}));
    }
    default: typeError(prop);
    }
}

void SetPropValue(TObject* instance, StringView propName, StringView value) { SetPropValue(instance, requireProp(instance, propName), value); }

// --- Enumeration and set names ------------------------------------------------------------------

String GetEnumName(const TEnumInfo& info, int64_t value) { return info.NameOf(value); }

// An unknown name gives -1, which cannot be told from an element whose value is -1; ValueOf keeps
// the two apart.
int64_t GetEnumValue(const TEnumInfo& info, StringView name) { return info.ValueOf(name).value_or(-1); }

// Writes the elements in the order they were declared. With A, B and C at 0, 1 and 2, the bits 5
// (binary 101) give "[A,C]", or "A,C" without brackets. Bits that belong to no element are left
// out silently.
String SetToString(const TEnumInfo& elements, uint64_t bits, bool brackets)
{
    String out;
    for (int i = 0; i < elements.Count(); ++i) {
        const int64_t ordinal = elements.ValueAt(i);
        // The range test must come before the shift, because shifting a 64-bit value by a negative
        // count or by 64 and more is undefined.
        if (ordinal < 0 || ordinal >= 64 || !(bits & (uint64_t(1) << ordinal))) continue;
        if (!out.empty()) out.push_back(u',');
        out += elements.NameAt(i);
    }
    return brackets ? u"[" + out + u"]" : out;
}

// The reverse of SetToString, with the brackets optional: "[A,C]" and "A,C" both give 1 | 4 = 5
// when A is 0 and C is 2.
uint64_t StringToSet(const TEnumInfo& elements, StringView text)
{
    String body = Trim(text);
    if (!body.empty() && body.front() == u'[') {
        if (body.back() != u']') elementError(body);
        // The text has at least two characters here, since its first and last differ, so size() -
        // 2 cannot wrap around.
        body = Trim(StringView(body).substr(1, body.size() - 2));
    }
    uint64_t bits = 0;
    // "[]" and blank text are the empty set. Leaving here keeps the loop from meeting an empty
    // element name.
    if (body.empty()) return bits;
    for (const String& part : SplitString(body, u",")) {
        const String name = Trim(part);
        auto ordinal = elements.ValueOf(name);
        if (!ordinal || *ordinal < 0 || *ordinal >= 64) elementError(name);
        // Or-ing makes a repeated name harmless and the order of the names irrelevant.
        bits |= uint64_t(1) << *ordinal;
    }
    return bits;
}

// --- Integer constants --------------------------------------------------------------------------

namespace {

// The two directions are stored together, so registering a type again replaces both at once.
struct IntegerConsts {
    TIdentToInt identToInt;
    TIntToIdent intToIdent;
};

struct ConstRegistry {
    std::mutex lock;
    std::vector<std::pair<String, IntegerConsts>> types;
};

ConstRegistry& constRegistry()
{
    static ConstRegistry r;
    return r;
}

} // namespace

void RegisterIntegerConsts(StringView typeName, TIdentToInt identToInt, TIntToIdent intToIdent)
{
    ConstRegistry& r = constRegistry();
    std::lock_guard guard(r.lock);
    for (auto& [name, consts] : r.types)
        if (SameText(name, typeName)) {
            // The later registration wins, and the type keeps its single entry, so the look-ups
            // cannot find an outdated pair.
            consts = {std::move(identToInt), std::move(intToIdent)};
            return;
        }
    r.types.emplace_back(String(typeName), IntegerConsts{std::move(identToInt), std::move(intToIdent)});
}

// Returns a copy of the converter, so the caller runs it after the registry's lock is released. An
// unregistered type gives an empty one, which callers must test before use.
TIdentToInt FindIdentToInt(StringView typeName)
{
    ConstRegistry& r = constRegistry();
    std::lock_guard guard(r.lock);
    for (auto& [name, consts] : r.types)
        if (SameText(name, typeName)) return consts.identToInt;
    return nullptr;
}

TIntToIdent FindIntToIdent(StringView typeName)
{
    ConstRegistry& r = constRegistry();
    std::lock_guard guard(r.lock);
    for (auto& [name, consts] : r.types)
        if (SameText(name, typeName)) return consts.intToIdent;
    return nullptr;
}

// --- Published methods --------------------------------------------------------------------------

TMethod MethodAddress(TObject* instance, StringView name)
{
    if (!instance) return TMethod{};
    const TPublishedMethod* m = instance->ClassInfo()->FindMethod(name);
    // An unknown name gives an unassigned TMethod instead of throwing. SetPropValue takes that as
    // the sign to try the next owner.
    return m ? m->Bind(instance) : TMethod{};
}

// Searches the same chain that SetPropValue uses. A handler that belongs to no object in the
// chain, or was never published, gives an empty name.
String MethodName(TObject* instance, const TMethod& method)
{
    if (!method.Assigned()) return String();
    for (TObject* o : lookupChain(instance)) {
        const TPublishedMethod* m = o->ClassInfo()->FindMethodByCode(method.Code);
        // The code alone is not enough: two objects of one class share the method's code and
        // differ only in Data. Binding the method to the candidate and comparing Data makes sure
        // that it is this object's handler.
        if (m && m->Bind(o).Data == method.Data) return m->Name;
    }
    return String();
}

} // namespace rtl
