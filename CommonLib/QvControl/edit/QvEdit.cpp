// TQvEdit: state pictures, state fonts, margins, the drawn hint and its tooltip, the emulated
// disabled state.

#include "CommonLib/QvControl/edit/QvEdit.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"

#include <utility>

namespace qv {

namespace {
// The field's look follows from its state flags: Enabled, ErrorMode, focus, empty mark and
// mouse-over. StatePicture picks a picture from them at each paint, while selectStateFont copies
// one of three fonts into m_font whenever a flag or font that matters changes. FChangingFont is
// raised around such copies so that the change notices they cause are not taken for edits.
// Dispatch keeps the window itself enabled and turns focus, hit-test and hint messages into flag
// changes. Painting runs background first, where the hint's cut-off test is also made, and
// CM_HINTSHOW later uses that result for the tooltip.
const char16_t* const kImageNames[TQvEdit::ipCount] = {u"ImageNormal",   u"ImageOver",     u"ImageSelected",
                                                       u"ImageError",    u"ImageDisabled", u"ImageEmpty"};

// A missing picture, one without a graphic and one with an empty graphic all count as not set, so
// a caller may use Graphic() without a check once this returns true.
bool HasPicture(const vcl::TPicture* p) { return p && p->Graphic() && !p->Graphic()->Empty(); }
} // namespace

TQvEdit::TQvEdit(rtl::TComponent* AOwner) : vcl::TEdit(AOwner)
{
    // The skin object comes first because each TQvFont made below is given a pointer to it.
    FAllSkin = std::make_unique<TQvSkinClass>(this, this);
    // The class library's font becomes a skin font that keeps its change handler.
    ReplaceFont(new TQvFont(this, FAllSkin.get()));
    FFontNormal = std::make_unique<TQvFont>(this, FAllSkin.get());
    FFontNormal->Assign(m_font.get());
    FFontError = std::make_unique<TQvFont>(this, FAllSkin.get());
    FFontDisabled = std::make_unique<TQvFont>(this, FAllSkin.get());
    FAutoAlign = new TQvAutoAlign(this);
    // Both fonts start as copies of the normal one and are then tied to it as their parent;
    // fontNormalChanged passes later changes on.
    for (auto* f : {FFontError.get(), FFontDisabled.get()}) {
        f->Assign(m_font.get());
        f->SetParentFont(FFontNormal.get(), false);
    }
    // The colours are set before the OnChange handlers are bound, so building the fonts does not
    // run selectStateFont on a half-built field.
    FFontError->SetColor(vcl::clRed);
    FFontDisabled->SetColor(vcl::clGray);
    FFontNormal->OnChange = rtl::Bind<&TQvEdit::fontNormalChanged>(this);
    FFontError->OnChange = rtl::Bind<&TQvEdit::fontErrorChanged>(this);
    FFontDisabled->OnChange = rtl::Bind<&TQvEdit::fontDisabledChanged>(this);
    // All six pictures are created here and stay for the field's life, which is why Image() can be
    // used without a null check and setters copy into them.
    for (auto& p : FImages) {
        p = std::make_unique<vcl::TPicture>();
        p->OnChange = rtl::Bind<&TQvEdit::pictureChanged>(this);
    }
    FImageOption = std::make_unique<TDesignRect>();
    FImageOption->OnChange = rtl::Bind<&TQvEdit::optionChanged>(this);
    FImageOption->OwnerOfHandler = this;
    m_controlStyle.Exclude(vcl::csFixedHeight);
    m_controlStyle.Exclude(vcl::csParentBackground);
    m_controlStyle.Include(vcl::csOpaque);
    // This value and the initial FFontHintColor must match the defaults in DescribeClass, since
    // streaming leaves out a property that equals its default.
    m_borderStyle = vcl::bsNone;
}

TQvEdit::~TQvEdit()
{
    // The member is nulled before the object is deleted, so nothing that runs during the deletion
    // finds a dying object through FAutoAlign.
    delete std::exchange(FAutoAlign, nullptr); // while both controls are whole
    // The handlers hold a pointer to this field, while the fonts and pictures are destroyed after
    // this body. Unhooking them keeps a late change notice from reaching a half-destroyed field.
    for (auto* f : {FFontNormal.get(), FFontError.get(), FFontDisabled.get()}) f->OnChange = nullptr;
    for (auto& p : FImages) p->OnChange = nullptr;
    FImageOption->OnChange = nullptr;
}

void TQvEdit::DescribeClass(rtl::TClassBuilder<TQvEdit>& c)
{
    c.Property(u"BorderStyle", &TQvEdit::BorderStyle, &TQvEdit::SetBorderStyle).Default(vcl::bsNone);
    c.Property(u"TextLeftMargin", &TQvEdit::TextLeftMargin, &TQvEdit::SetTextLeftMargin).Default(0);
    c.Property(u"TextRightMargin", &TQvEdit::TextRightMargin, &TQvEdit::SetTextRightMargin).Default(0);
    c.Event(u"OnTextCopy", &TQvEdit::OnTextCopy);
    c.Property(u"ErrorMode", &TQvEdit::ErrorMode, &TQvEdit::SetErrorMode).Default(false);
    c.Property(u"FontError", [](TQvEdit& e) { return static_cast<vcl::TFont*>(e.FontError()); }, &TQvEdit::SetFontError);
    c.Property(u"FontNormal", [](TQvEdit& e) { return static_cast<vcl::TFont*>(e.FontNormal()); }, &TQvEdit::SetFontNormal);
    c.Property(u"FontDisabled", [](TQvEdit& e) { return static_cast<vcl::TFont*>(e.FontDisabled()); }, &TQvEdit::SetFontDisabled);
    c.Property(u"FontEmptyColor", &TQvEdit::FontEmptyColor, &TQvEdit::SetFontEmptyColor).TypeName(u"TColor").Default(vcl::clGray);
    c.Property(u"ImageOption", &TQvEdit::ImageOption, &TQvEdit::SetImageOption);
    for (int i = 0; i < ipCount; ++i) {
        // Each accessor captures its own copy of the index; a reference to the loop variable would
        // be dead by the time a property is read. kImageNames must stay in the order of
        // TStatePicture.
        const auto index = TStatePicture(i);
        c.Property(kImageNames[i], [index](TQvEdit& e) { return e.Image(index); },
                   [index](TQvEdit& e, vcl::TPicture* v) { e.SetImage(index, v); });
    }
    PublishPositionProperties(c);
    c.Property(u"AutoAlign", &TQvEdit::AutoAlign);
    c.Property(u"AllSkin", &TQvEdit::AllSkin, &TQvEdit::SetAllSkin);
}

void TQvEdit::SetAllSkin(TQvSkinClass* Value)
{
    // Null and an equal skin are ignored. Otherwise the values go into the field's own object, so
    // the pointers its fonts hold stay valid.
    if (Value && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

bool TQvEdit::loadingOrReading() const
{
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

void TQvEdit::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TEdit::Notification(AComponent, Operation);
    // If the alignment object is freed by someone else, the pointer is cleared here and the
    // destructor's delete then gets null.
    if (Operation == rtl::opRemove && AComponent == FAutoAlign) FAutoAlign = nullptr;
}

void TQvEdit::Loaded()
{
    FAllSkin->LoadSkinValueReported(true);
    vcl::TEdit::Loaded();
    // The font handlers do not apply a font while the field loads, so the font of the loaded state
    // is put in place here.
    selectStateFont();
}

// [SECTION] fonts ----------------------------------------------------------------------------------
void TQvEdit::SetFontNormal(vcl::TFont* Value)
{
    if (Value) FFontNormal->Assign(Value);
}
void TQvEdit::SetFontError(vcl::TFont* Value)
{
    if (Value) FFontError->Assign(Value);
}
void TQvEdit::SetFontDisabled(vcl::TFont* Value)
{
    if (Value) FFontDisabled->Assign(Value);
}

void TQvEdit::selectStateFont()
{
    // Disabled outranks error, and error outranks normal: a disabled field in ErrorMode gets
    // FFontDisabled.
    TQvFont* f = !Enabled() ? FFontDisabled.get() : FErrorMode ? FFontError.get() : FFontNormal.get();
    // With the flag up, Change() returns at once and the font handlers do not call back into this
    // method. It has to come down on an exception too, or later edits would raise no change event.
    FChangingFont = true;
    try {
        m_font->Assign(f);
    } catch (...) {
        FChangingFont = false;
        throw;
    }
    FChangingFont = false;
    Invalidate();
}

void TQvEdit::fontNormalChanged(rtl::TObject*)
{
    // The error and disabled fonts follow every property they do not set themselves.
    FFontError->DoParentFontChange();
    FFontDisabled->DoParentFontChange();
    // In error mode the normal font is not the one in use, and during loading Loaded() applies the
    // font instead.
    if (FErrorMode || FChangingFont || IsLoading()) return;
    if (Enabled()) selectStateFont();
}

void TQvEdit::fontErrorChanged(rtl::TObject*)
{
    // If the field is disabled as well, selectStateFont still chooses the disabled font.
    if (FErrorMode && !FChangingFont && !IsLoading()) selectStateFont();
}

void TQvEdit::fontDisabledChanged(rtl::TObject*)
{
    if (!Enabled() && !FErrorMode && !FChangingFont && !IsLoading()) selectStateFont();
}

void TQvEdit::SetErrorMode(bool Value)
{
    if (Value == FErrorMode) return;
    FErrorMode = Value;
    // This also repaints, which the picture and the hint need, as both depend on ErrorMode.
    selectStateFont();
}

void TQvEdit::SetFontEmptyColor(vcl::TColor Value)
{
    FFontHintColor = Value;
    Invalidate();
}

// [SECTION] margins and pictures --------------------------------------------------------------------
void TQvEdit::SetTextLeftMargin(int Value)
{
    FTextLeftMargin = Value;
    // The comma puts both calls under the condition: while the field is being read from a stream
    // the margin is just stored.
    if (!loadingOrReading()) UpdateLayout(), Invalidate();
}

void TQvEdit::SetTextRightMargin(int Value)
{
    FTextRightMargin = Value;
    if (!loadingOrReading()) UpdateLayout(), Invalidate();
}

// The height of one line in the field's font ("`g_f" reaches from the highest to the lowest
// stroke); 0 when it cannot be measured.
int TQvEdit::probeLineHeight() const
{
    // A memory DC is enough for measuring, so the height is known even before the field has a
    // window.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    const win::HGDIOBJ old = win::SelectObject(dc, m_font->Handle());
    win::SIZE s{};
    const bool ok = win::GetTextExtentPoint32W(dc, u"`g_f", 4, &s);
    // The previous font goes back in before the DC is deleted, because the selected font belongs
    // to m_font and is still needed.
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    return ok ? int(s.cy) : 0;
}

RECT TQvEdit::TextRect() const
{
    RECT r = ClientRect();
    r.left += FTextLeftMargin;
    r.right -= FTextRightMargin;
    // The text line is centred in the field.
    if (const int h = probeLineHeight(); h > 0) {
        r.top += (m_height - h) / 2 - BorderWidth();
        r.bottom = std::min(r.bottom, r.top + h);
    }
    return r;
}

void TQvEdit::pictureChanged(rtl::TObject*) { Invalidate(); }

void TQvEdit::optionChanged(rtl::TObject*)
{
    // An emptied option gets its first two values from the normal picture: 90 by 30 pixels gives
    // 30 and 10.
    if (FImageOption->ChangeEmpty()) {
        vcl::TPicture* p = Image(ipNormal);
        FImageOption->SetValue(p->Width() / 3, p->Height() / 3, -1000, -1000);
    }
    Invalidate();
}

vcl::TPicture* TQvEdit::StatePicture() const
{
    // Each take() replaces the earlier choice only if the picture for that state is set, so a
    // missing one falls back. A focused field in error mode without ImageSelected shows
    // ImageError, or ImageNormal if that is missing too.
    vcl::TPicture* pic = HasPicture(Image(ipNormal)) ? Image(ipNormal) : nullptr;
    auto take = [&](TStatePicture i) {
        if (HasPicture(Image(i))) pic = Image(i);
    };
    if (FErrorMode) take(ipError);
    if (!Enabled()) take(ipDisabled);
    else if (FEditEnter) take(ipSelected);
    else if (!FErrorMode) {
        // The mouse-over branch wins even when ImageOver is not set: an empty field under the
        // mouse then shows the normal picture, not ImageEmpty.
        if (FIsMouseOver) take(ipOver);
        else if (FEditShowEmpty) take(ipEmpty);
    }
    return pic;
}

// [SECTION] focus, empty and hot state ------------------------------------------------------------------
bool TQvEdit::updateEmptyState()
{
    // Callers run this while the field is not focused, since the mark means empty without focus; a
    // true result tells them that a repaint is due.
    const bool empty = Editor().Length() == 0;
    if (FEditShowEmpty == empty) return false;
    FEditShowEmpty = empty;
    FNeedRecalcTextHint = true;
    // The old tooltip text goes at once, so it cannot appear before the next paint has measured
    // the hint again.
    FShowTextHint.clear();
    return true;
}

void TQvEdit::DoEnter()
{
    // WM_SETFOCUS sets the same two flags, so it does not matter which of the two comes first.
    // They are set before the inherited call, whose event handlers thus see the focused state.
    FEditEnter = true;
    FEditShowEmpty = false;
    vcl::TEdit::DoEnter();
    Invalidate();
}

void TQvEdit::DoExit()
{
    vcl::TEdit::DoExit();
    FEditEnter = false;
    updateEmptyState();
    Invalidate();
}

void TQvEdit::Change()
{
    // Streaming, design mode and the field's own font changes end here, before the inherited
    // Change.
    if (loadingOrReading() || IsDesigning() || FChangingFont) return;
    FNeedRecalcTextHint = true;
    vcl::TEdit::Change();
    if (!FEditEnter && updateEmptyState()) Invalidate();
}

void TQvEdit::SetIsMouseOver(bool Value)
{
    if (Value == FIsMouseOver) return;
    FIsMouseOver = Value;
    // Disabled and focused outrank mouse-over in StatePicture, and without an ImageOver the look
    // stays the same, so those cases save the repaint.
    if (Enabled() && !FEditEnter && HasPicture(Image(ipOver))) Invalidate();
}

void TQvEdit::SetEditAlwaysShowEmpty(bool Value)
{
    FEditAlwaysShowEmpty = Value;
    Invalidate();
}

void TQvEdit::RemoveFocus()
{
    if (auto* form = dynamic_cast<vcl::TCustomForm*>(ParentFormControl())) form->DefocusControl(this, false);
}

void TQvEdit::SetFocus()
{
    if (auto* form = dynamic_cast<vcl::TCustomForm*>(ParentFormControl()); form && form != static_cast<vcl::TControl*>(this)) {
        // A field that cannot take the focus is passed over quietly instead of raising the class
        // library's error.
        if (!CanFocus()) return;
        try {
            vcl::TEdit::SetFocus();
        } catch (const rtl::Exception&) {
            // the form cannot give the focus now: it stays where it is
        }
        return;
    }
    vcl::TEdit::SetFocus(); // without a form: the class library's error for a control without a parent window
}

void TQvEdit::CreateParams(vcl::TCreateParams& Params)
{
    vcl::TEdit::CreateParams(Params);
    Params.Style &= ~win::WS_DISABLED; // the disabled state is drawn, never the window's
}

void TQvEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compared before the inherited call, which changes the stored size; a mere move needs no new
    // layout.
    const bool sized = AWidth != m_width || AHeight != m_height;
    vcl::TEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
    FNeedRecalcTextHint = true;
    if (sized) UpdateLayout();
    Invalidate();
}

void TQvEdit::Invalidate()
{
    if (loadingOrReading()) return;
    vcl::TEdit::Invalidate();
}

bool TQvEdit::HintShowing() const
{
    if (TextHint().empty() || Editor().Length() > 0) return false;
    // With this flag an empty field shows its hint even when focused or in error mode; the line
    // below applies those limits when the flag is off.
    if (FEditAlwaysShowEmpty) return true;
    return FEditShowEmpty && !FEditEnter && !FErrorMode;
}

void TQvEdit::Dispatch(vcl::TMessage& m)
{
    switch (m.Msg) {
    case win::CM_ENABLEDCHANGED:
        // Not the class library's handling, which would disable the window.
        selectStateFont();
        if (!Enabled() && m_parent) RemoveFocus();
        return;
    case win::WM_SETFOCUS:
        // The window is enabled for the system, so it can be given the focus even when the field
        // is disabled. The focus is handed back and the flags stay as they were.
        if (!Enabled()) {
            RemoveFocus();
            return;
        }
        FEditEnter = true;
        FEditShowEmpty = false;
        vcl::TEdit::Dispatch(m);
        return;
    case win::WM_KILLFOCUS:
        FEditEnter = false;
        updateEmptyState();
        vcl::TEdit::Dispatch(m);
        return;
    case win::WM_NCHITTEST:
        vcl::TEdit::Dispatch(m);
        if (!Enabled()) m.Result = win::HTTRANSPARENT; // clicks go to what lies below
        else if (m.Result == win::HTNOWHERE) m.Result = win::HTCLIENT;
        return;
    case win::CM_MOUSEENTER:
    case win::CM_MOUSELEAVE:
        vcl::TEdit::Dispatch(m);
        // In the class library a nonzero LParam means that the message was passed up from a child
        // control, which says nothing about this field's own hot state.
        if (m.LParam == 0) SetIsMouseOver(m.Msg == win::CM_MOUSEENTER);
        return;
    case win::CM_TEXTCHANGED:
        vcl::TEdit::Dispatch(m);
        if (!FEditEnter && updateEmptyState()) Invalidate();
        return;
    case win::CM_COLORCHANGED:
        vcl::TEdit::Dispatch(m);
        Invalidate();
        return;
    case win::CM_FONTCHANGED:
        FChangingFont = true;
        try {
            vcl::TEdit::Dispatch(m);
        } catch (...) {
            FChangingFont = false;
            throw;
        }
        FChangingFont = false;
        // TextRect depends on the line height, so a new font needs a new layout.
        UpdateLayout();
        return;
    case CN_FONTCHANGE:
        if (m.LParam) {
            auto& params = *reinterpret_cast<TCNFontChangeParams*>(m.LParam);
            FFontNormal->UpdateFromParams(params);
            FFontDisabled->UpdateFromParams(params);
            FFontError->UpdateFromParams(params);
        }
        vcl::TEdit::Dispatch(m);
        return;
    case win::CM_HINTSHOW:
        // The last paint decides: the tooltip is replaced if the hint was showing and
        // FShowTextHint holds a text that did not fit.
        if (ShowHint() && FLastShowEmpty && !FShowTextHint.empty() && m.LParam)
            reinterpret_cast<vcl::THintInfo*>(m.LParam)->HintStr = FShowTextHint;
        vcl::TEdit::Dispatch(m);
        return;
    // Reports the background as erased; PaintBackground covers the whole field, and erasing first
    // would cause flicker.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_COPY:
        vcl::TEdit::Dispatch(m);
        if (OnTextCopy) OnTextCopy(this);
        return;
    default: vcl::TEdit::Dispatch(m); return;
    }
}

// [SECTION] painting -----------------------------------------------------------------------------------
void TQvEdit::PaintBackground(vcl::TCanvas* c)
{
    const RECT whole{0, 0, m_width, m_height};
    vcl::TPicture* pic = StatePicture();
    if (m_color != vcl::clNone) {
        c->Brush()->SetStyle(vcl::bsSolid);
        c->Brush()->SetColor(m_color);
        // The fill goes under the picture, so a picture with transparent parts shows the field's
        // colour. With clNone the parent is painted instead, unless an opaque picture covers it
        // anyway.
        c->FillRect(whole);
    } else if (!pic || pic->Graphic()->Transparent()) {
        PaintParentBackground(this, c, 0, 0);
    }
    if (pic) DrawGraphicDesign(c, pic->Graphic(), whole, FImageOption.get());
    // The hint's cut-off test, once per change of its visibility.
    const bool shown = HintShowing();
    // The test is made here because measuring needs a canvas. While ShowHint is off, the
    // recalculation flag stays up for the first paint after it is turned on.
    if (ShowHint() && (shown != FLastShowEmpty || FNeedRecalcTextHint)) {
        FShowTextHint.clear();
        FNeedRecalcTextHint = false;
        if (shown) {
            c->Font()->Assign(m_font.get());
            const RECT tr = TextRect();
            // A hint of exactly the area's width counts as fitting: 100 pixels in 100 leaves the
            // tooltip empty, 101 fills it.
            if (c->TextWidth(TextHint()) > tr.right - tr.left) FShowTextHint = TextHint();
        }
    }
    FLastShowEmpty = shown;
}

void TQvEdit::PaintTextHint(vcl::TCanvas* c, const RECT& TextArea)
{
    c->Font()->Assign(m_font.get());
    // The hint's colour is set after Assign, which copies the state font's colour along with the
    // rest.
    c->Font()->SetColor(SkinColorToRGB(FFontHintColor));
    // A clear brush leaves the state picture visible between the letters.
    c->Brush()->SetStyle(vcl::bsClear);
    win::UINT align = win::DT_LEFT;
    if (Alignment() == vcl::taRightJustify) align = win::DT_RIGHT;
    else if (Alignment() == vcl::taCenter) align = win::DT_CENTER;
    RECT r = TextArea;
    String hint = TextHint();
    c->TextRect(r, hint, win::DT_SINGLELINE | win::DT_NOPREFIX | win::DT_END_ELLIPSIS | align);
}

void TQvEdit::PaintWindow(win::HDC DC)
{
    // The target object lives to the end of the method and so covers everything the inherited
    // paint draws.
    TScopedDC32 target(DC, this);
    vcl::TEdit::PaintWindow(DC);
}

} // namespace qv
