#pragma once
// Programming errors of the list/tree view's data: list position errors and broken assumptions.

#include "platform/rtl/Exceptions.h"

namespace qv {

// EAssertionFailed "<Text> (<file>, line <line>)".
[[noreturn]] void ListAssertFailed(const char* Text, const char* File, int Line);
#define QV_LIST_ASSERT(Cond, Text) \
    do {                           \
        if (!(Cond)) ::qv::ListAssertFailed(Text, __FILE_NAME__, __LINE__); \
    } while (0)

// EListError "List index out of bounds (%d)".
[[noreturn]] void ListIndexError(int Index);
// EListError "List count out of bounds (%d)".
[[noreturn]] void ListCountError(int Value);

} // namespace qv
