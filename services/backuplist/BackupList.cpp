/*
 * Finds the hosts to try for a service in a JSON list document that is downloaded from mirror
 * addresses and kept in a cache file. GetBakBaseUrlList runs the whole path: a fresh cache file,
 * then each address in turn, then a cache file of any age, and last a local test document that
 * overrides them. ParserSyscfg settles the country from locales, test settings or an IP lookup,
 * and BakListHosts picks the hosts for it. The addresses are shared under urlsLock and also
 * determine the cache file's name, so new addresses mean another cache file.
 */
#include "services/backuplist/BackupList.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/crypto/Md5.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/http/Gzip.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/scrambler/Scrambler.h"
#include "services/config/CappedStream.h"
#include "services/config/ServiceSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace services {

using packs::TJsonValue;

namespace {

// Limits both the list cache file and the country code kept in the registry.
constexpr double CacheLifetimeDays = 7.0; // 604800 seconds
const String RegistryKey = u"SOFTWARE\\Vexa";

// Guards listUrls. It is held just to copy the list in or out, not during downloads.
std::mutex urlsLock;
std::vector<String> listUrls;

std::vector<String> productUrls(const String& name)
{
    const TServiceSettings s = ServiceSettings();
    return {u"https://" + s.MirrorHostA + u"/myfilelist/" + name, u"https://" + s.MirrorHostB + u"/myfilelist/" + name};
}

// The list addresses as the unit starts with them: the generic pair.
struct InitialUrls {
    // Runs during static initialisation. It must stay below listUrls, since statics of one file
    // are constructed in order and the vector has to exist before it is filled.
    InitialUrls() { listUrls = productUrls(u"list"); }
} initialUrls;

String trimmedText(const TJsonValue& v) { return v.is_string() ? rtl::Trim(rtl::Utf8ToString(v.get<std::string>())) : String(); }

// Strings come without their JSON quotes and null becomes empty; other values keep their JSON
// form, so the number 42 gives "42".
String jsonText(const TJsonValue& v)
{
    if (v.is_string()) return rtl::Utf8ToString(v.get<std::string>());
    if (v.is_null()) return {};
    return rtl::Utf8ToString(v.dump());
}

// Accepts a value of any type, so lookups can be chained without a type check first. The pointer
// leads into the document and is valid only as long as that lives.
const TJsonValue* member(const TJsonValue& object, std::string_view name)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

// ok tells an empty file from one that is unreadable or too large, as both return empty text.
String readWholeFile(const String& path, bool& ok)
{
    ok = false;
    auto bytes = rtl::ReadFileBytes(path);
    if (!bytes || bytes->size() > size_t(MaxServiceAnswer)) return {};
    ok = true;
    return rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The date-time with the bytes of a 64-bit integer, and back.
rtl::TDateTime dateTimeOfBits(int64_t bits)
{
    // Copying the bytes keeps the exact value, so a date survives being stored as a decimal
    // integer and read back.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int64_t bitsOfDateTime(rtl::TDateTime d)
{
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Stored bits can form NaN or infinity, hence the first test. The absolute difference also rejects
// dates more than seven days ahead, for instance after the clock was set back.
bool isFresh(rtl::TDateTime when, rtl::TDateTime now) { return std::isfinite(when) && std::fabs(now - when) <= CacheLifetimeDays; }

String localeValue(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? rtl::Utf8ToString(v) : String();
}

String countryOrUS(const String& locale)
{
    // Names without a country, such as "C" or "de", count as US, so the result is not empty.
    const String cc = LocaleCountryOf(locale);
    return cc.empty() ? String(u"US") : cc;
}

String systemLocaleName()
{
    for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            // The text must stand at the start of the line, which passes over "LANGUAGE=" and
            // commented lines. The first match decides, even with an empty value.
            if (line.rfind("LANG=", 0) != 0) continue;
            std::string v = line.substr(5);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
            // Quotes go only as a matching pair; the length test keeps a single quote character
            // from counting as both ends.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
            return rtl::Utf8ToString(v);
        }
    }
    return {};
}

} // namespace

// [SECTION] list addresses

void InitBackupLists() { SetBakListUrls(productUrls(u"list")); }
void DoneBackupLists() { SetBakListUrls({}); }

void SetBakListUrls(const std::vector<String>& addresses)
{
    std::lock_guard guard(urlsLock);
    listUrls = addresses;
}

void SetBakListUrlsByProduct(uint8_t code)
{
    // The top bit is ignored: 0x86 selects the same list as 6.
    const uint8_t c = code & 0x7f;
    SetBakListUrls(productUrls(c == 6 ? u"list-tsl" : c == 9 ? u"list" : u"list-vexa"));
}

std::vector<String> BakListUrls()
{
    std::lock_guard guard(urlsLock);
    return listUrls;
}

// [SECTION] hosts

String GetBakBaseUrlList(int type, const String& section, bool noCache)
{
    String text;
    // noCache skips only this first look; the old cache file still serves below when the downloads
    // fail.
    if (!noCache) text = LoadBakListCache(true);
    if (text.empty()) {
        for (const String& address : BakListUrls()) {
            // The first address with a usable document wins. It is saved at once and the remaining
            // addresses are not asked.
            text = GetBakListFileContent(address);
            if (!text.empty()) {
                SaveBakListCache(text);
                break;
            }
        }
    }
    if (text.empty()) text = LoadBakListCache(false);
    // Comes after the downloads and the cache, so the test document replaces their text without
    // being saved to the cache.
    if (ReadTestIni(u"AntiBan", u"LocalTest", {}) == u"1") {
        const String path = FindSwitchFile(u"AntiBan_TestList.json");
        bool ok = false;
        const String testText = path.empty() ? String() : readWholeFile(path, ok);
        if (ok && !testText.empty()) text = testText;
    }

    auto doc = packs::JsonParse(rtl::StringToUtf8(text));
    if (!doc || !doc->is_object()) return {};
    const TJsonValue* syscfg = member(*doc, "syscfg");
    // Called even without a syscfg object, because the country can still come from the other
    // sources.
    const String country = ParserSyscfg(syscfg && syscfg->is_object() ? syscfg : nullptr);

    return BakListHosts(*doc, type, section, country);
}

String BakListHosts(const TJsonValue& doc, int type, const String& section, const String& country)
{
    const TJsonValue* hosts = nullptr;
    // A named section takes precedence over type. Without one, type 1 reads "update", type 2 reads
    // "sso" or else "api", and other values read "api".
    if (!section.empty()) {
        hosts = member(doc, rtl::StringToUtf8(section));
    } else if (type == 1) {
        hosts = member(doc, "update");
    } else if (type == 2) {
        hosts = member(doc, "sso");
        if (!hosts || !hosts->is_object()) hosts = member(doc, "api");
    } else {
        hosts = member(doc, "api");
    }
    if (!hosts || !hosts->is_object()) return {};

    String result;
    auto add = [&](const TJsonValue* list) {
        if (!list || !list->is_array()) return;
        for (const TJsonValue& entry : *list) result += jsonText(entry) + u"\r\n";
    };
    // Hosts of the country come before the default ones. With "a" for the country and "b" as
    // default the result is "a\r\nb\r\n", and a host in both lists appears twice.
    if (!country.empty()) add(member(*hosts, rtl::StringToUtf8(country)));
    add(member(*hosts, "default"));
    return result;
}

String ParserSyscfg(const TJsonValue* syscfg)
{
    String code;
    const TJsonValue* uselan = syscfg ? member(*syscfg, "uselan") : nullptr;
    if (uselan && uselan->is_array()) {
        const String locales[] = {rtl::Trim(GetUserLocaleCountry()), rtl::Trim(GetUILanguageCountry()),
                                  rtl::Trim(GetSystemLocaleCountry())};
        // The order of the document decides, not that of the locales: with entries FR, DE and
        // locales DE, FR, US the result is FR, in the entry's own spelling.
        for (const TJsonValue& entry : *uselan) {
            const String e = trimmedText(entry);
            if (e.empty()) continue;
            bool match = false;
            for (const String& l : locales) match = match || rtl::SameText(e, l);
            if (match) {
                code = e;
                break;
            }
        }
    }
    if (code.empty()) {
        const String testCode = ReadTestIni(u"AntiBan", u"CountryCode", {});
        // The test code counts only with LocalTest set to 1 and a length of two; otherwise the
        // country is looked up, which may use the network.
        if (ReadTestIni(u"AntiBan", u"LocalTest", {}) == u"1" && testCode.size() == 2) code = testCode;
        else code = GetCountryCode(true);
        // Last resort when the lookup gives nothing; it yields at least "US".
        if (code.empty()) code = GetSystemLocaleCountry();
    }
    const TJsonValue* alias = syscfg ? member(*syscfg, "alias") : nullptr;
    if (alias && alias->is_object()) {
        const String trimmed = rtl::Trim(code);
        // Alias names are matched exactly, so both cases are tried, upper first: for "Gb" the
        // names are "GB" and then "gb". Without a match the code stays as it was.
        for (const String& name : {rtl::UpperCase(trimmed), rtl::LowerCase(trimmed)}) {
            const TJsonValue* to = member(*alias, rtl::StringToUtf8(name));
            const String value = to ? jsonText(*to) : String();
            if (!value.empty()) {
                code = rtl::UpperCase(value);
                break;
            }
        }
    }
    return code;
}

// [SECTION] country

String GetCountryCode(bool useCache)
{
    String code;
    // Without useCache the stored code is not read, but a newly found one is still saved for later
    // calls.
    if (useCache) code = ReadCachedCountryCode();
    if (code.empty()) {
        code = GetCountryCodeByIP({});
        if (!code.empty()) SaveCachedCountryCode(code);
    }
    return code;
}

String GetCountryCodeByIP(const String& ip)
{
    const TServiceSettings s = ServiceSettings();
    auto lookUp = [](const String& url, std::string_view name) -> String {
        const String answer = foundation::HttpGetString(url, 6, u"application/json");
        auto doc = packs::JsonParse(rtl::StringToUtf8(answer));
        if (!doc || !doc->is_object()) return {};
        const TJsonValue* v = member(*doc, name);
        return v ? jsonText(*v) : String();
    };
    String code = lookUp(u"http://" + s.IpLookupHostA + u"/json/" + ip, "countryCode");
    // Asked only when the first service gives no code; the two name the country field differently.
    if (code.empty()) code = lookUp(u"https://" + s.IpLookupHostB + u"/" + ip, "country");
    return code;
}

String ReadCachedCountryCode()
{
    for (win::HKEY root : {win::HKEY_LOCAL_MACHINE, win::HKEY_CURRENT_USER}) {
        try {
            foundation::TRegistry reg(win::KEY_READ);
            reg.SetRootKey(root);
            if (!reg.OpenKeyReadOnly(RegistryKey)) continue;
            if (!reg.ValueExists(u"CCdtid")) continue;
            int64_t bits = 0;
            std::istringstream in(rtl::StringToUtf8(reg.ReadString(u"CCdtid")));
            // The whole value must be a number. For "123x" the stream is not at its end, so bits
            // becomes 0, a date far too old to pass isFresh.
            if (!(in >> bits) || !in.eof()) bits = 0;
            // A stale date only rules out this root; the next one is still tried.
            if (!isFresh(dateTimeOfBits(bits), foundation::SafeNow())) continue;
            if (reg.ValueExists(u"LocalCC")) return reg.ReadString(u"LocalCC");
        } catch (const std::exception&) {
            // a value of another type: this root gives nothing
        }
    }
    return {};
}

void SaveCachedCountryCode(const String& code)
{
    for (win::HKEY root : {win::HKEY_LOCAL_MACHINE, win::HKEY_CURRENT_USER}) {
        try {
            foundation::TRegistry reg;
            reg.SetRootKey(root);
            if (!reg.OpenKey(RegistryKey, true)) continue; // no rights for the machine-wide key
            if (reg.ValueExists(u"LocalCC")) reg.DeleteValue(u"LocalCC");
            reg.WriteString(u"LocalCC", code);
            // The date is written after the code, so it is not renewed when writing the code
            // throws.
            reg.WriteString(u"CCdtid", rtl::Utf8ToString(std::to_string(bitsOfDateTime(foundation::SafeNow()))));
        } catch (const std::exception&) {
            // skipped without a message
        }
    }
}

// [SECTION] list document and its cache

String BakListTextFromBytes(const std::string& body)
{
    if (body.empty()) return {};
    std::string bytes;
    try {
        // The body may be gzip data, scrambled text or plain JSON. Damaged gzip data that throws
        // ends as empty text.
        if (foundation::IsGzipData(reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
            TCappedMemoryStream inflated;
            foundation::GunzipTo(reinterpret_cast<const uint8_t*>(body.data()), body.size(), inflated);
            bytes = inflated.Text();
        } else {
            bytes = body;
        }
    } catch (const std::exception&) {
        return {};
    }
    String text = rtl::Utf8ToString(bytes);
    if (text.empty()) return {};
    // Text that does not open with "{" is taken as scrambled, including JSON with leading white
    // space.
    if (text[0] != u'{') text = foundation::ScrambleDecodeA(text);
    // Parsed only as a check. Empty text makes the caller go on to the next address and keeps a
    // bad answer out of the cache.
    return packs::JsonParse(rtl::StringToUtf8(text)) ? text : String();
}

String GetBakListFileContent(const String& address)
{
    if (address.empty()) return {};
    TCappedMemoryStream answer;
    int error = 0;
    foundation::HttpGetToStream(address, &answer, &error, 20, nullptr);
    // An answer over the size limit is dropped whole instead of being parsed in part.
    if (answer.Overflowed()) return {};
    return BakListTextFromBytes(answer.Text());
}

String GetBakListCachePath(bool common)
{
    const foundation::TAppFrame frame;
    const String folder = common ? frame.Local_DataPath : frame.User_DataPath;
    if (folder.empty()) return {};
    // Addresses a and b are joined as "|a|b|". The first and last four digits of the MD5 text form
    // the name, so a digest "0123...cdef" gives "0123cdef.dat".
    String joined = u"|";
    for (const String& a : BakListUrls()) joined += a + u"|";
    const std::string digest = foundation::Md5HexOfBytes(rtl::StringToAnsi(joined));
    return rtl::IncludeTrailingPathDelimiter(folder) + u"Vexa/BkListData/" +
           rtl::Utf8ToString(digest.substr(0, 4) + digest.substr(digest.size() - 4)) + u".dat";
}

String LoadBakListCache(bool onlyFresh)
{
    String path = GetBakListCachePath(true);
    if (path.empty() || !rtl::FileExists(path)) {
        // The user's file is considered only when there is no common one; a common file that is
        // too old does not lead here.
        path = GetBakListCachePath(false);
        if (path.empty() || !rtl::FileExists(path)) return {};
    }
    // Age is judged by the modification time, in local time on both sides. An unreadable time
    // comes back as 0 and counts as old.
    if (onlyFresh && !isFresh(GetFileTimeAsDateTime(path, 1), rtl::Now())) return {};
    bool ok = false;
    const String text = readWholeFile(path, ok);
    return ok ? foundation::ScrambleDecodeA(text) : String();
}

void SaveBakListCache(const String& text)
{
    // LoadBakListCache undoes this scrambling, so the two must change together.
    const std::string data = rtl::StringToUtf8(foundation::ScrambleEncodeA(text));
    auto write = [&](const String& path) -> int {
        if (path.empty()) return ENOENT;
        if (!rtl::ForceDirectories(rtl::ExtractFileDir(path))) return errno;
        return rtl::WriteFileAtomic(path, data.data(), data.size()) ? 0 : errno;
    };
    const int error = write(GetBakListCachePath(true));
    // The user's folder is used only when the common one refuses writing; other errors, such as a
    // full disk, leave the list uncached.
    if (error == EACCES || error == EPERM || error == EROFS) write(GetBakListCachePath(false));
}

// [SECTION] helpers

int64_t DoTestAURL(const String& address, int timeout)
{
    int status = 0, error = 0;
    try {
        TCappedMemoryStream answer;
        status = foundation::HttpGetToStream(address, &answer, &error, timeout, nullptr);
        // An answer with an error status raises in the client with the status as its code: that
        // is an answer, not a client error.
        if (error == status) error = 0;
    } catch (...) {
        // An exception is reported as status 408, which falls in the range checked below.
        status = 408;
    }
    // The status sits in the low 32 bits and the client error in the high ones: a plain 404 gives
    // 404, status 0 with error 2 gives 2 * 2^32. A 503 reported as its own error gives 0, since it
    // is an answer outside 400..499.
    if ((status >= 400 && status <= 499) || error != 0) return int64_t(uint32_t(status)) | (int64_t(uint32_t(error)) << 32);
    return 0;
}

String ReadTestIni(const String& section, const String& key, const String& defaultValue)
{
    // The file is looked up and read on every call, so an edit takes effect at the next query.
    const String path = FindSwitchFile(u"Testupdate.ini");
    if (path.empty()) return defaultValue;
    qv::TSafeIniFile ini;
    ini.LoadFromFile(path);
    return ini.ReadString(section, key, defaultValue);
}

String LocaleCountryOf(rtl::StringView localeName)
{
    const size_t underscore = localeName.find(u'_');
    if (underscore == rtl::StringView::npos) return {};
    rtl::StringView rest = localeName.substr(underscore + 1);
    // For "de_DE.UTF-8" the rest "DE.UTF-8" is cut to "DE". Only two characters pass, so "es_419"
    // and "zh_Hant_TW" give nothing.
    rest = rest.substr(0, rest.find_first_of(u".@"));
    return rest.size() == 2 ? rtl::UpperCase(rest) : String();
}

String GetUserLocaleCountry()
{
    String name = localeValue("LC_ALL");
    if (name.empty()) name = localeValue("LANG");
    return countryOrUS(name);
}

String GetUILanguageCountry()
{
    String name = localeValue("LANGUAGE");
    // LANGUAGE may list several locales by preference; "de_AT:en_US" leaves "de_AT".
    name = name.substr(0, name.find(u':'));
    if (name.empty()) name = localeValue("LC_MESSAGES");
    if (name.empty()) name = localeValue("LANG");
    return countryOrUS(name);
}

String GetSystemLocaleCountry() { return countryOrUS(systemLocaleName()); }

rtl::TDateTime GetFileTimeAsDateTime(const String& path, int kind)
{
    String p = path;
    while (p.size() > 1 && p.back() == u'/') p.pop_back();
    struct statx st {};
    if (::statx(AT_FDCWD, rtl::ToSysPath(p).c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_ATIME, &st) != 0) return 0;
    statx_timestamp t{};
    if (kind == 0) {
        // Not every file system records a creation time; the mask tells whether the field was
        // filled in.
        if (!(st.stx_mask & STATX_BTIME)) return 0;
        t = st.stx_btime;
    } else if (kind == 1) {
        t = st.stx_mtime;
    } else if (kind == 2) {
        t = st.stx_atime;
    } else {
        return 0;
    }
    const time_t seconds = time_t(t.tv_sec);
    struct tm local {};
    // Converted to local time because LoadBakListCache compares the result with rtl::Now().
    if (!::localtime_r(&seconds, &local)) return 0;
    // tm_year counts from 1900 and tm_mon from 0; nanoseconds are cut to milliseconds.
    return rtl::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec, int(t.tv_nsec / 1000000));
}

} // namespace services
