// Drives a row tree with the operations the input names (inserts, deletes, Index and Parent
// moves, visibility, expansion, sorts with sound and faulty compare handlers, nested updates)
// and checks after every step that the order keys, positions, AllCount, the flat list's
// pre-order and, outside updates, the exact keys and row rectangles all hold.
#include "CommonLib/QvControl/treeview/fuzz/TreeOpsDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    // Each choice takes one byte (two for large ranges); an exhausted input answers 0.
    auto next = [&](int n) -> int {
        if (n <= 1) return 0;
        unsigned value = 0;
        for (int bytes = n > 256 ? 2 : 1; bytes > 0; --bytes) value = (value << 8) | (at < size ? data[at++] : 0u);
        return int(value % unsigned(n));
    };
    qv::testing::TreeOpsDriver driver(next);
    for (int step = 0; step < 400 && at < size; ++step) {
        driver.Step();
        const std::string error = driver.Check();
        if (!error.empty()) {
            std::fprintf(stderr, "step %d op %d: %s\n", step, driver.LastOp, error.c_str());
            std::abort();
        }
    }
    driver.CloseAll();
    const std::string error = driver.Check();
    if (!error.empty()) {
        std::fprintf(stderr, "after the last update: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
