// The skinned panel and paint box.

#include "CommonLib/QvControl/panels/QvPanel.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"

#include <utility>

namespace qv {

using vcl::TColor;
using vcl::TMessage;

// [SECTION] panel ---------------------------------------------------------------------------------
TQvPanel::TQvPanel(rtl::TComponent* AOwner) : vcl::TPanel(AOwner)
{
    ReplaceFont(new TQvFont(this, nullptr));
    FAutoAlign = new TQvAutoAlign(this);
    // FAllSkin is null until here and again once the destructor has taken it, which is why Scaled,
    // UpdateDrawParentBg and Repaint test it.
    FAllSkin = new TQvSkinClass(this, this);
    // A change of the skin's drawing settings decides anew whether the parent's background is
    // needed.
    FAllSkin->Draw()->OnChanged = rtl::Bind<&TQvPanel::UpdateDrawParentBg>(this);
    FAllSkin->CreateDrawBuffer();
    SetBevelOuter(vcl::bvNone);
    SetDoubleBuffered(true);
    vcl::TControlStyle style = ControlStyle();
    style.Exclude(vcl::csParentBackground);
    style.Include(vcl::csOpaque);
    SetControlStyle(style);
    UpdateDrawParentBg();
}

TQvPanel::~TQvPanel()
{
    // The field is already null while the object is being deleted, so a Notification arriving
    // meanwhile finds no stale pointer.
    delete std::exchange(FAutoAlign, nullptr);
    delete std::exchange(FAllSkin, nullptr);
}

void TQvPanel::DescribeClass(rtl::TClassBuilder<TQvPanel>& c)
{
    c.Event(u"OnGLPaint", &TQvPanel::OnGLPaint);
    PublishPositionProperties(c);
    c.Property(u"ParentBackground", &TQvPanel::ParentBackground, &TQvPanel::SetParentBackground).Default(true);
    c.Property(u"HitTest", &TQvPanel::HitTest, &TQvPanel::SetHitTest).Default(true);
    c.Property(u"FullRepaint", &TQvPanel::FullRepaint, &TQvPanel::SetFullRepaint).Default(true);
    // The default matches the bvNone set in the constructor; the two must stay in step.
    c.Property(u"BevelOuter", &TQvPanel::BevelOuter, &TQvPanel::SetBevelOuter).Default(vcl::bvNone);
    c.Property(u"ColorTo", &TQvPanel::ColorTo, &TQvPanel::SetColorTo).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"ColorToVert", &TQvPanel::ColorToVert, &TQvPanel::SetColorToVert).Default(false);
    c.Event(u"OnPaint", &TQvPanel::OnPaint);
    c.Property(u"AutoAlign", &TQvPanel::AutoAlign);
    PublishAllSkin(c);
}

void TQvPanel::SetAllSkin(TQvSkinClass* Value)
{
    if (!FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

void TQvPanel::SetColorTo(TColor Value)
{
    if (Value == FColorTo) return;
    FColorTo = Value;
    // The alpha of the second colour counts towards the need for the parent's background, so the
    // flag is refreshed before the repaint. SetColorToVert has no such step, as direction does not
    // affect opacity.
    UpdateDrawParentBg();
    Invalidate();
}

void TQvPanel::SetColorToVert(bool Value)
{
    if (Value == FColorToVert) return;
    FColorToVert = Value;
    Invalidate();
}

void TQvPanel::SetParentBackground(bool Value)
{
    vcl::TPanel::SetParentBackground(Value);
    vcl::TControlStyle style = ControlStyle();
    style.Include(vcl::csOpaque);
    SetControlStyle(style);
}

void TQvPanel::UpdateDrawParentBg(rtl::TObject*)
{
    if (!FAllSkin) return;
    // The background is skipped only when all four values are full: scale 100, alpha 255 and both
    // colours solid. A ColorTo with alpha 128 is enough to require it.
    FAllSkin->SetDrawParentBg(!(FAllSkin->DrawScale() >= 100 && FAllSkin->DrawAlpha() >= 255 &&
                                ColorAlpha(Color()) == 255 && ColorAlpha(FColorTo) == 255));
}

void TQvPanel::Repaint()
{
    if (FAllSkin) {
        // The buffer settings must be in place first, since the inherited Repaint can paint at
        // once.
        FAllSkin->SetDrawBufferBkgTk(0);
        FAllSkin->SetDrawBufferRect(RECT{0, 0, Width(), Height()});
    }
    vcl::TPanel::Repaint();
}

void TQvPanel::Loaded()
{
    FAllSkin->LoadSkinValueReported(true);
    vcl::TPanel::Loaded();
}

void TQvPanel::WndProc(TMessage& m)
{
    // The skin sees each message before the class library does, and the message goes on to the
    // inherited handler in either case.
    SkinPreWndProc(this, m, FAllSkin);
    vcl::TPanel::WndProc(m);
}

void TQvPanel::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case win::WM_PAINT: WMPaint(m); return;
    case WM_QV_GLPAINT: {
        // The marker in LParam passes through WMPaint unchanged, so OnGLPaint gets uiUpdate False.
        // An ordinary WM_PAINT gets the other marker there and reports True.
        TMessage paint{win::WM_PAINT, 0, kPaintValidateOnly1, 0};
        WMPaint(paint);
        m.Result = 1;
        return;
    }
    // Claims the erase as done without drawing, since Paint fills the whole client area; a
    // separate erase would flicker.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_NCHITTEST:
        vcl::TPanel::Dispatch(m);
        // HTTRANSPARENT makes Windows offer the mouse to the window beneath. In the designer the
        // panel stays clickable, whatever HitTest says.
        if (!FHitTest && !IsDesigning()) m.Result = win::HTTRANSPARENT;
        return;
    case win::CM_COLORCHANGED:
        // Refreshed before the inherited handling, so that a repaint started there already uses
        // the right background setting.
        UpdateDrawParentBg();
        vcl::TPanel::Dispatch(m);
        return;
    default: vcl::TPanel::Dispatch(m);
    }
}

void TQvPanel::WMPaint(TMessage& m)
{
    SetDoubleBuffered(true);
    // Remembers whether the state was already set, so that a nested paint does not clear it for
    // the outer one.
    const bool custom = ControlState().Contains(vcl::csCustomPaint);
    IncludeControlState(vcl::csCustomPaint);
    struct Restore {
        TQvPanel* self;
        bool keep;
        ~Restore()
        {
            if (!keep) self->ExcludeControlState(vcl::csCustomPaint);
        }
    } restore{this, custom};
    // an outside renderer draws the panel: the skin only validates the window
    if (OnGLPaint && m.LParam != kPaintValidateOnly1) m.LParam = kPaintValidateOnly2;
    SkinWMPaint(this, m, FAllSkin);
    // A nonzero WParam carries a device context to paint into; the outside renderer is called only
    // for painting to the window itself.
    if (!m.WParam && OnGLPaint) OnGLPaint(this, m.LParam != kPaintValidateOnly1);
}

void TQvPanel::Paint()
{
    using namespace vcl;
    // Within this method csParentBackground serves as a mark that the background is already
    // filled. The real style is put back before OnPaint runs.
    const TControlStyle saved = ControlStyle();
    TControlStyle style = saved;
    if (ColorAlpha(Color()) != 255 || ColorAlpha(FColorTo) != 255) style.Include(csParentBackground);
    TCanvas* c = Canvas();
    const RECT r = ClientRect();
    // A solid panel gets a gradient only when both colours are set and differ: white to black
    // does, white with ColorTo at clDefault does not.
    if (style.Contains(csParentBackground) || (FColorTo != Color() && FColorTo != clDefault && Color() != clDefault)) {
        FillGradientAlpha(c, r, Color(), FColorTo, !FColorToVert);
        style.Include(csParentBackground);
    } else if (Brush()->Color() == clDefault && ParentFormControl() && ParentFormControl() != this) {
        // A panel without a colour of its own takes the form's, or white if the form has none
        // either. The global second colour is then laid over it evenly, as both gradient ends are
        // the same.
        const TColor formColor = ParentFormControl()->Brush()->Color();
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(formColor == clDefault ? clWhite : formColor);
        c->FillRect(r);
        if (GlobalFormColor2nd != clNone) FillGradientAlpha(c, r, GlobalFormColor2nd, GlobalFormColor2nd, true);
        style.Include(csParentBackground);
    }
    // the class library's painting: bevels and caption, its own fill only without a background
    SetControlStyle(style);
    if (style.Contains(csParentBackground)) PaintBevelsAndCaption();
    else TPanel::Paint();
    SetControlStyle(saved);
    // The painting above may have changed font and brush, so both are reset for the OnPaint
    // handler.
    c->Font()->Assign(Font());
    c->Brush()->SetColor(Color());
    if (OnPaint) OnPaint(this);
}

// [SECTION] unscaled layout -----------------------------------------------------------------------
int TQvPanel::ClientWidth() const { return Scaled() ? FAllSkin->DrawScaleOrgWidth() : vcl::TPanel::ClientWidth(); }
int TQvPanel::ClientHeight() const { return Scaled() ? FAllSkin->DrawScaleOrgHeight() : vcl::TPanel::ClientHeight(); }
// Built from the two overrides above, so that the rectangle always agrees with the unscaled width
// and height.
RECT TQvPanel::ClientRect() const { return RECT{0, 0, ClientWidth(), ClientHeight()}; }

// Writes the size fields directly instead of calling SetBounds, so the swap itself causes no move,
// resize or realignment. The guard restores size and showing state even if Call throws.
template <class F>
void TQvPanel::withUnscaledSize(bool HideShowing, F&& Call)
{
    struct Restore {
        TQvPanel* self;
        int w, h;
        bool showing;
        ~Restore()
        {
            self->m_width = w;
            self->m_height = h;
            self->m_showing = showing;
        }
    } restore{this, m_width, m_height, m_showing};
    m_width = FAllSkin->DrawScaleOrgWidth();
    m_height = FAllSkin->DrawScaleOrgHeight();
    if (HideShowing) m_showing = false;
    Call();
}

void TQvPanel::AlignControls(vcl::TControl* AControl, RECT& Rect)
{
    // Children are laid out against the unscaled size; using the shrunk one would move them
    // whenever the skin's scale changed.
    if (Scaled()) withUnscaledSize(true, [&] { vcl::TPanel::AlignControls(AControl, Rect); });
    else vcl::TPanel::AlignControls(AControl, Rect);
}

void TQvPanel::WriteState(const std::function<void()>& WriteProperties)
{
    // The form file must receive the unscaled size, otherwise a panel saved while shrunk would
    // load with the shrunk size as its real one. The showing state is left as it is here.
    if (Scaled()) withUnscaledSize(false, WriteProperties);
    else WriteProperties();
}

void TQvPanel::UpdateControlOriginalParentSize(vcl::TControl* AControl, win::POINT& AOriginalParentSize)
{
    ContainerOriginalParentSize(*this, FDesignSize, AControl, AOriginalParentSize);
}

void TQvPanel::DefineProperties(rtl::TFiler& Filer)
{
    vcl::TPanel::DefineProperties(Filer);
    const RECT cr = ClientRect();
    // Nothing is marked for writing while reading. The ancestor may be absent or not a control;
    // the cast then yields null.
    const bool write = !Filer.IsReader() && DesignSizeWanted(ControlList(), dynamic_cast<vcl::TControl*>(Filer.Ancestor()), cr);
    DefineDesignSize(Filer, FDesignSize, m_scalingFlags, cr, write);
}

void TQvPanel::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TPanel::Notification(AComponent, Operation);
    // When the aligner is removed elsewhere, forgetting it here keeps the destructor from deleting
    // it a second time.
    if (Operation == rtl::opRemove && AComponent == FAutoAlign) FAutoAlign = nullptr;
}

// [SECTION] paint box -----------------------------------------------------------------------------
TQvPaintBox::TQvPaintBox(rtl::TComponent* AOwner) : vcl::TPaintBox(AOwner)
{
    // The skin binding has to exist before the font, which takes it as an argument; the panel's
    // font is given null instead.
    FAllSkin = new TQvSkinClass(this, this);
    ReplaceFont(new TQvFont(this, FAllSkin));
    FAutoAlign = new TQvAutoAlign(this);
}

TQvPaintBox::~TQvPaintBox()
{
    delete std::exchange(FAutoAlign, nullptr);
    delete std::exchange(FAllSkin, nullptr);
}

void TQvPaintBox::DescribeClass(rtl::TClassBuilder<TQvPaintBox>& c)
{
    c.Property(u"HitTest", &TQvPaintBox::HitTest, &TQvPaintBox::SetHitTest).Default(true);
    PublishPositionProperties(c);
    c.Property(u"AutoAlign", &TQvPaintBox::AutoAlign);
    PublishAllSkin(c);
}

void TQvPaintBox::SetAllSkin(TQvSkinClass* Value)
{
    if (!FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

void TQvPaintBox::Dispatch(TMessage& m)
{
    vcl::TPaintBox::Dispatch(m);
    // The inherited answer is overridden afterwards: 0 means no hit, so the mouse reaches whatever
    // lies beneath the paint box.
    if (m.Msg == win::CM_HITTEST && !FHitTest) m.Result = 0;
}

void TQvPaintBox::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TPaintBox::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == FAutoAlign) FAutoAlign = nullptr;
}

void TQvPaintBox::Loaded()
{
    // Done before the inherited Loaded, so that anything triggered there finds the skin step
    // complete.
    FAllSkin->LoadSkinValueReported(true);
    vcl::TPaintBox::Loaded();
}

void RegisterPanelClasses()
{
    // Call this before loading a form that contains these controls, since the form reader finds
    // classes by their registered names.
    rtl::RegisterClasses<TQvGraphicControl, TQvCustomControl, TQvPanel, TQvPaintBox, TQvImage>();
}

} // namespace qv
