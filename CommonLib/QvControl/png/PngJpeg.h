#pragma once
// JPEG pictures in: TJpegImage is the graphic of ".jpg" and ".jpeg" files and of JPEG data in
// component streams. It keeps the file's bytes (saved unchanged) and shows them decoded into a
// PNG picture (8-bit RGB). The size in the JPEG header passes the picture size limits before any
// pixel memory is allocated.

#include "CommonLib/QvControl/png/PngImage.h"

namespace qv {

// Decodes JPEG data into Png (RGB, 8 bits). EInvalidGraphic for damaged or unsupported data,
// EPNGSizeExceeds above the size limits; Png is left as it was on failure.
void LoadJpegIntoPng(TPngImage& Png, const uint8_t* Data, size_t Size);

class TJpegImage : public vcl::TGraphic {
    RTL_CLASS(TJpegImage, vcl::TGraphic)
public:
    TJpegImage();
    ~TJpegImage() override;
    void Assign(rtl::TPersistent* Source) override;
    bool Empty() const override { return !fPng || fPng->Empty(); }
    int Width() const override { return fPng ? fPng->Width() : 0; }
    int Height() const override { return fPng ? fPng->Height() : 0; }
    void SetWidth(int) override {}  // a JPEG picture keeps the size of its data
    void SetHeight(int) override {}
    void LoadFromStream(rtl::TStream& Stream) override;
    void SaveToStream(rtl::TStream& Stream) override; // the JPEG data as it was read
    void Draw(vcl::TCanvas* Canvas, const win::RECT& Rect) override;
    TPngImage* Picture() const { return fPng.get(); } // the decoded pixels (nil when empty)

protected:
    void AssignTo(rtl::TPersistent* Dest) override; // PNG pictures and bitmaps get the pixels

private:
    rtl::Bytes fData;
    TPngImagePtr fPng;
};

} // namespace qv
