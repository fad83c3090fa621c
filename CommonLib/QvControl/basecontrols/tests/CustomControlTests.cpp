// TQvCustomControl: the unscaled layout and streaming at a skin scale, the background of clDefault
// on a form; form files with windowless controls nested in windowless ones; padding, scaling and
// the parent's colour, font and hints reaching windowless children.

#include "CommonLib/QvControl/basecontrols/tests/Fixtures.h"

#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

using namespace bctest;

namespace {

class CustomControl : public BaseControlsTest {};

// Scale 150 turns the 100 by 50 set through SetBounds into an outer width of 100 * 150 / 100 =
// 150, while the client area, the layout of children and the form file all keep the unscaled
// numbers.
TEST_F(CustomControl, AScaledControlLaysOutAndStreamsItsUnscaledSize)
{
    vcl::TForm form(nullptr);
    // The form owns this control and the panel below, so neither is deleted here. The ownerless
    // controls in this file are deleted by hand.
    auto* c = new qv::TQvCustomControl(&form);
    c->SetName(u"Scaled");
    c->SetParent(&form);
    c->SetBounds(10, 10, 100, 50);
    c->AllSkin()->SetDrawScale(150);
    EXPECT_EQ(c->Width(), 150);
    EXPECT_EQ(c->ClientRect().right, 100);
    EXPECT_EQ(c->ClientRect().bottom, 50);
    auto* aligned = new vcl::TPanel(&form);
    aligned->SetParent(c);
    aligned->SetAlign(vcl::alClient);
    c->Realign();
    EXPECT_EQ(aligned->Width(), 100); // children are laid out in the unscaled size
    EXPECT_EQ(aligned->Height(), 50);
    const std::string text = rtl::StringToUtf8(vcl::WriteComponentToText(&form));
    EXPECT_NE(text.find("Width = 100"), std::string::npos) << text;
    // The search runs over the text of the whole form, so giving the form or the panel a width
    // that starts with 150 would trip this check as well.
    EXPECT_EQ(text.find("Width = 150"), std::string::npos) << text;
    // Writing the unscaled width must not leave the live control at it, so the outer width is read
    // once more after streaming.
    EXPECT_EQ(c->Width(), 150);
    win::POINT size{};
    // A child measures its anchors against this size. It must be the unscaled 100 by 50 in which
    // the child is laid out, not the outer 150 by 75.
    c->UpdateControlOriginalParentSize(aligned, size);
    EXPECT_EQ(size.x, 100);
    EXPECT_EQ(size.y, 50);

    // read back: the design size (written for the anchored child) scales while reading
    aligned->SetAlign(vcl::alNone);
    // akRight ties the panel to its parent's width, so the file has to record the parent size the
    // panel was designed for.
    aligned->SetAnchors(vcl::TAnchors{vcl::akLeft, vcl::akTop, vcl::akRight});
    const vcl::String again = vcl::WriteComponentToText(&form);
    EXPECT_NE(rtl::StringToUtf8(again).find("DesignSize = ("), std::string::npos) << rtl::StringToUtf8(again);
    auto* fresh = new qv::TQvCustomControl(nullptr);
    // DesignSize follows ChangeScale while the control is being read, so the state is set by hand
    // and stays on until the last size has been checked.
    fresh->IncludeState(rtl::csReading);
    // Builds by hand the value a form file holds as "DesignSize = (100 50)": a list of two
    // integers, x first.
    const vcl::TFormValue list = [] {
        vcl::TFormValue v;
        v.kind = vcl::TFormValue::vaList;
        for (int n : {100, 50}) {
            vcl::TFormValue e;
            e.kind = vcl::TFormValue::vaInt;
            e.Int = n;
            v.List.push_back(e);
        }
        return v;
    }();
    EXPECT_TRUE(vcl::ReadDefinedProperty(fresh, u"DesignSize", list));
    // The factor is M / D = 2 / 1, which takes 100 by 50 to 200 by 100.
    fresh->ChangeScale(2, 1);
    EXPECT_EQ(fresh->DesignSize().x, 200);
    EXPECT_EQ(fresh->DesignSize().y, 100);
    // No bounds are ever set on this control, so the 200 comes from the scaled design size. A null
    // child is accepted here.
    fresh->UpdateControlOriginalParentSize(nullptr, size);
    EXPECT_EQ(size.x, 200);
    fresh->ExcludeState(rtl::csReading);
    delete fresh;
}

// Each row paints a clDefault control on a form. With no second colour (clNone) the form's colour
// shows, or white when the form is clDefault too; a second colour wins over both.
TEST_F(CustomControl, DefaultColourTakesTheFormsOrWhiteThenTheSecondFormColour)
{
    struct Case {
        vcl::TColor formColor, second;
        // TColor keeps red in its low byte, the reverse of this order: a second colour of 0x0000FF
        // is red and is wanted as 0xFF0000.
        uint32_t want; // 0xRRGGBB
    };
    // The second form colour is global, so it is put back after the loop; otherwise later tests
    // would paint with the last row's value. The EXPECT checks in between do not return early, so
    // the restore is reached even when a row fails.
    const vcl::TColor saved = qv::GlobalFormColor2nd;
    for (const Case& k : {Case{vcl::clDefault, vcl::clNone, 0xFFFFFF}, Case{vcl::TColor(0x00FF00), vcl::clNone, 0x00FF00},
                          Case{vcl::clDefault, vcl::TColor(0x0000FF), 0xFF0000}, Case{vcl::TColor(0x00FF00), vcl::TColor(0xFF0000), 0x0000FF}}) {
        vcl::TForm form(nullptr);
        form.SetColor(k.formColor);
        auto* c = new qv::TQvCustomControl(&form);
        c->SetParent(&form);
        c->SetBounds(0, 0, 40, 30);
        c->SetColor(vcl::clDefault);
        // A plain assignment tells no control about the change, so PaintWindow has to look the
        // colour up while painting.
        qv::GlobalFormColor2nd = k.second;
        Dib dib(40, 30);
        c->PaintWindow(dib.dc);
        // Samples the middle of the 40 by 30 picture and compares red, then blue, each within one
        // step. The plain fill further down must match exactly.
        EXPECT_NEAR(int(dib.Rgb(20, 15) >> 16), int(k.want >> 16), 1) << std::hex << k.formColor << " " << k.second;
        EXPECT_NEAR(int(dib.Rgb(20, 15) & 0xFF), int(k.want & 0xFF), 1) << std::hex << k.formColor << " " << k.second;
    }
    qv::GlobalFormColor2nd = saved;
    // an own colour is just filled
    auto* plain = new qv::TQvCustomControl(nullptr);
    plain->SetBounds(0, 0, 10, 10);
    plain->SetColor(vcl::TColor(0x0000FF));
    Dib dib(10, 10);
    plain->PaintWindow(dib.dc);
    EXPECT_EQ(dib.Rgb(5, 5), 0xFF0000u);
    delete plain;
}

TEST_F(CustomControl, TranslucentShrunkOrTranslucentColouredControlsDrawWhatIsBehind)
{
    qv::TQvCustomControl c(nullptr);
    EXPECT_FALSE(c.AllSkin()->DrawParentBg());
    c.AllSkin()->SetDrawAlpha(200);
    EXPECT_TRUE(c.AllSkin()->DrawParentBg());
    // Back to opaque first, so that the colour set next is the only thing that can turn the parent
    // background on again.
    c.AllSkin()->SetDrawAlpha(255);
    EXPECT_FALSE(c.AllSkin()->DrawParentBg());
    // The top byte 0x80 makes the colour itself translucent; the draw alpha stays at 255.
    c.SetColor(vcl::TColor(0x80123456));
    EXPECT_TRUE(c.AllSkin()->DrawParentBg());
    EXPECT_NE(c.AllSkin()->DrawBuffer(), nullptr); // made at once
}

// [SECTION] form files -------------------------------------------------------------------------------
// A derived class that shows its binding in form files.
class TQvShownSkin : public qv::TQvCustomControl {
    RTL_CLASS(TQvShownSkin, qv::TQvCustomControl)
public:
    using qv::TQvCustomControl::TQvCustomControl;
    // Publishing the binding is what lets the writer emit AllSkin.SkinClass and the reader set it
    // again.
    static void DescribeClass(rtl::TClassBuilder<TQvShownSkin>& c) { qv::PublishAllSkin(c); }
};

class Streaming : public BaseControlsTest {
protected:
    // This static function hides the one of the base fixture, so the base set-up has to be called
    // explicitly.
    static void SetUpTestSuite()
    {
        BaseControlsTest::SetUpTestSuite();
        // The reader creates objects from the class names in the text, so these classes must be
        // registered before a form is read.
        rtl::RegisterClasses<qv::TQvGraphicControl, qv::TQvCustomControl, TQvShownSkin>();
    }
};

TEST_F(Streaming, APublishedBindingKeepsItsSkinClassInFormFiles)
{
    vcl::TForm form(nullptr);
    auto* c = new TQvShownSkin(&form);
    c->SetName(u"Shown");
    c->SetParent(&form);
    c->AllSkin()->SetSkinClass(u"btn_close");
    const vcl::String text = vcl::WriteComponentToText(&form);
    EXPECT_NE(rtl::StringToUtf8(text).find("AllSkin.SkinClass = 'btn_close'"), std::string::npos) << rtl::StringToUtf8(text);
    // Reads into a second form, so the value found there can only have come through the text.
    vcl::TForm again(nullptr);
    vcl::ReadComponentFromText(&again, text);
    auto* read = dynamic_cast<TQvShownSkin*>(again.FindComponent(u"Shown"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->AllSkin()->SkinClass(), u"btn_close");
}

// The last test step that uses this text compares it character by character from Outer on, so
// indentation, property order and line ends must stay exactly as the writer produces them.
// Middle's akRight is why Outer carries a DesignSize.
const char16_t* kNested = u"object Host: TForm\r\n"
                          u"  Left = 0\r\n"
                          u"  Top = 0\r\n"
                          u"  Width = 300\r\n"
                          u"  Height = 200\r\n"
                          u"  object Outer: TQvGraphicControl\r\n"
                          u"    Left = 10\r\n"
                          u"    Top = 10\r\n"
                          u"    Width = 200\r\n"
                          u"    Height = 150\r\n"
                          u"    DesignSize = (\r\n"
                          u"      200\r\n"
                          u"      150)\r\n"
                          u"    object Middle: TQvGraphicControl\r\n"
                          u"      Left = 5\r\n"
                          u"      Top = 6\r\n"
                          u"      Width = 100\r\n"
                          u"      Height = 80\r\n"
                          u"      Anchors = [akLeft, akTop, akRight]\r\n"
                          u"      HitTest = False\r\n"
                          u"      object Deep: TQvGraphicControl\r\n"
                          u"        Left = 1\r\n"
                          u"        Top = 2\r\n"
                          u"        Width = 10\r\n"
                          u"        Height = 10\r\n"
                          u"      end\r\n"
                          u"    end\r\n"
                          u"    object Second: TQvGraphicControl\r\n"
                          u"      Left = 120\r\n"
                          u"      Top = 6\r\n"
                          u"      Width = 30\r\n"
                          u"      Height = 30\r\n"
                          u"    end\r\n"
                          u"  end\r\n"
                          u"end\r\n";

TEST_F(Streaming, NestedWindowlessControlsReadAndWriteBackEqual)
{
    vcl::TForm form(nullptr);
    vcl::ReadComponentFromText(&form, kNested);
    auto* outer = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"Outer"));
    auto* middle = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"Middle"));
    auto* deep = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"Deep"));
    auto* second = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"Second"));
    ASSERT_TRUE(outer && middle && deep && second);
    // Parent is the hosting window for every level, even for Deep two levels down; the nesting
    // shows only in GraphicParent.
    EXPECT_EQ(outer->Parent(), &form);
    EXPECT_EQ(middle->GraphicParent(), outer);
    EXPECT_EQ(deep->GraphicParent(), middle);
    EXPECT_EQ(second->GraphicParent(), outer);
    EXPECT_EQ(deep->Parent(), &form);
    // The order in the file becomes the z-order, so Middle comes before Second.
    EXPECT_EQ(outer->ControlList(), (std::vector<qv::TQvGraphicControl*>{middle, second}));
    EXPECT_EQ(outer->DesignSize().x, 200);
    EXPECT_EQ(outer->DesignSize().y, 150);
    EXPECT_TRUE(outer->ScalingFlags().Contains(vcl::sfDesignSize));
    EXPECT_FALSE(middle->HitTest());
    // the form's own lines are the form's; the nested controls come back as they were
    const std::string written = rtl::StringToUtf8(vcl::WriteComponentToText(&form)), given = rtl::StringToUtf8(kNested);
    const std::string from = "  object Outer";
    // Stops here when Outer is absent, because substr would throw on npos.
    ASSERT_NE(written.find(from), std::string::npos) << written;
    // Both tails run to the end of the text, which works because Outer is the last thing in the
    // form.
    EXPECT_EQ(written.substr(written.find(from)), given.substr(given.find(from)));
}

TEST_F(Streaming, DesignSizeScalesWhileReading)
{
    vcl::TForm form(nullptr);
    vcl::ReadComponentFromText(&form, kNested);
    auto* outer = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"Outer"));
    ASSERT_TRUE(outer);
    outer->Padding()->SetBounds(4, 0, 6, 2);
    // Reading the form has already finished, so the reading state is entered again by hand around
    // ChangeScale.
    outer->IncludeState(rtl::csReading);
    outer->SetScalingFlags(vcl::TScalingFlags{vcl::sfDesignSize});
    // With 3 / 2 the design size goes from 200 by 150 to 300 by 225, Left from 10 to 15, and the
    // padding from 4, 0, 6, 2 to 6, 0, 9, 3.
    outer->ChangeScale(3, 2);
    outer->ExcludeState(rtl::csReading);
    EXPECT_EQ(outer->DesignSize().x, 300);
    EXPECT_EQ(outer->DesignSize().y, 225);
    EXPECT_EQ(outer->Width(), 300);
    EXPECT_EQ(outer->Left(), 15);
    auto* middle = outer->Controls(0);
    // 100 * 3 / 2 = 150: Middle is only scaled. Its akRight must not also stretch it by the 100
    // pixels Outer gained.
    EXPECT_EQ(middle->Width(), 150);
    EXPECT_EQ(outer->Padding()->Left(), 6);
    EXPECT_EQ(outer->Padding()->Top(), 0);
    EXPECT_EQ(outer->Padding()->Right(), 9);
    EXPECT_EQ(outer->Padding()->Bottom(), 3);
    win::POINT size{};
    outer->UpdateControlOriginalParentSize(middle, size);
    // The scaled padding is taken off the design size: 6 + 9 = 15 across and 0 + 3 = 3 down,
    // leaving 285 by 222.
    EXPECT_EQ(size.x, 300 - 15);
    EXPECT_EQ(size.y, 225 - 3);
}

// [SECTION] the parent's colour, font and hints ----------------------------------------------------------
TEST_F(Streaming, ColourFontAndHintsComeFromTheGraphicParent)
{
    vcl::TForm form(nullptr);
    form.SetColor(vcl::TColor(0x111111));
    auto* outer = MakeBox(&form, vcl::TColor(0x223344), 0, 0, 100, 100);
    outer->SetParent(&form);
    auto* kid = new TBox(&form);
    kid->SetGraphicParent(outer);
    EXPECT_EQ(kid->Color(), vcl::TColor(0x223344));
    // Taking over the parent's colour must leave this flag set, or the next change of the parent's
    // colour would no longer reach the child.
    EXPECT_TRUE(kid->ParentColor());
    outer->SetColor(vcl::TColor(0x556677));
    EXPECT_EQ(kid->Color(), vcl::TColor(0x556677));
    outer->Font()->SetHeight(-20);
    EXPECT_EQ(kid->Font()->Height(), -20);
    EXPECT_TRUE(kid->ParentFont());
    outer->SetShowHint(true);
    EXPECT_TRUE(kid->ShowHint());
    // a colour in the message wins
    kid->Perform(win::CM_PARENTCOLORCHANGED, 1, win::LPARAM(0x010203));
    // The parent still has 0x556677, so this value can only come from LParam, which the non-zero
    // WParam marks as carrying the colour.
    EXPECT_EQ(kid->Color(), vcl::TColor(0x010203));
}

} // namespace
