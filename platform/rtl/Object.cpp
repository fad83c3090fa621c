#include "platform/rtl/Object.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace rtl {

namespace {

String DemangledClassName(const std::type_info& type)
{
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
