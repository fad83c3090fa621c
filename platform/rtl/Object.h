#pragma once
// The root of the class hierarchy, as the component model expects it: every object can tell its
// class name, and objects are freed by their owner or by `Free`.

#include "platform/rtl/String.h"

#include <cstdint>
#include <typeinfo>

namespace rtl {

class TClassInfo; // the run-time type information of a class (TypInfo.h)

// The class name of a C++ type without its namespaces ("rtl::TStringList" -> "TStringList").
String ClassNameOf(const std::type_info& type);

// A message as objects pass it to each other: a number, two parameters and a result. Windows
// deliver theirs this way; objects without a window receive component messages the same way.
struct TMessage {
    unsigned Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    // The dynamic class name, as the class library reports it.
    String ClassName() const { return ClassNameOf(typeid(*this)); }

    // `InheritsFrom<T>()`: true when this object is a T (or derives from it).
    template<class T> bool InheritsFrom() const { return dynamic_cast<const T*>(this) != nullptr; }

    // The run-time type information of the object's class: its published properties and methods,
    // inherited ones included. Classes that publish anything declare RTL_CLASS (TypInfo.h), which
    // overrides this; a class without it answers with its nearest described ancestor's.
    virtual const TClassInfo* ClassInfo() const;
    static const TClassInfo* StaticClassInfo();
    // True when the object's class or one of its described ancestors is named `className` (any case).
    bool InheritsFromName(StringView className) const;

    // Hands a message to the object's handlers; an object that handles none ignores it.
    virtual void Dispatch(TMessage& Message) { (void)Message; }
};

// Frees an object and clears the pointer (FreeAndNil).
template<class T> void FreeAndNil(T*& object)
{
    T* doomed = object;
    object = nullptr;
    delete doomed;
}

} // namespace rtl
