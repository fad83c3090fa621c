// Painting of the list/tree view on fixture pictures the tests draw: the whole list with columns
// and groups (saved as a screenshot), alternate rows, cell kinds chosen by the text, progress and
// star values, the custom-draw stages, group rows pinned at the top, cell texts and gradients.

#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TreeViewDraw.h"
#include "CommonLib/QvControl/treeview/TFixWidthHintWindow.h"
#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/win/gdi/Gdi.h"

#include <cstdlib>
#include <functional>
#include <filesystem>

using namespace qv;
using qv::testing::EngineTest;

namespace {

// A solid picture of one colour (0xAARRGGBB).
TPngImage* Solid(int w, int h, uint32_t argb)
{
    TPngImage* png = TPngImage::CreateBlank(6, 8, w, h);
    png->FillRect(win::RECT{0, 0, w, h}, argb);
    return png;
}

class PaintTest : public EngineTest {
protected:
    // The engine drawn onto a white bitmap of its size.
    std::unique_ptr<vcl::TBitmap> Draw(TQvTreeViewEx* e)
    {
        auto bitmap = std::make_unique<vcl::TBitmap>(e->Width(), e->Height());
        bitmap->Canvas()->Brush()->SetColor(vcl::clWhite);
        bitmap->Canvas()->FillRect(win::RECT{0, 0, e->Width(), e->Height()});
        e->DrawTo(bitmap->Canvas()->Handle(), 0, 0);
        return bitmap;
    }
    static uint32_t At(vcl::TBitmap& b, int x, int y) { return b.Canvas()->Pixel(x, y) & 0xFFFFFF; }
    // How many pixels of a row band (y0..y1) have the colour (a COLORREF).
    static int Count(vcl::TBitmap& b, int x0, int x1, int y0, int y1, uint32_t color)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(b, x, y) == color;
        return n;
    }
    void SavePng(vcl::TBitmap& b, const char* name)
    {
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        const std::filesystem::path path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / name;
        TPngImage* png = new TPngImage;
        png->Assign(&b);
        png->SaveToFile(rtl::Utf8ToString(path.string()));
        png->Free();
        std::printf("screenshot: %s\n", path.c_str());
        EXPECT_GT(std::filesystem::file_size(path), 500u);
    }
};

TEST_F(PaintTest, AListWithColumnsAndGroups)
{
    RegisterTreeViewClasses();
    auto* host = new TQvTreeView(form.get());
    host->SetParent(form.get());
    host->SetBounds(0, 0, 360, 230);
    host->SetColor(vcl::TColor(0xFAFAFA));
    TQvTreeViewEx* tv = host->Engine();
    tv->SetColor(vcl::TColor(0xFAFAFA));
    tv->SetFrameColor(vcl::TColor(0x808080));
    tv->AllSkinHeader()->SetHeaderHeight(24);
    tv->AllSkinHeader()->SetSortState(ssAsc);
    tv->AllSkinHeader()->SetColorValue(2003, vcl::TColor(0x909090));
    tv->AllSkinItem()->SetColorValue(2008, vcl::TColor(0xF0E8E0)); // alternate rows
    tv->AllSkinItem()->SetIntValue(1006, 1);
    tv->AllSkinItem()->SetColorValue(2000, vcl::TColor(0xE0E0E0)); // grid line
    tv->AllSkinGroup()->Picture(TQvTvSkinGroup::picBg)->TakeGraphic(Solid(8, 28, 0xFFD8E4F0));
    tv->AllSkinGroup()->SetIntValue(1002, 1);
    tv->AllSkinGroup()->SetColorValue(2000, vcl::TColor(0xA08060));
    tv->SetCheckBoxes(true);
    const struct {
        const char16_t* caption;
        int width;
        TListColumnType type;
    } columns[] = {{u"Name", 150, ltNone}, {u"Progress", 120, ltProgress}, {u"Done", 60, ltCheckbox}};
    for (auto c : columns) {
        TkListColumn* column = host->Columns()->Add();
        column->SetCaption(c.caption);
        column->SetWidth(c.width);
        column->SetColumnType(c.type);
    }
    const char16_t* groups[] = {u"Suggestions", u"Problems"};
    host->Items()->BeginUpdate();
    for (int g = 0; g < 2; ++g) {
        host->Groups()->Add()->SetHeader(groups[g]);
        TkListItem* group = host->Items()->Add();
        group->SetGroupID(g);
        for (int i = 0; i < 3; ++i) {
            TkListItem* row = tv->AddChild(group, -1);
            row->SetCaption(rtl::String(g == 0 ? u"Idea " : u"Crash ") + rtl::IntToStr(i + 1));
            row->SubItems()->Add(rtl::IntToStr(25 * (i + 1) + 10 * g));
            row->SubItems()->Add(i % 2 ? u"1" : u"");
            row->SetChecked(i == 1);
        }
    }
    host->Items()->EndUpdate();
    auto shot = Draw(tv);
    SavePng(*shot, "treeview_list.png");
    // the vertical bar, needed for 236 pixels of rows, runs below the header at the right edge
    EXPECT_TRUE(tv->VertScrollbar()->Visible());
    EXPECT_EQ(tv->VertScrollbar()->BoundsRect(), (win::RECT{343, 24, 360, 230}));
    // header: the default gradient from $C0C0C0 at the top towards the button face
    EXPECT_NEAR(int(At(*shot, 200, 1) & 0xFF), 0xC0, 4);
    // the group rows show their background picture and take its height (28)
    EXPECT_EQ(At(*shot, 300, 24 + 5), 0xF0E4D8u);
    // the first child row (flat row 1) is an alternate row, the second has the host's colour
    EXPECT_EQ(At(*shot, 340, 52 + 5), 0xF0E8E0u);
    EXPECT_EQ(At(*shot, 340, 78 + 5), 0xFAFAFAu);
    // the grid line along the bottom of each ordinary row
    EXPECT_EQ(At(*shot, 340, 52 + 25), 0xE0E0E0u);
    EXPECT_EQ(At(*shot, 340, 78 + 25), 0xE0E0E0u);
    // progress of the first row: 25 % of a 110 pixel bar in the green centre colour's gradient
    EXPECT_GT(Count(*shot, 150 + 5, 150 + 5 + 27, 52 + 8, 52 + 18, 0xFFFFFFu), 0);
    // the frame round the control
    EXPECT_EQ(At(*shot, 0, 100), 0x808080u);
    EXPECT_EQ(At(*shot, 359, 229), 0x808080u);
}

TEST_F(PaintTest, AlternateRows)
{
    AddRows(7);
    engine->AllSkinItem()->SetColorValue(2008, vcl::TColor(0x112233));
    const auto alternates = [&](int step) {
        engine->AllSkinItem()->SetIntValue(1006, step);
        std::vector<int> r;
        for (int i = 0; i < 7; ++i)
            if (engine->RowBackgroundColor(i, engine->Items()->GetItem(i), vcl::clNone, nullptr) == 0x112233) r.push_back(i);
        return r;
    };
    EXPECT_EQ(alternates(0), (std::vector<int>{}));
    EXPECT_EQ(alternates(1), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(alternates(-3), (std::vector<int>{0, 3, 6}));
    engine->Items()->GetItem(3)->SetColor(0x445566); // a row's own colour wins
    EXPECT_EQ(engine->RowBackgroundColor(3, engine->Items()->GetItem(3), vcl::clNone, nullptr), 0x445566);
}

TEST_F(PaintTest, TheTextChoosesTheCellKind)
{
    engine->SetColor(vcl::clWhite);
    engine->Columns()->Add()->SetWidth(200);
    AddRows(3);
    engine->Items()->GetItem(0)->SetCaption(rtl::String(1, char16_t(10)));           // a check box
    engine->Items()->GetItem(1)->SetCaption(rtl::String(1, char16_t(0)) + u"hidden"); // nothing
    engine->Items()->GetItem(2)->SetCaption(rtl::String(1, char16_t(4)) + u"Go");     // a button
    auto b = Draw(engine);
    // the classic check box: a white box with a dark border from x = 10 (the text offset)
    EXPECT_NE(At(*b, 10, 13), 0xFFFFFFu);
    EXPECT_EQ(At(*b, 18, 13), 0xFFFFFFu);
    EXPECT_EQ(Count(*b, 0, 200, 26, 52, 0xFFFFFFu), 200 * 26); // #0: nothing at all
    // the push button face (button face colour) around "Go"
    EXPECT_GT(Count(*b, 10, 160, 52, 78, win::GetSysColor(win::COLOR_BTNFACE) & 0xFFFFFF), 500);
}

TEST_F(PaintTest, LabelAndIconCaptionCellsDrawTheirLinkLook)
{
    engine->SetColor(vcl::clWhite);
    engine->SetItemHeight(40);
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(200);
    column->SetColumnType(ltIconCaption);
    engine->AllSkinItem()->TextFont()->SetColor(vcl::TColor(0x000000));
    engine->AllSkinItem()->LabelFont()->SetColor(vcl::TColor(0x0000C0)); // red (COLORREF)
    engine->AllSkinItem()->SetColorValue(2005, vcl::TColor(0x00A000));  // hover: green
    AddRows(2);
    engine->Items()->GetItem(0)->SetCaption(u"Label\r\r//comment text");
    engine->Items()->GetItem(1)->SetCaption(rtl::String(1, char16_t(ltLabel + 1)) + u"Link");
    // ink of a colour in a band of rows
    const auto ink = [&](vcl::TBitmap& b, int y0, int y1, auto pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 200; ++x) n += pred(At(b, x, y));
        return n;
    };
    const auto reddish = [](uint32_t c) { return (c & 0xFF) > 0x80 && ((c >> 8) & 0xFF) < 0x60 && (c >> 16) < 0x60; };
    const auto dark = [](uint32_t c) { return (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c >> 16) < 0x60; };
    const auto greenish = [](uint32_t c) { return ((c >> 8) & 0xFF) > 0x60 && (c & 0xFF) < 0x40 && (c >> 16) < 0x40; };
    auto b = Draw(engine);
    // the label line above the middle in the label font, the comment below in the text font
    EXPECT_GT(ink(*b, 0, 20, reddish), 10);
    EXPECT_EQ(ink(*b, 0, 20, dark), 0);
    EXPECT_GT(ink(*b, 20, 40, dark), 10);
    EXPECT_EQ(ink(*b, 20, 40, reddish), 0);
    // the label cell in the text font, then hot: the hover colour
    EXPECT_GT(ink(*b, 40, 80, dark), 10);
    engine->MouseMove({}, 14, 60);
    ASSERT_EQ(engine->FMouseMoveItemHover, 1);
    engine->Refresh();
    b = Draw(engine);
    EXPECT_GT(ink(*b, 40, 80, greenish), 10);
    EXPECT_EQ(ink(*b, 40, 80, dark), 0);
}

// A picture of stacked bands, one colour each (0xAARRGGBB), top first.
TPngImage* Bands(int w, int bandHeight, std::initializer_list<uint32_t> colours)
{
    TPngImage* png = TPngImage::CreateBlank(6, 8, w, bandHeight * int(colours.size()));
    int y = 0;
    for (uint32_t c : colours) {
        png->FillRect(win::RECT{0, y, w, y + bandHeight}, c);
        y += bandHeight;
    }
    return png;
}

TEST_F(PaintTest, ButtonCellsDrawTheFrameOfTheirState)
{
    engine->SetColor(vcl::clWhite);
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(200);
    column->SetColumnType(ltButton);
    AddRows(2);
    engine->Items()->GetItem(1)->SetEnabled(false);
    TQvTvSkinItem* skin = engine->AllSkinItem();
    // a strip of four 20-pixel frames: normal red, hover green, pressed blue, disabled gray
    skin->Picture(TQvTvSkinItem::picButtonNormal)->TakeGraphic(Bands(40, 20, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}));
    skin->SetButtonSplitRight(12);
    skin->SetColorValue(2009, vcl::clNone); // no hover colour behind the buttons
    vcl::TShiftState left;
    left.Include(vcl::ssLeft);
    const struct {
        const char* name;
        std::function<void()> mouse;
        uint32_t at20, at45; // colours at x = 20 and x = 45 in row 0
        uint32_t disabled;   // row 1
    } cases[] = {
        {"normal", [] {}, 0xFF0000u, 0xFF0000u, 0x808080u},
        {"hover", [&] { engine->MouseMove({}, 20, 13); }, 0x00FF00u, 0x00FF00u, 0x808080u},
        {"pressed", [&] { engine->MouseMove({}, 20, 13), engine->MouseDown(vcl::mbLeft, left, 20, 13); }, 0x0000FFu, 0x0000FFu, 0x808080u},
        {"split part pressed", [&] { engine->MouseMove({}, 45, 13), engine->MouseDown(vcl::mbLeft, left, 45, 13); }, 0x00FF00u, 0x0000FFu,
         0x808080u},
    };
    for (const auto& c : cases) {
        c.mouse();
        engine->Refresh();
        auto b = Draw(engine);
        // COLORREF read back as 0xBBGGRR: compare swapped
        const auto rgb = [](uint32_t bgr) { return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16); };
        EXPECT_EQ(rgb(At(*b, 20, 13)), c.at20) << c.name;
        EXPECT_EQ(rgb(At(*b, 45, 13)), c.at45) << c.name;
        EXPECT_EQ(rgb(At(*b, 20, 26 + 13)), c.disabled) << c.name;
        EXPECT_EQ(rgb(At(*b, 20, 2)), 0xFFFFFFu) << c.name; // one frame high, centred
        engine->MouseUp(vcl::mbLeft, {}, 150, 90);
        engine->MouseMove({}, 150, 90);
    }
    // own pictures for pressed and normal, none for disabled: the disabled button is a gray copy
    skin->Picture(TQvTvSkinItem::picButtonNormal)->TakeGraphic(Solid(40, 20, 0xFFFF0000));
    skin->Picture(TQvTvSkinItem::picButtonDown)->TakeGraphic(Solid(40, 20, 0xFF0000FF));
    engine->Refresh();
    auto b = Draw(engine);
    const uint32_t gray = At(*b, 20, 26 + 13);
    EXPECT_EQ(gray & 0xFF, (gray >> 8) & 0xFF);
    EXPECT_EQ(gray & 0xFF, (gray >> 16) & 0xFF);
    EXPECT_NEAR(int(gray & 0xFF), 77, 2); // (77 R + 151 G + 28 B) div 256 of pure red
}

// An image list of 16 x 16 solid images of the given colours (COLORREF).
vcl::TImageList* SolidImages(rtl::TComponent* Owner, std::initializer_list<uint32_t> colours)
{
    auto* images = new vcl::TImageList(Owner);
    for (uint32_t c : colours) {
        // 32-bit pixels with their alpha, as skin images have (0xAARRGGBB from the COLORREF)
        vcl::TBitmap b(16, 16);
        b.SetPixelFormat(vcl::pf32bit);
        b.SetAlphaFormat(vcl::afPremultiplied);
        const uint32_t argb = 0xFF000000 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        for (int y = 0; y < 16; ++y) {
            auto* line = static_cast<uint32_t*>(b.ScanLine(y));
            for (int x = 0; x < 16; ++x) line[x] = argb;
        }
        images->Add(&b);
    }
    return images;
}

// A 16 x 16 bitmap of the pixel format whose left half is `left` and right half `right`
// (0xAARRGGBB; 24-bit pictures keep the colour only).
std::unique_ptr<vcl::TBitmap> Halves(vcl::TPixelFormat format, uint32_t left, uint32_t right)
{
    auto b = std::make_unique<vcl::TBitmap>(16, 16);
    b->SetPixelFormat(format);
    if (format == vcl::pf32bit) b->SetAlphaFormat(vcl::afPremultiplied);
    for (int y = 0; y < 16; ++y) {
        auto* line = static_cast<uint8_t*>(b->ScanLine(y));
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = x < 8 ? left : right;
            uint8_t* px = line + x * (format == vcl::pf32bit ? 4 : 3);
            px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
            if (format == vcl::pf32bit) px[3] = uint8_t(c >> 24);
        }
    }
    return b;
}

TEST_F(PaintTest, ImageListPicturesKeepTheirOpacityInCachedRows)
{
    engine->SetColor(vcl::clNone); // the cached rows are blended over the white page
    engine->AllSkinItem()->SetIntValue(1001, 2); // the icon from x = 2
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(200);
    column->SetColumnType(ltIconCaption);
    auto* images = new vcl::TImageList(form.get());
    const struct {
        const char* what;
        std::unique_ptr<vcl::TBitmap> bitmap;
        bool masked;
        uint32_t left, right;           // the row picture's pixels (B,G,R,A as 0xAARRGGBB), premultiplied
        uint32_t leftShown, rightShown; // on the white page (COLORREF)
    } cases[] = {
        {"24-bit", Halves(vcl::pf24bit, 0xFF0000, 0x00FF00), false, 0xFFFF0000, 0xFF00FF00, 0x0000FF, 0x00FF00},
        {"24-bit masked", Halves(vcl::pf24bit, 0xFF00FF, 0x0000FF), true, 0, 0xFF0000FF, 0xFFFFFF, 0xFF0000},
        {"32-bit with alpha", Halves(vcl::pf32bit, 0x80000080, 0), false, 0x80000080, 0, 0xFF7F7F, 0xFFFFFF},
        {"32-bit opaque", Halves(vcl::pf32bit, 0xFF102030, 0xFF102030), false, 0xFF102030, 0xFF102030, 0x302010, 0x302010},
    };
    for (const auto& c : cases) {
        if (c.masked)
            images->AddMasked(c.bitmap.get(), vcl::TColor(0xFF00FF));
        else
            images->Add(c.bitmap.get());
    }
    column->SetIconImgList(images);
    AddRows(4);
    for (int i = 0; i < 4; ++i) engine->Items()->GetItem(i)->SetImageIndex(0, i);
    auto page = Draw(engine);
    const int iconTop = (26 - 16) / 2;
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        ASSERT_EQ(engine->FViewItemBuf.count(i), 1u) << c.what;
        const TPngSurface row = engine->FViewItemBuf[i]->PixelSurface();
        const auto pixel = [&](int x) { return *reinterpret_cast<const uint32_t*>(row.Bits + (iconTop + 8) * row.Stride + x * 4); };
        EXPECT_EQ(pixel(2 + 4), c.left) << c.what;
        EXPECT_EQ(pixel(2 + 12), c.right) << c.what;
        EXPECT_EQ(At(*page, 2 + 4, 26 * i + iconTop + 8), c.leftShown) << c.what;
        EXPECT_EQ(At(*page, 2 + 12, 26 * i + iconTop + 8), c.rightShown) << c.what;
    }
}

TEST_F(PaintTest, GroupRowImagesAndLinesByCaptionAlignment)
{
    engine->SetColor(vcl::clWhite);
    engine->SetBounds(0, 0, 300, 100);
    engine->Columns()->Add()->SetWidth(300);
    TkListGroup* group = engine->Groups()->Add();
    group->SetHeader(u"Caption");
    group->SetTitleImage(0);
    group->SetExtendedImage(1);
    TQvTvSkinGroup* skin = engine->AllSkinGroup();
    skin->SetHeaderImages(SolidImages(form.get(), {0x0000FF, 0xFF0000})); // red, blue
    skin->SetIntValue(1002, 2);                                             // a two-pixel line
    skin->SetColorValue(2000, vcl::TColor(0x00C000));                       // green, then
    skin->SetColorValue(2001, vcl::TColor(0x008000));                       // darker green
    TkListItem* row = engine->Items()->Add();
    row->SetGroupID(0);
    engine->AddChild(row, -1)->SetCaption(u"child"); // an empty group hides
    const int h = row->FRect.Bottom - row->FRect.Top;
    const int mid = h / 2;
    const auto columns = [&](vcl::TBitmap& b, uint32_t colour) {
        std::vector<int> xs;
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < h; ++y)
                if (At(b, x, y) == colour) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    struct Span {
        int from = -1, to = -1;
    };
    const auto span = [&](const std::vector<int>& xs) { return xs.empty() ? Span{} : Span{xs.front(), xs.back()}; };
    const struct {
        vcl::TAlignment align;
        bool lineLeft, lineRight; // the line left or right of the caption
    } cases[] = {{vcl::taLeftJustify, false, true}, {vcl::taRightJustify, true, false}, {vcl::taCenter, true, true}};
    for (const auto& c : cases) {
        group->SetHeaderAlign(c.align);
        engine->Refresh();
        auto b = Draw(engine);
        if (c.align == vcl::taCenter) SavePng(*b, "treeview_group_images.png");
        const Span title = span(columns(*b, 0x0000FF)), ext = span(columns(*b, 0xFF0000)), line = span(columns(*b, 0x00C000));
        std::vector<int> text; // the caption's dark pixels
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < h; ++y)
                if ((At(*b, x, y) & 0xFF) < 0x60 && ((At(*b, x, y) >> 8) & 0xFF) < 0x60 && (At(*b, x, y) >> 16) < 0x60 && x < 260) {
                    text.push_back(x);
                    break;
                }
        const Span caption = span(text);
        ASSERT_GE(title.from, 0) << c.align;
        ASSERT_GE(ext.from, 0) << c.align;
        EXPECT_EQ(title.to - title.from, 15) << c.align;
        EXPECT_GE(ext.to - ext.from, 13) << c.align; // (a right-aligned caption's image runs under the button)
        EXPECT_LT(title.to, caption.from) << c.align; // title image, caption, extended image
        EXPECT_LT(caption.to, ext.from) << c.align;
        EXPECT_EQ(At(*b, title.from, mid), 0x0000FFu) << c.align; // centred vertically
        ASSERT_GE(line.from, 0) << c.align;
        EXPECT_EQ(line.from < caption.from, c.lineLeft) << c.align;
        EXPECT_EQ(line.to > ext.to, c.lineRight) << c.align;
    }
    // the title image is a part of its own: a click on it goes to the group's handler
    int iconClicks = 0;
    group->OnGroupIconClick = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++iconClicks; });
    group->SetHeaderAlign(vcl::taLeftJustify);
    engine->Refresh();
    auto b = Draw(engine);
    const Span title = span(columns(*b, 0x0000FF));
    engine->MouseMove({}, title.from + 4, mid);
    EXPECT_EQ(engine->FMouseMoveItemHover, 2);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHandPoint);
    vcl::TShiftState left;
    left.Include(vcl::ssLeft);
    engine->MouseDown(vcl::mbLeft, left, title.from + 4, mid);
    engine->MouseUp(vcl::mbLeft, {}, title.from + 4, mid);
    EXPECT_EQ(iconClicks, 1);
}

TEST_F(PaintTest, AHeaderColumnShowsItsImageBeforeTheCaption)
{
    engine->SetColor(vcl::clWhite);
    engine->AllSkinHeader()->SetHeaderHeight(24);
    engine->AllSkinHeader()->SetHeaderImages(SolidImages(form.get(), {0x0000FF}));
    TkListColumn* a = engine->Columns()->Add();
    a->SetWidth(100);
    a->SetCaption(u"Name");
    a->SetImageIndex(0);
    TkListColumn* b = engine->Columns()->Add();
    b->SetWidth(100);
    b->SetImageIndex(0);
    b->SetEnabled(false);
    auto shot = Draw(engine);
    // column 0: the image at the text's left (10 = the item skin's TextOffset), centred
    EXPECT_EQ(At(*shot, 12, 12), 0x0000FFu);
    EXPECT_EQ(At(*shot, 12, 2), At(*shot, 60, 2)); // not above the 16 pixels
    // the disabled column's image is faded
    const uint32_t faded = At(*shot, 112, 12);
    EXPECT_NE(faded, 0x0000FFu);
}

TEST_F(PaintTest, ProgressAndStarValues)
{
    engine->SetColor(vcl::clWhite);
    engine->SetBounds(0, 0, 120, 200);
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(110);
    column->SetColumnType(ltProgress);
    engine->AllSkinItem()->SetColorValue(2002, vcl::TColor(0x0000FF));
    engine->AllSkinItem()->SetColorValue(2003, vcl::TColor(0x0000FF));
    engine->AllSkinItem()->SetColorValue(2004, vcl::TColor(0x0000FF));
    engine->AllSkinItem()->TextFont()->SetHeight(-2); // the label stays clear of the line measured
    const struct {
        const char16_t* text;
        int filled;
    } cases[] = {{u"-5", 0}, {u"0", 0}, {u"42.9", 42}, {u"100", 100}, {u"250", 100}, {u"nan", 0}, {u"x", 0}};
    AddRows(int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) engine->Items()->GetItem(int(i))->SetCaption(cases[i].text);
    auto b = Draw(engine);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int y = int(i) * 26 + 13;
        // the bar is 100 pixels wide from x = 5; count the red pixels in one of its lines
        EXPECT_EQ(Count(*b, 5, 105, y - 4, y - 3, 0x0000FFu), cases[i].filled) << rtl::StringToUtf8(cases[i].text);
    }
    // stars
    TQvTvSkinItem* item = engine->AllSkinItem();
    item->Picture(TQvTvSkinItem::picStarLight)->TakeGraphic(Solid(16, 16, 0xFFFF0000));
    item->Picture(TQvTvSkinItem::picStarHalf)->TakeGraphic(Solid(16, 16, 0xFF00FF00));
    item->Picture(TQvTvSkinItem::picStarGray)->TakeGraphic(Solid(16, 16, 0xFF808080));
    column->SetColumnType(ltStar);
    engine->Items()->GetItem(0)->SetCaption(u"3.5");
    engine->Items()->GetItem(1)->SetCaption(u"3.7");
    auto s = Draw(engine);
    const auto stars = [&](int row) {
        std::string r;
        for (int i = 0; i < 5; ++i) {
            const uint32_t c = At(*s, 16 * i + 8, row * 26 + 13);
            r += c == 0x0000FF ? 'L' : c == 0x00FF00 ? 'H' : c == 0x808080 ? 'G' : '?';
        }
        return r;
    };
    EXPECT_EQ(stars(0), "LLLHG");
    EXPECT_EQ(stars(1), "LLLLG");
}

TEST_F(PaintTest, DefaultDrawFalseBeforeRowsLeavesOnlyTheBackground)
{
    engine->SetColor(vcl::TColor(0x00FF00));
    engine->AllSkinHeader()->SetHeaderHeight(20);
    engine->Columns()->Add();
    AddRows(3);
    std::vector<TCustomDrawStage> stages;
    engine->OnAdvancedCustomDraw = TVLexAdvancedCustomDrawEvent::FromCallable(
        [&](TQvTreeViewEx*, TListRect&, TCustomDrawStage stage, bool& defaultDraw, TCustomDrawParams&) {
            stages.push_back(stage);
            if (stage == cdPrePaint) defaultDraw = false;
        });
    auto b = Draw(engine);
    EXPECT_EQ(stages, (std::vector<TCustomDrawStage>{cdPreErase, cdPostErase, cdPrePaint}));
    EXPECT_EQ(Count(*b, 0, 200, 0, 100, 0x00FF00u), 200 * 100); // no header, no rows
}

TEST_F(PaintTest, AGroupRowStaysPinnedAtTheTopUntilTheNextPushesIt)
{
    engine->AllSkinGroup()->SetAlwaysShow(2000, true);
    engine->Items()->BeginUpdate();
    for (int g = 0; g < 2; ++g) {
        engine->Groups()->Add();
        TkListItem* group = engine->Items()->Add();
        group->SetGroupID(g);
        for (int i = 0; i < 5; ++i) engine->AddChild(group, -1);
    }
    engine->Items()->EndUpdate();
    engine->Scroll(0, 40, false, true, true);
    Draw(engine);
    EXPECT_EQ(engine->FLastTopMostItem, engine->Items()->GetItem(0));
    EXPECT_EQ(engine->FLastTopMostItemRect, (TListRect{0, 0, 200, 26}));
    // the second group row (top 156) reaches the pinned row at 156 - 140 = 16: it pushes it up
    engine->Scroll(0, 140, false, true, true);
    Draw(engine);
    EXPECT_EQ(engine->FLastTopMostItemRect, (TListRect{0, -10, 200, 16}));
}

TEST(CellText, EllipsisAlignmentAndGradient)
{
    tsltest::HeadlessDisplay();
    vcl::TBitmap b(200, 40);
    vcl::TCanvas* c = b.Canvas();
    bool cut = true;
    win::RECT r{0, 0, 200, 40};
    DrawCellText(c, u"short", -1, r, vcl::taLeftJustify, true, wwmEllipsis, false, false, &cut);
    EXPECT_FALSE(cut);
    r = win::RECT{0, 0, 40, 40};
    DrawCellText(c, u"a text far too long for forty pixels", -1, r, vcl::taLeftJustify, true, wwmEllipsis, false, false, &cut);
    EXPECT_TRUE(cut);
    r = win::RECT{0, 0, 200, 40};
    const int h = DrawCellText(c, u"Go", -1, r, vcl::taRightJustify, false, wwmEllipsis, false, true, nullptr);
    EXPECT_EQ(r.right, 195);
    EXPECT_EQ(r.top, (40 - h) / 2);
    EXPECT_EQ(CenterRect(win::RECT{0, 0, 11, 11}, win::RECT{0, 0, 4, 4}), (win::RECT{3, 3, 7, 7}));
    vcl::TBitmap g(100, 4);
    FillGradient3(g.Canvas(), win::RECT{0, 0, 100, 4}, vcl::TColor(0x000000), vcl::TColor(0xFFFFFF), vcl::TColor(0x000000), true, 50);
    EXPECT_GT(g.Canvas()->Pixel(49, 1) & 0xFF, 240u); // both halves meet in the middle colour
    EXPECT_GT(g.Canvas()->Pixel(50, 1) & 0xFF, 240u);
    EXPECT_LT(g.Canvas()->Pixel(0, 1) & 0xFF, 10u);
    EXPECT_LT(g.Canvas()->Pixel(99, 1) & 0xFF, 10u);
}

} // namespace

namespace {

TEST_F(PaintTest, CachedRowsAreDrawnWithoutPaintingAgain)
{
    engine->SetColor(vcl::TColor(0x00FF00)); // opaque; the rows paint no background of their own
    engine->Columns()->Add()->SetWidth(150);
    AddRows(3);
    auto first = Draw(engine);
    const int painted = engine->FPaintRowCount;
    EXPECT_EQ(painted, 3);
    EXPECT_EQ(engine->FViewItemBuf.size(), 3u);
    auto second = Draw(engine);
    EXPECT_EQ(engine->FPaintRowCount, painted); // every row came from the cache
    EXPECT_EQ(engine->FCachedRowDraws, 3);
    for (int y = 0; y < 78; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(At(*first, x, y), At(*second, x, y)) << x << "," << y;
    // where the row drew nothing the background shows, never transparent black
    EXPECT_EQ(At(*second, 190, 13), 0x00FF00u);
    EXPECT_EQ(Count(*second, 100, 200, 0, 78, 0x00FF00u), 100 * 78);
    // changing one row drops only its picture
    engine->Items()->GetItem(1)->SetCaption(u"changed");
    EXPECT_EQ(engine->FViewItemBuf.count(1), 0u);
    EXPECT_EQ(engine->FViewItemBuf.size(), 2u);
    Draw(engine);
    EXPECT_EQ(engine->FPaintRowCount, painted + 1);
    engine->Refresh();
    EXPECT_TRUE(engine->FViewItemBuf.empty());
}

TEST_F(PaintTest, TheCacheIsTrimmedAroundTheVisibleRowsKeepingOnlyPinnedRows)
{
    engine->AllSkinGroup()->SetAlwaysShow(2000, true);
    engine->Items()->BeginUpdate();
    for (int g = 0; g < 20; ++g) {
        engine->Groups()->Add();
        TkListItem* group = engine->Items()->Add();
        group->SetGroupID(g);
        for (int i = 0; i < 9; ++i) engine->AddChild(group, -1);
    }
    engine->Items()->EndUpdate();
    const int visible = 100 / 26; // 3
    // the bytes of one frame's rows (the pinned one included), as each is painted
    size_t frame = 0, mostFrame = 0, most = 0, mostBytes = 0;
    engine->OnAdvancedCustomDrawItem = TVLexAdvancedCustomDrawItemEvent::FromCallable(
        [&](TQvTreeViewEx*, TkListItem*, TOwnerDrawState, TCustomDrawStage stage, bool&, TListRect& r, TCustomDrawParams&) {
            if (stage == cdPaintEnd) frame += size_t(r.Right - r.Left) * size_t(r.Bottom - r.Top) * 4;
        });
    for (int y = 0; y < 200 * 26; y += 60) {
        engine->Scroll(0, y, false, true, true);
        frame = 0;
        Draw(engine);
        mostFrame = std::max(mostFrame, frame);
        most = std::max(most, engine->FViewItemBuf.size());
        size_t bytes = 0;
        for (auto& [index, picture] : engine->FViewItemBuf) {
            // each picture is its row's size, without the slack of pooled scratch pictures
            ASSERT_EQ(picture->Height(), 26) << index;
            ASSERT_EQ(picture->Width(), engine->Width()) << index;
            bytes += size_t(picture->Header()->BytesPerRow()) * size_t(picture->Height());
        }
        mostBytes = std::max(mostBytes, bytes);
    }
    // about four screens of rows around the visible ones, plus the pinned row
    EXPECT_LE(most, size_t(4 * visible + 2 * visible + 4));
    EXPECT_LE(mostBytes, 5 * mostFrame);
    ASSERT_NE(engine->FLastTopMostItem, nullptr);
    EXPECT_EQ(engine->FViewItemBuf.count(engine->FLastTopMostItem->GetAbsIndex()), 1u);
    // group rows away from the view do not stay behind
    int groupPictures = 0;
    for (auto& [index, picture] : engine->FViewItemBuf) groupPictures += engine->AllList().GetAItem(index)->GroupID() >= 0;
    EXPECT_LE(groupPictures, 3);
}

} // namespace

namespace {

TEST(FixWidthHint, MeasuresPlacesAndNeverAnimatesHere)
{
    tsltest::StartHeadlessForms();
    TFixWidthHintWindow hint(nullptr);
    const rtl::String text = u"a long hint text that certainly needs more than one line at a width of a hundred pixels";
    const win::RECT r = hint.CalcHintRect(100, text, nullptr);
    EXPECT_LE(r.right, 106);
    EXPECT_GT(r.right, 50);
    win::RECT one{0, 0, 1000, 0};
    const win::RECT single = hint.CalcHintRect(1000, u"x", nullptr);
    EXPECT_GT(r.bottom, 2 * (single.bottom - 2)); // wrapped onto several lines, plus 2
    // the gate: 250 ms since the last hint and under 250 pixels, where the desktop animates
    struct Case {
        uint32_t now, last;
        int height;
        bool desktop, animate;
    };
    for (Case c : {Case{1000, 700, 20, true, true}, Case{1000, 800, 20, true, false}, Case{1000, 700, 250, true, false},
                   Case{100, 0xFFFFFF00u, 20, true, true}, Case{1000, 0, 20, false, false}})
        EXPECT_EQ(TFixWidthHintWindow::AnimationWanted(c.now, c.last, c.height, c.desktop), c.animate) << c.now << "/" << c.last;
    // kept on the monitor
    const win::RECT monitor{0, 0, 800, 600};
    EXPECT_EQ(TFixWidthHintWindow::FitToMonitor(win::RECT{700, 580, 900, 620}, monitor), (win::RECT{600, 560, 800, 600}));
    EXPECT_EQ(TFixWidthHintWindow::FitToMonitor(win::RECT{-50, 10, 50, 30}, monitor), (win::RECT{0, 10, 100, 30}));
    EXPECT_EQ(TFixWidthHintWindow::FitToMonitor(win::RECT{10, 10, 1000, 30}, monitor), (win::RECT{0, 10, 800, 30}));
    (void)one;
}

} // namespace

namespace {

TEST_F(PaintTest, ASkinPictureChangedAtRunTimeRepaintsTheView)
{
    engine->Columns()->Add();
    AddRows(2);
    Draw(engine);
    ASSERT_EQ(engine->FViewItemBuf.size(), 2u);
    engine->TakeInvalidatedRects();
    engine->AllSkinItem()->Picture(TQvTvSkinItem::picBgNormal)->TakeGraphic(Solid(6, 6, 0xFF336699));
    EXPECT_TRUE(engine->FViewItemBuf.empty()); // the row pictures are made again
    EXPECT_FALSE(engine->TakeInvalidatedRects().empty());
    auto b = Draw(engine);
    EXPECT_EQ(At(*b, 100, 13), 0x996633u); // the new background, stretched over the row
}

TEST_F(PaintTest, ASkinThatHidesTheBarsHidesThem)
{
    AddRows(20);
    EXPECT_TRUE(engine->VertScrollbar()->Visible());
    engine->AllSkinHeader()->SetBoolValue(3002, false);
    EXPECT_FALSE(engine->VertScrollbar()->Visible());
    engine->Items()->Add(); // a new range keeps it hidden
    EXPECT_FALSE(engine->VertScrollbar()->Visible());
    engine->AllSkinHeader()->SetBoolValue(3002, true);
    EXPECT_TRUE(engine->VertScrollbar()->Visible());
}

} // namespace
