#pragma once
// The backup server lists: a small JSON document, published on two mirrors, that names the hosts
// of the maker's services per service and per country. It is cached on disk for seven days and
// read through GetBakBaseUrlList, which gives the host candidates of one service in the order in
// which callers should try them. The user's country comes from the locale when the list says so,
// else from a registry cache or an outside IP-lookup service. DoTestAURL is the reachability test
// callers use to pick a working host.
//
// Every network, file, registry and parsing failure is absorbed: the routines give empty texts
// (or the defaults below). Called on one thread at a time; the network steps block (up to 20
// seconds per list address, 6 per IP-lookup service). Downloads and inflated documents stop at
// 16 MB.

#include "platform/packs/json/Json.h"
#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <vector>

namespace services {

using rtl::String;

// [SECTION] list addresses
// Start-up sets the generic pair ("list" on mirrors A and B); shut-down empties the addresses.
void InitBackupLists();
void DoneBackupLists();
void SetBakListUrls(const std::vector<String>& addresses);
// Code 6 (this product) "list-tsl", 9 "list", else "list-vexa" (low 7 bits count); mirror A
// first, then mirror B, each "https://" + host + "/myfilelist/" + name.
void SetBakListUrlsByProduct(uint8_t code);
std::vector<String> BakListUrls();

// [SECTION] hosts
// Type 1 "update", 2 "sso" (else "api"), other types "api"; a named section wins. The hosts,
// one per line, each ended by CR LF; empty when nothing fits.
String GetBakBaseUrlList(int type, const String& section, bool noCache);
// Step two of it on a parsed document: the hosts of the section for the country.
String BakListHosts(const packs::TJsonValue& doc, int type, const String& section, const String& country);
// The country code that applies with the document's "syscfg" object (nullptr: none).
String ParserSyscfg(const packs::TJsonValue* syscfg);

// [SECTION] country
String GetCountryCode(bool useCache);
String GetCountryCodeByIP(const String& ip);
String ReadCachedCountryCode();
void SaveCachedCountryCode(const String& code);

// [SECTION] list document and its cache
String GetBakListFileContent(const String& address);
// The text of a downloaded list file: gzip inflated, unscrambled unless it begins with "{",
// kept when it parses as JSON; else empty.
String BakListTextFromBytes(const std::string& body);
String GetBakListCachePath(bool common);
String LoadBakListCache(bool onlyFresh);
void SaveBakListCache(const String& text);

// [SECTION] helpers
// 0 when the address answers; else the status in the low 32 bits and the client's error code
// in the high 32 bits (a status of 400..499 or any client error).
int64_t DoTestAURL(const String& address, int timeout);
// A value of "Testupdate.ini" (beside the program, else "/Testupdate.ini"; only a trusted
// switch file counts); the default without one.
String ReadTestIni(const String& section, const String& key, const String& defaultValue);

// The ISO 3166 country of the user's locale (LC_ALL, else LANG), of the UI language (the first
// entry of LANGUAGE, else LC_MESSAGES, else LANG) and of the system (LANG of /etc/default/locale
// or /etc/locale.conf); "US" when none is set.
String GetUserLocaleCountry();
String GetSystemLocaleCountry();
String GetUILanguageCountry();
// The "CC" of "ll_CC[.codeset][@modifier]"; empty when the name has none.
String LocaleCountryOf(rtl::StringView localeName);

// The local date-time of a file's creation (kind 0), last write (1) or last access (2); a
// trailing path delimiter is ignored; 0 when it cannot be read.
rtl::TDateTime GetFileTimeAsDateTime(const String& path, int kind);

} // namespace services
