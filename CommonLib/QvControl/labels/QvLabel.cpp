#include "CommonLib/QvControl/labels/QvLabel.h"

#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/labels/LabelText.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/win/gdi/DrawTextLayout.h"
#include "platform/win/gdi/Gdi.h"

#include <cstdlib>

namespace qv {

using namespace win;
using vcl::TCanvas;
using vcl::TMessage;

int CanvasLineHeight(TCanvas* Canvas)
{
    if (!Canvas) return 1;
    int h = 0;
    try {
        h = Canvas->TextHeight(LineHeightProbe);
        if (h == 0) {
            TEXTMETRICW tm{};
            if (GetTextMetricsW(Canvas->Handle(), &tm)) h = tm.tmHeight;
            else h = std::abs(Canvas->Font()->Height()) + 3;
        }
    } catch (const rtl::Exception&) {
        h = std::abs(Canvas->Font()->Height()) + 3;
    }
    return std::max(h, 1);
}

namespace {

constexpr UINT EllipsisFlags[] = {0, DT_PATH_ELLIPSIS, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS | DT_END_ELLIPSIS};

bool fontGlows(TCanvas* Canvas)
{
    if (auto* f = dynamic_cast<TCanvasFont*>(Canvas->Font())) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    if (auto* f = dynamic_cast<TQvFont*>(Canvas->Font())) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    return false;
}

} // namespace

// [SECTION] construction --------------------------------------------------------------------------
TQvCustomLabel::TQvCustomLabel(rtl::TComponent* AOwner)
    : TQvGraphicControl(AOwner), FTextBorder(new TDesignRect()), FBackground(new vcl::TPicture()),
      FBackgroundOption(new TDesignRect())
{
    if (vcl::TSizeConstraints* c = Constraints()) {
        FOldConstraintsChange = c->OnChange;
        c->OnChange = rtl::Bind<&TQvCustomLabel::constraintsChanged>(this);
    }
    FBackground->OnChange = rtl::Bind<&TQvCustomLabel::backgroundChanged>(this);
    FBackgroundOption->OnChange = rtl::Bind<&TQvCustomLabel::backgroundChanged>(this);
    FBackgroundOption->OwnerOfHandler = this;
    FTextBorder->OnChange = rtl::Bind<&TQvCustomLabel::textBorderChanged>(this);
    FTextBorder->OwnerOfHandler = this;
    vcl::TControlStyle style = ControlStyle();
    style.Exclude(vcl::csSetCaption);
    style.Include(vcl::csReplicatable);
    style.Exclude(vcl::csOpaque);
    SetControlStyle(style);
    m_width = 65;
    m_height = 17;
    m_autoSize = true;
}

TQvCustomLabel::~TQvCustomLabel()
{
    delete FTextBorder;
    delete FBackgroundOption;
    delete FBackground;
}

// [SECTION] properties ----------------------------------------------------------------------------
void TQvCustomLabel::SetCaption(const String& Value)
{
    if (Value == FCaption) return;
    FCaption = Value;
    Perform(CM_TEXTCHANGED, 0, -1);
}

void TQvCustomLabel::SetAlignment(TAlignment Value)
{
    if (Value == FAlignment) return;
    FAlignment = Value;
    Invalidate();
}

void TQvCustomLabel::SetLayout(TTextLayout Value)
{
    if (Value == FLayout) return;
    FLayout = Value;
    Invalidate();
}

void TQvCustomLabel::SetShowAccelChar(bool Value)
{
    if (Value == FShowAccelChar) return;
    FShowAccelChar = Value;
    Invalidate();
}

void TQvCustomLabel::SetGlowSize(int Value)
{
    if (Value == FGlowSize) return;
    FGlowSize = Value;
    Invalidate();
}

void TQvCustomLabel::SetFontDisabledColor(vcl::TColor Value)
{
    if (Value == FFontDisabledColor) return;
    FFontDisabledColor = Value;
    Invalidate();
}

void TQvCustomLabel::SetWordWrap(bool Value)
{
    if (Value == FWordWrap) return;
    FWordWrap = Value;
    AdjustBounds();
    Invalidate();
}

void TQvCustomLabel::SetWrapChar(bool Value)
{
    if (Value == FWrapChar) return;
    FWrapChar = Value;
    AdjustBounds();
    Invalidate();
}

void TQvCustomLabel::SetEllipsisPosition(TEllipsisPosition Value)
{
    if (Value == FEllipsisPosition) return;
    FEllipsisPosition = Value;
    AdjustBounds();
    Invalidate();
}

void TQvCustomLabel::SetAutoSize(bool Value)
{
    m_autoSize = Value;
    if (Value) AdjustBounds();
}

void TQvCustomLabel::SetTransparent(bool Value)
{
    FTransparent = Value;
    UpdateOpaque();
    Invalidate();
}

void TQvCustomLabel::UpdateOpaque()
{
    TQvSkinClass* skin = AllSkin();
    const bool opaque = !FTransparent && ColorAlpha(Color()) == 255 &&
                        (!skin || (skin->DrawScale() >= 100 && skin->DrawAlpha() == 255));
    vcl::TControlStyle style = ControlStyle();
    if (opaque) style.Include(vcl::csOpaque);
    else style.Exclude(vcl::csOpaque);
    SetControlStyle(style);
}

bool TQvCustomLabel::FontAntialiased() const { return Font() && Font()->Antialiased(); }

void TQvCustomLabel::SetFontAntialiased(bool Value)
{
    if (Font()) Font()->SetAntialiased(Value);
}

void TQvCustomLabel::SetFocusControl(vcl::TWinControl* Value)
{
    if (Value == FFocusControl) return;
    if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
    FFocusControl = Value;
    if (Value) Value->FreeNotification(this);
}

void TQvCustomLabel::SetAutoShowHint(bool Value)
{
    if (Value == FAutoShowHint) return;
    FAutoShowHint = Value;
    SetShowHint(true);
}

void TQvCustomLabel::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TQvGraphicControl::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TQvCustomLabel::SetName(const String& NewName)
{
    const bool follow = !ControlStyle().Contains(vcl::csSetCaption) && !IsLoading() && Name() == FCaption &&
                        !(Owner() && Owner()->IsLoading() && dynamic_cast<vcl::TControl*>(Owner()));
    TQvGraphicControl::SetName(NewName);
    if (follow) SetCaption(NewName);
}

void TQvCustomLabel::Loaded()
{
    TQvGraphicControl::Loaded();
    AdjustBounds();
}

void TQvCustomLabel::AdjustSize()
{
    TQvGraphicControl::AdjustSize();
    if (AutoSize() && !FBoundsAdjusting && !IsLoading() && !ComponentState().Contains(rtl::csReading)) AdjustBounds();
}

// [SECTION] handlers ------------------------------------------------------------------------------
void TQvCustomLabel::constraintsChanged(rtl::TObject* Sender)
{
    const int right = Left() + Width(), bottom = Top() + Height();
    WithFlagSet(FBoundsAdjusting, [&] {
        if (FOldConstraintsChange) FOldConstraintsChange(Sender);
    });
    if (FAlignment == vcl::taRightJustify && Left() + Width() != right) SetLeft(right - Width());
    if (FLayout == vcl::tlBottom && Top() + Height() != bottom) SetTop(bottom - Height());
    AdjustBounds();
}

void TQvCustomLabel::backgroundChanged(rtl::TObject*)
{
    if (FBackgroundOption->ChangeEmpty()) {
        const int w = FBackground->Width() / 3, h = FBackground->Height() / 3;
        FBackgroundOption->SetValue(w, h, w, h);
    }
    if (!IsLoading() && !ComponentState().Contains(rtl::csReading)) Invalidate();
}

void TQvCustomLabel::textBorderChanged(rtl::TObject*)
{
    AdjustBounds();
    Invalidate();
}

void TQvCustomLabel::textChanged(TMessage& m)
{
    if (m.LParam == -1) {
        AdjustBounds();
        Invalidate();
    } else {
        SetCaption(Text());
    }
}

void TQvCustomLabel::dialogChar(TMessage& m)
{
    if (!FFocusControl || !Enabled() || !FShowAccelChar || !vcl::IsAccel(uint16_t(m.WParam), FCaption)) return;
    if (FFocusControl->CanFocus()) {
        FFocusControl->SetFocus();
        m.Result = 1;
    }
}

void TQvCustomLabel::hintShow(TMessage& m)
{
    auto* info = reinterpret_cast<vcl::THintInfo*>(m.LParam);
    if (info && FAutoShowHint) {
        if (!FFoundTextEllipsis) info->HintStr.clear();
        else if (Hint().empty()) info->HintStr = FCaption;
        if (vcl::Application && vcl::Application->OnHint) vcl::Application->OnHint(info->HintControl);
    }
    TQvGraphicControl::Dispatch(m);
    bool canShow = m.Result == 0;
    if (info && OnShowHint) OnShowHint(info->HintStr, canShow, *info);
    m.Result = canShow ? 0 : 1;
}

void TQvCustomLabel::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case CM_TEXTCHANGED:
        TQvGraphicControl::Dispatch(m);
        textChanged(m);
        return;
    case CM_FONTCHANGED:
        TQvGraphicControl::Dispatch(m);
        AdjustBounds();
        return;
    case CM_DIALOGCHAR: dialogChar(m); return;
    case CM_COLORCHANGED:
        TQvGraphicControl::Dispatch(m);
        UpdateOpaque();
        return;
    case CM_MOUSEENTER: {
        TQvGraphicControl::Dispatch(m);
        if (m.LParam != 0) return; // a child's notice passing through
        FMouseEnter = true;
        if (FFontHoverColor != vcl::clDefault && FFontHoverColor != Font()->Color()) Invalidate();
        return;
    }
    case CM_MOUSELEAVE: {
        TQvGraphicControl::Dispatch(m);
        if (m.LParam != 0) return;
        const bool downShown = FMouseLDown && FFontDownColor != vcl::clDefault;
        const bool hoverShown = FMouseEnter && FFontHoverColor != vcl::clDefault;
        FMouseLDown = false;
        FMouseEnter = false;
        if (downShown || hoverShown) Invalidate();
        return;
    }
    case CM_HINTSHOW: hintShow(m); return;
    default: TQvGraphicControl::Dispatch(m); return;
    }
}

void TQvCustomLabel::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (Button == vcl::mbLeft && !FMouseLDown) {
        FMouseLDown = true;
        if (FFontDownColor != vcl::clDefault && FFontDownColor != Font()->Color()) Invalidate();
    }
    TQvGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TQvCustomLabel::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (FMouseLDown) {
        FMouseLDown = false;
        if (FFontDownColor != vcl::clDefault) Invalidate();
    }
    if (FMouseEnter && (X < 0 || Y < 0 || X >= Width() || Y >= Height())) {
        FMouseEnter = false;
        Invalidate();
    }
    TQvGraphicControl::MouseUp(Button, Shift, X, Y);
}

// [SECTION] text ----------------------------------------------------------------------------------
void TQvCustomLabel::DoDrawText(TCanvas* Canvas, RECT& Rect, UINT Flags, bool SkipEllipsis)
{
    String text = GetLabelText();
    const bool measuring = (Flags & DT_CALCRECT) != 0;
    if (measuring && (text.empty() || (FShowAccelChar && text == u"&"))) text += u' ';
    if (text.empty()) return;
    if (!FShowAccelChar) Flags |= DT_NOPREFIX;
    const String orig = text;
    String work = text;
    int lineH = 0;
    auto lineHeight = [&] {
        if (lineH == 0) lineH = CanvasLineHeight(Canvas);
        return lineH;
    };
    Canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    HDC dc = Canvas->Handle();

    const bool ellipsis = !SkipEllipsis && FEllipsisPosition != vcl::epNone;
    if (ellipsis) {
        if (!measuring) FFoundTextEllipsis = true;
        Flags = (Flags & ~UINT(DT_EXPANDTABS)) | EllipsisFlags[FEllipsisPosition];
        if (FWordWrap && (FEllipsisPosition == vcl::epEndEllipsis || FEllipsisPosition == vcl::epWordEllipsis)) {
            // How high the text comes out when drawn into Rect.
            int h = LayoutTextHeight(dc, work, Rect, Flags & ~UINT(DT_NOCLIP | DT_CALCRECT));
            if (h > Rect.bottom - Rect.top) {
                const int n = std::max((Rect.bottom - Rect.top) / lineHeight(), 1);
                h = n * lineHeight();
                Rect.bottom = Rect.top + h;
                if (!FWrapChar) {
                    RECT cut = Rect;
                    cut.bottom = cut.top + h - 1;
                    work = LayoutModifiedText(dc, work, cut, (Flags & ~UINT(DT_CALCRECT)) | DT_MODIFYSTRING);
                }
            }
            if (measuring) {
                DrawLabelText(dc, work, Rect, Flags);
                Rect.bottom = Rect.top + h;
                return;
            }
        }
        text = work;
    }
    RECT r = Rect;

    vcl::TFont* font = Canvas->Font();
    if (Enabled()) {
        if (FMouseLDown && FFontDownColor != vcl::clDefault) font->SetColor(FFontDownColor);
        else if (FMouseEnter && FFontHoverColor != vcl::clDefault) font->SetColor(FFontHoverColor);
    } else {
        font->SetColor(FFontDisabledColor);
    }
    Canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    dc = Canvas->Handle();
    int h;
    if (ellipsis) h = DrawTextModify(dc, text, &Rect, Flags | DT_MODIFYSTRING);
    else h = DrawLabelText(dc, text, Rect, Flags);

    if (FBoundsAdjusting && measuring && (Flags & DT_RIGHT)) {
        const int again = DrawLabelText(dc, text, r, Flags & ~UINT(DT_RIGHT));
        if (again == h) Rect = r;
    }
    FFoundTextDrawLine = h / lineHeight();

    if (measuring) return;
    if (h == 0) {
        FLastTextRect = Rect;
        FLastTextRect.bottom = FLastTextRect.top;
    } else {
        RECT m = Rect;
        DrawLabelText(dc, text, m, Flags | DT_CALCRECT);
        if (Flags & DT_RIGHT) {
            RECT plain = Rect;
            DrawLabelText(dc, text, plain, (Flags | DT_CALCRECT) & ~UINT(DT_RIGHT));
            if (plain.bottom - plain.top == m.bottom - m.top) m = plain;
        }
        const int w = m.right - m.left;
        m.bottom = m.top + std::min(m.bottom - m.top, h);
        if (Flags & DT_RIGHT) m.left = Rect.right - w;
        else if (Flags & DT_CENTER) m.left = Rect.left + ((Rect.right - Rect.left) - w) / 2;
        m.right = m.left + w;
        FLastTextRect = m;
    }
    if (FFoundTextEllipsis) FFoundTextEllipsis = text != orig;
    if (FWordWrap) {
        RECT one = Rect;
        const UINT f = ((Flags | DT_CALCRECT | DT_NOCLIP) & ~UINT(DT_WORDBREAK)) &
                       ~(UINT(DT_PATH_ELLIPSIS) | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_MODIFYSTRING);
        DrawLabelText(dc, orig, one, f);
        FFoundTextWordBreak = (FLastTextRect.bottom - FLastTextRect.top) > (one.bottom - one.top);
    }
}

UINT TQvCustomLabel::LayoutFlags() const
{
    UINT f = FWordWrap ? DT_WORDBREAK : 0;
    if (FWrapChar) f |= DT_EDITCONTROL;
    if (FAlignment == vcl::taRightJustify) f |= DT_RIGHT;
    else if (FAlignment == vcl::taCenter) f |= DT_CENTER;
    return f;
}

void TQvCustomLabel::Paint()
{
    TCanvas* canvas = Canvas();
    RECT r = ClientRect();
    canvas->SetFont(Font());
    if (!FBoundsAdjusting) {
        if (!FTransparent) {
            canvas->Brush()->SetStyle(vcl::bsSolid);
            canvas->Brush()->SetColor(Color());
            canvas->FillRect(r);
        } else if (IsDesigning() && (!FBackground->Graphic() || FBackground->Graphic()->Empty())) {
            canvas->Pen()->SetStyle(vcl::psDash);
            canvas->Pen()->SetMode(vcl::pmNot);
            canvas->Brush()->SetStyle(vcl::bsClear);
            canvas->Rectangle(r);
        }
        if (FBackground->Graphic()) DrawGraphicDesign(canvas, FBackground->Graphic(), r, FBackgroundOption);
        if (OnPaintImage) OnPaintImage(this);
    }
    if (!FTransparent && ColorAlpha(Color()) == 255) {
        canvas->Brush()->SetStyle(vcl::bsSolid);
        canvas->Brush()->SetColor(Color());
    } else {
        canvas->Brush()->SetStyle(vcl::bsClear);
    }
    UINT flags = DT_EXPANDTABS | LayoutFlags();
    const int bl = FTextBorder->Left(), bt = FTextBorder->Top(), br = FTextBorder->Right(), bb = FTextBorder->Bottom();
    if (FLayout == vcl::tlCenter || FLayout == vcl::tlBottom) {
        RECT calc{r.left, r.top, r.right - bl - br, r.bottom - bt - bb};
        DoDrawText(canvas, calc, flags | DT_CALCRECT | DT_NOCLIP, false);
        const int t = calc.bottom - calc.top;
        if (FLayout == vcl::tlBottom) {
            r.top = r.bottom - t;
            OffsetRect(&r, 0, -bb);
        } else {
            r.top += bt;
            r.bottom -= bb;
            OffsetRect(&r, 0, ((r.bottom - r.top) - t) / 2);
            r.bottom = r.top + t;
        }
    } else {
        r.top += bt;
        r.bottom -= bb;
    }
    r.left += bl;
    r.right -= br;
    if (FWrapChar && FEllipsisPosition == vcl::epNone) flags |= DT_NOCLIP;
    if (fontGlows(canvas)) flags |= DT_SHADOWGLOW;
    FFoundTextEllipsis = false;
    FFoundTextWordBreak = false;
    DoDrawText(canvas, r, flags, false);
    if (!FBoundsAdjusting && OnPaintEnd) OnPaintEnd(this);
}

// [SECTION] sizing --------------------------------------------------------------------------------
void TQvCustomLabel::MeasuringPaint(HDC DC)
{
    WithFlagSet(FBoundsAdjusting, [&] { m_canvas->PaintOn(DC, [this] { Paint(); }); });
}

void TQvCustomLabel::AdjustBounds()
{
    if (FBoundsAdjusting || IsDestroying() || IsLoading() || ComponentState().Contains(rtl::csReading)) return;
    if (!AutoSize() && FEllipsisPosition == vcl::epNone && !FWordWrap) return;
    WithMemoryDC([this](HDC dc) { WithFlagSet(FBoundsAdjusting, [&] { adjustBoundsOn(dc); }); });
}

void TQvCustomLabel::adjustBoundsOn(HDC dc)
{
    if (!AutoSize()) {
        MeasuringPaint(dc);
        return;
    }
    TCanvas canvas;
    canvas.SetHandle(dc);
    const int oldRight = Left() + Width();
    vcl::TSizeConstraints* cons = Constraints();
    const bool rightJustified = FAlignment == vcl::taRightJustify;
    if (cons && cons->MaxWidth() > 0 && Width() != cons->MaxWidth()) {
        if (rightJustified) SetBounds(oldRight - cons->MaxWidth(), Top(), cons->MaxWidth(), Height());
        else SetWidth(cons->MaxWidth());
    }
    const int bl = FTextBorder->Left(), bt = FTextBorder->Top(), br = FTextBorder->Right(), bb = FTextBorder->Bottom();
    RECT r{0, 0, ClientWidth() - bl - br, ClientHeight() - bt - bb};
    canvas.SetFont(Font());
    const UINT flags = (FWordWrap ? UINT(DT_WORDBREAK) : 0) | DT_CALCRECT | DT_EXPANDTABS |
                       (FWrapChar ? UINT(DT_EDITCONTROL) : 0) |
                       (FAlignment == vcl::taRightJustify ? UINT(DT_RIGHT)
                                                          : FAlignment == vcl::taCenter ? UINT(DT_CENTER) : 0);
    for (int pass = 1; pass <= 2; ++pass) {
        RECT measured = r;
        DoDrawText(&canvas, measured, flags, pass == 1);
        const int textW = measured.right - measured.left, textH = measured.bottom - measured.top;
        const int minW = cons ? cons->MinWidth() : 0, maxW = cons ? cons->MaxWidth() : 0;
        const int minH = cons ? cons->MinHeight() : 0, maxH = cons ? cons->MaxHeight() : 0;
        int x = Left();
        const int wanted = textW + bl + br;
        if (rightJustified && !(Width() > 0 && minW == Width() && maxW == Width())) {
            int newW = wanted;
            if (minW > 0 && wanted < minW) newW = minW;
            else if (maxW > 0 && wanted > maxW) newW = maxW;
            x += Width() - newW;
        }
        int y = Top();
        int l = textH;
        if (minH > 0 && l < minH) l = minH;
        if (maxH > 0 && l > maxH) l = maxH;
        if (FLayout == vcl::tlCenter) {
            y += (Height() - l - bt - bb) / 2;
        } else if (FLayout == vcl::tlBottom && !(Height() > 0 && minH == Height() && maxH == Height())) {
            y += Height() - (l + bt + bb);
        }
        SetBounds(x, y, wanted, textH + bt + bb);
        if (rightJustified && Left() + Width() != oldRight) SetLeft(oldRight - Width());
        // A second pass only when the constraints gave another size than the text asked for.
        const RECT now{0, 0, ClientWidth() - bl - br, ClientHeight() - bt - bb};
        if (pass == 2 || FEllipsisPosition == vcl::epNone) break;
        if (now.right == textW && now.bottom == textH) break;
        r = now;
    }
    canvas.SetHandle(nullptr);
    if (FEllipsisPosition != vcl::epNone || FWordWrap) MeasuringPaint(dc);
}

void TQvCustomLabel::Resize()
{
    if (IsDestroying()) return;
    if (IsLoading() || ComponentState().Contains(rtl::csReading) || FBoundsAdjusting) {
        TQvGraphicControl::Resize();
        return;
    }
    if (AutoSize() || FEllipsisPosition != vcl::epNone || FWordWrap) {
        // Without a memory DC the results stay as they were; the resize itself still goes on.
        WithMemoryDC([this](HDC dc) { MeasuringPaint(dc); });
    }
    TQvGraphicControl::Resize();
}

// [SECTION] published -----------------------------------------------------------------------------
void TQvCustomLabel::DescribeClass(rtl::TClassBuilder<TQvCustomLabel>& c)
{
    c.Event(u"OnPaintImage", &TQvCustomLabel::OnPaintImage);
    c.Event(u"OnPaintEnd", &TQvCustomLabel::OnPaintEnd);
    c.Property(u"FoundTextEllipsis", &TQvCustomLabel::FoundTextEllipsis).Stored(false);
    c.Property(u"FoundTextWordBreak", &TQvCustomLabel::FoundTextWordBreak).Stored(false);
    c.Property(u"FoundTextDrawLine", &TQvCustomLabel::FoundTextDrawLine).Stored(false);
}

void TQvLabel::DescribeClass(rtl::TClassBuilder<TQvLabel>& c)
{
    using L = TQvCustomLabel;
    c.Property(u"Alignment", &L::Alignment, &L::SetAlignment).Default(vcl::taLeftJustify);
    c.Property(u"AutoSize", &L::AutoSize, &L::SetAutoSize).Default(true);
    c.Property(u"BkgNormal", &L::BkgNormal, &L::SetBkgNormal);
    c.Property(u"BkgOption", &L::BkgOption, &L::SetBkgOption);
    c.Property(u"Caption", [](TQvLabel& o) { return o.Caption(); }, [](TQvLabel& o, const String& v) { o.SetCaption(v); })
        .Stored([](TQvLabel& o) { return !o.Caption().empty(); });
    c.Property(u"EllipsisPosition", &L::EllipsisPosition, &L::SetEllipsisPosition).Default(vcl::epNone);
    c.Property(u"FocusControl", &L::FocusControl, &L::SetFocusControl);
    c.Property(u"FontHoverColor", &L::FontHoverColor, &L::SetFontHoverColor).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"FontDownColor", &L::FontDownColor, &L::SetFontDownColor).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"FontDisabledColor", &L::FontDisabledColor, &L::SetFontDisabledColor)
        .TypeName(u"TColor")
        .Default(vcl::clGrayText);
    c.Property(u"FontAntialiased", &L::FontAntialiased, &L::SetFontAntialiased).Stored(false);
    c.Property(u"GlowSize", &L::GlowSize, &L::SetGlowSize).Default(0);
    c.Property(u"ShowAccelChar", &L::ShowAccelChar, &L::SetShowAccelChar).Default(false);
    c.Property(u"AutoShowHint", &L::AutoShowHint, &L::SetAutoShowHint).Default(false);
    c.Property(u"Transparent", &L::Transparent, &L::SetTransparent).Default(true);
    c.Property(u"Layout", &L::Layout, &L::SetLayout).Default(vcl::tlTop);
    c.Property(u"WordWrap", &L::WordWrap, &L::SetWordWrap).Default(false);
    c.Property(u"WrapChar", &L::WrapChar, &L::SetWrapChar).Default(true);
    c.Property(u"TextBorder", &L::TextBorder, &L::SetTextBorder);
    c.Event(u"OnShowHint", &L::OnShowHint);
}

void RegisterLabelClasses() { rtl::RegisterClasses<TQvLabel>(); }

} // namespace qv
