// TCanvas: a DC made on demand with the font, pen and brush selected as drawing needs them.

#include "platform/vcl/graphics/Graphics.h"

namespace vcl {

// Draws on a GDI device context that is obtained only once something needs it. Drawing calls tell
// RequiredState what they use; it gets the DC and selects whichever of font, pen and brush m_state
// does not mark as valid, and then the GDI call follows. Calls that paint are bracketed by
// Changing and Changed, while queries and MoveTo skip both. The objects the DC held before are
// kept in the m_old fields, and DeselectHandles puts them back before the DC is given up.
TCanvas::TCanvas() : m_font(std::make_unique<TFont>()), m_pen(std::make_unique<TPen>()), m_brush(std::make_unique<TBrush>())
{
    m_font->OnChange = rtl::Bind<&TCanvas::FontChanged>(this);
    m_pen->OnChange = rtl::Bind<&TCanvas::PenChanged>(this);
    m_brush->OnChange = rtl::Bind<&TCanvas::BrushChanged>(this);
    m_font->SetOwnerLock(&m_lock);
    m_pen->SetOwnerLock(&m_lock);
    m_brush->SetOwnerLock(&m_lock);
}

// Runs while the three tools still exist, so the DC has its earlier objects back before the tools
// delete their handles. The DC itself is not deleted here.
TCanvas::~TCanvas() { SetHandle(nullptr); }

// Swaps in another font object that takes over the current font's settings. The canvas becomes its
// owner; null changes nothing.
void TCanvas::AdoptFont(std::unique_ptr<TFont> font)
{
    if (!font) return;
    // The old font has to leave the DC first: the move below destroys it, and GDI does not delete
    // a font that is still selected.
    Refresh();
    font->Assign(m_font.get());
    // Hooked up only after Assign, so that copying the settings does not call FontChanged in the
    // middle of the swap.
    font->OnChange = rtl::Bind<&TCanvas::FontChanged>(this);
    font->SetOwnerLock(&m_lock);
    m_font = std::move(font);
    m_state.Exclude(csFontValid);
}

win::HDC TCanvas::Handle()
{
    RequiredState(TCanvasState{csHandleValid});
    return m_handle;
}

void TCanvas::SetHandle(win::HDC dc)
{
    if (m_handle == dc) return;
    // The saved m_old handles belong to the old DC, so they go back into it before m_handle
    // changes.
    if (m_handle) DeselectHandles();
    m_handle = dc;
    // A new DC starts with no tool marked valid, so the next drawing call selects what it needs
    // again.
    m_state = dc ? TCanvasState{csHandleValid} : TCanvasState{};
}

void TCanvas::DeselectHandles()
{
    if (!m_handle) return;
    if (m_oldFont) win::SelectObject(m_handle, m_oldFont);
    if (m_oldPen) win::SelectObject(m_handle, m_oldPen);
    if (m_oldBrush) win::SelectObject(m_handle, m_oldBrush);
    // With the saved handles cleared, the next selection records the originals afresh.
    // csHandleValid stays set because the DC is still attached.
    m_oldFont = m_oldPen = m_oldBrush = nullptr;
    m_state -= TCanvasState{csFontValid, csPenValid, csBrushValid};
}

void TCanvas::Refresh() { DeselectHandles(); }

// Brings the DC up to the requested state and does only the missing parts. It throws when
// CreateHandle leaves no DC, so callers that ask for csHandleValid can use m_handle directly
// afterwards.
void TCanvas::RequiredState(TCanvasState required)
{
    if (required.Contains(csHandleValid) && !m_state.Contains(csHandleValid)) {
        CreateHandle();
        if (!m_handle) throw rtl::EInvalidOperation(u"Canvas does not allow drawing");
        m_state.Include(csHandleValid);
    }
    if (!m_handle) return;
    if (required.Contains(csFontValid) && !m_state.Contains(csFontValid)) {
        win::HGDIOBJ old = win::SelectObject(m_handle, m_font->Handle());
        // Only the first selection returns the DC's original font. If font A replaced the original
        // and B now replaces A, old is A and must not overwrite the saved original.
        if (!m_oldFont) m_oldFont = old;
        // The text colour is held by the DC and not by the font handle, so it is set together with
        // the font.
        win::SetTextColor(m_handle, ColorToRGB(m_font->Color()));
        m_state.Include(csFontValid);
    }
    if (required.Contains(csPenValid) && !m_state.Contains(csPenValid)) {
        win::HGDIOBJ old = win::SelectObject(m_handle, m_pen->Handle());
        if (!m_oldPen) m_oldPen = old;
        win::SetROP2(m_handle, m_pen->Rop2());
        m_state.Include(csPenValid);
    }
    if (required.Contains(csBrushValid) && !m_state.Contains(csBrushValid)) {
        win::HGDIOBJ old = win::SelectObject(m_handle, m_brush->Handle());
        if (!m_oldBrush) m_oldBrush = old;
        win::SetBkColor(m_handle, ColorToRGB(m_brush->Color()));
        // Hatched and clear brushes let the existing background show through behind text and in
        // pen gaps.
        win::SetBkMode(m_handle, m_brush->Style() == bsSolid ? win::OPAQUE : win::TRANSPARENT);
        m_state.Include(csBrushValid);
    }
}

void TCanvas::Changing()
{
    if (OnChanging) OnChanging(this);
}

void TCanvas::Changed()
{
    if (OnChange) OnChange(this);
}

void TCanvas::Lock()
{
    m_lock.lock();
    // The count changes only while the lock is held, which is why Unlock lowers it before
    // releasing.
    ++m_lockCount;
}

void TCanvas::Unlock()
{
    --m_lockCount;
    m_lock.unlock();
}

bool TCanvas::TryLock()
{
    if (!m_lock.try_lock()) return false;
    ++m_lockCount;
    return true;
}

namespace {
constexpr TCanvasState kAll{csHandleValid, csFontValid, csPenValid, csBrushValid};
// LineTo needs the brush too: GDI paints the gaps of a styled pen with the background colour and
// mode that RequiredState sets along with the brush.
constexpr TCanvasState kPenBrush{csHandleValid, csPenValid, csBrushValid};
constexpr TCanvasState kPen{csHandleValid, csPenValid};
} // namespace

win::POINT TCanvas::PenPos()
{
    RequiredState(TCanvasState{csHandleValid});
    win::POINT p;
    win::GetCurrentPositionEx(m_handle, &p);
    return p;
}

win::RECT TCanvas::ClipRect()
{
    RequiredState(TCanvasState{csHandleValid});
    win::RECT r;
    win::GetClipBox(m_handle, &r);
    return r;
}

win::COLORREF TCanvas::Pixel(int x, int y)
{
    RequiredState(TCanvasState{csHandleValid});
    return win::GetPixel(m_handle, x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    // Changing comes before RequiredState, so anything an OnChanging handler invalidates is
    // restored before the GDI call.
    Changing();
    RequiredState(TCanvasState{csHandleValid, csPenValid});
    win::SetPixel(m_handle, x, y, ColorToRGB(color));
    Changed();
}

void TCanvas::MoveTo(int x, int y)
{
    RequiredState(TCanvasState{csHandleValid});
    win::MoveToEx(m_handle, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y)
{
    Changing();
    RequiredState(kPenBrush);
    win::LineTo(m_handle, x, y);
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(kPenBrush);
    win::Rectangle(m_handle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    Changing();
    RequiredState(kPenBrush);
    win::RoundRect(m_handle, x1, y1, x2, y2, x3, y3);
    Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(kPenBrush);
    win::Ellipse(m_handle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::Polygon(const std::vector<win::POINT>& points)
{
    Changing();
    RequiredState(kPenBrush);
    win::Polygon(m_handle, points.data(), int(points.size()));
    Changed();
}

void TCanvas::Polyline(const std::vector<win::POINT>& points)
{
    Changing();
    RequiredState(kPen);
    win::Polyline(m_handle, points.data(), int(points.size()));
    Changed();
}

void TCanvas::FillRect(const win::RECT& r)
{
    Changing();
    RequiredState(TCanvasState{csHandleValid, csBrushValid});
    win::FillRect(m_handle, &r, m_brush->Handle());
    Changed();
}

void TCanvas::FrameRect(const win::RECT& r)
{
    Changing();
    RequiredState(TCanvasState{csHandleValid, csBrushValid});
    win::FrameRect(m_handle, &r, m_brush->Handle());
    Changed();
}

void TCanvas::DrawFocusRect(const win::RECT& r)
{
    Changing();
    RequiredState(TCanvasState{csHandleValid, csBrushValid});
    win::DrawFocusRect(m_handle, &r);
    Changed();
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    Changing();
    RequiredState(kAll);
    win::ExtTextOutW(m_handle, x, y, win::UINT(m_textFlags), nullptr, text.c_str(), win::UINT(text.size()), nullptr);
    // Leaves the current position at the end of the text: x = 10 and a width of 35 give 45.
    win::MoveToEx(m_handle, x + TextWidth(text), y, nullptr);
    Changed();
}

void TCanvas::TextRect(win::RECT& r, int x, int y, const String& text)
{
    Changing();
    RequiredState(kAll);
    // ETO_OPAQUE fills the whole rectangle with the background colour before the text; a bsClear
    // brush leaves what is there.
    win::ExtTextOutW(m_handle, x, y, win::ETO_CLIPPED | (m_brush->Style() != bsClear ? win::ETO_OPAQUE : 0) | win::UINT(m_textFlags), &r,
                     text.c_str(), win::UINT(text.size()), nullptr);
    Changed();
}

int TCanvas::TextRect(win::RECT& r, const String& text, win::UINT format)
{
    // With DT_CALCRECT, DrawTextW only adjusts r and paints nothing, so no change is reported.
    const bool measure = (format & win::DT_CALCRECT) != 0;
    if (!measure) Changing();
    RequiredState(kAll);
    const int h = win::DrawTextW(m_handle, text.c_str(), int(text.size()), &r, format);
    if (!measure) Changed();
    return h;
}

win::SIZE TCanvas::TextExtent(const String& text)
{
    RequiredState(TCanvasState{csHandleValid, csFontValid});
    win::SIZE s;
    win::GetTextExtentPoint32W(m_handle, text.c_str(), int(text.size()), &s);
    return s;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic || graphic->Empty()) return;
    Changing();
    RequiredState(TCanvasState{csHandleValid});
    graphic->Draw(this, win::RECT{x, y, x + graphic->Width(), y + graphic->Height()});
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic, uint8_t opacity)
{
    if (!graphic || graphic->Empty()) return;
    Changing();
    RequiredState(TCanvasState{csHandleValid});
    graphic->DrawTransparent(this, win::RECT{x, y, x + graphic->Width(), y + graphic->Height()}, opacity);
    Changed();
}

void TCanvas::StretchDraw(const win::RECT& r, TGraphic* graphic)
{
    if (!graphic) return;
    Changing();
    RequiredState(TCanvasState{csHandleValid});
    graphic->Draw(this, r);
    Changed();
}

void TCanvas::CopyRect(const win::RECT& dst, TCanvas* src, const win::RECT& source)
{
    if (!src) return;
    Changing();
    RequiredState(TCanvasState{csHandleValid, csBrushValid});
    src->RequiredState(TCanvasState{csHandleValid, csBrushValid});
    // StretchBlt takes sizes, not corners: a dst of 10,10,50,30 is passed as 40 by 20. The picture
    // is scaled when the source size differs.
    win::StretchBlt(m_handle, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, src->Handle(), source.left, source.top,
                    source.right - source.left, source.bottom - source.top, m_copyMode);
    Changed();
}

} // namespace vcl
