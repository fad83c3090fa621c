#pragma once
// TPngImage, the picture class of the skin library: a PNG image kept as its chunk list together
// with the decoded pixels that the header chunk owns.
//
// Reference counting: the creator holds the first reference; AddRef adds one; Free drops one and
// destroys the picture with the last. `delete` is not available: every holder calls Free.
//
// As a graphic of the class library (vcl::TGraphic) a picture goes into a TPicture, draws on any
// canvas (blended with its alpha and AlphaBlendValue) and assigns from and to a TBitmap. A
// TPicture holds one reference to the copy it makes and lets go of it with Release (= Free).
//
// The picture's canvas (canvas/PngCanvas.h) moves the pixels into a 32-bit DIB section with a
// memory DC on first use. PixelSurface offers the pixels as a 32-bit top-down B,G,R,A surface.

#include "CommonLib/QvControl/png/PngChunks.h"
#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngHeader.h"
#include "CommonLib/QvControl/png/PngImageData.h"
#include "platform/rtl/Event.h"
#include "platform/vcl/graphics/Graphics.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// The graphic base of the skin library's pictures: the class library's TGraphic with change
// notification that also reaches linked pictures, and pixel access.
class TQvGraphic : public vcl::TGraphic {
    RTL_CLASS(TQvGraphic, vcl::TGraphic)
public:
    // Copies this picture into Dest by its own AssignTo (how a PNG picture takes a QVG one).
    void CopyTo(rtl::TPersistent* Dest) { AssignTo(Dest); }
    // Flag 0 or -1: Modified unchanged; 1: Modified cleared. Then linked pictures and OnChange.
    virtual void ChangeNotify(int Flag, rtl::TObject* Sender);
    // Tells every picture that links to this one: ChangeNotify (0, Sender). A change that comes
    // back here through a ring of links stops at this picture.
    virtual void NotifyLinks(rtl::TObject* Sender);
    void Changed(rtl::TObject* Sender) override;
    virtual uint8_t* GetAlphaScanline(int Row) = 0;
    virtual uint8_t* GetScanline(int Row) = 0;
    virtual TColor GetPixels(int X, int Y) = 0;
    virtual void SetPixels(int X, int Y, TColor Color) = 0;

    // [SECTION] pictures that link to this one (QVG pictures)
    // Each is told of changes and, when this picture goes, LinkTargetGone (this) and then
    // ChangeNotify (-1, nil). AddLink fails while linking is switched off.
    bool AddLink(TQvGraphic* Linker);
    void RemoveLink(TQvGraphic* Linker);
    void SetLinkingDisabled(bool Disabled);
    int LinkCount() const;
    // The linker's side: `Target`, which it links to, is going; drop every link to it.
    virtual void LinkTargetGone(TQvGraphic* Target) { (void)Target; }

protected:
    ~TQvGraphic() override;

private:
    mutable std::recursive_mutex FLinkLock;
    std::vector<TQvGraphic*> FQvgList; // linkers, not owned
    bool FLinkingDisabled = false;
    bool FNotifying = false;           // inside NotifyLinks (rings of links end here)
};

class TPngImage;
class TDesignRect; // nineslice/DesignRect.h

// A picture's canvas is made on first use by a factory; the default one makes a TPngImageCanvas
// (canvas/PngCanvas.h). Tests and special hosts may install another.
class TPngCanvasLink {
public:
    virtual ~TPngCanvasLink() = default;
};
using TPngCanvasFactory = TPngCanvasLink* (*)(TPngImage& owner);
void SetPngCanvasFactory(TPngCanvasFactory factory);

class TPngImage : public TQvGraphic {
public:
    TPngImage();
    // The class information with a factory, so a TPicture can make its own copy of a picture.
    static const rtl::TClassInfo* StaticClassInfo();
    const rtl::TClassInfo* ClassInfo() const override { return StaticClassInfo(); }

    // [SECTION] reference counting
    int AddRef(bool SaveDCByFirst = false);
    int ReleaseRef();
    void Free(); // drops one reference; the last one destroys the picture
    void Release() override { Free(); } // how a TPicture lets go of its picture
    int RefCount() const { return FRefCount.load(); }
    // The canvas DC state saved by AddRef (True) (SaveDC level, 0 = none) and the count at which
    // Free restores it.
    int RefSaveDC = 0;
    int RefSaveDC_Index = 0;

    // [SECTION] blank pictures
    static TPngImage* CreateBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy, bool NeedDC = false,
                                  bool UseCache = false, bool NeedRGB32If32Bit = true, bool CacheNoErase = false);
    static TPngImage* CreateARGB32(int cx, int cy, bool NeedDCHandle = false);
    // A pooled 32-bit picture (a DC comes with its canvas on first use).
    static TPngImage* CreateCacheDC32(int cx, int cy, bool CacheNoErase = false);
    // Registers (and ends) DC as an alpha target owned by Obj: a 32-bit paint buffer around painting.
    static void MakeDC32(win::HDC DC, void* Obj);
    static void RemoveDC32(win::HDC DC, void* Obj);
    void MakeBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy, bool NeedDC = false,
                   bool NeedRGB32If32Bit = true);

    // [SECTION] pixels
    void FillRect(const win::RECT& rct, uint32_t dat);
    void PreMultiplyAlpha();
    void UnPreMultiplyAlpha(bool Invert0To255);
    bool ConvertTo32Bit();
    void ReloadAlphaScanline();
    void UniquePng();
    void Resize(int CX, int CY, BYTE newAlpha = 0, bool forceMemImage = false, int offX = 0, int offY = 0);
    void SetSize(int AWidth, int AHeight) override;
    void SetWidth(int value) override { SetSize(value, Height()); }
    void SetHeight(int value) override { SetSize(Width(), value); }
    uint8_t* GetScanline(int Row) override;
    uint8_t* GetAlphaScanline(int Row) override;
    uint8_t* GetExtraScanline(int Row);
    TColor GetPixels(int X, int Y) override;
    void SetPixels(int X, int Y, TColor Color) override;
    // The pixels as a 32-bit B,G,R,A top-down surface (converts the storage to 32 bits first);
    // empty when the picture has no pixels. This is the seam for the drawing layer's canvas.
    TPngSurface PixelSurface();
    // The picture's canvas object, made on first use by the installed factory (nullptr without).
    TPngCanvasLink* CanvasLink();
    TPngCanvasLink* ExistingCanvasLink() const { return fCanvas.get(); }
    // The picture's canvas (the link as a vcl::TCanvas; nullptr when the factory makes none).
    vcl::TCanvas* Canvas();

    // [SECTION] drawing (PngDraw.cpp)
    // Source rectangles address the pixel area; only min(Width, ViewWidth) x min(Height,
    // ViewHeight) is ever read. Alpha is the opacity. Drawing into 32-bit targets composes
    // premultiplied alpha; a pamUnknown 32-bit target becomes pamPremultiplied.
    //
    // Canvas form: without DstCanvas, DstPng's canvas when it has a DC (else straight into
    // DstPng); a picture canvas supplies its owner as DstPng. Alpha -1: AlphaBlendValue.
    void DrawRect(vcl::TCanvas* DstCanvas, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                  int SrcH, int Alpha = -1, bool Gray = false, TPngSmoothFilter Smooth = TPngSmoothFilter::psfDefault,
                  TPngImage* DstPng = nullptr);
    // DC form (DstDC may be nil when DstPng is the target).
    void DrawRect(win::HDC DstDC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH,
                  BYTE Alpha, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng);
    // The central routine. MaskMode 1: the target's alpha becomes the source's; 2: multiplied by
    // it. TransparentColor is a TColor key or kNoColor. Clip limits the target area.
    void DrawRectEx(win::HDC DC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH,
                    BYTE Alpha, TColor TransparentColor, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng,
                    int MaskMode = 0, TPngAlphaMode DstAlphaMode = TPngAlphaMode::pamUnknown,
                    const win::RECT* Clip = nullptr);
    // The whole view 1:1 at (DstX, DstY) with the picture's own settings.
    void DrawTo(TPngImage* DstPng, int DstX, int DstY, vcl::TCanvas* DstCanvas = nullptr, win::HDC DstDC = nullptr);
    void Draw(vcl::TCanvas* canvas, const win::RECT& rect) override;
    void DrawTransparent(vcl::TCanvas* canvas, const win::RECT& rect, uint8_t opacity) override;
    // Raw copies without blending (formats converted).
    void CopyBitBlt(TPngImage* SrcPng, int CopyW, int CopyH, int DstX, int DstY, int SrcX, int SrcY);
    void CopyBitBlt(const void* SrcMem, const TMaxBitmapInfo* SrcInfo, int CopyW, int CopyH, int DstX, int DstY,
                    int SrcX, int SrcY);
    void CopyStretchBlt(TPngImage* SrcPng, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
    // Draw at Point, sized by the picture's physical resolution against the screen's.
    void DrawUsingPixelInformation(vcl::TCanvas* Canvas, win::POINT Point);
    // The drawn size DrawUsingPixelInformation uses (Width x Height without a usable resolution).
    win::SIZE PixelInformationSize(int ScreenDpiX, int ScreenDpiY);

    // [SECTION] effects (PngEffects.cpp, nineslice/PngShapes.cpp)
    // Blurs (DstX, DstY, DstW, DstH) of the view; DstW or DstH 0: the whole width or height. A
    // negative Radius lets the kernel derive it from the sigma Radius / 2.
    void GaussBlur(int Radius, int DstW = 0, int DstH = 0, int DstX = 0, int DstY = 0);
    void UsmSharpen(int Amount, int Radius, int Threshold);
    void TintColor(TColor Color, bool ForceRunGray = false, BYTE Alpha = 255);
    void GrayscaleRGB();
    void TurnDirection(TPngTurnAngle Angle);
    // Sets (MixerMode false) or multiplies (true) the picture's alpha from the mask's alpha; with
    // MaskOption (a TDesignRect) the mask is drawn through the nine-slice engine.
    void UpdateAlpha(vcl::TGraphic* MaskSource, TDesignRect* MaskOption, const win::RECT* DestRect,
                     const win::RECT* UpdateRect, bool MixerMode);
    void FillEllipseSmooth(int x1, int y1, int x2, int y2, TColor FillColor, int FrameWidth, TColor FrameColor,
                           bool InsidePenStyle);
    void FillRoundRectSmooth(int x1, int y1, int x2, int y2, int w1, int h1, TColor FillColor, int FrameWidth,
                             TColor FrameColor, bool InsidePenStyle);
    void CutEllipseSmooth(int x1, int y1, int x2, int y2);
    void CutRoundRectSmooth(int x1, int y1, int x2, int y2, int w1, int h1);
    // The blur without SSE2: Passes rounds of an in-place 3 x 3 filter.
    void SoftBlur(int Passes, int DstW = 0, int DstH = 0, int DstX = 0, int DstY = 0);

    // [SECTION] loading and saving
    void LoadFromStream(rtl::TStream& Stream) override;
    void SaveToStream(rtl::TStream& Stream) override;
    void LoadFromBytes(const uint8_t* data, size_t size);
    rtl::Bytes SaveToBytes();
    void Assign(const TPngImage& Source); // copies chunks; shares pixels when both allow it
    // From another picture (as above), nil (cleared) or a TBitmap (its pixels, colour table and
    // transparent colour); other graphics go through a temporary TBitmap.
    void Assign(rtl::TPersistent* Source) override;
    // A TBitmap of the picture's pixels: pf32bit with straight alpha (afDefined) for pictures with
    // partial transparency, else the pixel format of the storage with its colour table.
    void AssignToBitmap(vcl::TBitmap& Dest);
    // The text chunk of that keyword (added when missing) gets Text; with JumpExists an existing
    // one stays when Text is empty or already its text. Other text chunks are never touched.
    void AddtEXt(const rtl::String& Keyword, const rtl::String& Text, bool JumpExists = false);
    void AddzTXt(const rtl::String& Keyword, const rtl::String& Text, bool JumpExists = false);
    void Clear(); // no header, no chunks, identity gamma

    // [SECTION] conversion (PngConvert.cpp)
    // A copy that shares no pixel data with Src through the decoded-image cache; nil clears.
    void ClonePng(TPngImage* Src);
    // Builds the picture from a bitmap handle: its depth (or ForceBit), its alpha by Alpha, its
    // colour table, and TransparentColor as the tRNS colour when Transparent. An unreadable
    // handle gives a 0 x 0 picture.
    void AssignHandle(win::HBITMAP Handle, bool Transparent, uint32_t TransparentColor, win::HPALETTE Palette,
                      vcl::TAlphaFormat Alpha, int ForceBit);
    // Builds (AssignNew) or fills the picture's top-left corner from an icon, drawn into a 32-bit
    // scratch picture; an icon without alpha gets it from its mask. IconSize receives the icon's
    // size. False (and nothing left behind) when the icon cannot be read or drawn.
    bool AssignIcon(win::HICON Handle, bool AssignNew, win::SIZE* IconSize);
    // Gray, RGB and palette pictures take Value as their transparent colour (tRNS);
    // EPNGCannotChangeTransparent for pictures with an alpha channel.
    void SetTransparentColor(TColor Value);
    void CreateTransparency();        // black becomes transparent (an alpha channel goes first)
    void RemoveTransparency();        // no tRNS, no alpha channel
    void CreateAlpha(BYTE newAlpha);  // alpha newAlpha everywhere
    // The RCDATA resource of that name or number of a module (win/process/Resources.h);
    // EPNGCouldNotLoadResource when it has none.
    void LoadFromResourceName(win::HINSTANCE Instance, const rtl::String& Name);
    void LoadFromResourceID(win::HINSTANCE Instance, int ResID);
    bool HasPixelInformation() const; // a pHYs chunk exists
    TChunkpHYs* PixelInformation();   // the pHYs chunk, added (per metre) when missing

    // [SECTION] properties
    int Width() const override;
    int Height() const override;
    bool Empty() const override;
    bool Transparent() const override;
    TPNGTransparencyMode TransparencyMode() const;
    uint32_t TransparentColor() const;
    TChunkIHDR* Header() const { return FHeader; }
    TPNGList& Chunks() { return *fChunkList; }
    const TPNGList& Chunks() const { return *fChunkList; }
    int BytesPerRow() const;
    TPngAlphaMode AlphaMode = TPngAlphaMode::pamUnknown;
    bool AlphaPreMultiplied() const { return AlphaMode == TPngAlphaMode::pamPremultiplied; }
    void SetAlphaPreMultiplied(bool value) { AlphaMode = value ? TPngAlphaMode::pamPremultiplied : TPngAlphaMode::pamDefined; }
    TFilters Filters() const { return fFilters; }
    void SetFilters(TFilters value) { fFilters = value; }
    TCompressionLevel CompressionLevel() const { return fCompressionLevel; }
    void SetCompressionLevel(TCompressionLevel value) { fCompressionLevel = value < 0 ? 0 : value > 9 ? 9 : value; }
    int MaxIdatSize() const { return fMaxIdatSize; }
    void SetMaxIdatSize(int value) { fMaxIdatSize = value < 65535 ? 65535 : value; }
    TInterlaceMethod InterlaceMethod() const { return fInterlaceMethod; }
    void SetInterlaceMethod(TInterlaceMethod value) { fInterlaceMethod = value; }
    BYTE AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(BYTE value);
    bool GrayMode() const { return FGrayMode; }
    void SetGrayMode(bool value);
    TPngSmoothFilter SmoothFilter() const { return FSmoothFilter; }
    void SetSmoothFilter(TPngSmoothFilter value);
    static rtl::String Version() { return u"2.701"; }

    int64_t DataInt = 0;  // free slots for the user
    rtl::String DataStr;
    void* DataPtr = nullptr;
    int ViewLeft = 0, ViewTop = 0, ViewWidth = 0, ViewHeight = 0; // the part of the area that is the picture
    bool AllowShareSelf = true; // pixel data may be shared through the decoded-image cache
    bool BeingCreated = false;  // True while MakeBlank assembles the chunks
    uint8_t GammaTable[256];    // file sample -> stored sample
    uint8_t InverseGamma[256];  // stored sample -> file sample
    bool GammaIsIdentity() const;
    void ResetGamma();

    // Settings applied by the reader (no tagging, no change notification).
    void LoadSettings(BYTE alphaBlend, bool grayMode, TPngSmoothFilter smooth)
    {
        FAlphaBlendValue = alphaBlend; FGrayMode = grayMode; FSmoothFilter = smooth;
    }

protected:
    ~TPngImage() override;
    void AssignTo(rtl::TPersistent* Dest) override;

private:
    friend class TChunkIHDR;
    void AssignFromBitmap(vcl::TBitmap& Source);
    void RestoreRefDC();
    void EnsureSettingsChunk();
    void RequireHeader() const;
    void ReadChunks(rtl::TStream& Stream);

    std::unique_ptr<TPngCanvasLink> fCanvas;
    std::unique_ptr<TPNGList> fChunkList;
    TChunkIHDR* FHeader = nullptr;
    TFilters fFilters{TFilter::pfSub};
    TCompressionLevel fCompressionLevel = 1;
    int fMaxIdatSize = 65535;
    TInterlaceMethod fInterlaceMethod = TInterlaceMethod::imNone;
    BYTE FAlphaBlendValue = 255;
    TPngSmoothFilter FSmoothFilter = TPngSmoothFilter::psfDefault;
    bool FGrayMode = false;
    std::atomic<int> FRefCount{1};
};

// Draws a picture without per-pixel alpha onto a DC (1:1 or from a one-pixel-wide source),
// with or without the colour key. On a 32-bit DIB memory DC every drawn pixel comes out opaque.
void DrawOpaqueToDC(win::HDC DC, TPngImage& Png, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                    int SrcH, TColor TransparentColor, bool UseTransparent, TPngImage* DstPng = nullptr);

// Lets DrawRectEx use the drawing layer's AlphaBlend for the cases it draws exactly (on at start).
extern bool UseSystemAlphaBlend;

// Frees the pictures of the scratch pool (at shutdown; pictures still held live on for their users).
void FreePngScratchPool();

// Holds one reference and drops it on scope exit.
struct TPngImageRelease {
    void operator()(TPngImage* png) const { if (png) png->Free(); }
};
using TPngImagePtr = std::unique_ptr<TPngImage, TPngImageRelease>;

} // namespace qv
