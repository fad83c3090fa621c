#pragma once
// A memory stream that takes at most a fixed number of bytes: a write beyond the limit raises
// rtl::EWriteError and sets Overflowed(), so that an answer or an inflated document from outside
// cannot fill the memory.

#include "platform/rtl/Streams.h"

#include <cstdint>
#include <string>

namespace services {

// The most that the service client keeps of one answer, download or inflated document.
constexpr int64_t MaxServiceAnswer = int64_t(16) << 20;

class TCappedMemoryStream : public rtl::TMemoryStream {
public:
    explicit TCappedMemoryStream(int64_t limit = MaxServiceAnswer) : m_limit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override;
    bool Overflowed() const { return m_overflowed; }
    // The bytes written, as one string.
    std::string Text() const;

private:
    int64_t m_limit;
    bool m_overflowed = false;
};

} // namespace services
