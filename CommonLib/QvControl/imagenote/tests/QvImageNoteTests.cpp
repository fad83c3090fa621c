// The image note and its list: choosing by index and by name, item changes and moves, locked
// bounds, the list's count, size and drawing (opacity, gray, stretch), adding from other lists,
// and the skin's image-size question.

#include "CommonLib/QvControl/imagenote/QvImageNote.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qv;
using qv::test::Picture32;

namespace {

class ImageNote : public tsltest::HeadlessFormsTest {};

// Opaque B,G,R,A fills, one per item.
const uint32_t kFills[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFF808080};

// Item i is size + i wide and size high, so with the default of 16 the widths run 16, 17, 18 and a
// width alone tells which item is shown or read back. Colours repeat after seven items.
void AddItems(TQvImageNote& note, int n, int size = 16)
{
    for (int i = 0; i < n; ++i) {
        TPngImagePtr p = Picture32(size + i, size, kFills[i % 7], TPngAlphaMode::pamDefined);
        note.Items()->Add()->Picture()->SetGraphic(p.get());
    }
}

// The first pixel of the note's shown picture (0 when none).
uint32_t Shown(TQvImageNote& note)
{
    // The cast gives null both for a missing graphic and for one that is no PNG, so both end as 0.
    // That cannot be mistaken for a fill, because each entry of kFills has alpha 0xFF.
    auto* png = dynamic_cast<TPngImage*>(note.Picture()->Graphic());
    return png && !png->Empty() ? qv::test::At(*png, 0, 0) : 0;
}

TEST_F(ImageNote, ChoosesByIndexAndByExactName)
{
    TQvImageNote note(nullptr);
    AddItems(note, 7);
    EXPECT_EQ(note.Items()->GetItem(0)->Name(), u"Picture_0");
    EXPECT_EQ(note.Items()->GetItem(6)->Name(), u"Picture_6");
    note.SetImageIndex(4);
    EXPECT_EQ(Shown(note), kFills[4]);
    // 16 + 4: the width confirms the item independently of its colour.
    EXPECT_EQ(note.Picture()->Width(), 20);
    EXPECT_EQ(note.NameIndex(), u"Picture_4");
    // Valid indexes are 0 to 6. One past the end is still stored as given, while the picture
    // becomes empty and NameIndex answers an empty name.
    note.SetImageIndex(7);
    EXPECT_TRUE(!note.Picture()->Graphic() || note.Picture()->Graphic()->Empty());
    EXPECT_EQ(note.ImageIndex(), 7);
    EXPECT_EQ(note.NameIndex(), u"");
    note.SetNameIndex(u"picture_1"); // the name is compared with regard to case
    EXPECT_EQ(note.ImageIndex(), 7);
    EXPECT_EQ(note.Items()->FindByName(u"picture_1"), note.Items()->GetItem(1)); // the search is not
    note.SetNameIndex(u"Picture_1");
    EXPECT_EQ(note.ImageIndex(), 1);
    EXPECT_EQ(Shown(note), kFills[1]);
    note.SetNameIndex(u"nobody");
    EXPECT_EQ(note.ImageIndex(), 1);
}

TEST_F(ImageNote, ItemChangesRefreshTheShownCopyAndTellTheLists)
{
    TQvImageNote note(nullptr);
    AddItems(note, 3);
    note.SetImageIndex(1);
    int changed = 0, listChanged = 0;
    // Both handlers are attached after the setup calls, so the counts start at zero for the
    // changes below. The comparison adds 1 only when the sender is the note itself, not the item.
    note.OnItemChanged = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { changed += s == &note; });
    TQvImageNoteList list(nullptr);
    list.SetImgNote(&note);
    list.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++listChanged; });
    TPngImagePtr blue = Picture32(16, 16, 0xFFFF0000, TPngAlphaMode::pamDefined);
    note.Items()->GetItem(1)->Picture()->SetGraphic(blue.get()); // the shown one
    EXPECT_EQ(Shown(note), 0xFFFF0000u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(listChanged, 1);
    TPngImagePtr white = Picture32(16, 16, 0xFFFFFFFF, TPngAlphaMode::pamDefined);
    note.Items()->GetItem(2)->Picture()->SetGraphic(white.get()); // another one
    // Item 2 is not the shown one, so the visible copy stays blue, yet the event still counts:
    // listeners hear of item changes whether or not they are on display.
    EXPECT_EQ(Shown(note), 0xFFFF0000u);
    EXPECT_EQ(changed, 2);
    // a move to the shown index shows the item now there
    note.Items()->GetItem(2)->SetIndex(1);
    // The white item moved from 2 to 1 and pushed the blue one to 2. ImageIndex stayed 1, so the
    // note has to show white now, and the whole move counts as a single change.
    EXPECT_EQ(Shown(note), 0xFFFFFFFFu);
    EXPECT_EQ(changed, 3);
    // inside an update nothing happens until it ends
    note.Items()->BeginUpdate();
    // Index 1 is the white item since the move. Giving it the blue picture must not reach the note
    // until EndUpdate, which then catches up with what was held back.
    note.Items()->GetItem(1)->Picture()->SetGraphic(blue.get());
    EXPECT_EQ(Shown(note), 0xFFFFFFFFu);
    note.Items()->EndUpdate();
    EXPECT_EQ(Shown(note), 0xFFFF0000u);
}

TEST_F(ImageNote, LockedBoundsComeBack)
{
    TQvImageNote note(nullptr);
    note.SetBounds(10, 20, 30, 40);
    // Locking comes after SetBounds because the bounds held at that moment are the ones restored
    // later.
    note.SetLocked(true);
    note.SetBounds(1, 2, 3, 4);
    note.KeepLockedBounds();
    // SetBounds takes left, top, width and height, while the rectangle holds edges: 10 + 30 = 40
    // and 20 + 40 = 60.
    EXPECT_EQ(note.BoundsRect(), (win::RECT{10, 20, 40, 60}));
    // Once unlocked, the same call must leave the new bounds alone: right is 1 + 3 = 4, bottom is
    // 2 + 4 = 6.
    note.SetLocked(false);
    note.SetBounds(1, 2, 3, 4);
    note.KeepLockedBounds();
    EXPECT_EQ(note.BoundsRect(), (win::RECT{1, 2, 4, 6}));
}

TEST_F(ImageNote, TheListPresentsCountAndSizesOfTheNote)
{
    TQvImageNote note(nullptr);
    TQvImageNoteList list(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 0);
    EXPECT_EQ(list.Height(), 0);
    AddItems(note, 3); // 16 x 16, 17 x 16, 18 x 16
    list.SetImgNote(&note);
    EXPECT_EQ(list.Count(), 3);
    // The list answers with the size of the first item, although the others are 17 and 18 wide.
    EXPECT_EQ(list.Width(), 16);
    EXPECT_EQ(list.Height(), 16);
    // The field own is the expected result of GetSize: true when the size is the picture's own,
    // false when the list's size stands in. Item 2 is 18 wide by itself; a bad index, UnifiedSize
    // or StretchDraw each turn the answer into the list's 16.
    struct Case { bool unified, stretch; int index; bool own; int cx; };
    const Case cases[] = {
        {false, false, 2, true, 18}, {false, false, 3, false, 16}, {false, false, -1, false, 16},
        {true, false, 2, false, 16}, {false, true, 2, false, 16},
    };
    for (const Case& c : cases) {
        list.SetUnifiedSize(c.unified);
        list.SetStretchDraw(c.stretch);
        int cx = 0, cy = 0;
        EXPECT_EQ(list.GetSize(c.index, cx, cy), c.own) << c.index;
        EXPECT_EQ(cx, c.cx);
        // the skin's question answers the same way
        int w = 0, h = 0;
        GetImageListSize(&list, c.index, w, h);
        EXPECT_EQ(w, c.cx);
    }
    // The last case leaves StretchDraw on, so both flags are cleared before the custom size is
    // tried.
    list.SetUnifiedSize(false);
    list.SetStretchDraw(false);
    list.SetWidth(24); // by hand: a custom size
    EXPECT_TRUE(list.CustomSize());
    EXPECT_EQ(list.Width(), 24);
    // Setting the width by hand leaves the height at the 16 it had from the note.
    EXPECT_EQ(list.Height(), 16);
    list.SetColorDepth(vcl::cd32Bit);
    EXPECT_EQ(list.ColorDepth(), vcl::cdDefault);
    {
        // This note dies at the end of the inner block while the list still points to it. Its free
        // notification has to clear the pointer, or the Count call below would use a destroyed
        // object.
        TQvImageNote gone(nullptr);
        list.SetImgNote(&gone);
    }
    EXPECT_EQ(list.ImgNote(), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ImageNote, DrawingKeepsOpacityStyleAndGraysDisabledImages)
{
    TQvImageNote note(nullptr);
    TPngImagePtr red = Picture32(4, 4, 0xFFFF0000, TPngAlphaMode::pamDefined); // B,G,R,A: red
    note.Items()->Add()->Picture()->SetGraphic(red.get());
    TQvImageNoteList list(nullptr);
    list.SetImgNote(&note);
    // A red of -1 means the exact level is not checked, only that the pixel turned gray.
    struct Case { win::UINT style; bool enabled; int red; bool gray; };
    // Over a black background the red channel shows the opacity directly: half of 255 is about
    // 127, a quarter about 63, and both blend flags together about three quarters, near 190. The
    // tolerance of 2 below absorbs rounding.
    const Case cases[] = {
        {vcl::ILD_NORMAL, true, 255, false},
        {vcl::ILD_BLEND50, true, 127, false},
        {vcl::ILD_BLEND25, true, 63, false},
        {vcl::ILD_BLEND25 | vcl::ILD_BLEND50, true, 190, false},
        {vcl::ILD_NORMAL, false, -1, true},
    };
    for (const Case& c : cases) {
        vcl::TBitmap target(8, 8);
        target.SetPixelFormat(vcl::pf32bit);
        target.Canvas()->Brush()->SetColor(vcl::clBlack);
        target.Canvas()->FillRect(win::RECT{0, 0, 8, 8});
        list.Draw(target.Canvas(), 2, 2, 0, c.style, c.enabled);
        // Pixel (3, 3) lies inside the 4 x 4 image drawn at (2, 2). Pixels take four bytes in the
        // order blue, green, red, alpha, so p[2] is red.
        const uint8_t* p = static_cast<const uint8_t*>(target.ScanLine(3)) + 3 * 4;
        if (c.red >= 0) {
            EXPECT_NEAR(int(p[2]), c.red, 2) << c.style;
            EXPECT_EQ(p[1], 0);
        }
        if (c.gray) {
            EXPECT_GT(p[2], 0);
            EXPECT_NEAR(int(p[2]), int(p[1]), 2); // red became a gray
            EXPECT_NEAR(int(p[1]), int(p[0]), 2);
        }
        // Pixel (0, 0) is left of and above the image and must keep the black background.
        const uint8_t* outside = static_cast<const uint8_t*>(target.ScanLine(0));
        EXPECT_EQ(outside[2], 0);
    }
    // stretched into the list's size
    list.SetWidth(8);
    list.SetHeight(8);
    list.SetStretchDraw(true);
    vcl::TBitmap target(8, 8);
    target.SetPixelFormat(vcl::pf32bit);
    list.Draw(target.Canvas(), 0, 0, 0, vcl::ILD_NORMAL, true);
    // An unstretched 4 x 4 image would end at pixel (3, 3), so red in the far corner (7, 7) proves
    // it was scaled to 8 x 8.
    EXPECT_EQ(static_cast<const uint8_t*>(target.ScanLine(7))[7 * 4 + 2], 255);
}

TEST_F(ImageNote, AddingTakesPicturesFromOtherListsAndNotes)
{
    TQvImageNote note(nullptr);
    AddItems(note, 2);
    TQvImageNoteList list(nullptr);
    // Without a note there is no collection to receive the picture, hence -1.
    EXPECT_EQ(list.AddPng(nullptr), -1); // no note
    list.SetImgNote(&note);
    vcl::TImageList system(nullptr);
    system.SetColorDepth(vcl::cd32Bit);
    for (uint32_t fill : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}) {
        vcl::TBitmap b(16, 16);
        b.SetPixelFormat(vcl::pf32bit);
        for (int y = 0; y < 16; ++y) std::fill_n(static_cast<uint32_t*>(b.ScanLine(y)), 16, fill);
        system.Add(&b);
    }
    // The answer is the item count before the call, which is also the index of the first appended
    // image: 2, after which the note holds 2 + 3 = 5.
    EXPECT_EQ(list.AddImage(&system, -1), 2);
    EXPECT_EQ(note.Items()->Count(), 5);
    EXPECT_EQ(list.Count(), 5);
    // from another note's list, inserted in order at 1
    TQvImageNote other(nullptr);
    AddItems(other, 2);
    other.Items()->GetItem(0)->SetName(u"first");
    TQvImageNoteList otherList(nullptr);
    otherList.SetImgNote(&other);
    // Both images go in at 1 and 2 in their own order and bring their names along. Names are not
    // made unique: the note now has two items called Picture_1, and a search by name finds the one
    // with the lower index.
    EXPECT_EQ(list.AddImage(&otherList, 1), 5);
    EXPECT_EQ(note.Items()->Count(), 7);
    EXPECT_EQ(note.Items()->GetItem(1)->Name(), u"first");
    EXPECT_EQ(note.Items()->GetItem(2)->Name(), u"Picture_1");
    EXPECT_EQ(list.AddImage(&list, -1), 7); // its own note: nothing to copy
    EXPECT_EQ(note.Items()->Count(), 7);
    list.Delete(0);
    EXPECT_EQ(note.Items()->Count(), 6);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ImageNote, ThePicturesLiveInTheFormFile)
{
    // Reading creates components and pictures from class names in the text, so both registrations
    // must come before ReadComponentFromText.
    RegisterImageNoteClasses();
    InitializeImageLibrary(); // the picture classes by name
    vcl::TForm form(nullptr);
    form.SetName(u"FormNotes");
    auto* note = new TQvImageNote(&form);
    note->SetName(u"imgNote_Icon");
    note->SetParent(&form);
    AddItems(*note, 2);
    note->Items()->GetItem(1)->SetName(u"itInfo");
    note->SetImageIndex(1);
    auto* list = new TQvImageNoteList(&form);
    list->SetName(u"QvImageNoteList1");
    list->SetImgNote(note);
    const String text = vcl::WriteComponentToText(&form);
    EXPECT_NE(text.find(u"itInfo"), String::npos);
    // Items, names and the link to the note do get written; the count is derived from the note.
    EXPECT_EQ(text.find(u"Count ="), String::npos); // nothing of the list's own is stored but its settings
    vcl::TForm again(nullptr);
    vcl::ReadComponentFromText(&again, text);
    auto* read = dynamic_cast<TQvImageNote*>(again.FindComponent(u"imgNote_Icon"));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Items()->Count(), 2);
    EXPECT_EQ(read->NameIndex(), u"itInfo");
    // The width 17 belongs to item 1 alone, so this checks that the pictures were restored and the
    // stored index was applied to them.
    EXPECT_EQ(read->Picture()->Graphic()->Width(), 17); // the second picture (17 x 16), shown
    auto* readList = dynamic_cast<TQvImageNoteList*>(again.FindComponent(u"QvImageNoteList1"));
    ASSERT_NE(readList, nullptr);
    // The link must lead to the note created in the second form, not to the one still alive in the
    // first.
    EXPECT_EQ(readList->ImgNote(), read);
    EXPECT_EQ(readList->Count(), 2);
    EXPECT_EQ(readList->Width(), 16);
}

TEST_F(ImageNote, ScreenshotOfTheNoteShowingItsIcons)
{
    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    // Each note gets a cell 40 wide: a 32 pixel picture starting 8 pixels into the cell.
    form->SetBounds(0, 0, 7 * 40, 48);
    form->SetColor(vcl::TColor(0xF0F0F0));
    for (int i = 0; i < 7; ++i) {
        auto* note = new TQvImageNote(form);
        note->SetParent(form);
        note->SetBounds(8 + i * 40, 8, 32, 32);
        // seven round icons, one per kind, as a message box keeps them
        for (int k = 0; k < 7; ++k) {
            // The picture starts fully transparent; only pixels within 15 of the centre (15.5,
            // 15.5) are then filled, so the form's colour should show at the corners.
            TPngImagePtr p = Picture32(32, 32, 0, TPngAlphaMode::pamDefined);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if ((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) < 15 * 15) qv::test::At(*p, x, y) = kFills[k];
            note->Items()->Add()->Picture()->SetGraphic(p.get());
        }
        note->SetImageIndex(i);
    }
    form->Show();
    // Showing only queues the painting; the messages have to be processed before the window's
    // pixels are read.
    vcl::Application->ProcessMessages();
    win::PixelImage shot;
    ASSERT_TRUE(win::GetWindowPixels(form->Handle(), shot));
    // In PNG terms colour type 6 with 8 bits per channel is four bytes a pixel, which lets each
    // row be written as 32-bit values.
    TPngImagePtr png(TPngImage::CreateBlank(6, 8, shot.width, shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) reinterpret_cast<uint32_t*>(png->GetScanline(y))[x] = shot.At(x, y);
    const std::filesystem::path path = tsltest::ArtefactPath("image_note_icons.png");
    png->SaveToFile(rtl::S(path.string()));
    std::printf("notes: %s\n", path.c_str());
    // The third note starts at x = 8 + 2 * 40 = 88, so (104, 24) is the middle of its disc. The
    // mask drops alpha, which the screenshot need not keep.
    EXPECT_EQ(shot.At(8 + 2 * 40 + 16, 24) & 0xFFFFFF, kFills[2] & 0xFFFFFF);
    delete form;
}

} // namespace
