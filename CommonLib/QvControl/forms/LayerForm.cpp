// The layered skinned form, the painting replacements and the skin unit's start and stop.
#include "CommonLib/QvControl/forms/LayerForm.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"

#include <utility>

namespace qv {

using vcl::TControl;
using vcl::TMessage;
using vcl::TWinControl;

namespace {

struct TPngFree {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using TPngHold = std::unique_ptr<TPngImage, TPngFree>;

win::HDC CanvasDC(TPngImage* p)
{
    vcl::TCanvas* c = p ? p->Canvas() : nullptr;
    return c ? c->Handle() : nullptr;
}

// The layered window's surface as the picture of one rendering, marked as an alpha target as a
// picture's DC is; dc is nil when the window has none to give.
struct TLayerSurface {
    win::HWND wnd;
    win::HDC dc;
    void* owner;
    TLayerSurface(win::HWND w, int width, int height, void* o) : wnd(w), dc(win::GetLayeredSurfaceDC(w, width, height)), owner(o)
    {
        if (dc) MakeDC32(dc, owner);
    }
    ~TLayerSurface()
    {
        if (!dc) return;
        RemoveDC32(dc, owner);
        win::ReleaseLayeredSurfaceDC(wnd, dc);
    }
    TLayerSurface(const TLayerSurface&) = delete;
    TLayerSurface& operator=(const TLayerSurface&) = delete;
};

// Sets a control state flag for a scope, unless it was set already.
class TStateFor {
public:
    TStateFor(TControl* c, vcl::TControlStateFlag f) : m_c(c), m_f(f), m_had(c->ControlState().Contains(f))
    {
        if (!m_had) c->IncludeControlState(f);
    }
    ~TStateFor()
    {
        if (!m_had) m_c->ExcludeControlState(m_f);
    }

private:
    TControl* m_c;
    vcl::TControlStateFlag m_f;
    bool m_had;
};

} // namespace

// [SECTION] TQvLayerForm ------------------------------------------------------------------------
TQvLayerForm::TQvLayerForm(rtl::TComponent* AOwner) : vcl::TForm(AOwner)
{
    FAllSkin = new TQvSkinClass(this, this);
    FAllSkin->CreateDrawBuffer();
    FDrawingDC = nullptr;
    FFont = new TQvFont(this, FAllSkin);
    ReplaceFont(FFont);
    vcl::TCustomForm::SetAlphaBlend(false); // the window is layered our way, not the class library's
    SetDoubleBuffered(true);
    SetColor(vcl::clNone);
    FDrawW = FDrawH = 0;
    SetControlStyle(ControlStyle() - vcl::TControlStyle{vcl::csNeedsBorderPaint});
}

TQvLayerForm::~TQvLayerForm()
{
    BeforeDestruction(); // owned components go while the binding still stands
    delete std::exchange(FAllSkin, nullptr);
}

void TQvLayerForm::DescribeClass(rtl::TClassBuilder<TQvLayerForm>& c)
{
    c.Property(u"AlphaBlend", &TQvLayerForm::AlphaBlend, &TQvLayerForm::SetAlphaBlend).Stored(false);
    c.Property(u"AlphaBlendValue", [](TQvLayerForm& f) { return int(f.AlphaBlendValue()); },
               [](TQvLayerForm& f, int v) { f.SetAlphaBlendValue(uint8_t(v)); }).Default(255);
    c.Property(u"AllSkin", &TQvLayerForm::AllSkin, &TQvLayerForm::SetAllSkin);
    c.Property(u"Color", &TQvLayerForm::Color, &TQvLayerForm::SetColor).Default(vcl::clNone);
}

void TQvLayerForm::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && FAllSkin && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

void TQvLayerForm::Loaded()
{
    if (FAllSkin) FAllSkin->LoadSkinValueReported(true);
    vcl::TForm::Loaded();
}

void TQvLayerForm::CreateParams(vcl::TCreateParams& Params)
{
    vcl::TForm::CreateParams(Params);
    // A popup without caption or frame that can still be minimised and maximised.
    Params.Style |= win::WS_POPUP | win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX;
    Params.Style &= ~win::WS_CAPTION;
    Params.ExStyle &= ~(win::WS_EX_WINDOWEDGE | win::WS_EX_CLIENTEDGE);
    // layered from its birth: the first size message already sizes the window's picture
    if (!IsDesigning()) Params.ExStyle |= win::WS_EX_LAYERED;
}

void TQvLayerForm::CreateWnd()
{
    vcl::TForm::CreateWnd();
    if (!IsDesigning() && HandleAllocated()) SetLayeredStyle();
}

void TQvLayerForm::SetLayeredStyle()
{
    if (!HandleAllocated()) return;
    const win::LONG ex = win::GetWindowLong(Handle(), win::GWL_EXSTYLE);
    if (!(ex & win::WS_EX_LAYERED)) win::SetWindowLong(Handle(), win::GWL_EXSTYLE, ex | win::LONG(win::WS_EX_LAYERED));
}

void TQvLayerForm::SetAlphaBlendValue(uint8_t Value)
{
    if (Value == FDrawBlend.SourceConstantAlpha && Value == AlphaBlendValue()) return;
    FDrawBlend.SourceConstantAlpha = Value;
    vcl::TForm::SetAlphaBlendValue(Value); // keeps the value; the class library's blending is off
    if (!HandleAllocated()) return;
    win::UpdateLayeredWindow(Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, &FDrawBlend, win::ULW_ALPHA);
    FormAlphaChanged(Handle(), Value);
}

win::RECT TQvLayerForm::ClientRect() const
{
    if (FAllSkin && FAllSkin->DrawScale() != 100) return win::RECT{0, 0, FAllSkin->DrawScaleOrgWidth(), FAllSkin->DrawScaleOrgHeight()};
    return vcl::TForm::ClientRect();
}

int TQvLayerForm::ClientWidth() const
{
    return FAllSkin && FAllSkin->DrawScale() != 100 ? FAllSkin->DrawScaleOrgWidth() : vcl::TForm::ClientWidth();
}

int TQvLayerForm::ClientHeight() const
{
    return FAllSkin && FAllSkin->DrawScale() != 100 ? FAllSkin->DrawScaleOrgHeight() : vcl::TForm::ClientHeight();
}

// Runs work with the size the binding remembered from before scaling (and not showing), as the
// layout and the stream see the form while DrawScale is not 100.
template <class Work>
void TQvLayerForm::withUnscaledSize(bool hide, Work&& work)
{
    const int w = m_width, h = m_height;
    const bool showing = m_showing;
    m_width = FAllSkin->DrawScaleOrgWidth();
    m_height = FAllSkin->DrawScaleOrgHeight();
    if (hide) m_showing = false;
    auto restore = [&] {
        m_width = w;
        m_height = h;
        m_showing = showing;
    };
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TQvLayerForm::AlignControls(TControl* AControl, win::RECT& Rect)
{
    if (!FAllSkin || FAllSkin->DrawScale() == 100) vcl::TForm::AlignControls(AControl, Rect);
    else withUnscaledSize(true, [&] { vcl::TForm::AlignControls(AControl, Rect); });
}

void TQvLayerForm::WriteState(const std::function<void()>& WriteProperties)
{
    if (!FAllSkin || FAllSkin->DrawScale() == 100) WriteProperties();
    else withUnscaledSize(false, WriteProperties);
}

void TQvLayerForm::UpdateControlOriginalParentSize(TControl* AControl, win::POINT& AOriginalParentSize)
{
    if (ComponentState().Contains(rtl::csReading)) {
        vcl::TForm::UpdateControlOriginalParentSize(AControl, AOriginalParentSize);
        return;
    }
    const win::RECT r = ClientRect();
    AOriginalParentSize = win::POINT{r.right - Padding()->Left() - Padding()->Right(), r.bottom - Padding()->Top() - Padding()->Bottom()};
}

void TQvLayerForm::PaintWindow(win::HDC DC)
{
    if (Color() != vcl::clNone) {
        const win::RECT r = ClientRect();
        win::FillRect(DC, &r, Brush()->Handle());
    }
    vcl::TForm::PaintWindow(DC);
}

void TQvLayerForm::DoShow()
{
    vcl::TForm::DoShow();
    UpdateLayeredSize();
    // The window shows next: its children have their windows now, the picture it holds may be
    // from before they had them.
    if (FFrameBeforeShow) RenderLayeredForm();
}

void TQvLayerForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TForm::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (HandleAllocated()) UpdateLayeredSize();
}

void TQvLayerForm::UpdateLayeredSize()
{
    if (!HandleAllocated()) return;
    // the window's own size: the class library takes a new size over only after the size message
    win::RECT r{};
    const int w = win::GetWindowRect(Handle(), &r) ? r.Width() : Width();
    const int h = r.Height() > 0 || r.Width() > 0 ? r.Height() : Height();
    if (w == FDrawW && h == FDrawH) return;
    FDrawW = w;
    FDrawH = h;
    // The window is being created: none of its children has a window yet, so a picture now would
    // hold holes where they go. The show renders it.
    if (ControlState().Contains(vcl::csCreating)) {
        FFrameBeforeShow = true;
        return;
    }
    RenderLayeredForm();
}

// Whether painting the form into a fresh picture sets every pixel of it whatever the picture held
// (then it needs no clear first): the form and every opaque child it paints around define their
// areas, the form covers the picture and no region cuts it (insideRegion: every pixel inside the
// window's region, whatever lies outside it).
bool TQvLayerForm::PaintDefinesPicture(bool insideRegion)
{
    if (FDrawW != Width() || FDrawH != Height() || IsDesigning()) return false;
    // the form's painting draws it without its parent's background exactly when it is opaque
    const bool opaque = FAllSkin && FAllSkin->DrawScale() >= 100 && FAllSkin->DrawAlpha() >= 255 && ColorAlpha(Color()) == 255;
    if (!opaque || !FAllSkin->DrawBuffer() || ControlState().Contains(vcl::csPrintClient)) return false;
    RECT box{};
    if (!insideRegion && win::GetWindowRgnBox(Handle(), &box) != win::ERROR) return false;
    RECT client{};
    win::GetClientRect(Handle(), &client);
    if (client.right != FDrawW || client.bottom != FDrawH) return false;
    for (TControl* k : ControlList()) {
        auto* kw = CastControl<TWinControl>(k);
        if (!kw || !kw->Visible() || !kw->ControlStyle().Contains(vcl::csOpaque)) continue;
        IQvSkinControl* face = IsPanelOrCustom(kw) ? SkinFace(kw) : nullptr;
        TQvSkinClass* skin = face ? face->AllSkin() : nullptr;
        if (skin && skin->DrawParentBg()) continue; // painted over, not around
        if (!kw->HandleAllocated() || kw->ControlState().Contains(vcl::csCreating) || !PaintDefinesItsArea(kw)) return false;
    }
    return true;
}

void TQvLayerForm::RenderLayeredForm()
{
    // A form that was never sized has nothing to show yet: a 0 x 0 present would be refused.
    if (!HandleAllocated() || FDrawW <= 0 || FDrawH <= 0) return;
    // The window's own surface takes the picture where it can: then the present shows it without
    // a copy. Otherwise a pooled picture, copied by the present.
    TLayerSurface surface(Handle(), FDrawW, FDrawH, this);
    TPngHold picture(surface.dc ? nullptr : TPngImage::CreateCacheDC32(FDrawW, FDrawH, true)); // cleared below
    win::HDC dc = surface.dc ? surface.dc : CanvasDC(picture.get());
    if (!dc) return;
    FDrawingDC = dc;
    struct TDone {
        win::HDC& dc;
        bool& blank;
        ~TDone() { dc = nullptr; blank = false; }
    } done{FDrawingDC, FDrawingBlank};
    if (!PaintDefinesPicture()) {
        // a region's inside is all painted then: only what lies outside it is cleared
        const win::HRGN region = win::CreateRectRgn(0, 0, 0, 0);
        const bool outsideOnly = PaintDefinesPicture(true) && win::GetWindowRgn(Handle(), region) != win::ERROR;
        const int saved = win::SaveDC(dc);
        if (outsideOnly) win::ExtSelectClipRgn(dc, region, win::RGN_DIFF);
        Blackness(dc, win::RECT{0, 0, FDrawW, FDrawH});
        win::RestoreDC(dc, saved);
        win::DeleteObject(region);
    }
    FDrawingBlank = true; // the form's own clear and erase of its client would change nothing
    PaintWinControlTo(this, dc, 0, 0, nullptr, nullptr, nullptr);
    const win::SIZE size{FDrawW, FDrawH};
    const win::POINT src{0, 0};
    win::UpdateLayeredWindow(Handle(), nullptr, nullptr, &size, dc, &src, 0, &FDrawBlend, win::ULW_ALPHA);
    FFrameBeforeShow = !Showing();
}

void TQvLayerForm::wmPaint(TMessage& Message)
{
    SetDoubleBuffered(true);
    if (FAllSkin)
        FAllSkin->SetDrawParentBg(!(FAllSkin->DrawScale() >= 100 && FAllSkin->DrawAlpha() >= 255 && ColorAlpha(Color()) == 255));
    if (Message.WParam) {
        const TStateFor custom(this, vcl::csCustomPaint);
        SkinWMPaint(this, Message, FAllSkin);
        return;
    }
    // the system asks: the whole window is valid, and the form renders itself unless minimised
    if (HandleAllocated()) {
        win::ValidateRect(Handle(), nullptr);
        if (!win::IsIconic(Handle())) RenderLayeredForm();
    }
    Message.Result = 0;
}

void TQvLayerForm::WndProc(TMessage& Message)
{
    SkinPreWndProc(this, Message, FAllSkin);
    switch (Message.Msg) {
    case win::WM_NCCALCSIZE:
    case win::WM_NCPAINT: Message.Result = 0; return; // all of the window is client area
    case win::WM_ERASEBKGND:
        if (Message.WParam && Message.WParam == win::WPARAM(Message.LParam) &&
            !(FDrawingBlank && reinterpret_cast<win::HDC>(Message.WParam) == FDrawingDC))
            Blackness(reinterpret_cast<win::HDC>(Message.WParam), ClientRect());
        Message.Result = 1;
        return;
    case win::WM_PAINT: wmPaint(Message); return;
    case win::WM_SIZE:
        UpdateLayeredSize(); // before OnResize sees the new size
        break;
    default: break;
    }
    vcl::TForm::WndProc(Message);
}

void TQvLayerForm::MouseWheelHandler(TMessage& Message)
{
    TControl* capture = vcl::GetCaptureControl();
    if (capture && capture != this && capture != vcl::GetParentForm(this) && !capture->Parent()) capture->WindowProc(Message);
    if (Message.Result == 0) {
        TControl* under = vcl::GetMouseControl();
        if (under && under != this && under != capture) Message.Result = under->Perform(win::CM_MOUSEWHEEL, Message.WParam, Message.LParam);
    }
    if (Message.Result == 0) Message.Result = Perform(win::CM_MOUSEWHEEL, Message.WParam, Message.LParam);
}

// [SECTION] background erasing ------------------------------------------------------------------
void SkinWMEraseBkgnd(TWinControl* Control, TMessage& Message)
{
    Message.Result = 1;
    win::HDC dc = reinterpret_cast<win::HDC>(Message.WParam);
    if (!Control || !dc) return;
    vcl::TCustomForm* form = vcl::GetParentForm(Control);
    vcl::TColor color = Control->Brush()->Color();
    win::HBRUSH brush = Control->Brush()->Handle();
    bool formColored = false;
    if (form && color == vcl::clDefault) {
        formColored = true;
        color = form->Brush()->Color();
        brush = form->Brush()->Handle();
        if (color == vcl::clDefault) {
            color = vcl::TColor(0xFFFFFF);
            brush = static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH));
        }
    }
    if (Control->Parent() && Control != form && Control->ControlStyle().Contains(vcl::csParentBackground)) {
        TWinControl* p = Control->Parent();
        while (p->Parent() && p->ControlStyle().Contains(vcl::csParentBackground)) p = p->Parent();
        if (p->Brush()->Color() != vcl::clDefault) {
            color = p->Brush()->Color();
            brush = p->Brush()->Handle();
            formColored = false;
        }
    }
    // the double buffer paints the whole background later
    if (Control->DoubleBuffered() && Message.WParam != win::WPARAM(Message.LParam) &&
        !Control->ControlState().Contains(vcl::csPaintCopy))
        return;
    const bool translucent = ColorAlpha(color) != 255;
    const win::RECT client = Control->ClientRect();
    if (formColored && translucent) Blackness(dc, win::RECT{0, 0, Control->Width(), Control->Height()});
    if (translucent && form && (ColorAlpha(Control->Color()) == 255 || Control == form) &&
        !form->ControlStyle().Contains(vcl::csParentBackground))
        win::FillRect(dc, &client, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    win::FillRect(dc, &client, brush);
    if (formColored && GlobalFormColor2nd != vcl::clNone) {
        const vcl::TColor second = GlobalFormColor2nd;
        FillRectAlpha(dc, client, nullptr, &second);
    }
}

// [SECTION] windowless children ---------------------------------------------------------------
namespace {
// The clip box of dc blurred in place (a graphic control shows what lies under it blurred).
void BlurClipBox(win::HDC dc, int radius)
{
    win::RECT box;
    const int kind = win::GetClipBox(dc, &box);
    if ((kind != win::SIMPLEREGION && kind != win::COMPLEXREGION) || box.Width() <= 0 || box.Height() <= 0) return;
    TPngHold scratch(TPngImage::CreateCacheDC32(box.Width(), box.Height()));
    win::HDC sdc = CanvasDC(scratch.get());
    if (!sdc) return;
    win::BitBlt(sdc, 0, 0, box.Width(), box.Height(), dc, box.left, box.top, win::SRCCOPY);
    scratch->GaussBlur(radius, box.Width(), box.Height());
    win::BitBlt(dc, box.left, box.top, box.Width(), box.Height(), sdc, 0, 0, win::SRCCOPY);
}
} // namespace

void SkinPaintControls(TWinControl* Control, win::HDC DC, TControl* First)
{
    if (!Control || !DC) return;
    const std::vector<TControl*> list = Control->ControlList();
    size_t start = 0;
    if (First)
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == First) start = i;
    for (size_t i = start; i < list.size(); ++i) {
        TControl* c = list[i];
        if (dynamic_cast<TWinControl*>(c)) continue;
        if (!c->Visible() && !(c->IsDesigning() && !c->ControlStyle().Contains(vcl::csNoDesignVisible))) continue;
        const win::RECT r = c->BoundsRect();
        if (!win::RectVisible(DC, &r)) continue;
        if (Control->ControlState().Contains(vcl::csPaintCopy)) c->IncludeControlState(vcl::csPaintCopy);
        const int saved = win::SaveDC(DC);
        win::OffsetViewportOrgEx(DC, c->Left(), c->Top(), nullptr);
        win::IntersectClipRect(DC, 0, 0, c->Width(), c->Height());
        if (TQvSkinClass* s = SkinOfKind(c, {TQvControlKind::GraphicControl}); s && s->DrawBkgBlur() > 0)
            BlurClipBox(DC, s->DrawBkgBlur());
        c->Perform(win::WM_PAINT, win::WPARAM(DC), 0);
        win::RestoreDC(DC, saved);
        c->ExcludeControlState(vcl::csPaintCopy);
    }
}

// [SECTION] images ------------------------------------------------------------------------------
void SkinImagePaint(vcl::TGraphicControl* Self)
{
    auto* image = dynamic_cast<vcl::TImage*>(Self);
    if (!image) return;
    vcl::TCanvas* c = image->Canvas();
    if (image->IsDesigning()) {
        c->Pen()->SetStyle(vcl::psDash);
        c->Brush()->SetStyle(vcl::bsClear);
        c->Rectangle(0, 0, image->Width(), image->Height());
    }
    vcl::TGraphic* g = image->Picture()->Graphic();
    if (!g || g->Empty()) return;
    image->SetDrawing(true);
    struct TDone {
        vcl::TImage* i;
        ~TDone() { i->SetDrawing(false); }
    } done{image};
    const win::RECT dest = image->DestRect();
    // On glass a picture that cannot show partial transparency is made opaque; the skin's own
    // pictures keep their alpha.
    if (image->ControlState().Contains(vcl::csGlassPaint) && !dynamic_cast<TQvGraphic*>(g) && !g->Transparent()) {
        win::HDC paintDC = nullptr;
        win::HPAINTBUFFER pb = win::BeginBufferedPaint(c->Handle(), &dest, win::BPBF_TOPDOWNDIB, nullptr, &paintDC);
        if (pb) {
            vcl::TCanvas buffered;
            buffered.SetHandle(paintDC);
            buffered.StretchDraw(dest, g);
            buffered.SetHandle(nullptr);
            win::BufferedPaintSetAlpha(pb, nullptr, 255);
            win::EndBufferedPaint(pb, win::TRUE);
            return;
        }
    }
    c->StretchDraw(dest, g);
}

// [SECTION] cursors and the unit --------------------------------------------------------------
void InitSystemCursors()
{
    try {
        if (!vcl::Screen) return;
        if (win::HCURSOR hand = win::LoadCursor(nullptr, win::IDC_HAND)) vcl::Screen->SetCursors(vcl::crHandPoint, hand);
        if (win::HCURSOR arrow = win::LoadCursor(nullptr, win::IDC_ARROW)) {
            vcl::Screen->SetCursors(vcl::crDefault, arrow);
            vcl::Screen->SetCursors(vcl::crArrow, arrow);
        }
    } catch (...) {
        // cursors are a nicety: a failure leaves the table as it was
    }
}

namespace {
vcl::TControlHooks::MessageProc g_prevFormWheel = nullptr;
bool g_skinUnit = false;

// Layer forms route the wheel their own way; other forms keep the handler that stood before.
void LayerFormWheel(TControl* form, TMessage& m)
{
    if (auto* layer = dynamic_cast<TQvLayerForm*>(form)) {
        layer->MouseWheelHandler(m);
        return;
    }
    if (g_prevFormWheel) g_prevFormWheel(form, m);
}
} // namespace

void StartSkinUnit()
{
    if (g_skinUnit) return;
    g_skinUnit = true;
    InitSkinClassRegistry();
    InitSystemCursors();
    SetSkinPaintHandlers({&SkinImagePaint, &SkinPaintControls, &SkinWMEraseBkgnd});
    InstallVclHooks();
    g_prevFormWheel = std::exchange(vcl::ControlHooks().FormMouseWheelHandler, &LayerFormWheel);
}

void StopSkinUnit()
{
    if (!g_skinUnit) return;
    g_skinUnit = false;
    if (vcl::ControlHooks().FormMouseWheelHandler == &LayerFormWheel) vcl::ControlHooks().FormMouseWheelHandler = g_prevFormWheel;
    g_prevFormWheel = nullptr;
    FreeSkinClassRegistry();
    RemoveVclHooks();
    SetSkinPaintHandlers({});
}

void RegisterFormsUnits()
{
    SetSkinUnitStartup(TSkinUnit::Skin, &StartSkinUnit, &StopSkinUnit);
    SetSkinUnitStartup(TSkinUnit::FormSkin, nullptr, &StopFormSkinUnit);
}

} // namespace qv
