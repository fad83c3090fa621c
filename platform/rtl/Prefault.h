#pragma once
// Memory made ready beside the caller: the pages of a range are faulted in for writing on a
// thread of its own (the kernel populates them; no byte is read or written), so that the first
// writes to them later do not stop the caller page by page.

#include <cstddef>
#include <thread>

namespace rtl {

// Populates [p, p + size) on the calling thread; false where the system cannot (nothing done).
bool PrefaultRange(void* p, size_t size);

// Populates a range on another thread. Wait (and the destructor) returns once that is done: the
// range must stay mapped until then.
class TPrefault {
public:
    TPrefault() = default;
    TPrefault(void* p, size_t size);
    TPrefault(const TPrefault&) = delete;
    TPrefault& operator=(const TPrefault&) = delete;
    ~TPrefault() { Wait(); }
    void Wait();

private:
    std::thread m_thread;
};

} // namespace rtl
