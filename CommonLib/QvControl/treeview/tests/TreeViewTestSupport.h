#pragma once

#include "platform/rtl/Exceptions.h"

#include <functional>
#include <string>

namespace qv::testing {

// The message of the exception the call raises, "<none>" when it raises none.
inline std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.what();
    }
    return "<none>";
}

} // namespace qv::testing
