/*
 * Ends the process when a required library or function is missing, and loads libraries ahead of
 * use on a detached thread.
 */
#include "platform/rtl/OnDemandLibrary.h"

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rtl {

void TOnDemandLibrary::MissingRequired(bool opened, const char* name) const
{
    char path[4096] = "program";
    // readlink adds no terminating zero, hence the byte held back; if it fails, "program" stays as
    // the name.
    if (const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1); n > 0) path[n] = 0;
    if (opened)
        std::fprintf(stderr, "%s: symbol lookup error: %s: undefined symbol: %s\n", path, m_names[0], name);
    else
        std::fprintf(stderr, "%s: error while loading shared libraries: %s: cannot open shared object file\n", path,
                     m_names[0]);
    std::fflush(stderr);
    ::_exit(127);
}

void PreloadLibraries(std::vector<std::string> files)
{
    std::thread([names = std::move(files)] {
        // The handles are dropped without dlclose, which keeps the libraries loaded.
        for (const std::string& file : names) ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }).detach();
}

} // namespace rtl
