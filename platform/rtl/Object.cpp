#include "platform/rtl/Object.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace rtl {

namespace {

// The class's own name straight from the compiler's name of a plain class, enum or class
// template, at namespace level or nested ("4TFoo", "N2qv7TQvEditE", "N3rtl5EventIFvvEEE": the
// last identifier before any template arguments); empty for any other form, which the demangler
// reads. Saves the demangler's time and the pages of its code at start.
std::string_view PlainClassName(const char* mangled)
{
    const char* m = mangled;
    const bool nested = *m == 'N';
    if (nested) ++m;
    std::string_view last;
    while (*m >= '1' && *m <= '9') {
        size_t length = 0;
        while (*m >= '0' && *m <= '9') length = length * 10 + size_t(*m++ - '0');
        if (length > 4096 || strnlen(m, length) < length) return {};
        last = std::string_view(m, length);
        m += length;
        if (!nested) break;
    }
    if (last.empty()) return {};
    const bool ends = nested ? (m[0] == 'E' && m[1] == 0) : *m == 0;
    return ends || *m == 'I' ? last : std::string_view();
}

String DemangledClassName(const std::type_info& type)
{
    if (const std::string_view plain = PlainClassName(type.name()); !plain.empty()) return Utf8ToString(plain);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Drop template arguments and namespaces: keep the last plain identifier.
    if (auto angle = name.find('<'); angle != std::string::npos)
        name.erase(angle);
    if (auto colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return Utf8ToString(name);
}

} // namespace

String ClassNameOf(const std::type_info& type)
{
    // Demangling costs microseconds and a class's name is asked for again and again (every
    // class described, every component read): each type is demangled once.
    // Never destroyed: a thread may still ask while the process ends.
    static auto* lock = new std::shared_mutex;
    static auto* names = new std::unordered_map<std::type_index, String>;
    const std::type_index key(type);
    {
        std::shared_lock reading(*lock);
        if (auto it = names->find(key); it != names->end()) return it->second;
    }
    String name = DemangledClassName(type);
    std::unique_lock writing(*lock);
    return names->try_emplace(key, std::move(name)).first->second;
}

} // namespace rtl
