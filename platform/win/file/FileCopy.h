#pragma once
// Copying one file, as the platform's CopyFile does for the system: the whole content into the
// new name, which is created with owner-only access or, unless failIfExists is set, overwritten.
// A link at the new name is never followed (the copy fails); a failure leaves no partial copy
// under a name that did not exist before.

#include "platform/win/base/WinTypes.h"

namespace win {

using LPCFILENAME = const char16_t*;

// TRUE when the whole file was copied; FALSE otherwise, the last error saying why.
BOOL CopyFileW(LPCFILENAME existingFileName, LPCFILENAME newFileName, BOOL failIfExists);

} // namespace win
