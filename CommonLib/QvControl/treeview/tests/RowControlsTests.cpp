// Controls in rows with a synthetic mouse: a row template (a panel with an image button and a
// label) painted into every row, the hover that follows the mouse from row to row, a press that
// shows only in its row, clicks, disabled children, column controls that fall back to the
// template, hints of template children and a replay whose handler throws.

#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/win/user/UserConst.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace qv;

namespace {

constexpr uint32_t kNormal = 0xFF2050C0, kOver = 0xFF20A040, kDown = 0xFFC03020;

void SetSolid(vcl::TPicture* picture, int w, int h, uint32_t argb)
{
    TPngImage* png = TPngImage::CreateBlank(6, 8, w, h);
    png->FillRect(win::RECT{0, 0, w, h}, argb);
    picture->SetGraphic(png);
    png->Free();
}

// An image button that counts the mouse's enter and leave notices.
class TProbeButton : public TQvImageButton {
public:
    using TQvImageButton::TQvImageButton;
    int enters = 0, leaves = 0;
    void WndProc(vcl::TMessage& m) override
    {
        if (m.Msg == win::CM_MOUSEENTER) ++enters;
        if (m.Msg == win::CM_MOUSELEAVE) ++leaves;
        TQvImageButton::WndProc(m);
    }
};

class RowControlsTest : public qv::testing::EngineTest {
protected:
    static void SetUpTestSuite()
    {
        EngineTest::SetUpTestSuite();
        InstallVclHooks(); // the skinned controls' window procedures, as the program's forms install them
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        RegisterTreeViewClasses();
        delete std::exchange(engine, nullptr);
        host = new TQvTreeView(form.get());
        host->SetParent(form.get());
        host->SetBounds(0, 0, 220, 120);
        tv = host->Engine();
        tv->SetColor(vcl::TColor(0xFFFFFF));
        tv->SetItemHeight(20);
        // the row template: a panel inside the list, hidden, with a button and a label on it
        templ = new TQvPanel(form.get());
        templ->SetParent(host);
        templ->SetBounds(0, 0, 220, 20);
        templ->SetColor(vcl::TColor(0xE0F0F0));
        templ->SetVisible(false);
        label = new TQvLabel(form.get());
        label->SetParent(templ);
        label->SetBounds(4, 2, 80, 16);
        label->SetCaption(u"Suggestions");
        button = new TProbeButton(form.get());
        button->SetParent(templ);
        button->SetBounds(120, 2, 40, 16);
        SetSolid(button->ImageNormal(), 8, 8, kNormal);
        SetSolid(button->ImageOver(), 8, 8, kOver);
        SetSolid(button->ImageDown(), 8, 8, kDown);
        button->OnClick = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { ++clicks; });
        tv->AllSkinItem()->SetItemControl(templ);
        tv->OnGetData = TOnTreeListViewExSubItemEvent::FromCallable([this](TQvTreeViewEx*, TkListItem* row, int, TOnEventParams&) {
            label->SetCaption(row->Caption()); // each row shows its own text
        });
        host->Items()->BeginUpdate();
        for (int i = 0; i < 5; ++i) host->Items()->Add()->SetCaption(rtl::String(u"row ") + rtl::IntToStr(i));
        host->Items()->EndUpdate();
        form->HandleNeeded();
    }
    std::unique_ptr<vcl::TBitmap> Draw()
    {
        auto bitmap = std::make_unique<vcl::TBitmap>(tv->Width(), tv->Height());
        bitmap->Canvas()->Brush()->SetColor(vcl::clWhite);
        bitmap->Canvas()->FillRect(win::RECT{0, 0, tv->Width(), tv->Height()});
        tv->DrawTo(bitmap->Canvas()->Handle(), 0, 0);
        return bitmap;
    }
    static uint32_t At(vcl::TBitmap& b, int x, int y)
    {
        const uint32_t c = b.Canvas()->Pixel(x, y) & 0xFFFFFF; // COLORREF: 0xBBGGRR
        return 0xFF000000 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
    }
    // The button's colour in row `Row` (rows are 20 high from the top).
    uint32_t ButtonIn(vcl::TBitmap& b, int Row) { return At(b, 140, Row * 20 + 10); }
    static vcl::TShiftState Left()
    {
        vcl::TShiftState s;
        s.Include(vcl::ssLeft);
        return s;
    }
    TQvTreeView* host = nullptr;
    TQvTreeViewEx* tv = nullptr;
    TQvPanel* templ = nullptr;
    TQvLabel* label = nullptr;
    TProbeButton* button = nullptr;
    int clicks = 0;
};

TEST_F(RowControlsTest, TheTemplatePaintsIntoEveryRowWithItsOwnText)
{
    auto shot = Draw();
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(ButtonIn(*shot, row), kNormal) << row;
        EXPECT_EQ(At(*shot, 200, row * 20 + 10), 0xFFF0F0E0u) << row; // the panel's colour
        int ink = 0; // the label's text: dark pixels in its rectangle
        for (int y = row * 20 + 2; y < row * 20 + 18; ++y)
            for (int x = 4; x < 84; ++x) ink += (At(*shot, x, y) & 0xFF) < 0x80;
        EXPECT_GT(ink, 15) << row;
    }
    // the rows differ by their texts ("row 0" .. "row 4")
    auto rowBits = [&](int row) {
        std::vector<uint32_t> v;
        for (int y = row * 20 + 2; y < row * 20 + 18; ++y)
            for (int x = 4; x < 84; ++x) v.push_back(At(*shot, x, y));
        return v;
    };
    EXPECT_NE(rowBits(0), rowBits(1));
    const char* dir = std::getenv("TSL_ARTEFACT_DIR");
    const auto path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / "treeview_template_rows.png";
    TPngImage* png = new TPngImage;
    png->Assign(shot.get());
    png->SaveToFile(rtl::Utf8ToString(path.string()));
    png->Free();
}

TEST_F(RowControlsTest, HoverFollowsTheMouseFromRowToRow)
{
    Draw();
    tv->TakeInvalidatedRects();
    tv->MouseMove({}, 140, 3 * 20 + 10);
    EXPECT_EQ(tv->FMouseMoveRow_ControlAtPos, button);
    EXPECT_EQ(button->enters, 1);
    auto shot = Draw();
    EXPECT_EQ(ButtonIn(*shot, 3), kOver);
    EXPECT_EQ(ButtonIn(*shot, 2), kNormal);
    EXPECT_EQ(ButtonIn(*shot, 4), kNormal);
    const int enters = button->enters, leaves = button->leaves;
    tv->TakeInvalidatedRects();
    tv->MouseMove({}, 140, 4 * 20 + 10); // the same button, one row down
    EXPECT_EQ(button->leaves - leaves, 1);
    EXPECT_EQ(button->enters - enters, 1);
    bool row3 = false, row4 = false;
    for (const TListRect& r : tv->TakeInvalidatedRects()) {
        row3 |= r.Top <= 60 && r.Bottom >= 80;
        row4 |= r.Top <= 80 && r.Bottom >= 100;
    }
    EXPECT_TRUE(row3);
    EXPECT_TRUE(row4);
    shot = Draw();
    EXPECT_EQ(ButtonIn(*shot, 4), kOver);
    EXPECT_EQ(ButtonIn(*shot, 3), kNormal);
    // off the button, still in the row: the button is left; out of the engine likewise
    tv->MouseMove({}, 10, 4 * 20 + 10);
    EXPECT_EQ(tv->FMouseMoveRow_ControlAtPos, label);
    EXPECT_FALSE(button->IsMouseOver());
    tv->Perform(win::CM_MOUSELEAVE);
    EXPECT_EQ(tv->FMouseMoveRow_ControlAtPos, nullptr);
}

TEST_F(RowControlsTest, APressShowsOnlyInItsRowAndAReleaseClicksOnce)
{
    Draw();
    tv->MouseMove({}, 140, 2 * 20 + 10);
    tv->MouseDown(vcl::mbLeft, Left(), 140, 2 * 20 + 10);
    EXPECT_EQ(tv->FMouseDownRow_ControlAtPos, button);
    tv->Refresh(); // every row painted anew during the press
    auto shot = Draw();
    EXPECT_EQ(ButtonIn(*shot, 2), kDown);
    for (int row : {0, 1, 3, 4}) EXPECT_EQ(ButtonIn(*shot, row), kNormal) << row;
    tv->Refresh();
    shot = Draw(); // the hover handed back a second time: still pressed, still only there
    EXPECT_EQ(ButtonIn(*shot, 2), kDown);
    EXPECT_EQ(ButtonIn(*shot, 1), kNormal);
    EXPECT_EQ(clicks, 0); // no click from the presses given back
    tv->MouseUp(vcl::mbLeft, {}, 140, 2 * 20 + 10);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tv->FMouseDownRow_ControlAtPos, nullptr);
    // a press released on another row clicks nothing
    tv->MouseDown(vcl::mbLeft, Left(), 140, 2 * 20 + 10);
    tv->MouseMove(Left(), 140, 3 * 20 + 10);
    tv->MouseUp(vcl::mbLeft, {}, 140, 3 * 20 + 10);
    EXPECT_EQ(clicks, 1);
    // the forwarding state is never left set
    EXPECT_EQ(MouseForwardControl, nullptr);
    EXPECT_EQ(WatchedControl, nullptr);
    EXPECT_EQ(HostWindow, nullptr);
}

TEST_F(RowControlsTest, ADisabledChildIsFoundForHoverAndHintsButNotForPresses)
{
    button->SetEnabled(false);
    button->SetShowHint(true);
    button->SetHint(u"Open|the long text");
    vcl::TControl* at = nullptr;
    tv->GetItemAt(140, 30, nullptr, false, nullptr, false, nullptr, &at);
    EXPECT_EQ(at, button);
    tv->MouseMove({}, 140, 30);
    EXPECT_EQ(tv->FMouseMoveRow_ControlAtPos, button);
    vcl::THintInfo info;
    info.CursorPos = win::POINT{140, 30};
    EXPECT_TRUE(tv->HintShow(info));
    EXPECT_EQ(info.HintStr, u"Open");
    EXPECT_EQ(info.CursorRect, (win::RECT{120, 22, 160, 38})); // the button's bounds in the row
    tv->MouseDown(vcl::mbLeft, Left(), 140, 30);
    EXPECT_EQ(tv->FMouseDownRow_ControlAtPos, templ);
    tv->MouseUp(vcl::mbLeft, {}, 140, 30);
}

TEST_F(RowControlsTest, HintsOfTemplateChildren)
{
    host->Items()->GetItem(1)->SetHint(u"row hint");
    const struct {
        bool showHint;
        const char16_t* hint;
        bool shows;
    } cases[] = {{false, u"Open", false}, {true, u"Open", true}, {true, u"", false}};
    for (const auto& c : cases) {
        button->SetShowHint(c.showHint);
        button->SetHint(c.hint);
        vcl::THintInfo info;
        info.CursorPos = win::POINT{130, 25};
        EXPECT_EQ(tv->HintShow(info), c.shows) << c.showHint << " " << rtl::StringToUtf8(c.hint);
        if (c.shows) EXPECT_EQ(info.CursorPos, (win::POINT{130, 25}));
    }
}

TEST_F(RowControlsTest, AChildWithASkinnedHintBindingRaisesItsBeforeActive)
{
    button->SetShowHint(true);
    button->SetHint(u"Open");
    auto* skinHint = new TQvSkinHint(form.get());
    auto* binding = new TUseSkinHint(button);
    binding->SetName(u"QvUseSkinHint");
    binding->SetUseSkinHint(skinHint);
    vcl::TControl* seen = nullptr;
    skinHint->OnBeforeActive = TBeforeActiveHintEvent::FromCallable(
        [&](TQvSkinHint*, vcl::TControl* c, TQvSkinHintWindow*, bool, int&, int& hidePause) { seen = c, hidePause = 1234; });
    vcl::THintInfo info;
    info.CursorPos = win::POINT{130, 25};
    EXPECT_TRUE(tv->HintShow(info));
    EXPECT_EQ(seen, button);
    EXPECT_EQ(info.HideTimeout, 1234);
    EXPECT_EQ(info.HintStr, u"Open");
}

TEST_F(RowControlsTest, TheHotChildsCursorShowsWhileTheMouseIsOverIt)
{
    button->SetCursor(vcl::crHandPoint);
    vcl::Screen->SetCursor(vcl::crDefault);
    tv->MouseMove({}, 140, 30);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHandPoint);
    tv->MouseMove({}, 10, 30); // the label: crDefault, the engine's cursor
    EXPECT_EQ(vcl::Screen->Cursor(), tv->Cursor());
}

TEST_F(RowControlsTest, AColumnControlThatMissesThePointFallsBackToTheTemplate)
{
    TkListColumn* c0 = host->Columns()->Add();
    c0->SetWidth(100);
    TkListColumn* c1 = host->Columns()->Add();
    c1->SetWidth(120);
    auto* own = new TQvPanel(form.get()); // column 1's own control, 30 x 10
    own->SetParent(host);
    own->SetBounds(0, 0, 30, 10);
    own->SetVisible(false);
    c1->SetColumnControl(own);
    vcl::TControl* at = nullptr;
    int col = -2;
    tv->GetItemAt(110, 22, nullptr, false, &col, false, nullptr, &at); // inside the column's control
    EXPECT_EQ(at, own);
    EXPECT_EQ(col, 1);
    tv->GetItemAt(140, 35, nullptr, false, &col, false, nullptr, &at); // below it: the template's button
    EXPECT_EQ(at, button);
    EXPECT_EQ(col, -1);
    // virtual columns: a point outside the column's control is outside every control
    host->AllSkinHeader()->SetIntValue(1005, 2);
    c0->SetColumnControl(own);
    tv->GetItemAt(50, 35, nullptr, false, &col, false, nullptr, &at);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(col, -1);
}

TEST_F(RowControlsTest, AThrowingReplayLeavesNoStateSet)
{
    button->OnMouseMove = vcl::TMouseMoveEvent::FromCallable([](rtl::TObject*, vcl::TShiftState, int, int) {
        throw std::runtime_error("handler");
    });
    button->OnMouseDown = vcl::TMouseEvent::FromCallable([](rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        throw std::runtime_error("handler");
    });
    EXPECT_THROW(tv->MouseMove({}, 140, 30), std::runtime_error);
    EXPECT_THROW(tv->MouseDown(vcl::mbLeft, Left(), 140, 30), std::runtime_error);
    EXPECT_EQ(MouseForwardControl, nullptr);
    EXPECT_EQ(HostWindow, nullptr);
    EXPECT_EQ(WatchedControl, nullptr);
    EXPECT_FALSE(tv->FReplaying);
    EXPECT_TRUE(button->ControlStyle().Contains(vcl::csCaptureMouse));
    EXPECT_TRUE(templ->ControlStyle().Contains(vcl::csCaptureMouse));
    EXPECT_EQ(tv->FGetSubItemIndex_ItemControl_MouseMsg, nullptr);
    // freeing the hot child forgets it
    delete button;
    EXPECT_EQ(tv->FMouseMoveRow_ControlAtPos, nullptr);
    EXPECT_EQ(tv->FMouseDownRow_ControlAtPos, nullptr);
}

} // namespace
