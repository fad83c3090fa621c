// Our stand-in of the maker's statistics library, built as "Velmorant3.dll". It sends nothing
// anywhere: it records what reached it, one UTF-8 line per call, in "Velmorant3.txt" of the
// folder the parameters name as CachePath (before any parameters arrive: the product's per-user
// statistics folder, $XDG_DATA_HOME/Vexa Tessaly/StatData/). Tests read that file.
//
// Lines:
//   SetStatParam3 <json>
//   DoStatCommon app=<app> event=<event> postNow=<0|1> wait=<0|1> json=<json>

#include "platform/rtl/String.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::string g_folder; // from the parameters' CachePath, with a trailing "/"

std::string toUtf8(const char16_t* s) { return s ? rtl::StringToUtf8(s) : std::string(); }

// The text of a string member of a flat JSON object (enough for the parameters' CachePath).
std::string jsonMember(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    std::string value;
    for (size_t i = at + key.size(); i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\' && i + 1 < json.size()) {
            ++i;
            value += json[i] == '/' || json[i] == '\\' || json[i] == '"' ? json[i] : '?';
        } else {
            value += json[i];
        }
    }
    return value;
}

std::string defaultFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') base = std::string(home) + "/.local/share";
    else return {};
    return base + "/Vexa Tessaly/StatData/";
}

void makeFolders(const std::string& folder)
{
    for (size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
}

void record(const std::string& line)
{
    const std::string folder = g_folder.empty() ? defaultFolder() : g_folder;
    if (folder.empty()) return;
    makeFolders(folder);
    const int fd = open((folder + "Velmorant3.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
    close(fd);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int SetStatParam3(const char16_t* json)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const std::string text = toUtf8(json);
    std::string folder = jsonMember(text, "CachePath");
    if (!folder.empty() && folder[0] == '/') {
        if (folder.back() != '/') folder += '/';
        g_folder = folder;
    }
    record("SetStatParam3 " + text);
    return 1;
}

__attribute__((visibility("default"))) int DoStatCommon(const char16_t* app, const char16_t* event, int postNow, int wait,
                                                        const char16_t* json)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record("DoStatCommon app=" + toUtf8(app) + " event=" + toUtf8(event) + " postNow=" + std::to_string(postNow) +
           " wait=" + std::to_string(wait) + " json=" + toUtf8(json));
    return 0;
}

// Part of the library's interface; the system does not call them.
__attribute__((visibility("default"))) int DoStatistic3() { return 0; }
__attribute__((visibility("default"))) int DoStatCusEx3() { return 0; }
__attribute__((visibility("default"))) int PostLocalCache3() { return 0; }
__attribute__((visibility("default"))) int ClearCacheByApp3() { return 0; }
__attribute__((visibility("default"))) int HttpPostContent() { return 0; }

} // extern "C"
