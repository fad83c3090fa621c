/*
 * Wraps the registry API in an object that holds a root key, a current key with its path, and an
 * access mask. OpenKey and OpenKeyReadOnly make a key current through ChangeKey, and the
 * named-value methods then work on it; GetBaseKey decides whether a key name starts from the
 * current key or the root. Readers usually ask for type and size first and fetch afterwards, and
 * InvalidType throws when the type does not fit. Writers go through PutData, which throws on
 * failure. Deleting and copying trees use an explicit stack of WalkLevel entries, and MoveKey
 * combines copying with deletion.
 */
#include "foundation/registry/RegistryClass.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace foundation {

using namespace win;
using rtl::Bytes;

namespace {

constexpr REGSAM QueryAndEnumerate = 0x20009; // read control, query values, enumerate sub-keys
// A key with more entries than this is listed as empty, not in part.
constexpr uint32_t MaxListedNames = 500000;
// Counted in characters, while the next constant is in bytes. A name that does not fit is skipped
// by the listings.
constexpr DWORD NameBufferChars = 2048;
constexpr DWORD NewStringBufferBytes = 2048;

String StripLeadingDelimiter(const String& key)
{
    // Takes off one backslash only; a second one would stay part of the name.
    return !key.empty() && key[0] == u'\\' ? key.substr(1) : key;
}

// Stored text need not end in a zero, so the byte count bounds the scan as well. An odd last byte
// is ignored.
String TextUpToZero(const uint8_t* data, size_t bytes)
{
    const auto* chars = reinterpret_cast<const rtl::Char*>(data);
    size_t count = bytes / 2, length = 0;
    while (length < count && chars[length] != 0) ++length;
    return String(chars, length);
}

// The items of REG_MULTI_SZ data: split at zero characters, the terminating empty item(s) gone.
std::vector<String> MultiItems(const Bytes& data)
{
    // Trailing zeros are cut first, so the list's end marker does not turn into empty items. Data
    // made up of zeros alone gives no items.
    String all(reinterpret_cast<const rtl::Char*>(data.data()), data.size() / 2);
    while (!all.empty() && all.back() == 0) all.pop_back();
    std::vector<String> items;
    if (all.empty()) return items;
    size_t start = 0;
    // An empty item in the middle survives: "a", zero, zero, "b" gives "a", "" and "b".
    for (size_t zero; (zero = all.find(u'\0', start)) != String::npos; start = zero + 1) items.push_back(all.substr(start, zero - start));
    items.push_back(all.substr(start));
    return items;
}

String HexBytes(const Bytes& data)
{
    String out;
    for (size_t i = 0; i < data.size(); ++i) {
        // Commas stand between bytes only, so three bytes get two.
        if (i) out += u',';
        out += rtl::IntToHex(data[i], 2);
    }
    return out;
}

} // namespace

// Types without a name here, REG_MULTI_SZ and REG_QWORD among them, become rdUnknown. Code that
// must tell them apart needs the raw type.
TRegDataType DataTypeToRegData(DWORD type)
{
    switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
    }
}

// Not a full inverse of DataTypeToRegData: REG_QWORD maps to rdUnknown and comes back as REG_NONE.
DWORD RegDataToDataType(TRegDataType type)
{
    switch (type) {
    case rdString: return REG_SZ;
    case rdExpandString: return REG_EXPAND_SZ;
    case rdInteger: return REG_DWORD;
    case rdBinary: return REG_BINARY;
    default: return REG_NONE;
    }
}

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM AAccess)
{
    FAccess = AAccess;
}

TRegistry::~TRegistry()
{
    CloseKey();
    // Only a root obtained by RegistryConnect is closed; a root set by the caller is not owned.
    if (FCloseRootKey) RegCloseKey(FRootKey);
}

void TRegistry::SetRootKey(HKEY value)
{
    // Setting the same root again keeps the current key open.
    if (value == FRootKey) return;
    if (FCloseRootKey) {
        RegCloseKey(FRootKey);
        FCloseRootKey = false;
    }
    FRootKey = value;
    // The current key was opened under the old root, so it goes too.
    CloseKey();
}

HKEY TRegistry::GetBaseKey(bool Relative) const
{
    // With no current key even a relative name starts at the root.
    return FCurrentKey && Relative ? FCurrentKey : FRootKey;
}

// Takes over Value, which CloseKey closes later. Path must not be FCurrentPath itself, because
// CloseKey clears that before the assignment; the callers pass a new string.
void TRegistry::ChangeKey(HKEY Value, const String& Path)
{
    CloseKey();
    FCurrentKey = Value;
    FCurrentPath = Path;
}

void TRegistry::CloseKey()
{
    if (!FCurrentKey) return;
    // Unless lazy writing is on, changes are forced out to disk before the handle goes.
    if (!FLazyWrite) RegFlushKey(FCurrentKey);
    RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
    FCurrentPath.clear();
}

// Opens with the object's access mask and leaves the current key alone. The caller must close the
// handle; null stands for failure of any kind.
HKEY TRegistry::GetKey(const String& Key)
{
    HKEY result = nullptr;
    if (RegOpenKeyEx(GetBaseKey(IsRelative(Key)), StripLeadingDelimiter(Key), 0, FAccess, &result) != ERROR_SUCCESS) return nullptr;
    return result;
}

bool TRegistry::OpenKey(const String& Key, bool CanCreate)
{
    const bool relative = IsRelative(Key);
    const String s = StripLeadingDelimiter(Key);
    HKEY result = nullptr;
    // An empty name means the base key itself, which is opened even if creating is allowed.
    LSTATUS status = CanCreate && !s.empty()
                         ? RegCreateKeyEx(GetBaseKey(relative), s, 0, u"", REG_OPTION_NON_VOLATILE, FAccess, nullptr, &result, nullptr)
                         : RegOpenKeyEx(GetBaseKey(relative), s, 0, FAccess, &result);
    if (status != ERROR_SUCCESS) return false;
    // A relative name extends the path: with "Software" current, "A" gives "Software\A". Any other
    // name replaces it. This point is reached only after a successful open, so a failure leaves
    // the old key current.
    ChangeKey(result, relative && FCurrentKey ? FCurrentPath + u"\\" + s : s);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const String& Key)
{
    const bool relative = IsRelative(Key);
    const String s = StripLeadingDelimiter(Key);
    // The choice of 32-bit or 64-bit registry view is kept across the attempts.
    const REGSAM view = FAccess & KEY_WOW64_RES;
    // Goes from the widest read rights to the narrowest and stops at the first set the key grants.
    for (REGSAM rights : {KEY_READ, QueryAndEnumerate, KEY_QUERY_VALUE}) {
        HKEY result = nullptr;
        if (RegOpenKeyEx(GetBaseKey(relative), s, 0, rights | view, &result) != ERROR_SUCCESS) continue;
        // The rights that worked stay with the object, so later GetKey and OpenKey calls ask for
        // these and not for the mask it was built with.
        FAccess = rights | view;
        ChangeKey(result, relative && FCurrentKey ? FCurrentPath + u"\\" + s : s);
        return true;
    }
    return false;
}

bool TRegistry::CreateKey(const String& Key)
{
    HKEY result = nullptr;
    // Succeeds for a key that already exists as well. The handle is closed again, so the current
    // key does not change; failure is reported by the exception, not by the result.
    if (RegCreateKeyEx(GetBaseKey(IsRelative(Key)), StripLeadingDelimiter(Key), 0, u"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &result, nullptr) != ERROR_SUCCESS)
        throw ERegistryException(u"Failed to create key " + Key);
    RegCloseKey(result);
    return true;
}

namespace {

// How far below a key the tree walks (delete, copy, move) go, as deep as the platform's registry
// lets keys nest. A deeper tree (only a crafted hive has one) is left where it goes deeper.
constexpr size_t MaxKeyTreeDepth = 512;

// One key of a tree walk: its handle, the sub-keys still to visit and its name in its parent.
struct WalkLevel {
    HKEY key = nullptr;
    DWORD count = 0;   // sub-keys
    DWORD maxName = 0; // longest sub-key name
    DWORD next = 0;    // sub-keys visited
    String name;
};

WalkLevel WalkLevelOf(HKEY key, String name)
{
    WalkLevel level;
    level.key = key;
    level.name = std::move(name);
    // If the query fails, the key counts as having no sub-keys and the walk goes past it.
    if (RegQueryInfoKey(key, nullptr, nullptr, nullptr, &level.count, &level.maxName, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != ERROR_SUCCESS)
        level.count = 0;
    return level;
}

bool SubKeyName(const WalkLevel& level, DWORD index, String& name)
{
    // The reported longest name leaves out the terminating zero, so one more character is needed.
    // On success cch holds the length without it.
    std::vector<rtl::Char> buffer(size_t(level.maxName) + 1);
    DWORD cch = DWORD(buffer.size());
    if (RegEnumKeyEx(level.key, index, buffer.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    name.assign(buffer.data(), cch);
    return true;
}

} // namespace

bool TRegistry::DeleteKey(const String& Key)
{
    const bool relative = IsRelative(Key);
    const String s = StripLeadingDelimiter(Key);
    const HKEY base = GetBaseKey(relative);
    const REGSAM view = FAccess & KEY_WOW64_RES;
    // A key that cannot be opened skips the walk and goes straight to the single delete at the
    // end.
    if (HKEY doomed = GetKey(Key)) {
        // The sub-keys go first, each key's from the last down. The walk keeps its own stack, so
        // a deep tree cannot exhaust the thread's; below MaxKeyTreeDepth nothing goes, and the
        // keys above stay with it.
        std::vector<WalkLevel> levels;
        levels.push_back(WalkLevelOf(doomed, {}));
        while (!levels.empty()) {
            // This reference is dead once levels grows, so nothing may use it after the push_back
            // below.
            WalkLevel& top = levels.back();
            if (top.next == top.count) {
                // Handle and name are moved out before the level is popped, because both are still
                // needed.
                WalkLevel done = std::move(top);
                levels.pop_back();
                RegCloseKey(done.key);
                // The handle is closed first and the key then removed through its parent. The
                // first level has no parent here; the final call deletes it.
                if (!levels.empty()) RegDeleteKeyEx(levels.back().key, done.name, view, 0);
                continue;
            }
            // With three sub-keys the indexes are 2, 1, 0. Going down keeps the remaining indexes
            // valid, since removing a later key does not shift the earlier ones. The count moves
            // on here, so a skipped key is not tried again.
            const DWORD index = top.count - ++top.next;
            String name;
            if (!SubKeyName(top, index, name) || levels.size() > MaxKeyTreeDepth) continue;
            HKEY child = nullptr;
            // A sub-key that cannot be opened is passed over; if it stays, deleting its parent
            // fails too, since a key with sub-keys is not removed.
            if (RegOpenKeyEx(top.key, name, 0, FAccess, &child) != ERROR_SUCCESS) continue;
            levels.push_back(WalkLevelOf(child, std::move(name)));
        }
    }
    // Only this last delete sets the result, so the answer is false when something below was left
    // over.
    return RegDeleteKeyEx(base, s, view, 0) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const String& Key)
{
    // Read rights stand in for the object's own for one call, so a key that may be read but not
    // written still counts as existing. The view bits stay, and the old mask is restored before
    // any return.
    const REGSAM saved = FAccess;
    FAccess = QueryAndEnumerate | (saved & KEY_WOW64_RES);
    HKEY key = GetKey(Key);
    FAccess = saved;
    if (!key) return false;
    RegCloseKey(key);
    return true;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& Value)
{
    // Cleared first, so a failed query leaves zeros and no old figures.
    Value = TRegKeyInfo{};
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValue = 0, maxData = 0;
    if (RegQueryInfoKey(FCurrentKey, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValue, &maxData, nullptr,
                        &Value.FileTime) != ERROR_SUCCESS)
        return false;
    Value.NumSubKeys = subKeys;
    Value.MaxSubKeyLen = maxSubKey;
    Value.NumValues = values;
    Value.MaxValueLen = maxValue;
    Value.MaxDataLen = maxData;
    return true;
}

bool TRegistry::HasSubKeys()
{
    TRegKeyInfo info;
    return GetKeyInfo(info) && info.NumSubKeys > 0;
}

void TRegistry::GetKeyNames(rtl::TStrings& Strings)
{
    // Done before the query, so a failure gives an empty list.
    Strings.Clear();
    TRegKeyInfo info;
    if (!GetKeyInfo(info) || info.NumSubKeys > MaxListedNames) return;
    std::vector<rtl::Char> name(NameBufferChars);
    for (uint32_t i = 0; i < info.NumSubKeys; ++i) {
        // Set anew each time, because the call replaces it with the length of the name it found.
        DWORD cch = NameBufferChars;
        // One unreadable name is left out and the listing goes on.
        if (RegEnumKeyEx(FCurrentKey, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        String entry(name.data(), cch);
        // The branch with the 32-bit view is hidden from callers, whatever the case of its name.
        if (rtl::AnsiSameText(rtl::Trim(entry), u"wow6432node")) continue;
        Strings.Add(entry);
    }
}

void TRegistry::GetValueNames(rtl::TStrings& Strings)
{
    Strings.Clear();
    TRegKeyInfo info;
    // Same rules as GetKeyNames: an oversized key gives an empty list, and single failures are
    // skipped.
    if (!GetKeyInfo(info) || info.NumValues > MaxListedNames) return;
    std::vector<rtl::Char> name(NameBufferChars);
    for (uint32_t i = 0; i < info.NumValues; ++i) {
        DWORD cch = NameBufferChars;
        if (RegEnumValue(FCurrentKey, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        Strings.Add(String(name.data(), cch));
    }
}

bool TRegistry::ValueExists(const String& Name)
{
    TRegDataInfo info;
    return GetDataInfo(Name, info);
}

bool TRegistry::DeleteValue(const String& Name)
{
    return RegDeleteValue(FCurrentKey, Name) == ERROR_SUCCESS;
}

// Asks for type and size without fetching data. The raw type comes back beside the mapped one
// because rdUnknown covers several registry types.
bool TRegistry::QueryDataInfo(const String& Name, TRegDataInfo& Value, DWORD& type)
{
    Value = TRegDataInfo{};
    type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(FCurrentKey, Name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    Value.RegData = DataTypeToRegData(type);
    Value.DataSize = size;
    return true;
}

bool TRegistry::GetDataInfo(const String& Name, TRegDataInfo& Value)
{
    DWORD type = 0;
    return QueryDataInfo(Name, Value, type);
}

int TRegistry::GetDataSize(const String& Name)
{
    TRegDataInfo info;
    // -1 means no such value; 0 is a value that exists with no data.
    return GetDataInfo(Name, info) ? int(info.DataSize) : -1;
}

TRegDataType TRegistry::GetDataType(const String& Name)
{
    TRegDataInfo info;
    return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetNewDataInfo(const String& Name, TRegDataInfo& Value)
{
    DWORD type = 0;
    // Value is filled in even when the answer is false because the type is another one.
    return QueryDataInfo(Name, Value, type) && type == REG_MULTI_SZ;
}

bool TRegistry::GetNewDataType(const String& Name)
{
    TRegDataInfo info;
    return GetNewDataInfo(Name, info);
}

// --- Raw data -----------------------------------------------------------------------------------

void TRegistry::PutData(const String& Name, const void* Buffer, uint32_t BufSize, DWORD type)
{
    // The buffer is stored as it is under the given type. Text must therefore bring its own
    // terminating zero, and BufSize is in bytes.
    if (RegSetValueEx(FCurrentKey, Name, 0, type, static_cast<const BYTE*>(Buffer), BufSize) != ERROR_SUCCESS)
        throw ERegistryException(u"Failed to set data for '" + Name + u"'");
}

int TRegistry::GetData(const String& Name, void* Buffer, uint32_t BufSize, DWORD& type)
{
    // Goes in as the capacity and comes back as the bytes stored. A buffer that is too small also
    // ends in the exception.
    DWORD size = BufSize;
    if (RegQueryValueEx(FCurrentKey, Name, nullptr, &type, static_cast<BYTE*>(Buffer), &size) != ERROR_SUCCESS)
        throw ERegistryException(u"Failed to get data for '" + Name + u"'");
    return int(size);
}

// Measures, then fetches. A missing value is no error and is reported through found; a value that
// grows between the two calls makes GetData throw, and one that shrinks is cut to its new size.
Bytes TRegistry::RawValue(const String& Name, DWORD& type, bool& found)
{
    DWORD size = 0;
    found = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (!found) return {};
    Bytes data(size);
    size = GetData(Name, data.data(), DWORD(data.size()), type);
    data.resize(size);
    return data;
}

void TRegistry::InvalidType(const String& text) const
{
    // Does not return, so callers put no code behind it for the failed case.
    throw ERegistryException(u"Invalid data type for '" + text + u"'");
}

// --- Writes -------------------------------------------------------------------------------------

void TRegistry::WriteString(const String& Name, const String& Value)
{
    // The zero belongs to the stored data: "ab" takes 6 bytes.
    const String z = Value + u'\0';
    PutData(Name, z.data(), uint32_t(rtl::ByteLength(z)), REG_SZ);
}

void TRegistry::WriteExpandString(const String& Name, const String& Value)
{
    const String z = Value + u'\0';
    PutData(Name, z.data(), uint32_t(rtl::ByteLength(z)), REG_EXPAND_SZ);
}

void TRegistry::WriteInteger(const String& Name, int32_t Value)
{
    PutData(Name, &Value, 4, REG_DWORD);
}

void TRegistry::WriteBool(const String& Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

void TRegistry::WriteFloat(const String& Name, double Value)
{
    PutData(Name, &Value, 8, REG_BINARY);
}

// Half a unit is added away from zero before the cast cuts the fraction: 1.23456 gives 12345.6 +
// 0.5, is stored as 12346 and reads back as 1.2346.
void TRegistry::WriteCurrency(const String& Name, double Value)
{
    // The class library's currency: a 64-bit integer of ten-thousandths.
    const int64_t scaled = int64_t(Value * 10000.0 + (Value < 0 ? -0.5 : 0.5));
    PutData(Name, &scaled, 8, REG_BINARY);
}

// Dates and times are stored as their plain 8-byte number, the form ReadEight expects.
void TRegistry::WriteDateTime(const String& Name, rtl::TDateTime Value) { WriteFloat(Name, Value); }
void TRegistry::WriteDate(const String& Name, rtl::TDateTime Value) { WriteFloat(Name, Value); }
void TRegistry::WriteTime(const String& Name, rtl::TDateTime Value) { WriteFloat(Name, Value); }

void TRegistry::WriteBinaryData(const String& Name, const void* Buffer, uint32_t BufSize)
{
    PutData(Name, Buffer, BufSize, REG_BINARY);
}

void TRegistry::WriteMULTISZString(const String& Name, const rtl::TStrings* Strings)
{
    // Without a list the stored value stays as it was.
    if (!Strings) return;
    String joined;
    for (int i = 0; i < Strings->Count(); ++i) {
        joined += Strings->Get(i);
        joined += u'\0';
    }
    // Closes the list: "a" and "b" become a, zero, b, zero, zero, which is 10 bytes. An empty list
    // is stored as a single zero character.
    joined += u'\0';
    PutData(Name, joined.data(), uint32_t(rtl::ByteLength(joined)), REG_MULTI_SZ);
}

// --- Reads --------------------------------------------------------------------------------------

String TRegistry::ReadString(const String& Name)
{
    TRegDataInfo info;
    // Missing and empty values both read as empty text; the exceptions are kept for a failed fetch
    // or a wrong type.
    if (!GetDataInfo(Name, info) || info.DataSize == 0) return {};
    // A cap that is set takes the place of the measured size, so a larger value is not loaded. The
    // two extra bytes give room for one more character.
    const uint32_t bufferSize = (FnLimitBufferSize ? FnLimitBufferSize : info.DataSize) + 2;
    Bytes buffer(bufferSize, 0);
    DWORD size = bufferSize, type = 0;
    LSTATUS status = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) return {}; // larger than the cap
    if (status != ERROR_SUCCESS) throw ERegistryException(u"Failed to get data for '" + Name + u"'");
    const TRegDataType data = DataTypeToRegData(type);
    // Checks the type that came with the data, not the one from the earlier query, as the value
    // may have changed since.
    if (data != rdString && data != rdExpandString) InvalidType(Name);
    return TextUpToZero(buffer.data(), size);
}

String TRegistry::ReadNewString(const String& Name)
{
    TRegDataInfo info;
    if (!GetDataInfo(Name, info) || info.DataSize == 0) return {};
    Bytes buffer(NewStringBufferBytes, 0);
    DWORD size = NewStringBufferBytes, type = 0;
    LSTATUS status = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, buffer.data(), &size);
    // Text beyond the fixed 2048 bytes reads as empty.
    if (status == ERROR_MORE_DATA) return {};
    if (status != ERROR_SUCCESS) throw ERegistryException(u"Failed to get data for '" + Name + u"'");
    if (type == REG_MULTI_SZ) {
        buffer.resize(size);
        // The items "a" and "b" come out as "a#0b", with the two characters # and 0 between them.
        return rtl::JoinStrings(MultiItems(buffer), u"#0");
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) InvalidType(Name);
    return TextUpToZero(buffer.data(), size);
}

String TRegistry::ReadMULTISZString(const String& Name)
{
    DWORD type = 0;
    bool found = false;
    Bytes data = RawValue(Name, type, found);
    // A value of another type gives empty text here, where ReadString would throw.
    if (!found || type != REG_MULTI_SZ) return {};
    String out;
    // The last item gets its carriage return too: "a" and "b" give "a\rb\r".
    for (const String& item : MultiItems(data)) out += item + u'\r';
    return out;
}

int64_t TRegistry::ReadInteger(const String& Name)
{
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, nullptr, &size);
    // A missing value throws, unlike in ReadString, so callers that accept absence should ask
    // ValueExists first.
    if (status != ERROR_SUCCESS) InvalidType(Name + u"_query Info failed" + rtl::IntToStr(status));
    if (type == REG_DWORD) {
        // Read as signed: 32 set bits come back as -1, not 4294967295.
        int32_t value = 0;
        DWORD cb = 4;
        status = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
        // Also catches a value whose size is no longer the one its type calls for.
        if (status != ERROR_SUCCESS || cb != 4) InvalidType(Name + u"_GetDWORD failed" + rtl::IntToStr(status));
        return value;
    }
    if (type == REG_QWORD) {
        int64_t value = 0;
        DWORD cb = 8;
        status = RegQueryValueEx(FCurrentKey, Name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
        if (status != ERROR_SUCCESS || cb != 8) InvalidType(Name + u"_GetQDWORD failed" + rtl::IntToStr(status));
        return value;
    }
    InvalidType(Name + u"_type failed" + rtl::IntToStr(type));
}

bool TRegistry::ReadBool(const String& Name)
{
    // Any number other than 0 is true; a missing value throws, as in ReadInteger.
    return ReadInteger(Name) != 0;
}

double TRegistry::ReadEight(const String& Name)
{
    TRegDataInfo info;
    // Exactly eight bytes are required. Unknown types pass as well, so a number stored as
    // REG_QWORD is taken bit for bit.
    if (!GetDataInfo(Name, info) || (info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize != 8) InvalidType(Name);
    uint8_t bytes[8];
    DWORD type = 0;
    // The value may have changed since it was measured, so the length is checked again.
    if (GetData(Name, bytes, 8, type) != 8) InvalidType(Name);
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

double TRegistry::ReadFloat(const String& Name) { return ReadEight(Name); }

double TRegistry::ReadCurrency(const String& Name)
{
    // The double is only a carrier for the eight bytes. Its bits are copied back into the integer
    // WriteCurrency stored, so 12346 gives 1.2346.
    double raw = ReadEight(Name);
    int64_t scaled;
    std::memcpy(&scaled, &raw, 8);
    return double(scaled) / 10000.0;
}

rtl::TDateTime TRegistry::ReadDateTime(const String& Name) { return ReadEight(Name); }
rtl::TDateTime TRegistry::ReadDate(const String& Name) { return ReadEight(Name); }
rtl::TDateTime TRegistry::ReadTime(const String& Name) { return ReadEight(Name); }

int TRegistry::ReadBinaryData(const String& Name, void* Buffer, uint32_t BufSize)
{
    TRegDataInfo info;
    // A missing value gives 0 bytes, while a wrong type or a buffer that is too small throws.
    if (!GetDataInfo(Name, info)) return 0;
    if ((info.RegData != rdBinary && info.RegData != rdUnknown) || BufSize < info.DataSize) InvalidType(Name);
    DWORD type = 0;
    return GetData(Name, Buffer, BufSize, type);
}

int TRegistry::ReadNewBinaryData(const String& Name, void* Buffer, uint32_t BufSize)
{
    TRegDataInfo info;
    if (!GetDataInfo(Name, info)) return 0;
    // Same as ReadBinaryData but without the type check, so text and numbers can be fetched raw
    // too.
    if (BufSize < info.DataSize) InvalidType(Name);
    DWORD type = 0;
    return GetData(Name, Buffer, BufSize, type);
}

String TRegistry::ReadBinaryData(const String& Name, uint32_t BufSize)
{
    TRegDataInfo info;
    if (!GetDataInfo(Name, info)) return {};
    if ((info.RegData != rdBinary && info.RegData != rdUnknown) || BufSize < info.DataSize) InvalidType(Name);
    Bytes buffer(BufSize, 0);
    DWORD type = 0;
    const int size = GetData(Name, buffer.data(), BufSize, type);
    // The text runs to the first zero character, but never past the buffer.
    return TextUpToZero(buffer.data(), size_t(size));
}

String TRegistry::RedReadBinaryData(HKEY, const String& SubKey, const String& ValueName)
{
    // Works on an object of its own, whose destructor closes the key on every way out.
    TRegistry classes;
    classes.SetRootKey(HKEY_CLASSES_ROOT);
    if (!classes.OpenKeyReadOnly(SubKey)) return {};
    DWORD type = 0;
    bool found = false;
    Bytes data;
    // RawValue reports a missing value through found but throws when the fetch itself fails; here
    // both end in an empty text.
    try {
        data = classes.RawValue(ValueName, type, found);
    } catch (const ERegistryException&) {
        return {};
    }
    String out;
    // Bytes are written in decimal with at least two digits and no separator: 5, 200, 10 gives
    // "0520010".
    for (uint8_t b : data) out += b < 10 ? u"0" + rtl::IntToStr(b) : rtl::IntToStr(b);
    return out;
}

// --- Text forms ---------------------------------------------------------------------------------

String TRegistry::GetDataAsString(const String& ValueName, bool PrefixType)
{
    TRegDataInfo info;
    // No value or no data gives empty text, without a type prefix even when one was asked for.
    if (!GetDataInfo(ValueName, info) || info.DataSize == 0) return {};
    switch (info.RegData) {
    case rdString:
    case rdExpandString: return ReadString(ValueName);
    case rdInteger: {
        // ReadInteger may give a negative number: -1 is shown as "-1" without the prefix, and with
        // it as the eight digits of its 32 bits.
        const int64_t value = ReadInteger(ValueName);
        // Export files carry the value's 32 bits as eight digits.
        return PrefixType ? u"dword:" + rtl::IntToHex(uint32_t(value), 8) : rtl::IntToStr(value);
    }
    default: {
        DWORD type = 0;
        bool found = false;
        // Whatever is neither text nor a 32-bit number is shown as bytes, lists and 64-bit numbers
        // included.
        const String hex = HexBytes(RawValue(ValueName, type, found));
        return PrefixType ? u"hex:" + hex : hex;
    }
    }
}

String TRegistry::GetNewDataAsString(const String& ValueName, bool PrefixType)
{
    // Expandable strings are given as bytes, terminating zero included if stored, where
    // GetDataAsString would give their text. Other types follow its rules.
    if (GetDataType(ValueName) == rdExpandString) {
        DWORD type = 0;
        bool found = false;
        const String hex = HexBytes(RawValue(ValueName, type, found));
        if (!found || hex.empty()) return {};
        return PrefixType ? u"hex:" + hex : hex;
    }
    return GetDataAsString(ValueName, PrefixType);
}

// --- Moving and renaming ------------------------------------------------------------------------

void TRegistry::CopyValues(HKEY source, HKEY destination)
{
    DWORD values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKey(source, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &maxName, &maxData, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return;
    auto copyOne = [&](const String& name, DWORD type, const Bytes& data) {
        // The class's own type mapping: types it has no name for arrive untyped.
        RegSetValueEx(destination, name, 0, RegDataToDataType(DataTypeToRegData(type)), data.data(), DWORD(data.size()));
    };
    {
        // The default value has an empty name and is copied here; the loop below passes over empty
        // names, so it is not written twice.
        DWORD type = 0, size = 0;
        if (RegQueryValueEx(source, u"", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            Bytes data(size);
            if (RegQueryValueEx(source, u"", nullptr, &type, data.data(), &size) == ERROR_SUCCESS) copyOne(u"", type, data);
        }
    }
    // Both buffers are sized for the largest entry in the key, so one pair serves the whole loop.
    std::vector<rtl::Char> name(maxName + 1);
    Bytes data(maxData);
    for (DWORD i = 0; i < values; ++i) {
        // The enumeration overwrites both lengths, so they start from the full capacity each time.
        DWORD cch = DWORD(name.size()), size = DWORD(data.size()), type = 0;
        if (RegEnumValue(source, i, name.data(), &cch, nullptr, &type, data.data(), &size) != ERROR_SUCCESS || cch == 0) continue;
        copyOne(String(name.data(), cch), type, Bytes(data.begin(), data.begin() + size));
    }
}

bool TRegistry::CopyKeys(HKEY source, HKEY destination)
{
    // Its own stack, as DeleteKey's; `to` holds the copy of each level's key.
    struct CopyLevel {
        WalkLevel from;
        HKEY to;
    };
    // Turns false as soon as one sub-key is skipped; the walk still goes on and copies what it
    // can.
    bool complete = true;
    std::vector<CopyLevel> levels;
    levels.push_back({WalkLevelOf(source, {}), destination});
    while (!levels.empty()) {
        // Not to be used after the push_back at the end of the loop, which may move the entries.
        CopyLevel& top = levels.back();
        if (top.from.next == top.from.count) {
            if (levels.size() > 1) { // the caller's own handles stay open
                RegCloseKey(top.from.key);
                RegCloseKey(top.to);
            }
            levels.pop_back();
            continue;
        }
        String name;
        // Counts upwards, as the source is not changed during the walk. The index moves on even
        // when the name cannot be read, so the loop ends.
        if (!SubKeyName(top.from, top.from.next++, name)) {
            complete = false;
            continue;
        }
        if (levels.size() > MaxKeyTreeDepth) {
            complete = false;
            continue;
        }
        HKEY from = nullptr, to = nullptr;
        // Reading is enough for the source; the copy below is opened with the object's own rights.
        if (RegOpenKeyEx(top.from.key, name, 0, KEY_READ | (FAccess & KEY_WOW64_RES), &from) != ERROR_SUCCESS) {
            complete = false;
            continue;
        }
        if (RegCreateKeyEx(top.to, name, 0, u"", REG_OPTION_NON_VOLATILE, FAccess, nullptr, &to, nullptr) != ERROR_SUCCESS) {
            // Not on the stack yet, so the cleanup above would not close it.
            RegCloseKey(from);
            complete = false;
            continue;
        }
        // Covers the sub-keys only; the values of the top key are the caller's job, as MoveKey
        // shows.
        CopyValues(from, to);
        levels.push_back({WalkLevelOf(from, std::move(name)), to});
    }
    return complete;
}

std::vector<String> TRegistry::FoldedPath(const String& Key) const
{
    const String s = StripLeadingDelimiter(Key);
    // Two names can be compared only as full paths, so a relative one is put behind the current
    // path.
    const String full = IsRelative(Key) && FCurrentKey ? FCurrentPath + u"\\" + s : s;
    std::vector<String> parts;
    for (const String& part : rtl::SplitString(full, u"\\"))
        if (!part.empty()) parts.push_back(rtl::AnsiUpperCase(part));
    // Upper case and dropped empty parts make "a\b\" equal to "A\B", since the registry ignores
    // case in key names.
    return parts;
}

void TRegistry::MoveKey(const String& OldName, const String& NewName, bool Delete)
{
    // An existing destination is left alone, so two trees are not merged. The caller is not told
    // that nothing happened.
    if (!KeyExists(OldName) || KeyExists(NewName)) return;
    // A destination inside the source would be copied into itself without end.
    const std::vector<String> from = FoldedPath(OldName), to = FoldedPath(NewName);
    // Compared part by part: A\B into A\B\C is refused, while A\BC is allowed although its text
    // begins the same.
    if (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin())) return;
    HKEY source = GetKey(OldName);
    if (!source) return;
    try {
        // May throw, and the source handle has no owner that would close it.
        CreateKey(NewName);
    } catch (...) {
        RegCloseKey(source);
        throw;
    }
    bool copied = false;
    if (HKEY destination = GetKey(NewName)) {
        // CopyKeys leaves out the top key's own values, so they are copied here first.
        CopyValues(source, destination);
        copied = CopyKeys(source, destination);
        RegCloseKey(destination);
    }
    RegCloseKey(source);
    // A tree that was not copied whole (too deep, or a key that could not be read) keeps its
    // source: moving it would lose what the copy lacks.
    if (Delete && copied) DeleteKey(OldName);
}

void TRegistry::RenameValue(const String& OldName, const String& NewName)
{
    // A value that already has the new name is not overwritten; the old one then stays as well.
    if (ValueExists(NewName)) return;
    DWORD type = 0;
    bool found = false;
    Bytes data = RawValue(OldName, type, found);
    // A value without data is not renamed and keeps its old name.
    if (!found || data.empty()) return;
    // Write the new value before the old one goes, so a failed write loses nothing.
    PutData(NewName, data.data(), uint32_t(data.size()), RegDataToDataType(DataTypeToRegData(type)));
    DeleteValue(OldName);
}

// --- Hive files ---------------------------------------------------------------------------------

bool TRegistry::RegistryConnect(const String& UNCName)
{
    HKEY remote = nullptr;
    if (RegConnectRegistry(UNCName, FRootKey, &remote) != ERROR_SUCCESS) return false;
    // Closes an earlier remote root and clears the owner flag, so the flag must be set after this
    // call.
    SetRootKey(remote);
    FCloseRootKey = true;
    return true;
}

bool TRegistry::LoadKey(const String& Key, const String& FileName)
{
    // Goes under the root key, even when another key is current.
    return RegLoadKey(FRootKey, StripLeadingDelimiter(Key), FileName) == ERROR_SUCCESS;
}

bool TRegistry::UnLoadKey(const String& Key)
{
    return RegUnLoadKey(FRootKey, StripLeadingDelimiter(Key)) == ERROR_SUCCESS;
}

bool TRegistry::RestoreKey(const String& Key, const String& FileName)
{
    // The handle is opened for this one call and closed again, so the current key is not touched.
    HKEY key = GetKey(Key);
    if (!key) return false;
    const bool ok = RegRestoreKey(key, FileName, 0) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool TRegistry::ReplaceKey(const String& Key, const String& FileName, const String& BackUpFileName)
{
    return RegReplaceKey(GetBaseKey(IsRelative(Key)), StripLeadingDelimiter(Key), FileName, BackUpFileName) == ERROR_SUCCESS;
}

bool TRegistry::SaveKey(const String& Key, const String& FileName)
{
    // Saves the named key through a temporary handle, so it need not be the current one.
    HKEY key = GetKey(Key);
    if (!key) return false;
    const bool ok = RegSaveKey(key, FileName, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

} // namespace foundation
