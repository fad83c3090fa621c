#pragma once
// Integers read from the service's JSON answers: an integer member, or a number with an integral
// value inside the 64-bit range; anything else raises rtl::Exception (the readers catch it), so
// an answer can never make a conversion overflow.

#include "platform/packs/json/Json.h"
#include "platform/rtl/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace services {

inline int64_t JsonInteger(const packs::TJsonValue& v)
{
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) throw rtl::Exception(u"number out of range");
        return int64_t(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return int64_t(d);
    }
    throw rtl::Exception(u"not an integer");
}

// The same for a 32-bit field: values outside its range raise as well.
inline int JsonInt32(const packs::TJsonValue& v)
{
    const int64_t i = JsonInteger(v);
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) throw rtl::Exception(u"number out of range");
    return int(i);
}

} // namespace services
