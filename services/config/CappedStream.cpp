/*
 * Refuses a write as a whole when it would end past the limit, leaving the bytes already held as
 * they were.
 */
#include "services/config/CappedStream.h"

#include "platform/rtl/Exceptions.h"

namespace services {

int64_t TCappedMemoryStream::Write(const void* buffer, int64_t count)
{
    // Ending exactly at the limit is allowed: with limit 10 and position 8, two bytes fit and
    // three raise.
    if (count > 0 && m_position + count > m_limit) {
        m_overflowed = true;
        throw rtl::EWriteError(u"The answer is larger than allowed");
    }
    return rtl::TMemoryStream::Write(buffer, count);
}

std::string TCappedMemoryStream::Text() const
{
    return std::string(reinterpret_cast<const char*>(m_data.data()), m_data.size());
}

} // namespace services
