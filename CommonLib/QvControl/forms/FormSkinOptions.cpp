#include "CommonLib/QvControl/forms/FormSkinOptions.h"

#include "CommonLib/QvControl/forms/FormSkin.h"

namespace qv {

// [SECTION] the common rule --------------------------------------------------------------------
rtl::TPersistent* TQvFormSkinOption::GetOwner() const { return FOwner; }

void TQvFormSkinOption::Changed()
{
    if (!FOwner) {
        if (m_silentWithoutOwner) return;
    } else if (FOwner->IsLoading()) {
        return;
    }
    if (OnChange) OnChange(this);
}

// [SECTION] TEllipseSize -------------------------------------------------------------------------
void TEllipseSize::DescribeClass(rtl::TClassBuilder<TEllipseSize>& c)
{
    c.Property(u"Ellipse", &TEllipseSize::Ellipse, &TEllipseSize::SetEllipse).Default(true);
    c.Property(u"Width", &TEllipseSize::Width, &TEllipseSize::SetWidth).Default(0);
    c.Property(u"Height", &TEllipseSize::Height, &TEllipseSize::SetHeight).Default(0);
}

void TEllipseSize::Assign(rtl::TPersistent* Source)
{
    auto* o = dynamic_cast<TEllipseSize*>(Source);
    if (!o) return TQvFormSkinOption::Assign(Source);
    FEllipse = o->FEllipse;
    FWidth = o->FWidth;
    FHeight = o->FHeight;
    Changed();
}

void TEllipseSize::SetSize(int AWidth, int AHeight)
{
    if (AWidth == FWidth && AHeight == FHeight) return;
    FWidth = AWidth;
    FHeight = AHeight;
    Changed();
}

// [SECTION] TBorderLines -------------------------------------------------------------------------
void TBorderLines::DescribeClass(rtl::TClassBuilder<TBorderLines>& c)
{
    c.Property(u"Enabled", &TBorderLines::Enabled, &TBorderLines::SetEnabled).Default(false);
    c.Property(u"Color", &TBorderLines::Color, &TBorderLines::SetColor).Default(vcl::clWindowFrame);
    c.Property(u"Width", &TBorderLines::Width, &TBorderLines::SetWidth).Default(1);
    c.Property(u"Left", [](TBorderLines& b) { return b.Side(0); }, [](TBorderLines& b, bool v) { b.SetSide(0, v); }).Default(true);
    c.Property(u"Right", [](TBorderLines& b) { return b.Side(1); }, [](TBorderLines& b, bool v) { b.SetSide(1, v); }).Default(true);
    c.Property(u"Top", [](TBorderLines& b) { return b.Side(2); }, [](TBorderLines& b, bool v) { b.SetSide(2, v); }).Default(true);
    c.Property(u"Bottom", [](TBorderLines& b) { return b.Side(3); }, [](TBorderLines& b, bool v) { b.SetSide(3, v); }).Default(true);
}

void TBorderLines::Assign(rtl::TPersistent* Source)
{
    auto* o = dynamic_cast<TBorderLines*>(Source);
    if (!o) return TQvFormSkinOption::Assign(Source);
    FEnabled = o->FEnabled;
    FColor = o->FColor;
    FWidth = o->FWidth;
    FLeft = o->FLeft;
    FRight = o->FRight;
    FTop = o->FTop;
    FBottom = o->FBottom;
    Changed();
}

bool TBorderLines::Side(int Index) const
{
    switch (Index) {
    case 0: return FLeft;
    case 1: return FRight;
    case 2: return FTop;
    case 3: return FBottom;
    default: return false;
    }
}

void TBorderLines::SetSide(int Index, bool Value)
{
    switch (Index) {
    case 0: Set(FLeft, Value); break;
    case 1: Set(FRight, Value); break;
    case 2: Set(FTop, Value); break;
    case 3: Set(FBottom, Value); break;
    default: break;
    }
}

// [SECTION] TShadowFrame -------------------------------------------------------------------------
TShadowFrame::TShadowFrame(TQvFormSkin* AOwner) : TQvFormSkinOption(AOwner, true) { Check(true); }

void TShadowFrame::DescribeClass(rtl::TClassBuilder<TShadowFrame>& c)
{
    c.Property(u"Enabled", &TShadowFrame::Enabled, &TShadowFrame::SetEnabled).Default(false);
    c.Property(u"Left", [](TShadowFrame& f) { return f.Margin(0); }, [](TShadowFrame& f, int v) { f.SetMargin(0, v); }).Default(0);
    c.Property(u"Right", [](TShadowFrame& f) { return f.Margin(1); }, [](TShadowFrame& f, int v) { f.SetMargin(1, v); }).Default(0);
    c.Property(u"Top", [](TShadowFrame& f) { return f.Margin(2); }, [](TShadowFrame& f, int v) { f.SetMargin(2, v); }).Default(0);
    c.Property(u"Bottom", [](TShadowFrame& f) { return f.Margin(3); }, [](TShadowFrame& f, int v) { f.SetMargin(3, v); }).Default(0);
    c.Property(u"Width", [](TShadowFrame& f) { return f.Width(); }).Default(0);
    c.Property(u"Height", [](TShadowFrame& f) { return f.Height(); }).Default(0);
}

void TShadowFrame::Assign(rtl::TPersistent* Source)
{
    if (auto* o = dynamic_cast<TShadowFrame*>(Source)) {
        FEnabled = o->FEnabled;
        FLeft = o->FLeft;
        FRight = o->FRight;
        FTop = o->FTop;
        FBottom = o->FBottom;
        Changed();
        return;
    }
    if (auto* b = dynamic_cast<TQvFormSkinBkgOpt*>(Source)) {
        FLeft = b->Left() + b->PadLeft();
        FRight = b->Right() + b->PadRight();
        FTop = b->Top() + b->PadTop();
        FBottom = b->Bottom() + b->PadBottom();
        Changed();
        return;
    }
    if (auto* d = dynamic_cast<TDesignRect*>(Source)) {
        FLeft = d->Left();
        FRight = d->Right();
        FTop = d->Top();
        FBottom = d->Bottom();
        Changed();
        return;
    }
    TQvFormSkinOption::Assign(Source);
}

void TShadowFrame::SetEnabled(bool v)
{
    if (v == FEnabled) return;
    FEnabled = v;
    // switching the shadow on at design time makes the form borderless
    if (v && FOwner && FOwner->IsDesigning() && !FOwner->IsLoading() && !FOwner->ComponentState().Contains(rtl::csReading))
        if (vcl::TCustomForm* f = FOwner->OwnerForm()) f->SetBorderStyle(vcl::bsNone);
    Changed();
}

int TShadowFrame::Margin(int Index) const
{
    switch (Index) {
    case 0: return FLeft;
    case 1: return FRight;
    case 2: return FTop;
    case 3: return FBottom;
    default: return 0;
    }
}

void TShadowFrame::SetMargin(int Index, int Value)
{
    switch (Index) {
    case 0: Set(FLeft, Value); break;
    case 1: Set(FRight, Value); break;
    case 2: Set(FTop, Value); break;
    case 3: Set(FBottom, Value); break;
    default: break;
    }
}

bool TShadowFrame::Check(bool CheckDwm)
{
    if (CheckDwm) {
        win::BOOL on = win::FALSE;
        FDwmReady = win::DwmIsCompositionEnabled(&on) == 0 && on;
    }
    return FEnabled && FDwmReady;
}

bool TShadowFrame::PtTest(int X, int Y)
{
    if (!Check(false) || !FOwner || !FOwner->OwnerControl()) return false;
    const win::RECT b = FOwner->OwnerControl()->BoundsRect();
    const auto in = [&](const win::RECT& r) { return X >= r.left && Y >= r.top && X < r.right && Y < r.bottom; };
    const win::RECT inner{b.left + FLeft, b.top + FTop, b.right - FRight, b.bottom - FBottom};
    return in(b) && !in(inner);
}

win::RECT TShadowFrame::GetClipRect()
{
    if (!Check(false)) return win::RECT{};
    return win::RECT{FLeft, FTop, FRight, FBottom};
}

// [SECTION] TPicOption -----------------------------------------------------------------------------
void TPicOption::DescribeClass(rtl::TClassBuilder<TPicOption>& c)
{
    c.Property(u"Opacity", [](TPicOption& o) { return int(o.Opacity()); }, [](TPicOption& o, int v) { o.SetOpacity(uint8_t(v)); }).Default(255);
    c.Property(u"PadLeft", [](TPicOption& o) { return o.Pad(0); }, [](TPicOption& o, int v) { o.SetPad(0, v); }).Default(1);
    c.Property(u"PadTop", [](TPicOption& o) { return o.Pad(1); }, [](TPicOption& o, int v) { o.SetPad(1, v); }).Default(1);
    c.Property(u"PadRight", [](TPicOption& o) { return o.Pad(2); }, [](TPicOption& o, int v) { o.SetPad(2, v); }).Default(1);
    c.Property(u"PadBottom", [](TPicOption& o) { return o.Pad(3); }, [](TPicOption& o, int v) { o.SetPad(3, v); }).Default(1);
}

void TPicOption::Assign(rtl::TPersistent* Source)
{
    auto* o = dynamic_cast<TPicOption*>(Source);
    if (!o) return TQvFormSkinOption::Assign(Source);
    FOpacity = o->FOpacity;
    FPadLeft = o->FPadLeft;
    FPadTop = o->FPadTop;
    FPadRight = o->FPadRight;
    FPadBottom = o->FPadBottom;
    Changed();
}

int TPicOption::Pad(int Index) const
{
    switch (Index) {
    case 0: return FPadLeft;
    case 1: return FPadTop;
    case 2: return FPadRight;
    case 3: return FPadBottom;
    default: return 0;
    }
}

void TPicOption::SetPad(int Index, int Value)
{
    switch (Index) {
    case 0: Set(FPadLeft, Value); break;
    case 1: Set(FPadTop, Value); break;
    case 2: Set(FPadRight, Value); break;
    case 3: Set(FPadBottom, Value); break;
    default: break;
    }
}

// [SECTION] TQvFormSkinBkgOpt ----------------------------------------------------------------------
void TQvFormSkinBkgOpt::DescribeClass(rtl::TClassBuilder<TQvFormSkinBkgOpt>& c)
{
    c.Property(u"PadLeft", [](TQvFormSkinBkgOpt& o) { return o.Pad(0); }, [](TQvFormSkinBkgOpt& o, int v) { o.SetPad(0, v); }).Default(0);
    c.Property(u"PadTop", [](TQvFormSkinBkgOpt& o) { return o.Pad(1); }, [](TQvFormSkinBkgOpt& o, int v) { o.SetPad(1, v); }).Default(0);
    c.Property(u"PadRight", [](TQvFormSkinBkgOpt& o) { return o.Pad(2); }, [](TQvFormSkinBkgOpt& o, int v) { o.SetPad(2, v); }).Default(0);
    c.Property(u"PadBottom", [](TQvFormSkinBkgOpt& o) { return o.Pad(3); }, [](TQvFormSkinBkgOpt& o, int v) { o.SetPad(3, v); }).Default(0);
}

void TQvFormSkinBkgOpt::Assign(rtl::TPersistent* Source)
{
    if (auto* o = dynamic_cast<TQvFormSkinBkgOpt*>(Source)) {
        FPadLeft = o->FPadLeft;
        FPadTop = o->FPadTop;
        FPadRight = o->FPadRight;
        FPadBottom = o->FPadBottom;
        Changed();
    }
    TDesignRect::Assign(Source);
}

int TQvFormSkinBkgOpt::Pad(int Index) const
{
    switch (Index) {
    case 0: return FPadLeft;
    case 1: return FPadTop;
    case 2: return FPadRight;
    case 3: return FPadBottom;
    default: return 0;
    }
}

void TQvFormSkinBkgOpt::SetPad(int Index, int Value)
{
    int* f = Index == 0 ? &FPadLeft : Index == 1 ? &FPadTop : Index == 2 ? &FPadRight : Index == 3 ? &FPadBottom : nullptr;
    if (!f || *f == Value) return;
    *f = Value;
    Changed();
}

} // namespace qv
