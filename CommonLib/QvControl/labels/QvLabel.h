#pragma once
// TQvLabel, the skinned text label: a windowless skinned control that draws one caption through
// the alpha-keeping text drawing, with word wrap (also inside long words: WrapChar), an ellipsis
// where the text is cut, inner margins (TextBorder), vertical layout, a nine-slice background
// picture and text colours for hover, press and the disabled state. It sizes itself to its text
// (AutoSize) and reports whether the text was cut or wrapped (FoundTextEllipsis,
// FoundTextWordBreak, FoundTextDrawLine, LastTextRect); with AutoShowHint the whole caption is its
// hint exactly when the caption was cut. A glow around the text comes from the font's ShadowGlow.
//
// TQvCustomLabel holds the behaviour, TQvLabel publishes it. Main thread only.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

using vcl::TAlignment;
using vcl::TEllipsisPosition;
using vcl::TTextLayout;

// The probe text whose height is one text line.
inline constexpr const char16_t* LineHeightProbe = u"`ghj_";
// One text line of the canvas's font: the probe's height, else tmHeight, else |font height| + 3;
// at least 1 (it divides).
int CanvasLineHeight(vcl::TCanvas* Canvas);

class TQvCustomLabel : public TQvGraphicControl {
    RTL_CLASS(TQvCustomLabel, TQvGraphicControl)
public:
    explicit TQvCustomLabel(rtl::TComponent* AOwner);
    ~TQvCustomLabel() override;
    static void DescribeClass(rtl::TClassBuilder<TQvCustomLabel>& c);

    // --- Text.
    const String& Caption() const { return FCaption; }
    // Stores a changed caption and performs CM_TEXTCHANGED with LParam -1 (re-layout, repaint).
    virtual void SetCaption(const String& Value);
    // The text drawn (the HTML label gives its plain text).
    virtual String GetLabelText() const { return FCaption; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout Value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Value);
    TEllipsisPosition EllipsisPosition() const { return FEllipsisPosition; }
    void SetEllipsisPosition(TEllipsisPosition Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool WrapChar() const { return FWrapChar; }
    void SetWrapChar(bool Value);
    void SetAutoSize(bool Value) override;
    TDesignRect* TextBorder() const { return FTextBorder; }
    void SetTextBorder(TDesignRect* Value) { FTextBorder->Assign(Value); }
    int TextMaxLine() const { return FTextMaxLine; }

    // --- Look.
    vcl::TPicture* BkgNormal() const { return FBackground; }
    void SetBkgNormal(vcl::TPicture* Value) { FBackground->Assign(Value); }
    TDesignRect* BkgOption() const { return FBackgroundOption; }
    void SetBkgOption(TDesignRect* Value) { FBackgroundOption->Assign(Value); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    vcl::TColor FontHoverColor() const { return FFontHoverColor; }
    void SetFontHoverColor(vcl::TColor Value) { FFontHoverColor = Value; }
    vcl::TColor FontDownColor() const { return FFontDownColor; }
    void SetFontDownColor(vcl::TColor Value) { FFontDownColor = Value; }
    vcl::TColor FontDisabledColor() const { return FFontDisabledColor; }
    void SetFontDisabledColor(vcl::TColor Value);
    vcl::TColor FontColorDisabled() const { return FFontDisabledColor; } // the same, not stored
    void SetFontColorDisabled(vcl::TColor Value) { SetFontDisabledColor(Value); }
    bool FontAntialiased() const;
    void SetFontAntialiased(bool Value);
    int GlowSize() const { return FGlowSize; } // stored and compared, not drawn
    void SetGlowSize(int Value);

    // --- Behaviour.
    vcl::TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(vcl::TWinControl* Value);
    bool AutoShowHint() const { return FAutoShowHint; }
    void SetAutoShowHint(bool Value);
    vcl::TShowHintEvent OnShowHint;
    rtl::TNotifyEvent OnPaintEnd;
    rtl::TNotifyEvent OnPaintImage;

    // --- Results of the last drawing or measuring pass.
    bool FoundTextEllipsis() const { return FFoundTextEllipsis; }
    bool FoundTextWordBreak() const { return FFoundTextWordBreak; }
    int FoundTextDrawLine() const { return FFoundTextDrawLine; }
    const RECT& LastTextRect() const { return FLastTextRect; }
    bool BoundsAdjusting() const { return FBoundsAdjusting; }
    bool MouseEntered() const { return FMouseEnter; }
    bool MouseLDown() const { return FMouseLDown; }

    // Fits the bounds to the text (at most two measuring passes) and refreshes the results.
    virtual void AdjustBounds();
    // Draws the caption into Rect (with DT_CALCRECT: measures it), keeping the results.
    virtual void DoDrawText(vcl::TCanvas* Canvas, RECT& Rect, win::UINT Flags, bool SkipEllipsis);

    void Dispatch(vcl::TMessage& m) override;
    void Loaded() override;
    void SetName(const String& NewName) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void AdjustSize() override;
    void Resize() override;
    // One painting pass into DC with BoundsAdjusting set (the results only, nothing shown).
    void MeasuringPaint(win::HDC DC);
    // The flags of WordWrap, WrapChar and Alignment.
    win::UINT LayoutFlags() const;
    void UpdateOpaque();

    // The measuring state and the results of the last pass (derived labels keep them too).
    bool FBoundsAdjusting = false;
    bool FMouseEnter = false;
    bool FMouseLDown = false;
    RECT FLastTextRect{};
    bool FFoundTextWordBreak = false;
    bool FFoundTextEllipsis = false;
    int FFoundTextDrawLine = 0;

private:
    void constraintsChanged(rtl::TObject* Sender);
    void backgroundChanged(rtl::TObject* Sender);
    void textBorderChanged(rtl::TObject* Sender);
    void adjustBoundsOn(win::HDC dc);
    void textChanged(vcl::TMessage& m);
    void dialogChar(vcl::TMessage& m);
    void hintShow(vcl::TMessage& m);

    vcl::TWinControl* FFocusControl = nullptr;
    TAlignment FAlignment = vcl::taLeftJustify;
    int FGlowSize = 0;
    TTextLayout FLayout = vcl::tlTop;
    bool FShowAccelChar = false;
    TEllipsisPosition FEllipsisPosition = vcl::epNone;
    TDesignRect* FTextBorder;
    vcl::TPicture* FBackground;
    TDesignRect* FBackgroundOption;
    vcl::TColor FFontHoverColor = vcl::clDefault;
    vcl::TColor FFontDisabledColor = vcl::clGrayText;
    vcl::TColor FFontDownColor = vcl::clDefault;
    bool FFontSetting = false;
    bool FAutoShowHint = false;
    int FTextMaxLine = 0;
    bool FTransparent = true;
    String FCaption;
    rtl::TNotifyEvent FOldConstraintsChange;
    bool FWordWrap = false;
    bool FWrapChar = true;
};

class TQvLabel : public TQvCustomLabel {
    RTL_CLASS(TQvLabel, TQvCustomLabel)
public:
    explicit TQvLabel(rtl::TComponent* AOwner) : TQvCustomLabel(AOwner) {}
    static void DescribeClass(rtl::TClassBuilder<TQvLabel>& c);
};

// Makes the skinned label known to form files by its class name.
void RegisterLabelClasses();

} // namespace qv
