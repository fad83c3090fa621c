#pragma once
// The store's hold on the resource-package library "lumapak.dll": the module and its eight entry
// points, each resolved by name. A missing entry point
// stays nil and its calls do nothing; so does every call while the library is missing.

#include "platform/closed/lumapak/LumapakApi.h"
#include "platform/rtl/String.h"

#include <cstdint>

namespace qv {

// True when the library is at hand: already known, already loaded by the process, or loaded now
// from Folder (empty: the program's own folder, never a search path). False leaves every entry
// point nil; after the store's finalization it stays False.
bool LoadLumapak(const rtl::String& Folder);
bool LumapakLoaded();

// The entry points; Register, Unregister, Enum and the string calls load the library first.
void LumapakRegister(const rtl::String& PackagePath);
void LumapakUnregister(const rtl::String& PackagePath);
// With Buffer nil: the resource's size in *Size (0 when absent). With a buffer: *Size holds its
// capacity on entry and the bytes copied (or the size that did not fit) on return.
void LumapakData(const rtl::String& ResourcePath, void* Buffer, uint32_t* Size);
// The library's listing of a folder: two string handles made, filled, read and closed.
void LumapakEnum(const rtl::String& FolderPath, rtl::String& Dirs, rtl::String& Files);

// The unit's start: a library forgotten by an earlier finalization may be loaded again.
void ResetLumapak();
// The unit's end: the entry points are forgotten and the store's reference to the library given
// back (which frees it when the store loaded it); no later call loads it again (until ResetLumapak).
void DoneLumapak();

} // namespace qv
