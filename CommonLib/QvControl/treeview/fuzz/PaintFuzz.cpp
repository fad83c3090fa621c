// Paints a list/tree view whose cells come from the input: cell texts (with leading kind
// characters, #0, line breaks, numbers, long and empty texts), column kinds and widths, group
// rows with images, virtual columns, check boxes, alternate rows, button pictures (4-frame
// strips, pressed pictures), column icons (one of them 24-bit), a row template with a button and a
// label, a mouse over (and pressed on) a point, a hint at a point and scroll positions; every
// paint must finish without a fault, twice (the second time from the row cache), and no mouse
// forwarding state may stay set.
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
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
#include <cstdlib>
#include <memory>

namespace {
// A picture of stacked bands of the given colours (0xAARRGGBB).
void SetBands(vcl::TPicture* Picture, int w, int band, std::initializer_list<uint32_t> colours)
{
    qv::TPngImage* png = qv::TPngImage::CreateBlank(6, 8, w, band * int(colours.size()));
    int y = 0;
    for (uint32_t c : colours) png->FillRect(win::RECT{0, (y += band) - band, w, y}, c);
    Picture->SetGraphic(png);
    png->Free();
}

vcl::TImageList* Images(rtl::TComponent* Owner)
{
    auto* images = new vcl::TImageList(Owner);
    for (uint32_t c : {0xFF2060C0u, 0x80C04020u}) {
        vcl::TBitmap b(16, 16);
        b.SetPixelFormat(vcl::pf32bit);
        b.SetAlphaFormat(vcl::afPremultiplied);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) static_cast<uint32_t*>(b.ScanLine(y))[x] = c;
        images->Add(&b);
    }
    vcl::TBitmap opaque(16, 16); // a 24-bit picture: no alpha of its own
    opaque.SetPixelFormat(vcl::pf24bit);
    images->Add(&opaque);
    return images;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static backend::HeadlessBackend* display = [] {
        auto* d = backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InstallApiHooks();
        qv::InstallVclHooks();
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
    const int features = next(256);
    if (features & 2) SetBands(tv->AllSkinItem()->Picture(qv::TQvTvSkinItem::picButtonNormal), 40, 20, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080});
    if (features & 4) {
        SetBands(tv->AllSkinItem()->Picture(qv::TQvTvSkinItem::picButtonNormal), 40, 18, {0xFFFF0000});
        SetBands(tv->AllSkinItem()->Picture(qv::TQvTvSkinItem::picButtonDown), 40, 18, {0xFF0000FF});
    }
    tv->AllSkinItem()->SetButtonSplitRight(next(3) * 8);
    vcl::TImageList* images = features & 0x48 ? Images(form.get()) : nullptr;
    if (features & 8) tv->AllSkinGroup()->SetHeaderImages(images);
    if (features & 8) tv->AllSkinHeader()->SetHeaderImages(images);
    tv->AllSkinGroup()->SetIntValue(1002, next(4));
    tv->AllSkinHeader()->SetHeaderHeight(next(2) * 22);
    tv->SetCheckBoxes(next(2) == 1);
    tv->AllSkinItem()->SetIntValue(1006, next(7) - 3);
    const int columns = next(5);
    for (int c = 0; c < columns; ++c) {
        qv::TkListColumn* column = tv->Columns()->Add();
        column->SetWidth(next(120));
        column->SetColumnType(qv::TListColumnType(next(12)));
        column->SetAlignment(vcl::TAlignment(next(3)));
        column->SetImageIndex(next(3) - 1);
        if (features & 0x40) column->SetIconImgList(images);
    }
    if (columns > 0 && next(6) == 0) {
        try {
            tv->AllSkinHeader()->SetIntValue(1005, next(8));
        } catch (const rtl::Exception&) {
        }
    }
    const int groups = next(3);
    for (int g = 0; g < groups; ++g) {
        qv::TkListGroup* group = tv->Groups()->Add();
        group->SetHeader(u"group");
        group->SetHeaderAlign(vcl::TAlignment(next(3)));
        group->SetTitleImage(next(3) - 1);
        group->SetExtendedImage(next(3) - 1);
    }
    // the row template: a hidden panel with a button and a label that each row's data fills
    if (features & 1) {
        auto* templ = new qv::TQvPanel(form.get());
        templ->SetParent(form.get());
        templ->SetBounds(0, 0, 200 + next(80), 10 + next(30));
        templ->SetVisible(false);
        auto* label = new qv::TQvLabel(form.get());
        label->SetParent(templ);
        label->SetAutoSize(false); // a fixed row label, as the program's row templates have
        label->SetBounds(4, 2, 80, 16);
        auto* button = new qv::TQvImageButton(form.get());
        button->SetParent(templ);
        button->SetBounds(100, 2, 40, 16);
        button->SetEnabled(next(4) != 0);
        SetBands(button->ImageNormal(), 8, 8, {0xFF2050C0});
        SetBands(button->ImageOver(), 8, 8, {0xFF20A040});
        tv->AllSkinItem()->SetItemControl(templ);
        tv->OnGetData = qv::TOnTreeListViewExSubItemEvent::FromCallable(
            [label](qv::TQvTreeViewEx*, qv::TkListItem* row, int, qv::TOnEventParams&) { label->SetCaption(row->Caption()); });
    }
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
        if (features & 0x40) row->SetImageIndex(0, next(4) - 1);
    }
    tv->Items()->EndUpdate();
    tv->Scroll(next(200), next(400), false, true, true);
    vcl::TBitmap bitmap(240, 160);
    tv->DrawTo(bitmap.Canvas()->Handle(), 0, 0);
    // the mouse over a point (hover looks, the hot row painted last, the template's hot child)
    if (features & 0x10) {
        const int x = next(240), y = next(160);
        tv->MouseMove({}, x, y);
        if (features & 0x20) {
            vcl::TShiftState left;
            left.Include(vcl::ssLeft);
            tv->MouseDown(vcl::mbLeft, left, x, y);
            tv->Refresh();
        }
    }
    // a hint at a point (cut cell texts measured as drawn, template children's hints)
    if (features & 0x80) {
        vcl::THintInfo info;
        info.CursorPos = win::POINT{next(240), next(160)};
        tv->Perform(win::CM_HINTSHOW, 0, intptr_t(&info));
    }
    tv->DrawTo(bitmap.Canvas()->Handle(), 0, 0);
    if (features & 0x20) tv->MouseUp(vcl::mbLeft, {}, next(240), next(160));
    tv->DrawTo(bitmap.Canvas()->Handle(), 0, 0);
    if (qv::MouseForwardControl || qv::WatchedControl || qv::HostWindow) std::abort();
    return 0;
}
