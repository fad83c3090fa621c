/*
 * Separates a cell text from the marker its first character may carry.
 */
#include "CommonLib/QvControl/treeview/TreeViewTypes.h"

namespace qv {

rtl::String DecodeCellText(const rtl::String& Text, bool& Present, int& TypeCode)
{
    TypeCode = -1;
    Present = true;
    if (Text.empty()) return Text;
    const char16_t first = Text[0];
    if (first == 0) {
        Present = false;
        return {};
    }
    if (first >= 1 && first <= 12) {
        // Character 3 gives 2, ltNormalIconCaption, so TListColumnType's order matters.
        TypeCode = int(first) - 1;
        return Text.substr(1);
    }
    return Text;
}

} // namespace qv
