#pragma once
// TQvgImage, the text-described picture of the skin library: a few "name=value" lines that name
// another picture (normally a PNG of a skin package) and say which part of it to show, with what
// opacity, smoothing and nine-slice option, or name a numbered series of frames and a script that
// animates them ("imgname=images/run%d.png<1-4>").
//
// A QVG picture owns no pixels. Every drawing, size and pixel request goes to the root TPngImage
// at the end of its chain of links, through the clip rectangle. Links are weak: the pictures that
// names resolve to belong to whoever installed the resolver (the skin resource store), and a
// picture that goes unlinks the QVG pictures that link to it. A chain that comes back to a
// picture already on it counts as broken: it has no root, draws nothing and measures 0 x 0.
//
// Keys: "imgname", "imgrect" (left,top,right,bottom), "imgalpha" (0..255, -1 = the root's),
// "imgsmooth" (0..2), "imgopt" (left,top,right,bottom,mode), "duration" (ms). A name with a
// trailing "!" marks a value set on this picture itself; it survives values passed down from a
// linked QVG picture, and the reader prefers it to the plain key.
//
//   [SECTION] resolver and clock   [SECTION] the picture

#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TQvTimer;
class TQvgImage;

// [SECTION] resolver and clock -------------------------------------------------------------------

// Turns a picture name into a picture (not owned by the caller; it must stay alive while QVG
// pictures link to it, or unlink them as it goes, which every TQvGraphic does). One per process;
// the skin resource store installs its lookup, tests their own. Nil: every name resolves to nil.
using TQvgNameResolver = rtl::Event<TQvGraphic*(const rtl::String& Name)>;
extern TQvgNameResolver QvgNameResolver;

// The 64-bit millisecond tick of the picture caches and animations (the run-time library's clock).
uint64_t QvgTickCount64();

// Puts the QVG picture's steps into the image library's start-up slots: the name resolver set
// to none, and the "QVG" / "Qvg Image" format kept as "Text" in component streams (removed again
// at shutdown). Call before InitializeImageLibrary; false once it has run.
bool InstallQvgImageSteps();

// A 64-bit tick made from a 32-bit one that wraps: adds 2^32 whenever the 32-bit value is below
// the last one seen. For clocks that only give 32 bits.
class TTickCount64Emulation {
public:
    uint64_t Next(uint32_t tick32);

private:
    uint32_t FLast = 0;
    uint64_t FOffset = 0;
};

// Builds a frame's picture name from the frame-name pattern of a skin text. Only one integer
// conversion is understood ("%d" with an optional "-", width and precision, as the class
// library's Format writes it) and "%%"; any other pattern gives false, so a skin text is never
// used as a format string.
bool FormatFrameName(const rtl::String& Pattern, int Frame, rtl::String& Name);

// One entry of an animation's play list.
struct TQvgPlayEntry {
    enum TKind : char16_t { Frame = u' ', Duration = u'd', Loop = u'*' };
    TKind Kind = Frame;
    int Value = 0; // Frame: the frame number; Duration: the group's milliseconds; Loop: unused
    int Object = 0; // Duration: the milliseconds of one frame; Loop: the entry to go on at
};

// [SECTION] the picture --------------------------------------------------------------------------

class TQvgImage : public TQvGraphic {
    RTL_CLASS(TQvgImage, TQvGraphic)
public:
    TQvgImage();
    // A picture of one name, with its animation parsed; Values stay empty until written.
    static TQvgImage* CreateByName(const rtl::String& Name);
    ~TQvgImage() override;
    // Published: ImgName, AlphaBlendValue and Duration (the last two stored only when set on
    // this picture itself).
    static void DescribeClass(rtl::TClassBuilder<TQvgImage>& c);

    // [SECTION] text
    // Reads the lines (nil clears the picture). SelfUpdate: only the values, the name and the
    // links stay. InitParams: everything read starts from its default.
    void LoadFromStrings(const rtl::TStringList* Strs, bool SelfUpdate, bool InitParams);
    // The picture's lines: those loaded (minus what equals the linked QVG picture's), with the
    // values set on this picture written under their "!" names.
    void SaveToStrings(rtl::TStringList& Strs);
    // UTF-8 text with a byte-order mark, CR LF after every line; reading takes UTF-8 or UTF-16
    // with a byte-order mark, text without one in the system's ANSI code page.
    void LoadFromStream(rtl::TStream& Stream) override;
    void SaveToStream(rtl::TStream& Stream) override;
    // In component streams: the property "Text", a list of strings.
    void DefineProperties(rtl::TFiler& Filer) override;
    // The text of a component stream's "Text" list: loaded as LoadFromStream loads.
    void LoadFromTextLines(const rtl::TStringList& Lines);
    const TStringValueList& Values() const { return *FValues; }

    // [SECTION] properties
    rtl::String ImgName() const { return FImgName; }
    void SetImgName(const rtl::String& Value);
    // The nine-slice option (owned). Reading it resolves the link first, so a linked QVG
    // picture's option has come down. A change of it marks it as set on this picture.
    TDesignRect* ImgOpt() const;
    void SetImgOpt(TDesignRect* Value); // nil: back to the linked picture's option
    win::RECT SrcClip() const { return FSrcClip; }
    void SetSrcClip(const win::RECT& Value);
    int AlphaBlendValue() const; // effective: this picture's, else along the links; -1 = none
    void SetAlphaBlendValue(int Value);
    TPngSmoothFilter SmoothFilter() const { return FSmoothFilter; }
    void SetSmoothFilter(TPngSmoothFilter Value);
    int Duration() const { return FDuration; }
    void SetDuration(int Value);
    int PlayIndex() const { return FPlayIndex; }
    void SetPlayIndex(int Value);
    int PlayLast() const { return FPlayLast; }
    int PlayFirst() const { return FPlayFirst; }
    const std::vector<TQvgPlayEntry>& PlayList() const { return FPlayIndexList; }
    // The play list as text, one entry per line: " 3", "d=400/100", "*1" (tests, diagnostics).
    rtl::String PlayListText() const;
    rtl::String PlayPattern() const { return FPlayImgName_Base; }
    bool CustomValues() const;
    bool ImgOptCustom() const { return FImgOptCustom; }
    bool SrcClipCustom() const { return FSrcClipCustom; }
    bool ImgAlphaCustom() const { return FImgAlphaCustom; }
    bool DurationCustom() const { return FDurationCustom; }
    TQvTimer* Timer() const { return FTimer; }
    int CurFPS() const { return FCurFPS; }

    // [SECTION] links
    // The picture to draw from: the link (resolved on demand) or the current frame's picture.
    TQvGraphic* ResolveLink() const;
    // The root picture at the end of the links, with the clip in its coordinates and the
    // effective opacity; nil when the chain ends elsewhere or comes back on itself.
    TPngImage* RootPngLnk(win::RECT* AbsClip = nullptr, int* Alpha = nullptr) const;
    void LinkTargetGone(TQvGraphic* Target) override;

    // [SECTION] graphic
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    bool Transparent() const override;
    void SetTransparent(bool) override {}
    bool SupportsPartialTransparency() const;
    void Assign(rtl::TPersistent* Source) override;
    void Draw(vcl::TCanvas* Canvas, const win::RECT& Rect) override;
    void DrawTransparent(vcl::TCanvas* Canvas, const win::RECT& Rect, uint8_t Opacity) override;
    // A part of the picture (relative to the clip) into a part of the canvas. Alpha -1: the
    // effective opacity; Smooth psfDefault: this picture's smoothing.
    void DrawRect(vcl::TCanvas* Canvas, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                  int SrcH, int Alpha = -1, bool Gray = false, TPngSmoothFilter Smooth = TPngSmoothFilter::psfDefault);
    uint8_t* GetAlphaScanline(int Row) override;
    uint8_t* GetScanline(int Row) override;
    TColor GetPixels(int X, int Y) override;
    void SetPixels(int X, int Y, TColor Color) override;
    void ChangeNotify(int Flag, rtl::TObject* Sender) override;
    void NotifyLinks(rtl::TObject* Sender) override;

    // [SECTION] animation
    // One step of the play list (Sender: the timer on a tick, nil when the index is normalised).
    void PlayStep(rtl::TObject* Sender);
    // Before every draw: counts the draw and keeps the animation's timer running.
    void PlayCheck();

protected:
    // Into a TBitmap (this picture drawn on it) or a TPngImage (the root's pixels of the clip,
    // with this picture's opacity and smoothing); other classes as the class library does.
    void AssignTo(rtl::TPersistent* Dest) override;
    void Changed(rtl::TObject* Sender) override;

private:
    void ResetAnimation();
    void SetOptionSilently(int Left, int Top, int Right, int Bottom, int Mode);
    void Animation(const rtl::String& Name);
    void ParseScript(const rtl::String& Script);
    void SetImgLnk(TQvGraphic* Target, bool PassValues) const;
    void SetPlayImgLnk(TQvGraphic* Target) const;
    void Links(); // values passed down from the linked QVG picture
    void DropRootCache() const;
    void EnsureTimer();
    void SetTimerInterval(int Interval);
    void DisableTimer();
    void FreeTimer();
    int LeadingDurationIndex() const;
    int PlayInterval();
    TQvgImage* LinkedQvg() const;
    uint8_t* ClippedRow(int Row, bool Alpha);

    mutable TQvGraphic* FPlayImgLnk = nullptr; // current frame's picture (not owned)
    mutable TQvGraphic* FImgLnk = nullptr;     // picture named by FImgName (not owned)
    win::RECT FSrcClip{};                      // in the linked picture; Right/Bottom are coordinates
    rtl::String FImgName;
    rtl::String FPlayImgName_Base;             // frame-name pattern (one integer: the frame number)
    rtl::String FPlayScript;                   // lower-cased
    std::vector<TQvgPlayEntry> FPlayIndexList; // empty without a script
    int FPlayIndex = -1;                       // -1 = not playing
    int FPlayFirst = 0, FPlayLast = 0;
    mutable int FAlphaBlendValue = -1;         // 0..255; -1 = from the link
    std::unique_ptr<TStringValueList> FValues;
    TPngSmoothFilter FSmoothFilter = TPngSmoothFilter::psfDefault;
    std::unique_ptr<TDesignRect> FImgOpt;      // OnChange: Changed (this picture)
    bool FImgOptCustom = false, FSrcClipCustom = false, FImgAlphaCustom = false, FDurationCustom = false;
    std::vector<uint8_t> FTmpScanLine, FTmpAlphaLine; // clipped rows; grown, never shrunk
    int FDuration = -1;                        // ms; -1 = none
    TQvTimer* FTimer = nullptr;                // owned, made on demand
    mutable TPngImage* lastRootPngLnk = nullptr;
    mutable win::RECT lastRootAbsClip{};
    mutable int lastRootAbsAlpha = -1;
    int FLastFPS = 0, FCurFPS = 0;
    uint64_t lastFPSTick = 0, lastPlayTick = 0; // QvgTickCount64; lastPlayTick 0 = not drawn
};

} // namespace qv
