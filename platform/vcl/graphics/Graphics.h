#pragma once
// The class library's graphics: colours and the system colours, the drawing tools (TFont, TPen,
// TBrush) with their change events and handles, TCanvas with its handle on demand, TGraphic and
// its kinds (TBitmap, TIcon), and TPicture with the registry of picture formats by extension.
//
// Colours (TColor, R + G shl 8 + B shl 16): a high byte of $FF names a system colour (the low byte
// is its number, clBtnFace = $FF00000F); ColorToRGB resolves them and can be replaced by the skin
// library, which gives other $FF values a meaning of its own. clNone and clDefault are special.

#include "platform/rtl/Classes.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vcl {

using rtl::String;
using TColor = int32_t;

// [SECTION] colours ---------------------------------------------------------------------------
constexpr TColor clSystemColor = TColor(0xFF000000);
constexpr TColor SysColor(int index) { return TColor(0xFF000000u | unsigned(index)); }
constexpr TColor clScrollBar = SysColor(win::COLOR_SCROLLBAR), clBackground = SysColor(win::COLOR_BACKGROUND),
                 clActiveCaption = SysColor(win::COLOR_ACTIVECAPTION), clInactiveCaption = SysColor(win::COLOR_INACTIVECAPTION),
                 clMenu = SysColor(win::COLOR_MENU), clWindow = SysColor(win::COLOR_WINDOW), clWindowFrame = SysColor(win::COLOR_WINDOWFRAME),
                 clMenuText = SysColor(win::COLOR_MENUTEXT), clWindowText = SysColor(win::COLOR_WINDOWTEXT),
                 clCaptionText = SysColor(win::COLOR_CAPTIONTEXT), clActiveBorder = SysColor(win::COLOR_ACTIVEBORDER),
                 clInactiveBorder = SysColor(win::COLOR_INACTIVEBORDER), clAppWorkSpace = SysColor(win::COLOR_APPWORKSPACE),
                 clHighlight = SysColor(win::COLOR_HIGHLIGHT), clHighlightText = SysColor(win::COLOR_HIGHLIGHTTEXT),
                 clBtnFace = SysColor(win::COLOR_BTNFACE), clBtnShadow = SysColor(win::COLOR_BTNSHADOW),
                 clGrayText = SysColor(win::COLOR_GRAYTEXT), clBtnText = SysColor(win::COLOR_BTNTEXT),
                 clInactiveCaptionText = SysColor(win::COLOR_INACTIVECAPTIONTEXT), clBtnHighlight = SysColor(win::COLOR_BTNHIGHLIGHT),
                 cl3DDkShadow = SysColor(win::COLOR_3DDKSHADOW), cl3DLight = SysColor(win::COLOR_3DLIGHT),
                 clInfoText = SysColor(win::COLOR_INFOTEXT), clInfoBk = SysColor(win::COLOR_INFOBK),
                 clHotLight = SysColor(win::COLOR_HOTLIGHT), clGradientActiveCaption = SysColor(win::COLOR_GRADIENTACTIVECAPTION),
                 clGradientInactiveCaption = SysColor(win::COLOR_GRADIENTINACTIVECAPTION), clMenuHighlight = SysColor(win::COLOR_MENUHILIGHT),
                 clMenuBar = SysColor(win::COLOR_MENUBAR);
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                 clLtGray = clSilver, clDkGray = clGray;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// The RGB value of a colour: system colours through GetSysColor; other values unchanged.
win::COLORREF ColorToRGB(TColor color);
// ColorToRGB goes through this replaceable handler (the skin library resolves its colours here).
using TColorToRGBProc = win::COLORREF (*)(TColor color);
TColorToRGBProc SetColorToRGBHandler(TColorToRGBProc handler); // answers the previous one
bool ColorToIdent(TColor color, String& ident);                // "clBtnFace"
bool IdentToColor(const String& ident, TColor& color);         // case-insensitive
String ColorToString(TColor color);                            // ident or "$00BBGGRR"
TColor StringToColor(const String& text);                      // EConvertError for bad text
void GetColorValues(const std::function<void(const String&)>& proc);
// ColorToIdent, IdentToColor and GetColorValues (and through them ColorToString, StringToColor and
// the streaming of TColor properties) go through these replaceable handlers too; the skin library
// gives colour names of its own there. A nil member puts the class library's own routine back.
using TIdentToColorProc = bool (*)(const String& ident, TColor& color);
using TColorToIdentProc = bool (*)(TColor color, String& ident);
using TGetColorValuesProc = void (*)(const std::function<void(const String&)>& proc);
struct TColorIdentHandlers {
    TIdentToColorProc IdentToColor = nullptr;
    TColorToIdentProc ColorToIdent = nullptr;
    TGetColorValuesProc GetColorValues = nullptr;
};
TColorIdentHandlers SetColorIdentHandlers(const TColorIdentHandlers& handlers); // answers the previous ones

// [SECTION] drawing tools ---------------------------------------------------------------------
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
RTL_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = rtl::Set<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
RTL_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed)
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural };
RTL_ENUM(TFontQuality, fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural)
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
RTL_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, pmMaskNotPen,
                pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };
RTL_ENUM(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge,
         pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
RTL_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)

int ScreenPixelsPerInch(); // the display's LOGPIXELSY

// A drawing tool: its properties make one GDI object, created on demand and remade after a
// change; OnChange fires after every change (the canvas that uses it listens).
class TGraphicsObject : public rtl::TPersistent {
    RTL_CLASS(TGraphicsObject, rtl::TPersistent)
public:
    ~TGraphicsObject() override;
    rtl::TNotifyEvent OnChange;
    // The owner's lock: held while a canvas selects the tool's handle.
    std::recursive_mutex* OwnerLock() const { return m_ownerLock; }
    void SetOwnerLock(std::recursive_mutex* lock) { m_ownerLock = lock; }

protected:
    virtual void Changed();
    void FreeHandle();
    win::HGDIOBJ m_handle = nullptr;

private:
    std::recursive_mutex* m_ownerLock = nullptr;
};

// The face a new font has.
inline constexpr const char16_t* DefaultFontName = u"Tahoma";

class TFont : public TGraphicsObject {
    RTL_CLASS(TFont, TGraphicsObject)
public:
    TFont();
    static void DescribeClass(rtl::TClassBuilder<TFont>& c);
    void Assign(rtl::TPersistent* Source) override;

    win::HFONT Handle();
    // Adopts a font handle: the properties follow its LOGFONT; the font owns the handle.
    void SetHandle(win::HFONT handle);
    // The five setters are virtual: a font class that adds to them (a skin font marks what was set
    // on it) is reached through a TFont* as well.
    String Name() const { return m_name; }
    virtual void SetName(const String& v);
    int Height() const { return m_height; } // pixels; negative: character height
    virtual void SetHeight(int v);
    int Size() const;                       // points
    void SetSize(int v);
    TFontStyles Style() const { return m_style; }
    virtual void SetStyle(TFontStyles v);
    TColor Color() const { return m_color; }
    virtual void SetColor(TColor v);
    TFontPitch Pitch() const { return m_pitch; }
    void SetPitch(TFontPitch v);
    TFontQuality Quality() const { return m_quality; }
    void SetQuality(TFontQuality v);
    uint8_t Charset() const { return m_charset; }
    virtual void SetCharset(uint8_t v);
    int Orientation() const { return m_orientation; } // tenths of a degree
    void SetOrientation(int v);
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void SetPixelsPerInch(int v) { m_pixelsPerInch = v; }
    win::LOGFONTW LogFont() const;
    // The unscaled Height that size increments are computed on; 0 while none is remembered.
    // Assign takes the source's when it has one.
    int BaseHeight() const { return m_baseHeight; }
    void SetBaseHeight(int v) { m_baseHeight = v; }

protected:
    void AssignTo(rtl::TPersistent* Dest) override;

private:
    String m_name{DefaultFontName};
    int m_height{-11};
    TFontStyles m_style{};
    TColor m_color{clWindowText};
    TFontPitch m_pitch{fpDefault};
    TFontQuality m_quality{fqDefault};
    uint8_t m_charset{win::DEFAULT_CHARSET};
    int m_orientation{0};
    int m_pixelsPerInch{96};
    int m_baseHeight{0};
};

class TPen : public TGraphicsObject {
    RTL_CLASS(TPen, TGraphicsObject)
public:
    static void DescribeClass(rtl::TClassBuilder<TPen>& c);
    void Assign(rtl::TPersistent* Source) override;
    win::HPEN Handle();
    TColor Color() const { return m_color; }
    void SetColor(TColor v);
    int Width() const { return m_width; }
    void SetWidth(int v);
    TPenStyle Style() const { return m_style; }
    void SetStyle(TPenStyle v);
    TPenMode Mode() const { return m_mode; }
    void SetMode(TPenMode v);
    int Rop2() const; // the mix mode of Mode

private:
    TColor m_color{clBlack};
    int m_width{1};
    TPenStyle m_style{psSolid};
    TPenMode m_mode{pmCopy};
};

class TBrush : public TGraphicsObject {
    RTL_CLASS(TBrush, TGraphicsObject)
public:
    static void DescribeClass(rtl::TClassBuilder<TBrush>& c);
    void Assign(rtl::TPersistent* Source) override;
    win::HBRUSH Handle();
    TColor Color() const { return m_color; }
    void SetColor(TColor v); // a solid colour; bsClear becomes bsSolid as the class library does
    TBrushStyle Style() const { return m_style; }
    void SetStyle(TBrushStyle v);

private:
    TColor m_color{clWhite};
    TBrushStyle m_style{bsSolid};
};

// [SECTION] canvas ----------------------------------------------------------------------------
class TGraphic;

enum TCanvasStates { csHandleValid, csFontValid, csPenValid, csBrushValid };
RTL_ENUM(TCanvasStates, csHandleValid, csFontValid, csPenValid, csBrushValid)
using TCanvasState = rtl::Set<TCanvasStates>;
using TCopyMode = win::DWORD;

class TCanvas : public rtl::TPersistent {
    RTL_CLASS(TCanvas, rtl::TPersistent)
public:
    TCanvas();
    ~TCanvas() override;

    // The DC, made on demand by CreateHandle; EInvalidOperation "Canvas does not allow drawing"
    // when the canvas has none and cannot make one.
    win::HDC Handle();
    void SetHandle(win::HDC dc); // the canvas does not own a DC given to it
    bool HandleAllocated() const { return m_handle != nullptr; }
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return m_lockCount; }

    TFont* Font() const { return m_font.get(); }
    void SetFont(TFont* v) { m_font->Assign(v); }
    // Puts a font object of a derived class in place of the canvas's own (as AdoptFont); the
    // canvas owns it.
    void ReplaceFont(TFont* font) { AdoptFont(std::unique_ptr<TFont>(font)); }
    TPen* Pen() const { return m_pen.get(); }
    void SetPen(TPen* v) { m_pen->Assign(v); }
    TBrush* Brush() const { return m_brush.get(); }
    void SetBrush(TBrush* v) { m_brush->Assign(v); }
    TCopyMode CopyMode() const { return m_copyMode; }
    void SetCopyMode(TCopyMode v) { m_copyMode = v; }
    win::POINT PenPos();
    void SetPenPos(win::POINT p) { MoveTo(p.x, p.y); }
    win::RECT ClipRect();
    win::COLORREF Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);
    int TextFlags() const { return m_textFlags; }
    void SetTextFlags(int v) { m_textFlags = v; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const win::RECT& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const win::RECT& r) { Ellipse(r.left, r.top, r.right, r.bottom); }
    void Polygon(const std::vector<win::POINT>& points);
    void Polyline(const std::vector<win::POINT>& points);
    void FillRect(const win::RECT& r);
    void FrameRect(const win::RECT& r);
    void DrawFocusRect(const win::RECT& r);
    void TextOut(int x, int y, const String& text);
    void TextRect(win::RECT& r, int x, int y, const String& text);
    // The rectangle form: text drawn into r with DrawText formats (DT_CALCRECT measures into r).
    int TextRect(win::RECT& r, const String& text, win::UINT format);
    win::SIZE TextExtent(const String& text);
    int TextWidth(const String& text) { return TextExtent(text).cx; }
    int TextHeight(const String& text) { return TextExtent(text).cy; }
    void Draw(int x, int y, TGraphic* graphic);
    void Draw(int x, int y, TGraphic* graphic, uint8_t opacity);
    void StretchDraw(const win::RECT& r, TGraphic* graphic);
    void CopyRect(const win::RECT& dst, TCanvas* src, const win::RECT& source);
    void Refresh(); // deselects the tools so the next drawing selects them again

    // Makes sure the DC and the tools named are selected.
    void RequiredState(TCanvasState required);
    virtual void Changing();
    virtual void Changed();
    rtl::TNotifyEvent OnChange;
    rtl::TNotifyEvent OnChanging;

protected:
    virtual void CreateHandle() {}
    void DeselectHandles();
    // Puts another font object (of a class derived from TFont) in place of the canvas's own; it
    // takes over the old font's properties, change handler and owner lock.
    void AdoptFont(std::unique_ptr<TFont> font);
    TCanvasState State() const { return m_state; }

private:
    void FontChanged(rtl::TObject*) { m_state.Exclude(csFontValid); }
    void PenChanged(rtl::TObject*) { m_state.Exclude(csPenValid); }
    void BrushChanged(rtl::TObject*) { m_state.Exclude(csBrushValid); }

    win::HDC m_handle = nullptr;
    TCanvasState m_state{};
    std::unique_ptr<TFont> m_font;
    std::unique_ptr<TPen> m_pen;
    std::unique_ptr<TBrush> m_brush;
    win::HGDIOBJ m_oldFont = nullptr, m_oldPen = nullptr, m_oldBrush = nullptr;
    TCopyMode m_copyMode{win::SRCCOPY};
    int m_textFlags{0};
    std::recursive_mutex m_lock;
    int m_lockCount{0};
};

// [SECTION] graphics --------------------------------------------------------------------------
class TGraphic : public rtl::TPersistent {
    RTL_CLASS(TGraphic, rtl::TPersistent)
public:
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int v) = 0;
    virtual void SetHeight(int v) = 0;
    virtual void SetSize(int w, int h)
    {
        SetWidth(w);
        SetHeight(h);
    }
    virtual bool Transparent() const { return m_transparent; }
    virtual void SetTransparent(bool v);
    virtual void LoadFromStream(rtl::TStream& stream) = 0;
    virtual void SaveToStream(rtl::TStream& stream) = 0;
    // Ends one holder's use of the graphic. A plain graphic is freed; a reference-counted one
    // drops that holder's reference instead. TPicture lets go of its graphic this way.
    virtual void Release() { delete this; }
    // A bitmap asks its source graphic to copy itself (Assign falls back on AssignTo); a graphic
    // that knows no better is drawn onto a white 32-bit bitmap of its size.
    void AssignTo(rtl::TPersistent* Dest) override;
    void LoadFromFile(const String& fileName);
    void SaveToFile(const String& fileName);
    // The graphic's own bytes in a picture's "Data" in component streams (the base: its file
    // form) and the test whether two graphics hold the same picture (the base: the same bytes).
    virtual void ReadData(rtl::TStream& stream) { LoadFromStream(stream); }
    virtual void WriteData(rtl::TStream& stream) { SaveToStream(stream); }
    virtual bool Equals(TGraphic* other);
    bool Modified() const { return m_modified; }
    void SetModified(bool v);
    rtl::TNotifyEvent OnChange;

    // Drawing; the canvas calls these.
    virtual void Draw(TCanvas* canvas, const win::RECT& rect) = 0;
    // With an opacity; the base draws through a 32-bit copy blended with that constant alpha.
    virtual void DrawTransparent(TCanvas* canvas, const win::RECT& rect, uint8_t opacity);

protected:
    virtual void Changed(rtl::TObject* Sender);

private:
    bool m_transparent{false};
    bool m_modified{false};
};
using TGraphicClass = std::function<TGraphic*()>;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
RTL_ENUM(TPixelFormat, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom)
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };
RTL_ENUM(TAlphaFormat, afIgnored, afDefined, afPremultiplied)
enum TTransparentMode { tmAuto, tmFixed };
RTL_ENUM(TTransparentMode, tmAuto, tmFixed)

class TBitmap;
class TBitmapCanvas final : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* owner) : m_owner(owner) {}
    ~TBitmapCanvas() override;
    void FreeContext();

protected:
    void CreateHandle() override;

private:
    TBitmap* m_owner;
    win::HDC m_dc = nullptr;
    win::HGDIOBJ m_oldBitmap = nullptr;
};

// A bitmap: a DIB section of its pixel format (pfDevice is 32-bit, like the display), top-down.
class TBitmap : public TGraphic {
    RTL_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;
    void Assign(rtl::TPersistent* Source) override;

    bool Empty() const override { return m_width == 0 || m_height == 0; }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetWidth(int v) override { SetSize(v, m_height); }
    void SetHeight(int v) override { SetSize(m_width, v); }
    void SetSize(int w, int h) override;
    TPixelFormat PixelFormat() const { return m_pixelFormat; }
    void SetPixelFormat(TPixelFormat v);
    TAlphaFormat AlphaFormat() const { return m_alphaFormat; }
    void SetAlphaFormat(TAlphaFormat v);
    TColor TransparentColor() const;
    void SetTransparentColor(TColor v);
    TTransparentMode TransparentMode() const { return m_transparentMode; }
    void SetTransparentMode(TTransparentMode v);
    // The first byte of row y (top-based); ERangeError-like EInvalidOperation outside.
    void* ScanLine(int y);
    win::HBITMAP Handle();
    TCanvas* Canvas();
    bool HandleAllocated() const { return m_handle != nullptr; }
    void Dormant() {}
    void FreeImage() {}

    void LoadFromStream(rtl::TStream& stream) override; // BMP files: 1/4/8/24/32-bit, uncompressed
    void SaveToStream(rtl::TStream& stream) override;
    // In component streams the BMP file goes behind its 4-byte length (little-endian).
    void ReadData(rtl::TStream& stream) override;
    void WriteData(rtl::TStream& stream) override;
    void Draw(TCanvas* canvas, const win::RECT& rect) override;

private:
    friend class TBitmapCanvas;
    friend class TGraphic; // draws other graphics into a bitmap (TGraphic::AssignTo)
    void Recreate(int w, int h, TPixelFormat format, bool keep);
    int BitCount() const;

    int m_width{0}, m_height{0};
    TPixelFormat m_pixelFormat{pfDevice};
    TAlphaFormat m_alphaFormat{afIgnored};
    TColor m_transparentColor{clDefault};
    TTransparentMode m_transparentMode{tmAuto};
    win::HBITMAP m_handle = nullptr;
    uint8_t* m_bits = nullptr;
    std::unique_ptr<TBitmapCanvas> m_canvas;
};

// An icon as far as the system uses one: 32-bit straight-alpha pixels, drawn blended.
class TIcon : public TGraphic {
    RTL_CLASS(TIcon, TGraphic)
public:
    TIcon();
    ~TIcon() override;
    void Assign(rtl::TPersistent* Source) override;
    bool Empty() const override { return m_bitmap->Empty(); }
    int Width() const override { return m_bitmap->Width(); }
    int Height() const override { return m_bitmap->Height(); }
    void SetWidth(int v) override { m_bitmap->SetWidth(v); }
    void SetHeight(int v) override { m_bitmap->SetHeight(v); }
    TBitmap* Bitmap() const { return m_bitmap.get(); } // pf32bit, afDefined
    // The icon as a window-layer icon: its pixels as the colour bitmap, a mask that is 1 where
    // alpha is 0. Made on first use, owned by the icon (until it changes); nil when empty.
    win::HICON Handle();
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) override;
    void Draw(TCanvas* canvas, const win::RECT& rect) override;

protected:
    void Changed(rtl::TObject* Sender) override;

private:
    void FreeHandle();
    std::unique_ptr<TBitmap> m_bitmap;
    win::HICON m_handle = nullptr;
};

// [SECTION] pictures --------------------------------------------------------------------------
// Lets go of a graphic through TGraphic::Release (and takes over plain owners of graphics).
struct TGraphicRelease {
    TGraphicRelease() = default;
    template<class U> TGraphicRelease(const std::default_delete<U>&) {}
    void operator()(TGraphic* graphic) const
    {
        if (graphic) graphic->Release();
    }
};

// A registered picture format, as TPicture::FileFormats lists it.
struct TPictureFileFormat {
    String Extension; // as registered, without the dot
    String Description;
    const rtl::TClassInfo* GraphicClass = nullptr;
    TGraphicClass Create;
};

class TPicture;
// Hook slots: a graphics library may take over how pictures load files and how they are kept in
// component streams. Installed slots replace the defaults (which stay callable as Default*).
struct TPictureHooks {
    void (*LoadFromFile)(TPicture& picture, const String& fileName) = nullptr;
    void (*DefineProperties)(TPicture& picture, rtl::TFiler& filer) = nullptr;
};

class TPicture : public rtl::TPersistent {
    RTL_CLASS(TPicture, rtl::TPersistent)
public:
    TPicture();
    ~TPicture() override;
    void Assign(rtl::TPersistent* Source) override;
    // "Data" in component streams: the graphic's class name as a short string, then its own
    // bytes (ReadData / WriteData).
    void DefineProperties(rtl::TFiler& Filer) override;
    void DefaultDefineProperties(rtl::TFiler& Filer);
    // The "Data" bytes: L, the graphic's class name in UTF-8 (L bytes), its WriteData.
    void WriteData(rtl::TStream& Stream);

    TGraphic* Graphic() const { return m_graphic.get(); }
    void SetGraphic(TGraphic* graphic); // a copy is kept (Assign); nil empties the picture
    // Takes over a graphic made for this picture (no copy): the old one is let go, the new one's
    // OnChange is wired to the picture, and the picture tells its own listeners.
    void TakeGraphic(TGraphic* graphic);
    TBitmap* Bitmap();                  // the graphic as a bitmap, made one when it is not
    int Width() const { return m_graphic ? m_graphic->Width() : 0; }
    int Height() const { return m_graphic ? m_graphic->Height() : 0; }
    // By the file's extension; EInvalidGraphic "Unknown picture file extension (.xyz)".
    void LoadFromFile(const String& fileName);
    void DefaultLoadFromFile(const String& fileName);
    void SaveToFile(const String& fileName);
    rtl::TNotifyEvent OnChange;
    // Installs hook slots and gives back the ones they replace.
    static TPictureHooks SetHooks(const TPictureHooks& hooks);
    static TPictureHooks Hooks();
    // Tells the picture's listeners that it changed (what a wired graphic's OnChange calls).
    void NotifyChanged() { Changed(this); }

    // The registry of picture formats: extension without the dot ("png"), case-insensitive.
    static void RegisterFileFormat(const String& extension, const String& description, const rtl::TClassInfo* graphicClass,
                                   TGraphicClass create);
    static void UnregisterGraphicClass(const rtl::TClassInfo* graphicClass);
    static TGraphicClass FindFormat(const String& extension);
    static const rtl::TClassInfo* FindGraphicClass(const String& extension);
    static std::vector<TPictureFileFormat> FileFormats(); // in registration order

protected:
    virtual void Changed(rtl::TObject* Sender);

private:
    void GraphicChanged(rtl::TObject* sender) { Changed(sender); }
    std::unique_ptr<TGraphic, TGraphicRelease> m_graphic;
};

class EInvalidGraphic : public rtl::Exception {
public:
    using Exception::Exception;
};

} // namespace vcl
