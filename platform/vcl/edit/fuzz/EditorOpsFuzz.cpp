// The editor under pasted text of any UTF-16 units and edits; see EditorOpsDriver.h.
#include "platform/vcl/edit/fuzz/EditorOpsDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto next = [&](int n) -> int {
        if (n <= 1) return 0;
        unsigned value = 0;
        for (int bytes = n > 256 ? 2 : 1; bytes > 0; --bytes) value = (value << 8) | (at < size ? data[at++] : 0u);
        return int(value % unsigned(n));
    };
    vcl::testing::EditorOpsDriver driver(next);
    for (int step = 0; step < 300 && at < size; ++step) {
        driver.Step();
        const std::string error = driver.Check();
        if (!error.empty()) {
            std::fprintf(stderr, "step %d op %d: %s\n", step, driver.LastOp, error.c_str());
            std::abort();
        }
    }
    return 0;
}
