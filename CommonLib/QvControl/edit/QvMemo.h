#pragma once
// TQvMemo, the skin library's multi-line text field: the class library's plain-text memo with two
// skinned scroll bars (TQvScrollBar) beside it instead of native ones, kept in step with the text,
// and a nine-slice background picture (TQvStretchImage) that shows behind a transparent memo. It
// can hide the caret, take numbers only, force upper or lower case and block Ctrl+V (AntiCopy).
//
// The bars and the background are not children of the memo but siblings on its parent, placed
// around the memo's rectangle (BackgroundBorderOff says how far the background reaches out); with
// the window's own bars (ScrollBars) the skinned ones lie over their strips and copy their records.
// Text is plain with one font; a load reads plain text only. Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/edit/Edit.h"

#include <memory>

namespace qv {

class TQvMemo : public vcl::TMemo, public IQvSkinControl {
    RTL_CLASS(TQvMemo, vcl::TMemo)
public:
    // Messages the memo posts to itself: repaint the bars and the memo; apply the font again.
    static constexpr win::UINT WM_QVMEMO_REPAINT = 0x0602, WM_QVMEMO_FONT = 0x1509;

    explicit TQvMemo(rtl::TComponent* AOwner);
    ~TQvMemo() override;
    static void DescribeClass(rtl::TClassBuilder<TQvMemo>& c);

    TQvControlKind QvKind() const override { return TQvControlKind::Other; }
    TQvSkinClass* AllSkin() const override { return FAllSkin.get(); }
    void SetAllSkin(TQvSkinClass* Value);
    // Placement beside another control ("AutoAlign").
    TQvAutoAlign* AutoAlign() const { return FAutoAlign; }

    // --- Bars: the memo's own ones or bars given to it.
    TQvScrollBar* SelfVScrollBar = nullptr; // "SelfVScroll"
    TQvScrollBar* SelfHScrollBar = nullptr; // "SelfHScroll"
    TQvScrollBar* VScrollBar() const { return FVScrollBar; }
    void SetVScrollBar(TQvScrollBar* Value);
    TQvScrollBar* HScrollBar() const { return FHScrollBar; }
    void SetHScrollBar(TQvScrollBar* Value);
    bool ShowVScrollBar() const { return FShowVScrollBar; }
    void SetShowVScrollBar(bool Value);
    bool ShowHScrollBar() const { return FShowHScrollBar; }
    void SetShowHScrollBar(bool Value);
    // With the window's own bars (ScrollBars not ssNone) the bars in use lie over them, copy
    // their records and, with HideScrollBars, hide while there is nothing to scroll.
    void SetScrollBars(vcl::TScrollStyle Value) override;
    bool HideScrollBars() const { return FHideScrollBars; }
    void SetHideScrollBars(bool Value);
    // Brings the bars in use up to date with the text (Recalc: the horizontal one too).
    void UpdateScrollBars(bool Recalc);
    void InvalidateScrollBar();
    // Rows that fit in the text area.
    int VisibleLineCount();

    // --- Background.
    TQvStretchImage* BackgroundControl() const { return FBackground; }
    vcl::TPicture* Background() const;
    void SetBackground(vcl::TPicture* Value);
    TDesignRect* BackgroundBorderOff() const { return FBackgroundBorderOff.get(); }
    void SetBackgroundBorderOff(TDesignRect* Value) { FBackgroundBorderOff->Assign(Value); }
    TDesignRect* BackgroundOption() const;
    void SetBackgroundOption(TDesignRect* Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    void UpdateBackground();

    // --- Options.
    bool HideCaret() const { return FHideCaret; }
    void SetHideCaret(bool Value);
    bool NumbersOnly() const { return FNumbersOnly; }
    void SetNumbersOnly(bool Value) { FNumbersOnly = Value; }
    bool ImeDisable() const { return FImeDisable; }
    void SetImeDisable(bool Value);
    bool AntiCopy() const { return FAntiCopy; }
    void SetAntiCopy(bool Value) { FAntiCopy = Value; }
    // Stored only: pasted and typed text is always plain here.
    bool PlainText() const { return FPlainText; }
    void SetPlainText(bool Value) { FPlainText = Value; }
    int MaxLineWidth() const { return FMaxLineWidth; }
    int MaxLineHeight() const { return FMaxLineHeight; }

    // Appends one line, shortened with an ellipsis (a path ellipsis first with IsPath) when too
    // wide; the text added. Without a window nothing is added and OrgStr comes back.
    rtl::String Add(const rtl::String& OrgStr, bool IsPath);
    // Replaces the text by the lines (plain text; nil does nothing).
    void LoadFromStrings(rtl::TStrings* StrList);

    // --- The class library's routines.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetParent(vcl::TWinControl* AParent) override;
    void SetVisible(bool v) override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void Dispatch(vcl::TMessage& m) override;
    // Text drawn over the picture keeps alpha: the DC is an alpha target while the field paints.
    void PaintWindow(win::HDC DC) override;
    bool DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, win::POINT MousePos) override;

protected:
    void Change() override;
    void TextChanged() override;
    void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override;
    void KeyPress(char16_t& Key) override;
    void SelectionChanged() override;
    void ContentSizeChanged(int Width, int Height) override;
    void Scrolled() override;
    void PaintBackground(vcl::TCanvas* Canvas) override;
    void CreateWnd() override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    bool UsesInputMethodServer() const override { return !FImeDisable && vcl::TMemo::UsesInputMethodServer(); }

private:
    bool loadingOrReading() const;
    void placeBars(rtl::TObject* = nullptr);
    void placeOverNativeBars();
    void applyBarSettings();
    void useBar(TQvScrollBar*& InUse, TQvScrollBar* Own, TQvScrollBar* Value, const TScrollEvent& Handler);
    void updateHorzBar();
    void stepSizes(TQvScrollBar* Bar);
    void vScroll(rtl::TObject* Sender, bool StartChange, TIScrollCode Code, TScrollMode Mode, int ChangeValue);
    void hScroll(rtl::TObject* Sender, bool StartChange, TIScrollCode Code, TScrollMode Mode, int ChangeValue);
    void backgroundPictureChanged(rtl::TObject*);
    void textChangingMessage(vcl::TMessage& m, bool Typed);
    TQvScrollBar* makeOwnBar(TScrollBarKind Kind, const char16_t* Name);

    std::unique_ptr<TQvSkinClass> FAllSkin;
    TQvAutoAlign* FAutoAlign = nullptr; // an owned sub-component
    TQvScrollBar* FVScrollBar = nullptr;
    TQvScrollBar* FHScrollBar = nullptr;
    bool FTransparent = false;
    rtl::TNotifyEvent FOldPicChange; // the background picture's own change handler
    bool FHideCaret = false;
    int FMaxLineWidth = 0, FMaxLineHeight = 0; // the content's size, pixels
    bool FShowVScrollBar = true, FShowHScrollBar = true;
    bool FHideScrollBars = true;
    std::unique_ptr<TDesignRect> FBackgroundBorderOff;
    bool FNumbersOnly = false;
    bool FScrollBarEvent = false;   // a skinned bar is driving the memo
    bool FImeDisable = false;
    TQvStretchImage* FBackground = nullptr;
    bool FMouseDown = false;
    int FLastChanged = -1;          // -1 outside a text-changing message, 0 inside, 1 changed
    bool FLastKeyMsg = false;       // the message is typing, pasting or a composed commit
    bool FAntiCopy = false;
    bool FChangingText = false;
    bool FInChanging = false;
    int FLastLineCount = 0;
    bool FPlainText = false;
};

} // namespace qv
