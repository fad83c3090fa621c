// Feeds arbitrary skin lines (path "=" value) to the skin line reader on a fixture object with
// properties of every kind, a collection, a font, a string list and a picture. Beyond "no
// crash": a bad line ends in one of the reader's errors, and the object stays whole (its
// current values can still be written as skin lines).
#include "CommonLib/QvControl/skin/SkinReader.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"
#include "CommonLib/QvControl/skinvalue/SkinValueText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtl::String text = rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
    skintest::TSkinTarget target;
    target.Items.Add();
    target.Items.Add();
    const size_t eq = text.find(u'=');
    qv::TSkinReader reader(target.AllSkin);
    try {
        reader.SetLine(text.substr(0, eq), eq == rtl::String::npos ? rtl::String() : text.substr(eq + 1));
        reader.ReadProperty(&target);
    } catch (const rtl::Exception&) {
        // EParserError, EReadError, EPropertyError, EConvertError: the line is refused.
    }
    vcl::TFormObject o;
    o.ClassName = u"TSkinTarget";
    o.Properties = qv::TSkinWriter::WriteProperties(&target);
    (void)qv::SkinBinaryToValueText(o);
    return 0;
}
