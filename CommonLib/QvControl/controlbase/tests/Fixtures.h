#pragma once
// Fixture controls of each skinned kind: windowed panels and custom controls that fill their
// client area with their colour and count their paints, windowless graphic controls that may live
// inside another graphic control, an image, a layer form, and a "TQv" class without the face that
// publishes its binding.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <utility>

namespace cbtest {

using qv::IQvSkinControl;
using qv::TQvControlKind;
using qv::TQvSkinClass;

template <class Base, TQvControlKind Kind>
class TFixtureSkinned : public Base, public IQvSkinControl {
public:
    explicit TFixtureSkinned(rtl::TComponent* owner) : Base(owner), Skin(new TQvSkinClass(this, this)) {}
    ~TFixtureSkinned() override { delete std::exchange(Skin, nullptr); }
    TQvControlKind QvKind() const override { return Kind; }
    TQvSkinClass* AllSkin() const override { return Skin; }
    bool FullRepaint() const override { return Full; }
    TQvSkinClass* Skin;
    bool Full = false;
    int Paints = 0;
};

// Windowed: fills the client area with Color (alpha kept as the colour's high byte says).
template <TQvControlKind Kind>
class TFixtureWindowed : public TFixtureSkinned<vcl::TCustomControl, Kind> {
public:
    explicit TFixtureWindowed(rtl::TComponent* owner) : TFixtureSkinned<vcl::TCustomControl, Kind>(owner) {}

protected:
    void Paint() override
    {
        ++this->Paints;
        win::RECT r = this->ClientRect();
        this->Canvas()->Brush()->SetColor(this->Color());
        this->Canvas()->FillRect(r);
    }
};

class TQvPanel : public TFixtureWindowed<TQvControlKind::Panel> {
    RTL_CLASS(TQvPanel, vcl::TCustomControl)
public:
    explicit TQvPanel(rtl::TComponent* owner) : TFixtureWindowed(owner) {}
};
class TQvCustomControl : public TFixtureWindowed<TQvControlKind::CustomControl> {
    RTL_CLASS(TQvCustomControl, vcl::TCustomControl)
public:
    explicit TQvCustomControl(rtl::TComponent* owner) : TFixtureWindowed(owner) {}
};

class TQvGraphicControl : public TFixtureSkinned<vcl::TGraphicControl, TQvControlKind::GraphicControl> {
    RTL_CLASS(TQvGraphicControl, vcl::TGraphicControl)
public:
    explicit TQvGraphicControl(rtl::TComponent* owner) : TFixtureSkinned(owner) {}
    vcl::TControl* GraphicParent() const override { return GParent; }
    int ScrollX() const override { return SX; }
    int ScrollY() const override { return SY; }
    vcl::TControl* GParent = nullptr;
    int SX = 0, SY = 0;
};

class TQvImage : public TFixtureSkinned<vcl::TGraphicControl, TQvControlKind::Image> {
    RTL_CLASS(TQvImage, vcl::TGraphicControl)
public:
    explicit TQvImage(rtl::TComponent* owner) : TFixtureSkinned(owner) {}
};

class TQvLayerForm : public TFixtureSkinned<vcl::TForm, TQvControlKind::LayerForm> {
    RTL_CLASS(TQvLayerForm, vcl::TForm)
public:
    explicit TQvLayerForm(rtl::TComponent* owner) : TFixtureSkinned(owner) {}
};

// A skin-library class without the face: its binding is found through its published property.
class TQvOddControl : public vcl::TGraphicControl {
    RTL_CLASS(TQvOddControl, vcl::TGraphicControl)
public:
    explicit TQvOddControl(rtl::TComponent* owner) : vcl::TGraphicControl(owner), Skin(new TQvSkinClass(this, this)) {}
    ~TQvOddControl() override { delete Skin; }
    static void DescribeClass(rtl::TClassBuilder<TQvOddControl>& c)
    {
        c.Property(u"AllSkin", [](TQvOddControl& t) { return t.Skin; });
        qv::PublishPositionProperties(c);
    }
    TQvSkinClass* Skin;
};

// A skinned windowed control that paints through the skin's buffered painting; its own drawing
// is a box of Fill at (10, 10, 20, 20), or its whole client area when Whole is set.
class TSkinnedPanel : public TQvPanel {
public:
    TSkinnedPanel() : TQvPanel(nullptr) {}
    void WndProc(vcl::TMessage& m) override
    {
        qv::SkinPreWndProc(this, m, Skin);
        if (m.Msg == win::WM_PAINT) {
            qv::SkinWMPaint(this, m, Skin);
            return;
        }
        TQvPanel::WndProc(m);
    }
    vcl::TColor Fill = vcl::TColor(0x00FF00);
    bool Whole = false;

protected:
    void Paint() override
    {
        ++Paints;
        Canvas()->Brush()->SetColor(Fill);
        Canvas()->FillRect(Whole ? ClientRect() : win::RECT{10, 10, 20, 20});
    }
};

// The area of a window waiting to be painted (empty when none).
inline win::RECT UpdateOf(vcl::TWinControl& c)
{
    win::RECT r{};
    if (!win::GetUpdateRect(c.Handle(), &r, win::FALSE)) return win::RECT{};
    return r;
}

// Tests on the headless display with the skin's rows in the control hook table; the shared
// control state is reset after each.
class SkinControlTest : public tsltest::HeadlessFormsTest {
protected:
    void SetUp() override { qv::InstallVclHooks(); }
    void TearDown() override
    {
        qv::RemoveVclHooks();
        qv::MouseForwardControl = nullptr;
        qv::HostWindow = nullptr;
        qv::HostOffset = win::POINT{};
        qv::WatchedControl = nullptr;
        qv::WatchedInvalidateCount = 0;
    }
};

} // namespace cbtest
