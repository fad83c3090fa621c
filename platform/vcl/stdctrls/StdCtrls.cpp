// Panels, paint boxes, images, shapes, labels, timers, menus, image lists.

#include "platform/vcl/stdctrls/StdCtrls.h"

#include "platform/vcl/controls/CustomHint.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <map>

namespace vcl {

void RegisterStandardClasses()
{
    RegisterCursorIdents();
    RegisterColorIdents();
    rtl::RegisterClasses<TForm, TPanel, TPaintBox, TImage, TShape, TLabel, TTimer, TMenuItem, TPopupMenu,
                         TImageList, TOpenDialog, TBitmap, TIcon, THintWindow>();
    rtl::RegisterClasses<TCustomHint>();
}

// [SECTION] panel --------------------------------------------------------------------------------------
TCustomPanel::TCustomPanel(rtl::TComponent* AOwner) : TCustomControl(AOwner)
{
    // The panel starts out showing its parent's background; ColorChanged takes csParentBackground
    // away once the panel has a colour of its own. csOpaque holds because Paint covers the whole
    // client area itself.
    m_controlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque,
                                   csDoubleClicks, csParentBackground};
    m_width = 185;
    m_height = 41;
    m_color = clBtnFace;
    m_brush->SetColor(clBtnFace);
    m_parentColor = false;
}

void TCustomPanel::DescribeClass(rtl::TClassBuilder<TCustomPanel>& c)
{
    // A colour taken over from the parent is not stored, only one the panel set for itself.
    c.Property(u"Color", &TCustomPanel::Color, &TCustomPanel::SetColor)
        .TypeName(u"TColor")
        .Default(clBtnFace)
        .Stored([](TCustomPanel& p) { return !p.ParentColor(); });
    c.Property(u"BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter).Default(bvRaised);
    c.Property(u"BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner).Default(bvNone);
    c.Property(u"BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth).Default(1);
    c.Property(u"BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth).Default(0);
    c.Property(u"Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment).Default(taCenter);
    c.Property(u"ShowCaption", &TCustomPanel::ShowCaption, &TCustomPanel::SetShowCaption).Default(true);
    c.Property(u"ParentBackground", &TCustomPanel::ParentBackground, &TCustomPanel::SetParentBackground).Default(true);
}

// Bevels take space from the client area through adjustClientRect, so a bevel change has to lay
// out the child controls again as well as repaint.
void TCustomPanel::SetBevelOuter(TBevelCut v)
{
    m_bevelOuter = v;
    Realign();
    Invalidate();
}
void TCustomPanel::SetBevelInner(TBevelCut v)
{
    m_bevelInner = v;
    Realign();
    Invalidate();
}
void TCustomPanel::SetBevelWidth(int v)
{
    // A negative width counts as 0, which keeps adjustClientRect from growing the client area and
    // the bevel loop from running.
    m_bevelWidth = std::max(0, v);
    Realign();
    Invalidate();
}
// Alignment and ShowCaption affect only the caption, so a repaint is enough and the children stay
// where they are.
void TCustomPanel::SetAlignment(TAlignment v)
{
    m_alignment = v;
    Invalidate();
}
void TCustomPanel::SetShowCaption(bool v)
{
    m_showCaption = v;
    Invalidate();
}

void TCustomPanel::ColorChanged()
{
    TCustomControl::ColorChanged();
    if (!m_parentColor) m_controlStyle.Exclude(csParentBackground);
}

// Narrows the area for child controls by the bevels that are switched on. With BevelWidth 2 and
// both bevels drawn, bevel is 4, so each side moves in by 4 pixels.
void TCustomPanel::adjustClientRect(RECT& r)
{
    TCustomControl::adjustClientRect(r);
    int bevel = 0;
    if (m_bevelOuter != bvNone) bevel += m_bevelWidth;
    if (m_bevelInner != bvNone) bevel += m_bevelWidth;
    r.left += bevel;
    r.top += bevel;
    r.right -= bevel;
    r.bottom -= bevel;
}

void TCustomPanel::Paint()
{
    TCanvas* c = Canvas();
    RECT r = ClientRect();
    // The panel is opaque (nothing erases under it): it fills itself with its colour, or with the
    // colour of the ancestor whose background it shows.
    const TWinControl* source = this;
    while (source->ParentBackground() && source->Parent()) source = source->Parent();
    // A colour of clNone means no fill at all; the bevels and the caption are still drawn over
    // whatever is there.
    if (source->Color() != clNone) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(source->Color());
        c->FillRect(r);
    }
    PaintBevelsAndCaption();
}

void TCustomPanel::PaintBevelsAndCaption()
{
    TCanvas* c = Canvas();
    RECT r = ClientRect();
    // The lambda works on the shared r and shrinks it by one pixel a side for each ring. The inner
    // bevel therefore starts where the outer one ended, and the caption is placed in what remains.
    auto frame = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        // Light seems to fall from the top left: a raised edge is light there and dark at the
        // bottom right, a lowered one the reverse. Any cut other than bvNone and bvLowered takes
        // the raised colours.
        const TColor tl = cut == bvLowered ? clBtnShadow : clBtnHighlight;
        const TColor br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
        for (int i = 0; i < m_bevelWidth; ++i) {
            c->Pen()->SetColor(tl);
            // One ring is a single path from the bottom left corner, up and right in the first
            // colour, then down and back in the second. The pen position carries over the colour
            // change, so the order of these calls matters.
            c->MoveTo(r.left, r.bottom - 1);
            c->LineTo(r.left, r.top);
            c->LineTo(r.right - 1, r.top);
            c->Pen()->SetColor(br);
            c->LineTo(r.right - 1, r.bottom - 1);
            c->LineTo(r.left, r.bottom - 1);
            r.left++;
            r.top++;
            r.right--;
            r.bottom--;
        }
    };
    frame(m_bevelOuter);
    frame(m_bevelInner);
    if (m_showCaption && !m_text.empty()) {
        c->Font()->Assign(m_font.get());
        c->Brush()->SetStyle(bsClear);
        // DT_VCENTER works only together with DT_SINGLELINE, so a panel's caption is always one
        // line. DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
        win::UINT fmt = win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX;
        fmt |= m_alignment == taCenter ? win::DT_CENTER : m_alignment == taRightJustify ? win::DT_RIGHT : win::DT_LEFT;
        String text = m_text;
        c->TextRect(r, text, fmt);
    }
}

// [SECTION] paint box, image, shape ----------------------------------------------------------------------
TPaintBox::TPaintBox(rtl::TComponent* AOwner) : TGraphicControl(AOwner)
{
    m_width = 105;
    m_height = 105;
}

void TPaintBox::DescribeClass(rtl::TClassBuilder<TPaintBox>& c) { c.Event(u"OnPaint", &TPaintBox::OnPaint); }

void TPaintBox::Paint()
{
    // The dashed outline makes an otherwise invisible control findable in the designer. It is
    // drawn before OnPaint, so the handler's drawing lies on top.
    if (IsDesigning()) {
        Canvas()->Pen()->SetStyle(psDash);
        Canvas()->Brush()->SetStyle(bsClear);
        Canvas()->Rectangle(0, 0, m_width, m_height);
    }
    if (OnPaint) OnPaint(this);
}

TImage::TImage(rtl::TComponent* AOwner) : TGraphicControl(AOwner)
{
    m_picture = std::make_unique<TPicture>();
    // Changes inside the picture arrive here, so loading another graphic repaints the control
    // without going through SetPicture.
    m_picture->OnChange = rtl::Bind<&TImage::pictureChanged>(this);
    m_width = 105;
    m_height = 105;
}

TImage::~TImage() = default;

void TImage::DescribeClass(rtl::TClassBuilder<TImage>& c)
{
    c.Property(u"Picture", &TImage::Picture, &TImage::SetPicture);
    c.Property(u"Stretch", &TImage::Stretch, &TImage::SetStretch).Default(false);
    c.Property(u"Center", &TImage::Center, &TImage::SetCenter).Default(false);
    c.Property(u"Proportional", &TImage::Proportional, &TImage::SetProportional).Default(false);
    c.Property(u"Transparent", &TImage::Transparent, &TImage::SetTransparent).Default(false);
}

void TImage::SetStretch(bool v)
{
    m_stretch = v;
    Invalidate();
}
void TImage::SetCenter(bool v)
{
    m_center = v;
    Invalidate();
}
void TImage::SetProportional(bool v)
{
    m_proportional = v;
    Invalidate();
}
void TImage::SetTransparent(bool v)
{
    m_transparent = v;
    // This reaches only the graphic held now; pictureChanged passes the setting on to one that
    // comes later.
    if (m_picture->Graphic()) m_picture->Graphic()->SetTransparent(v);
    Invalidate();
}

void TImage::pictureChanged(rtl::TObject*)
{
    // Only true is passed on: when the image itself is not transparent, a new graphic keeps the
    // setting it came with.
    if (m_picture->Graphic() && m_transparent) m_picture->Graphic()->SetTransparent(true);
    Invalidate();
}

// Works out where the picture goes in the control's own coordinates: its natural size at the top
// left, unless it is stretched, fitted or centred.
RECT TImage::DestRect() const
{
    int w = m_picture->Width(), h = m_picture->Height();
    const int cw = m_width, ch = m_height;
    // Proportional alone only shrinks a picture that is too large; together with Stretch it also
    // enlarges a small one.
    if (m_stretch || (m_proportional && (w > cw || h > ch))) {
        if (m_proportional && w > 0 && h > 0) {
            // Compares the two aspect ratios by cross-multiplying, in 64 bits and without
            // division, to find the side that limits the size. A 400x200 picture in a 100x100
            // control gives 20000 against 40000, so the width limits: h = 200 * 100 / 400 = 50 and
            // w = 100.
            if (int64_t(cw) * h > int64_t(ch) * w) {
                w = w * ch / h;
                h = ch;
            } else {
                h = h * cw / w;
                w = cw;
            }
        } else {
            // Plain stretching ignores the ratio. A picture with a zero side also lands here, as
            // the branch above would divide by it.
            w = cw;
            h = ch;
        }
    }
    RECT r{0, 0, w, h};
    // A picture larger than the control gets a negative origin and loses the same amount on both
    // sides: 150 wide in 100 gives left = -25 and right = 125.
    if (m_center) {
        r.left = (cw - w) / 2;
        r.top = (ch - h) / 2;
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    return r;
}

// The default drawing, static and taking the base type so that it can be called for a control from
// outside Paint. The argument must really be a TImage, as the cast is not checked.
void TImage::StdImagePaint(TGraphicControl* self)
{
    auto* image = static_cast<TImage*>(self);
    TCanvas* c = image->Canvas();
    if (image->IsDesigning()) {
        c->Pen()->SetStyle(psDash);
        c->Brush()->SetStyle(bsClear);
        c->Rectangle(0, 0, image->Width(), image->Height());
    }
    // Without a graphic, or with an empty one, nothing but the design-time outline is drawn.
    if (TGraphic* g = image->Picture()->Graphic(); g && !g->Empty()) {
        image->SetDrawing(true);
        c->StretchDraw(image->DestRect(), g);
        image->SetDrawing(false);
    }
}

void TImage::Paint()
{
    // An installed hook replaces the drawing completely, the design-time outline included; it has
    // to call StdImagePaint itself if it wants the default.
    if (auto hook = ControlHooks().ImagePaint) hook(this);
    else StdImagePaint(this);
}

TShape::TShape(rtl::TComponent* AOwner) : TGraphicControl(AOwner)
{
    m_width = 65;
    m_height = 65;
    m_pen = std::make_unique<TPen>();
    m_brush = std::make_unique<TBrush>();
    // The shape's own pen and brush report their changes to styleChanged. Paint copies both to the
    // canvas each time, so they, not the canvas, hold the settings.
    m_pen->OnChange = rtl::Bind<&TShape::styleChanged>(this);
    m_brush->OnChange = rtl::Bind<&TShape::styleChanged>(this);
}

void TShape::DescribeClass(rtl::TClassBuilder<TShape>& c)
{
    c.Property(u"Shape", &TShape::Shape, &TShape::SetShape).Default(stRectangle);
    c.Property(u"Pen", &TShape::Pen, &TShape::SetPen);
    c.Property(u"Brush", &TShape::Brush, &TShape::SetBrush);
}

void TShape::SetShape(TShapeType v)
{
    m_shape = v;
    Invalidate();
}

void TShape::Paint()
{
    TCanvas* c = Canvas();
    c->Pen()->Assign(m_pen.get());
    c->Brush()->Assign(m_brush.get());
    const int pw = m_pen->Width();
    // Insets the shape by half the pen so that a thick outline stays inside the control. At width
    // 65 a pen of 3 gives x = 1 and w = 63; the outline runs along columns 1 and 63 and covers 0
    // to 64.
    int x = pw / 2, y = pw / 2;
    int w = m_width - pw + 1, h = m_height - pw + 1;
    // A pen of width 0 still draws one pixel, so the extra 1 added above is taken back: 65 gives w
    // = 65, the same as for a pen of width 1.
    if (pw == 0) {
        w--;
        h--;
    }
    // The equal-sided shapes use the shorter side and are centred along the longer one. With w =
    // 65 and h = 41, s is 41 and x moves by 12.
    if (m_shape == stSquare || m_shape == stRoundSquare || m_shape == stCircle) {
        const int s = std::min(w, h);
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = h = s;
    }
    switch (m_shape) {
    case stRectangle:
    case stSquare: c->Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    // The corner ellipse measures a quarter of the shorter side in both directions, so the corners
    // stay circular when the shape is long.
    case stRoundSquare: c->RoundRect(x, y, x + w, y + h, std::min(w, h) / 4, std::min(w, h) / 4); break;
    case stEllipse:
    case stCircle: c->Ellipse(x, y, x + w, y + h); break;
    }
}

// [SECTION] label ---------------------------------------------------------------------------------------
TCustomLabel::TCustomLabel(rtl::TComponent* AOwner) : TGraphicControl(AOwner)
{
    m_controlStyle.Include(csReplicatable);
    m_controlStyle.Include(csOpaque);
    m_width = 65;
    m_height = 17;
    m_autoSize = true;
}

void TCustomLabel::DescribeClass(rtl::TClassBuilder<TCustomLabel>& c)
{
    c.Property(u"AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize).Default(true);
    c.Property(u"Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment).Default(taLeftJustify);
    c.Property(u"Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout).Default(tlTop);
    c.Property(u"WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap).Default(false);
    c.Property(u"Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent).Default(false);
    c.Property(u"ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar).Default(true);
}

void TCustomLabel::SetAutoSize(bool v)
{
    // No Invalidate is needed here: AdjustBounds ends in one whenever it measures, and also when
    // AutoSize is off.
    m_autoSize = v;
    AdjustBounds();
}
void TCustomLabel::SetAlignment(TAlignment v)
{
    m_alignment = v;
    Invalidate();
}
void TCustomLabel::SetLayout(TTextLayout v)
{
    m_layout = v;
    Invalidate();
}
void TCustomLabel::SetWordWrap(bool v)
{
    m_wordWrap = v;
    AdjustBounds();
    Invalidate();
}
void TCustomLabel::SetTransparent(bool v)
{
    // SetTransparent keeps its value in the csOpaque style alone, as its inverse; there is no
    // separate field to hold in step.
    if (v) m_controlStyle.Exclude(csOpaque);
    else m_controlStyle.Include(csOpaque);
    Invalidate();
}
void TCustomLabel::SetShowAccelChar(bool v)
{
    m_showAccelChar = v;
    AdjustBounds();
}

void TCustomLabel::FontChanged()
{
    TGraphicControl::FontChanged();
    AdjustBounds();
}

// While properties are being loaded AdjustBounds only invalidates, so the label is measured here,
// once text, font and wrapping are all in place. The inherited call goes first for that reason.
void TCustomLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

win::UINT TCustomLabel::TextFormat() const
{
    win::UINT f = m_wordWrap ? win::DT_WORDBREAK : 0;
    f |= m_alignment == taCenter ? win::DT_CENTER : m_alignment == taRightJustify ? win::DT_RIGHT : win::DT_LEFT;
    if (!m_showAccelChar) f |= win::DT_NOPREFIX;
    return f;
}

// Both measures and paints: with DT_CALCRECT in flags the text is not drawn and r receives its
// size instead.
void TCustomLabel::DoDrawText(RECT& r, win::UINT flags)
{
    String text = m_text;
    // An empty text would measure as nothing, and a lone ampersand shows nothing as an accelerator
    // mark. A space stands in for both, so that an auto-sized label keeps the height of one line.
    if ((flags & win::DT_CALCRECT) && (text.empty() || (m_showAccelChar && text == u"&"))) text = u" ";
    if (!m_showAccelChar) flags |= win::DT_NOPREFIX;
    TCanvas* c = Canvas();
    c->Font()->Assign(m_font.get());
    // The grey goes on the canvas's copy of the font; m_font keeps its colour for when the label
    // is enabled again.
    if (!m_enabled) c->Font()->SetColor(clGrayText);
    // The text is drawn on the raw DC, past the canvas, so the canvas must first select its font
    // and brush into it.
    c->RequiredState({csHandleValid, csFontValid, csBrushValid});
    win::HDC dc = c->Handle();
    // A custom procedure takes over measuring as well as painting, so it has to honour DT_CALCRECT
    // for AutoSize and Layout to work.
    if (m_drawTextProc) {
        m_drawTextProc(dc, text, r, flags);
        return;
    }
    win::DrawTextW(dc, text.c_str(), int(text.size()), &r, flags);
}

// Fits the label to its text: measures on a temporary DC, then moves the left edge as the
// alignment asks and sets the new bounds.
void TCustomLabel::AdjustBounds()
{
    if (!m_autoSize || IsLoading()) {
        Invalidate();
        return;
    }
    // Measured on a screen-compatible DC given to the canvas: the label may have no window to
    // draw on yet.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return;
    // When wrapping, the present width is the limit and only the height follows the text.
    // Otherwise the width starts at 0 and the measuring widens it to the longest line.
    RECT r{0, 0, m_wordWrap ? m_width : 0, 0};
    TCanvas* c = Canvas();
    c->SetHandle(dc);
    try {
        DoDrawText(r, TextFormat() | win::DT_CALCRECT | win::DT_EXPANDTABS);
    } catch (...) {
        // The canvas must let go of the DC before it is deleted, on this path as on the normal
        // one, or it would keep a dead handle.
        c->SetHandle(nullptr);
        win::DeleteDC(dc);
        throw;
    }
    c->SetHandle(nullptr);
    win::DeleteDC(dc);
    int left = m_left;
    // Keeps the edge the text is aligned to in place. For a label at 100, 65 wide, whose text
    // needs 40, right alignment gives left = 125 and centring gives 100 + 25 / 2 = 112.
    if (m_alignment == taRightJustify) left = m_left + m_width - r.Width();
    else if (m_alignment == taCenter) left = m_left + (m_width - r.Width()) / 2;
    // A label aligned to a side of its parent has its position set by that layout, so the left
    // edge stays as it is.
    if (m_align != alNone && m_align != alCustom) left = m_left;
    SetBounds(left, m_top, r.Width(), r.Height());
    Invalidate();
}

void TCustomLabel::Paint()
{
    TCanvas* c = Canvas();
    RECT r = ClientRect();
    if (!Transparent()) {
        c->Brush()->SetColor(m_color);
        c->Brush()->SetStyle(bsSolid);
        c->FillRect(r);
    }
    c->Brush()->SetStyle(bsClear);
    if (m_layout != tlTop) {
        // DrawText has no vertical placement for several lines, so the text is measured on a copy
        // of r and the top moved down. With 40 high and a text of 16, dy is 24: the top moves by
        // 24 for tlBottom and by 12 for centre.
        RECT calc = r;
        DoDrawText(calc, TextFormat() | win::DT_CALCRECT);
        const int dy = r.Height() - calc.Height();
        r.top += m_layout == tlBottom ? dy : dy / 2;
    }
    DoDrawText(r, TextFormat());
}

// [SECTION] timer ----------------------------------------------------------------------------------------
namespace {
// Maps system timer ids to their components, since the callback receives only the id. An entry
// exists just as long as its timer runs.
std::map<win::UINT_PTR, TTimer*>& Timers()
{
    static std::map<win::UINT_PTR, TTimer*> timers;
    return timers;
}
} // namespace

TTimer::TTimer(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

TTimer::~TTimer()
{
    // With m_enabled off, update only stops the timer and drops the map entry, so the callback can
    // no longer find this object.
    m_enabled = false;
    update();
}

void TTimer::DescribeClass(rtl::TClassBuilder<TTimer>& c)
{
    c.Property(u"Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(true);
    c.Property(u"Interval", &TTimer::Interval, &TTimer::SetInterval).Default(1000u);
    c.Event(u"OnTimer", &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool v)
{
    if (v == m_enabled) return;
    m_enabled = v;
    update();
}

void TTimer::SetInterval(unsigned v)
{
    if (v == m_interval) return;
    m_interval = v;
    update();
}

// Enabled and Interval may arrive in any order while loading, and update starts nothing until
// then; the timer is started here with both values known.
void TTimer::Loaded()
{
    rtl::TComponent::Loaded();
    update();
}

// Brings the system timer in line with the properties. It stops the old one first in every case,
// so changing the interval starts a full new period.
void TTimer::update()
{
    if (m_id) {
        win::KillTimer(nullptr, m_id);
        Timers().erase(m_id);
        m_id = 0;
    }
    if (m_enabled && m_interval > 0 && !IsLoading() && !IsDestroying() && !IsDesigning()) {
        // Without a window, SetTimer ignores the id passed in and returns a new one, which is
        // needed to stop the timer later. On failure it returns 0, and no entry is made.
        m_id = win::SetTimer(nullptr, 0, m_interval, &TTimer::proc);
        if (m_id) Timers()[m_id] = this;
    }
}

void TTimer::proc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD)
{
    auto it = Timers().find(id);
    // KillTimer does not remove a WM_TIMER message already in the queue, so a tick may come for a
    // timer that has been stopped. Its id is no longer in the map and the tick is dropped.
    if (it == Timers().end()) return;
    TTimer* t = it->second;
    if (!t->OnTimer) return;
    try {
        t->OnTimer(t);
    } catch (...) {
        // An exception from the handler is reported here, so it does not unwind through the
        // system's callback; only without an Application object is it passed on.
        if (Application) Application->HandleException(t);
        else throw;
    }
}

// [SECTION] menus -------------------------------------------------------------------------------------------
const char16_t* const SmkcShift = u"Shift+";
const char16_t* const SmkcCtrl = u"Ctrl+";
const char16_t* const SmkcAlt = u"Alt+";

// The low byte is the key code and the sc flags above it are the modifiers. Shift, Ctrl and Alt
// are written in that order, so scShift | scCtrl with 'Z' becomes "Shift+Ctrl+Z", and key 0x74
// becomes "F5".
String ShortCutToText(TShortCut shortCut)
{
    const unsigned key = shortCut & 0xFF;
    String name;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        name = String(1, char16_t(key));
    else if (key >= 0x70 && key <= 0x87) // F1 .. F24
        name = u"F" + rtl::IntToStr(int(key - 0x6F));
    else if (key >= 0x60 && key <= 0x69) // the number pad's digits
        name = u"Num " + rtl::IntToStr(int(key - 0x60));
    else {
        static const struct { unsigned vk; const char16_t* text; } names[] = {
            {0x08, u"BkSp"}, {0x09, u"Tab"},  {0x0D, u"Enter"}, {0x1B, u"Esc"},  {0x20, u"Space"}, {0x21, u"PgUp"},
            {0x22, u"PgDn"}, {0x23, u"End"},  {0x24, u"Home"},  {0x25, u"Left"}, {0x26, u"Up"},    {0x27, u"Right"},
            {0x28, u"Down"}, {0x2D, u"Ins"},  {0x2E, u"Del"},   {0x6A, u"Num *"}, {0x6B, u"Num +"}, {0x6D, u"Num -"},
            {0x6E, u"Num ."}, {0x6F, u"Num /"}, {0xBA, u";"},   {0xBB, u"="},    {0xBC, u","},     {0xBD, u"-"},
            {0xBE, u"."},    {0xBF, u"/"},    {0xC0, u"`"},     {0xDB, u"["},    {0xDC, u"\\"},    {0xDD, u"]"},
            {0xDE, u"'"},
        };
        for (const auto& n : names)
            if (n.vk == key) name = n.text;
    }
    // A key without a name gives an empty text even when modifiers are set, and so does a shortcut
    // of 0.
    if (name.empty()) return {};
    String text;
    if (shortCut & scShift) text += SmkcShift;
    if (shortCut & scCtrl) text += SmkcCtrl;
    if (shortCut & scAlt) text += SmkcAlt;
    return text + name;
}

TMenuItem::TMenuItem(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    // Sub-items that belong to nobody else go with the item.
    for (TMenuItem* i : std::vector<TMenuItem*>(m_items)) {
        // The parent link is cut before the delete, so the sub-item's destructor does not call
        // back into Remove on this item. Sub-items with an owner are only detached and left to it.
        i->m_parent = nullptr;
        if (!i->Owner()) delete i;
    }
    m_items.clear();
    if (m_parent) m_parent->Remove(this);
}

void TMenuItem::DescribeClass(rtl::TClassBuilder<TMenuItem>& c)
{
    c.Property(u"Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
    c.Property(u"Checked", &TMenuItem::Checked, &TMenuItem::SetChecked).Default(false);
    c.Property(u"Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled).Default(true);
    c.Property(u"Visible", &TMenuItem::Visible, &TMenuItem::SetVisible).Default(true);
    c.Property(u"RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(false);
    c.Property(u"GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex).Default(0);
    c.Property(u"ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex).Default(-1);
    c.Property(u"Hint", &TMenuItem::Hint, &TMenuItem::SetHint);
    c.Property(u"ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut).TypeName(u"TShortCut").Default(0);
    c.Property(u"AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck).Default(false);
    c.Property(u"Default", &TMenuItem::Default, &TMenuItem::SetDefault).Default(false);
    c.Property(u"SubMenuImages", &TMenuItem::SubMenuImages, &TMenuItem::SetSubMenuImages);
    c.Event(u"OnClick", &TMenuItem::OnClick);
    c.Event(u"OnMeasureItem", &TMenuItem::OnMeasureItem);
    c.Event(u"OnDrawItem", &TMenuItem::OnDrawItem);
    c.Event(u"OnAdvancedDrawItem", &TMenuItem::OnAdvancedDrawItem);
}

// The other radio items are cleared directly in their fields, so one click leads to a single
// change notice, sent only when this item's own state changed.
void TMenuItem::SetChecked(bool v)
{
    const bool was = m_checked;
    m_checked = v;
    // A checked radio item unchecks the others of its group.
    if (v && m_radioItem && m_parent)
        for (TMenuItem* i : m_parent->m_items)
            if (i != this && i->m_radioItem && i->m_groupIndex == m_groupIndex) i->m_checked = false;
    if (was != v) MenuChanged(false);
}

void TMenuItem::SetSubMenuImages(TCustomImageList* v)
{
    if (v == m_subMenuImages) return;
    // The free notification is what lets Notification clear the pointer when the image list is
    // destroyed first; it has to move along with the pointer.
    if (m_subMenuImages) m_subMenuImages->RemoveFreeNotification(this);
    m_subMenuImages = v;
    if (v) v->FreeNotification(this);
    MenuChanged(true);
}

void TMenuItem::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == m_subMenuImages) m_subMenuImages = nullptr;
}

// Only the root item has its m_menu set, by the TMenu constructor, so the search climbs to the
// top. The result is null for items not attached to a menu.
TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* i = this;
    while (i->m_parent) i = i->m_parent;
    return i->m_menu;
}

void TMenuItem::MenuChanged(bool Rebuild)
{
    // a menu that is going hears nothing of its items going with it
    if (TMenu* menu = GetParentMenu(); menu && !menu->IsDestroying()) menu->DoChange(this, Rebuild);
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    return m_items[size_t(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An index outside the list is clamped, so 99 in a list of 3 appends. A null item is ignored, and
// one that already has a parent throws; it must be removed from there first.
void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item) return;
    if (item->m_parent) throw rtl::EInvalidOperation(u"Menu inserted twice");
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, item);
    item->m_parent = this;
    MenuChanged(true);
}

// Only detaches the item, and does nothing if it is not a direct sub-item. The caller has to see
// to its deletion, as Delete does.
void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) return;
    m_items.erase(it);
    item->m_parent = nullptr;
    MenuChanged(true);
}

void TMenuItem::Delete(int index)
{
    // Items throws on a bad index before anything has changed. Removing the item before deleting
    // it leaves its destructor no parent to report to.
    TMenuItem* i = Items(index);
    Remove(i);
    delete i;
}

void TMenuItem::Clear()
{
    while (!m_items.empty()) Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

// Compares without case and without ampersands on either side, so "open" finds "&Open". Only
// direct sub-items are searched, and the first match wins.
TMenuItem* TMenuItem::Find(const String& caption) const
{
    auto strip = [](String s) {
        s.erase(std::remove(s.begin(), s.end(), u'&'), s.end());
        return s;
    };
    for (TMenuItem* i : m_items)
        if (rtl::SameText(strip(i->m_caption), strip(caption))) return i;
    return nullptr;
}

// The check mark changes before OnClick runs, so the handler sees the new state. Clicking a
// checked radio item leaves it checked, while an AutoCheck item toggles; a disabled item does
// nothing.
void TMenuItem::Click()
{
    if (!m_enabled) return;
    if (m_radioItem)
        SetChecked(true);
    else if (m_autoCheck)
        SetChecked(!m_checked);
    if (OnClick) OnClick(this);
}

void TMenuItem::AddFormChild(rtl::TComponent* child)
{
    if (auto* i = dynamic_cast<TMenuItem*>(child)) Add(i);
}

std::vector<rtl::TComponent*> TMenuItem::FormChildren() const { return {m_items.begin(), m_items.end()}; }

// Every menu has a hidden root item without owner that holds the top-level items; its m_menu is
// the link by which changes deep in the tree reach the menu.
TMenu::TMenu(rtl::TComponent* AOwner) : rtl::TComponent(AOwner), m_items(new TMenuItem(nullptr)) { m_items->m_menu = this; }

TMenu::~TMenu()
{
    BeforeDestruction();
    // With the back link cut first, items reporting changes during the delete find no menu to
    // tell.
    m_items->m_menu = nullptr;
    delete m_items;
}

void TMenu::DoChange(TMenuItem* Source, bool Rebuild)
{
    if (OnChange) OnChange(this, Source, Rebuild);
}

void TMenu::DescribeClass(rtl::TClassBuilder<TMenu>& c) { c.Property(u"Images", &TMenu::Images, &TMenu::SetImages); }

void TMenu::SetImages(TCustomImageList* v)
{
    if (m_images) m_images->RemoveFreeNotification(this);
    m_images = v;
    if (v) v->FreeNotification(this);
}

void TMenu::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == m_images) m_images = nullptr;
}

void TMenu::AddFormChild(rtl::TComponent* child) { m_items->AddFormChild(child); }
std::vector<rtl::TComponent*> TMenu::FormChildren() const { return m_items->FormChildren(); }

namespace {
// One presenter serves all popup menus; it is what puts a menu on the screen.
TPopupMenu::TPresenter& Presenter()
{
    static TPopupMenu::TPresenter presenter;
    return presenter;
}
} // namespace

void TPopupMenu::DescribeClass(rtl::TClassBuilder<TPopupMenu>& c) { c.Event(u"OnPopup", &TPopupMenu::OnPopup); }

// Hands back the previous presenter, so a caller can put it back later.
TPopupMenu::TPresenter TPopupMenu::SetPresenter(TPresenter presenter) { return std::exchange(Presenter(), std::move(presenter)); }

void TPopupMenu::DoPopup()
{
    if (OnPopup) OnPopup(this);
}

void TPopupMenu::Popup(int X, int Y)
{
    m_popupPoint = POINT{X, Y};
    // OnPopup runs before the presenter, so the handler can still fill or change the items that
    // are about to be shown. Without a presenter the event is all that happens.
    DoPopup();
    if (Presenter()) Presenter()(this, m_popupPoint);
}

// [SECTION] image lists ---------------------------------------------------------------------------------------
TChangeLink::~TChangeLink()
{
    // The link and the list each cut the connection when destroyed, so either may go first.
    if (m_sender) m_sender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (OnChange) OnChange(m_sender);
}

TCustomImageList::TCustomImageList(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

TCustomImageList::~TCustomImageList()
{
    for (TChangeLink* link : m_links) link->SetSender(nullptr);
}

// A link listens to one list at a time: registering it here takes it off the list it was on. Null
// and repeated registrations are ignored, so no link is told twice.
void TCustomImageList::RegisterChanges(TChangeLink* link)
{
    if (!link || std::find(m_links.begin(), m_links.end(), link) != m_links.end()) return;
    if (link->Sender() && link->Sender() != this) link->Sender()->UnRegisterChanges(link);
    link->SetSender(this);
    m_links.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link)
{
    auto it = std::find(m_links.begin(), m_links.end(), link);
    if (it == m_links.end()) return;
    m_links.erase(it);
    link->SetSender(nullptr);
}

// The list's own handler runs first, then the links. A link registered by another link's handler
// during the round is not in the copy and waits for the next change.
void TCustomImageList::Change()
{
    if (OnChange) OnChange(this);
    const std::vector<TChangeLink*> links = m_links; // a client may unregister while told
    for (TChangeLink* link : links)
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end()) link->Change();
}

void TCustomImageList::DescribeClass(rtl::TClassBuilder<TCustomImageList>& c)
{
    c.Property(u"Width", &TCustomImageList::Width, &TCustomImageList::SetWidth).Default(16);
    c.Property(u"Height", &TCustomImageList::Height, &TCustomImageList::SetHeight).Default(16);
    c.Property(u"ColorDepth", &TCustomImageList::ColorDepth, &TCustomImageList::SetColorDepth).Default(cdDefault);
    c.Event(u"OnChange", &TCustomImageList::OnChange);
}

void TCustomImageList::SetWidth(int v)
{
    // The stored images are cut to the old size, so a real change discards them all; set the size
    // before adding pictures. Zero and negative values are ignored, which also keeps Add from
    // dividing by 0.
    if (v == m_width || v <= 0) return;
    m_width = v;
    Clear();
}

void TCustomImageList::SetHeight(int v)
{
    if (v == m_height || v <= 0) return;
    m_height = v;
    Clear();
}

// Cuts a strip into pieces of the list's width and returns the index of the first, or -1 for a
// null or empty picture. With m_width 16, a 48 pixel strip gives 3 images; one of 40 gives 2 and
// its last 8 pixels are left out.
int TCustomImageList::Add(TBitmap* image)
{
    if (!image || image->Empty()) return -1;
    const int first = Count();
    const int pieces = std::max(1, image->Width() / m_width);
    for (int i = 0; i < pieces; ++i) {
        auto piece = std::make_unique<TBitmap>(m_width, m_height);
        piece->SetPixelFormat(pf32bit);
        RECT dst{0, 0, m_width, m_height};
        RECT src{i * m_width, 0, i * m_width + m_width, m_height};
        piece->Canvas()->CopyRect(dst, image->Canvas(), src);
        // A picture without alpha of its own is opaque: its piece says so in every alpha byte
        // (a plain copy leaves them 0, which a 32-bit target would take as transparent).
        if (image->PixelFormat() != pf32bit)
            for (int y = 0; y < m_height; ++y) {
                // Pixels are four bytes in the order blue, green, red, alpha, so the alpha of
                // pixel x is at 4 * x + 3.
                auto* row = static_cast<uint8_t*>(piece->ScanLine(y));
                for (int x = 0; x < m_width; ++x) row[4 * x + 3] = 255;
            }
        m_images.push_back(std::move(piece));
    }
    // One notice covers the whole strip, sent after all the pieces are stored.
    changed();
    return first;
}

// Adds the strip as Add does, then turns each pixel of exactly the mask colour transparent and
// makes all others opaque.
int TCustomImageList::AddMasked(TBitmap* image, TColor maskColor)
{
    const int first = Add(image);
    if (first < 0) return first;
    // A TColor may name a system colour; it must become a plain RGB value before it can be
    // compared with pixels.
    const win::COLORREF key = ColorToRGB(maskColor);
    for (int i = first; i < Count(); ++i) {
        TBitmap* b = m_images[size_t(i)].get();
        b->SetTransparentColor(maskColor);
        b->SetTransparent(true);
        for (int y = 0; y < b->Height(); ++y) {
            auto* row = static_cast<uint8_t*>(b->ScanLine(y));
            for (int x = 0; x < b->Width(); ++x) {
                uint8_t* px = row + 4 * x;
                const win::COLORREF c = win::RGB(px[2], px[1], px[0]);
                px[3] = c == key ? 0 : 255;
                // In premultiplied form a fully transparent pixel must have no colour left, or
                // drawing would add that colour to the background. Opaque pixels are the same in
                // both forms, so they need no conversion.
                if (c == key) px[0] = px[1] = px[2] = 0;
            }
        }
        b->SetAlphaFormat(afPremultiplied);
    }
    return first;
}

// The images after the deleted one move down by one, so indexes kept elsewhere then point to
// another picture.
void TCustomImageList::Delete(int index)
{
    if (index < 0 || index >= Count()) throw rtl::EInvalidOperation(u"Invalid ImageList Index");
    m_images.erase(m_images.begin() + index);
    changed();
}

void TCustomImageList::Clear()
{
    m_images.clear();
    changed();
}

// The caller gets the image assigned to its own bitmap. On a bad index the bitmap is left
// untouched and the result is false.
bool TCustomImageList::GetBitmap(int index, TBitmap* bitmap) const
{
    if (!bitmap || index < 0 || index >= Count()) return false;
    bitmap->Assign(m_images[size_t(index)].get());
    return true;
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const
{
    Draw(canvas, x, y, index, ILD_NORMAL, enabled);
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, win::UINT style, bool enabled) const
{
    // An index out of range draws nothing instead of throwing, so the -1 that menu items have as
    // default simply means no picture.
    if (!canvas || index < 0 || index >= Count()) return;
    const_cast<TCustomImageList*>(this)->DoDraw(index, canvas, x, y, style, enabled);
}

void TCustomImageList::DoDraw(int index, TCanvas* canvas, int x, int y, win::UINT style, bool enabled)
{
    if (index < 0 || index >= int(m_images.size())) return;
    // Disabled images are drawn at about half strength, and the blend styles reduce that further:
    // ILD_BLEND25 keeps three quarters and ILD_BLEND50 half, the latter winning if both are set.
    // Enabled gives 255 * 3 / 4 = 191 or 127, disabled 96 or 64.
    int opacity = enabled ? 255 : 128;
    if (style & (ILD_BLEND25 | ILD_BLEND50)) opacity = opacity * ((style & ILD_BLEND50) ? 1 : 3) / ((style & ILD_BLEND50) ? 2 : 4);
    canvas->Draw(x, y, m_images[size_t(index)].get(), uint8_t(opacity));
}

} // namespace vcl
