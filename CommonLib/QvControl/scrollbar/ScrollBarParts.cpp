// The published side of the scroll bars (property tables), the picture set, the windowed wrapper
// and the nine-slice picture control.

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "platform/vcl/forms/Forms.h"

#include <algorithm>

namespace qv {

namespace {
// The mark of a wheel message a wrapper has already routed (a bit no mouse-key flag uses).
constexpr win::WPARAM kWheelRoutedMark = 0x8000;

// Indexed by TPictureIndex, so the order must follow that enum; a swapped pair would publish one
// picture under the other's name. The array is sized by piCount, so a new enum value without a
// name here would leave a null entry.
const char16_t* const kPictureNames[TQvScrollBarEx::piCount] = {
    u"BtnLeft", u"BtnLeftHot", u"BtnRight", u"BtnRightHot", u"ScrollBgTop", u"ScrollBg", u"ScrollBgBottom",
    u"TrackTop", u"TrackTopHot", u"TrackCenter", u"TrackCenterHot", u"TrackBottom", u"TrackBottomHot"};

// The five flags both the bar and its wrapper publish, never stored by them (the picture set
// stores them).
template <class C, class Get>
void PublishFlags(rtl::TClassBuilder<C>& c, Get bar)
{
    // The bar argument maps the published object to its TQvScrollBarEx: the bar returns itself,
    // the wrapper its inner Bar. The lambdas hold a copy of it, since they run long after this
    // call has returned.
    c.Property(u"AutoArrow", [bar](C& o) { return bar(o)->AutoArrow(); }, [bar](C& o, bool v) { bar(o)->SetAutoArrow(v); }).Stored(false);
    c.Property(u"AllowArrow", [bar](C& o) { return bar(o)->AllowArrow(); }, [bar](C& o, bool v) { bar(o)->SetAllowArrow(v); }).Stored(false);
    c.Property(u"AutoSize", [bar](C& o) { return bar(o)->AutoSize(); }, [bar](C& o, bool v) { bar(o)->SetAutoSize(v); }).Stored(false);
    c.Property(u"AutoHide", [bar](C& o) { return bar(o)->AutoHide(); }, [bar](C& o, bool v) { bar(o)->SetAutoHide(v); }).Stored(false);
    c.Property(u"AutoCenter", [bar](C& o) { return bar(o)->AutoCenter(); }, [bar](C& o, bool v) { bar(o)->SetAutoCenter(v); }).Stored(false);
}

// Publishes the properties that bar and wrapper have in common, so that both tables keep the same
// names and defaults. The values live in the bar alone; the wrapper's table just reaches through
// to it.
template <class C, class Get>
void PublishRange(rtl::TClassBuilder<C>& c, Get bar)
{
    c.Property(u"Kind", [bar](C& o) { return bar(o)->Kind(); }, [bar](C& o, TScrollBarKind v) { bar(o)->SetKind(v); }).Default(sbVertical);
    c.Property(u"AllSkinImage", [bar](C& o) { return bar(o)->AllSkinImage(); }, [bar](C& o, TQvScrollBarImages* v) { bar(o)->SetAllSkinImage(v); });
    PublishFlags(c, bar);
    c.Property(u"Max", [bar](C& o) { return bar(o)->Max(); }, [bar](C& o, int v) { bar(o)->SetMax(v); }).Default(100);
    c.Property(u"Min", [bar](C& o) { return bar(o)->Min(); }, [bar](C& o, int v) { bar(o)->SetMin(v); }).Default(0);
    c.Property(u"PageSize", [bar](C& o) { return bar(o)->PageSize(); }, [bar](C& o, int v) { bar(o)->SetPageSize(v); }).Default(0);
    c.Property(u"Position", [bar](C& o) { return bar(o)->Position(); }, [bar](C& o, int v) { bar(o)->SetPosition(v); }).Default(0);
    // Both change properties are read through their Stored getters, so it is the stored value that
    // is compared with the default of 0.
    c.Property(u"LargeChange", [bar](C& o) { return bar(o)->StoredLargeChange(); }, [bar](C& o, int v) { bar(o)->SetLargeChange(v); }).Default(0);
    c.Property(u"SmallChange", [bar](C& o) { return bar(o)->StoredSmallChange(); }, [bar](C& o, int v) { bar(o)->SetSmallChange(v); }).Default(0);
}
} // namespace

// [SECTION] TQvScrollBarEx's table ----------------------------------------------------------------
void TQvScrollBarEx::DescribeClass(rtl::TClassBuilder<TQvScrollBarEx>& c)
{
    PublishRange(c, [](TQvScrollBarEx& o) { return &o; });
    c.Property(u"WaitInterval", &TQvScrollBarEx::WaitInterval, &TQvScrollBarEx::SetWaitInterval).Default(500u);
    c.Property(u"OwnerDraw", &TQvScrollBarEx::OwnerDraw, &TQvScrollBarEx::SetOwnerDraw).Default(false);
    c.Property(u"Color", &TQvScrollBarEx::Color, &TQvScrollBarEx::SetColor).TypeName(u"TColor").Default(vcl::clNone);
    c.Property(u"ParentColor", &TQvScrollBarEx::ParentColor, &TQvScrollBarEx::SetParentColor).Default(false);
    c.Event(u"OnPaintEnd", &TQvScrollBarEx::OnPaintEnd);
    c.Event(u"OnDrawControl", &TQvScrollBarEx::OnDrawControl);
    c.Event(u"OnEnabledChange", &TQvScrollBarEx::OnEnabledChange);
    c.Event(u"OnScroll", &TQvScrollBarEx::OnScroll);
    c.Event(u"OnChange", &TQvScrollBarEx::OnChange);
    c.Event(u"OnTrackEnd", &TQvScrollBarEx::OnTrackEnd);
}

// [SECTION] TQvScrollBarImages ---------------------------------------------------------------------
TQvScrollBarImages::TQvScrollBarImages(TQvScrollBarEx* AOwner)
    : FScrollBg_Option(std::make_unique<TDesignRect>()), FTrack_Option(std::make_unique<TDesignRect>()), FOwner(AOwner)
{
    // Both options report to one handler, which tells them apart by the sender's address.
    for (TDesignRect* o : {FScrollBg_Option.get(), FTrack_Option.get()}) {
        o->OnChange = rtl::Bind<&TQvScrollBarImages::OptionChanged>(this);
        o->OwnerOfHandler = this;
    }
}

TQvScrollBarImages::~TQvScrollBarImages() = default;

// The bar is more than the owner in name: the flags and pictures published by this class live
// there, and just the two options are held here.
rtl::TPersistent* TQvScrollBarImages::GetOwner() const { return FOwner; }

// Publishes the bar's flags and pictures as if they belonged to the picture set. Here the flags
// have real defaults and can be stored, while PublishFlags marks the same five as not stored, so a
// flag is not written twice.
void TQvScrollBarImages::DescribeClass(rtl::TClassBuilder<TQvScrollBarImages>& c)
{
    using S = TQvScrollBarImages;
    // The flags, stored only away from their defaults.
    c.Property(u"AutoArrow", [](S& s) { return s.FOwner->AutoArrow(); }, [](S& s, bool v) { s.FOwner->SetAutoArrow(v); }).Default(true);
    c.Property(u"AllowArrow", [](S& s) { return s.FOwner->AllowArrow(); }, [](S& s, bool v) { s.FOwner->SetAllowArrow(v); }).Default(true);
    c.Property(u"AutoSize", [](S& s) { return s.FOwner->AutoSize(); }, [](S& s, bool v) { s.FOwner->SetAutoSize(v); }).Default(true);
    // The one flag of the five whose default is off.
    c.Property(u"AutoHide", [](S& s) { return s.FOwner->AutoHide(); }, [](S& s, bool v) { s.FOwner->SetAutoHide(v); }).Default(false);
    c.Property(u"AutoCenter", [](S& s) { return s.FOwner->AutoCenter(); }, [](S& s, bool v) { s.FOwner->SetAutoCenter(v); }).Default(true);
    for (int i = 0; i < TQvScrollBarEx::piCount; ++i) {
        const auto index = TQvScrollBarEx::TPictureIndex(i);
        // The index is captured by value because the lambdas are called after the loop has ended;
        // a reference to it would dangle.
        c.Property(kPictureNames[i], [index](S& s) { return s.FOwner->Picture(index); },
                   [index](S& s, vcl::TPicture* v) { s.FOwner->SetPicture(index, v); });
    }
    c.Property(u"ScrollBg_Option", &S::ScrollBg_Option, &S::SetScrollBg_Option);
    c.Property(u"Track_Option", &S::Track_Option, &S::SetTrack_Option);
}

// Copies another bar's look by reading from its owner and writing through this owner's setters, so
// the bar reacts as it does to single property changes. Range values such as Min, Max and Position
// are not part of the look and stay as they are.
void TQvScrollBarImages::Assign(rtl::TPersistent* Source)
{
    // A null source clears the look: the colour follows the parent again and the pictures are
    // dropped. The flags and the two options keep their values.
    if (!Source) {
        FOwner->SetParentColor(true);
        for (int i = 0; i < TQvScrollBarEx::piCount; ++i) FOwner->SetPicture(TQvScrollBarEx::TPictureIndex(i), nullptr);
        return;
    }
    auto* src = dynamic_cast<TQvScrollBarImages*>(Source);
    // A source of another class, or a set without a bar to read from, is left to the base class.
    if (!src || !src->FOwner) {
        rtl::TPersistent::Assign(Source);
        return;
    }
    TQvScrollBarEx* from = src->FOwner;
    // AutoSize stays off while the pictures arrive one by one, so the bar is not sized to a
    // half-copied set. The source's own value is set further down, once the pictures are in place.
    FOwner->SetAutoSize(false);
    for (int i = 0; i < TQvScrollBarEx::piCount; ++i) {
        const auto index = TQvScrollBarEx::TPictureIndex(i);
        FOwner->SetPicture(index, from->Picture(index));
    }
    FOwner->SetAutoArrow(from->AutoArrow());
    FOwner->SetAllowArrow(from->AllowArrow());
    FOwner->SetAutoSize(from->AutoSize());
    FOwner->SetAutoHide(from->AutoHide());
    FOwner->SetAutoCenter(from->AutoCenter());
    // The options must come after the pictures, because OptionChanged measures a picture when an
    // option asks for default margins.
    FScrollBg_Option->Assign(src->FScrollBg_Option.get());
    FTrack_Option->Assign(src->FTrack_Option.get());
    FOwner->SetColor(from->Color());
}

void TQvScrollBarImages::OptionChanged(rtl::TObject* Sender)
{
    // An option asking for default margins takes a third of its picture.
    auto* option = static_cast<TDesignRect*>(Sender);
    if (option->ChangeEmpty()) {
        // The sender's address picks the picture to measure: the middle of the background or the
        // centre of the thumb.
        vcl::TPicture* p = FOwner->Picture(option == FScrollBg_Option.get() ? TQvScrollBarEx::piScrollBg : TQvScrollBarEx::piTrack);
        // A picture of 90 by 30 gives 30 and 10; a picture without size gives 0 and 0.
        option->SetValue(p->Width() / 3, p->Height() / 3, -1000, -1000);
        // At design time new thumb margins also lead to a new layout; the background option just
        // needs the repaint below.
        if (option == FTrack_Option.get() && FOwner->IsDesigning()) FOwner->UpdateLayout();
    }
    // While the bar is loading, a repaint for each value read would be wasted.
    if (!FOwner->loadingOrReading()) FOwner->Invalidate();
}

// [SECTION] TQvScrollBar ----------------------------------------------------------------------------
TQvScrollBar::TQvScrollBar(rtl::TComponent* AOwner) : TScrollBarBase(AOwner)
{
    // Without this style the VCL does not copy the component's name into its caption.
    m_controlStyle.Exclude(vcl::csSetCaption);
    m_doubleBuffered = true;
    // Colour, ParentColor and TabStop start with the values that DescribeClass names as their
    // defaults. Keep the two in step: a value equal to its default is not written to the form, so
    // it would come back as whatever is set here.
    m_color = vcl::clWindow;
    m_parentColor = true;
    m_tabStop = false;
    // The size is written straight into the fields, as Bar does not exist yet; it is passed on to
    // Bar below.
    m_width = 17;
    m_height = 121;
    // Owned by this component, so Bar is freed together with it.
    Bar = new TQvScrollBarEx(this);
    // The inner bar paints no colour of its own, which lets the fill made in TQvScrollBar::Paint
    // show behind its parts.
    Bar->SetColor(vcl::clNone);
    Bar->SetSubComponent(true);
    Bar->IncludeStyle(rtl::csTransient);
    Bar->SetParent(this);
    Bar->SetBounds(0, 0, m_width, m_height);
    // Bar covers the whole client area, so mouse events reach it instead of the wrapper. These
    // handlers raise them again as the wrapper's own; replacing one of them on Bar cuts off the
    // wrapper's event.
    Bar->OnClick = rtl::Bind<&TQvScrollBar::barClick>(this);
    Bar->OnDblClick = rtl::Bind<&TQvScrollBar::barDblClick>(this);
    Bar->OnMouseEnter = rtl::Bind<&TQvScrollBar::barMouseEnter>(this);
    Bar->OnMouseLeave = rtl::Bind<&TQvScrollBar::barMouseLeave>(this);
    Bar->OnMouseDown = rtl::Bind<&TQvScrollBar::barMouseDown>(this);
    Bar->OnMouseUp = rtl::Bind<&TQvScrollBar::barMouseUp>(this);
    Bar->OnMouseMove = rtl::Bind<&TQvScrollBar::barMouseMove>(this);
    Bar->OnScroll = rtl::Bind<&TQvScrollBar::barScroll>(this);
    Bar->OnChange = rtl::Bind<&TQvScrollBar::barChange>(this);
    Bar->OnTrackEnd = rtl::Bind<&TQvScrollBar::barTrackEnd>(this);
}

// Bar needs no delete here: component ownership frees it.
TQvScrollBar::~TQvScrollBar() = default;

void TQvScrollBar::DescribeClass(rtl::TClassBuilder<TQvScrollBar>& c)
{
    // The lambda is called at each access, not once at registration, so the properties follow the
    // current Bar.
    PublishRange(c, [](TQvScrollBar& o) { return o.Bar; });
    // A colour taken over from the parent is not stored, so that it is taken afresh from the
    // parent after loading.
    c.Property(u"Color", &TQvScrollBar::Color, &TQvScrollBar::SetColor)
        .TypeName(u"TColor")
        .Default(vcl::clWindow)
        .Stored([](TQvScrollBar& s) { return !s.ParentColor(); });
    c.Property(u"ParentColor", &TQvScrollBar::ParentColor, &TQvScrollBar::SetParentColor).Default(true);
    // Not written to the form; the constructor turns it on.
    c.Property(u"DoubleBuffered", &TQvScrollBar::DoubleBuffered, &TQvScrollBar::SetDoubleBuffered).Stored(false);
    c.Property(u"TabStop", &TQvScrollBar::TabStop, &TQvScrollBar::SetTabStop).Default(false);
    c.Event(u"OnScroll", &TQvScrollBar::OnScroll);
    c.Event(u"OnChange", &TQvScrollBar::OnChange);
    c.Event(u"OnTrackEnd", &TQvScrollBar::OnTrackEnd);
}

void TQvScrollBar::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TScrollBarBase::Notification(AComponent, Operation);
    // Bar can be freed before the wrapper. Clearing the pointer makes the checks in SetBounds,
    // SetVisible and the wheel methods work.
    if (Operation == rtl::opRemove && AComponent == Bar) Bar = nullptr;
}

void TQvScrollBar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TScrollBarBase::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Uses the fields rather than the arguments, because the base class may have settled on
    // another size than the one asked for.
    if (Bar) Bar->SetBounds(0, 0, m_width, m_height);
}

void TQvScrollBar::SetFocus()
{
    if (!CanFocus()) return;
    vcl::TWinControl* form = ParentFormControl();
    // A minimised form, or one without a window, is left alone. HandleAllocated is asked first
    // because reading Handle in the VCL creates a missing window.
    if (!form || !form->HandleAllocated() || win::IsIconic(form->Handle())) return;
    try {
        TScrollBarBase::SetFocus();
    } catch (...) {
        // a control that cannot take the focus now just keeps it where it is
    }
}

// Keeps Bar's visibility equal to the wrapper's. A call with the current value ends at once, which
// also stops a nested call that brings the same value back.
void TQvScrollBar::SetVisible(bool v)
{
    if (v == m_visible) return;
    TScrollBarBase::SetVisible(v);
    // The flag is set while Bar is being switched. If that change leads back into this method, the
    // nested call goes as far as the base class and does not switch Bar again.
    if (Bar && !InVisibleChanging) {
        InVisibleChanging = true;
        Bar->SetVisible(v);
        InVisibleChanging = false;
    }
}

void TQvScrollBar::Paint()
{
    TScrollBarBase::Paint();
    if (m_color == vcl::clNone) return;
    vcl::TColor fill = m_color;
    // Same rule for the parent's colour as in TQvScrollBarEx::Paint, needed here because the
    // wrapper does the filling for its inner bar.
    if ((fill == vcl::clBackground || fill == vcl::clDefault) && m_parent) fill = m_parent->Color();
    Canvas()->Brush()->SetStyle(vcl::bsSolid);
    Canvas()->Brush()->SetColor(fill);
    Canvas()->FillRect(ClientRect());
}

void TQvScrollBar::Dispatch(vcl::TMessage& m)
{
    switch (m.Msg) {
    // Reports the background as erased without erasing it, since Paint fills the client area
    // itself; a separate erase would flicker.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_SYSCOLORCHANGE: Perform(win::CM_SYSCOLORCHANGE, m.WParam, m.LParam); return;
    // Offers the wheel to the control under the mouse first and keeps it for the wrapper if that
    // control does not handle it.
    case win::CM_MOUSEWHEEL: {
        // Without the mark, two wrappers could hand the same message back and forth endlessly.
        if ((m.WParam & kWheelRoutedMark) != 0) return; // already routed once
        const win::WPARAM marked = m.WParam | kWheelRoutedMark;
        // The halves of LParam are signed screen coordinates: on a monitor to the left of the main
        // one, x can be 0xFFF6, which must be read as -10 and not as 65526.
        vcl::TControl* under = vcl::FindVCLWindow(win::POINT{int16_t(win::LOWORD(m.LParam)), int16_t(win::HIWORD(m.LParam))});
        // The wrapper and its own Bar are left out, as they are served by the base call below. The
        // marked copy goes to the other control; m itself keeps its original WParam.
        if (under && under != this && under != Bar) m.Result = under->Perform(win::CM_MOUSEWHEEL, marked, m.LParam);
        if (m.Result == 0) TScrollBarBase::Dispatch(m);
        return;
    }
    default: TScrollBarBase::Dispatch(m); return;
    }
}

// The inherited handling has the first say, and Bar scrolls just when that reports the step as not
// handled. Without a Bar the step stays unhandled.
bool TQvScrollBar::DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TScrollBarBase::DoMouseWheelDown(Shift, MousePos)) return true;
    return Bar && Bar->DoMouseWheelDown(Shift, MousePos);
}

// Same order as in DoMouseWheelDown.
bool TQvScrollBar::DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TScrollBarBase::DoMouseWheelUp(Shift, MousePos)) return true;
    return Bar && Bar->DoMouseWheelUp(Shift, MousePos);
}

// This and the forwarders below drop the sender they receive and pass the wrapper instead, so that
// a handler sees the component it was attached to.
void TQvScrollBar::barClick(rtl::TObject*)
{
    if (OnClick) OnClick(this);
}
void TQvScrollBar::barDblClick(rtl::TObject*)
{
    if (OnDblClick) OnDblClick(this);
}
void TQvScrollBar::barMouseEnter(rtl::TObject*)
{
    if (OnMouseEnter) OnMouseEnter(this);
}
void TQvScrollBar::barMouseLeave(rtl::TObject*)
{
    if (OnMouseLeave) OnMouseLeave(this);
}
// X and Y need no conversion: Bar sits at 0,0 in the wrapper, so a point in Bar is the same point
// in the wrapper.
void TQvScrollBar::barMouseDown(rtl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TQvScrollBar::barMouseUp(rtl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TQvScrollBar::barMouseMove(rtl::TObject*, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
// The scroll details pass through unchanged; the wrapper keeps no position of its own.
void TQvScrollBar::barScroll(rtl::TObject*, bool StartChange, TIScrollCode Code, TScrollMode Mode, int ChangeValue)
{
    if (OnScroll) OnScroll(this, StartChange, Code, Mode, ChangeValue);
}
void TQvScrollBar::barChange(rtl::TObject*)
{
    if (OnChange) OnChange(this);
}
void TQvScrollBar::barTrackEnd(rtl::TObject*)
{
    if (OnTrackEnd) OnTrackEnd(this);
}

// [SECTION] TQvStretchImage --------------------------------------------------------------------------
TQvStretchImage::TQvStretchImage(rtl::TComponent* AOwner)
    : TStretchImageBase(AOwner), FPicture(std::make_unique<vcl::TPicture>()),
      FStretchOption(std::make_unique<TDesignRect>()), FPicture_Bg(std::make_unique<vcl::TPicture>())
{
    m_width = m_height = 105;
    // The colour and ParentColor match the defaults in DescribeClass, as in the wrapper's
    // constructor.
    m_color = vcl::clNone;
    m_parentColor = false;
    FPicture->OnChange = rtl::Bind<&TQvStretchImage::pictureChanged>(this);
    FStretchOption->OnChange = rtl::Bind<&TQvStretchImage::optionChanged>(this);
    FStretchOption->OwnerOfHandler = this;
}

// Detaches the handler before the members are destroyed; a late change notice from the picture
// would otherwise run pictureChanged on members already gone.
TQvStretchImage::~TQvStretchImage() { FPicture->OnChange = nullptr; }

void TQvStretchImage::DescribeClass(rtl::TClassBuilder<TQvStretchImage>& c)
{
    c.Property(u"Color", &TQvStretchImage::Color, &TQvStretchImage::SetColor).TypeName(u"TColor").Default(vcl::clNone);
    c.Property(u"ParentColor", &TQvStretchImage::ParentColor, &TQvStretchImage::SetParentColor).Default(false);
    c.Property(u"Picture_Bg", &TQvStretchImage::Picture_Bg, &TQvStretchImage::SetPicture_Bg);
    c.Property(u"Picture", &TQvStretchImage::Picture, &TQvStretchImage::SetPicture);
    c.Property(u"StretchOption", &TQvStretchImage::StretchOption, &TQvStretchImage::SetStretchOption);
}

// Chooses what Paint draws: a TQvgImage as it is, another graphic through the PNG copy made in
// pictureChanged. The result is null when there is no copy.
vcl::TGraphic* TQvStretchImage::DrawnGraphic() const
{
    vcl::TGraphic* g = FPicture->Graphic();
    if (g && dynamic_cast<TQvgImage*>(g)) return g;
    return FMemBmp.get();
}

void TQvStretchImage::pictureChanged(rtl::TObject*)
{
    vcl::TGraphic* g = FPicture->Graphic();
    // Drops the old copy first, so that an empty picture or a TQvgImage does not leave the
    // previous image behind.
    FMemBmp.reset();
    if (g && !g->Empty() && !dynamic_cast<TQvgImage*>(g)) {
        auto* copy = new TPngImage();
        // FMemBmp takes the copy before it is filled, so it is freed even if Assign throws.
        FMemBmp.reset(copy);
        copy->Assign(g);
    }
    if (!ComponentState().Contains(rtl::csLoading) && !ComponentState().Contains(rtl::csReading)) Invalidate();
}

void TQvStretchImage::optionChanged(rtl::TObject*)
{
    // Default margins are a third of the picture, as for the scroll bar: a picture 105 wide gives
    // 35.
    if (FStretchOption->ChangeEmpty()) FStretchOption->SetValue(FPicture->Width() / 3, FPicture->Height() / 3, -1000, -1000);
    Invalidate();
}

void TQvStretchImage::Paint()
{
    vcl::TCanvas* c = Canvas();
    c->SetFont(Font());
    c->Brush()->SetColor(m_color);
    const RECT r = ClientRect();
    // At design time a dashed outline marks the control even when it has no picture. pmNot inverts
    // the pixels beneath, and the clear brush leaves the inside alone.
    if (IsDesigning()) {
        c->Pen()->SetStyle(vcl::psDash);
        c->Pen()->SetMode(vcl::pmNot);
        c->Brush()->SetStyle(vcl::bsClear);
        c->Rectangle(r);
    }
    // Background and picture share one set of margins, so both are sliced alike; the background
    // goes first and lies underneath.
    if (FPicture_Bg->Graphic()) DrawGraphicDesign(c, FPicture_Bg->Graphic(), r, FStretchOption.get());
    if (vcl::TGraphic* g = DrawnGraphic()) DrawGraphicDesign(c, g, r, FStretchOption.get());
    if (OnPaint) OnPaint(this);
}

} // namespace qv
