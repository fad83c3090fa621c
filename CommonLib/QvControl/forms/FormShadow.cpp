// The shadow window: placement after the skinned control, the shadow image and its present.
#include "CommonLib/QvControl/forms/FormShadow.h"

#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

using vcl::TWinControl;

namespace {
constexpr win::UINT_PTR kZOrderTimer = 111;
// Changes the z-order alone, without a move, resize or activation. SWP_NOSENDCHANGING keeps
// WM_WINDOWPOSCHANGING from being sent, so a restack does not use up FJumpNextZOrder.
constexpr win::UINT kRestackFlags = win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE | win::SWP_NOOWNERZORDER |
                                    win::SWP_NOSENDCHANGING; // 0x613

// Pictures are given back through Free(), so the unique_ptr needs this deleter; it releases the
// picture on the early return in UpdateShadow too.
struct TPngFree {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using TPngHold = std::unique_ptr<TPngImage, TPngFree>;

// Climbs to the end of the Parent chain. A control without a parent is its own root, and null
// gives null.
TWinControl* RootOf(TWinControl* c)
{
    while (c && c->Parent()) c = c->Parent();
    return c;
}

bool IsTopmost(win::HWND h) { return (win::GetWindowLong(h, win::GWL_EXSTYLE) & win::LONG(win::WS_EX_TOPMOST)) != 0; }

// Keeps an image side within 1 to kMaxImageSide: 0 becomes 1 and 20000 becomes 16384.
int ClampSide(int v) { return std::clamp(v, 1, TQvFormShadowBg::kMaxImageSide); }
} // namespace

TQvFormShadowBg::TQvFormShadowBg(TQvFormSkin* AOwner) : vcl::TForm(AOwner), FOwner(AOwner)
{
    m_visible = false;
    SetPosition(vcl::poDesigned);
    SetBorderStyle(vcl::bsNone);
    // never activated: shown without activation and hidden by SetWindowPos
    SetShowNoActivate(true);
    SetHideBySetWindowPos(true);
    FDrawW = FDrawH = 1;
    FJumpNextZOrder = false;
    // Set last, so a SetBounds call made during construction stores the bounds without going on to
    // CheckDrawSize.
    m_constructed = true;
}

TQvFormShadowBg::~TQvFormShadowBg()
{
    if (HandleAllocated()) win::KillTimer(Handle(), kZOrderTimer);
    BeforeDestruction();
    // Clears the skin's pointer, so a shadow freed before its skin is not used or deleted a second
    // time.
    if (FOwner && FOwner->FFormShadowBg == this) FOwner->FFormShadowBg = nullptr;
}

void TQvFormShadowBg::CreateParams(vcl::TCreateParams& Params)
{
    vcl::TForm::CreateParams(Params);
    Params.WndParent = nullptr;
    // The skinned control's window becomes the owner window when it exists already. Without it the
    // shadow is created with no owner window.
    if (TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr; owner && owner->HandleAllocated()) {
        Params.WndParent = owner->Handle();
        Params.ExStyle |= win::DWORD(win::GetWindowLong(owner->Handle(), win::GWL_EXSTYLE)) & win::WS_EX_TOOLWINDOW;
    }
    // WS_EX_APPWINDOW would give the shadow a taskbar button of its own. WS_EX_LAYERED is required
    // by UpdateLayeredWindow, which supplies the whole content of this window.
    Params.ExStyle &= ~win::WS_EX_APPWINDOW;
    Params.ExStyle |= win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED;
    if (!(FOwner && FOwner->HitTest())) Params.ExStyle |= win::WS_EX_TRANSPARENT;
}

// Sets on a live window the same click-through, layered and no-activate bits that CreateParams
// chooses for a new one; the skin calls it when HitTest changes.
void TQvFormShadowBg::applyTransparentStyle(win::HWND h)
{
    win::DWORD ex = win::DWORD(win::GetWindowLong(h, win::GWL_EXSTYLE)) | win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED;
    if (FOwner && FOwner->HitTest()) ex &= ~win::WS_EX_TRANSPARENT;
    else ex |= win::WS_EX_TRANSPARENT;
    win::SetWindowLong(h, win::GWL_EXSTYLE, win::LONG(ex));
}

void TQvFormShadowBg::CreateWnd()
{
    vcl::TForm::CreateWnd();
    // Falls back to setting the styles afterwards if the window came out of creation without the
    // layered bit.
    if (HandleAllocated() && !(win::GetWindowLong(Handle(), win::GWL_EXSTYLE) & win::LONG(win::WS_EX_LAYERED)))
        applyTransparentStyle(Handle());
}

void TQvFormShadowBg::DoShow()
{
    vcl::TForm::DoShow();
    // The image is renewed before ShowWindow, so the window does not appear with an outdated
    // picture.
    UpdateShadow();
    TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr;
    if (owner && owner->HandleAllocated() && HandleAllocated()) {
        win::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                          win::SWP_NOCOPYBITS | win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOSIZE);
        win::ShowWindow(Handle(), win::SW_SHOWNOACTIVATE);
    }
}

void TQvFormShadowBg::DoHide() { vcl::TForm::DoHide(); } // hidden by SetWindowPos (set at construction)

// A layered window fed by UpdateLayeredWindow does not get its picture from WM_PAINT, so
// invalidating has to redraw and present the image here.
void TQvFormShadowBg::Invalidate()
{
    vcl::TForm::Invalidate();
    if (FOwner) UpdateShadow();
}

void TQvFormShadowBg::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TForm::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (m_constructed) CheckDrawSize();
}

// Changes the opacity of the whole shadow. With a null DC, UpdateLayeredWindow applies just the
// new blend to the picture already presented, so nothing is redrawn.
void TQvFormShadowBg::SetAlphaBlendValue(uint8_t Value)
{
    if (Value == FDrawBlend.SourceConstantAlpha) return;
    FDrawBlend.SourceConstantAlpha = Value;
    vcl::TForm::SetAlphaBlendValue(Value); // kept for readers; the class library's blending stays off
    if (HandleAllocated())
        win::UpdateLayeredWindow(Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, &FDrawBlend, win::ULW_ALPHA);
}

win::POINT TQvFormShadowBg::GetOwnerScreenPos() const
{
    TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr;
    if (!owner) return {};
    win::POINT p{owner->Left(), owner->Top()};
    auto addParents = [&] {
        for (TWinControl* c = owner->Parent(); c; c = c->Parent()) {
            p.x += c->Left();
            p.y += c->Top();
        }
    };
    if (TWinControl* root = FOwner->RootForm()) {
        auto* rootForm = dynamic_cast<vcl::TCustomForm*>(root);
        // In a borderless root the client area starts at the window's corner, so adding up Left
        // and Top is enough and needs no handles: a control at (5,5) in a panel at (20,30) on a
        // form at (100,100) gives (125,135). With a border, ClientToScreen has to account for the
        // frame.
        if (!rootForm || rootForm->BorderStyle() == vcl::bsNone) {
            addParents();
            return p;
        }
    }
    if (TWinControl* parent = owner->Parent()) {
        if (parent->HandleAllocated()) return parent->ClientToScreen(p);
        addParents();
    }
    return p;
}

// Works out whether the shadow should be seen, where it goes and what it stands behind, then
// applies that in one call. ForceZOrder points to the window to insert after; null leaves the
// order alone. Clearing the pointer below affects the local copy, not the caller's handle.
void TQvFormShadowBg::SetWindowPos(bool NoSize, bool NoOrder, bool NoMove, bool ForceShow, bool ForceHide, win::HWND* ForceZOrder)
{
    (void)NoOrder; // only the older systems' stacking asked for it
    TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr;
    if (!owner || FOwner->IsDesigning()) return;
    TWinControl* root = RootOf(owner);
    vcl::TCustomForm* form = FOwner->OwnerForm();
    TShadowFrame* sf = FOwner->ShadowFrame();
    // ForceHide wins over ForceShow, because ForceShow skips just the second test. Size, Showing,
    // a normal window state and an enabled frame are required in both cases.
    bool show = owner->Width() > 0 && owner->Height() > 0 && !ForceHide && owner->Showing() &&
                (!form || (form->WindowState() == vcl::wsNormal && FOwner->CustomFormState() == vcl::wsNormal)) && sf->Enabled();
    if (show && !ForceShow)
        show = (!form || !form->FormState().Contains(vcl::fsShowing)) && owner->HandleAllocated() &&
               win::IsWindowVisible(owner->Handle()) && root->HandleAllocated() && !win::IsIconic(root->Handle());
    // While the shadow itself is in the middle of being shown, its Visible property is left alone,
    // so the two SetVisible calls below are skipped.
    const bool selfShowing = FormState().Contains(vcl::fsShowing);
    const win::POINT p = GetOwnerScreenPos();
    // The window grows by the frame margins on each side: a control at (300,200) sized 400x300
    // with margins of 10 gives (290,190) and 420x320.
    const int x = p.x - sf->Left(), y = p.y - sf->Top();
    const int w = owner->Width() + sf->Left() + sf->Right(), h = owner->Height() + sf->Top() + sf->Bottom();

    // Without all three windows there is nothing to stack, so the bounds are only stored. A
    // control inside another window also needs its root showing before the shadow may become
    // visible.
    if (!HandleAllocated() || !owner->HandleAllocated() || !root->HandleAllocated()) {
        vcl::TForm::SetBounds(x, y, w, h);
        if (!selfShowing) SetVisible(show && !FOwner->WasMinimized() && (owner == root || root->Showing()));
        return;
    }
    if ((show || FOwner->WasMinimized()) && !win::IsIconic(root->Handle())) {
        const win::HWND me = Handle(), rootWnd = root->Handle();
        const bool rootTop = IsTopmost(rootWnd), meTop = IsTopmost(me);
        const win::UINT topFlags = win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE | win::SWP_NOOWNERZORDER;
        // The shadow must share the root's topmost state, since topmost and ordinary windows are
        // stacked in separate bands.
        if (rootTop && !meTop) {
            win::SetWindowPos(me, win::HWND_TOPMOST, 0, 0, 0, 0, topFlags);
        } else if (rootTop && meTop && ForceZOrder && *ForceZOrder == rootWnd) {
            ForceZOrder = nullptr;
        } else if (!rootTop && meTop) {
            win::SetWindowPos(me, win::HWND_NOTOPMOST, 0, 0, 0, 0, topFlags);
        }
        win::HWND after = nullptr;
        // Only a shadow whose control is the root window itself takes part in explicit stacking;
        // for a control inside a form the order request is dropped.
        if (owner != root) ForceZOrder = nullptr;
        else if (ForceZOrder) after = *ForceZOrder;
        bool restack = false;
        if (ForceZOrder && after == rootWnd) {
            // Being inserted after the window above the root puts the shadow directly over the
            // root: the stack A, root becomes A, shadow, root. If that window is the shadow
            // already, no reorder is asked for.
            after = win::GetWindow(rootWnd, win::GW_HWNDPREV);
            if (after == me) ForceZOrder = nullptr; // in place already
            else restack = true;
        }
        win::UINT flags = win::SWP_NOACTIVATE | win::SWP_NOSENDCHANGING | (NoSize ? win::SWP_NOSIZE : 0) | (NoMove ? win::SWP_NOMOVE : 0);
        flags |= ForceZOrder ? win::SWP_NOOWNERZORDER : win::SWP_NOZORDER;
        // Nothing lies above the root, so the shadow goes to the top.
        if (ForceZOrder && !after) after = win::HWND_TOP;
        win::SetWindowPos(me, after, x, y, w, h, flags);
        // Puts the control directly behind the shadow, which closes the pair even if the first
        // call left another window between them.
        if (restack && owner->HandleAllocated()) win::SetWindowPos(owner->Handle(), me, 0, 0, 0, 0, kRestackFlags);
    }
    if (!selfShowing) SetVisible(show && !FOwner->WasMinimized());
}

void TQvFormShadowBg::Show()
{
    if (FOwner && FOwner->OwnerForm()) FOwner->OwnerForm()->ExcludeFormState(vcl::fsShowing);
    SetWindowPos(false, false, false, true, false, nullptr);
}

// Two steps make the pair adjacent: the shadow goes right below the root, then the root right
// below the shadow, which leaves the shadow on top.
void TQvFormShadowBg::ResetZOrder()
{
    TWinControl* root = FOwner ? RootOf(FOwner->OwnerControl()) : nullptr;
    if (!root || !root->HandleAllocated() || !HandleAllocated()) return;
    win::SetWindowPos(Handle(), root->Handle(), 0, 0, 0, 0, kRestackFlags);
    win::SetWindowPos(root->Handle(), Handle(), 0, 0, 0, 0, kRestackFlags);
}

// Redraws only when the size differs from the last one drawn, so plain moves cost nothing.
// SetBounds and WM_WINDOWPOSCHANGED may both report one resize; the second call finds equal sizes
// and returns.
void TQvFormShadowBg::CheckDrawSize()
{
    if (!HandleAllocated()) return;
    if (Width() == FDrawW && Height() == FDrawH) return;
    FDrawW = Width();
    FDrawH = Height();
    UpdateShadow();
}

void TQvFormShadowBg::UpdateShadow()
{
    // The skin's canvas is set while the listed buttons are painted. A button or handler that asks
    // for another redraw in that time ends here instead of recursing.
    if (!FOwner || FOwner->Canvas()) return;
    if (HandleAllocated()) {
        FDrawW = Width();
        FDrawH = Height();
    }
    // a size that came from unchecked margins stays within what a picture can be
    const int W = ClampSide(FDrawW), H = ClampSide(FDrawH);
    TPngHold image(TPngImage::CreateBlank(6, 8, W, H, true));
    vcl::TCanvas* canvas = image ? image->Canvas() : nullptr;
    win::HDC dc = canvas ? canvas->Handle() : nullptr;
    if (!dc) return; // nothing is presented when the image cannot be made
    image->AlphaMode = TPngAlphaMode::pamPremultiplied;
    Blackness(dc, win::RECT{0, 0, W, H});
    if (FOwner->OnShadowPaintBegin) FOwner->OnShadowPaintBegin(FOwner);

    TQvFormSkinBkgOpt* opt = FOwner->PicShadowOption();
    const win::RECT rect{opt->PadLeft(), opt->PadTop(), W - opt->PadRight(), H - opt->PadBottom()};
    if (vcl::TGraphic* g = FOwner->PicShadow()->Graphic(); g && !g->Empty()) {
        // PicShadowInc widens the four fixed borders of the picture before its middle is fitted to
        // the padded area.
        const int inc = FOwner->PicShadowInc;
        DrawGraphicMargins(canvas, rect, g, opt->Left() + inc, opt->Top() + inc, opt->Right() + inc, opt->Bottom() + inc,
                           opt->StretchMode());
    }
    TBorderLines* lines = FOwner->BorderLines();
    if (lines->Check() && lines->Color() != vcl::clNone) {
        TShadowFrame* sf = FOwner->ShadowFrame();
        const int w = lines->Width();
        canvas->Pen()->SetStyle(vcl::psSolid);
        canvas->Pen()->SetColor(lines->Color());
        canvas->Pen()->SetWidth(std::abs(w));
        canvas->Brush()->SetStyle(vcl::bsClear);
        // The rectangle starts w outside the control's area, and the next step centres the pen in
        // that band. With margins 10, image width 200 and w = 3, left is 7 then 8, so the pen
        // covers 7 to 9; right is 193 then 192, covering 190 to 192. The control's own pixels, 10
        // to 189, stay free.
        win::RECT r{sf->Left() - w, sf->Top() - w, W - sf->Right() + w, H - sf->Bottom() + w};
        if (w > 1) {
            r.left += w / 2;
            r.top += w / 2;
            r.right -= (w - 1) / 2;
            r.bottom -= (w - 1) / 2;
        }
        // One Rectangle or RoundRect call draws the four sides together, so a side that is off is
        // shifted by w rather than left out.
        if (!lines->Left()) r.left -= w;
        if (!lines->Right()) r.right += w;
        if (!lines->Top()) r.top -= w;
        if (!lines->Bottom()) r.bottom += w;
        TEllipseSize* e = FOwner->EllipseSize();
        if (e->Check()) {
            // A corner arc takes up half the ellipse size. Moving an off side by that much more
            // takes its arcs along, so the neighbouring lines run on straight: 6 pixels for a
            // width of 12.
            if (!lines->Left()) r.left -= e->Width() / 2;
            if (!lines->Right()) r.right += e->Width() / 2;
            if (!lines->Top()) r.top -= e->Height() / 2;
            if (!lines->Bottom()) r.bottom += e->Height() / 2;
            canvas->RoundRect(r.left, r.top, r.right, r.bottom, e->Width(), e->Height());
        } else {
            canvas->Rectangle(r);
        }
    }
    {
        const int saved = win::SaveDC(dc);
        FOwner->FCanvas = canvas;
        FOwner->FCanvasDC = dc;
        // Runs even when a button or handler throws. If FCanvas stayed set, the guard at the top
        // would stop every later redraw, and it would point to a freed picture.
        struct TDone {
            TQvFormSkin* s;
            win::HDC dc;
            int saved;
            ~TDone()
            {
                s->FCanvas = nullptr;
                s->FCanvasDC = nullptr;
                win::RestoreDC(dc, saved);
            }
        } done{FOwner, dc, saved};
        win::IntersectClipRect(dc, 0, 0, W, H);
        FOwner->PaintListedButtons();
    }
    PresentShadow(image.get());
}

void TQvFormShadowBg::PresentShadow(TPngImage* Image)
{
    if (!Image || !HandleAllocated()) return;
    vcl::TCanvas* canvas = Image->Canvas();
    win::HDC dc = canvas ? canvas->Handle() : nullptr;
    if (!dc) return;
    const BYTE keep = FDrawBlend.SourceConstantAlpha;
    // a disabled or hidden shadow shows nothing
    if (!FOwner || !FOwner->ShadowFrame()->Enabled() || !Visible()) FDrawBlend.SourceConstantAlpha = 0;
    const win::SIZE size{Image->Width(), Image->Height()};
    const win::POINT src{0, 0};
    // The null position leaves the window where it is, while the size is taken from the image.
    win::UpdateLayeredWindow(Handle(), nullptr, nullptr, &size, dc, &src, 0, &FDrawBlend, win::ULW_ALPHA);
    FDrawBlend.SourceConstantAlpha = keep;
}

void TQvFormShadowBg::WndProc(vcl::TMessage& Message)
{
    using namespace win;
    switch (Message.Msg) {
    case WM_WINDOWPOSCHANGING:
        // The flag is used up by the next such message, whether or not that message changes the
        // order; a change of order is turned into one that keeps it.
        if (FJumpNextZOrder) {
            FJumpNextZOrder = false;
            if (auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam); wp && !(wp->flags & SWP_NOZORDER)) {
                wp->hwndInsertAfter = nullptr;
                wp->flags = (wp->flags & ~SWP_NOOWNERZORDER) | SWP_NOZORDER;
            }
        }
        break;
    // HTTRANSPARENT hands the mouse on to the window below, so clicks reach what lies under the
    // shadow unless HitTest is on.
    case WM_NCHITTEST: Message.Result = FOwner && FOwner->HitTest() ? HTCLIENT : HTTRANSPARENT; return;
    case WM_SHOWWINDOW: {
        const bool onTaskbar = vcl::Application && vcl::Application->MainFormOnTaskBar();
        if (!onTaskbar) {
            TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr;
            const bool ownerIconic = owner && owner->HandleAllocated() && IsIconic(owner->Handle());
            if (Message.LParam == SW_PARENTOPENING && ownerIconic) {
                Message.Result = 0; // a shadow hidden with its minimised form stays hidden
                return;
            }
        } else if (!Visible() && !FormState().Contains(vcl::fsShowing)) {
            return;
        }
        break;
    }
    case WM_TIMER:
        if (Message.WParam == kZOrderTimer) {
            if (++FTimerSetBg > 4 && HandleAllocated()) KillTimer(Handle(), kZOrderTimer);
            TWinControl* owner = FOwner ? FOwner->OwnerControl() : nullptr;
            if (!owner || !owner->HandleAllocated()) return;
            HWND above = GetWindow(owner->Handle(), GW_HWNDPREV);
            if (above != Handle()) ::win::SetWindowPos(Handle(), above, 0, 0, 0, 0, kRestackFlags);
        }
        break;
    default: break;
    }
    vcl::TForm::WndProc(Message);
    // Checked after the class library has handled the message, when Width and Height are up to
    // date.
    if (Message.Msg == WM_WINDOWPOSCHANGED) CheckDrawSize();
}

} // namespace qv
