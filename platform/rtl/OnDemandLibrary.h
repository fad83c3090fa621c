#pragma once
// A system library opened when a program first calls into it, instead of linked: what a program
// links is loaded and relocated at every start, whether it is used or not. A source file that
// defines the library's functions itself (each forwarding to the real one) lets its callers keep
// the library's own declarations.

#include <dlfcn.h>
#include <mutex>

namespace rtl {

class TOnDemandLibrary {
public:
    // The file, or else the fallback (the development name), tried at the first lookup.
    explicit TOnDemandLibrary(const char* file, const char* fallback = nullptr) : m_names{file, fallback} {}

    // The address of a function of the library, nullptr when the library or the name is missing.
    template <typename F>
    F Function(const char* name)
    {
        std::call_once(m_once, [this] {
            for (const char* file : m_names)
                if (file && (m_handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        });
        return m_handle ? reinterpret_cast<F>(::dlsym(m_handle, name)) : nullptr;
    }

private:
    const char* m_names[2];
    std::once_flag m_once;
    void* m_handle = nullptr;
};

} // namespace rtl
