#pragma once
// Small helpers shared by the run-time library's tests.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

#include <functional>
#include <string>

namespace rtl_test {

// The message of the rtl exception `f` raises (UTF-8), or "<no exception>".
inline std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rtl::Exception& e) {
        return rtl::StringToUtf8(e.Message());
    }
    return "<no exception>";
}

} // namespace rtl_test
