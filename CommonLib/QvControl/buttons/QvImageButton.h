#pragma once
// TQvImageButton, the skin library's general-purpose windowless button: drawn wholly from skin
// pictures (a background per state, stretched by nine-slice margins), with an optional state
// icon, an optional three-state check box drawn from nine pictures, a caption laid out with
// margins, alignment, word wrap, a line limit and an end ellipsis, a cross-fade on hover and a
// busy mode that spins a picture. It never takes the keyboard focus: all input is mouse input.
//
// The same paint runs as a measuring paint (BoundsAdjusting, into a memory DC) to compute what
// sizing and hints use: LastTextRect, FoundTextEllipsis, FoundTextWordBreak, FoundTextDrawLine.
//
// Main thread only; the fade and busy timers are window-less timers that tick on it.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/forms/ShadowButton.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "CommonLib/QvControl/buttons/ButtonPictures.h"
#include "platform/win/gdiplus/GdiPlus.h"

#include <memory>

namespace qv {

using vcl::TAlignment;
using vcl::TCheckBoxState;
using vcl::TTextLayout;
using vcl::TVerticalAlignment;

enum TImageButtonState { ibsNormal, ibsDown, ibsDisabled, ibsSelected, ibsBusy };
RTL_ENUM(TImageButtonState, ibsNormal, ibsDown, ibsDisabled, ibsSelected)
enum TIconState { isNormal, isDown, isHover, isDisabled, isSelected };
RTL_ENUM(TIconState, isNormal, isDown, isHover, isDisabled, isSelected)

class TQvImageButton : public TQvGraphicControl, public IQvShadowButton {
    RTL_CLASS(TQvImageButton, TQvGraphicControl)
public:
    enum TAniEffect { ibeNone, ibeSingle, ibeDouble };
    enum TAniState { ibaNone, ibaMouseEnter, ibaMouseLeave };
    friend RTL_ENUM(TAniEffect, ibeNone, ibeSingle, ibeDouble)

    explicit TQvImageButton(rtl::TComponent* AOwner);
    ~TQvImageButton() override;
    static void DescribeClass(rtl::TClassBuilder<TQvImageButton>& c);

    // --- State.
    TImageButtonState ButtonState() const { return FButtonState; }
    void SetButtonState(TImageButtonState Value);
    TIconState IconState() const { return FIconState; }
    void SetIconState(TIconState Value);
    bool IsMouseOver() const { return FIsMouseOver; }
    void SetIsMouseOver(bool Value);
    bool IsCheckBoxOver() const { return FIsCheckBoxOver; }
    bool IsIconOver() const { return FIsIconOver; }
    bool BoundsAdjusting() const { return FBoundsAdjusting; }
    bool Busy() const { return FBusyState; }
    void SetBusy(bool Value);
    float BusyRotate() const { return FBusyRotate; }
    TAniEffect HoverEffect() const { return FHoverEffect; }
    void SetHoverEffect(TAniEffect Value) { FHoverEffect = Value; }
    uint8_t AniAlpha() const { return FAniAlpha; }
    TAniState AniState() const { return FAniState; }
    TQvTimer* AniTimer() const { return FAniTimer; }
    TQvTimer* BusyTimer() const { return FBusyTimer; }
    // One tick of the fade and of the busy rotation (what the timers run).
    void AniTimerTick(rtl::TObject* Sender);
    void BusyTimerTick(rtl::TObject* Sender);

    // --- Caption and layout.
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& Value);
    TAlignment ButtonCaptionAlignment() const { return FButtonCaptionAlignment; }
    void SetButtonCaptionAlignment(TAlignment Value) { setLayout(FButtonCaptionAlignment, Value); }
    int TextOffset() const { return FTextOffset; }
    void SetTextOffset(int Value) { setLayout(FTextOffset, Value); }
    int TextLeftMargin() const { return FTextLeftMargin; }
    void SetTextLeftMargin(int Value) { setLayout(FTextLeftMargin, Value); }
    int TextRightMargin() const { return FTextRightMargin; }
    void SetTextRightMargin(int Value) { setLayout(FTextRightMargin, Value); }
    int TextTopMargin() const { return FTextTopMargin; }
    void SetTextTopMargin(int Value) { setLayout(FTextTopMargin, Value); }
    int TextBottomMargin() const { return FTextBottomMargin; }
    void SetTextBottomMargin(int Value) { setLayout(FTextBottomMargin, Value); }
    int TextTopOffset() const { return FTextTopOffset; }
    void SetTextTopOffset(int Value) { setLayout(FTextTopOffset, Value); }
    int TextMaxLine() const { return FTextMaxLine; }
    void SetTextMaxLine(int Value) { setLayout(FTextMaxLine, Value); }
    TVerticalAlignment TextAlignY() const { return FTextAlignY; }
    void SetTextAlignY(TVerticalAlignment Value) { setLayout(FTextAlignY, Value); }
    TAlignment TextWarpAlign() const { return FTextWarpAlign; }
    void SetTextWarpAlign(TAlignment Value) { setLayout(FTextWarpAlign, Value); }
    bool TextAlignCenterIgnoreIcon() const { return FTextAlignCenterIgnoreIcon; }
    void SetTextAlignCenterIgnoreIcon(bool Value) { setLayout(FTextAlignCenterIgnoreIcon, Value); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value) { setLayout(FWordWrap, Value); }
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Value) { setLayout(FShowAccelChar, Value); }
    bool EllipsisByHeight() const { return FEllipsisByHeight; }
    void SetEllipsisByHeight(bool Value) { setPaint(FEllipsisByHeight, Value); }
    bool AutoHideText() const { return FAutoHideText; }
    void SetAutoHideText(bool Value) { setPaint(FAutoHideText, Value); }
    bool AutoSizeByText() const { return FAutoSizeByText; }
    void SetAutoSizeByText(bool Value);
    void SetAutoSize(bool Value) override;
    const String& SubCaption() const { return FSubCaption; }
    void SetSubCaption(const String& Value) { setPaint(FSubCaption, Value); }
    const String& SubCaptionData() const { return FSubCaptionData; }
    void SetSubCaptionData(const String& Value) { setPaint(FSubCaptionData, Value); }
    int SubCaptionOffset() const { return FSubCaptionOffset; }
    void SetSubCaptionOffset(int Value) { setPaint(FSubCaptionOffset, Value); }
    TQvFont* SubCaptionFont() const { return FSubCaptionFont; }
    void SetSubCaptionFont(TQvFont* Value);
    TQvFont* SubCaptionDataFont() const { return FSubCaptionDataFont; }
    void SetSubCaptionDataFont(TQvFont* Value);

    // --- Results of the last layout.
    bool FoundTextWordBreak() const { return FFoundTextWordBreak; }
    bool FoundTextEllipsis() const { return FFoundTextEllipsis; }
    int FoundTextDrawLine() const { return FFoundTextDrawLine; }
    const RECT& LastTextRect() const { return FLastTextRect; }

    // --- Colours.
    vcl::TColor FontHoverColor() const { return FFontHoverColor; }
    void SetFontHoverColor(vcl::TColor Value) { setPaint(FFontHoverColor, Value); }
    vcl::TColor FontDisabledColor() const { return FFontDisabledColor; }
    void SetFontDisabledColor(vcl::TColor Value) { setPaint(FFontDisabledColor, Value); }
    vcl::TColor FontSelectedColor() const { return FFontSelectedColor; }
    void SetFontSelectedColor(vcl::TColor Value) { setPaint(FFontSelectedColor, Value); }
    vcl::TColor FontDownColor() const { return FFontDownColor; }
    void SetFontDownColor(vcl::TColor Value) { setPaint(FFontDownColor, Value); }
    vcl::TColor FontCheckedColor() const { return FFontCheckedColor; }
    void SetFontCheckedColor(vcl::TColor Value);
    bool FontAntialiased() const;
    void SetFontAntialiased(bool Value);

    // --- Pictures (assigning copies into the owned picture).
    vcl::TPicture* ImageNormal() const { return FImageNormal; }
    vcl::TPicture* ImageDown() const { return FImageDown; }
    vcl::TPicture* ImageDisabled() const { return FImageDisabled; }
    vcl::TPicture* ImageOver() const { return FImageOver; }
    vcl::TPicture* ImageSelected() const { return FImageSelected; }
    vcl::TPicture* ExpandImage() const { return FExpandImage; }
    vcl::TPicture* ImageRange() const { return FImageRange; }
    vcl::TPicture* ImageBusy() const { return FImageBusy; }
    TDesignRect* ImageOption() const { return FImageOption; }
    void SetImageOption(TDesignRect* Value) { FImageOption->Assign(Value); }
    // Icons by state: the Up* set while Expand, the Dn* set otherwise.
    vcl::TPicture* UpNormalIcon() const { return FUpNormalIcon; }
    vcl::TPicture* UpDownIcon() const { return FUpDownIcon; }
    vcl::TPicture* UpHoverIcon() const { return FUpHoverIcon; }
    vcl::TPicture* UpSelectedIcon() const { return FUpSelectedIcon; }
    vcl::TPicture* UpDisableIcon() const { return FUpDisableIcon; }
    vcl::TPicture* DnNormalIcon() const { return FDnNormalIcon; }
    vcl::TPicture* DnDownIcon() const { return FDnDownIcon; }
    vcl::TPicture* DnHoverIcon() const { return FDnHoverIcon; }
    vcl::TPicture* DnSelectedIcon() const { return FDnSelectedIcon; }
    vcl::TPicture* DnDisableIcon() const { return FDnDisableIcon; }
    // Check-box pictures by state (unchecked, checked, grayed) and situation.
    vcl::TPicture* CheckBoxNormalImage() const { return FCheckBoxNormalImage; }
    vcl::TPicture* CheckBoxCheckedImage() const { return FCheckBoxCheckedImage; }
    vcl::TPicture* CheckBoxHalfCheckedImage() const { return FCheckBoxHalfCheckedImage; }
    vcl::TPicture* CheckBoxUnCheckedHoverImage() const { return FCheckBoxUnCheckedHoverImage; }
    vcl::TPicture* CheckBoxCheckedHoverImage() const { return FCheckBoxCheckedHoverImage; }
    vcl::TPicture* CheckBoxHalfCheckedHoverImage() const { return FCheckBoxHalfCheckedHoverImage; }
    vcl::TPicture* CheckBoxGrayedImage() const { return FCheckBoxGrayedImage; }
    vcl::TPicture* CheckBoxCheckedGrayedImage() const { return FCheckBoxCheckedGrayedImage; }
    vcl::TPicture* CheckBoxHalfCheckedGrayedImage() const { return FCheckBoxHalfCheckedGrayedImage; }

    // --- Icon.
    bool IconVisible() const { return FIconVisible; }
    void SetIconVisible(bool Value) { setLayout(FIconVisible, Value); }
    TAlignment IconAlign() const { return FIconAlign; }
    void SetIconAlign(TAlignment Value) { setIconLayout(FIconAlign, Value); }
    bool IconAlignByText() const { return FIconAlignByText; }
    void SetIconAlignByText(bool Value) { setIconLayout(FIconAlignByText, Value); }
    TVerticalAlignment IconAlignY() const { return FIconAlignY; }
    void SetIconAlignY(TVerticalAlignment Value) { setIconLayout(FIconAlignY, Value); }
    bool IconAlignYByText() const { return FIconAlignYByText; }
    void SetIconAlignYByText(bool Value) { setIconLayout(FIconAlignYByText, Value); }
    int IconOffset() const { return FIconOffset; }
    void SetIconOffset(int Value) { setIconLayout(FIconOffset, Value); }
    int IconOffsetY() const { return FIconOffsetY; }
    void SetIconOffsetY(int Value) { setIconLayout(FIconOffsetY, Value); }
    bool IconLockBySelected() const { return FIconLockBySelected; }
    void SetIconLockBySelected(bool Value) { setPaint(FIconLockBySelected, Value); }
    bool IconFullClick() const { return FIconFullClick; }
    void SetIconFullClick(bool Value) { setPaint(FIconFullClick, Value); }
    vcl::TCursor IconCursor() const { return FIconCursor; }
    void SetIconCursor(vcl::TCursor Value) { FIconCursor = Value; }
    const String& IconHint() const { return FIconHint; }
    void SetIconHint(const String& Value) { FIconHint = Value; }
    bool Expand() const { return FExpand; }
    void SetExpand(bool Value) { setPaint(FExpand, Value); }
    // The icon's rectangle in the current state (text-relative alignment allowed).
    RECT IconRect();

    // --- Check box.
    bool ShowCheckBox() const { return FShowCheckBox; }
    void SetShowCheckBox(bool Value) { setLayout(FShowCheckBox, Value); }
    TCheckBoxState CheckState() const { return FChecked; }
    void SetCheckState(TCheckBoxState Value);
    bool Checked() const { return FChecked == vcl::cbChecked; }
    void SetChecked(bool Value) { SetCheckState(Value ? vcl::cbChecked : vcl::cbUnchecked); }
    int CheckBoxOffset() const { return FCheckBoxOffset; }
    void SetCheckBoxOffset(int Value) { setCheckLayout(FCheckBoxOffset, Value); }
    int CheckBoxOffsetY() const { return FCheckBoxOffsetY; }
    void SetCheckBoxOffsetY(int Value) { setCheckLayout(FCheckBoxOffsetY, Value); }
    TAlignment CheckBoxAlignX() const { return FCheckBoxAlignX; }
    void SetCheckBoxAlignX(TAlignment Value) { setCheckLayout(FCheckBoxAlignX, Value); }
    bool CheckBoxAlignXByText() const { return FCheckBoxAlignXByText; }
    void SetCheckBoxAlignXByText(bool Value) { setCheckLayout(FCheckBoxAlignXByText, Value); }
    TVerticalAlignment CheckBoxAlignY() const { return FCheckBoxAlignY; }
    void SetCheckBoxAlignY(TVerticalAlignment Value) { setCheckLayout(FCheckBoxAlignY, Value); }
    bool CheckBoxAlignYByFont() const { return FCheckBoxAlignYByFont; }
    void SetCheckBoxAlignYByFont(bool Value) { setCheckLayout(FCheckBoxAlignYByFont, Value); }
    TTextLayout CheckBoxAlignYByFontLine() const { return FCheckBoxAlignYByFontLine; }
    void SetCheckBoxAlignYByFontLine(TTextLayout Value) { setCheckLayout(FCheckBoxAlignYByFontLine, Value); }
    bool CheckBoxFullClick() const { return FCheckBoxFullClick; }
    void SetCheckBoxFullClick(bool Value);
    vcl::TCursor CheckBoxCursor() const { return FCheckBoxCursor; }
    void SetCheckBoxCursor(vcl::TCursor Value) { FCheckBoxCursor = Value; }
    const String& CheckBoxHint() const { return FCheckBoxHint; }
    void SetCheckBoxHint(const String& Value) { FCheckBoxHint = Value; }
    // The check box's rectangle (empty without check box), computed from LastTextRect when unset.
    RECT CheckBoxRect();

    // --- Hints.
    bool AutoShowHint() const { return FAutoShowHint; }
    void SetAutoShowHint(bool Value);

    // --- Events.
    rtl::TNotifyEvent CheckBoxOnClick, CheckBoxBeforeClick, IconOnClick, OnPaintImage, OnCaptionChanged,
        OnCheckedChanged, OnPaintEnd, OnVisibleChanging;
    vcl::TShowHintEvent OnShowHint;
    // The paint hook run first in every paint (the form skin sets it).
    rtl::TNotifyEvent FOnPaint;
    // A form skin's listed button: its own paints ask the hook, which shows it on the shadow.
    void SetShadowPaintHook(const TButtonPaintHook& Hook) override { FShadowPaintHook = Hook; }
    void DrawButtonTo(win::HDC DC, int X, int Y) override;

    // --- Painting pieces (also used by sizing and hints).
    // Lays the caption out in C (measuring: as the sizing sees it) and gives the layout
    // rectangle R, the icon-free rectangle R2, the measured caption T and the state's icon.
    void CaptionLayout(RECT& R, bool Measuring, vcl::TPicture*& IconPicture, RECT& R2, RECT& T);
    // The caption measured into T (DT_CALCRECT), cut to MaxLines lines with an end ellipsis.
    void DrawTextLimited(int MaxLines, win::UINT Flags, const String& Text, RECT& T);
    RECT IconPlacement(int Width, int Height, bool TextReferenceOff) const;
    RECT CalcCheckBoxRect(const RECT& TextRect, int Width, int Height);
    // The icon picture of a state (Expand chooses the set), falling back to the set's normal icon.
    vcl::TPicture* IconOfState(TIconState State) const;
    // The icon of the current state: the set's disable icon while disabled.
    vcl::TPicture* StateIcon() const;
    vcl::TPicture* CheckBoxPicture() const;
    virtual void DrawIcon(vcl::TPicture* Picture);
    // The rendered hit mask (nil until a paint made one).
    TPngImage* MemImageRange() const { return FMemImageRange; }
    // Sizes the button to its caption or picture (AutoSizeByText, AutoSize).
    void AutoAdjustBounds();
    // A paint into DC with BoundsAdjusting set: the layout results only.
    void MeasuringPaint(win::HDC DC);
    int LineHeight() const { return FLineHeight; }

    void Invalidate() override;
    void Dispatch(vcl::TMessage& m) override;
    void Loaded() override;
    void SetName(const String& NewName) override;

protected:
    void Paint() override;
    void Click() override;
    void DblClick() override {}
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void VisibleChanging() override;
    void AdjustSize() override;
    void Resize() override;
    // Check-box hover and press handling; true when the press hit the check box.
    bool CheckBoxMouse(int X, int Y, bool HoverOnly);

private:
    TButtonPaintHook FShadowPaintHook;
    bool FShadowDrawing = false; // painting onto the shadow: the hook is not asked
    template <class T>
    void setLayout(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        AutoAdjustBounds();
        Invalidate();
    }
    template <class T>
    void setIconLayout(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        AutoAdjustBounds();
        if (FIconVisible) Invalidate();
    }
    template <class T>
    void setCheckLayout(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        AutoAdjustBounds();
        if (FShowCheckBox) Invalidate();
    }
    template <class T>
    void setPaint(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        Invalidate();
    }
    template <auto Handler>
    vcl::TPicture* newPicture()
    {
        auto* p = new vcl::TPicture();
        p->OnChange = rtl::Bind<Handler>(this);
        return p;
    }
    void backgroundChanged(rtl::TObject* Sender);
    void iconChanged(rtl::TObject* Sender);
    void expandImageChanged(rtl::TObject* Sender);
    void checkBoxImageChanged(rtl::TObject* Sender);
    void busyImageChanged(rtl::TObject* Sender);
    void rangeChanged(rtl::TObject* Sender);
    void constraintsChanged(rtl::TObject* Sender);
    void adjustBoundsOn(win::HDC dc);
    bool fadeCanRun() const;
    bool loadingOrReading() const;
    bool pointOnIcon(int X, int Y);
    void restoreCursor(vcl::TCursor& Saved);
    void showCursor(vcl::TCursor Cursor, vcl::TCursor& Saved);
    void hideHint();
    void mouseEnter(vcl::TMessage& m);
    void mouseLeave(vcl::TMessage& m);
    void hintShow(vcl::TMessage& m);
    void hitTest(vcl::TMessage& m);
    void enabledChanged(vcl::TMessage& m);
    bool paintHoverFade(const RECT& C);
    void renderHitMask(const RECT& C);
    void paintBusyImage();
    void drawCheckBox(const RECT& TextRect);
    void paintCaption(vcl::TPicture*& IconPicture);

    TAniEffect FHoverEffect = ibeNone;
    uint8_t FAniAlpha = 0;
    TAniState FAniState = ibaNone;
    TQvTimer* FAniTimer = nullptr;
    bool FBusyState = false;
    TQvTimer* FBusyTimer = nullptr;
    vcl::TPicture* FImageBusy;
    std::unique_ptr<win::gdiplus::Bitmap> FImageBusyGp;
    float FBusyRotate = 0;
    String FBusyCaption;
    bool FIsMouseOver = false;
    String FCaption;
    TAlignment FButtonCaptionAlignment = vcl::taCenter;
    TIconState FIconState = isNormal;
    vcl::TPicture *FUpDownIcon, *FUpHoverIcon, *FUpNormalIcon, *FUpSelectedIcon;
    vcl::TPicture *FImageDown, *FImageNormal, *FImageDisabled, *FImageOver, *FImageSelected;
    vcl::TPicture *FDnHoverIcon, *FDnDownIcon, *FDnNormalIcon, *FDnSelectedIcon;
    int FTextOffset = 20;
    int FIconOffset = 10;
    bool FShowCheckBox = false;
    TCheckBoxState FChecked = vcl::cbUnchecked;
    vcl::TPicture *FCheckBoxNormalImage, *FCheckBoxCheckedImage, *FCheckBoxGrayedImage, *FCheckBoxCheckedGrayedImage;
    int FCheckBoxOffset = 10;
    bool FExpand = false;
    vcl::TPicture* FExpandImage;
    bool FIconVisible = true;
    String FSubCaption;
    int FSubCaptionOffset = 50;
    TQvFont* FSubCaptionFont;
    String FSubCaptionData;
    TQvFont* FSubCaptionDataFont;
    int FTextTopOffset = 0;
    TAlignment FIconAlign = vcl::taRightJustify;
    TDesignRect* FImageOption;
    vcl::TPicture *FDnDisableIcon, *FUpDisableIcon;
    bool FWordWrap = false;
    vcl::TColor FFontHoverColor = vcl::clDefault, FFontDisabledColor = vcl::cl3DDkShadow,
                FFontSelectedColor = vcl::clDefault, FFontDownColor = vcl::clDefault, FFontCheckedColor = vcl::clDefault;
    int FTextLeftMargin = 0;
    vcl::TPicture* FImageRange;
    bool FAutoSizeByText = false;
    int FCheckBoxOffsetY = 0;
    TVerticalAlignment FCheckBoxAlignY = vcl::taVerticalCenter;
    TAlignment FCheckBoxAlignX = vcl::taLeftJustify;
    bool FCheckBoxFullClick = true;
    TVerticalAlignment FIconAlignY = vcl::taVerticalCenter;
    int FIconOffsetY = 0;
    TAlignment FTextWarpAlign = vcl::taLeftJustify;
    int FTextRightMargin = 0;
    vcl::TCursor FCheckBoxCursor = 0, FIconCursor = 0;
    bool FIconLockBySelected = true;
    bool FIconFullClick = false;
    bool FEllipsisByHeight = true;
    bool FFoundTextWordBreak = false, FFoundTextEllipsis = false;
    int FTextTopMargin = 0;
    bool FAutoShowHint = false;
    bool FShowAccelChar = false;
    vcl::TPicture *FCheckBoxHalfCheckedHoverImage, *FCheckBoxCheckedHoverImage, *FCheckBoxUnCheckedHoverImage,
        *FCheckBoxHalfCheckedGrayedImage, *FCheckBoxHalfCheckedImage;
    bool FIconAlignYByText = false;
    int FTextBottomMargin = 0;
    int FTextMaxLine = 0;
    int FFoundTextDrawLine = 0;
    TVerticalAlignment FTextAlignY = vcl::taVerticalCenter;
    bool FIconAlignByText = false;
    bool FCheckBoxAlignXByText = false;
    String FCheckBoxHint, FIconHint;
    TTextLayout FCheckBoxAlignYByFontLine = vcl::tlBottom;
    bool FCheckBoxAlignYByFont = false;
    bool FAutoHideText = false;
    bool FTextAlignCenterIgnoreIcon = false;
    TImageButtonState FButtonState = ibsNormal;
    TImageButtonState FButtonState_BeforeDisable = ibsNormal;
    rtl::TNotifyEvent FOldConstraintsChange;
    TPngImage* FMemImageRange = nullptr;
    bool FMemImageRangeStale = true; // ImageRange or ImageOption changed since the last rendering
    TPngHolder FMemImageNormal, FMemImageOver;
    RECT FLastTextRect{};
    RECT FLastCheckBoxRect{};
    TIconState FMouseEnterIconState = isNormal;
    vcl::TCursor FIcon_LastCursor = -1, FCheck_LastCursor = -1;
    bool FBoundsAdjusting = false;
    bool FIsCheckBoxOver = false, FIsIconOver = false;
    bool FDrawCheckBoxOver = false;
    POINT FLastWMLBtnPos{};
    bool FSuppressDblClick = false; // the press that runs belongs to the check box or the icon
    int FLineHeight = 1;            // of the running paint
    win::UINT FCaptionFlags = 0;    // the caption's format of the running layout
    // Placement limits of the running paint.
    int FMinLeft = 0, FMaxRight = 0, FMinTop = 0, FMaxBottom = 0;
};

// Makes the image button known to form files by its class name.
void RegisterButtonClasses();

} // namespace qv
