#pragma once
// Names that the system compares without regard to letter case, on a file system that tells
// case apart: find the real spelling of a path so that the file is opened as it is stored.

#include "platform/rtl/String.h"

#include <string>

namespace rtl {

// The name in the folder (UTF-8 paths) that equals `name` with ASCII letters folded; an exact
// match first, else the first such name in byte order. Empty when there is none.
std::string FindNameNoCaseUtf8(const std::string& folder, const std::string& name);

// The path as the file system spells it: every component that does not exist as written is
// looked up in its folder without regard to ASCII letter case. From the first component that
// cannot be found on, the rest stays as written, so a missing file keeps its given name.
// "." and ".." components and repeated "/" are kept as they are.
std::string ExistingPathSpellingUtf8(const std::string& path);
String ExistingPathSpelling(StringView path);

} // namespace rtl
