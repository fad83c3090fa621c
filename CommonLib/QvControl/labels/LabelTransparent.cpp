/*
 * Sizes a label from its caption off screen, and swaps this label class in and out of the class
 * registry. The constructor gives the base class DrawLabelText as its text routine. The start and
 * stop functions share the pointer to the class they displaced.
 */
#include "CommonLib/QvControl/labels/LabelTransparent.h"

#include "platform/win/gdi/Gdi.h"

namespace qv {

TLabel::TLabel(rtl::TComponent* AOwner) : vcl::TLabel(AOwner)
{
    SetDrawTextProc(rtl::Bind<&TLabel::DrawLabelText>(this));
    vcl::TControlStyle style = ControlStyle();
    style.Exclude(vcl::csOpaque);
    SetControlStyle(style);
}

int TLabel::DrawLabelText(win::HDC DC, const rtl::String& Text, win::RECT& Rect, win::UINT Flags)
{
    try {
        return win::DrawTextW(DC, Text.c_str(), int(Text.size()), &Rect, Flags);
    } catch (...) {
        return 0;
    }
}

void TLabel::AdjustBounds()
{
    if (ComponentState().Contains(rtl::csReading) || !AutoSize()) return;
    win::RECT r = ClientRect();
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return;
    vcl::TCanvas* canvas = Canvas();
    canvas->SetHandle(dc);
    try {
        DoDrawText(r, win::DT_CALCRECT | win::DT_EXPANDTABS | (WordWrap() ? win::UINT(win::DT_WORDBREAK) : 0));
    } catch (...) {
        // The canvas must let go of the DC before it is deleted, on this path as on the normal
        // one, or it would keep a dead handle.
        canvas->SetHandle(nullptr);
        win::DeleteDC(dc);
        throw;
    }
    canvas->SetHandle(nullptr);
    win::DeleteDC(dc);
    int x = Left();
    // With Left 100, Width 80 and a measured width of 50, x becomes 130 and the right edge stays
    // at 180.
    if (Alignment() == vcl::taRightJustify) x += Width() - r.right;
    SetBounds(x, Top(), r.right, r.bottom);
}

namespace {
const rtl::TClassInfo* g_replaced = nullptr;
bool g_started = false;
} // namespace

void StartTransparentLabel()
{
    // A second start would find this class under the name and remember it as the one to restore.
    if (g_started) return;
    g_started = true;
    g_replaced = rtl::GetClass(u"TLabel");
    if (g_replaced) rtl::UnRegisterClass(g_replaced);
    rtl::RegisterClass(TLabel::StaticClassInfo());
}

void StopTransparentLabel()
{
    if (!g_started) return;
    g_started = false;
    rtl::UnRegisterClass(TLabel::StaticClassInfo());
    if (g_replaced) rtl::RegisterClass(g_replaced);
    g_replaced = nullptr;
}

} // namespace qv
