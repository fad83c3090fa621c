#include "CommonLib/QvControl/resource/LumapakLibrary.h"

#include "platform/rtl/SysUtils.h"

#include <dlfcn.h>
#include <mutex>

namespace qv {

namespace {

struct TLumapakState {
    void* Module = nullptr;     // nil: not known yet
    bool Finalized = false;     // the unit has ended: never load again
    TWebUIResourceRegister WebUIResourceRegister = nullptr;
    TWebUIResourceUnregister WebUIResourceUnregister = nullptr;
    TWebUIResourceData WebUIResourceData = nullptr;
    TWebUIResourceEnum WebUIResourceEnum = nullptr;
    TQStringCreate QStringCreate = nullptr;
    TQStringGet QStringGet = nullptr;
    TQStringSet QStringSet = nullptr;
    TQStringClose QStringClose = nullptr;
};

// Loading happens on whichever thread asks first; the lock keeps two first calls apart.
std::recursive_mutex g_loadLock;
TLumapakState g_lib;

template <typename T>
void resolve(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(::dlsym(g_lib.Module, name));
}

bool ensureLoaded() { return g_lib.Module || LoadLumapak(rtl::String()); }

const char16_t* text(const rtl::String& s) { return s.c_str(); }

} // namespace

bool LoadLumapak(const rtl::String& Folder)
{
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    if (g_lib.Module) return true;
    if (g_lib.Finalized) return false;
    // Taken as it is when the process holds it already; otherwise only from the program's
    // folder (or the one given), never through a search path where another file could stand in.
    void* module = ::dlopen(closed::kLumapakFileName, RTLD_NOW | RTLD_NOLOAD);
    if (!module) {
        const rtl::String folder = Folder.empty() ? rtl::ExeFolder() : rtl::IncludeTrailingPathDelimiter(Folder);
        module = ::dlopen(rtl::ToSysPath(folder + rtl::S(closed::kLumapakFileName)).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) {
        rtl::OutputDebugString(u"lumapak: " + rtl::S(::dlerror() ? "cannot be loaded" : "missing"));
        return false;
    }
    g_lib.Module = module;
    resolve(g_lib.WebUIResourceRegister, "WebUIResourceRegister");
    resolve(g_lib.WebUIResourceUnregister, "WebUIResourceUnregister");
    resolve(g_lib.WebUIResourceData, "WebUIResourceData");
    resolve(g_lib.WebUIResourceEnum, "WebUIResourceEnum");
    resolve(g_lib.QStringCreate, "QStringCreate");
    resolve(g_lib.QStringGet, "QStringGet");
    resolve(g_lib.QStringSet, "QStringSet");
    resolve(g_lib.QStringClose, "QStringClose");
    return true;
}

bool LumapakLoaded()
{
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    return g_lib.Module != nullptr;
}

void LumapakRegister(const rtl::String& PackagePath)
{
    if (ensureLoaded() && g_lib.WebUIResourceRegister) g_lib.WebUIResourceRegister(text(PackagePath));
}

void LumapakUnregister(const rtl::String& PackagePath)
{
    if (ensureLoaded() && g_lib.WebUIResourceUnregister) g_lib.WebUIResourceUnregister(text(PackagePath));
}

void LumapakData(const rtl::String& ResourcePath, void* Buffer, uint32_t* Size)
{
    // No loading here: reads before any registration read nothing.
    if (g_lib.WebUIResourceData) g_lib.WebUIResourceData(text(ResourcePath), Buffer, Size);
}

void LumapakEnum(const rtl::String& FolderPath, rtl::String& Dirs, rtl::String& Files)
{
    Dirs.clear();
    Files.clear();
    if (!ensureLoaded()) return;
    TLumapakString dirs = g_lib.QStringCreate ? g_lib.QStringCreate() : nullptr;
    TLumapakString files = g_lib.QStringCreate ? g_lib.QStringCreate() : nullptr;
    auto take = [](TLumapakString handle) {
        const char16_t* s = handle && g_lib.QStringGet ? g_lib.QStringGet(handle) : nullptr;
        return s ? rtl::String(s) : rtl::String();
    };
    try {
        if (g_lib.WebUIResourceEnum) g_lib.WebUIResourceEnum(text(FolderPath), dirs, files);
        Dirs = take(dirs);
        Files = take(files);
    } catch (...) {
        if (g_lib.QStringClose) {
            if (dirs) g_lib.QStringClose(dirs);
            if (files) g_lib.QStringClose(files);
        }
        throw;
    }
    if (g_lib.QStringClose) {
        if (dirs) g_lib.QStringClose(dirs);
        if (files) g_lib.QStringClose(files);
    }
}

void ResetLumapak()
{
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    g_lib.Finalized = false;
}

void DoneLumapak()
{
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    void* module = g_lib.Module;
    g_lib = TLumapakState();
    g_lib.Finalized = true;
    // Freed when the store loaded it. A library the process had loaded before stays loaded for
    // whoever loaded it: closing the handle the store took only gives back the store's reference.
    if (module) ::dlclose(module);
}

} // namespace qv
