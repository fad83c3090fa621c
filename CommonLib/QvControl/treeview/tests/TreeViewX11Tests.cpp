// End to end under an Xvfb the test starts: a form with a 200-row list driven through XTest.
// Hovering changes only the hot row, a check box toggles, the wheel scrolls smoothly, a divider
// drag resizes and a header click sorts; rows drawn through a row template act like real
// buttons (hover, press, click); the screenshots are saved.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"

#include "CommonLib/QvControl/controlbase/tests/X11HooksTest.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using cbtest::X11HooksTest;
using namespace qv;

class TreeViewX11 : public X11HooksTest {
protected:
    void MoveTo(int x, int y)
    {
        Input().Move(x, y);
        Pump(60);
    }
    void Button(unsigned button, bool down)
    {
        Input().Button(button, down);
        Pump(60);
    }
    void Save(const char* name, const std::vector<uint32_t>& pixels, int w, int h) { backend::testing::SavePng(name, pixels, w, h); }
};

TEST_F(TreeViewX11, HoverCheckWheelResizeAndSort)
{
    RegisterTreeViewClasses();
    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(100, 50, 380, 300);
    auto* tv = new TQvTreeView(form);
    tv->SetParent(form);
    tv->SetBounds(10, 10, 360, 280);
    tv->SetColor(vcl::clWhite);
    tv->SetCheckBoxes(true);
    tv->AllSkinHeader()->SetHeaderHeight(24);
    tv->AllSkinItem()->SetColorValue(2009, vcl::TColor(0xFFE0C0)); // hover colour
    const struct {
        const char16_t* caption;
        int width;
        TListColumnType type;
    } columns[] = {{u"Name", 150, ltNone}, {u"Done", 60, ltCheckbox}, {u"Note", 100, ltNone}};
    for (auto c : columns) {
        TkListColumn* column = tv->Columns()->Add();
        column->SetCaption(c.caption);
        column->SetWidth(c.width);
        column->SetColumnType(c.type);
    }
    tv->Items()->BeginUpdate();
    for (int i = 0; i < 200; ++i) {
        TkListItem* row = tv->Items()->Add();
        row->SetCaption(rtl::String(u"Item ") + rtl::IntToStr(199 - i));
        row->SubItems()->Add(i % 3 == 0 ? u"1" : u"");
        row->SubItems()->Add(u"note");
    }
    tv->Items()->EndUpdate();
    tv->OnColumnClick = vcl::TMouseEvent::FromCallable([tv](rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        tv->Sort(0, tv->AllSkinHeader()->SortState() == ssAsc ? ssDesc : ssAsc, tv->MouseDownCol(), nullptr, nullptr);
    });
    form->Show();
    Pump(300);
    const int ox = 110, oy = 60; // the list's screen origin
    const std::vector<uint32_t> before = Grab(ox, oy, 360, 280);
    Save("treeview_x11_start.png", before, 360, 280);

    // hover row 2: only its band changes
    MoveTo(ox + 250, oy + 24 + 2 * 26 + 13);
    Pump(200);
    EXPECT_EQ(tv->MouseMoveRow(), 2);
    const std::vector<uint32_t> hover = Grab(ox, oy, 360, 280);
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 340; ++x) {
            const bool differs = before[size_t(y) * 360 + size_t(x)] != hover[size_t(y) * 360 + size_t(x)];
            const bool inRow = y >= 24 + 52 && y < 24 + 78;
            (inRow ? changedInside : changedOutside) += differs;
        }
    EXPECT_GT(changedInside, 1000);
    EXPECT_EQ(changedOutside, 0);

    // the check box of row 0
    MoveTo(ox + 15, oy + 24 + 13);
    Button(1, true);
    Button(1, false);
    EXPECT_TRUE(tv->Items()->GetItem(0)->Checked());

    // the wheel scrolls three rows, smoothly
    MoveTo(ox + 200, oy + 150);
    Button(5, true);
    Button(5, false);
    EXPECT_TRUE(tv->Scrolling() || tv->VertScrollbar()->Position() > 0);
    Pump(700);
    EXPECT_EQ(tv->VertScrollbar()->Position(), 78);
    EXPECT_FALSE(tv->Scrolling());

    // drag the divider of column 0 by 40 pixels
    MoveTo(ox + 149, oy + 12);
    EXPECT_EQ(tv->MouseMoveCol_Divding(), 0);
    Button(1, true);
    for (int dx = 10; dx <= 40; dx += 10) MoveTo(ox + 149 + dx, oy + 12);
    Button(1, false);
    EXPECT_EQ(tv->Columns()->GetItem(0)->Width(), 190);

    // a header click sorts by the column
    MoveTo(ox + 60, oy + 12);
    Button(1, true);
    Button(1, false);
    Pump(200);
    EXPECT_EQ(tv->Items()->GetItem(0)->Caption(), u"Item 0");
    const std::vector<uint32_t> after = Grab(ox, oy, 360, 280);
    Save("treeview_x11.png", after, 360, 280);
    delete form;
}

TEST_F(TreeViewX11, TemplateRowsActLikeButtons)
{
    RegisterTreeViewClasses();
    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(100, 50, 300, 260);
    form->SetColor(vcl::clWhite);
    auto* tv = new TQvTreeView(form);
    tv->SetParent(form);
    tv->SetBounds(10, 10, 270, 240);
    tv->SetColor(vcl::clWhite);
    tv->Engine()->SetItemHeight(32);
    // the row template: a hidden panel inside the list with a label and an image button
    auto* item = new TQvPanel(form);
    item->SetParent(tv);
    item->SetBounds(0, 0, 270, 32);
    item->SetColor(vcl::TColor(0xF4F0EC));
    item->SetVisible(false);
    auto* text = new TQvLabel(form);
    text->SetParent(item);
    text->SetBounds(16, 8, 120, 16);
    auto* button = new TQvImageButton(form);
    button->SetParent(item);
    button->SetBounds(180, 6, 60, 20);
    const auto solid = [](vcl::TPicture* picture, uint32_t argb) {
        TPngImage* png = TPngImage::CreateBlank(6, 8, 8, 8);
        png->FillRect(win::RECT{0, 0, 8, 8}, argb);
        picture->SetGraphic(png);
        png->Free();
    };
    constexpr uint32_t normal = 0x2050C0, over = 0x20A040, down = 0xC03020;
    solid(button->ImageNormal(), 0xFF000000 | normal);
    solid(button->ImageOver(), 0xFF000000 | over);
    solid(button->ImageDown(), 0xFF000000 | down);
    int clicks = 0, clickedRow = -1;
    button->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++clicks, clickedRow = int(button->Tag()); });
    tv->AllSkinItem()->SetItemControl(item);
    tv->OnGetData = TOnTreeListViewSubItemEvent::FromCallable([&](rtl::TObject*, TkListItem* row, int, TOnEventParams&) {
        text->SetCaption(row->Caption());
        button->SetTag(row->GetAbsIndex());
    });
    tv->Items()->BeginUpdate();
    for (int i = 0; i < 20; ++i) tv->Items()->Add()->SetCaption(rtl::String(u"Request type ") + rtl::IntToStr(i));
    tv->Items()->EndUpdate();
    form->Show();
    Pump(300);
    const int ox = 110, oy = 60; // the list's screen origin
    const auto buttonIn = [&](int row) { return Grab(ox + 210, oy + row * 32 + 16, 1, 1).at(0); };
    EXPECT_EQ(buttonIn(1), normal);
    EXPECT_EQ(buttonIn(2), normal);

    MoveTo(ox + 210, oy + 2 * 32 + 16); // over the button of row 2
    Pump(200);
    EXPECT_EQ(buttonIn(2), over);
    EXPECT_EQ(buttonIn(1), normal);
    EXPECT_EQ(buttonIn(3), normal);
    MoveTo(ox + 210, oy + 4 * 32 + 16); // the same button, two rows down
    Pump(200);
    EXPECT_EQ(buttonIn(4), over);
    EXPECT_EQ(buttonIn(2), normal);

    Button(1, true); // pressed: only row 4 shows it
    Pump(100);
    EXPECT_EQ(buttonIn(4), down);
    EXPECT_EQ(buttonIn(3), normal);
    Save("treeview_x11_template.png", Grab(ox, oy, 270, 240), 270, 240);
    Button(1, false);
    Pump(100);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickedRow, 4);
    EXPECT_EQ(buttonIn(4), over);
    MoveTo(ox + 60, oy + 1 * 32 + 16); // away from the button
    Pump(200);
    EXPECT_EQ(buttonIn(4), normal);
    delete form;
}

} // namespace
