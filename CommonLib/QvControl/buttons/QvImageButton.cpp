/*
 * Runs an image button that can also carry an icon, a check box and a spinning busy picture.
 * Dispatch stores the last left-button point and routes messages to their handlers, and the mouse
 * methods then move FButtonState and FIconState between normal, hover, down and selected. Many
 * setters and picture handlers finish with AutoAdjustBounds, Invalidate or both. Sizing works on a
 * memory DC while FBoundsAdjusting is set, which keeps its own size changes from starting another
 * measurement. Two timers drive the fade and the spin, and DescribeClass publishes the properties.
 */
#include "CommonLib/QvControl/buttons/QvImageButton.h"

#include "platform/vcl/controls/CustomHint.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/labels/LabelText.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "platform/win/gdi/Gdi.h"

namespace qv {

using namespace win;
using vcl::TMessage;
using vcl::TPicture;

namespace {

// A picture object without a loaded graphic counts as absent. Many repaint decisions below rest on
// this test.
bool hasGraphic(const TPicture* p) { return p && p->Graphic() && !p->Graphic()->Empty(); }
// Right and bottom are exclusive, so a rectangle from 0 to 10 holds 0 to 9. The empty rectangle
// 0,0,0,0 therefore contains no point, and a hidden check box or a missing icon is never hit.
bool inRect(const RECT& r, int x, int y) { return x >= r.left && y >= r.top && x < r.right && y < r.bottom; }
// Recognises the -1 marker that Invalidate writes into FLastCheckBoxRect. An empty rectangle of
// zeros is not the marker.
bool unset(const RECT& r) { return r.left == -1 && r.right == -1 && r.bottom == -1; }

} // namespace

// [SECTION] construction --------------------------------------------------------------------------
TQvImageButton::TQvImageButton(rtl::TComponent* AOwner) : TQvGraphicControl(AOwner)
{
    if (vcl::TSizeConstraints* c = Constraints()) {
        // The handler already installed is kept, because constraintsChanged must still call it
        // after taking its place.
        FOldConstraintsChange = c->OnChange;
        c->OnChange = rtl::Bind<&TQvImageButton::constraintsChanged>(this);
    }
    vcl::TControlStyle style = ControlStyle();
    // Mouse capture brings the release to the button even when the pointer has left it. Without
    // csSetCaption the VCL does not copy the component name into the caption, and SetName does so
    // under its own conditions.
    style.Include(vcl::csCaptureMouse);
    style.Exclude(vcl::csSetCaption);
    SetControlStyle(style);

    using B = TQvImageButton;
    // Each group of pictures gets the handler that knows what depends on it: the spinning bitmap,
    // the icon area, the background copies, the check box or the hit mask.
    FImageBusy = newPicture<&B::busyImageChanged>();
    for (TPicture** p : {&FUpDownIcon, &FUpHoverIcon, &FUpNormalIcon, &FUpSelectedIcon, &FDnHoverIcon, &FDnDownIcon,
                         &FDnNormalIcon, &FDnSelectedIcon, &FDnDisableIcon, &FUpDisableIcon})
        *p = newPicture<&B::iconChanged>();
    for (TPicture** p : {&FImageDown, &FImageNormal, &FImageDisabled, &FImageOver, &FImageSelected})
        *p = newPicture<&B::backgroundChanged>();
    for (TPicture** p : {&FCheckBoxNormalImage, &FCheckBoxCheckedImage, &FCheckBoxGrayedImage,
                         &FCheckBoxCheckedGrayedImage, &FCheckBoxHalfCheckedHoverImage, &FCheckBoxCheckedHoverImage,
                         &FCheckBoxUnCheckedHoverImage, &FCheckBoxHalfCheckedGrayedImage, &FCheckBoxHalfCheckedImage})
        *p = newPicture<&B::checkBoxImageChanged>();
    FExpandImage = newPicture<&B::expandImageChanged>();
    FImageRange = newPicture<&B::rangeChanged>();
    FImageOption = new TDesignRect();
    // Shares the handler of the background pictures, which tells the two apart by Sender.
    FImageOption->OnChange = rtl::Bind<&TQvImageButton::backgroundChanged>(this);
    FImageOption->OwnerOfHandler = this;
    FSubCaptionFont = new TQvFont(this);
    FSubCaptionDataFont = new TQvFont(this);

    // The timers have no owner, so the destructor must delete them. Both stay off until a fade or
    // the busy mode starts them.
    FAniTimer = new TQvTimer(nullptr);
    FAniTimer->SetEnabled(false);
    FAniTimer->SetInterval(10);
    FAniTimer->SetOnTimer(rtl::Bind<&TQvImageButton::AniTimerTick>(this));
    FBusyTimer = new TQvTimer(nullptr);
    FBusyTimer->SetEnabled(false);
    FBusyTimer->SetInterval(30);
    FBusyTimer->SetOnTimer(rtl::Bind<&TQvImageButton::BusyTimerTick>(this));
}

TQvImageButton::~TQvImageButton()
{
    // The timers go first, so that no tick can reach a button whose pictures are already gone.
    FAniTimer->SetEnabled(false);
    FBusyTimer->SetEnabled(false);
    delete FAniTimer;
    delete FBusyTimer;
    FAniTimer = FBusyTimer = nullptr;
    FImageBusyGp.reset();
    for (TPicture* p : {FImageBusy, FUpDownIcon, FUpHoverIcon, FUpNormalIcon, FUpSelectedIcon, FImageDown, FImageNormal,
                        FImageDisabled, FImageOver, FImageSelected, FDnHoverIcon, FDnDownIcon, FDnNormalIcon,
                        FDnSelectedIcon, FCheckBoxNormalImage, FCheckBoxCheckedImage, FCheckBoxGrayedImage,
                        FCheckBoxCheckedGrayedImage, FExpandImage, FDnDisableIcon, FUpDisableIcon, FImageRange,
                        FCheckBoxHalfCheckedHoverImage, FCheckBoxCheckedHoverImage, FCheckBoxUnCheckedHoverImage,
                        FCheckBoxHalfCheckedGrayedImage, FCheckBoxHalfCheckedImage}) {
        // The handler is cleared before the delete, so a change raised by the dying picture cannot
        // call into this object. An exception from one picture is swallowed, so the rest of the
        // list is still freed.
        try {
            p->OnChange = {};
            delete p;
        } catch (...) {
        }
    }
    delete FSubCaptionFont;
    delete FSubCaptionDataFont;
    FImageOption->OnChange = {};
    delete FImageOption;
    FMemImageNormal.reset();
    FMemImageOver.reset();
    // This one is a raw pointer and needs an explicit Free, unlike the two holders above it.
    if (FMemImageRange) FMemImageRange->Free();
}

bool TQvImageButton::loadingOrReading() const
{
    // While this holds, properties are still arriving in stream order, so measuring would use
    // half-set values. Loaded makes up for the skipped adjustment.
    return IsLoading() || ComponentState().Contains(rtl::csReading);
}

// [SECTION] picture change handlers ----------------------------------------------------------------
void TQvImageButton::backgroundChanged(rtl::TObject* Sender)
{
    // The cached hit mask depends on these margins as well as on the range picture, so both
    // changes mark it stale.
    if (Sender == FImageOption) FMemImageRangeStale = true;
    if (FImageOption->ChangeEmpty()) {
        // The margins become a third of the normal picture: 90 by 30 pixels give 30, 10, 30, 10.
        // Nothing else is done in this call.
        const int w = FImageNormal->Width() / 3, h = FImageNormal->Height() / 3;
        FImageOption->SetValue(w, h, w, h);
        return;
    }
    // The painting copies are refreshed before the loading test below, since pictures that arrive
    // from the stream need them too.
    if (Sender == FImageNormal) FMemImageNormal = PngCopyForPainting(FImageNormal->Graphic());
    if (Sender == FImageOver) FMemImageOver = PngCopyForPainting(FImageOver->Graphic());
    if (AutoSize() && hasGraphic(FImageNormal)) AutoAdjustBounds();
    if (loadingOrReading()) return;
    // An enabled button does not show its disabled picture, so changing that picture needs no
    // repaint.
    if (Sender == FImageDisabled && Enabled()) return;
    Invalidate();
}

void TQvImageButton::iconChanged(rtl::TObject*)
{
    // The icon's size counts in the text-driven sizing, so the bounds are adjusted before the
    // repaint. A hidden icon affects neither.
    if (!FIconVisible) return;
    AutoAdjustBounds();
    Invalidate();
}

void TQvImageButton::expandImageChanged(rtl::TObject*)
{
    if (!FExpand) return;
    AutoAdjustBounds();
    Invalidate();
}

void TQvImageButton::checkBoxImageChanged(rtl::TObject*)
{
    // The box rectangle is built from the normal picture's size. Invalidate also drops the cached
    // rectangle, so the next hit test uses the new size.
    if (!FShowCheckBox) return;
    AutoAdjustBounds();
    Invalidate();
}

// The range picture takes part in hit testing, so its change asks for no repaint.
void TQvImageButton::rangeChanged(rtl::TObject*) { FMemImageRangeStale = true; }

// The conversion happens once per picture change, and the timer ticks only have to advance the
// angle. An empty picture leaves the pointer null.
void TQvImageButton::busyImageChanged(rtl::TObject*) { FImageBusyGp = BusyBitmapOf(FImageBusy->Graphic()); }

// [SECTION] properties ----------------------------------------------------------------------------
void TQvImageButton::SetCaption(const String& Value)
{
    // This test also ends the round trip through CM_TEXTCHANGED, which calls this setter again
    // with the control's text.
    if (Value == FCaption) return;
    FCaption = Value;
    // With an empty caption and AutoSize off, AutoAdjustBounds returns without measuring. The
    // results of the last text layout would then stay in place, so they are reset here.
    if (Value.empty()) {
        FFoundTextEllipsis = false;
        FFoundTextWordBreak = false;
        FLastTextRect = RECT{0, 0, 0, 0};
        FFoundTextDrawLine = 0;
    }
    // The bounds are adjusted before the event, so its handler already sees the new size.
    AutoAdjustBounds();
    if (OnCaptionChanged) OnCaptionChanged(this);
    Invalidate();
}

void TQvImageButton::SetName(const String& NewName)
{
    // Must be evaluated before the base method changes Name(). The caption follows only while it
    // equals the old name: renaming Button1 to OkButton changes the caption "Button1" but leaves
    // "Save" alone. During loading the stream decides the caption, so nothing follows.
    const bool follow = FCaption == Name() && !IsLoading() &&
                        !(Owner() && Owner()->IsLoading() && dynamic_cast<vcl::TControl*>(Owner()));
    TQvGraphicControl::SetName(NewName);
    if (follow) SetCaption(NewName);
}

void TQvImageButton::SetButtonState(TImageButtonState Value)
{
    // The icon rules run before the equality test, so assigning ibsSelected again still selects
    // the icon of a button that is selected already. A disabled icon is left as it is.
    const bool iconRule = FIconLockBySelected && FIconFullClick;
    if (Value == ibsSelected && iconRule && FIconState != isDisabled) FIconState = isSelected;
    // Only the step from selected straight to normal releases the icon.
    if (FButtonState == ibsSelected && Value == ibsNormal && iconRule && FIconState == isSelected) FIconState = isNormal;
    if (Value == FButtonState) return;
    FButtonState = Value;
    Invalidate();
}

void TQvImageButton::SetIconState(TIconState Value)
{
    if (Value == FIconState) return;
    const TIconState old = FIconState;
    FIconState = Value;
    // The state is stored even while the icon is hidden, so the right picture is used once it
    // becomes visible.
    if (!FIconVisible) return;
    TPicture* before = IconOfState(old);
    TPicture* after = IconOfState(Value);
    if (hasGraphic(before) && hasGraphic(after) && before != after) Invalidate();
}

void TQvImageButton::SetIsMouseOver(bool Value)
{
    if (Value == FIsMouseOver) return;
    FIsMouseOver = Value;
    // Entering or leaving changes nothing visible on an enabled button without an over picture or
    // a hover colour, so that repaint is saved.
    if (!Enabled() || hasGraphic(FImageOver) || FFontHoverColor != vcl::clDefault) Invalidate();
}

void TQvImageButton::SetCheckState(TCheckBoxState Value)
{
    if (Value == FChecked) return;
    FChecked = Value;
    // The event comes before the repaint and also fires while the check box is hidden. A mouse
    // click does not pass through here: CheckBoxMouse writes FChecked itself and raises its own
    // two events.
    if (OnCheckedChanged) OnCheckedChanged(this);
    if (FShowCheckBox) Invalidate();
}

void TQvImageButton::SetCheckBoxFullClick(bool Value)
{
    if (Value == FCheckBoxFullClick) return;
    FCheckBoxFullClick = Value;
    if (FShowCheckBox) Invalidate();
}

void TQvImageButton::SetFontCheckedColor(vcl::TColor Value)
{
    if (Value == FFontCheckedColor) return;
    FFontCheckedColor = Value;
    if (Checked()) Invalidate();
}

void TQvImageButton::SetAutoSizeByText(bool Value)
{
    if (Value == FAutoSizeByText) return;
    FAutoSizeByText = Value;
    // Also runs when the option is switched off. With AutoSize on, the button then goes back to
    // the size of its normal picture.
    AutoAdjustBounds();
}

void TQvImageButton::SetAutoSize(bool Value)
{
    if (Value == AutoSize()) return;
    m_autoSize = Value;
    // Switching the option off leaves the current size alone.
    if (Value) AutoAdjustBounds();
}

void TQvImageButton::SetAutoShowHint(bool Value)
{
    FAutoShowHint = Value;
    SetShowHint(true);
}

void TQvImageButton::SetSubCaptionFont(TQvFont* Value)
{
    // The values are copied into the button's own font object, which the destructor deletes, so
    // the caller keeps its font.
    FSubCaptionFont->Assign(Value);
    Invalidate();
}

void TQvImageButton::SetSubCaptionDataFont(TQvFont* Value)
{
    FSubCaptionDataFont->Assign(Value);
    Invalidate();
}

bool TQvImageButton::FontAntialiased() const { return Font() && Font()->Antialiased(); }

void TQvImageButton::SetFontAntialiased(bool Value)
{
    if (Font()) Font()->SetAntialiased(Value);
}

void TQvImageButton::Invalidate()
{
    // Each repaint request also drops the cached check box rectangle. Code that changes something
    // the rectangle depends on must therefore go through this method, or hit tests keep using the
    // old place.
    FLastCheckBoxRect = RECT{-1, -1, -1, -1};
    TQvGraphicControl::Invalidate();
}

// [SECTION] busy and fade -------------------------------------------------------------------------
void TQvImageButton::SetBusy(bool Value)
{
    // This test protects the saved caption: a second SetBusy(true) would store the already emptied
    // caption over FBusyCaption.
    if (Value == FBusyState) return;
    FBusyState = Value;
    if (Value) {
        // The order matters. Disabling the control runs enabledChanged, which writes ibsDisabled,
        // so ibsBusy has to be set afterwards. Likewise the caption must be saved before it is
        // cleared.
        SetEnabled(false);
        FButtonState = ibsBusy;
        FBusyCaption = FCaption;
        SetCaption(String());
        FBusyTimer->SetEnabled(true);
    } else {
        // The state is still ibsBusy here, so enabledChanged restores nothing and the button comes
        // back as ibsNormal, even if it was selected before. The saved caption replaces any text
        // set in the meantime.
        SetEnabled(true);
        FButtonState = ibsNormal;
        SetCaption(FBusyCaption);
        FBusyTimer->SetEnabled(false);
    }
    Invalidate();
}

void TQvImageButton::BusyTimerTick(rtl::TObject*)
{
    // The angle runs from 5 to 360: after 355 comes 360, which stays, and the next step makes 365
    // and wraps to 5. At 30 ms a tick, a full turn takes 72 ticks or about 2.2 seconds.
    FBusyRotate += 5;
    if (FBusyRotate > 360) FBusyRotate -= 360;
    Invalidate();
}

bool TQvImageButton::fadeCanRun() const
{
    // A fade blends the normal and over pictures, so both must exist. Check box and expandable
    // buttons do not fade, and neither does a button that is being measured.
    return Enabled() && FHoverEffect != ibeNone && !FShowCheckBox && !FBoundsAdjusting && !FExpand &&
           hasGraphic(FImageNormal) && hasGraphic(FImageOver);
}

void TQvImageButton::AniTimerTick(rtl::TObject*)
{
    // Pressing the button ends the fade at once, so that the down state is not shown through a
    // blend.
    bool end = FButtonState == ibsDown && FIsMouseOver;
    if (!end) {
        // Zero means that no fade is under way. The first tick goes from 0 through 80 to 90, later
        // ones add 10 up to 210, and the tick that would reach 220 ends the fade: 14 ticks in all.
        if (FAniAlpha == 0) FAniAlpha = 80;
        const int next = FAniAlpha + 10;
        if (next >= 220) end = true;
        else FAniAlpha = uint8_t(next);
    }
    if (end) {
        // Resetting the alpha to 0 lets the next fade start from 80 again. The repaint below is
        // needed for this last tick too, since it shows the final picture without the blend.
        FAniTimer->SetEnabled(false);
        FAniState = ibaNone;
        FAniAlpha = 0;
    }
    Invalidate();
}

// [SECTION] sizing --------------------------------------------------------------------------------
void TQvImageButton::MeasuringPaint(HDC DC)
{
    // Runs a complete Paint with the canvas on the given DC. The flag tells AutoAdjustBounds and
    // Resize that a measurement is under way, so they do not start one inside it.
    WithFlagSet(FBoundsAdjusting, [&] { m_canvas->PaintOn(DC, [this] { Paint(); }); });
}

void TQvImageButton::AutoAdjustBounds()
{
    // The first test stops recursion: the size changes in adjustBoundsOn lead back here through
    // AdjustSize.
    if (FBoundsAdjusting || IsDestroying() || loadingOrReading()) return;
    // Without a caption there is no text to fit, so only AutoSize leaves something to do.
    if (FCaption.empty() && !AutoSize()) return;
    WithMemoryDC([this](HDC dc) { WithFlagSet(FBoundsAdjusting, [&] { adjustBoundsOn(dc); }); });
}

void TQvImageButton::adjustBoundsOn(HDC dc)
{
    const vcl::TAnchors anchors = Anchors();
    // The button keeps its right edge when the caption is right-aligned or when only the right
    // side is anchored. The bottom edge follows the same rule. Both positions are read before the
    // first size change, because they are the reference for putting the button back.
    const bool keepRight = FButtonCaptionAlignment == vcl::taRightJustify ||
                           (anchors.Contains(vcl::akRight) && !anchors.Contains(vcl::akLeft));
    const bool keepBottom = FTextAlignY == vcl::taAlignBottom ||
                            (anchors.Contains(vcl::akBottom) && !anchors.Contains(vcl::akTop));
    const int right = GetLeft_Right(this), bottom = GetTop_Bottom(this);
    const vcl::TAlign align = Align();
    if (FAutoSizeByText) {
        vcl::TSizeConstraints* cons = Constraints();
        // The button is first widened to its maximum, so that the caption is laid out in the
        // widest space allowed. The width is then cut to the need: with a maximum of 200 and text
        // ending at 120, it goes to 200 and back towards 120.
        if (cons && cons->MaxWidth() > 0) {
            SetWidth(cons->MaxWidth());
            if (keepRight) SetLeft_Right(this, right);
        }
        RECT c = ClientRect(), r = c, r2{}, t{};
        TPicture* icon = nullptr;
        m_canvas->PaintOn(dc, [&] {
            // The font must be on the memory canvas before the line height is read from it.
            Canvas()->SetFont(Font());
            FLineHeight = CanvasLineHeightOf(Canvas());
            CaptionLayout(r, true, icon, r2, t);
        });
        // Adds the space that the layout left free on the right to the end of the text: a client
        // width of 200, a text area ending at 190 and text ending at 120 give 120 + 10 = 130.
        int needW = t.right + (c.right - r.right);
        int needH = t.bottom;
        if (FShowCheckBox) {
            needH = std::max(needH, FCheckBoxNormalImage->Height() + FCheckBoxOffsetY);
            const bool opposite = (FCheckBoxAlignX == vcl::taLeftJustify && FButtonCaptionAlignment == vcl::taRightJustify) ||
                                  (FCheckBoxAlignX == vcl::taRightJustify && FButtonCaptionAlignment == vcl::taLeftJustify);
            // The box widens the button only if it follows the text and sits on the side opposite
            // to it: text needing 120, a box of 16 and an offset of 10 give 146.
            if (FCheckBoxAlignXByText && opposite) needW += FCheckBoxNormalImage->Width() + FCheckBoxOffset;
        }
        if (FIconVisible && hasGraphic(icon)) {
            // An offset from the centre uses up space on one side only, so it counts twice. An
            // icon 16 high with offset 3 needs 22: centring puts it at 3, the offset moves it to
            // 6, and it ends exactly at 22.
            const int oy = FIconAlignY == vcl::taVerticalCenter ? 2 * FIconOffsetY : FIconOffsetY;
            needH = std::max(needH, icon->Height() + oy);
            needW = std::max(needW, icon->Width() + FIconOffset);
            if (FShowCheckBox) needW = std::max(needW, FCheckBoxNormalImage->Width() + FCheckBoxOffset);
        }
        // With other alignments the parent sets the width, so it is left alone. The height below
        // follows the same rule for its own directions.
        if (align == vcl::alNone || align == vcl::alLeft || align == vcl::alRight) {
            const int dw = needW - Width();
            // Moving Left by the difference keeps the right edge: Left 100 and width 80 growing to
            // 100 give Left 80, and the edge stays at 180.
            if (FButtonCaptionAlignment == vcl::taRightJustify) SetBounds(Left() - dw, Top(), needW, Height());
            else SetWidth(needW);
        }
        if (align == vcl::alNone || align == vcl::alTop || align == vcl::alBottom) {
            const int dh = needH - Height();
            if (keepBottom) SetBounds(Left(), Top() - dh, Width(), needH);
            else SetHeight(needH);
        }
        // Needed when the anchors asked for the right edge, since SetWidth above grew the button
        // to the right. It also corrects the position if the constraints limited the new size.
        if (keepRight) SetLeft_Right(this, right);
        if (keepBottom) SetTop_Bottom(this, bottom);
    } else if (AutoSize() && hasGraphic(FImageNormal)) {
        SetBounds(Left(), Top(), FImageNormal->Width(), FImageNormal->Height());
        if (keepRight) SetLeft_Right(this, right);
        if (keepBottom) SetTop_Bottom(this, bottom);
    }
    // A full paint at the final size follows in every case, even if neither branch changed the
    // bounds. The flag is still set by AutoAdjustBounds.
    m_canvas->PaintOn(dc, [this] { Paint(); });
}

void TQvImageButton::Loaded()
{
    // The base method must come first: it ends the loading state, and until then AutoAdjustBounds
    // would return at once.
    TQvGraphicControl::Loaded();
    AutoAdjustBounds();
}

void TQvImageButton::AdjustSize()
{
    TQvGraphicControl::AdjustSize();
    AutoAdjustBounds();
}

void TQvImageButton::Resize()
{
    // The off-screen paint comes before the base method, which raises OnResize in the VCL. During
    // a measurement it is skipped, because adjustBoundsOn paints once at its end.
    if (!IsDestroying() && !loadingOrReading() && !FBoundsAdjusting) WithMemoryDC([this](HDC dc) { MeasuringPaint(dc); });
    TQvGraphicControl::Resize();
}

void TQvImageButton::constraintsChanged(rtl::TObject* Sender)
{
    const vcl::TAnchors anchors = Anchors();
    const bool keepRight = FButtonCaptionAlignment == vcl::taRightJustify ||
                           (anchors.Contains(vcl::akRight) && !anchors.Contains(vcl::akLeft));
    const bool keepBottom = FTextAlignY == vcl::taAlignBottom ||
                            (anchors.Contains(vcl::akBottom) && !anchors.Contains(vcl::akTop));
    // The edges are read before the earlier handler runs, because that handler may resize the
    // button. The flag holds back measuring during the call, and one adjustment follows when the
    // edges are back in place.
    const int right = GetLeft_Right(this), bottom = GetTop_Bottom(this);
    WithFlagSet(FBoundsAdjusting, [&] {
        if (FOldConstraintsChange) FOldConstraintsChange(Sender);
    });
    if (keepRight) SetLeft_Right(this, right);
    if (keepBottom) SetTop_Bottom(this, bottom);
    AutoAdjustBounds();
}

// [SECTION] hit test, check box and icon ----------------------------------------------------------
void TQvImageButton::hitTest(TMessage& m)
{
    // The base class decides first. Its result 1 is a hit, and the mask can only take a hit away,
    // never add one.
    TQvGraphicControl::Dispatch(m);
    if (m.Result != 1) return;
    auto* range = dynamic_cast<TQvGraphic*>(FImageRange->Graphic());
    // Without a range picture the base result stands.
    if (!range || range->Empty()) return;
    POINT p = MessagePointOf(this, m);
    TQvGraphic* mask = range;
    // With margins set, the cached mask is tested in place of the picture itself. While there is
    // no cached mask, every point counts as outside.
    if (!FImageOption->Empty()) {
        mask = FMemImageRange;
        if (!mask) {
            m.Result = 0;
            return;
        }
    }
    if (!MaskHits(mask, p.x, p.y)) m.Result = 0;
}

bool TQvImageButton::pointOnIcon(int X, int Y)
{
    // The fallback in IconRect takes no notice of FIconVisible, so a hidden icon has to be ruled
    // out here.
    if (!FIconVisible) return false;
    return inRect(IconRect(), X, Y);
}

RECT TQvImageButton::IconRect()
{
    TPicture* p = StateIcon();
    // If the current state has no picture, the normal icon for the expand direction supplies the
    // size, so the place still reacts to the mouse.
    if (!hasGraphic(p)) p = FExpand ? FUpNormalIcon : FDnNormalIcon; // drawn gray in its place
    if (!hasGraphic(p)) return RECT{0, 0, 0, 0};
    return IconPlacement(p->Width(), p->Height(), false);
}

RECT TQvImageButton::CheckBoxRect()
{
    if (!FShowCheckBox) return RECT{0, 0, 0, 0};
    // Worked out on first use after an Invalidate and then kept. The position depends on the last
    // text rectangle, the size on the normal picture, whichever check picture is showing.
    if (unset(FLastCheckBoxRect))
        FLastCheckBoxRect = CalcCheckBoxRect(FLastTextRect, FCheckBoxNormalImage->Width(), FCheckBoxNormalImage->Height());
    return FLastCheckBoxRect;
}

bool TQvImageButton::CheckBoxMouse(int X, int Y, bool HoverOnly)
{
    // MouseMove calls this with HoverOnly to update the hover flags, MouseDown without it to
    // toggle the box as well. The result tells whether the point is inside the box rectangle. With
    // full click a press beside the box toggles too but returns false, so MouseDown goes on to
    // press the button itself.
    const bool uncheckedHover = hasGraphic(FCheckBoxUnCheckedHoverImage);
    if (!FShowCheckBox) {
        const bool was = FDrawCheckBoxOver;
        FIsCheckBoxOver = false;
        FDrawCheckBoxOver = false;
        if (was && uncheckedHover) Invalidate();
        return false;
    }
    const bool oldDraw = FDrawCheckBoxOver, oldIconOver = FIsIconOver;
    const bool in = inRect(CheckBoxRect(), X, Y);
    bool result = false;
    if (in) {
        result = true;
        FIsCheckBoxOver = true;
        FDrawCheckBoxOver = true;
    } else if (!FCheckBoxFullClick) {
        FIsCheckBoxOver = false;
        FDrawCheckBoxOver = false;
        const auto* parent = qv::GetControlParent(this);
        // Over the icon, or inside this kind of parent, a point outside the box is none of its
        // business, so the rest is skipped.
        if ((parent && parent->ClassName() == u"TQvFoldPanel") || pointOnIcon(X, Y)) {
            if (oldDraw != FDrawCheckBoxOver && uncheckedHover) Invalidate();
            return false;
        }
    }
    if (FCheckBoxFullClick) {
        if (!in) {
            FIsCheckBoxOver = false;
            // With full click the whole button belongs to the box except the icon. There the hover
            // look stays on, but nothing is toggled and the press is left to the icon.
            if (pointOnIcon(X, Y)) {
                FDrawCheckBoxOver = true;
                if (uncheckedHover) Invalidate();
                return result;
            }
        }
        // The box takes the hover over from the icon. MouseMove works out FIsIconOver again after
        // this call.
        if (FIsIconOver) {
            FIsIconOver = false;
            if (hasGraphic(FDnHoverIcon) || hasGraphic(FUpHoverIcon)) Invalidate();
        }
        FDrawCheckBoxOver = inRect(ClientRect(), X, Y);
    }
    if (!HoverOnly && (FCheckBoxFullClick || in) && Enabled()) {
        // Either event handler may free the button, so members may be touched after a call only if
        // the watch still reports it alive.
        const vcl::detail::TControlWatch watch(this);
        try {
            // A handler can veto the click by raising EAbort: the exception skips the toggle and
            // CheckBoxOnClick and is swallowed below.
            if (CheckBoxBeforeClick) CheckBoxBeforeClick(this);
            if (!watch.Alive()) return result;
            // A grayed box becomes checked, since only cbChecked turns into cbUnchecked.
            FChecked = FChecked == vcl::cbChecked ? vcl::cbUnchecked : vcl::cbChecked;
            // Clearing csClicked makes the VCL skip Click on release, so a press on the box alone
            // does not count as a click on the button. With full click, both happen.
            if (in && !FCheckBoxFullClick) ExcludeControlState(vcl::csClicked);
            if (CheckBoxOnClick) CheckBoxOnClick(this);
        } catch (const rtl::EAbort&) {
        }
        if (!watch.Alive()) return result;
        Invalidate();
        return result;
    }
    // Repaints only if a hover flag changed and some hover picture exists to show it.
    const bool visible = uncheckedHover || hasGraphic(FDnHoverIcon) || hasGraphic(FUpHoverIcon);
    if ((oldDraw != FDrawCheckBoxOver || oldIconOver != FIsIconOver) && visible) Invalidate();
    return result;
}

// [SECTION] cursors and hints ---------------------------------------------------------------------
void TQvImageButton::showCursor(vcl::TCursor Cursor, vcl::TCursor& Saved)
{
    if (Cursor == 0) return;
    // The value -1 means that nothing is saved. The test keeps repeated mouse moves from
    // overwriting the saved cursor with the special one. A cursor of 0 means that no special
    // cursor is wanted.
    if (Saved == -1) Saved = this->Cursor();
    SetCursor(Cursor);
}

void TQvImageButton::restoreCursor(vcl::TCursor& Saved)
{
    if (Saved == -1) return;
    SetCursor(Saved);
    Saved = -1;
}

void TQvImageButton::hideHint()
{
    // A custom hint object has its own window, so it is asked before the application's hint.
    if (vcl::TCustomHint* custom = CustomHint()) custom->HideHint();
    else if (vcl::Application) vcl::Application->HideHint();
}

void TQvImageButton::hintShow(TMessage& m)
{
    auto* info = reinterpret_cast<vcl::THintInfo*>(m.LParam);
    if (info && FAutoShowHint) {
        // In this mode a hint appears only when the caption was cut off with an ellipsis. The
        // button's own hint text wins, and the caption stands in when there is none.
        if (!FFoundTextEllipsis) info->HintStr.clear();
        else if (Hint().empty()) info->HintStr = FCaption;
        if (vcl::Application && vcl::Application->OnHint) vcl::Application->OnHint(info->HintControl);
    }
    if (info && Enabled()) {
        // The hints of the parts replace the general one, the box before the icon. Narrowing
        // CursorRect to the part makes the VCL ask again once the pointer leaves it.
        if (FIsCheckBoxOver && !FCheckBoxHint.empty()) {
            info->HintStr = FCheckBoxHint;
            info->CursorRect = CheckBoxRect();
        } else if (FIsIconOver && !FIconHint.empty()) {
            info->HintStr = FIconHint;
            info->CursorRect = IconRect();
        }
    }
    TQvGraphicControl::Dispatch(m);
    // In this message 0 means show. OnShowHint has the last word and may change both the text and
    // the decision.
    bool canShow = m.Result == 0;
    if (info && OnShowHint) OnShowHint(info->HintStr, canShow, *info);
    m.Result = canShow ? 0 : 1;
}

// [SECTION] mouse ---------------------------------------------------------------------------------
void TQvImageButton::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    FSuppressDblClick = false;
    // Stays true only if the button body itself should go down. The box is asked first, then a
    // locked selected button ignores the press, then the icon gets its turn.
    bool normalPath = true;
    const bool left = Button == vcl::mbLeft;
    if (left && CheckBoxMouse(X, Y, false)) {
        FSuppressDblClick = !FCheckBoxFullClick;
        normalPath = false;
    } else if (FButtonState == ibsSelected && FIconLockBySelected) {
        normalPath = false;
    } else if (left && FIconState != isDisabled && FIconState != isSelected && (FIconFullClick || pointOnIcon(X, Y))) {
        // With FIconFullClick the icon goes down together with the body. Otherwise the press
        // belongs to the icon alone, so the body stays up and no double click is raised.
        SetIconState(isDown);
        if (!FIconFullClick) {
            FSuppressDblClick = true;
            normalPath = false;
        }
    }
    const vcl::detail::TControlWatch watch(this);
    // A double click arrives as a press with ssDouble. It is passed on here unless the box or the
    // icon has claimed the press.
    if (left && Shift.Contains(vcl::ssDouble) && Enabled() && !FSuppressDblClick) {
        TQvGraphicControl::DblClick();
        if (!watch.Alive()) return;
    }
    TQvGraphicControl::MouseDown(Button, Shift, X, Y);
    if (!watch.Alive()) return;
    // The state is tested again after the handlers, because one of them may have selected or
    // disabled the button.
    if (normalPath && FButtonState == ibsNormal && left) SetButtonState(ibsDown);
}

void TQvImageButton::Click()
{
    // The pressed look is undone before any event, so handlers find the button in its normal state
    // and what they set is not overwritten.
    if (FButtonState == ibsDown) {
        SetButtonState(ibsNormal);
        if (FIconFullClick && FIconState == isDown) SetIconState(FIsMouseOver ? isHover : isNormal);
    }
    if (FIconVisible && !FIconFullClick && (FIconState == isDown || FIconState == isSelected)) {
        // Click has no coordinates, so it uses the point that Dispatch stored. A click on the icon
        // raises IconOnClick in place of the ordinary click.
        if (pointOnIcon(FLastWMLBtnPos.x, FLastWMLBtnPos.y)) {
            if (FIconState == isDown) SetIconState(isHover);
            if (IconOnClick) IconOnClick(this);
            return;
        }
        // Pressed on the icon but released beside it: the icon is let go and the ordinary click
        // follows.
        if (FIconState == isDown) SetIconState(isNormal);
    }
    TQvGraphicControl::Click();
}

void TQvImageButton::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    const vcl::detail::TControlWatch watch(this);
    TQvGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!watch.Alive()) return;
    // With the mouse captured, the release can happen outside, and the hover state must not
    // outlast it.
    if (!inRect(ClientRect(), X, Y)) SetIsMouseOver(false);
    if (FButtonState == ibsSelected && FIconLockBySelected) return;
    // The VCL calls Click before this method when the release counts as a click, so this catches
    // presses that Click did not finish, such as a release outside the button.
    if (FButtonState == ibsDown) {
        SetButtonState(ibsNormal);
        if (FIconFullClick && FIconState == isDown) SetIconState(FIsMouseOver ? isHover : isNormal);
    } else if (FButtonState == ibsSelected && FIconFullClick && FIconState == isDown) {
        SetIconState(isHover);
    }
    // Click has already moved the icon out of isDown if it handled it, so IconOnClick is not
    // raised a second time for the same release.
    if (FIconVisible && FIconState == isDown) {
        if (pointOnIcon(FLastWMLBtnPos.x, FLastWMLBtnPos.y)) {
            SetIconState(isHover);
            if (IconOnClick) IconOnClick(this);
        } else {
            SetIconState(isNormal);
        }
    }
}

void TQvImageButton::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    const bool oldCheckOver = FIsCheckBoxOver;
    // The box goes first, because the icon counts as hovered only when the pointer is not on the
    // box.
    CheckBoxMouse(X, Y, true);
    if (FCheckBoxCursor != 0) {
        if (FIsCheckBoxOver) showCursor(FCheckBoxCursor, FCheck_LastCursor);
        else restoreCursor(FCheck_LastCursor);
    }
    // Crossing the edge of a part hides the current hint, so that the hint for the new place can
    // be fetched.
    if (oldCheckOver != FIsCheckBoxOver && ShowHint() && !FCheckBoxHint.empty()) hideHint();
    const bool oldIconOver = FIsIconOver;
    FIsIconOver = !FIsCheckBoxOver && pointOnIcon(X, Y);
    if (oldIconOver != FIsIconOver && ShowHint() && !FIconHint.empty()) hideHint();
    // A locked selected button and a pressed or disabled icon keep their icon state while the
    // mouse moves.
    if (!(FButtonState == ibsSelected && FIconLockBySelected) && FIconState != isDown && FIconState != isDisabled) {
        // If the icon was already selected or hovered when the mouse came in, moving only switches
        // the cursor and leaves the icon state alone.
        if (FMouseEnterIconState == isSelected || FMouseEnterIconState == isHover) {
            if (FIsIconOver) showCursor(FIconCursor, FIcon_LastCursor);
            else restoreCursor(FIcon_LastCursor);
            if (FMouseEnterIconState == isHover && oldIconOver && !FIsIconOver &&
                (hasGraphic(FDnHoverIcon) || hasGraphic(FUpHoverIcon)))
                Invalidate();
        } else if (FIsIconOver) {
            if (FIconState != isSelected) SetIconState(isHover);
            showCursor(FIconCursor, FIcon_LastCursor);
        } else {
            // With FIconFullClick the icon keeps its hover look over the whole button, so leaving
            // its rectangle does not reset it.
            if (!FIconFullClick && FIconState != isSelected) SetIconState(isNormal);
            restoreCursor(FIcon_LastCursor);
        }
    }
    TQvGraphicControl::MouseMove(Shift, X, Y);
}

void TQvImageButton::mouseEnter(TMessage& m)
{
    // Must be tested before FIsMouseOver is set below, since only a real entry starts a fade. If a
    // fade is still running, it changes direction and goes on from its current alpha.
    if (fadeCanRun() && !FIsMouseOver && FButtonState != ibsSelected) {
        FAniState = ibaMouseEnter;
        FAniTimer->SetEnabled(true);
    }
    // With full click the whole button shows the box as hovered, while FIsCheckBoxOver stays
    // reserved for the box rectangle and its hint.
    if (FShowCheckBox && FCheckBoxFullClick) {
        FIsCheckBoxOver = false;
        FDrawCheckBoxOver = true;
    }
    if (!Enabled()) {
        TQvGraphicControl::Dispatch(m);
        SetIsMouseOver(true);
        return;
    }
    const bool wasOver = FIsMouseOver;
    // The flag is written directly, so the base handlers already see it, and the repaint is
    // decided afterwards for the picture, the text colour and the box together.
    FIsMouseOver = true;
    const vcl::detail::TControlWatch watch(this);
    TQvGraphicControl::Dispatch(m);
    if (!watch.Alive()) return;
    // Recorded before the hover change below, so MouseMove knows the state the icon had on entry.
    FMouseEnterIconState = FIconState;
    if (FButtonState != ibsSelected) {
        if (!wasOver && FIsMouseOver) {
            if (FIconFullClick && FIconState == isNormal) SetIconState(isHover);
            if (hasGraphic(FImageOver) || FFontHoverColor != vcl::clDefault ||
                (FDrawCheckBoxOver && hasGraphic(FCheckBoxUnCheckedHoverImage)))
                Invalidate();
        }
    } else if (FIconFullClick && FIconState == isNormal) {
        SetIconState(isHover);
    }
}

void TQvImageButton::mouseLeave(TMessage& m)
{
    // Like the entry fade, this needs the old value of FIsMouseOver, which is cleared further
    // down.
    if (fadeCanRun() && FIsMouseOver && FButtonState != ibsSelected) {
        FAniState = ibaMouseLeave;
        FAniTimer->SetEnabled(true);
    }
    restoreCursor(FCheck_LastCursor);
    restoreCursor(FIcon_LastCursor);
    // Selected, disabled and pressed icons are left alone here. The pressed one is dealt with
    // below, depending on the button state.
    if (FIconState == isNormal || FIconState == isHover) SetIconState(isNormal);
    const bool hadCheckHover = FDrawCheckBoxOver || FIsCheckBoxOver;
    FDrawCheckBoxOver = false;
    FIsCheckBoxOver = false;
    if (hadCheckHover && hasGraphic(FCheckBoxUnCheckedHoverImage)) Invalidate();
    SetIsMouseOver(false);
    if (FButtonState == ibsSelected) {
        if (!FIconLockBySelected && FIconFullClick && FIconState == isDown) SetIconState(isHover);
        if (hasGraphic(FImageOver) || FFontHoverColor != vcl::clDefault) Invalidate();
    } else {
        // Leaving with the button held down cancels the press, so a later release finds no ibsDown
        // to undo.
        if (FButtonState == ibsDown) {
            SetButtonState(ibsNormal);
            if (FIconFullClick && FIconState == isDown) SetIconState(isNormal);
        }
        if (FIconState == isDown) SetIconState(isNormal);
    }
    FMouseEnterIconState = FIconState;
    TQvGraphicControl::Dispatch(m);
}

void TQvImageButton::enabledChanged(TMessage& m)
{
    if (!Enabled()) {
        // A second disable must not save ibsDisabled, or enabling would have no real state to
        // return to.
        if (FButtonState != ibsDisabled) FButtonState_BeforeDisable = FButtonState;
        FButtonState = ibsDisabled;
    } else if (FButtonState == ibsDisabled) {
        FButtonState = FButtonState_BeforeDisable;
    }
    TQvGraphicControl::Dispatch(m);
    Invalidate();
}

void TQvImageButton::VisibleChanging()
{
    TQvGraphicControl::VisibleChanging();
    if (OnVisibleChanging) OnVisibleChanging(this);
}

void TQvImageButton::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // Stored before the base dispatch, because Click and MouseUp run inside it and read this
        // point.
        FLastWMLBtnPos = MessagePointOf(this, m);
        TQvGraphicControl::Dispatch(m);
        return;
    case CM_MOUSEENTER:
        // A non-zero LParam reports a child control rather than this one, so the hover logic is
        // skipped. The same holds for the leave message.
        if (m.LParam != 0) break;
        mouseEnter(m);
        return;
    case CM_MOUSELEAVE:
        if (m.LParam != 0) break;
        mouseLeave(m);
        return;
    case CM_ENABLEDCHANGED: enabledChanged(m); return;
    case CM_FONTCHANGED:
        // The base class handles the new font first, and the text is then measured with it.
        TQvGraphicControl::Dispatch(m);
        AutoAdjustBounds();
        return;
    case CM_HINTSHOW: hintShow(m); return;
    case CM_HITTEST: hitTest(m); return;
    case CM_TEXTCHANGED:
        TQvGraphicControl::Dispatch(m);
        SetCaption(Text());
        return;
    case CN_FONTCHANGE:
        // Both sub caption fonts take part in the font change, then the message goes on to the
        // base class.
        if (auto* params = reinterpret_cast<TCNFontChangeParams*>(m.LParam)) {
            FSubCaptionFont->UpdateFromParams(*params);
            FSubCaptionDataFont->UpdateFromParams(*params);
        }
        break;
    default: break;
    }
    TQvGraphicControl::Dispatch(m);
}

} // namespace qv

namespace qv {

// [SECTION] published -----------------------------------------------------------------------------
void TQvImageButton::DescribeClass(rtl::TClassBuilder<TQvImageButton>& c)
{
    using B = TQvImageButton;
    auto picture = [&c](const char16_t* name, vcl::TPicture* (B::*get)() const) {
        // Assigning copies the content into the existing picture object, so the change handler
        // installed by the constructor stays attached and runs.
        c.Property(name, get, [get](B& o, vcl::TPicture* v) { (o.*get)()->Assign(v); });
    };
    // A value equal to its default is left out of the form file and is not set on loading. Each
    // default must therefore match the field's initial value, or the setting is lost on the way.
    c.Property(u"HoverEffect", &B::HoverEffect, &B::SetHoverEffect).Default(ibeNone);
    c.Property(u"Busy", &B::Busy, &B::SetBusy).Default(false);
    picture(u"ImageBusy", &B::ImageBusy);
    c.Property(u"Caption", &B::Caption, &B::SetCaption).Stored([](B& o) { return !o.Caption().empty(); });
    c.Property(u"ButtonCaptionAlignment", &B::ButtonCaptionAlignment, &B::SetButtonCaptionAlignment).Default(vcl::taCenter);
    picture(u"UpDownIcon", &B::UpDownIcon);
    picture(u"UpHoverIcon", &B::UpHoverIcon);
    picture(u"UpNormalIcon", &B::UpNormalIcon);
    picture(u"UpSelectedIcon", &B::UpSelectedIcon);
    picture(u"ImageDown", &B::ImageDown);
    picture(u"ImageNormal", &B::ImageNormal);
    picture(u"ImageDisabled", &B::ImageDisabled);
    picture(u"ImageOver", &B::ImageOver);
    picture(u"ImageSelected", &B::ImageSelected);
    picture(u"DnHoverIcon", &B::DnHoverIcon);
    picture(u"DnDownIcon", &B::DnDownIcon);
    picture(u"DnNormalIcon", &B::DnNormalIcon);
    picture(u"DnSelectedIcon", &B::DnSelectedIcon);
    c.Property(u"TextOffset", &B::TextOffset, &B::SetTextOffset).Default(20);
    c.Property(u"IconOffset", &B::IconOffset, &B::SetIconOffset).Default(10);
    c.Property(u"ShowCheckBox", &B::ShowCheckBox, &B::SetShowCheckBox).Default(false);
    c.Property(u"Checked", &B::Checked, &B::SetChecked).Default(false);
    // Checked already covers the two plain states, so CheckState is written only for a grayed box,
    // which a boolean cannot express.
    c.Property(u"CheckState", &B::CheckState, &B::SetCheckState)
        .Default(vcl::cbUnchecked)
        .Stored([](B& o) { return o.CheckState() == vcl::cbGrayed; });
    picture(u"CheckBoxNormalImage", &B::CheckBoxNormalImage);
    picture(u"CheckBoxCheckedImage", &B::CheckBoxCheckedImage);
    picture(u"CheckBoxGrayedImage", &B::CheckBoxGrayedImage);
    picture(u"CheckBoxCheckedGrayedImage", &B::CheckBoxCheckedGrayedImage);
    c.Property(u"CheckBoxOffset", &B::CheckBoxOffset, &B::SetCheckBoxOffset).Default(10);
    c.Event(u"CheckBoxOnClick", &B::CheckBoxOnClick);
    c.Property(u"Expand", &B::Expand, &B::SetExpand).Default(false);
    picture(u"ExpandImage", &B::ExpandImage);
    c.Property(u"IconVisible", &B::IconVisible, &B::SetIconVisible).Default(true);
    c.Property(u"SubCaption", &B::SubCaption, &B::SetSubCaption);
    c.Property(u"SubCaptionOffset", &B::SubCaptionOffset, &B::SetSubCaptionOffset).Default(50);
    c.Property(u"SubCaptionFont", &B::SubCaptionFont, &B::SetSubCaptionFont).Stored(false);
    c.Property(u"SubCaptionData", &B::SubCaptionData, &B::SetSubCaptionData);
    c.Property(u"SubCaptionDataFont", &B::SubCaptionDataFont, &B::SetSubCaptionDataFont).Stored(false);
    c.Property(u"TextTopOffset", &B::TextTopOffset, &B::SetTextTopOffset).Default(0);
    c.Property(u"IconAlign", &B::IconAlign, &B::SetIconAlign).Default(vcl::taRightJustify);
    c.Property(u"ImageOption", &B::ImageOption, &B::SetImageOption);
    picture(u"DnDisableIcon", &B::DnDisableIcon);
    picture(u"UpDisableIcon", &B::UpDisableIcon);
    c.Property(u"WordWrap", &B::WordWrap, &B::SetWordWrap).Default(false);
    c.Event(u"IconOnClick", &B::IconOnClick);
    c.Property(u"FontHoverColor", &B::FontHoverColor, &B::SetFontHoverColor).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"FontDisabledColor", &B::FontDisabledColor, &B::SetFontDisabledColor)
        .TypeName(u"TColor")
        .Default(vcl::cl3DDkShadow);
    c.Property(u"FontSelectedColor", &B::FontSelectedColor, &B::SetFontSelectedColor)
        .TypeName(u"TColor")
        .Default(vcl::clDefault);
    c.Property(u"FontDownColor", &B::FontDownColor, &B::SetFontDownColor).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"FontCheckedColor", &B::FontCheckedColor, &B::SetFontCheckedColor)
        .TypeName(u"TColor")
        .Default(vcl::clDefault);
    c.Property(u"TextLeftMargin", &B::TextLeftMargin, &B::SetTextLeftMargin).Default(0);
    picture(u"ImageRange", &B::ImageRange);
    c.Event(u"OnPaintImage", &B::OnPaintImage);
    c.Event(u"OnCaptionChanged", &B::OnCaptionChanged);
    c.Property(u"AutoSizeByText", &B::AutoSizeByText, &B::SetAutoSizeByText).Default(false);
    c.Property(u"CheckBoxOffsetY", &B::CheckBoxOffsetY, &B::SetCheckBoxOffsetY).Default(0);
    c.Property(u"CheckBoxAlignY", &B::CheckBoxAlignY, &B::SetCheckBoxAlignY).Default(vcl::taVerticalCenter);
    c.Property(u"CheckBoxAlignX", &B::CheckBoxAlignX, &B::SetCheckBoxAlignX).Default(vcl::taLeftJustify);
    c.Property(u"CheckBoxFullClick", &B::CheckBoxFullClick, &B::SetCheckBoxFullClick).Default(true);
    c.Event(u"OnPaintEnd", &B::OnPaintEnd);
    c.Property(u"IconAlignY", &B::IconAlignY, &B::SetIconAlignY).Default(vcl::taVerticalCenter);
    c.Property(u"IconOffsetY", &B::IconOffsetY, &B::SetIconOffsetY).Default(0);
    c.Property(u"TextWarpAlign", &B::TextWarpAlign, &B::SetTextWarpAlign).Default(vcl::taLeftJustify);
    c.Property(u"TextRightMargin", &B::TextRightMargin, &B::SetTextRightMargin).Default(0);
    c.Property(u"CheckBoxCursor", &B::CheckBoxCursor, &B::SetCheckBoxCursor).TypeName(u"TCursor").Default(0);
    c.Property(u"IconCursor", &B::IconCursor, &B::SetIconCursor).TypeName(u"TCursor").Default(0);
    c.Property(u"IconLockBySelected", &B::IconLockBySelected, &B::SetIconLockBySelected).Default(true);
    c.Property(u"IconFullClick", &B::IconFullClick, &B::SetIconFullClick).Default(false);
    c.Property(u"EllipsisByHeight", &B::EllipsisByHeight, &B::SetEllipsisByHeight).Default(true);
    // The Found properties are results of the text layout. They have no setter and are not stored.
    c.Property(u"FoundTextWordBreak", &B::FoundTextWordBreak).Stored(false);
    c.Property(u"FoundTextEllipsis", &B::FoundTextEllipsis).Stored(false);
    c.Property(u"TextTopMargin", &B::TextTopMargin, &B::SetTextTopMargin).Default(0);
    c.Event(u"OnCheckedChanged", &B::OnCheckedChanged);
    c.Property(u"AutoShowHint", &B::AutoShowHint, &B::SetAutoShowHint).Default(false);
    c.Event(u"OnShowHint", &B::OnShowHint);
    c.Property(u"ShowAccelChar", &B::ShowAccelChar, &B::SetShowAccelChar).Default(false);
    picture(u"CheckBoxHalfCheckedHoverImage", &B::CheckBoxHalfCheckedHoverImage);
    picture(u"CheckBoxCheckedHoverImage", &B::CheckBoxCheckedHoverImage);
    picture(u"CheckBoxUnCheckedHoverImage", &B::CheckBoxUnCheckedHoverImage);
    picture(u"CheckBoxHalfCheckedGrayedImage", &B::CheckBoxHalfCheckedGrayedImage);
    picture(u"CheckBoxHalfCheckedImage", &B::CheckBoxHalfCheckedImage);
    c.Event(u"CheckBoxBeforeClick", &B::CheckBoxBeforeClick);
    c.Property(u"IconAlignYByText", &B::IconAlignYByText, &B::SetIconAlignYByText).Default(false);
    c.Property(u"TextBottomMargin", &B::TextBottomMargin, &B::SetTextBottomMargin).Default(0);
    c.Property(u"TextMaxLine", &B::TextMaxLine, &B::SetTextMaxLine).Default(0);
    c.Property(u"FoundTextDrawLine", &B::FoundTextDrawLine).Stored(false);
    c.Property(u"TextAlignY", &B::TextAlignY, &B::SetTextAlignY).Default(vcl::taVerticalCenter);
    c.Property(u"IconAlignByText", &B::IconAlignByText, &B::SetIconAlignByText).Default(false);
    c.Property(u"CheckBoxAlignXByText", &B::CheckBoxAlignXByText, &B::SetCheckBoxAlignXByText).Default(false);
    c.Property(u"CheckBoxHint", &B::CheckBoxHint, &B::SetCheckBoxHint);
    c.Property(u"IconHint", &B::IconHint, &B::SetIconHint);
    c.Property(u"CheckBoxAlignYByFontLine", &B::CheckBoxAlignYByFontLine, &B::SetCheckBoxAlignYByFontLine)
        .Default(vcl::tlBottom);
    c.Property(u"CheckBoxAlignYByFont", &B::CheckBoxAlignYByFont, &B::SetCheckBoxAlignYByFont).Default(false);
    c.Property(u"AutoHideText", &B::AutoHideText, &B::SetAutoHideText).Default(false);
    c.Event(u"OnVisibleChanging", &B::OnVisibleChanging);
    c.Property(u"TextAlignCenterIgnoreIcon", &B::TextAlignCenterIgnoreIcon, &B::SetTextAlignCenterIgnoreIcon)
        .Default(false);
    c.Property(u"FontAntialiased", &B::FontAntialiased, &B::SetFontAntialiased).Stored(false);
    // A second name for OnMouseLeave: both read and write the same event. It is not stored, so a
    // handler is not written under this name.
    c.Property(u"OnMouseExit", [](B& o) { return o.OnMouseLeave; }, [](B& o, const rtl::TNotifyEvent& v) { o.OnMouseLeave = v; })
        .Stored(false);
    c.Property(u"AutoSize", &B::AutoSize, &B::SetAutoSize).Default(false);
    PublishAllSkin(c);
}

// Registration lets the form reader find the class by its name.
void RegisterButtonClasses() { rtl::RegisterClasses<TQvImageButton>(); }

} // namespace qv
