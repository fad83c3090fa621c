/*
 * Holds the settings of a form skin: corner ellipse, border lines, shadow margins, picture opacity
 * and padding. DescribeClass publishes them as properties, setters store a value, and Changed
 * decides whether OnChange hears of it. Values with four sides sit in arrays reached by index
 * through shared helpers that tolerate a bad index. TShadowFrame also answers hit-test and margin
 * queries, which rely on a desktop composition state cached by the last Check(true).
 */
#include "CommonLib/QvControl/forms/FormSkinOptions.h"

#include "CommonLib/QvControl/forms/FormSkin.h"

namespace qv {

namespace {

// The side Index of four sides (nil for a bad index).
template <class T>
T* Indexed(std::array<T, 4>& sides, int Index)
{
    // The null result lets a setter ignore a bad index instead of writing past the array.
    return Index >= 0 && Index < 4 ? &sides[size_t(Index)] : nullptr;
}
template <class T>
T IndexedOr(const std::array<T, 4>& sides, int Index, T Default)
{
    return Index >= 0 && Index < 4 ? sides[size_t(Index)] : Default;
}

// Four published properties, one a side, read and written through the class's indexed accessors.
template <class C, class V>
void SideProperties(rtl::TClassBuilder<C>& c, const std::array<const char16_t*, 4>& names, V (C::*get)(int) const,
                    void (C::*set)(int, V), V Default)
{
    // The index is captured by value, because the lambdas outlive the loop and each must keep its
    // own side.
    for (int i = 0; i < 4; ++i)
        c.Property(names[size_t(i)], [get, i](C& o) { return (o.*get)(i); }, [set, i](C& o, V v) { (o.*set)(i, v); }).Default(Default);
}

// The position in the table is the index passed to the accessors, and the two tables differ: index
// 1 is Right for sides and margins but Top for pads. Reordering a table would tie its names to the
// wrong array slots.
constexpr std::array<const char16_t*, 4> kSideNames{u"Left", u"Right", u"Top", u"Bottom"};
constexpr std::array<const char16_t*, 4> kPadNames{u"PadLeft", u"PadTop", u"PadRight", u"PadBottom"};

} // namespace

// [SECTION] the common rule --------------------------------------------------------------------
rtl::TPersistent* TQvFormSkinOption::GetOwner() const { return FOwner; }

// Without an owner, OnChange still fires unless m_silentWithoutOwner is set.
void TQvFormSkinOption::Changed()
{
    if (!FOwner) {
        if (m_silentWithoutOwner) return;
    } else if (FOwner->IsLoading()) {
        // Values streamed in with the form stay quiet here; the skin applies itself once, in
        // Loaded.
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
    const bool same = AssignFrom<TEllipseSize>(Source, [this](const TEllipseSize& o) {
        FEllipse = o.FEllipse;
        FWidth = o.FWidth;
        FHeight = o.FHeight;
    });
    if (!same) TQvFormSkinOption::Assign(Source);
}

// Stores both dimensions before notifying, so a listener gets one change and never sees a new
// width beside an old height.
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
    SideProperties(c, kSideNames, &TBorderLines::Side, &TBorderLines::SetSide, true);
}

void TBorderLines::Assign(rtl::TPersistent* Source)
{
    const bool same = AssignFrom<TBorderLines>(Source, [this](const TBorderLines& o) {
        FEnabled = o.FEnabled;
        FColor = o.FColor;
        FWidth = o.FWidth;
        FSides = o.FSides;
    });
    if (!same) TQvFormSkinOption::Assign(Source);
}

bool TBorderLines::Side(int Index) const { return IndexedOr(FSides, Index, false); }

void TBorderLines::SetSide(int Index, bool Value)
{
    if (bool* f = Indexed(FSides, Index)) Set(*f, Value);
}

// [SECTION] TShadowFrame -------------------------------------------------------------------------
TShadowFrame::TShadowFrame(TQvFormSkin* AOwner) : TQvFormSkinOption(AOwner, true) { Check(true); }

// Width and Height get no setter, so they are read-only.
void TShadowFrame::DescribeClass(rtl::TClassBuilder<TShadowFrame>& c)
{
    c.Property(u"Enabled", &TShadowFrame::Enabled, &TShadowFrame::SetEnabled).Default(false);
    SideProperties(c, kSideNames, &TShadowFrame::Margin, &TShadowFrame::SetMargin, 0);
    c.Property(u"Width", [](TShadowFrame& f) { return f.Width(); }).Default(0);
    c.Property(u"Height", [](TShadowFrame& f) { return f.Height(); }).Default(0);
}

void TShadowFrame::Assign(rtl::TPersistent* Source)
{
    // The sources are tried in turn and the first match ends the chain. TQvFormSkinBkgOpt must
    // come before its base TDesignRect, or its pads would be lost. Only another TShadowFrame also
    // passes on FEnabled.
    const bool taken = AssignFrom<TShadowFrame>(Source, [this](const TShadowFrame& o) {
        FEnabled = o.FEnabled;
        FMargins = o.FMargins;
    }) || AssignFrom<TQvFormSkinBkgOpt>(Source, [this](const TQvFormSkinBkgOpt& b) {
        // Each margin is the fixed edge plus its pad, in left, right, top, bottom order: Left 10
        // with PadLeft 3 gives a left margin of 13.
        FMargins = {b.Left() + b.PadLeft(), b.Right() + b.PadRight(), b.Top() + b.PadTop(), b.Bottom() + b.PadBottom()};
    }) || AssignFrom<TDesignRect>(Source, [this](const TDesignRect& d) { FMargins = {d.Left(), d.Right(), d.Top(), d.Bottom()}; });
    if (!taken) TQvFormSkinOption::Assign(Source);
}

void TShadowFrame::SetEnabled(bool v)
{
    if (v == FEnabled) return;
    // Stored before the notification, so that OnChange handlers already read the new state.
    FEnabled = v;
    // switching the shadow on at design time makes the form borderless
    if (v && FOwner && FOwner->IsDesigning() && !FOwner->IsLoading() && !FOwner->ComponentState().Contains(rtl::csReading))
        if (vcl::TCustomForm* f = FOwner->OwnerForm()) f->SetBorderStyle(vcl::bsNone);
    Changed();
}

int TShadowFrame::Margin(int Index) const { return IndexedOr(FMargins, Index, 0); }

void TShadowFrame::SetMargin(int Index, int Value)
{
    if (int* f = Indexed(FMargins, Index)) Set(*f, Value);
}

// True only when the frame is enabled and composition was on at the last query. CheckDwm false
// reuses the cached answer and spares the system call; a failed query counts as off.
bool TShadowFrame::Check(bool CheckDwm)
{
    if (CheckDwm) {
        win::BOOL on = win::FALSE;
        FDwmReady = win::DwmIsCompositionEnabled(&on) == 0 && on;
    }
    return FEnabled && FDwmReady;
}

// Tells whether a point lies in the margin band of the owner control, in the same coordinates as
// its BoundsRect. With bounds 100,100 to 500,400 and margins of 10, the inner area is 110,110 to
// 490,390: point 105,200 hits, while 110,200 does not. Right and bottom edges are exclusive, so x
// 500 is already outside.
bool TShadowFrame::PtTest(int X, int Y)
{
    if (!Check(false) || !FOwner || !FOwner->OwnerControl()) return false;
    const win::RECT b = FOwner->OwnerControl()->BoundsRect();
    const auto in = [&](const win::RECT& r) { return X >= r.left && Y >= r.top && X < r.right && Y < r.bottom; };
    const win::RECT inner{b.left + Left(), b.top + Top(), b.right - Right(), b.bottom - Bottom()};
    return in(b) && !in(inner);
}

// The result carries four margin widths in the fields of a RECT, not a position; all are zero
// while the shadow is off.
win::RECT TShadowFrame::GetClipRect()
{
    if (!Check(false)) return win::RECT{};
    return win::RECT{Left(), Top(), Right(), Bottom()};
}

// [SECTION] TPicOption -----------------------------------------------------------------------------
void TPicOption::DescribeClass(rtl::TClassBuilder<TPicOption>& c)
{
    // Published as an int but held in one byte, so the usable range is 0 to 255.
    c.Property(u"Opacity", [](TPicOption& o) { return int(o.Opacity()); }, [](TPicOption& o, int v) { o.SetOpacity(uint8_t(v)); }).Default(255);
    SideProperties(c, kPadNames, &TPicOption::Pad, &TPicOption::SetPad, 1);
}

void TPicOption::Assign(rtl::TPersistent* Source)
{
    const bool same = AssignFrom<TPicOption>(Source, [this](const TPicOption& o) {
        FOpacity = o.FOpacity;
        FPads = o.FPads;
    });
    if (!same) TQvFormSkinOption::Assign(Source);
}

int TPicOption::Pad(int Index) const { return IndexedOr(FPads, Index, 0); }

void TPicOption::SetPad(int Index, int Value)
{
    if (int* f = Indexed(FPads, Index)) Set(*f, Value);
}

// [SECTION] TQvFormSkinBkgOpt ----------------------------------------------------------------------
void TQvFormSkinBkgOpt::DescribeClass(rtl::TClassBuilder<TQvFormSkinBkgOpt>& c)
{
    SideProperties(c, kPadNames, &TQvFormSkinBkgOpt::Pad, &TQvFormSkinBkgOpt::SetPad, 0);
}

void TQvFormSkinBkgOpt::Assign(rtl::TPersistent* Source)
{
    // Only the pads are copied here; unlike the other Assign methods, a match still goes on to the
    // base class, which gets the same source.
    if (auto* o = dynamic_cast<TQvFormSkinBkgOpt*>(Source)) {
        FPads = o->FPads;
        Changed();
    }
    TDesignRect::Assign(Source);
}

int TQvFormSkinBkgOpt::Pad(int Index) const { return IndexedOr(FPads, Index, 0); }

void TQvFormSkinBkgOpt::SetPad(int Index, int Value)
{
    int* f = Indexed(FPads, Index);
    // An unchanged value returns early, so setting the same pad twice notifies once.
    if (!f || *f == Value) return;
    *f = Value;
    Changed();
}

} // namespace qv
