#pragma once
// The registry: a tree of keys with typed values per hive, reached through the calls the
// system's code makes (RegOpenKeyEx, RegCreateKeyEx, RegQueryValueEx, RegSetValueEx, the
// enumerations and deletions) with Windows' numeric constants and error codes.
//
// Each hive is one SQLite database, so several processes can use it at once (WAL journal, busy
// time-out, one transaction per call: a reader sees a write whole or not at all, and a process
// killed in mid-write leaves the previous value). Key and value names compare without regard to
// case and keep the spelling they were created with.
//
// Hives:
// - HKEY_CURRENT_USER: "HKEY_CURRENT_USER.db" in $TSL_REGISTRY_DIR, else in
//   $XDG_DATA_HOME/Vexa/registry (~/.local/share when XDG_DATA_HOME is unset).
// - HKEY_LOCAL_MACHINE: "HKEY_LOCAL_MACHINE.db" in $TSL_REGISTRY_MACHINE_DIR, else
//   /var/lib/vexa/registry. The program may read it, never write it (ERROR_ACCESS_DENIED);
//   a missing file is an empty hive.
// - HKEY_CLASSES_ROOT: the machine hive's "SOFTWARE\Classes" (read only as well).
// Under HKEY_LOCAL_MACHINE\SOFTWARE the 32-bit view (KEY_WOW64_32KEY) sees the sub-tree
// "Wow6432Node"; the default and the 64-bit view see the tree itself.

#include "platform/rtl/String.h"
#include "platform/win/base/WinTypes.h"

#include <cstdint>

namespace win {

using LSTATUS = long;
using REGSAM = DWORD;
using HKEY = struct RegKeyObject*;

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

inline HKEY PredefinedKey(uint32_t value) { return reinterpret_cast<HKEY>(uintptr_t(value)); }
inline const HKEY HKEY_CLASSES_ROOT = PredefinedKey(0x80000000u);
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001u);
inline const HKEY HKEY_LOCAL_MACHINE = PredefinedKey(0x80000002u);
inline const HKEY HKEY_USERS = PredefinedKey(0x80000003u);

// Error codes.
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_BADKEY = 1010;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights and view bits.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_WOW64_RES = 0x0300;
constexpr REGSAM DELETE_RIGHT = 0x00010000; // DELETE
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths use "\" between names; an empty path is the key itself. A name (of a value) that
// is empty is the key's default value.
LSTATUS RegOpenKeyEx(HKEY hKey, rtl::StringView lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LSTATUS RegCreateKeyEx(HKEY hKey, rtl::StringView lpSubKey, DWORD Reserved, rtl::StringView lpClass, DWORD dwOptions,
                       REGSAM samDesired, void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegFlushKey(HKEY hKey);

// Data sizes are in bytes. With lpData null only the type and size are given; a buffer smaller
// than the data gives ERROR_MORE_DATA with the size needed.
LSTATUS RegQueryValueEx(HKEY hKey, rtl::StringView lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
LSTATUS RegSetValueEx(HKEY hKey, rtl::StringView lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LSTATUS RegDeleteValue(HKEY hKey, rtl::StringView lpValueName);

// Only a key without sub-keys can be deleted (ERROR_ACCESS_DENIED otherwise, as Windows does).
LSTATUS RegDeleteKey(HKEY hKey, rtl::StringView lpSubKey);
LSTATUS RegDeleteKeyEx(HKEY hKey, rtl::StringView lpSubKey, REGSAM samDesired, DWORD Reserved);

// Sub-keys are enumerated in name order (without case), values in the order of creation. Name
// buffer sizes are in characters, including the terminating zero that is written.
LSTATUS RegEnumKeyEx(HKEY hKey, DWORD dwIndex, rtl::Char* lpName, DWORD* lpcchName, DWORD* lpReserved, rtl::Char* lpClass,
                     DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumValue(HKEY hKey, DWORD dwIndex, rtl::Char* lpValueName, DWORD* lpcchValueName, DWORD* lpReserved, DWORD* lpType,
                     BYTE* lpData, DWORD* lpcbData);
// Lengths in characters without the terminating zero; MaxValueLen in bytes.
LSTATUS RegQueryInfoKey(HKEY hKey, rtl::Char* lpClass, DWORD* lpcchClass, DWORD* lpReserved, DWORD* lpcSubKeys,
                        DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen,
                        DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// Remote registries and hive files do not exist here: ERROR_CALL_NOT_IMPLEMENTED.
LSTATUS RegConnectRegistry(rtl::StringView lpMachineName, HKEY hKey, HKEY* phkResult);
LSTATUS RegLoadKey(HKEY hKey, rtl::StringView lpSubKey, rtl::StringView lpFile);
LSTATUS RegUnLoadKey(HKEY hKey, rtl::StringView lpSubKey);
LSTATUS RegRestoreKey(HKEY hKey, rtl::StringView lpFile, DWORD dwFlags);
LSTATUS RegReplaceKey(HKEY hKey, rtl::StringView lpSubKey, rtl::StringView lpNewFile, rtl::StringView lpOldFile);
LSTATUS RegSaveKey(HKEY hKey, rtl::StringView lpFile, void* lpSecurityAttributes);

// Closes every hive database of this process (the next call opens them again, following the
// environment, so tests can switch folders). A process that ends by _exit calls it first: the last
// connection to close folds the hive's log back into its database and removes the log.
void RegCloseHives();

// --- Set-up of the store (installers and tests, never the program's own code) --------------------

// Lets this process write the machine hive (an installer's right).
void RegSetMachineHiveWritable(bool writable);
// Limits the rights any opener of the key is granted (its access list): opening it with rights
// outside `allowed` gives ERROR_ACCESS_DENIED.
LSTATUS RegSetKeyAllowedRights(HKEY hKey, REGSAM allowed);

} // namespace win
