#include "platform/rtl/Object.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace rtl {

String ClassNameOf(const std::type_info& type)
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

} // namespace rtl
