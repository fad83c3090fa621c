/*
 * Hands usage events either to a dynamically loaded library or to a separate program started once
 * per event. LoadVelmorant picks the mode, SetStatParams fills the shared record and, in library
 * mode, passes it on as JSON, and DoStatCommonCall sends an event by the chosen route. They share
 * one static state object without locking, so they rely on a single thread and on that order: an
 * event sent before the parameters carries an empty application code. RunAndWait starts the
 * program for program mode and collects its exit code.
 */
#include "foundation/statistics/StatBridge.h"

#include "platform/packs/json/Json.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/process/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace foundation {

namespace {

// The library's entry points. The library keeps the platform's calling convention of its exports;
// on x86-64 there is one, so plain C function pointers fit.
using TSetStatParam3 = int (*)(const char16_t* json);
using TDoStatCommon = int (*)(const char16_t* app, const char16_t* event, int postNow, int wait, const char16_t* json);
using TAnyEntry = void (*)();

constexpr const char16_t* libraryFileName = u"Velmorant3.dll";
constexpr int noProgramResult = -24;
constexpr int noEntryResult = -1;

struct BridgeState {
    TStatParamRec rec;
    bool loaded = false;
    bool programMode = false;
    String programPath;
    void* library = nullptr; // never closed: the library may keep threads of its own
    TSetStatParam3 SetStatParam3 = nullptr;
    TDoStatCommon DoStatCommon = nullptr;
    // Resolved along with the two that are called, as the library's interface has them.
    TAnyEntry DoStatistic3 = nullptr, DoStatCusEx3 = nullptr, PostLocalCache3 = nullptr,
              ClearCacheByApp3 = nullptr, HttpPostContent = nullptr;
    // Copy of rec.app from the last accepted record. It outlives a later filler that refuses,
    // although rec itself has been cleared by then.
    String appCode;
};

BridgeState& state()
{
    static BridgeState s;
    return s;
}

template <typename T>
T entry(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

bool loadLibrary(BridgeState& s, const String& text)
{
    if (!s.library) {
        // The library's own spelling: the file system tells letter case apart.
        const String path = rtl::SameText(text, libraryFileName) ? rtl::ExeFolder() + libraryFileName : text;
        // RTLD_NOW resolves the library's symbols here, so a missing dependency fails the load
        // instead of a later event; RTLD_LOCAL keeps its names out of the lookup for other
        // libraries.
        s.library = dlopen(rtl::ToSysPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!s.library) return false;
    }
    // dlsym gives null for a name the library does not export. That does not fail the load; the
    // callers test the pointer before they use it.
    s.SetStatParam3 = entry<TSetStatParam3>(s.library, "SetStatParam3");
    s.DoStatistic3 = entry<TAnyEntry>(s.library, "DoStatistic3");
    s.DoStatCusEx3 = entry<TAnyEntry>(s.library, "DoStatCusEx3");
    s.DoStatCommon = entry<TDoStatCommon>(s.library, "DoStatCommon");
    s.PostLocalCache3 = entry<TAnyEntry>(s.library, "PostLocalCache3");
    s.ClearCacheByApp3 = entry<TAnyEntry>(s.library, "ClearCacheByApp3");
    s.HttpPostContent = entry<TAnyEntry>(s.library, "HttpPostContent");
    return true;
}

// Waits for the child without blocking the caller, so that no finished child stays a zombie.
} // namespace

bool LoadVelmorant(const String& text, bool programMode)
{
    BridgeState& s = state();
    if (s.loaded) return true;
    if (programMode) {
        s.programPath = rtl::IsPathAbsolute(text) ? text : rtl::ExeFolder() + text;
        const bool exists = rtl::FileExists(s.programPath);
        // The empty path is the mark that makes DoStatCommonCall answer -24. The bridge still
        // counts as loaded, so the program is not looked for again.
        if (!exists) s.programPath.clear();
        s.programMode = true;
        s.loaded = true;
        return exists;
    }
    s.programMode = false;
    try {
        if (!loadLibrary(s, text)) return false;
        s.loaded = true;
        return true;
    } catch (const std::exception& e) {
        // The entry points stay null, so every event answers -1: reporting success is harmless.
        rtl::OutputDebugString(u"LoadSP Failed. " + rtl::Utf8ToString(e.what()));
        return true;
    }
}

std::string BuildStatParamJson(const TStatParamRec& rec)
{
    packs::TJsonValue json = packs::JsonNewObject();
    packs::JsonAddString(json, u"pd", rec.pd);
    packs::JsonAddString(json, u"app", rec.app);
    packs::JsonAddString(json, u"CachePath", rec.CachePath);
    packs::JsonAddString(json, u"url", rec.url);
    packs::JsonAddString(json, u"ver", rec.ver);
    packs::JsonAddString(json, u"pr", rec.pr);
    // The number goes out as JSON text, so 2 becomes "2".
    packs::JsonAddString(json, u"usr", rtl::IntToStr(rec.usr));
    packs::JsonAddString(json, u"insur", rec.insur);
    packs::JsonAddString(json, u"extparam", rec.extparam);
    if (!rec.productstat.empty()) packs::JsonAddString(json, u"productstat", rec.productstat);
    return packs::JsonGenerate(json);
}

void SetStatParams(const TStatParamFiller& filler)
{
    if (!filler) return;
    BridgeState& s = state();
    // Cleared before the filler runs, so a field it leaves alone is empty and not a leftover from
    // the previous call.
    s.rec = TStatParamRec{};
    if (!filler(s.rec) || s.rec.usr == -1) return;
    s.appCode = s.rec.app;
    // Program mode has nobody to hand the record to yet; DoStatCommonCall reads it again for each
    // command line.
    if (s.programMode) return;
    const String json = rtl::Utf8ToString(BuildStatParamJson(s.rec));
    if (s.SetStatParam3) s.SetStatParam3(json.c_str());
}

std::vector<String> BuildStatCommandLine(const String& programPath, const TStatParamRec& rec, const String& appCode,
                                         const String& event, bool postNow, const String& extparam)
{
    // These 18 elements are present for every event. An empty value stays as an empty argument, so
    // a switch never takes the next switch for its value.
    std::vector<String> argv{programPath, u"/statcom", u"/stflag", event, u"/appid", appCode, u"/pd", rec.pd,
                             u"/url", rec.url, u"/user", rtl::IntToStr(rec.usr), u"/insur", rec.insur,
                             u"/pr", rec.pr, u"/ver", rec.ver};
    if (!rec.extparam.empty() || !extparam.empty()) {
        argv.push_back(u"/ExtParam");
        // The separator is written even when one side is empty: "r=2" alone gives "r=2&", and
        // "x=1" alone gives "&x=1".
        argv.push_back(rec.extparam + u"&" + extparam);
    }
    if (postNow) argv.push_back(u"/postnow");
    if (!rec.CachePath.empty()) {
        argv.push_back(u"/cachepath");
        argv.push_back(rec.CachePath);
    }
    return argv;
}

int DoStatCommonCall(const String& event, bool postNow, bool wait, const String& extparam)
{
    BridgeState& s = state();
    if (s.programMode) {
        if (s.programPath.empty()) return noProgramResult;
        const auto argv = BuildStatCommandLine(s.programPath, s.rec, s.appCode, event, postNow, extparam);
        if (wait) return RunAndWait(argv, 0, 0);
        // The limit is 1 ms because 0 would mean waiting without end. The result is dropped, so
        // the 0 returned below says nothing about how the program fared.
        RunAndWait(argv, 0, 1);
        return 0;
    }
    // Stays an empty text, not "{}", when the event has no parameters of its own.
    String json;
    if (!extparam.empty()) {
        packs::TJsonValue object = packs::JsonNewObject();
        packs::JsonAddString(object, u"extparam", extparam);
        json = rtl::Utf8ToString(packs::JsonGenerate(object));
    }
    if (!s.DoStatCommon) return noEntryResult;
    return s.DoStatCommon(s.appCode.c_str(), event.c_str(), postNow ? 1 : 0, wait ? 1 : 0, json.c_str());
}

int DoStatCommonInt(int event, bool postNow, bool wait, const String& extparam)
{
    return DoStatCommonCall(rtl::IntToStr(event), postNow, wait, extparam);
}

int RunAndWait(const std::vector<String>& argv, int showMode, int milliseconds)
{
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<std::string> args;
    args.reserve(argv.size());
    for (const String& a : argv) args.push_back(rtl::ToSysPath(a));
    // Only the standard descriptors reach the child: whatever else this process holds open
    // (logs, the registry's database) stays here.
    win::TStartOptions options;
    options.newSession = true;
    const pid_t pid = win::StartProcess(args, options);
    if (pid <= 0) return -1;

    int status = 0;
    if (milliseconds == 0) {
        // A signal can interrupt the wait while the child still runs, so EINTR starts it again;
        // any other error ends it.
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
    } else {
        const uint64_t deadline = rtl::GetTickCount64() + uint64_t(milliseconds);
        for (;;) {
            // WNOHANG answers 0 while the child runs, which falls through to the deadline check.
            // As the child is asked first, one that has ended by then still gives its exit code.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) return -1;
            if (rtl::GetTickCount64() >= deadline) {
                // The caller never learns the pid, so the child is handed over here; otherwise it
                // would stay a zombie once it ended.
                win::ReapInBackground(pid);
                return 0;
            }
            usleep(500);
        }
    }
    // Only a normal exit has a code. A child ended by a signal gives -1, the same answer as a
    // failed start.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

const TStatParamRec& StatParams() { return state().rec; }
bool StatBridgeLoaded() { return state().loaded; }

void ResetStatBridgeForTests()
{
    BridgeState& s = state();
    // Closed while the handle is still known. The assignment that follows also nulls the entry
    // points, so none is left pointing into the unloaded library.
    if (s.library) dlclose(s.library);
    s = BridgeState{};
}

} // namespace foundation
