// The combo box end to end under an Xvfb the test starts, driven by XTest: a click on the face
// opens the list below it, hovering marks a row, a click on it chooses the item and closes the
// list, and a click on the root window closes a list opened again. Screenshots are saved.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"

#include "platform/backend/x11/X11Backend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/backend/x11/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using backend::testing::XvfbServer;
using namespace qv;

class ComboBoxX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("800x600x24"));
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11);
        win::SetDisplayBackend(std::move(x11));
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        ASSERT_NE(m_view, nullptr);
        vcl::InitForms();
        InstallApiHooks();
        InstallVclHooks();
    }
    void TearDown() override
    {
        if (!m_view) return;
        RemoveVclHooks();
        RemoveApiHooks();
        XCloseDisplay(m_view);
        vcl::DoneForms();
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    void Pump(int ms)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            vcl::Application->ProcessMessages();
            usleep(5000);
        }
        vcl::Application->ProcessMessages();
    }
    void Move(POINT p)
    {
        XTestFakeMotionEvent(m_view, -1, p.x, p.y, 0);
        XFlush(m_view);
        Pump(80);
    }
    void Click(POINT p)
    {
        Move(p);
        XTestFakeButtonEvent(m_view, 1, True, 0);
        XTestFakeButtonEvent(m_view, 1, False, 0);
        XFlush(m_view);
        Pump(150);
    }
    // The root window's pixel (0xRRGGBB).
    uint32_t Pixel(POINT p)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0;
        const uint32_t v = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }
    void Save(const char* name)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), 0, 0, 800, 600, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        TPngImage* png = TPngImage::CreateARGB32(800, 600);
        for (int row = 0; row < 600; ++row) {
            uint8_t* line = png->GetScanline(row);
            for (int col = 0; col < 800; ++col) {
                const uint32_t p = uint32_t(XGetPixel(img, col, row));
                line[col * 4 + 0] = uint8_t(p);
                line[col * 4 + 1] = uint8_t(p >> 8);
                line[col * 4 + 2] = uint8_t(p >> 16);
                line[col * 4 + 3] = 255;
            }
        }
        XDestroyImage(img);
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        png->SaveToFile(rtl::S(((dir && *dir ? fs::path(dir) : fs::current_path()) / name).string()));
        png->Free();
    }
    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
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
