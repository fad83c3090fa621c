#pragma once
// TRegistry: the product's registry access class. It keeps the registry-view bits of Access
// (KEY_WOW64_32KEY / KEY_WOW64_64KEY) through read-only opens and key deletion, leaves the
// redirection key "Wow6432Node" out of sub-key lists, reads 64-bit integers, can cap string
// reads, and adds multi-string values, text forms of values and copying or moving key trees.
//
// Keys are relative to the open key, or to the root key with a leading "\". Opening, deleting
// and querying answer false or empty; creating keys, writing values and the typed reads raise
// ERegistryException with "Failed to create key %s", "Failed to set data for '%s'", "Failed to
// get data for '%s'" or "Invalid data type for '%s'".

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/registry/Registry.h"

#include <cstdint>
#include <vector>

namespace foundation {

using rtl::String;

class ERegistryException : public rtl::Exception {
public:
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };
using enum TRegDataType;

struct TRegDataInfo {
    TRegDataType RegData = rdUnknown;
    uint32_t DataSize = 0;
};

struct TRegKeyInfo {
    uint32_t NumSubKeys = 0, MaxSubKeyLen = 0, NumValues = 0, MaxValueLen = 0, MaxDataLen = 0;
    win::FILETIME FileTime;
};

class TRegistry : public rtl::TObject {
public:
    TRegistry();
    explicit TRegistry(win::REGSAM AAccess);
    ~TRegistry() override;

    win::HKEY CurrentKey() const { return FCurrentKey; }
    const String& CurrentPath() const { return FCurrentPath; }
    bool LazyWrite() const { return FLazyWrite; }
    void SetLazyWrite(bool on) { FLazyWrite = on; }
    win::HKEY RootKey() const { return FRootKey; }
    void SetRootKey(win::HKEY value);
    win::REGSAM Access() const { return FAccess; }
    void SetAccess(win::REGSAM value) { FAccess = value; }
    uint32_t LimitBufferSize() const { return FnLimitBufferSize; }
    void SetLimitBufferSize(uint32_t bytes) { FnLimitBufferSize = bytes; }

    // --- Keys.
    bool OpenKey(const String& Key, bool CanCreate);
    // Tries KEY_READ, then query and enumerate rights, then query alone (each with the view bits);
    // the first that works becomes Access.
    bool OpenKeyReadOnly(const String& Key);
    bool CreateKey(const String& Key);
    void CloseKey();
    // Deletes the key with all its sub-keys, in the view of Access. Keys nested more than 512
    // levels below it (only a crafted hive holds such) stay, with the keys above them: False.
    bool DeleteKey(const String& Key);
    bool KeyExists(const String& Key);
    bool HasSubKeys();
    bool GetKeyInfo(TRegKeyInfo& Value);
    void GetKeyNames(rtl::TStrings& Strings);
    // Copies OldName's tree to NewName (nothing when OldName is missing or NewName exists), then
    // deletes OldName when Delete is set and the whole tree was copied (a tree nested more than 512
    // levels deep is copied to that depth and its source kept).
    void MoveKey(const String& OldName, const String& NewName, bool Delete);

    // --- Values of the open key.
    bool ValueExists(const String& Name);
    bool DeleteValue(const String& Name);
    void RenameValue(const String& OldName, const String& NewName);
    void GetValueNames(rtl::TStrings& Strings);
    bool GetDataInfo(const String& Name, TRegDataInfo& Value);
    int GetDataSize(const String& Name);
    TRegDataType GetDataType(const String& Name);
    // As GetDataInfo; answers whether the value is a multi-string value.
    bool GetNewDataInfo(const String& Name, TRegDataInfo& Value);
    bool GetNewDataType(const String& Name);

    void WriteString(const String& Name, const String& Value);
    void WriteExpandString(const String& Name, const String& Value);
    void WriteInteger(const String& Name, int32_t Value);
    void WriteBool(const String& Name, bool Value);
    void WriteFloat(const String& Name, double Value);
    void WriteCurrency(const String& Name, double Value);
    void WriteDateTime(const String& Name, rtl::TDateTime Value);
    void WriteDate(const String& Name, rtl::TDateTime Value);
    void WriteTime(const String& Name, rtl::TDateTime Value);
    void WriteBinaryData(const String& Name, const void* Buffer, uint32_t BufSize);
    // Items joined by zero characters, a zero after the last item, and a final zero; a missing
    // list writes nothing.
    void WriteMULTISZString(const String& Name, const rtl::TStrings* Strings);

    String ReadString(const String& Name);
    String ReadNewString(const String& Name);
    String ReadMULTISZString(const String& Name);
    int64_t ReadInteger(const String& Name);
    bool ReadBool(const String& Name);
    double ReadFloat(const String& Name);
    double ReadCurrency(const String& Name);
    rtl::TDateTime ReadDateTime(const String& Name);
    rtl::TDateTime ReadDate(const String& Name);
    rtl::TDateTime ReadTime(const String& Name);
    int ReadBinaryData(const String& Name, void* Buffer, uint32_t BufSize);
    String ReadBinaryData(const String& Name, uint32_t BufSize);
    int ReadNewBinaryData(const String& Name, void* Buffer, uint32_t BufSize);
    // The bytes of a value under HKEY_CLASSES_ROOT as decimal numbers of at least two digits.
    String RedReadBinaryData(win::HKEY ARootKey, const String& SubKey, const String& ValueName);

    // Values as text, as in registry export files ("dword:", "hex:" with PrefixType).
    String GetDataAsString(const String& ValueName, bool PrefixType = true);
    String GetNewDataAsString(const String& ValueName, bool PrefixType = true);

    // --- Hive files and remote registries: not available here, all answer false.
    bool RegistryConnect(const String& UNCName);
    bool LoadKey(const String& Key, const String& FileName);
    bool UnLoadKey(const String& Key);
    bool RestoreKey(const String& Key, const String& FileName);
    bool ReplaceKey(const String& Key, const String& FileName, const String& BackUpFileName);
    bool SaveKey(const String& Key, const String& FileName);

private:
    win::HKEY GetBaseKey(bool Relative) const;
    void ChangeKey(win::HKEY Value, const String& Path);
    win::HKEY GetKey(const String& Key);
    bool IsRelative(const String& Key) const { return Key.empty() || Key[0] != u'\\'; }
    void PutData(const String& Name, const void* Buffer, uint32_t BufSize, win::DWORD type);
    int GetData(const String& Name, void* Buffer, uint32_t BufSize, win::DWORD& type);
    rtl::Bytes RawValue(const String& Name, win::DWORD& type, bool& found);
    // The value's class type and size, and its system type; false when it cannot be queried.
    bool QueryDataInfo(const String& Name, TRegDataInfo& Value, win::DWORD& type);
    void CopyValues(win::HKEY source, win::HKEY destination);
    // False when some of the tree was not copied.
    bool CopyKeys(win::HKEY source, win::HKEY destination);
    // The key's path from the root, split at "\\" and folded to upper case.
    std::vector<String> FoldedPath(const String& Key) const;
    double ReadEight(const String& Name);
    [[noreturn]] void InvalidType(const String& text) const;

    win::HKEY FCurrentKey = nullptr;
    win::HKEY FRootKey = win::HKEY_CURRENT_USER;
    bool FLazyWrite = true;
    String FCurrentPath;
    bool FCloseRootKey = false;
    win::REGSAM FAccess = win::KEY_ALL_ACCESS;
    uint32_t FnLimitBufferSize = 0;
};

// The mapping of value types: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY; every other
// type reads as rdUnknown.
TRegDataType DataTypeToRegData(win::DWORD type);
win::DWORD RegDataToDataType(TRegDataType type);

} // namespace foundation
