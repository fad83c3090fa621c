// Feeds arbitrary text to the skin value reader. Beyond "no crash": a value that reads writes a
// text that reads again, and that text writes itself once more unchanged (the writer's form is a
// fixed point of reading and writing).
#include "CommonLib/QvControl/skinvalue/SkinValueText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtl::String text = rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
    vcl::TFormValue v;
    try {
        qv::SkinValueTextToBinary(text, v);
    } catch (const vcl::EParserError&) {
        return 0;
    }
    const rtl::String written = qv::SkinValueToText(v);
    vcl::TFormValue again;
    try {
        qv::SkinValueTextToBinary(written, again);
    } catch (const vcl::EParserError&) {
        std::abort();
    }
    if (qv::SkinValueToText(again) != written) std::abort();
    return 0;
}
