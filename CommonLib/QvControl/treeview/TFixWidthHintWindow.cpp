/*
 * Measures, places and paints a tooltip whose text wraps at a given width. CalcHintRect sizes the
 * window for a text, ActivateHint moves that rectangle onto the monitor, keeps the text in Caption
 * and shows the window, and Paint later draws Caption with the same wrapping flags that were used
 * for measuring.
 */
#include "CommonLib/QvControl/treeview/TFixWidthHintWindow.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

namespace qv {

TFixWidthHintWindow::TFixWidthHintWindow(rtl::TComponent* AOwner) : vcl::THintWindow(AOwner) {}

win::RECT TFixWidthHintWindow::CalcHintRect(int MaxWidth, const rtl::String& AHint, void* AData)
{
    (void)AData;
    win::RECT r{0, 0, MaxWidth, 0};
    vcl::TBitmap probe(1, 1); // a memory DC when the window has none yet
    vcl::TCanvas* canvas = HandleAllocated() ? Canvas() : probe.Canvas();
    canvas->SetFont(vcl::Screen ? vcl::Screen->HintFont() : Font());
    win::HDC dc = canvas->Handle();
    // Without a device context nothing can be measured, so the unpadded rectangle goes back with
    // height 0.
    if (!dc) return r;
    canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    win::DrawTextW(dc, AHint.c_str(), int(AHint.size()), &r,
                   win::DT_CALCRECT | win::DT_WORDBREAK | win::DT_NOPREFIX | win::DT_EDITCONTROL);
    r.right += 6;
    r.bottom += 2;
    return r;
}

bool TFixWidthHintWindow::AnimationWanted(uint32_t Now, uint32_t LastActive, int Height, bool DesktopAnimates)
{
    // The difference is taken in 32 unsigned bits and so survives the wrap of the tick count: from
    // 0xFFFFFF38 to 100 it is 300, which is over 250.
    return DesktopAnimates && uint32_t(Now - LastActive) > 250 && Height < 250;
}

win::RECT TFixWidthHintWindow::FitToMonitor(win::RECT Rect, const win::RECT& Monitor)
{
    const int mw = Monitor.right - Monitor.left, mh = Monitor.bottom - Monitor.top;
    if (Rect.right - Rect.left > mw) Rect.right = Rect.left + mw;
    if (Rect.bottom - Rect.top > mh) Rect.bottom = Rect.top + mh;
    // The size is taken after the cut to the monitor and the moves below keep it: on a monitor
    // 1920 wide, 1800..2100 becomes 1620..1920.
    const int w = Rect.right - Rect.left, h = Rect.bottom - Rect.top;
    if (Rect.bottom > Monitor.bottom) {
        Rect.top = Monitor.bottom - h;
        Rect.bottom = Monitor.bottom;
    }
    if (Rect.right > Monitor.right) {
        Rect.left = Monitor.right - w;
        Rect.right = Monitor.right;
    }
    if (Rect.left < Monitor.left) {
        Rect.left = Monitor.left;
        Rect.right = Monitor.left + w;
    }
    if (Rect.bottom < Monitor.top) {
        Rect.top = Monitor.top;
        Rect.bottom = Monitor.top + h;
    }
    return Rect;
}

void TFixWidthHintWindow::ActivateHint(win::RECT Rect, const rtl::String& AHint)
{
    FActivating = true;
    // The destructor runs on every way out, an exception included, so FActivating cannot stay set
    // and FLastActive holds the end of the activation.
    struct Done {
        TFixWidthHintWindow* self;
        ~Done()
        {
            self->FLastActive = rtl::GetTickCount();
            self->FActivating = false;
        }
    } done{this};
    Caption = AHint;
    // Added before the fit, so that the extra height counts when the window is kept on the
    // monitor.
    Rect.bottom += 4;
    if (vcl::Screen) Rect = FitToMonitor(Rect, vcl::Screen->MonitorFromPoint(win::POINT{Rect.left, Rect.top})->BoundsRect());
    vcl::THintWindow::ActivateHint(Rect, AHint);
    SetLayered(true, false);
    Invalidate();
}

void TFixWidthHintWindow::SetLayered(bool Layered, bool Force)
{
    if (IsDesigning() || !HandleAllocated()) return;
    const win::LONG style = win::GetWindowLong(Handle(), win::GWL_EXSTYLE);
    const bool has = (style & win::LONG(win::WS_EX_LAYERED)) != 0;
    if (Layered) {
        if (!has) win::SetWindowLong(Handle(), win::GWL_EXSTYLE, style | win::LONG(win::WS_EX_LAYERED));
        // A window that has just become layered is not shown until its attributes are set, so this
        // call has to follow the style change.
        if (!has || Force) win::SetLayeredWindowAttributes(Handle(), 0, 255, win::LWA_ALPHA);
    } else if (has) {
        win::SetWindowLong(Handle(), win::GWL_EXSTYLE, style & ~win::LONG(win::WS_EX_LAYERED));
    }
}

void TFixWidthHintWindow::Paint()
{
    win::RECT r = ClientRect();
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
    if (vcl::Screen) Canvas()->SetFont(vcl::Screen->HintFont());
    r.left += 2;
    r.top += 2;
    Canvas()->Brush()->SetStyle(vcl::bsClear);
    // The flags have to match those in CalcHintRect, or the lines would break elsewhere than
    // measured.
    Canvas()->TextRect(r, Caption, win::DT_WORDBREAK | win::DT_NOPREFIX | win::DT_EDITCONTROL);
}

} // namespace qv
