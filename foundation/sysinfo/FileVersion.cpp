/*
 * Turns a program file's version resource into a flat record of strings. Both public readers go
 * through readInfo, which finds the raw resource, parses it into a node tree, copies the fixed
 * block and then the string table; they differ only in where FileVersion comes from. The item
 * getters run a whole read per call and pick one string from the record. No state is kept between
 * calls.
 */
#include "foundation/sysinfo/FileVersion.h"

#include "foundation/sysinfo/VersionResource.h"
#include "platform/rtl/SysUtils.h"

#include <cstring>

namespace foundation {

namespace {

// The padding to four digits matters: 0x409 must become "0409", or the joined key would not have
// the eight characters of a table name.
rtl::String hex4(uint16_t v) { return rtl::IntToHex(v, 4); }

// The string table that the first translation entry names, else the first one present.
const TVersionNode* findStringTable(const TVersionNode& root)
{
    const TVersionNode* strings = root.Child(u"StringFileInfo");
    if (!strings) return nullptr;
    if (const TVersionNode* translation = QueryVersionValue(root, u"\\VarFileInfo\\Translation");
        translation && translation->Value.size() >= 4) {
        // Only the first translation is used: a language word, then a code page word, both
        // little-endian. Bytes 09 04 B0 04 give the key "040904B0".
        const uint8_t* v = translation->Value.data();
        rtl::String key = hex4(uint16_t(v[0] | (v[1] << 8))) + hex4(uint16_t(v[2] | (v[3] << 8)));
        if (const TVersionNode* table = strings->Child(key)) return table;
    }
    // Reached when there is no translation or it names a table that is not there; an
    // eight-character key marks a table.
    for (const TVersionNode& table : strings->Children)
        if (table.Key.size() == 8) return &table;
    return nullptr;
}

bool readInfo(rtl::StringView fileName, TFileInfo& info, rtl::StringView userKey, bool fixedVersion)
{
    // The reset comes first, and each failure return below happens before any field is filled, so
    // a failed read leaves an empty record, not old values.
    info = TFileInfo{};
    auto resource = FindVersionResourceInFile(fileName);
    if (!resource) return false;
    auto root = ParseVersionResource(*resource);
    if (!root) return false;

    // 52 bytes are the 13 words of the block; the signature then decides whether they count.
    bool hasFixed = root->Value.size() >= 52;
    if (hasFixed) {
        TVsFixedFileInfo fixed;
        for (size_t i = 0; i < fixed.size(); ++i) {
            const uint8_t* p = root->Value.data() + i * 4;
            fixed[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
        hasFixed = fixed[0] == VS_FFI_SIGNATURE;
        if (hasFixed) info.VsFixedFileInfo = fixed;
    }
    if (fixedVersion && !hasFixed) return false;

    if (const TVersionNode* table = findStringTable(*root)) {
        // A missing key leaves the field as the reset made it.
        auto read = [table](rtl::StringView key, rtl::String& field) {
            if (const TVersionNode* n = table->Child(key)) field = n->Text();
        };
        read(u"CompanyName", info.CommpanyName);
        read(u"FileDescription", info.FileDescription);
        if (!fixedVersion) read(u"FileVersion", info.FileVersion);
        read(u"InternalName", info.InternalName);
        read(u"LegalCopyright", info.LegalCopyright);
        read(u"LegalTrademarks", info.LegalTrademarks);
        read(u"OriginalFileName", info.OriginalFileName);
        read(u"ProductName", info.ProductName);
        read(u"ProductVersion", info.ProductVersion);
        read(u"Comments", info.Comments);
        if (!userKey.empty()) read(userKey, info.UserDefineValue);
    }
    // The check above has already refused files without a fixed block, so the words used here were
    // really read.
    if (fixedVersion) info.FileVersion = FixedFileVersionText(info.VsFixedFileInfo);
    return true;
}

// The numbers are what callers pass. They follow the alphabetical order of the entries, not the
// field order of TFileInfo.
rtl::String itemOf(const TFileInfo& info, int index)
{
    switch (index) {
    case 0: return info.Comments;
    case 1: return info.CommpanyName;
    case 2: return info.FileDescription;
    case 3: return info.FileVersion;
    case 4: return info.InternalName;
    case 5: return info.LegalCopyright;
    case 6: return info.LegalTrademarks;
    case 7: return info.OriginalFileName;
    case 8: return info.ProductName;
    case 9: return info.ProductVersion;
    case 10: return info.UserDefineValue;
    default: return {};
    }
}

} // namespace

bool ReadFileVersionInfo(rtl::StringView fileName, TFileInfo& info, rtl::StringView userKey)
{
    return readInfo(fileName, info, userKey, false);
}

bool ReadFileVersionInfoEx(rtl::StringView fileName, TFileInfo& info, rtl::StringView userKey)
{
    return readInfo(fileName, info, userKey, true);
}

rtl::String GetFileInfoItem(rtl::StringView fileName, int index, rtl::StringView fallback)
{
    TFileInfo info;
    if (!ReadFileVersionInfo(fileName, info, u"WOW Version")) return rtl::String(fallback);
    return itemOf(info, index);
}

rtl::String GetFileInfoItemEx(rtl::StringView fileName, int index, rtl::StringView fallback)
{
    TFileInfo info;
    if (!ReadFileVersionInfoEx(fileName, info, u"WOW Version")) return rtl::String(fallback);
    return itemOf(info, index);
}

rtl::String FixedFileVersionText(const TVsFixedFileInfo& fixed)
{
    uint32_t ms = fixed[2], ls = fixed[3];
    return rtl::IntToStr(ms >> 16) + u"." + rtl::IntToStr(ms & 0xFFFF) + u"." + rtl::IntToStr(ls >> 16) + u"." +
           rtl::IntToStr(ls & 0xFFFF);
}

} // namespace foundation
