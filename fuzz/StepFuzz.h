// Fuzz targets that drive an object through a stream of choices read from the input, checking it
// after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

// The input as choices: each takes one byte (two for ranges over 256); an exhausted input
// answers 0.
class ByteChoices {
public:
    ByteChoices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    int operator()(int n)
    {
        if (n <= 1) return 0;
        unsigned value = 0;
        for (int bytes = n > 256 ? 2 : 1; bytes > 0; --bytes)
            value = (value << 8) | (m_at < m_size ? m_data[m_at++] : 0u);
        return int(value % unsigned(n));
    }
    bool Exhausted() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Steps the driver until the input runs out or after maxSteps; the first failed check aborts
// with the step, the driver's last operation and its report.
template <class Driver>
void RunCheckedSteps(Driver& driver, const ByteChoices& input, int maxSteps)
{
    for (int step = 0; step < maxSteps && !input.Exhausted(); ++step) {
        driver.Step();
        const std::string error = driver.Check();
        if (!error.empty()) {
            std::fprintf(stderr, "step %d op %d: %s\n", step, driver.LastOp, error.c_str());
            std::abort();
        }
    }
}

} // namespace fuzzing
