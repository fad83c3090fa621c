#pragma once
// A system library opened when a program first calls into it, instead of linked: what a program
// links is loaded and relocated at every start, whether it is used or not. A source file that
// defines the library's functions itself (each forwarding to the real one) lets its callers keep
// the library's own declarations.
//
// A program that will need such a library early can open it beforehand on another thread
// (PreloadLibraries): the first call then finds it loaded, or waits for the loading under way.

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace rtl {

class TOnDemandLibrary {
public:
    // The file, or else the fallback (the development name), tried at the first lookup.
    explicit TOnDemandLibrary(const char* file, const char* fallback = nullptr) : m_names{file, fallback} {}

    // The address of a function of the library, nullptr when the library or the name is missing.
    template <typename F>
    F Function(const char* name)
    {
        void* handle = Handle();
        return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
    }

    // The address of a function the program cannot go on without (a library that a linked
    // program could not even start without): a missing library or name ends the process as the
    // system's loader does, with its message on standard error and exit code 127.
    template <typename F>
    F RequiredFunction(const char* name)
    {
        void* handle = Handle();
        void* fn = handle ? ::dlsym(handle, name) : nullptr;
        if (!fn) MissingRequired(handle != nullptr, name);
        return reinterpret_cast<F>(fn);
    }

private:
    void* Handle()
    {
        std::call_once(m_once, [this] {
            for (const char* file : m_names)
                if (file && (m_handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        });
        return m_handle;
    }
    [[noreturn]] void MissingRequired(bool opened, const char* name) const;

    const char* m_names[2];
    std::once_flag m_once;
    void* m_handle = nullptr;
};

// Opens the library files one after another on a thread of its own and keeps them open, so that
// a later first call into one of them does not load it (or waits for the loading under way). A
// file that does not open is passed over: its first call reports it as without preloading.
void PreloadLibraries(std::vector<std::string> files);

} // namespace rtl

// The function `accessor()` giving the library of this file (or else the fallback), for the
// forwarding definitions of one source file.
#define TSL_ON_DEMAND_LIBRARY(accessor, file, fallback)                                                                \
    namespace {                                                                                                        \
    rtl::TOnDemandLibrary& accessor()                                                                                  \
    {                                                                                                                  \
        static rtl::TOnDemandLibrary library(file, fallback);                                                          \
        return library;                                                                                                \
    }                                                                                                                  \
    }

// In a forwarding definition: `fn`, the library's own function of the same name and type, looked
// up once; `library` names a function giving the TOnDemandLibrary. For required libraries.
#define TSL_ON_DEMAND(library, name) static const auto fn = library().RequiredFunction<decltype(&::name)>(#name)
