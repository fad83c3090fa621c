// Our stand-in of the maker's resource-package library, built as "lumapak.dll": the eight entry
// points of LumapakApi.h over the folder and zip packages of Packages.h. Nothing raises out of
// an entry point: a failure answers like an absent resource.

#include "platform/closed/lumapak/LumapakApi.h"
#include "platform/closed/lumapak/Packages.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace {

closed::TPackageRegistry& registry()
{
    static closed::TPackageRegistry packages;
    return packages;
}

std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// String handles are checked against the live ones, so a stale or foreign handle does nothing.
struct THandles {
    std::mutex Lock;
    std::unordered_set<std::u16string*> Live;
};

THandles& handles()
{
    static THandles h;
    return h;
}

std::u16string* live(TLumapakString handle)
{
    auto* s = static_cast<std::u16string*>(handle);
    std::lock_guard<std::mutex> guard(handles().Lock);
    return handles().Live.count(s) ? s : nullptr;
}

} // namespace

#define LUMAPAK_EXPORT extern "C" __attribute__((visibility("default")))

LUMAPAK_EXPORT void WebUIResourceRegister(const char16_t* packagePath)
{
    try {
        registry().Register(text(packagePath));
    } catch (...) {
    }
}

LUMAPAK_EXPORT void WebUIResourceUnregister(const char16_t* packagePath)
{
    try {
        registry().Unregister(text(packagePath));
    } catch (...) {
    }
}

LUMAPAK_EXPORT void WebUIResourceData(const char16_t* resourcePath, void* buffer, uint32_t* size)
{
    try {
        registry().Data(text(resourcePath), buffer, size);
    } catch (...) {
        if (size) *size = 0;
    }
}

LUMAPAK_EXPORT void WebUIResourceEnum(const char16_t* folderPath, TLumapakString dirs, TLumapakString files)
{
    try {
        std::u16string dirText, fileText;
        registry().Enum(text(folderPath), dirText, fileText);
        // The handles are filled under their lock, so a close on another thread cannot free them meanwhile.
        std::lock_guard<std::mutex> guard(handles().Lock);
        if (auto* d = static_cast<std::u16string*>(dirs); handles().Live.count(d)) *d = std::move(dirText);
        if (auto* f = static_cast<std::u16string*>(files); handles().Live.count(f)) *f = std::move(fileText);
    } catch (...) {
    }
}

LUMAPAK_EXPORT TLumapakString QStringCreate()
{
    try {
        auto* s = new std::u16string();
        std::lock_guard<std::mutex> guard(handles().Lock);
        handles().Live.insert(s);
        return s;
    } catch (...) {
        return nullptr;
    }
}

LUMAPAK_EXPORT const char16_t* QStringGet(TLumapakString handle)
{
    const std::u16string* s = live(handle);
    return s ? s->c_str() : nullptr;
}

LUMAPAK_EXPORT void QStringSet(TLumapakString handle, const char16_t* value)
{
    try {
        std::lock_guard<std::mutex> guard(handles().Lock);
        if (auto* s = static_cast<std::u16string*>(handle); handles().Live.count(s)) *s = text(value);
    } catch (...) {
    }
}

LUMAPAK_EXPORT void QStringClose(TLumapakString handle)
{
    auto* s = static_cast<std::u16string*>(handle);
    {
        std::lock_guard<std::mutex> guard(handles().Lock);
        if (!handles().Live.erase(s)) return;
    }
    delete s;
}
