// Drives a row tree with the operations the input names (inserts, deletes, Index and Parent
// moves, visibility, expansion, sorts with sound and faulty compare handlers, nested updates)
// and checks after every step that the order keys, positions, AllCount, the flat list's
// pre-order and, outside updates, the exact keys and row rectangles all hold.
#include "CommonLib/QvControl/treeview/fuzz/TreeOpsDriver.h"

#include "fuzz/StepFuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ByteChoices input(data, size);
    qv::testing::TreeOpsDriver driver(std::ref(input));
    fuzzing::RunCheckedSteps(driver, input, 400);
    driver.CloseAll();
    const std::string error = driver.Check();
    if (!error.empty()) {
        std::fprintf(stderr, "after the last update: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
