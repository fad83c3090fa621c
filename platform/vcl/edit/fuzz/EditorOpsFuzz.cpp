// The editor under pasted text of any UTF-16 units and edits; see EditorOpsDriver.h.
#include "platform/vcl/edit/fuzz/EditorOpsDriver.h"

#include "fuzz/StepFuzz.h"

#include <cstdint>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ByteChoices input(data, size);
    vcl::testing::EditorOpsDriver driver(std::ref(input));
    fuzzing::RunCheckedSteps(driver, input, 300);
    return 0;
}
