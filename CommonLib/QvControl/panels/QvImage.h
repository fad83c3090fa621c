#pragma once
// TQvImage: the skinned image, a windowless skinned control that draws its picture through a
// nine-slice description (PictureOption): corners keep their size, edges and centre stretch or
// tile. Stretch, Proportional and Center place the picture (DestRect); the control counts as
// opaque only when the picture covers it wholly without transparency and the control is drawn
// neither shrunk nor translucent.
//
// Main thread only.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "platform/vcl/graphics/Graphics.h"

#include <memory>

namespace qv {

// Where a picture of PicW x PicH goes in a client area of ClientW x ClientH.
RECT ImageDestRect(int PicW, int PicH, int ClientW, int ClientH, bool Stretch, bool Proportional, bool Center);

class TQvImage : public TQvGraphicControl {
    RTL_CLASS(TQvImage, TQvGraphicControl)
public:
    explicit TQvImage(rtl::TComponent* AOwner);
    ~TQvImage() override;
    static void DescribeClass(rtl::TClassBuilder<TQvImage>& c);

    TQvControlKind QvKind() const override { return TQvControlKind::Image; }

    vcl::TPicture* Picture() const { return FPicture; }
    // A copy of Value (nil empties the picture).
    void SetPicture(vcl::TPicture* Value);
    TDesignRect* PictureOption() const { return FPictureOption; }
    void SetPictureOption(TDesignRect* Value) { FPictureOption->Assign(Value); }
    bool Center() const { return FCenter; }
    void SetCenter(bool Value) { setFlag(FCenter, Value); }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value) { setFlag(FStretch, Value); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { setFlag(FTransparent, Value); }
    bool Proportional() const { return FProportional; }
    void SetProportional(bool Value) { setFlag(FProportional, Value); }
    bool IncrementalDisplay() const { return FIncrementalDisplay; }
    void SetIncrementalDisplay(bool Value) { FIncrementalDisplay = Value; }
    bool Drawing() const { return FDrawing; }
    // No palettes here: always 0.
    win::HPALETTE GetPalette() const { return nullptr; }

    // The rectangle the picture is drawn into (client coordinates).
    virtual RECT DestRect() const;
    // The picture or a placement option changed: size (AutoSize), opacity, repaint.
    virtual void PictureChanged(rtl::TObject* Sender = nullptr);
    bool CanAutoSize(int& NewWidth, int& NewHeight) override;
    void Dispatch(vcl::TMessage& Message) override;

    rtl::TNotifyEvent OnPaint;
    rtl::TNotifyEvent OnPaintEnd;

protected:
    void Paint() override;

private:
    void setFlag(bool& Field, bool Value);
    void optionChanged(rtl::TObject* Sender);

    vcl::TPicture* FPicture = nullptr;
    bool FStretch = false;
    bool FCenter = false;
    bool FIncrementalDisplay = false;
    bool FTransparent = true;
    bool FDrawing = false;
    bool FProportional = false;
    TDesignRect* FPictureOption = nullptr;
};

} // namespace qv
