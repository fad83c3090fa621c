#pragma once
// The entry points of the resource-package library "lumapak.dll", as its users resolve them by
// name (C linkage; texts are zero-terminated UTF-16).
//
// A package is registered by its file path; its resources are then addressed as
// ":/" + package name + "/" + path inside the package, the package name being the file name
// without its extension. "/" and "\" both separate, names compare without regard to ASCII
// letter case, and a path with "." or ".." parts addresses nothing.
//
// Data reads take two calls: the size (buffer nil), then the bytes into a buffer of that size
// with *size holding the buffer's capacity. A resource that does not fit the capacity is not
// copied: *size receives its size. Without a size pointer nothing is copied, since the
// capacity is unknown. Absent resources give size 0. No call raises.
//
// Listings: WebUIResourceEnum fills one string handle with the names of the folder's
// sub-folders and one with its files, each name followed by "|", in name order.

#include <cstdint>

extern "C" {

using TLumapakString = void*; // a string handle; nil stands for none

using TWebUIResourceRegister = void (*)(const char16_t* packagePath);
using TWebUIResourceUnregister = void (*)(const char16_t* packagePath);
using TWebUIResourceData = void (*)(const char16_t* resourcePath, void* buffer, uint32_t* size);
using TWebUIResourceEnum = void (*)(const char16_t* folderPath, TLumapakString dirs, TLumapakString files);
using TQStringCreate = TLumapakString (*)();
using TQStringGet = const char16_t* (*)(TLumapakString handle);
using TQStringSet = void (*)(TLumapakString handle, const char16_t* text);
using TQStringClose = void (*)(TLumapakString handle);

} // extern "C"

namespace closed {

inline constexpr char kLumapakFileName[] = "lumapak.dll";
inline constexpr char16_t kListingSeparator = u'|';

} // namespace closed
