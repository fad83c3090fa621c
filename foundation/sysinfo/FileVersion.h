#pragma once
// Version information of one file, as the product reads it from its own programs: the strings of
// the version resource's string table and the fixed version block.

#include "platform/rtl/String.h"

#include <array>
#include <cstdint>

namespace foundation {

// The fixed version block, 13 words as the resource stores them: signature, structure version,
// file version (most and least significant), product version (ditto), flags mask, flags, OS, type,
// subtype, date (most and least significant).
using TVsFixedFileInfo = std::array<uint32_t, 13>;

struct TFileInfo {
    rtl::String CommpanyName; // holds the "CompanyName" entry
    rtl::String FileDescription;
    rtl::String FileVersion;
    rtl::String InternalName;
    rtl::String LegalCopyright;
    rtl::String LegalTrademarks;
    rtl::String OriginalFileName;
    rtl::String ProductName;
    rtl::String ProductVersion;
    rtl::String Comments;
    TVsFixedFileInfo VsFixedFileInfo{};
    rtl::String UserDefineValue;
};

// Fills `info` from the file's version resource; the string table is the one the first
// translation names, else the first one present. An entry that is missing leaves its field empty.
// True when the file has version information and it could be read.
bool ReadFileVersionInfo(rtl::StringView fileName, TFileInfo& info, rtl::StringView userKey = {});
// The same, but FileVersion is built from the fixed block ("%d.%d.%d.%d"); without a fixed block
// the read fails.
bool ReadFileVersionInfoEx(rtl::StringView fileName, TFileInfo& info, rtl::StringView userKey = {});

// One string of the record by index (0 Comments, 1 CommpanyName, 2 FileDescription, 3 FileVersion,
// 4 InternalName, 5 LegalCopyright, 6 LegalTrademarks, 7 OriginalFileName, 8 ProductName,
// 9 ProductVersion, 10 the "WOW Version" entry); another index gives "", a failed read `fallback`.
rtl::String GetFileInfoItem(rtl::StringView fileName, int index, rtl::StringView fallback);
rtl::String GetFileInfoItemEx(rtl::StringView fileName, int index, rtl::StringView fallback);

// "a.b.c.d" from the file-version words of a fixed block.
rtl::String FixedFileVersionText(const TVsFixedFileInfo& fixed);

} // namespace foundation
