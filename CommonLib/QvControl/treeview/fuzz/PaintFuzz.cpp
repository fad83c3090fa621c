// Paints a list/tree view whose cells come from the input: cell texts (with leading kind
// characters, #0, numbers, long and empty texts), column kinds and widths, group rows, virtual
// columns, check boxes, alternate rows and scroll positions; every paint must finish without a
// fault, twice (the second time from the row cache).
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static backend::HeadlessBackend* display = [] {
        auto* d = backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InstallApiHooks();
        return d;
    }();
    (void)display;
    size_t at = 0;
    auto next = [&](int n) -> int { return n <= 1 || at >= size ? 0 : int(data[at++] % unsigned(n)); };
    auto form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, 260, 180);
    auto* tv = new qv::TQvTreeViewEx(form.get());
    tv->SetParent(form.get());
    tv->SetBounds(0, 0, 240, 160);
    tv->AllSkinHeader()->SetHeaderHeight(next(2) * 22);
    tv->SetCheckBoxes(next(2) == 1);
    tv->AllSkinItem()->SetIntValue(1006, next(7) - 3);
    const int columns = next(5);
    for (int c = 0; c < columns; ++c) {
        qv::TkListColumn* column = tv->Columns()->Add();
        column->SetWidth(next(120));
        column->SetColumnType(qv::TListColumnType(next(12)));
        column->SetAlignment(vcl::TAlignment(next(3)));
    }
    if (columns > 0 && next(6) == 0) {
        try {
            tv->AllSkinHeader()->SetIntValue(1005, next(8));
        } catch (const rtl::Exception&) {
        }
    }
    const int groups = next(3);
    for (int g = 0; g < groups; ++g) tv->Groups()->Add()->SetHeader(u"group");
    tv->Items()->BeginUpdate();
    const int rows = next(30);
    for (int r = 0; r < rows && at < size; ++r) {
        qv::TkListItem* parent = tv->AllList().Count() > 0 && next(3) == 0 ? tv->AllList().GetAItem(next(tv->AllList().Count())) : nullptr;
        qv::TkListItem* row = tv->AddChild(parent, -1);
        if (next(5) == 0) row->SetGroupID(next(groups + 1) - 1);
        for (int c = 0; c <= columns; ++c) {
            rtl::String text;
            const int length = next(12);
            for (int i = 0; i < length; ++i) text.push_back(char16_t(next(4) == 0 ? next(14) : u'0' + next(60)));
            if (c == 0)
                row->SetCaption(text);
            else
                row->SubItems()->Add(text);
        }
        row->SetChecked(next(2) == 1);
    }
    tv->Items()->EndUpdate();
    tv->Scroll(next(200), next(400), false, true, true);
    vcl::TBitmap bitmap(240, 160);
    tv->DrawTo(bitmap.Canvas()->Handle(), 0, 0);
    tv->DrawTo(bitmap.Canvas()->Handle(), 0, 0);
    return 0;
}
