// The rotating busy pointer: its timer, its progress angle and its two drawing paths (cairo into
// a box-sized scratch blended into the DC, and the plain GDI fallback).

#include "CommonLib/QvControl/busypointer/RotatePointer.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/Gdi.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace qv {

// [SECTION] paint events of control classes -----------------------------------------------------
namespace {
// The list is built on the first call, so a registration made during static initialisation
// elsewhere already finds the built-in entries. Its order matters, because PaintEventSlot stops at
// the first class that matches.
std::vector<std::pair<const rtl::TClassInfo*, TPaintEventSlotProc>>& PaintSlots()
{
    static std::vector<std::pair<const rtl::TClassInfo*, TPaintEventSlotProc>> slots{
        {vcl::TPaintBox::StaticClassInfo(),
         [](vcl::TGraphicControl* c) { return &static_cast<vcl::TPaintBox*>(c)->OnPaint; }},
        // an image button fires it after its state picture, before its caption
        {TQvImageButton::StaticClassInfo(),
         [](vcl::TGraphicControl* c) { return &static_cast<TQvImageButton*>(c)->OnPaintImage; }}};
    return slots;
}
constexpr double kPi = 3.14159265358979323846;
} // namespace

// A class already in the list gets its slot function replaced in place; a new class goes to the
// end. For a control that descends from two listed classes, the earlier entry therefore wins.
void RegisterPointerPaintEvent(const rtl::TClassInfo* Class, TPaintEventSlotProc Slot)
{
    auto& slots = PaintSlots();
    for (auto& s : slots)
        if (s.first == Class) {
            s.second = Slot;
            return;
        }
    slots.emplace_back(Class, Slot);
}

// The result is the address of the event field inside the control itself, so the constructor and
// destructor can read and overwrite it. Descendants of a listed class match too. Null means no
// control or no known event, and both callers then leave the control's events alone.
rtl::TNotifyEvent* TRotatePointer::PaintEventSlot() const
{
    if (!PaintBox) return nullptr;
    for (auto& s : PaintSlots())
        if (PaintBox->ClassInfo()->InheritsFrom(s.first)) return s.second(PaintBox);
    return nullptr;
}

// [SECTION] life ---------------------------------------------------------------------------------
TRotatePointer::TRotatePointer(vcl::TGraphicControl* APaintBox, vcl::TPicture* APntImage)
    : PaintBox(APaintBox), FPntImage(APntImage)
{
    // The earlier handler must be copied before the slot is overwritten: CallOldPaint runs it
    // during painting and the destructor puts it back.
    if (rtl::TNotifyEvent* slot = PaintEventSlot()) {
        OldOnPaint = *slot;
        *slot = rtl::Bind<&TRotatePointer::PaintPointer>(this);
    }
    // The timer is disabled before it gets its interval and handler, so the picture stands still
    // until StartTimer.
    Timer = std::make_unique<TQvTimer>(nullptr);
    Timer->SetEnabled(false);
    Timer->SetInterval(20);
    Timer->SetOnTimer(rtl::Bind<&TRotatePointer::RotateTimerTick>(this));
}

// The control must outlive the pointer, since its handlers are given back here. That happens while
// PaintBox is still set, because PaintEventSlot finds nothing without it. The window procedure is
// restored only if it is still the pointer's own, so one installed later by other code stays.
TRotatePointer::~TRotatePointer()
{
    BeforeDestruction();
    FPntImage = nullptr;
    if (PaintBox && PaintBox->WindowProc == rtl::Bind<&TRotatePointer::TransparentWndProc>(this))
        PaintBox->WindowProc = OldPaintMsg;
    if (rtl::TNotifyEvent* slot = PaintEventSlot()) *slot = OldOnPaint;
    PaintBox = nullptr;
    Timer.reset();
    FreeScratch();
}

// Reload uses this as well, to drop the converted picture. Clearing BoostArrow lets it run
// repeatedly and makes MakeBoostArrow convert again at the next cairo draw.
void TRotatePointer::BeforeDestruction()
{
    if (BoostArrow) cairo_surface_destroy(BoostArrow);
    BoostArrow = nullptr;
}

// GDI does not delete a bitmap that is still selected into a DC, so the old object goes back in
// first. Each handle is tested by itself, which lets DrawCairo call this when only the bitmap was
// created.
void TRotatePointer::FreeScratch()
{
    if (FScratchDC) {
        win::SelectObject(FScratchDC, FScratchOld);
        win::DeleteDC(FScratchDC);
    }
    if (FScratchBitmap) win::DeleteObject(FScratchBitmap);
    FScratchDC = nullptr;
    FScratchBitmap = nullptr;
    FScratchOld = nullptr;
    FScratchBits = nullptr;
    FScratchW = FScratchH = 0;
}

void TRotatePointer::InvalidateBox()
{
    if (PaintBox) PaintBox->Invalidate();
}

// [SECTION] timer ----------------------------------------------------------------------------------
void TRotatePointer::StartTimer(bool ARepeatRotate, bool ReSetAngle)
{
    // Without the reset the turn goes on from the present angle. A one-way turn already standing
    // at MaxAngle then ends on its first tick.
    if (ReSetAngle) FAngle = 0;
    RepeatRotate = ARepeatRotate;
    if (ARepeatRotate) MaxAngle = 360.0f;
    Timer->SetEnabled(true);
}

void TRotatePointer::StopTimer() { Timer->SetEnabled(false); }

// One step, then the limits. When repeating, the overshoot is carried over: with MaxAngle 360 and
// a step of 7, 357 becomes 364 and then 4. A one-way turn is pinned exactly to the limit and its
// timer stopped.
void TRotatePointer::RotateTimerTick(rtl::TObject*)
{
    FAngle += AngleStep;
    if (FAngle >= MaxAngle) {
        if (RepeatRotate)
            FAngle -= MaxAngle;
        else {
            Timer->SetEnabled(false);
            FAngle = MaxAngle;
        }
    } else if (FAngle <= 0) {
        if (RepeatRotate)
            FAngle = -FAngle;
        else {
            Timer->SetEnabled(false);
            FAngle = 0;
        }
    }
    // OnTimer sees the new angle before the repaint is requested. OnTimerEnd looks only at whether
    // the timer is off, so it also fires when the OnTimer handler stopped it. Members are read
    // after OnTimer, so that handler must not destroy the pointer.
    if (OnTimer) OnTimer(this);
    InvalidateBox();
    if (OnTimerEnd && !Timer->Enabled()) OnTimerEnd(this);
}

// [SECTION] properties -------------------------------------------------------------------------------
float TRotatePointer::ProgressAngle(int Position, int Min, int Max, float MaxAngle)
{
    // An empty range would divide by zero. Otherwise the angle counts from Min: 100 in 50..150
    // with MaxAngle 180 is 50 / 100 x 180 = 90.
    if (Max == Min) return 0.0f;
    return float(double(Position - Min) / double(Max - Min) * MaxAngle);
}

void TRotatePointer::SetAngle(float Value)
{
    if (Value == FAngle) return;
    FAngle = Value;
    InvalidateBox();
}

void TRotatePointer::SetPosition(int Value)
{
    // std::clamp needs its lower bound first, so the ends are sorted and a reversed range works:
    // with Min 100 and Max 0, position 25 gives -75 / -100, or 135 of 180 degrees.
    Value = std::clamp(Value, std::min(FMin, FMax), std::max(FMin, FMax));
    float angle = ProgressAngle(Value, FMin, FMax, MaxAngle);
    // The angle is compared too, because the same position can mean another angle after SetAngle
    // or a change of MaxAngle.
    if (Value == FPosition && angle == FAngle) return;
    FPosition = Value;
    FAngle = angle;
    InvalidateBox();
}

void TRotatePointer::SetMax(int Value)
{
    // The stored position is kept and read against the new range: 50 in 0..100 is 90 degrees of
    // 180, and after SetMax(200) it is 45.
    FMax = Value;
    FAngle = ProgressAngle(FPosition, FMin, FMax, MaxAngle);
}

void TRotatePointer::SetMin(int Value)
{
    FMin = Value;
    FAngle = ProgressAngle(FPosition, FMin, FMax, MaxAngle);
}

void TRotatePointer::SetVisible(bool Value)
{
    FVisible = Value;
    InvalidateBox();
}

void TRotatePointer::SetScalePer(int Value)
{
    if (Value == FScalePer) return;
    FScalePer = Value;
    InvalidateBox();
}

void TRotatePointer::SetAlpha(uint8_t Value)
{
    if (Value == FAlpha) return;
    FAlpha = Value;
    InvalidateBox();
}

void TRotatePointer::Reload()
{
    BeforeDestruction();
    InvalidateBox();
}

void TRotatePointer::SetPntImage(vcl::TPicture* Value)
{
    // The new content goes into the caller's picture object and FPntImage keeps pointing at it, so
    // other users of that picture see the change as well.
    if (FPntImage) FPntImage->Assign(Value);
    Reload();
}

void TRotatePointer::MakePaintBoxTransparent()
{
    if (!PaintBox) return;
    OldPaintMsg = PaintBox->WindowProc;
    PaintBox->WindowProc = rtl::Bind<&TRotatePointer::TransparentWndProc>(this);
}

void TRotatePointer::TransparentWndProc(vcl::TMessage& Message)
{
    // The control's own WndProc is called directly, not through OldPaintMsg, which is kept only
    // for the destructor. The hit-test answer is overwritten afterwards, since WndProc would
    // otherwise set its own.
    PaintBox->WndProc(Message);
    if (Message.Msg == win::CM_HITTEST) Message.Result = 0;
}

// [SECTION] painting ---------------------------------------------------------------------------------
void TRotatePointer::PaintPointer(rtl::TObject*)
{
    // Visibility is checked here and not in Draw, so a direct call to Draw paints a hidden pointer
    // too.
    if (!FVisible || !PaintBox) return;
    Draw(PaintBox->Canvas()->Handle(), 0, 0, PaintBox->Width(), PaintBox->Height());
}

void TRotatePointer::CallOldPaint()
{
    if (OldOnPaint) OldOnPaint(this);
}

void TRotatePointer::Draw(win::HDC DC, int AX, int AY, int AWidth, int AHeight)
{
    if (!FPntImage || !FPntImage->Graphic() || FPntImage->Graphic()->Empty()) return;
    NoGDIP = false;
    CenterX = CenterY = 0;
    if (!ForceGDI && DrawCairo(DC, AX, AY, AWidth, AHeight)) return;
    DrawGDI(DC);
}

// The picture as one premultiplied ARGB surface (B, G, R, A in memory, as the DIBs are).
bool TRotatePointer::MakeBoostArrow()
{
    // The conversion is done once and reused by each cairo draw until Reload drops it. A false
    // result sends Draw to the GDI fallback.
    if (BoostArrow) return true;
    vcl::TGraphic* graphic = FPntImage->Graphic();
    // Converting through a private PNG copy gives one pixel layout whatever the graphic's class,
    // and leaves the caller's picture untouched.
    TPngImagePtr png(new TPngImage());
    try {
        if (auto* source = dynamic_cast<TPngImage*>(graphic))
            png->Assign(*source);
        else
            png->Assign(graphic);
    } catch (const rtl::Exception&) {
        return false;
    }
    TPngSurface s = png->PixelSurface();
    if (!s.Bits || s.Width < 1 || s.Height < 1) return false;
    const bool premultiplied = png->AlphaPreMultiplied();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.Width, s.Height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards. The
    // two strides may differ, so the copy goes row by row.
    cairo_surface_flush(surface);
    uint8_t* dst = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < s.Height; ++y) {
        const uint8_t* src = s.Bits + size_t(y) * s.Stride;
        uint8_t* row = dst + size_t(y) * stride;
        for (int x = 0; x < s.Width; ++x, src += 4, row += 4) {
            unsigned a = src[3];
            if (premultiplied) {
                std::memcpy(row, src, 4);
            } else {
                // Cairo's ARGB32 holds colours already multiplied by alpha. Adding 127 rounds to
                // the nearest value: 200 at alpha 128 is (25600 + 127) / 255 = 100.
                row[0] = uint8_t((src[0] * a + 127) / 255);
                row[1] = uint8_t((src[1] * a + 127) / 255);
                row[2] = uint8_t((src[2] * a + 127) / 255);
                row[3] = uint8_t(a);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    BoostArrow = surface;
    return true;
}

bool TRotatePointer::DrawCairo(win::HDC DC, int AX, int AY, int AWidth, int AHeight)
{
    if (!MakeBoostArrow()) return false;
    const int w = cairo_image_surface_get_width(BoostArrow), h = cairo_image_surface_get_height(BoostArrow);
    CenterX = w / 2.0f;
    CenterY = h / 2.0f;
    if (AWidth < 1) AWidth = w;
    if (AHeight < 1) AHeight = h;
    // The scratch of the box's size, kept while the size stays.
    if (!FScratchDC || FScratchW != AWidth || FScratchH != AHeight) {
        FreeScratch();
        win::BITMAPINFO info{};
        info.bmiHeader.biWidth = AWidth;
        // A negative height makes the DIB top-down, so its first row in memory is the top one, as
        // cairo expects.
        info.bmiHeader.biHeight = -AHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        FScratchBitmap = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!FScratchBitmap || !bits) {
            FreeScratch();
            return false;
        }
        FScratchDC = win::CreateCompatibleDC(nullptr);
        FScratchOld = win::SelectObject(FScratchDC, FScratchBitmap);
        FScratchBits = static_cast<uint32_t*>(bits);
        FScratchW = AWidth;
        FScratchH = AHeight;
    }
    // The reused scratch still holds the last frame; zero is fully transparent in premultiplied
    // ARGB.
    std::memset(FScratchBits, 0, size_t(AWidth) * AHeight * 4);
    // Cairo draws straight into the DIB's memory, which FScratchDC then blends from. Rows of
    // 32-bit pixels need no padding, hence the stride of AWidth * 4.
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(FScratchBits),
                                                                  CAIRO_FORMAT_ARGB32, AWidth, AHeight, AWidth * 4);
    cairo_t* cr = cairo_create(target);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    CallOldPaint(); // the control's own painting comes first
    const double opacity = FAlpha / 255.0;
    const double s = FScalePer != 100 && FScalePer > 0 ? FScalePer / 100.0 : 1.0;
    if (ok && !RotatePie) {
        // The picture turns about its own centre, which sits at the centre of the box.
        cairo_translate(cr, CenterX - (w - AWidth) / 2.0, CenterY - (h - AHeight) / 2.0);
        // Picture points pass through these steps in reverse: centred on the origin, scaled,
        // turned, then moved to the box's centre. For a 32-pixel picture in a 60-pixel box that is
        // 16 + 14 = 30. With y pointing down, a positive angle turns clockwise.
        cairo_rotate(cr, FAngle * kPi / 180.0);
        if (s != 1.0) cairo_scale(cr, s, s);
        cairo_set_source_surface(cr, BoostArrow, -CenterX, -CenterY);
        if (FAlpha == 255)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, opacity);
    } else if (ok) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
        if (s != 1.0) {
            // This keeps the picture's centre fixed while scaling: 32 pixels at 50 percent shift
            // by 8 and cover 8..24.
            cairo_translate(cr, -s * CenterX + CenterX, -s * CenterY + CenterY);
            cairo_scale(cr, s, s);
        }
        cairo_rectangle(cr, 0, 0, AWidth, AHeight);
        cairo_clip(cr);
        // The wedge of the ellipse box (-CenterX, -CenterY, 2w, 2h), clockwise from StartAngle + 180.
        const double a1 = (StartAngle + 180.0) * kPi / 180.0, a2 = a1 + FAngle * kPi / 180.0;
        // Cairo measures clockwise from three o'clock, so StartAngle 90 gives 270 degrees, which
        // is twelve o'clock. At angle 0 nothing is revealed.
        if (FAngle != 0) {
            cairo_move_to(cr, CenterX, CenterY);
            // The stretch to w and h shapes only the arc, so it is undone before the path is
            // closed and the picture painted. With these radii the arc passes outside the
            // picture's corners and only the straight edges cut it.
            cairo_save(cr);
            cairo_translate(cr, CenterX, CenterY);
            cairo_scale(cr, w, h);
            // cairo_arc raises an end angle below the start by full turns, so a sweep of -90 would
            // come out as 270; the negative variant keeps it.
            if (FAngle > 0)
                cairo_arc(cr, 0, 0, 1, a1, a2);
            else
                cairo_arc_negative(cr, 0, 0, 1, a1, a2);
            cairo_restore(cr);
            cairo_close_path(cr);
            cairo_clip(cr);
            cairo_set_source_surface(cr, BoostArrow, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
            cairo_paint_with_alpha(cr, opacity);
        }
    }
    // A cairo context keeps its first error, so one check after all the drawing is enough.
    ok = ok && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (!ok) return false;
    // AC_SRC_ALPHA expects premultiplied pixels, which cairo has produced. FAlpha is already in
    // them, so the constant alpha stays 255 and does not fade them twice.
    win::BLENDFUNCTION blend;
    blend.BlendOp = win::AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = win::AC_SRC_ALPHA;
    return win::AlphaBlend(DC, AX, AY, AWidth, AHeight, FScratchDC, 0, 0, AWidth, AHeight, blend) != 0;
}

// [SECTION] GDI fallback -----------------------------------------------------------------------------
int TRotatePointer::FallbackAngle(float Angle, float DefaultAngle)
{
    int a = int(std::nearbyint(double(Angle))) % 360; // the current rounding: halves to even
    // The fallback has no small turns: 179.4 rounds to 179 and becomes DefaultAngle. Zero,
    // negative angles and those from 180 up pass unchanged.
    if (a > 0 && a < 180) a = int(std::nearbyint(double(DefaultAngle)));
    return a;
}

// The rows must follow each other in memory without padding. For 3 x 2, 1 2 3 / 4 5 6 becomes 3 2
// 1 / 6 5 4 and then 6 5 4 / 3 2 1. With an odd height the middle row is only reversed.
void TRotatePointer::RotateBitmap180(uint32_t* Bits, int Width, int Height)
{
    if (!Bits || Width < 1 || Height < 1) return;
    std::vector<uint32_t> row(static_cast<size_t>(Width));
    for (int y = 0; y < Height; ++y) {
        uint32_t* line = Bits + size_t(y) * Width;
        for (int x = 0; x < Width; ++x) row[size_t(x)] = line[Width - 1 - x];
        std::memcpy(line, row.data(), size_t(Width) * 4);
    }
    for (int y = 0; y < Height / 2; ++y) {
        uint32_t* a = Bits + size_t(y) * Width;
        uint32_t* b = Bits + size_t(Height - 1 - y) * Width;
        std::swap_ranges(a, a + Width, b);
    }
}

void TRotatePointer::DrawPointerTurned(vcl::TCanvas* Canvas)
{
    vcl::TBitmap bitmap;
    bitmap.SetPixelFormat(vcl::pf32bit);
    bitmap.SetAlphaFormat(vcl::afDefined);
    // A copy is turned, so the picture stays upright. The pixel format is set again after Assign
    // because RotateBitmap180 works on 32-bit pixels.
    bitmap.Assign(FPntImage->Graphic());
    bitmap.SetPixelFormat(vcl::pf32bit);
    if (bitmap.Empty()) return;
    RotateBitmap180(static_cast<uint32_t*>(bitmap.ScanLine(0)), bitmap.Width(), bitmap.Height());
    Canvas->Draw(0, 0, &bitmap);
}

void TRotatePointer::DrawPointerPie(vcl::TCanvas* Canvas, win::HDC DC)
{
    vcl::TGraphic* graphic = FPntImage->Graphic();
    const int w = graphic->Width(), h = graphic->Height();
    vcl::TBitmap bitmap(w, h);
    bitmap.SetPixelFormat(vcl::pf24bit);
    // A pattern brush paints opaquely, so the present background is copied in first and shows
    // through the picture's transparent parts.
    win::BitBlt(bitmap.Canvas()->Handle(), 0, 0, w, h, DC, 0, 0, win::SRCCOPY);
    bitmap.Canvas()->Draw(0, 0, graphic);
    win::HBRUSH brush = win::CreatePatternBrush(bitmap.Handle());
    win::HGDIOBJ oldBrush = win::SelectObject(DC, brush);
    win::HGDIOBJ oldPen = win::SelectObject(DC, win::GetStockObject(win::NULL_PEN));
    CenterX = w / 2.0f;
    CenterY = h / 2.0f;
    const double r = std::round(std::sqrt(double(CenterX) * CenterX + double(CenterY) * CenterY));
    // Pie runs counterclockwise from its first point to its second, so the end of the wedge is
    // passed first to get a clockwise sweep. For 32 x 32, r is 23; StartAngle 90 gives (16, -7),
    // straight up, and an FAngle of 90 ends at (39, 16), to the right.
    const double a1 = StartAngle * kPi / 180.0, a2 = (StartAngle + FAngle) * kPi / 180.0;
    win::Pie(DC, -w, -h, 2 * w, 2 * h, int(std::lround(CenterX - r * std::cos(a2))),
             int(std::lround(CenterY - r * std::sin(a2))), int(std::lround(CenterX - r * std::cos(a1))),
             int(std::lround(CenterY - r * std::sin(a1))));
    // The brush has to leave the DC before it can be deleted.
    win::SelectObject(DC, oldPen);
    win::SelectObject(DC, oldBrush);
    win::DeleteObject(brush);
    (void)Canvas;
}

void TRotatePointer::DrawGDI(win::HDC DC)
{
    NoGDIP = true;
    AngleI = FallbackAngle(FAngle, DefaultAngle);
    int saved = win::SaveDC(DC);
    {
        vcl::TCanvas canvas;
        canvas.SetHandle(DC);
        if (RotatePie)
            DrawPointerPie(&canvas, DC);
        else if (AngleI >= 180)
            DrawPointerTurned(&canvas);
        else if (AngleI >= 0)
            canvas.Draw(0, 0, FPntImage->Graphic());
        // The canvas only borrows the caller's DC, so it is detached before the canvas is
        // destroyed.
        canvas.SetHandle(nullptr);
    }
    CallOldPaint();
    win::RestoreDC(DC, saved);
}

} // namespace qv
