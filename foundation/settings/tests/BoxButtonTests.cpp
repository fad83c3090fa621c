// The box button of a list of boxes: its look at scale 1 and 2 by box kind, and its end with its
// owner (the appearance forgets it; the next load frees nothing twice).

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/settings/tests/UserFolderTest.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

using namespace foundation;

namespace {

// Picture registration happens once for the suite, while the display scale is put back after each
// test, so a test here may change the scale freely.
class BoxButton : public tsltest::UserFolderTest {
protected:
    // NameOf casts each graphic to TQvgImage, so that class has to be the registered one before
    // the first button loads an icon by name.
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        qv::TTextPictureClass text;
        text.GraphicClass = qv::TQvgImage::StaticClassInfo();
        text.Create = [] { return static_cast<vcl::TGraphic*>(new qv::TQvgImage()); };
        text.CreateByName = [](const rtl::String& name) { return static_cast<vcl::TGraphic*>(qv::TQvgImage::CreateByName(name)); };
        qv::RegisterTextPictureClass(text);
    }
    // The scale is set through a free function and is no member of the fixture, so it would
    // outlive the test. TearDown also runs when an ASSERT leaves the body early.
    void TearDown() override
    {
        SetDpiScaled(false);
        tsltest::UserFolderTest::TearDown();
    }
    // A picture without a graphic, or with one of another class, makes the cast yield null. It
    // then gives "(none)", so the comparison fails with a readable text instead of a crash.
    static rtl::String NameOf(vcl::TPicture* p)
    {
        auto* q = dynamic_cast<qv::TQvgImage*>(p->Graphic());
        return q ? q->ImgName() : rtl::String(u"(none)");
    }
};

// Private wins over directory: the fourth row sets both flags and expects the protect icons. The
// scale changes sizes but not image names.
TEST_F(BoxButton, LooksByKindAndScale)
{
    struct Case {
        bool isPrivate, isDir, scaled;
        const char16_t *normal, *hover;
    } cases[] = {
        {true, false, false, u"images/icon_box_protect_normal.png", u"images/icon_box_protect_hover.png"},
        {false, true, false, u"images/icon_box_forder_normal.png", u"images/icon_box_forder_hover.png"},
        {false, false, false, u"images/icon_box_normal.png", u"images/icon_box_hover.png"},
        {true, true, true, u"images/icon_box_protect_normal.png", u"images/icon_box_protect_hover.png"},
        {false, true, true, u"images/icon_box_forder_normal.png", u"images/icon_box_forder_hover.png"},
        {false, false, true, u"images/icon_box_normal.png", u"images/icon_box_hover.png"},
    };
    for (const Case& c : cases) {
        SetDpiScaled(c.scaled);
        // Factor for the expected sizes: at scale 2 the button is 400 by 96 and the icon offset
        // 32.
        const int f = c.scaled ? 2 : 1;
        // Declared before box, so box is destroyed first and the panel, with whatever it still
        // owns, afterwards.
        vcl::TPanel owner(nullptr);
        TBoxAppearance box;
        box.SetIsPrivateBox(c.isPrivate);
        box.SetIsDir(c.isDir);
        box.InitBtn(); // no owner: nothing
        EXPECT_EQ(box.BtnControl(), nullptr);
        box.SetBtnOwner(&owner);
        box.InitBtn();
        qv::TQvImageButton* b = box.BtnControl();
        ASSERT_NE(b, nullptr);
        box.InitBtn(); // a second call keeps the button
        EXPECT_EQ(box.BtnControl(), b);
        EXPECT_EQ(b->Owner(), &owner);
        EXPECT_EQ(b->Parent(), &owner);
        EXPECT_EQ(b->Width(), 200 * f);
        EXPECT_EQ(b->Height(), 48 * f);
        // These image margins stay 8 at both scales, unlike the sizes around them.
        EXPECT_EQ(b->ImageOption()->Left(), 8);
        EXPECT_EQ(b->ImageOption()->Bottom(), 8);
        EXPECT_EQ(b->Cursor(), vcl::crHandPoint);
        EXPECT_FALSE(b->AutoSize());
        EXPECT_TRUE(b->AutoShowHint());
        EXPECT_TRUE(b->ShowHint());
        EXPECT_TRUE(b->EllipsisByHeight());
        EXPECT_TRUE(b->IconFullClick());
        EXPECT_EQ(b->IconAlign(), vcl::taLeftJustify);
        EXPECT_EQ(b->IconOffset(), 16 * f);
        EXPECT_EQ(b->TextLeftMargin(), 40 * f);
        EXPECT_EQ(b->TextRightMargin(), 2 * f);
        // A negative VCL font height gives the character height without internal leading, so
        // scaling goes from -16 to -32 and keeps the sign.
        EXPECT_EQ(b->Font()->Height(), -16 * f);
        EXPECT_EQ(b->Font()->Name(), u"Segoe UI");
        EXPECT_EQ(b->Font()->Color(), 14277081);
        EXPECT_EQ(b->FontHoverColor(), vcl::clWhite);
        EXPECT_EQ(b->FontDownColor(), vcl::clWhite);
        EXPECT_EQ(b->ButtonCaptionAlignment(), vcl::taCenter);
        EXPECT_EQ(NameOf(b->DnNormalIcon()), c.normal);
        EXPECT_EQ(NameOf(b->DnHoverIcon()), c.hover);
        // The pressed state has no icon of its own and shares the hover one.
        EXPECT_EQ(NameOf(b->DnDownIcon()), c.hover);
        EXPECT_EQ(NameOf(b->ImageNormal()), u"images/btn_createbox_normal.png");
        EXPECT_EQ(NameOf(b->ImageOver()), u"images/btn_createbox_hover.png");
    }
}

TEST_F(BoxButton, AButtonFreedWithItsOwnerIsForgotten)
{
    writeUser("BoxConfig.ini", "[Box_A]\nBoxName=A\n[Box_B]\nBoxName=B\n");
    TTSLSettingsData s;
    ASSERT_EQ(s.Appearance_BoxItemList->size(), 3u); // with the default "Box_All"
    // On the heap, so that the owner can be deleted while the settings model is still alive.
    auto* owner = new vcl::TPanel(nullptr);
    for (auto& item : *s.Appearance_BoxItemList) {
        item->SetBtnOwner(owner);
        item->InitBtn();
        ASSERT_NE(item->BtnControl(), nullptr);
    }
    // The first button is freed by hand, the others with their owner.
    s.Appearance_BoxItemList->front()->FreeBtn();
    EXPECT_EQ(s.Appearance_BoxItemList->front()->BtnControl(), nullptr);
    // Deleting a VCL component destroys the components it owns, so each item must drop both
    // pointers or they would dangle. The loop includes the first item, whose button was already
    // gone: its owner pointer must be cleared too.
    delete owner;
    for (auto& item : *s.Appearance_BoxItemList) {
        EXPECT_EQ(item->BtnControl(), nullptr);
        EXPECT_EQ(item->BtnOwner(), nullptr);
    }
    // With every button gone, releasing them must do nothing, however often it is called.
    s.FreeBoxButtons();
    s.FreeBoxButtons();
    s.LoadBoxData(); // releases the buttons again and rebuilds the list
    // Still three: the reload replaces the items, where appending would have left more.
    EXPECT_EQ(s.Appearance_BoxItemList->size(), 3u);
}

} // namespace
