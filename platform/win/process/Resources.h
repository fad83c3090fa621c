#pragma once
// Resources of the program's modules, as the platform's resource calls find them. There is no
// resource section in the program files here: each module registers its resources (data built
// into the program) with AddModuleResource at start-up, and readers find them by module, type and
// name. A numbered resource is named "#<number>".

#include "platform/win/base/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

constexpr UINT RT_RCDATA = 10;

// Adds (or replaces) a resource of a module (nil: the program itself).
void AddModuleResource(HMODULE module, UINT type, const std::u16string& name, std::vector<uint8_t> data);
void RemoveModuleResource(HMODULE module, UINT type, const std::u16string& name);
// The resource's bytes (valid until it is removed or replaced); nil when the module has none of
// that type and name. Names compare without regard to ASCII case.
const std::vector<uint8_t>* FindModuleResource(HMODULE module, UINT type, const std::u16string& name);
// "#<id>", the name of a numbered resource.
std::u16string ResourceIdName(int id);

} // namespace win
