// Columns, groups and the skin options of the list/tree view: width limits, header alignment,
// the virtual column limit, colour defaults, group heights, default nine-slice margins, the sort
// mark, the divider, generated group buttons and what a form file keeps of them.

#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"
#include "CommonLib/QvControl/treeview/tests/TreeViewTestSupport.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/win/gdi/Gdi.h"

using namespace qv;
using qv::testing::EngineTest;

namespace {

// Width is applied first and the limits after it, so the expected values show what the limit
// setters do to a width that is already there. ExpectMax differs from MaxWidth where the maximum
// itself gets corrected.
struct WidthCase {
    int MinWidth, MaxWidth, Width;
    int ExpectWidth, ExpectMax;
};

TEST_F(EngineTest, ColumnWidthLimits)
{
    const WidthCase cases[] = {
        {0, 0, 20000, 10000, 0},  // the hard limit
        {0, 0, -5, 0, 0},         // never negative
        {80, 0, 50, 80, 0},       // a minimum raises the width
        {80, 30, 50, 80, 80},     // a maximum below the minimum becomes the minimum
        {0, 60, 100, 60, 60},     // a maximum caps it
        {0, 20000, 15000, 10000, 10000},
    };
    for (const WidthCase& c : cases) {
        // A new column for each case keeps the limits of one case out of the next.
        TkListColumn* column = engine->Columns()->Add();
        // The order matters: for 80/30/50 the width starts at 50, the minimum lifts it to 80, and
        // the maximum of 30 is then raised to 80 instead of cutting the width.
        column->SetWidth(c.Width);
        column->SetMinWidth(c.MinWidth);
        column->SetMaxWidth(c.MaxWidth);
        EXPECT_EQ(column->Width(), c.ExpectWidth) << c.MinWidth << "/" << c.MaxWidth << "/" << c.Width;
        EXPECT_EQ(column->MaxWidth(), c.ExpectMax);
    }
}

TEST_F(EngineTest, HeaderAlignmentFollowsUntilSetApart)
{
    TkListColumn* column = engine->Columns()->Add();
    column->SetAlignment(vcl::taRightJustify);
    EXPECT_EQ(column->AlignmentHeader(), vcl::taRightJustify);
    // While the header alignment follows Alignment it is not stored, so it would be left out of a
    // form file.
    EXPECT_FALSE(rtl::IsStoredProp(column, u"AlignmentHeader"));
    column->SetAlignmentHeader(vcl::taCenter);
    // Only a later change of Alignment can tell a fixed header value from one that still follows.
    column->SetAlignment(vcl::taLeftJustify);
    EXPECT_EQ(column->AlignmentHeader(), vcl::taCenter);
    EXPECT_TRUE(rtl::IsStoredProp(column, u"AlignmentHeader"));
    column->SetAlignmentHeader(vcl::taLeftJustify); // equal to Alignment: follows again
    // Both are left-justified at this point, so this further change is what shows that following
    // has resumed.
    column->SetAlignment(vcl::taRightJustify);
    EXPECT_EQ(column->AlignmentHeader(), vcl::taRightJustify);
}

TEST_F(EngineTest, VirtualColumnCountIsLimitedToAnIntegerWidth)
{
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(1000);
    TQvTvSkinHeader* header = engine->AllSkinHeader();
    // 3,000,000 x 1,000 is 3,000,000,000, above the signed 32-bit limit of 2,147,483,647, so the
    // setter raises an error whose text names both factors.
    EXPECT_EQ(qv::testing::Message([&] { header->SetIntValue(1005, 3000000); }),
              "VirtualColumnCount[3000000] * ColumnWidth[1000]");
    // A refused count must not be stored: the default of -1 is still there.
    EXPECT_EQ(header->VirtualColumnCount(), -1);
    // The message alone does not pin the exception's type; here anything other than EIntOverflow
    // would escape the handler and fail the test.
    try {
        header->SetIntValue(1005, 3000000);
    } catch (const rtl::EIntOverflow&) {
    }
    // One column more would give 2,147,484,000, which no longer fits.
    header->SetIntValue(1005, 2147483); // 2,147,483,000 still fits
    EXPECT_EQ(header->VirtualColumnCount(), 2147483);
    EXPECT_EQ(engine->HeaderWidth(), 2147483000);
    // A product far above 2^32 that a 32-bit product would wrap to a small positive value.
    column->SetWidth(10000);
    // A small known count, which both refused calls below must leave in place.
    header->SetIntValue(1005, 1);
    // 429,497 x 10,000 is 4,294,970,000; less 2^32 that is 2,704, which would pass a check made on
    // the wrapped product. The multiplication therefore has to be done in more than 32 bits.
    EXPECT_EQ(qv::testing::Message([&] { header->SetIntValue(1005, 429497); }),
              "VirtualColumnCount[429497] * ColumnWidth[10000]");
    // A zero product is refused as well, although 5 x 0 cannot overflow.
    column->SetWidth(0);
    EXPECT_EQ(qv::testing::Message([&] { header->SetIntValue(1005, 5); }), "VirtualColumnCount[5] * ColumnWidth[0]");
    EXPECT_EQ(header->VirtualColumnCount(), 1);
}

// Published defaults of the three option objects, by name as form files and skins see them.
TEST_F(EngineTest, SkinOptionDefaults)
{
    // Object is held as the common base class so that one table can cover the header, item and
    // group options.
    struct Case {
        rtl::TObject* Object;
        const char16_t* Name;
        int64_t Value;
    };
    const Case cases[] = {
        {engine->AllSkinHeader(), u"ScrollbarInnerMode", 1}, {engine->AllSkinHeader(), u"GradientColorStart", 0xC0C0C0},
        {engine->AllSkinHeader(), u"GradientColorStop", vcl::clBtnFace}, {engine->AllSkinHeader(), u"HeaderDividingColor", vcl::clWhite},
        {engine->AllSkinHeader(), u"HeaderDividingCursor", vcl::crHSplit}, {engine->AllSkinHeader(), u"HeaderCheckboxLeftOffset", 5},
        {engine->AllSkinHeader(), u"SortImageOffset", 5}, {engine->AllSkinHeader(), u"VirtualColumnCount", -1},
        {engine->AllSkinHeader(), u"SmoothScrollTime", 500}, {engine->AllSkinHeader(), u"SmoothScrollStep", 30},
        {engine->AllSkinHeader(), u"ShowVertScrollbar", 1}, {engine->AllSkinHeader(), u"Header_BgOverflow", 1},
        {engine->AllSkinItem(), u"EditHeight", 20}, {engine->AllSkinItem(), u"TextOffset", 10},
        {engine->AllSkinItem(), u"ItemCheckBoxLeftOffset", 10}, {engine->AllSkinItem(), u"StarMaxCount", 5},
        {engine->AllSkinItem(), u"ItemHeight", 26}, {engine->AllSkinItem(), u"LabelLineHeight", 8},
        {engine->AllSkinItem(), u"ItemIconTextSpace", 5}, {engine->AllSkinItem(), u"ItemGridColor", vcl::clNone},
        {engine->AllSkinItem(), u"ProgressCenterColor", 0x008000}, {engine->AllSkinItem(), u"LabelHoverColor", 0xFF0000},
        {engine->AllSkinItem(), u"EditBorderColor", 0xF0CAA6}, {engine->AllSkinItem(), u"ProgressBorderColor", 0xA0FFA0},
        {engine->AllSkinItem(), u"ItemDrawStepColor", vcl::clBackground}, {engine->AllSkinItem(), u"ItemHoverColor", 0xFFFF96},
        {engine->AllSkinItem(), u"ItemSelectColor", 0xDAB5FF}, {engine->AllSkinItem(), u"ButtonCursor", vcl::crHandPoint},
        {engine->AllSkinItem(), u"ButtonDisableColor", vcl::clGrayText}, {engine->AllSkinItem(), u"ItemPic_BgFillBlank", 1},
        {engine->AllSkinItem(), u"ButtonDownTextOffset", 1}, {engine->AllSkinItem(), u"ItemBgOverColumn", 1},
        {engine->AllSkinGroup(), u"GroupClickExpand", 1}, {engine->AllSkinGroup(), u"GroupDblClickExpand", 0},
        {engine->AllSkinGroup(), u"GroupCheckboxLeftOffset", 5}, {engine->AllSkinGroup(), u"GroupLineRightPer", 100},
        {engine->AllSkinGroup(), u"GroupBtnSpaceOffset", 15}, {engine->AllSkinGroup(), u"GroupIconTextSpace", 5},
        {engine->AllSkinGroup(), u"GroupLineStartColor", 0x181818}, {engine->AllSkinGroup(), u"GroupLineEndColor", 0xA0A0A0},
        {engine->AllSkinGroup(), u"GroupLineColorVertical", 1},
        // declared True, but a new object starts with False (the host control sets both)
        {engine->AllSkinGroup(), u"AlwaysShowTopGroup", 0}, {engine->AllSkinGroup(), u"AlwaysShowBottomGroup", 0},
    };
    // Reading by name through the type information makes a renamed property fail as well as a
    // changed default, and the name in the output tells which entry was wrong.
    for (const Case& c : cases) EXPECT_EQ(rtl::GetOrdProp(c.Object, c.Name), c.Value) << rtl::StringToUtf8(c.Name);
    TkListColumn* column = engine->Columns()->Add();
    EXPECT_EQ(column->Width(), 50);
    EXPECT_EQ(column->ImageIndex(), -1);
    EXPECT_TRUE(column->ShowHeaderHover() && column->ShowHeaderDividing() && column->AutoClickSort() && column->Enabled());
    EXPECT_TRUE(column->ParentFont());
    TkListGroup* group = engine->Groups()->Add();
    EXPECT_EQ(group->GroupExpandBtnAlign(), vcl::taRightJustify);
    EXPECT_TRUE(group->GroupExpand() && group->GroupCheckboxes() && group->GroupHeadCheckbox() && group->AutoHideGroup());
    EXPECT_EQ(group->TitleImage(), -1);
}

TEST_F(EngineTest, ColourSettersKeepTheirDefaultsAndLimits)
{
    TQvTvSkinItem* item = engine->AllSkinItem();
    // clDefault is not kept as such: the setter puts the built-in colour back, the same values the
    // defaults table has for ItemHoverColor and ItemSelectColor.
    item->SetColorValue(2009, vcl::clDefault);
    item->SetColorValue(2010, vcl::clDefault);
    EXPECT_EQ(item->ColorValue(2009), 0xFFFF96);
    EXPECT_EQ(item->ColorValue(2010), 0xDAB5FF);
    item->SetIntValue(1004, 0x12345);
    EXPECT_EQ(item->IntValue(1004), 0x2345); // a 16-bit count
    // Values outside 0..100 are clamped, not refused: 250 becomes 100 and -3 becomes 0.
    engine->AllSkinGroup()->SetIntValue(1003, 250);
    EXPECT_EQ(engine->AllSkinGroup()->IntValue(1003), 100);
    engine->AllSkinGroup()->SetIntValue(1003, -3);
    EXPECT_EQ(engine->AllSkinGroup()->IntValue(1003), 0);
    // The index numbers belong to each option object: 1005 is the virtual column count on the
    // header skin but the row height here, which the engine reads back as ItemHeight.
    item->SetIntValue(1005, 30);
    EXPECT_EQ(engine->ItemHeight(), 30);
}

// Follows three rows through a change of the group height: a group row on the default, a group row
// with a height of its own and a row without a group. Only the first may change height.
TEST_F(EngineTest, GroupHeightMovesOnlyRowsOfTheOldDefault)
{
    engine->Groups()->Add()->SetAutoHideGroup(false); // childless group rows stay visible
    engine->Items()->BeginUpdate();
    TkListItem* a = engine->Items()->Add();
    a->SetGroupID(0);
    TkListItem* b = engine->Items()->Add();
    b->SetGroupID(0);
    b->SetHeight(33); // set by hand
    TkListItem* plain = engine->Items()->Add();
    engine->Items()->EndUpdate();
    EXPECT_EQ(a->Height(), 26);
    engine->AllSkinGroup()->SetGroupHeight(40);
    EXPECT_EQ(a->Height(), 40);
    // The 40 is still a default and not the row's own height, so it does not count as stored.
    EXPECT_FALSE(a->StoredHeight());
    EXPECT_EQ(b->Height(), 33);
    EXPECT_EQ(plain->Height(), 26);
    // 40 for a plus 33 for b; with the old height of a the row would stand at 26 + 33 = 59.
    EXPECT_EQ(plain->BoundsRect().Top, 73); // re-laid below the taller group row
}

TEST_F(EngineTest, ClearingEmptyGivesMarginsOfAThirdOfTheBackground)
{
    auto* png = TPngImage::CreateBlank(6, 8, 30, 21);
    engine->AllSkinItem()->Picture(TQvTvSkinItem::picBgNormal)->TakeGraphic(png);
    TDesignRect* option = engine->AllSkinItem()->ItemPic_BgOption();
    // Empty is first switched on so that switching it off is a real change. The margins then come
    // from the picture, which must already be set: 30 / 3 = 10 for left and right, 21 / 3 = 7 for
    // top and bottom.
    option->SetEmpty(true);
    option->SetEmpty(false);
    EXPECT_EQ(option->Left(), 10);
    EXPECT_EQ(option->Top(), 7);
    EXPECT_EQ(option->Right(), 10);
    EXPECT_EQ(option->Bottom(), 7);
}

// A 60 x 20 white bitmap the drawing routines paint into.
struct Fixture {
    vcl::TBitmap bitmap{60, 20};
    Fixture()
    {
        // The white ground is what Painted relies on: it takes whatever is not white as drawn.
        bitmap.Canvas()->Brush()->SetColor(vcl::clWhite);
        bitmap.Canvas()->FillRect(win::RECT{0, 0, 60, 20});
    }
    bool Painted(int x0, int x1) // some pixel in columns x0..x1-1 is not white
    {
        // The mask drops the top byte, so only the colour bytes decide. Because x1 is exclusive,
        // neighbouring ranges such as 0..39 and 39..55 can be tested without overlap.
        for (int y = 0; y < 20; ++y)
            for (int x = x0; x < x1; ++x)
                if ((bitmap.Canvas()->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return true;
        return false;
    }
};

TEST_F(EngineTest, SortMarkWithoutPictureIsTheSystemArrowRightAligned)
{
    TQvTvSkinHeader* header = engine->AllSkinHeader();
    Fixture none;
    win::RECT r{0, 0, 60, 20};
    // Without a sort direction nothing is drawn and the result is false.
    EXPECT_FALSE(header->DrawSortMark(none.bitmap.Canvas(), r));
    EXPECT_FALSE(none.Painted(0, 60));
    header->SetSortState(ssDesc);
    Fixture down;
    // The rectangle is passed by reference and the call moves its left edge, so each call has to
    // start from the whole cell.
    r = win::RECT{0, 0, 60, 20};
    EXPECT_TRUE(header->DrawSortMark(down.bitmap.Canvas(), r));
    // Right edge 60, less the default SortImageOffset of 5, less the 16 pixel arrow: left becomes
    // 39 and the arrow takes columns 39 to 54.
    EXPECT_EQ(r.left, 60 - 5 - 16);
    EXPECT_TRUE(down.Painted(39, 55));
    EXPECT_FALSE(down.Painted(0, 39));
    EXPECT_FALSE(down.Painted(55, 60));
    // the same as the system's flat down arrow at that place
    vcl::TBitmap expect(60, 20);
    expect.Canvas()->Brush()->SetColor(vcl::clWhite);
    expect.Canvas()->FillRect(win::RECT{0, 0, 60, 20});
    // Centred in the height: (20 - 16) / 2 = 2, so the arrow takes rows 2 to 17.
    win::RECT arrow{39, 2, 55, 18};
    win::DrawFrameControl(expect.Canvas()->Handle(), &arrow, win::DFC_SCROLL, win::DFCS_SCROLLDOWN | win::DFCS_FLAT);
    // ASSERT ends the test at the first differing pixel; EXPECT could report up to 1,200 of them.
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 20; ++y) ASSERT_EQ(down.bitmap.Canvas()->Pixel(x, y), expect.Canvas()->Pixel(x, y)) << x << "," << y;
}

TEST_F(EngineTest, DividerIsALineOrThePicture)
{
    TQvTvSkinHeader* header = engine->AllSkinHeader();
    header->SetColorValue(2003, 0x0000FF);
    Fixture line;
    header->DrawHeaderDivider(line.bitmap.Canvas(), win::RECT{0, 0, 30, 20});
    // The cell ends before column 30, so a line one pixel wide lies in column 29; the first and
    // last rows show that it runs the full height.
    EXPECT_EQ(line.bitmap.Canvas()->Pixel(29, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(line.bitmap.Canvas()->Pixel(29, 19) & 0xFFFFFF, 0x0000FFu);
    EXPECT_FALSE(line.Painted(0, 29));
    // clNone means no line at all, not a line in some fallback colour.
    header->SetColorValue(2003, vcl::clNone);
    Fixture nothing;
    header->DrawHeaderDivider(nothing.bitmap.Canvas(), win::RECT{0, 0, 30, 20});
    EXPECT_FALSE(nothing.Painted(0, 60));
    // a 2 x 8 black divider picture is stretched over the cell height
    auto* png = TPngImage::CreateBlank(6, 8, 2, 8);
    png->FillRect(win::RECT{0, 0, 2, 8}, 0xFF000000);
    // The divider colour is still clNone, so what appears next comes from the picture alone.
    header->Picture(TQvTvSkinHeader::picDividing)->TakeGraphic(png);
    Fixture picture;
    header->DrawHeaderDivider(picture.bitmap.Canvas(), win::RECT{0, 0, 30, 20});
    // Two pixels wide and right-aligned gives columns 28 and 29. Row 19 lies beyond the picture's
    // own 8 rows, so black there shows the stretching.
    EXPECT_EQ(picture.bitmap.Canvas()->Pixel(28, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.bitmap.Canvas()->Pixel(29, 19) & 0xFFFFFF, 0u);
    EXPECT_FALSE(picture.Painted(0, 28));
}

TEST_F(EngineTest, GeneratedGroupButtonsAreThreeArrowFramesAndNeverStreamed)
{
    TkListGroup* group = engine->Groups()->Add();
    group->UpdateGroupButton(0);
    // The checks below need the PNG type, and a failed cast has to stop the test before the
    // pointer is used.
    auto* png = dynamic_cast<TPngImage*>(group->GroupBtn);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Width(), 16);
    // Three frames of 16 x 16 stacked downwards: 3 x 16 = 48.
    EXPECT_EQ(png->Height(), 48);
    EXPECT_EQ(png->CompressionLevel(), 2);
    // the frames are the system's down arrow: flat, hot, and flat + hot + pushed
    const win::UINT states[3] = {win::DFCS_FLAT, win::DFCS_HOT, win::DFCS_FLAT | win::DFCS_HOT | win::DFCS_PUSHED};
    vcl::TBitmap got;
    got.Assign(png);
    for (int i = 0; i < 3; ++i) {
        vcl::TBitmap frame(16, 16);
        win::RECT r{0, 0, 16, 16};
        win::DrawFrameControl(frame.Canvas()->Handle(), &r, win::DFC_SCROLL, win::DFCS_SCROLLDOWN | states[i]);
        // Frame i starts at row 16 * i, so the pushed one begins at row 32.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(got.Canvas()->Pixel(x, 16 * i + y) & 0xFFFFFF, frame.Canvas()->Pixel(x, y) & 0xFFFFFF) << i;
    }
    TQvTvSkinGroup* skin = engine->AllSkinGroup();
    EXPECT_FALSE(rtl::IsStoredProp(skin, u"GroupDownBtn"));
    // A skin's own PNG of compression level 2 is kept.
    auto* own = TPngImage::CreateBlank(6, 8, 16, 48);
    // Size and compression level equal those of the generated button, so neither may serve to tell
    // the two apart: a picture given to the skin must still be stored.
    own->SetCompressionLevel(2);
    skin->Picture(TQvTvSkinGroup::picDownBtn)->TakeGraphic(own);
    EXPECT_TRUE(rtl::IsStoredProp(skin, u"GroupDownBtn"));
    // centred: no button at all
    group->SetGroupExpandBtnAlign(vcl::taCenter);
    // The graphic object remains after this call; a width of 0, not a null pointer, marks the
    // missing button.
    group->UpdateGroupButton(1);
    EXPECT_EQ(group->GroupBtn->Width(), 0);
}

TEST_F(EngineTest, FontsFollowTheViewsFonts)
{
    // The column exists before the skin fonts change, so this covers passing a change on, not just
    // copying the fonts at creation.
    TkListColumn* column = engine->Columns()->Add();
    engine->AllSkinHeader()->HeaderFont()->SetHeight(-20);
    EXPECT_EQ(column->ColumnHeaderFont()->Height(), -20);
    engine->AllSkinItem()->TextFont()->SetName(u"DejaVu Serif");
    EXPECT_EQ(column->ColumnFont()->Name(), u"DejaVu Serif");
    EXPECT_EQ(engine->AllSkinItem()->LabelFont()->Name(), u"DejaVu Serif");
}

TEST_F(EngineTest, FreedControlsAndImageListsAreForgotten)
{
    TkListColumn* column = engine->Columns()->Add();
    // The form owns all three, yet each is deleted by hand below; a component leaves its owner
    // when destroyed, so the form does not free it again.
    auto* edit = new vcl::TPanel(form.get());
    auto* images = new vcl::TImageList(form.get());
    auto* templ = new vcl::TPanel(form.get());
    column->SetColumnControl(edit);
    // The same list serves a column and the header, so one delete has to clear two references.
    column->SetIconImgList(images);
    engine->AllSkinHeader()->SetHeaderImages(images);
    engine->AllSkinItem()->SetItemControl(templ);
    engine->AllSkinItem()->SetItemControl(engine); // the view itself is refused
    EXPECT_EQ(engine->AllSkinItem()->ItemControl(), templ);
    delete edit;
    delete images;
    delete templ;
    // A reference left behind here would point at freed memory.
    EXPECT_EQ(column->ColumnControl(), nullptr);
    EXPECT_EQ(column->IconImgList(), nullptr);
    EXPECT_EQ(engine->AllSkinHeader()->HeaderImages(), nullptr);
    EXPECT_EQ(engine->AllSkinItem()->ItemControl(), nullptr);
}

TEST_F(EngineTest, ImageListChangesReachTheHeader)
{
    auto* images = new vcl::TImageList(form.get());
    engine->AllSkinHeader()->SetHeaderImages(images);
    engine->AllSkinHeader()->SetHeaderHeight(24);
    engine->Columns()->Add();
    // Drops what the set-up has invalidated, so that only the added picture can account for the
    // rectangles read next.
    engine->TakeInvalidatedRects();
    vcl::TBitmap picture(16, 16);
    images->Add(&picture);
    const auto rects = engine->TakeInvalidatedRects();
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // invalidated.
    ASSERT_FALSE(rects.empty());
    // The whole header strip is redrawn, as wide as the fixture's engine, not only the 50 pixels
    // of the one column.
    EXPECT_EQ(rects.back(), (TListRect{0, 0, 200, 24}));
}

TEST_F(EngineTest, ComboBoxItemText)
{
    TkListColumn* column = engine->Columns()->Add();
    rtl::TStringList items;
    items.Add(u"one");
    items.Add(u"two");
    column->SetComboBoxItems(&items);
    // Valid indexes are 0 and 1. The count itself and -1 give the fallback text, and with the last
    // argument true the fallback is returned even for a valid index.
    EXPECT_EQ(column->GetComboBoxItemString(1, u"-", false), u"two");
    EXPECT_EQ(column->GetComboBoxItemString(1, u"-", true), u"-");
    EXPECT_EQ(column->GetComboBoxItemString(2, u"-", false), u"-");
    EXPECT_EQ(column->GetComboBoxItemString(-1, u"-", false), u"-");
}

} // namespace
