#include "platform/rtl/Prefault.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace rtl {

bool PrefaultRange(void* p, size_t size)
{
    if (!p || !size) return false;
    // whole pages inside the range only: the pages at its ends may hold someone else's data,
    // which population would not change either, but they are not ours to ask for
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(p) + page - 1) & ~(page - 1), end = (uintptr_t(p) + size) & ~(page - 1);
    if (end <= begin) return false;
    // in pieces: each call holds the address space's lock for reading, and the caller's own
    // mappings (a library being loaded) must not wait for the whole range
    constexpr uintptr_t kPiece = uintptr_t(32) << 10;
    for (uintptr_t at = begin; at < end; at += kPiece)
        if (::madvise(reinterpret_cast<void*>(at), std::min(kPiece, end - at), MADV_POPULATE_WRITE) != 0) return false;
    return true;
}

TPrefault::TPrefault(void* p, size_t size)
{
    if (!p || !size) return;
    try {
        m_thread = std::thread([p, size] { PrefaultRange(p, size); });
    } catch (const std::system_error&) {
        // no thread to spare: the pages come in as they are first written, as without this
    }
}

void TPrefault::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

} // namespace rtl
