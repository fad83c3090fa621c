// The diagnostic drawing aids.

#include "CommonLib/QvControl/pictures/DebugDraw.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

namespace qv {

namespace {

// A canvas over the screen's DC for the length of one drawing.
class ScreenCanvas {
public:
    // When no screen DC is to be had the canvas stays without a handle and Canvas() returns null,
    // which callers must check before drawing.
    ScreenCanvas() : m_dc(win::GetDC(nullptr)) { if (m_dc) m_canvas.SetHandle(m_dc); }
    ~ScreenCanvas()
    {
        if (!m_dc) return;
        // The canvas lets go of the DC before it is released, so it never holds a handle that is
        // no longer valid.
        m_canvas.SetHandle(nullptr);
        win::ReleaseDC(nullptr, m_dc);
    }
    vcl::TCanvas* Canvas() { return m_dc ? &m_canvas : nullptr; }
    win::HDC Dc() const { return m_dc; }

private:
    win::HDC m_dc;
    vcl::TCanvas m_canvas;
};

} // namespace

void DebugDrawToScreen(vcl::TGraphic* Graphic, void* Handle, int X, int Y)
{
    if (!Graphic && !Handle) return;
    ScreenCanvas screen;
    if (!screen.Canvas()) return;
    if (Graphic) {
        // A given graphic decides the matter: even when it is empty, Handle is not looked at.
        if (!Graphic->Empty()) Graphic->Draw(screen.Canvas(), win::RECT{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
        return;
    }
    const auto object = static_cast<win::HGDIOBJ>(Handle);
    switch (win::GetObjectType(object)) {
    case win::OBJ_DC: case win::OBJ_MEMDC: {
        const auto dc = static_cast<win::HDC>(Handle);
        win::RECT box{};
        if (win::GetClipBox(dc, &box) == win::ERROR) return;
        // The clip box's corner lands at X, Y whatever its place in the source: a box from 10, 20
        // to 50, 60 is copied as 40 x 40.
        win::BitBlt(screen.Dc(), X, Y, box.right - box.left, box.bottom - box.top, dc, box.left, box.top, win::SRCCOPY);
        return;
    }
    case win::OBJ_BITMAP: {
        TPngImagePtr png(new TPngImage());
        // Its colours, opaque: what GDI drew into it carries no alpha.
        png->AssignHandle(static_cast<win::HBITMAP>(Handle), false, 0, nullptr, vcl::afIgnored, 24);
        DebugDrawToScreen(png.get(), nullptr, X, Y);
        return;
    }
    default: {
        const auto icon = static_cast<win::HICON>(Handle);
        win::ICONINFO ii;
        if (!win::GetIconInfo(icon, &ii)) return; // no handle this aid knows
        // GetIconInfo hands over bitmaps the caller must delete; a monochrome icon has no colour
        // bitmap.
        win::DeleteObject(ii.hbmMask);
        if (ii.hbmColor) win::DeleteObject(ii.hbmColor);
        win::DrawIcon(screen.Dc(), X, Y, icon);
        return;
    }
    }
}

} // namespace qv
