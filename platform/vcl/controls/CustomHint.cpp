// The hint component base: texts, the plain look of its window, and the control binding.

#include "platform/vcl/controls/CustomHint.h"

#include <algorithm>

namespace vcl {

namespace {
// Splits a hint into title and description, sizes the hint window for them and paints them into
// it. SetHintSize and PaintHint both measure through MeasureHintTexts, so the size and the drawn
// layout agree as long as texts and font stay the same between the two calls. The window and the
// latest control are held as plain pointers, which Notification clears when it is told that either
// goes away.
constexpr int kPad = 4; // text margin inside the frame
}

TCustomHint::TCustomHint(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

TCustomHint::~TCustomHint()
{
    // In a destructor this virtual call runs the version of this class, not an override from a
    // derived hint.
    HideHint();
    BeforeDestruction(); // controls naming this hint forget it while it is whole
}

void TCustomHint::DescribeClass(rtl::TClassBuilder<TCustomHint>& c)
{
    c.Property(u"Title", &TCustomHint::Title, &TCustomHint::SetTitle);
    c.Property(u"Description", &TCustomHint::Description, &TCustomHint::SetDescription);
}

void TCustomHint::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == m_latestControl) m_latestControl = nullptr;
    if (AComponent == m_window) m_window = nullptr;
}

void TCustomHint::SetHintText(const String& hint)
{
    // The first bar alone splits the text: "Save|Now|Later" gives the title "Save" and the
    // description "Now|Later". Both texts are replaced on each call, so an old title never stays
    // beside a new description.
    const size_t bar = hint.find(u'|');
    m_title = bar == String::npos ? String() : hint.substr(0, bar);
    m_description = bar == String::npos ? hint : hint.substr(bar + 1);
}

void TCustomHint::SetLatestHintControl(TControl* c)
{
    if (c == m_latestControl) return;
    // The old control's notification is dropped before the pointer moves on, since afterwards
    // there is nothing left to find it by.
    if (m_latestControl) m_latestControl->RemoveFreeNotification(this);
    m_latestControl = c;
    if (c) c->FreeNotification(this);
}

bool TCustomHint::ShowingHint() const { return m_window && m_window->HandleAllocated() && m_window->Visible(); }

void TCustomHint::HideHint()
{
    if (!m_window || !m_window->HandleAllocated()) return;
    m_window->DestroyHandle();
    m_window->SetVisible(false);
}

namespace {
struct THintTextBlock {
    RECT Title{}, Description{};
};

TFontStyles Bold(TFont* font) { return font->Style() + TFontStyles{fsBold}; }

// Measured on a memory DC: the window may have no handle yet.
THintTextBlock MeasureHintTexts(TFont* font, const String& title, const String& description)
{
    THintTextBlock b;
    // DT_CALCRECT only computes the rectangle and draws nothing; DT_NOPREFIX shows an ampersand as
    // a plain character.
    const win::UINT flags = win::DT_CALCRECT | win::DT_LEFT | win::DT_WORDBREAK | win::DT_NOPREFIX;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return b;
    TFont bold;
    bold.Assign(font);
    bold.SetStyle(Bold(font));
    auto measure = [&](TFont* f, const String& text, RECT& r) {
        // An empty text keeps its zero rectangle and so adds no width or height.
        if (text.empty()) return;
        // Lines wrap at 300 pixels; shorter text shrinks the rectangle and more lines extend it
        // downwards.
        r = RECT{0, 0, 300, 0};
        win::HGDIOBJ old = win::SelectObject(dc, f->Handle());
        win::DrawTextW(dc, text.c_str(), int(text.size()), &r, flags);
        win::SelectObject(dc, old);
    };
    measure(&bold, title, b.Title);
    measure(font, description, b.Description);
    win::DeleteDC(dc);
    return b;
}
} // namespace

void TCustomHint::SetHintSize(TCustomControl* HintWindow)
{
    if (!HintWindow) return;
    const THintTextBlock b = MeasureHintTexts(HintWindow->Font(), m_title, m_description);
    const int gap = !m_title.empty() && !m_description.empty() ? kPad : 0;
    const int w = std::max(b.Title.Width(), b.Description.Width()) + 2 * kPad + 2;
    // Title 16 high and description 32 high give 16 + 4 + 32 + 8 + 2 = 62; the last 2 is the
    // one-pixel frame on both sides.
    const int h = b.Title.Height() + gap + b.Description.Height() + 2 * kPad + 2;
    HintWindow->SetBounds(HintWindow->Left(), HintWindow->Top(), w, h);
}

void TCustomHint::PaintHint(TCustomControl* HintWindow)
{
    if (!HintWindow) return;
    TCanvas* canvas = HintWindow->Canvas();
    const THintTextBlock b = MeasureHintTexts(HintWindow->Font(), m_title, m_description);
    RECT r = HintWindow->ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(HintWindow->Color());
    canvas->FillRect(r);
    canvas->Brush()->SetColor(clBtnShadow);
    canvas->FrameRect(r);
    // A clear brush keeps the text from filling a box behind its letters.
    canvas->Brush()->SetStyle(bsClear);
    const win::UINT flags = win::DT_LEFT | win::DT_WORDBREAK | win::DT_NOPREFIX;
    int y = kPad + 1;
    if (!m_title.empty()) {
        canvas->Font()->Assign(HintWindow->Font());
        canvas->Font()->SetStyle(Bold(HintWindow->Font()));
        RECT t{kPad + 1, y, r.right - kPad, y + b.Title.Height()};
        String s = m_title;
        canvas->TextRect(t, s, flags);
        y += b.Title.Height() + kPad;
    }
    if (!m_description.empty()) {
        canvas->Font()->Assign(HintWindow->Font());
        RECT d{kPad + 1, y, r.right - kPad, y + b.Description.Height()};
        String s = m_description;
        canvas->TextRect(d, s, flags);
    }
}

} // namespace vcl
