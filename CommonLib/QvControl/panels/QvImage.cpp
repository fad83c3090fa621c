// The skinned image.

#include "CommonLib/QvControl/panels/QvImage.h"

#include "CommonLib/QvControl/colors/SkinColors.h"

#include <utility>

namespace qv {

// Without Stretch, Proportional only shrinks a picture that exceeds the client area; with neither,
// the natural size stays. The longer side is fitted first and the other derived from the aspect
// ratio, then the fit switches to the other side if that overflows. A 200x100 picture in 100x30
// first gives 100x50, then 60x30; Center moves that to left 20, top 0.
RECT ImageDestRect(int PicW, int PicH, int ClientW, int ClientH, bool Stretch, bool Proportional, bool Center)
{
    int w = PicW, h = PicH;
    if (Stretch || (Proportional && (w > ClientW || h > ClientH))) {
        if (Proportional && w > 0 && h > 0) {
            const double aspect = double(w) / double(h);
            if (w > h) {
                w = ClientW;
                h = int(ClientW / aspect);
                if (h > ClientH) {
                    h = ClientH;
                    w = int(ClientH * aspect);
                }
            } else {
                // Square pictures come here too: 50x50 stretched into 40x100 first becomes
                // 100x100, then 40x40 because the width overflows.
                h = ClientH;
                w = int(ClientH * aspect);
                if (w > ClientW) {
                    w = ClientW;
                    h = int(ClientW / aspect);
                }
            }
        } else {
            // Plain Stretch ignores the aspect ratio. A picture with a zero side also ends here,
            // which keeps the division above away from zero.
            w = ClientW;
            h = ClientH;
        }
    }
    RECT r{0, 0, w, h};
    if (Center) {
        const int dx = (ClientW - w) / 2, dy = (ClientH - h) / 2; // toward zero
        r = RECT{dx, dy, dx + w, dy + h};
    }
    return r;
}

TQvImage::TQvImage(rtl::TComponent* AOwner) : TQvGraphicControl(AOwner)
{
    vcl::TControlStyle style = ControlStyle();
    style.Include(vcl::csReplicatable);
    style.Include(vcl::csPannable);
    SetControlStyle(style);
    FPicture = new vcl::TPicture();
    FPicture->OnChange = rtl::Bind<&TQvImage::PictureChanged>(this);
    FPictureOption = new TDesignRect();
    FPictureOption->OnChange = rtl::Bind<&TQvImage::optionChanged>(this);
    FPictureOption->OwnerOfHandler = this;
    FTransparent = true;
    SetBounds(Left(), Top(), 105, 105);
}

TQvImage::~TQvImage()
{
    // Detached first, so that tearing down the picture cannot call PictureChanged on a
    // half-destroyed control.
    FPicture->OnChange = nullptr;
    delete std::exchange(FPicture, nullptr);
    delete std::exchange(FPictureOption, nullptr);
}

void TQvImage::DescribeClass(rtl::TClassBuilder<TQvImage>& c)
{
    c.Event(u"OnPaint", &TQvImage::OnPaint);
    c.Event(u"OnPaintEnd", &TQvImage::OnPaintEnd);
    // The defaults of Center, IncrementalDisplay, Proportional, Stretch and Transparent repeat the
    // fields' initial values; change both together.
    c.Property(u"AutoSize", &TQvImage::AutoSize, &TQvImage::SetAutoSize).Default(false);
    c.Property(u"Center", &TQvImage::Center, &TQvImage::SetCenter).Default(false);
    c.Property(u"IncrementalDisplay", &TQvImage::IncrementalDisplay, &TQvImage::SetIncrementalDisplay).Default(false);
    c.Property(u"Picture", &TQvImage::Picture, &TQvImage::SetPicture);
    c.Property(u"PictureOption", &TQvImage::PictureOption, &TQvImage::SetPictureOption);
    c.Property(u"Proportional", &TQvImage::Proportional, &TQvImage::SetProportional).Default(false);
    c.Property(u"Stretch", &TQvImage::Stretch, &TQvImage::SetStretch).Default(false);
    c.Property(u"Transparent", &TQvImage::Transparent, &TQvImage::SetTransparent).Default(true);
    c.Property(u"AutoAlign", &TQvImage::AutoAlign);
    c.Property(u"AllSkin", &TQvImage::AllSkin, &TQvImage::SetAllSkin);
}

void TQvImage::SetPicture(vcl::TPicture* Value)
{
    if (Value) FPicture->Assign(Value);
    else FPicture->SetGraphic(nullptr);
}

void TQvImage::setFlag(bool& Field, bool Value)
{
    // An unchanged value costs no resize or repaint. A real change goes through PictureChanged
    // because placement and transparency both decide whether the control is opaque.
    if (Field == Value) return;
    Field = Value;
    PictureChanged(this);
}

RECT TQvImage::DestRect() const
{
    const RECT client = ClientRect();
    return ImageDestRect(FPicture->Width(), FPicture->Height(), client.right, client.bottom, FStretch, FProportional, FCenter);
}

void TQvImage::PictureChanged(rtl::TObject*)
{
    using vcl::csOpaque;
    // Resizing comes before the opacity test, which compares the picture's rectangle with the
    // control's current size.
    if (AutoSize() && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    vcl::TControlStyle style = ControlStyle();
    const bool colourOpaque = ColorAlpha(Color()) == 255;
    bool opaque;
    if (vcl::TGraphic* g = FPicture->Graphic()) {
        const RECT d = DestRect();
        // A 50x50 picture at its natural size in a 105x105 control leaves a gap, so the control is
        // not opaque.
        const bool covers = d.left <= 0 && d.top <= 0 && d.right >= Width() && d.bottom >= Height();
        opaque = !g->Transparent() && covers && !FTransparent && colourOpaque;
    } else {
        opaque = !FTransparent && colourOpaque;
    }
    // Shrunk or translucent drawing lets the background show even when the picture itself covers
    // everything.
    if (opaque && (AllSkin()->DrawScale() < 100 || AllSkin()->DrawAlpha() < 255)) opaque = false;
    if (opaque) style.Include(csOpaque);
    else style.Exclude(csOpaque);
    SetControlStyle(style);
    // A picture that reports a change while Paint is drawing it must not request another paint, or
    // painting could repeat endlessly.
    if (!FDrawing) Invalidate();
}

void TQvImage::optionChanged(rtl::TObject*)
{
    // a nine-slice option switched on takes a third of the picture as its margins
    if (FPictureOption->ChangeEmpty()) {
        // A 90x60 picture gets 30 and 20; a side under three pixels gives 0.
        const int l = FPicture->Width() / 3, t = FPicture->Height() / 3;
        FPictureOption->SetValue(l, t, -1000, -1000);
    }
    if (!ComponentState().Contains(rtl::csLoading) && !ComponentState().Contains(rtl::csReading)) Invalidate();
}

bool TQvImage::CanAutoSize(int& NewWidth, int& NewHeight)
{
    // At design time an empty picture leaves the proposed size alone, so the control does not
    // collapse to nothing.
    if (IsDesigning() && FPicture->Width() <= 0 && FPicture->Height() <= 0) return true;
    const vcl::TAlign a = Align();
    // Only sides that the alignment does not dictate follow the picture: with alTop just the
    // height changes, with alClient neither.
    if (a == vcl::alNone || a == vcl::alLeft || a == vcl::alRight) NewWidth = FPicture->Width();
    if (a == vcl::alNone || a == vcl::alTop || a == vcl::alBottom) NewHeight = FPicture->Height();
    return true;
}

void TQvImage::Dispatch(vcl::TMessage& Message)
{
    TQvGraphicControl::Dispatch(Message);
    // Runs after the inherited handling, because the alpha of the new colour can change whether
    // the control is opaque.
    if (Message.Msg == win::CM_COLORCHANGED) PictureChanged(this);
}

void TQvImage::Paint()
{
    vcl::TCanvas* c = Canvas();
    // Font and brush are prepared before OnPaint so that its handler starts with the control's own
    // settings. OnPaint draws beneath the fill and the picture, OnPaintEnd on top of them.
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(Color());
    if (OnPaint) OnPaint(this);
    if (!FTransparent) {
        // Set again because the OnPaint handler may have changed the brush.
        c->Brush()->SetStyle(vcl::bsSolid);
        c->Brush()->SetColor(Color());
        c->FillRect(RECT{0, 0, Width(), Height()});
    }
    FDrawing = true;
    // Clears the flag on every way out, including an exception from drawing or from OnPaintEnd; a
    // flag left set would suppress later repaints in PictureChanged.
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{FDrawing};
    if (vcl::TGraphic* g = FPicture->Graphic(); g && !g->Empty()) DrawGraphicDesign(c, g, DestRect(), FPictureOption);
    if (OnPaintEnd) OnPaintEnd(this);
}

} // namespace qv
