// Feeds arbitrary bytes, read as UTF-8, to the form text parser and then to the reader, with the
// standard classes registered and the headless display installed. Beyond "no crash", it checks
// what the format promises: a parsed form formats to a text that parses back to the same text,
// and bad text or bad values end in the library's exceptions, never in anything else.
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using rtl::String;

bool SetUp()
{
    backend::InstallHeadlessBackend();
    vcl::RegisterStandardClasses();
    vcl::RegisterEditClasses();
    vcl::InitForms();
    return true;
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = SetUp();
    (void)ready;
    const String text = rtl::Utf8ToString(std::string(reinterpret_cast<const char*>(data), size));
    vcl::TFormObject parsed;
    try {
        parsed = vcl::ParseFormText(text);
    } catch (const vcl::EParserError&) {
        return 0;
    }
    const String once = vcl::FormatFormText(parsed);
    String twice;
    try {
        twice = vcl::FormatFormText(vcl::ParseFormText(once));
    } catch (const vcl::EParserError&) {
        Check(false); // what the formatter writes must parse
    }
    Check(once == twice);

    try {
        std::unique_ptr<rtl::TComponent> root(vcl::CreateComponentFromText(text, vcl::Application));
        // What was read writes back without failing.
        (void)vcl::WriteComponentToText(root.get());
    } catch (const rtl::Exception&) {
        // EReadError, EClassNotFound, or a property setter refusing a value: all reported errors.
    }
    vcl::Application->ProcessMessages();
    return 0;
}
