/*
 * Turns broken assumptions and bad list positions into exceptions carrying a formatted message.
 */
#include "CommonLib/QvControl/treeview/TreeViewErrors.h"

#include "platform/rtl/SysUtils.h"

namespace qv {

void ListAssertFailed(const char* Text, const char* File, int Line)
{
    // The narrow strings are converted from UTF-8 because the format text is UTF-16.
    throw rtl::EAssertionFailed(rtl::Format(u"%s (%s, line %d)", {rtl::Utf8ToString(Text), rtl::Utf8ToString(File), Line}));
}

void ListIndexError(int Index) { throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {Index})); }

void ListCountError(int Value) { throw rtl::EListError(rtl::Format(u"List count out of bounds (%d)", {Value})); }

} // namespace qv
