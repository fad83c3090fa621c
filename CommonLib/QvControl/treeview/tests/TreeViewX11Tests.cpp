// End to end under an Xvfb the test starts: a form with a 200-row list driven through XTest.
// Hovering changes only the hot row, a check box toggles, the wheel scrolls smoothly, a divider
// drag resizes and a header click sorts; the screenshot is saved.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"

#include "platform/backend/x11/testing/X11Test.h"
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
using backend::testing::X11Test;
using namespace qv;

class TreeViewX11 : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        vcl::InitForms();
        InstallApiHooks();
        InstallVclHooks();
    }
    void TearDown() override
    {
        if (m_view) {
            RemoveVclHooks();
            RemoveApiHooks();
            vcl::DoneForms();
        }
        X11Test::TearDown();
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }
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

} // namespace
