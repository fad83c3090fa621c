// The combo box end to end under an Xvfb the test starts, driven by XTest: a click on the face
// opens the list below it, hovering marks a row, a click on it chooses the item and closes the
// list, and a click on the root window closes a list opened again. Screenshots are saved.

#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/controlbase/tests/X11HooksTest.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace qv;

class ComboBoxX11 : public cbtest::X11HooksTest {
protected:
    ComboBoxX11() : X11HooksTest("800x600x24") {}
    void Click(POINT p) { X11HooksTest::Click(p, 150); }
    uint32_t Pixel(POINT p) const { return X11Test::Pixel(p.x, p.y); }
    void Save(const char* name) { ASSERT_FALSE(SaveScreenshot(name, 0, 0, 800, 600).empty()); }
};

TEST_F(ComboBoxX11, AClickOpensTheListHoverMarksARowAndAClickChoosesIt)
{
    auto* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(60, 60, 420, 420);
    form->SetColor(vcl::TColor(0xE8E8E8));
    auto* combo = new TQvComboBox(form);
    combo->SetParent(form);
    combo->Font()->SetName(u"DejaVu Sans");
    combo->Font()->SetHeight(-14);
    combo->SetItemHeight(28);
    combo->SetBounds(20, 40, 240, 28);
    combo->SetColor(vcl::clWhite);
    TPngImagePtr bg = qv::test::Picture32(60, 28, 0xFFFFFFFF, TPngAlphaMode::pamDefined);
    combo->Background()->SetGraphic(bg.get());
    combo->BackgroundOption()->SetValue(4, 4, 24, 4);
    combo->SetTextHint(u"Choose a type");
    combo->SetDropDownCount(6);
    for (int i = 0; i < 10; ++i) combo->Items()->Add(u"Request type " + rtl::IntToStr(i));
    std::vector<int> selected;
    combo->OnSelect = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { selected.push_back(combo->ItemIndex()); });
    form->Show();
    Pump(200);
    ASSERT_EQ(combo->ItemIndex(), -1);
    TQvComboBoxPanel* face = combo->ComboPanel();
    const POINT faceCentre = face->ClientToScreen(POINT{face->Width() / 2, face->Height() / 2});
    // the face shows its picture; the model's own window stays hidden, though it was made while the form showed
    const POINT faceRight = face->ClientToScreen(POINT{face->Width() - 30, face->Height() / 2});
    EXPECT_FALSE(win::IsWindowVisible(combo->Handle()));
    EXPECT_EQ(Pixel(faceRight), 0xFFFFFFu);
    // the text hint in its grey: no pixel of the face is darker than it
    uint32_t darkest = 0xFF;
    for (int x = 6; x < 120; ++x)
        for (int y = 4; y < 24; ++y) darkest = std::min(darkest, Pixel(face->ClientToScreen(POINT{x, y})) & 0xFF);
    EXPECT_EQ(darkest, 0x80u);

    // a click on the face opens the list below it, as wide as the face
    Click(faceCentre);
    ASSERT_TRUE(combo->DroppedDown());
    TQvComboboxListForm* list = combo->ListForm();
    EXPECT_TRUE(list->Visible());
    EXPECT_EQ(list->Top(), face->ClientToScreen(POINT{0, face->Height()}).y);
    EXPECT_EQ(list->Width(), face->Width());
    EXPECT_EQ(list->Height(), 6 * 28 + 2);
    Save("combobox_x11_open.png");

    // hovering a row marks it in the hot colour
    TQvTreeView* rows = combo->ListBox();
    const int rowY = rows->BorderRect()->Top() + 2 * 28 + 28 / 2;
    const POINT row2 = rows->ClientToScreen(POINT{rows->Width() / 2 + 40, rowY});
    Move(POINT{row2.x, row2.y - 3});
    Move(row2);
    EXPECT_EQ(rows->MouseMoveRow(), 2);
    EXPECT_EQ(Pixel(row2), 0x2B7800u); // ItemHotBgColor 30763 (0x00782B, blue-green-red) as red-green-blue
    Save("combobox_x11_hover.png");

    // a click on it chooses the item and closes the list; the face shows the text
    Click(row2);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_FALSE(list->Visible());
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->Text(), u"Request type 2");
    EXPECT_EQ(selected, (std::vector<int>{2}));
    EXPECT_EQ(win::GetPopupGrab(), nullptr);
    EXPECT_EQ(Pixel(faceRight), 0xFFFFFFu);
    Save("combobox_x11_chosen.png");

    // opened again, a click on the root window (another program) closes it
    Click(faceCentre);
    ASSERT_TRUE(combo->DroppedDown());
    Click(POINT{700, 560});
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(win::GetPopupGrab(), nullptr);
    EXPECT_EQ(combo->ItemIndex(), 2);
    delete form;
}

} // namespace
