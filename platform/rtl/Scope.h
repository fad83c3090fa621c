#pragma once
// A variable holding a value for as long as a scope runs, its old value back on every way out
// (a return, an exception):
//
//   rtl::TValueScope setting(FFontSetting, true);

#include <utility>

namespace rtl {

template <class T>
class TValueScope {
public:
    TValueScope(T& var, T value) : m_var(var), m_saved(std::exchange(var, std::move(value))) {}
    ~TValueScope() { m_var = std::move(m_saved); }
    TValueScope(const TValueScope&) = delete;
    TValueScope& operator=(const TValueScope&) = delete;

private:
    T& m_var;
    T m_saved;
};

} // namespace rtl
