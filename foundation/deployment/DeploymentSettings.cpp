/*
 * Reads one ini file into a process-wide store and hands out its contents in two forms: checked,
 * typed settings, and trimmed text looked up by section and key. The store is filled on first use
 * or by an explicit reload, and one mutex guards both forms, so they come from the same read. A
 * reload builds a new settings object and puts it in place of the old one, which stays alive for
 * callers that still hold its shared pointer. A value that fails its check leaves the shipped
 * default standing and does not affect the others.
 */
#include "foundation/deployment/DeploymentSettings.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace foundation {

namespace {

using rtl::String;
using rtl::StringView;

constexpr const char16_t* settingsFileName = u"Deployment.ini";
constexpr const char* settingsEnvironmentVariable = "TSL_DEPLOYMENT_INI";
constexpr const char16_t* feedbackPath = u"/tslfeedback/feedback.php";

// The project's own scrambler keys; the feedback endpoint and the service side use the same.
constexpr const char* shippedKeyA = "k7m2q9x4v1n8c3z6b5w0ta";
constexpr const char* shippedKeyB = "p3r8d1f6h0j5l2s9g4y7u1e6o3i8w2qa";
// A name that never resolves, so that a deployment without settings sends nothing anywhere.
constexpr const char16_t* shippedFeedbackHost = u"feedback.vexa.invalid";
constexpr int shippedHttpTimeout = 30;
// Long enough for the largest archive on a slow line (64 MiB at about 1 Mbit/s).
constexpr int shippedHttpDeadline = 1800;
// Upper limit of Deadline in seconds, which is 24 hours; a larger value is ignored, not cut down
// to the limit.
constexpr int maxHttpDeadline = 86400;
// Like the feedback host: never resolves until a deployment names the statistics endpoint.
constexpr const char16_t* shippedStatisticsHost = u"stat.vexa.invalid";
// The project's own key of the usage-statistics file.
constexpr const char16_t* shippedRttFileKey =
    u"3A7F19C45E82D06B4C1E97A2F5083D6E"
    u"B84F2A61C9D0573E8B6A14F29C7D05E3"
    u"61A8F43B0E9C27D5F1846B3AC02E97D8";
constexpr int maxHttpTimeout = 600;

// Section -> key -> value, names lower-cased.
using IniValues = std::map<String, std::map<String, String>>;

// Reads the file through the system's ini object. False when there is no such file or it cannot
// be read.
bool readIni(const String& path, IniValues& values)
{
    if (!rtl::FileExists(path)) return false;
    qv::TSafeIniFile ini;
    ini.LoadFromFile(path);
    if (ini.LoadSaveFile_LastError != 0) return false;
    rtl::TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        rtl::TStringList keys;
        ini.ReadSection(sections[i], keys);
        // Sections whose names differ only in case end up in one map.
        auto& section = values[rtl::LowerCase(sections[i])];
        for (int k = 0; k < keys.Count(); ++k) {
            const String key = rtl::LowerCase(keys[k]);
            // Of two keys that differ only in case, the first one wins. The value is fetched under
            // the file's own spelling, since only the map's names are lower-cased.
            if (!section.count(key)) section[key] = rtl::Trim(ini.ReadString(sections[i], keys[k], u""));
        }
    }
    return true;
}

// The result points into the map, so it may be used only while that map stays unchanged; for the
// store's map that means while the lock is held. Null means not found, whereas a key without text
// gives a pointer to an empty string.
const String* lookUp(const IniValues& values, StringView section, StringView key)
{
    auto s = values.find(rtl::LowerCase(section));
    if (s == values.end()) return nullptr;
    auto k = s->second.find(rtl::LowerCase(key));
    return k == s->second.end() ? nullptr : &k->second;
}

bool isUpperHex(const String& value, size_t length)
{
    if (value.size() != length) return false;
    for (char16_t c : value)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

bool isKey(const String& value, size_t length)
{
    if (value.size() != length) return false;
    for (char16_t c : value)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return false;
    return true;
}

// A host name, IPv4 address or bracketed IPv6 address with an optional port: nothing that could
// add a path, credentials or a second address to the endpoint.
bool isHost(const String& value)
{
    // The text is accepted or refused as a whole: "evil.example/path" fails on the slash and is
    // not shortened to its host part.
    if (value.empty() || value.size() > 255) return false;
    for (char16_t c : value) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
        if (!ok) return false;
    }
    return true;
}

// The lock guards both members below it. The pointer is null until the first load and is set from
// then on.
struct Store {
    std::mutex lock;
    std::shared_ptr<const TDeploymentSettings> current;
    IniValues values;
};

Store& store()
{
    static Store s;
    return s;
}

// The caller must hold the store's lock. Defaults are filled in first, so a check that fails below
// simply leaves its field alone.
void load(Store& s)
{
    auto settings = std::make_shared<TDeploymentSettings>(DefaultDeploymentSettings());
    IniValues values;
    const String path = DeploymentSettingsPath();
    if (readIni(path, values)) {
        settings->SourceFile = path;
        if (auto v = lookUp(values, u"Feedback", u"Host"); v && isHost(*v)) settings->FeedbackHost = *v;
        // isKey admits only ASCII letters and digits, so the UTF-8 form has as many bytes as the
        // checked text has characters.
        if (auto v = lookUp(values, u"Scrambler", u"KeyA"); v && isKey(*v, 22)) settings->ScrambleKeyA = rtl::StringToUtf8(*v);
        if (auto v = lookUp(values, u"Scrambler", u"KeyB"); v && isKey(*v, 32)) settings->ScrambleKeyB = rtl::StringToUtf8(*v);
        // A relative path is taken from the settings file's folder, not the working directory:
        // "certs/ca.pem" beside /x/custom.ini becomes /x/certs/ca.pem. The expansion is needed
        // because the settings path may itself be relative.
        if (auto v = lookUp(values, u"Network", u"CaFile"); v && !v->empty())
            settings->CaFile = rtl::IsPathAbsolute(*v) ? *v : rtl::ExpandFileName(rtl::PathCombine(rtl::ExtractFileDir(path), *v));
        if (auto v = lookUp(values, u"Statistics", u"Host"); v && isHost(*v)) settings->StatisticsHost = *v;
        if (auto v = lookUp(values, u"Statistics", u"RttKey"); v && isUpperHex(*v, 96)) settings->RttFileKey = *v;
        if (auto v = lookUp(values, u"Network", u"Timeout")) {
            // Text that is not a number becomes 0, which the range check then refuses, so "abc"
            // and "0" both keep the default.
            const int seconds = rtl::StrToIntDef(*v, 0);
            if (seconds >= 1 && seconds <= maxHttpTimeout) settings->HttpTimeout = seconds;
        }
        if (auto v = lookUp(values, u"Network", u"Deadline")) {
            const int seconds = rtl::StrToIntDef(*v, 0);
            if (seconds >= 1 && seconds <= maxHttpDeadline) settings->HttpDeadline = seconds;
        }
    }
    // Replaced even when no file was read; the map is then empty, and values of an earlier file do
    // not linger.
    s.values = std::move(values);
    s.current = std::move(settings);
}

} // namespace

TDeploymentSettings DefaultDeploymentSettings()
{
    TDeploymentSettings d;
    d.FeedbackHost = shippedFeedbackHost;
    d.ScrambleKeyA = shippedKeyA;
    d.ScrambleKeyB = shippedKeyB;
    d.HttpTimeout = shippedHttpTimeout;
    d.HttpDeadline = shippedHttpDeadline;
    d.StatisticsHost = shippedStatisticsHost;
    d.RttFileKey = shippedRttFileKey;
    return d;
}

rtl::String DeploymentSettingsPath()
{
    // Asked again on each load, so a changed variable takes effect at the next reload. A variable
    // set to an empty text counts as not set.
    const char* named = std::getenv(settingsEnvironmentVariable);
    if (named && *named) return rtl::Utf8ToString(named);
    return rtl::ExeFolder() + settingsFileName;
}

std::shared_ptr<const TDeploymentSettings> DeploymentSettings()
{
    Store& s = store();
    std::lock_guard guard(s.lock);
    // Loading under the lock keeps two first callers from both reading the file.
    if (!s.current) load(s);
    return s.current;
}

void ReloadDeploymentSettings()
{
    Store& s = store();
    std::lock_guard guard(s.lock);
    load(s);
}

rtl::String DeploymentValue(rtl::StringView section, rtl::StringView key, rtl::StringView fallback)
{
    Store& s = store();
    std::lock_guard guard(s.lock);
    if (!s.current) load(s);
    const String* v = lookUp(s.values, section, key);
    // The copy is made before the guard is released, so a reload cannot pull the text away. A key
    // present with an empty value returns that empty text, not the fallback.
    return v ? *v : String(fallback);
}

rtl::String FeedbackEndpointUrl() { return u"https://" + DeploymentSettings()->FeedbackHost + feedbackPath; }

} // namespace foundation
