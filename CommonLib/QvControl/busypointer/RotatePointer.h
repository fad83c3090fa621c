#pragma once
// TRotatePointer: turns a picture (an arrow, a spinner) on a windowless control by a 20 ms timer,
// or shows a progress value as an angle, or in pie mode reveals the picture as a growing wedge.
//
// It attaches itself to an existing control by taking over its paint event: a paint box's
// OnPaint or an image button's OnPaintImage (any other class of control is remembered but gets
// no handler). The control's earlier handler still runs on every paint, first, with the pointer
// as Sender. Drawing goes through cairo: the picture is made a premultiplied surface once (kept
// until Reload), each paint draws the turned, scaled and faded picture (or the wedge) into a
// scratch of the box's size and blends that into the device context, so the context's origin,
// clip and alpha stay as they are. When cairo cannot draw (or ForceGDI asks for it) a plain GDI
// fallback draws the picture upright or turned by half a turn.
//
// Main thread only.

#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/graphics/Graphics.h"

#include <cstdint>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace qv {

class TRotatePointer : public rtl::TObject {
public:
    // APaintBox: the control drawn on; APntImage: the picture (the caller's, not owned).
    TRotatePointer(vcl::TGraphicControl* APaintBox, vcl::TPicture* APntImage);
    ~TRotatePointer() override;

    // Angle 0 when ReSetAngle; with ARepeatRotate the turn wraps at 360 (and MaxAngle stays 360).
    void StartTimer(bool ARepeatRotate, bool ReSetAngle);
    void StopTimer();
    // Draws the pointer into a device context in the box (AX, AY, AWidth, AHeight); a width or
    // height below 1 is the picture's own.
    void Draw(win::HDC DC, int AX, int AY, int AWidth, int AHeight);
    // The mouse passes through the control (it answers CM_HITTEST with 0).
    void MakePaintBoxTransparent();
    // Drops the converted picture and repaints, so a changed picture is converted again.
    void Reload();
    // Assigns Value into the picture, then Reload.
    void SetPntImage(vcl::TPicture* Value);
    void BeforeDestruction();

    float Angle() const { return FAngle; }
    void SetAngle(float Value);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    int Min() const { return FMin; }
    void SetMin(int Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    int ScalePer() const { return FScalePer; }
    void SetScalePer(int Value);
    uint8_t Alpha() const { return FAlpha; }
    void SetAlpha(uint8_t Value);
    vcl::TPicture* PntImage() const { return FPntImage; }
    rtl::TNotifyEvent OnTimer, OnTimerEnd;

    // The timer's tick: one step of the turn (the timer calls it every 20 ms).
    void RotateTimerTick(rtl::TObject* Sender);
    // The paint handler put into the control.
    void PaintPointer(rtl::TObject* Sender);
    // The control's window procedure while it lets the mouse through: its own WndProc, then
    // CM_HITTEST answered 0.
    void TransparentWndProc(vcl::TMessage& Message);

    float AngleStep = 4.0f;
    float MaxAngle = 180.0f;
    float DefaultAngle = 0.0f;
    vcl::TGraphicControl* PaintBox = nullptr;
    std::unique_ptr<TQvTimer> Timer;
    bool RepeatRotate = false;
    bool RotatePie = false;
    bool NoGDIP = false;  // the last Draw used the GDI fallback
    bool ForceGDI = false; // always take the GDI fallback
    rtl::TNotifyEvent OldOnPaint;
    vcl::TControl::TWndMethod OldPaintMsg;
    int AngleI = 0;
    float StartAngle = 90.0f;
    float CenterX = 0, CenterY = 0;
    // The converted picture (premultiplied ARGB), nil until the first cairo draw.
    cairo_surface_t* BoostArrow = nullptr;

    // The angle of a progress value: (Position - Min) / (Max - Min) x MaxAngle, 0 when Max = Min.
    static float ProgressAngle(int Position, int Min, int Max, float MaxAngle);
    // The whole angle the GDI fallback draws at: round(Angle) mod 360 (halves to even, the sign
    // of the angle), angles strictly between 0 and 180 become round(DefaultAngle).
    static int FallbackAngle(float Angle, float DefaultAngle);
    // Half a turn of a 32-bit top-down surface in place: rows reversed, then rows swapped.
    static void RotateBitmap180(uint32_t* Bits, int Width, int Height);

private:
    rtl::TNotifyEvent* PaintEventSlot() const;
    void InvalidateBox();
    bool DrawCairo(win::HDC DC, int AX, int AY, int AWidth, int AHeight);
    void DrawGDI(win::HDC DC);
    void DrawPointerPie(vcl::TCanvas* Canvas, win::HDC DC);
    void DrawPointerTurned(vcl::TCanvas* Canvas);
    bool MakeBoostArrow();
    void FreeScratch();
    void CallOldPaint();

    float FAngle = 0;
    int FPosition = 0, FMax = 100, FMin = 0;
    bool FVisible = true;
    vcl::TPicture* FPntImage = nullptr;
    int FScalePer = 100;
    uint8_t FAlpha = 255;
    // The box-sized scratch: a 32-bit top-down DIB section in a memory DC, reused while the box
    // keeps its size.
    win::HDC FScratchDC = nullptr;
    win::HBITMAP FScratchBitmap = nullptr;
    win::HGDIOBJ FScratchOld = nullptr;
    uint32_t* FScratchBits = nullptr;
    int FScratchW = 0, FScratchH = 0;
};

// Which paint event of a control class the pointer takes over (a paint box's OnPaint and an image
// button's OnPaintImage are known; other classes may be registered). Nil: none.
using TPaintEventSlotProc = rtl::TNotifyEvent* (*)(vcl::TGraphicControl* Control);
void RegisterPointerPaintEvent(const rtl::TClassInfo* Class, TPaintEventSlotProc Slot);

} // namespace qv
