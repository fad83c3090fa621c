#pragma once
// Run-time type information: every class that publishes properties describes them once, and
// form files, the skin value reader and the writers reach them by name.
//
// A class describes itself with RTL_CLASS (first thing in its body) and a static DescribeClass:
//
//   class TQvFont : public TFont {
//       RTL_CLASS(TQvFont, TFont)
//   public:
//       static void DescribeClass(rtl::TClassBuilder<TQvFont>& c)
//       {
//           c.Property(u"Color", &TQvFont::Color, &TQvFont::SetColor).TypeName(u"TColor").Default(0);
//           c.Property(u"Style", &TQvFont::Style, &TQvFont::SetStyle).Default(TFontStyles{});
//           c.Property(u"Size", &TQvFont::Size, &TQvFont::SetSize).Stored(&TQvFont::IsSizeStored);
//           c.Event(u"OnChange", &TQvFont::OnChange);
//       }
//   };
//
// Properties are inherited from the parent's description; a property described again under the
// same name replaces the inherited one in its place (to change a default). Getters and setters
// are member functions, data members or any callable taking the object (for index properties:
// `[](TFoo& o) { return o.Pad(0); }`). The value type decides the kind:
//   bool -> enumeration "Boolean"; enums with RTL_ENUM -> enumeration (an enum type without
//   names counts as an integer type of that name); Set<E> -> set;
//   char -> char, char16_t -> wide char; integers up to 32 bits -> integer, wider -> int64;
//   float/double -> float; String -> string; pointers to TObject descendants -> class;
//   Event<...> -> method.
// Enumerations name their elements once, after the enum, in its namespace:
//   enum TAlign { alNone, alTop, alBottom };  RTL_ENUM(TAlign, alNone, alTop, alBottom)
// Published methods (event handlers a form file binds by name) are listed with
//   c.Method<&TFormFeedback::btnSendClick>(u"btnSendClick");
//
// Names are compared without regard to case, as the class library's property lookup does.

#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace rtl {

class TComponent;

// --- Sets ---------------------------------------------------------------------------------------

// A set of enumeration elements (ordinals 0..63), as the class library's "set of" types.
template<class E>
class Set {
    static_assert(std::is_enum_v<E>, "Set<E> needs an enumeration");

public:
    using Element = E;
    constexpr Set() = default;
    constexpr Set(std::initializer_list<E> items)
    {
        for (E e : items) m_bits |= bit(e);
    }
    static constexpr Set FromBits(uint64_t bits)
    {
        Set s;
        s.m_bits = bits;
        return s;
    }
    constexpr uint64_t Bits() const { return m_bits; }
    constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr Set& Include(E e)
    {
        m_bits |= bit(e);
        return *this;
    }
    constexpr Set& Exclude(E e)
    {
        m_bits &= ~bit(e);
        return *this;
    }
    constexpr Set& operator+=(Set o) { m_bits |= o.m_bits; return *this; }
    constexpr Set& operator-=(Set o) { m_bits &= ~o.m_bits; return *this; }
    constexpr Set& operator*=(Set o) { m_bits &= o.m_bits; return *this; }
    friend constexpr Set operator+(Set a, Set b) { return a += b; }
    friend constexpr Set operator-(Set a, Set b) { return a -= b; }
    friend constexpr Set operator*(Set a, Set b) { return a *= b; }
    friend constexpr bool operator==(Set a, Set b) { return a.m_bits == b.m_bits; }
    // a <= b: every element of a is in b.
    friend constexpr bool operator<=(Set a, Set b) { return (a.m_bits & ~b.m_bits) == 0; }

private:
    static constexpr uint64_t bit(E e)
    {
        const auto ordinal = static_cast<uint64_t>(static_cast<std::underlying_type_t<E>>(e));
        return ordinal < 64 ? uint64_t(1) << ordinal : 0;
    }
    uint64_t m_bits = 0;
};

template<class T> struct IsSet : std::false_type {};
template<class E> struct IsSet<Set<E>> : std::true_type {};

// --- Type information ---------------------------------------------------------------------------

enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkInt64,
};

// The elements of an enumeration: names in declared order and their ordinal values.
class TEnumInfo {
public:
    TEnumInfo(String typeName, std::vector<String> names, std::vector<int64_t> values);
    const String& TypeName() const { return m_typeName; }
    int Count() const { return int(m_names.size()); }
    const String& NameAt(int i) const { return m_names[size_t(i)]; }
    int64_t ValueAt(int i) const { return m_values[size_t(i)]; }
    int64_t MinValue() const { return m_min; }
    int64_t MaxValue() const { return m_max; }
    // The element's name, or empty for an ordinal that names none.
    String NameOf(int64_t value) const;
    // The ordinal of a name (any case), or nothing.
    std::optional<int64_t> ValueOf(StringView name) const;
    bool IsValid(int64_t value) const;

private:
    String m_typeName;
    std::vector<String> m_names;
    std::vector<int64_t> m_values;
    int64_t m_min = 0, m_max = -1;
};

// "Boolean": False, True.
const TEnumInfo& BooleanEnumInfo();

struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    String Name;                                // "Integer", "Boolean", "TAlign", "TColor", ...
    const TEnumInfo* Enum = nullptr;            // enumerations; for sets the element type
    const TClassInfo* (*ClassType)() = nullptr; // class kind: the declared class
    const std::type_info* Signature = nullptr;  // method kind: the event's signature
    int64_t MinValue = 0, MaxValue = 0;         // integer kinds
};

// --- Methods ------------------------------------------------------------------------------------

using TMethodCode = void (*)();

// An event without its signature: what method properties are read and written as.
struct TMethod {
    void* Data = nullptr;
    TMethodCode Code = nullptr;
    const std::type_info* Signature = nullptr;
    std::shared_ptr<void> KeepAlive;

    bool Assigned() const { return Code != nullptr; }
    friend bool operator==(const TMethod& a, const TMethod& b) { return a.Data == b.Data && a.Code == b.Code; }
};

template<class R, class... A>
TMethod MethodOf(const Event<R(A...)>& event)
{
    if (!event) return TMethod{nullptr, nullptr, &typeid(R(A...)), nullptr};
    return TMethod{event.Data(), reinterpret_cast<TMethodCode>(event.Code()), &typeid(R(A...)), event.KeepAlive()};
}

[[noreturn]] void RaiseMethodSignatureError();

// The event back from a method; a method of another signature raises EPropertyError.
template<class Sig>
Event<Sig> EventOf(const TMethod& method)
{
    if (!method.Code) return Event<Sig>();
    if (!method.Signature || *method.Signature != typeid(Sig)) RaiseMethodSignatureError();
    return Event<Sig>(method.Data, reinterpret_cast<typename Event<Sig>::Thunk>(method.Code), method.KeepAlive);
}

// A method that a class publishes by name (an event handler of a form).
struct TPublishedMethod {
    String Name;
    const std::type_info* Signature = nullptr;
    TMethod (*Bind)(TObject* instance) = nullptr; // the method bound to an instance of the class
    TMethodCode Code = nullptr;                   // the same for every instance
};

// --- Properties ---------------------------------------------------------------------------------

class TPropInfo {
public:
    String Name;
    TTypeInfo PropType;
    const TClassInfo* DeclaringClass = nullptr;
    int Index = 0;                 // position in the class's property list
    std::optional<int64_t> Default; // ordinal kinds only; nothing means "nodefault"

    // Access, type-erased; only the pair of the property's kind is set. A setter is missing for
    // read-only properties.
    std::function<int64_t(TObject&)> GetOrd;
    std::function<void(TObject&, int64_t)> SetOrd;
    std::function<double(TObject&)> GetFloat;
    std::function<void(TObject&, double)> SetFloat;
    std::function<String(TObject&)> GetStr;
    std::function<void(TObject&, const String&)> SetStr;
    std::function<TObject*(TObject&)> GetObj;
    std::function<void(TObject&, TObject*)> SetObj;
    std::function<TMethod(TObject&)> GetMethod;
    std::function<void(TObject&, const TMethod&)> SetMethod;
    std::function<bool(TObject&)> StoredFunc; // when absent: `StoredConst`
    bool StoredConst = true;

    TTypeKind Kind() const { return PropType.Kind; }
    bool IsWritable() const;
    bool IsOrdinal() const;
};

// Chained settings of one described property of class T.
template<class T>
class TPropBuilder {
public:
    explicit TPropBuilder(TPropInfo& prop) : m_prop(prop) {}
    // The declared default of an ordinal property (integer, enum, bool, set, char).
    template<class V>
    TPropBuilder& Default(V value)
    {
        if constexpr (IsSet<V>::value) m_prop.Default = int64_t(value.Bits());
        else m_prop.Default = int64_t(value);
        return *this;
    }
    TPropBuilder& NoDefault()
    {
        m_prop.Default.reset();
        return *this;
    }
    TPropBuilder& Stored(bool stored)
    {
        m_prop.StoredConst = stored;
        m_prop.StoredFunc = nullptr;
        return *this;
    }
    // A stored predicate: a member function or a callable taking the object.
    template<class F, class = std::enable_if_t<!std::is_same_v<F, bool>>>
    TPropBuilder& Stored(F predicate);
    // The type's name, where it differs from the C++ type's (an integer that is a "TColor").
    TPropBuilder& TypeName(StringView name)
    {
        m_prop.PropType.Name = String(name);
        return *this;
    }
    TPropInfo& Info() { return m_prop; }

private:
    TPropInfo& m_prop;
};

// --- Classes ------------------------------------------------------------------------------------

class TClassInfo {
public:
    TClassInfo(const std::type_info& type, const TClassInfo* parent);
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const String& ClassName() const { return m_name; }
    const TClassInfo* ClassParent() const { return m_parent; }
    const std::type_info& Type() const { return *m_type; }
    bool InheritsFrom(const TClassInfo* other) const;
    bool InheritsFromName(StringView className) const;

    // All published properties, the parents' first, in declared order.
    const std::vector<const TPropInfo*>& Properties() const { return m_all; }
    const TPropInfo* FindProperty(StringView name) const;
    // Published methods of this class and its parents.
    const TPublishedMethod* FindMethod(StringView name) const;
    const TPublishedMethod* FindMethodByCode(TMethodCode code) const;

    // Creating an instance by class (form files): components get their owner; other classes are
    // created with no arguments. EInvalidOperation when the class cannot be created (abstract).
    bool CanCreate() const { return bool(m_create); }
    TObject* Create(TComponent* owner = nullptr) const;

    // --- Used while a class describes itself.
    TPropInfo& AddProperty(StringView name);
    void AddMethod(TPublishedMethod method);
    void SetFactory(TObject* (*create)(TComponent*)) { m_create = create; }

private:
    const std::type_info* m_type;
    const TClassInfo* m_parent;
    String m_name;
    std::vector<std::unique_ptr<TPropInfo>> m_own;
    std::vector<const TPropInfo*> m_all;
    // The properties' positions in m_all by a hash of their names without case, sorted by it: a
    // property is found (and one described again is replaced) by a binary search, not a scan.
    struct NameSlot {
        uint32_t hash;
        int index;
    };
    std::vector<NameSlot> m_byName;
    int findIndex(StringView name, uint32_t hash) const;
    std::vector<TPublishedMethod> m_methods;
    TObject* (*m_create)(TComponent*) = nullptr;
};

// --- Enumeration descriptions -------------------------------------------------------------------

namespace detail {
std::vector<String> SplitEnumNames(const char* list);

template<class E>
TEnumInfo MakeEnumInfo(const char* typeName, const char* names, std::initializer_list<E> values)
{
    std::vector<int64_t> ordinals;
    for (E e : values) ordinals.push_back(int64_t(e));
    return TEnumInfo(Utf8ToString(typeName), SplitEnumNames(names), std::move(ordinals));
}
} // namespace detail

// Names the elements of an enumeration; write it after the enum, in the enum's namespace.
#define RTL_ENUM(Type, ...)                                                                          \
    inline const ::rtl::TEnumInfo& RtlEnumInfo(Type*)                                                \
    {                                                                                                \
        static const ::rtl::TEnumInfo info = ::rtl::detail::MakeEnumInfo<Type>(#Type, #__VA_ARGS__, {__VA_ARGS__}); \
        return info;                                                                                 \
    }

template<class E>
const TEnumInfo& EnumInfoOf()
{
    return RtlEnumInfo(static_cast<E*>(nullptr));
}

// --- Describing a class -------------------------------------------------------------------------

template<class T> class TClassBuilder;

namespace detail {

template<class T>
T& Self(TObject& object)
{
    auto* self = dynamic_cast<T*>(&object);
    if (!self) throw EPropertyError(u"Property does not belong to a " + ClassNameOf(typeid(T)));
    return *self;
}

[[noreturn]] void RaiseInvalidPropertyValue();

template<class V>
concept HasEnumNames = requires { RtlEnumInfo(static_cast<V*>(nullptr)); };

template<class V> struct IsEvent : std::false_type {};
template<class Sig> struct IsEvent<Event<Sig>> : std::true_type {
    using Signature = Sig;
};

// A type's name, looked up once per type (each class describes many properties of few types).
template<class V>
const String& CachedClassName()
{
    static const String name = ClassNameOf(typeid(V));
    return name;
}

template<class V>
TTypeInfo TypeInfoFor()
{
    TTypeInfo t;
    if constexpr (IsEvent<V>::value) {
        t.Kind = tkMethod;
        t.Name = CachedClassName<V>();
        t.Signature = &typeid(typename IsEvent<V>::Signature);
    } else if constexpr (std::is_same_v<V, bool>) {
        t.Kind = tkEnumeration;
        t.Name = u"Boolean";
        t.Enum = &BooleanEnumInfo();
        t.MinValue = 0;
        t.MaxValue = 1;
    } else if constexpr (std::is_same_v<V, char16_t> || std::is_same_v<V, wchar_t>) {
        t.Kind = tkWChar;
        t.Name = u"WideChar";
        t.MaxValue = 0xFFFF;
    } else if constexpr (std::is_same_v<V, char>) {
        t.Kind = tkChar;
        t.Name = u"AnsiChar";
        t.MaxValue = 0xFF;
    } else if constexpr (std::is_enum_v<V> && !HasEnumNames<V>) {
        // An enum type without names is a number with a type of its own (a colour).
        t.Kind = sizeof(V) <= 4 ? tkInteger : tkInt64;
        t.Name = CachedClassName<V>();
        using U = std::underlying_type_t<V>;
        t.MinValue = int64_t(std::numeric_limits<U>::min());
        if constexpr (std::is_unsigned_v<U> && sizeof(U) >= 8) t.MaxValue = INT64_MAX;
        else t.MaxValue = int64_t(std::numeric_limits<U>::max());
    } else if constexpr (std::is_enum_v<V>) {
        t.Kind = tkEnumeration;
        t.Enum = &EnumInfoOf<V>();
        t.Name = t.Enum->TypeName();
        t.MinValue = t.Enum->MinValue();
        t.MaxValue = t.Enum->MaxValue();
    } else if constexpr (IsSet<V>::value) {
        t.Kind = tkSet;
        t.Enum = &EnumInfoOf<typename V::Element>();
        t.Name = u"Set of " + t.Enum->TypeName();
    } else if constexpr (std::is_integral_v<V>) {
        t.Kind = sizeof(V) <= 4 ? tkInteger : tkInt64;
        t.Name = sizeof(V) <= 4 ? (std::is_signed_v<V> ? u"Integer" : u"Cardinal") : u"Int64";
        t.MinValue = int64_t(std::numeric_limits<V>::min());
        if constexpr (std::is_unsigned_v<V> && sizeof(V) >= 8) t.MaxValue = INT64_MAX;
        else t.MaxValue = int64_t(std::numeric_limits<V>::max());
    } else if constexpr (std::is_floating_point_v<V>) {
        t.Kind = tkFloat;
        t.Name = sizeof(V) == 4 ? u"Single" : u"Double";
    } else if constexpr (std::is_same_v<V, String>) {
        t.Kind = tkString;
        t.Name = u"string";
    } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<V>>>) {
        using C = std::remove_cv_t<std::remove_pointer_t<V>>;
        t.Kind = tkClass;
        t.Name = CachedClassName<C>();
        t.ClassType = [] { return C::StaticClassInfo(); };
    } else {
        static_assert(sizeof(V) == 0, "this value type cannot be a published property");
    }
    return t;
}

// Converts the stored ordinal back to the property's value type (enum ordinals are checked).
template<class V>
V OrdToValue(const TTypeInfo& type, int64_t ord)
{
    if constexpr (IsSet<V>::value) {
        return V::FromBits(uint64_t(ord));
    } else if constexpr (std::is_same_v<V, bool>) {
        return ord != 0;
    } else if constexpr (std::is_enum_v<V>) {
        if (type.Enum && !type.Enum->IsValid(ord)) RaiseInvalidPropertyValue();
        return static_cast<V>(ord);
    } else {
        return static_cast<V>(ord);
    }
}

template<class V>
int64_t ValueToOrd(const V& value)
{
    if constexpr (IsSet<V>::value) return int64_t(value.Bits());
    else return int64_t(value);
}

} // namespace detail

template<class T>
class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : m_info(info) {}

    // A property read through `getter` and written through `setter`.
    template<class G, class S>
    TPropBuilder<T> Property(StringView name, G getter, S setter)
    {
        using V = std::remove_cvref_t<std::invoke_result_t<G, T&>>;
        TPropInfo& p = add<V>(name, getter);
        attachSetter<V>(p, std::move(setter));
        return TPropBuilder<T>(p);
    }
    // A read-only property.
    template<class G>
    TPropBuilder<T> Property(StringView name, G getter)
    {
        using V = std::remove_cvref_t<std::invoke_result_t<G, T&>>;
        return TPropBuilder<T>(add<V>(name, getter));
    }
    // A property that is a data member, read and written directly.
    template<class V, class C, class = std::enable_if_t<std::is_base_of_v<C, T>>>
    TPropBuilder<T> Field(StringView name, V C::*field)
    {
        return Property(name, field, [field](T& self, const V& value) { self.*field = value; });
    }
    // An event member (`TNotifyEvent OnClick`), a method property.
    template<class Sig, class C, class = std::enable_if_t<std::is_base_of_v<C, T>>>
    TPropBuilder<T> Event(StringView name, ::rtl::Event<Sig> C::*field)
    {
        return Field(name, field);
    }
    // A published method, bound by name from form files ("OnClick = btnSendClick").
    template<auto M>
    void Method(StringView name)
    {
        using Traits = ::rtl::detail::MemberTraits<decltype(M)>;
        TPublishedMethod m;
        m.Name = String(name);
        m.Signature = &typeid(typename Traits::Signature);
        m.Bind = [](TObject* instance) {
            T* self = instance ? &detail::Self<T>(*instance) : nullptr;
            return MethodOf(::rtl::Bind<M>(self));
        };
        m.Code = m.Bind(nullptr).Code;
        m_info.AddMethod(std::move(m));
    }

private:
    template<class V, class G>
    TPropInfo& add(StringView name, G getter)
    {
        TPropInfo& p = m_info.AddProperty(name);
        p.PropType = detail::TypeInfoFor<V>();
        p.StoredFunc = nullptr;
        p.StoredConst = true;
        if constexpr (detail::IsEvent<V>::value) {
            p.GetMethod = [getter](TObject& o) { return MethodOf(V(std::invoke(getter, detail::Self<T>(o)))); };
        } else if constexpr (std::is_floating_point_v<V>) {
            p.GetFloat = [getter](TObject& o) { return double(std::invoke(getter, detail::Self<T>(o))); };
        } else if constexpr (std::is_same_v<V, String>) {
            p.GetStr = [getter](TObject& o) { return String(std::invoke(getter, detail::Self<T>(o))); };
        } else if constexpr (std::is_pointer_v<V>) {
            p.GetObj = [getter](TObject& o) -> TObject* {
                return const_cast<std::remove_cv_t<std::remove_pointer_t<V>>*>(std::invoke(getter, detail::Self<T>(o)));
            };
        } else {
            p.GetOrd = [getter](TObject& o) { return detail::ValueToOrd<V>(std::invoke(getter, detail::Self<T>(o))); };
        }
        return p;
    }

    template<class V, class S>
    void attachSetter(TPropInfo& p, S setter)
    {
        if constexpr (detail::IsEvent<V>::value) {
            p.SetMethod = [setter](TObject& o, const TMethod& m) {
                std::invoke(setter, detail::Self<T>(o), EventOf<typename detail::IsEvent<V>::Signature>(m));
            };
        } else if constexpr (std::is_floating_point_v<V>) {
            p.SetFloat = [setter](TObject& o, double v) { std::invoke(setter, detail::Self<T>(o), V(v)); };
        } else if constexpr (std::is_same_v<V, String>) {
            p.SetStr = [setter](TObject& o, const String& v) { std::invoke(setter, detail::Self<T>(o), v); };
        } else if constexpr (std::is_pointer_v<V>) {
            using C = std::remove_cv_t<std::remove_pointer_t<V>>;
            p.SetObj = [setter](TObject& o, TObject* v) {
                C* typed = nullptr;
                if (v) {
                    typed = dynamic_cast<C*>(v);
                    if (!typed) detail::RaiseInvalidPropertyValue();
                }
                std::invoke(setter, detail::Self<T>(o), typed);
            };
        } else {
            const TTypeInfo type = p.PropType;
            p.SetOrd = [setter, type](TObject& o, int64_t v) {
                std::invoke(setter, detail::Self<T>(o), detail::OrdToValue<V>(type, v));
            };
        }
    }

    TClassInfo& m_info;
};

template<class T>
template<class F, class>
TPropBuilder<T>& TPropBuilder<T>::Stored(F predicate)
{
    m_prop.StoredFunc = [predicate](TObject& o) { return bool(std::invoke(predicate, detail::Self<T>(o))); };
    return *this;
}

namespace detail {

template<class T>
concept DescribesItself = requires(TClassBuilder<T>& builder) { T::DescribeClass(builder); };

template<class T>
TObject* CreateInstance(TComponent* owner)
{
    if constexpr (std::is_constructible_v<T, TComponent*>) return new T(owner);
    else return new T();
}

template<class T, class Parent>
const TClassInfo* BuildClassInfo()
{
    static_assert(std::is_base_of_v<Parent, T>, "RTL_CLASS names a parent the class does not derive from");
    auto* info = new TClassInfo(typeid(T), Parent::StaticClassInfo()); // lives as long as the process
    if constexpr (!std::is_abstract_v<T> && (std::is_constructible_v<T, TComponent*> || std::is_default_constructible_v<T>))
        info->SetFactory(&CreateInstance<T>);
    if constexpr (DescribesItself<T>) {
        TClassBuilder<T> builder(*info);
        T::DescribeClass(builder);
    }
    return info;
}

template<class T, class Parent>
const TClassInfo* ClassInfoOf()
{
    static const TClassInfo* info = BuildClassInfo<T, Parent>();
    return info;
}

} // namespace detail

// Put first in the body of a class that publishes properties or methods (or that form files
// create by name). It leaves the access at private.
#define RTL_CLASS(Class, Parent)                                                                     \
public:                                                                                              \
    static const ::rtl::TClassInfo* StaticClassInfo() { return ::rtl::detail::ClassInfoOf<Class, Parent>(); } \
    const ::rtl::TClassInfo* ClassInfo() const override { return StaticClassInfo(); }               \
                                                                                                     \
private:

// --- The class registry -------------------------------------------------------------------------

// Classes known by name, for form files and for creating an object from its class name.
void RegisterClass(const TClassInfo* info);
template<class T> void RegisterClass() { RegisterClass(T::StaticClassInfo()); }
template<class... T> void RegisterClasses() { (RegisterClass(T::StaticClassInfo()), ...); }
void UnRegisterClass(const TClassInfo* info);
// nullptr when no class of that name is registered.
const TClassInfo* GetClass(StringView className);
// EClassNotFound "Class %s not found" when no class of that name is registered.
const TClassInfo* FindClass(StringView className);

// --- Access by name -----------------------------------------------------------------------------

// nullptr when the class has no published property of that name.
const TPropInfo* GetPropInfo(const TObject* instance, StringView propName);
const TPropInfo* GetPropInfo(const TClassInfo* info, StringView propName);
std::vector<const TPropInfo*> GetPropList(const TObject* instance);
bool IsPublishedProp(const TObject* instance, StringView propName);
bool PropIsType(const TObject* instance, StringView propName, TTypeKind kind);

// The Get/Set functions raise EPropertyError "Unknown property: %s" for a name the class does
// not publish, "Property %s is read-only" for a property without a setter, and "Invalid property
// type: %s" when the property is of another kind.
int64_t GetOrdProp(TObject* instance, const TPropInfo* prop);
int64_t GetOrdProp(TObject* instance, StringView propName);
void SetOrdProp(TObject* instance, const TPropInfo* prop, int64_t value);
void SetOrdProp(TObject* instance, StringView propName, int64_t value);
int64_t GetInt64Prop(TObject* instance, StringView propName);
void SetInt64Prop(TObject* instance, StringView propName, int64_t value);
String GetStrProp(TObject* instance, const TPropInfo* prop);
String GetStrProp(TObject* instance, StringView propName);
void SetStrProp(TObject* instance, const TPropInfo* prop, const String& value);
void SetStrProp(TObject* instance, StringView propName, const String& value);
double GetFloatProp(TObject* instance, const TPropInfo* prop);
double GetFloatProp(TObject* instance, StringView propName);
void SetFloatProp(TObject* instance, const TPropInfo* prop, double value);
void SetFloatProp(TObject* instance, StringView propName, double value);
// Enumerations by element name ("alTop"; Boolean "True"/"False"); an unknown name raises
// EPropertyError "Invalid property element: %s".
String GetEnumProp(TObject* instance, const TPropInfo* prop);
String GetEnumProp(TObject* instance, StringView propName);
void SetEnumProp(TObject* instance, const TPropInfo* prop, StringView value);
void SetEnumProp(TObject* instance, StringView propName, StringView value);
// Sets as text: "[a,b]" (brackets optional on input).
String GetSetProp(TObject* instance, const TPropInfo* prop, bool brackets = true);
String GetSetProp(TObject* instance, StringView propName, bool brackets = true);
void SetSetProp(TObject* instance, const TPropInfo* prop, StringView value);
void SetSetProp(TObject* instance, StringView propName, StringView value);
TObject* GetObjectProp(TObject* instance, const TPropInfo* prop);
TObject* GetObjectProp(TObject* instance, StringView propName);
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value);
void SetObjectProp(TObject* instance, StringView propName, TObject* value);
TMethod GetMethodProp(TObject* instance, const TPropInfo* prop);
TMethod GetMethodProp(TObject* instance, StringView propName);
// A method of another signature raises EPropertyError.
void SetMethodProp(TObject* instance, const TPropInfo* prop, const TMethod& value);
void SetMethodProp(TObject* instance, StringView propName, const TMethod& value);

bool IsStoredProp(TObject* instance, const TPropInfo* prop);
bool IsStoredProp(TObject* instance, StringView propName);
// True when the property holds its default: the declared default of an ordinal, 0 for floats,
// empty text, nil objects and unassigned events (what a writer leaves out).
bool IsDefaultPropValue(TObject* instance, const TPropInfo* prop);

// Every kind as text: integers in decimal (or the ident of a type with integer constants, such as
// a colour name), enumerations by name, sets as "[a,b]", floats with ".", characters as
// themselves, objects by component name, events by the name of the published method they call.
String GetPropValue(TObject* instance, const TPropInfo* prop);
String GetPropValue(TObject* instance, StringView propName);
// The reverse: integers in decimal or "$hex" (or an ident), enumeration and set names, floats with
// ".", the first character for characters, "" or "nil" for a nil object, or the name of a component
// of the instance's owner; events by the name of a published method of the instance or its owners
// ("" clears). Bad text raises EPropertyError / EConvertError and leaves the property unchanged.
void SetPropValue(TObject* instance, const TPropInfo* prop, StringView value);
void SetPropValue(TObject* instance, StringView propName, StringView value);

// --- Enumeration and set names ------------------------------------------------------------------

String GetEnumName(const TEnumInfo& info, int64_t value);       // empty for an unknown ordinal
int64_t GetEnumValue(const TEnumInfo& info, StringView name);   // -1 for an unknown name
String SetToString(const TEnumInfo& elements, uint64_t bits, bool brackets = true);
// EPropertyError "Invalid property element: %s" for a name that is no element.
uint64_t StringToSet(const TEnumInfo& elements, StringView text);

// --- Integer constants (named colours, cursors) -------------------------------------------------

// Maps between identifiers and integers for an integer type named `typeName` ("TColor").
using TIdentToInt = std::function<bool(StringView ident, int64_t& value)>;
using TIntToIdent = std::function<bool(int64_t value, String& ident)>;
void RegisterIntegerConsts(StringView typeName, TIdentToInt identToInt, TIntToIdent intToIdent);
// Both nullptr-like (empty) when the type has no constants.
TIdentToInt FindIdentToInt(StringView typeName);
TIntToIdent FindIntToIdent(StringView typeName);

// --- Published methods --------------------------------------------------------------------------

// The published method `name` of the instance's class bound to the instance (unassigned when
// there is none).
TMethod MethodAddress(TObject* instance, StringView name);
// The name of the published method that `method` calls on `instance`, or empty.
String MethodName(TObject* instance, const TMethod& method);

} // namespace rtl
