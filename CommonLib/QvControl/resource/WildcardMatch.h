#pragma once
// The wildcard match of skin path patterns ("images\*.png;icons\?.png"): "*" stands for any run
// of characters and "?" for any one character, both including the folder separators; ";"
// separates patterns (blanks before each are ignored) and any one matching is enough. Letters
// compare with ASCII case folded, and "/" equals "\". "*.*" matches every path. There are no
// character classes and no escapes: "[" and "\" are plain characters.

#include "platform/rtl/String.h"

namespace qv {

bool PathMatchSpec(rtl::StringView Path, rtl::StringView Spec);

} // namespace qv
