#pragma once
// The skin library's scroll bars.
//
// TQvScrollBarEx is a windowless bar drawn from skin pictures: two arrow buttons, a three-piece
// background and a three-piece thumb, each with a hot variant; where a picture is missing it
// draws a plain look (the system's arrows, a bevelled thumb with grip lines). It lays out its five
// parts, hit-tests the pointer against them, repeats button and page presses on a TQvTimer
// (WaitInterval, then every 50 ms), drags the thumb, scrolls on the wheel and reports each change
// through OnScroll, then OnChange0 and OnChange.
//
// TQvScrollBar is the windowed wrapper holding one TQvScrollBarEx over its client area (focus,
// wheel routing, a window of its own); TQvScrollBarImages is the published picture set of a bar
// (AllSkinImage); TQvStretchImage is a nine-slice picture control (the memo's background).
//
// Vertical bars are the model: for a horizontal bar read x for y, width for height and left for
// top throughout. Main thread only.

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/scrollbar/ScrollBarBases.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/graphics/Graphics.h"

#include <array>
#include <memory>

namespace qv {

using win::RECT;

enum TScrollBarKind { sbHorizontal, sbVertical };
RTL_ENUM(TScrollBarKind, sbHorizontal, sbVertical)
// How a part of a button-like control is drawn: bsExclusive is the normal look, bsUp the hot one.
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
RTL_ENUM(TButtonState, bsUp, bsDisabled, bsDown, bsExclusive)

using TScrollBarInc = int; // 0..32767
// The parts; Left is the top (left) arrow button, Right the bottom (right) one, spTrack the thumb,
// the spaces the free track before and after it.
enum TScrollBarPos { spNone, spLeftBtn, spRightBtn, spTrack, spLeftSpace, spRightSpace };
RTL_ENUM(TScrollBarPos, spNone, spLeftBtn, spRightBtn, spTrack, spLeftSpace, spRightSpace)
enum TScrollMode { smAdd, smDec }; // smDec: towards Min
RTL_ENUM(TScrollMode, smAdd, smDec)

// What moved the position.
using TIScrollCode = int;
constexpr TIScrollCode scLineUp = 0, scLineDown = 1, scPageUp = 2, scPageDown = 3, scPosition = 4, scTrack = 5,
                       scWheelUp = 20, scWheelDown = 36;

// StartChange: the first step of a press or drag; ChangeValue: the signed change of Position made.
using TScrollEvent =
    rtl::Event<void(rtl::TObject* Sender, bool StartChange, TIScrollCode Code, TScrollMode Mode, int ChangeValue)>;
using TScrollDrawEvent = rtl::Event<void(vcl::TCanvas* DrawCanvas, TScrollBarPos DrawType, const RECT& DrawRect,
                                         TButtonState DrawState, bool& DefaultDraw)>;

class TQvScrollBarEx;
class TQvScrollBar;

// The published picture set of a bar: it stores nothing itself but reads and writes the bar's.
class TQvScrollBarImages : public rtl::TPersistent {
    RTL_CLASS(TQvScrollBarImages, rtl::TPersistent)
public:
    explicit TQvScrollBarImages(TQvScrollBarEx* AOwner = nullptr);
    ~TQvScrollBarImages() override;
    static void DescribeClass(rtl::TClassBuilder<TQvScrollBarImages>& c);
    // nil: the owner's ParentColor on and every picture emptied; another set with an owner: its
    // pictures, flags, options and colour; anything else: the inherited refusal.
    void Assign(rtl::TPersistent* Source) override;
    rtl::TPersistent* GetOwner() const override;

    TQvScrollBarEx* Owner() const { return FOwner; }
    TDesignRect* ScrollBg_Option() const { return FScrollBg_Option.get(); }
    void SetScrollBg_Option(TDesignRect* v) { FScrollBg_Option->Assign(v); }
    TDesignRect* Track_Option() const { return FTrack_Option.get(); }
    void SetTrack_Option(TDesignRect* v) { FTrack_Option->Assign(v); }

private:
    void OptionChanged(rtl::TObject* Sender);

    rtl::String FPropertyCopy, FPropertyPaste; // the designer's copy and paste of the set
    std::unique_ptr<TDesignRect> FScrollBg_Option, FTrack_Option;
    TQvScrollBarEx* FOwner = nullptr;
};

class TQvScrollBarEx : public TScrollBarExBase {
    RTL_CLASS(TQvScrollBarEx, TScrollBarExBase)
public:
    // The 13 pictures, by their index in the picture set.
    enum TPictureIndex {
        piBtnLeft, piBtnLeftHot, piBtnRight, piBtnRightHot, piScrollBgTop, piScrollBg, piScrollBgBottom,
        piTrackTop, piTrackTopHot, piTrack, piTrackHot, piTrackBottom, piTrackBottomHot, piCount
    };

    explicit TQvScrollBarEx(rtl::TComponent* AOwner);
    ~TQvScrollBarEx() override;
    static void DescribeClass(rtl::TClassBuilder<TQvScrollBarEx>& c);

    // --- Range.
    int Min() const { return FMin; }
    void SetMin(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value);
    int Position() const { return FPosition; }
    void SetPosition(int Value) { SetPos(Value, true); }
    // The whole range at once, without events. NoPaint: values only (no layout, no repaint).
    void SetParams(int AMin, int AMax, int APos, int APage, bool NoPaint = false, bool UpdateNow = false);
    // Clamps APos; a change is stored and fires OnChange (neither OnChange0 nor OnScroll).
    void SetPos(int APos, bool ARepaint);
    // Moves Position by ChangeValue (subtracted for smDec), clamped; a change is reported with
    // the change actually made.
    void DoScroll(TScrollMode Mode, bool StartChange, int ChangeValue, TIScrollCode Code);
    // Step sizes; 0 stored means computed from the page or the range (the getters answer that).
    TScrollBarInc LargeChange() const;
    void SetLargeChange(TScrollBarInc Value) { FLargeChange = Value; }
    TScrollBarInc SmallChange() const;
    void SetSmallChange(TScrollBarInc Value) { FSmallChange = Value; }
    TScrollBarInc StoredLargeChange() const { return FLargeChange; }
    TScrollBarInc StoredSmallChange() const { return FSmallChange; }

    // Copies a window's bar (SB_HORZ / SB_VERT) or a SCROLLINFO record.
    bool AssignFromHandle(win::HWND srcHwd, int BarFlag, bool NoPaint = false, bool UpdateNow = false);
    void AssignFromScrollInfo(const win::SCROLLINFO& ScrollInfo, bool NoPaint = false, bool UpdateNow = false);

    // --- Look.
    TScrollBarKind Kind() const { return FScrollBarKind; }
    void SetKind(TScrollBarKind Value);
    TScrollBarKind ScrollBarKind() const { return FScrollBarKind; }
    bool AutoArrow() const { return FAutoArrow; }
    void SetAutoArrow(bool Value);
    bool AllowArrow() const { return FAllowArrow; }
    void SetAllowArrow(bool Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool AutoHide() const { return FAutoHide; }
    void SetAutoHide(bool Value);
    bool AutoCenter() const { return FAutoCenter; }
    void SetAutoCenter(bool Value);
    bool OwnerDraw() const { return FOwnerDraw; }
    void SetOwnerDraw(bool Value) { FOwnerDraw = Value; }
    unsigned WaitInterval() const { return FWaitInterval; } // ms before a held press repeats
    void SetWaitInterval(unsigned Value) { FWaitInterval = Value; }
    TQvScrollBarImages* AllSkinImage() const { return FAllSkinImage.get(); }
    void SetAllSkinImage(TQvScrollBarImages* Value) { FAllSkinImage->Assign(Value); }
    vcl::TPicture* Picture(TPictureIndex Index) const { return FPictures[size_t(Index)].get(); }
    void SetPicture(TPictureIndex Index, vcl::TPicture* Value) { FPictures[size_t(Index)]->Assign(Value); }

    // --- Layout and state (read by tests and by hosts that draw the bar themselves).
    void Refresh();                     // layout, then Invalidate
    void Repaint() override;            // layout, Invalidate, Update
    void UpdateLayout();                // the layout step alone
    TScrollBarPos HitTest(int X, int Y) const;
    RECT PartRect(TScrollBarPos Part) const;
    TButtonState PartState(TScrollBarPos Part) const;
    TScrollBarPos DownPart() const { return FDownPos; }
    TScrollBarPos HotPart() const { return FCurPos; }
    int ThumbLength() const;            // the thumb's length for the current range and size
    int MinScrollSize() const { return Min_Scroll_Size; }
    // Paints the bar into DC (saved and restored around it).
    void PaintDC(win::HDC DC);
    // The wheel entry of a windowless bar: the standard routing, else CM_MOUSEWHEEL to itself.
    void MouseWheelHandler(vcl::TMessage& Message) override;
    TQvTimer* RepeatTimer() const { return FTimer.get(); }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetVisible(bool v) override;
    void Loaded() override;
    void Dispatch(vcl::TMessage& m) override;
    bool DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos) override;
    bool DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos) override;

    // --- Events.
    TScrollEvent OnScroll;
    rtl::TNotifyEvent OnChange;  // published
    rtl::TNotifyEvent OnChange0; // public, fires first
    rtl::TNotifyEvent OnTrackEnd, OnEnabledChange, OnPaintEnd;
    TScrollDrawEvent OnDrawControl;

protected:
    void Paint() override;
    virtual void DoChange();
    virtual void DoDrawControl(vcl::TCanvas* Canvas, TScrollBarPos Part, TButtonState State, const RECT& Rect);
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    friend class TQvScrollBarImages;
    friend class TQvScrollBar;
    bool vertical() const { return FScrollBarKind == sbVertical; }
    int length() const { return vertical() ? Height() : Width(); }
    int thickness() const { return vertical() ? Width() : Height(); }
    int along(const vcl::TPicture* p) const { return vertical() ? p->Height() : p->Width(); }
    int across(const vcl::TPicture* p) const { return vertical() ? p->Width() : p->Height(); }
    int btnAlong() const { return vertical() ? Btn_Height : Btn_Width; }
    int btnAcross() const { return vertical() ? Btn_Width : Btn_Height; }
    // A rectangle from across (x for vertical bars) and along (y) coordinates.
    RECT partRect(int acrossFrom, int alongFrom, int acrossTo, int alongTo) const;
    int rectAlongFrom(const RECT& r) const { return vertical() ? r.top : r.left; }
    int rectAlongTo(const RECT& r) const { return vertical() ? r.bottom : r.right; }
    bool noPictureSet() const { return !FAllSkinImage; }
    bool loadingOrReading() const;
    int clampPos(int v) const;
    void buttonSizes(int& pAlong, int& pAcross, int& qAlong, int& qAcross) const;
    void autoSizeBar();
    void enableRule();
    void hideRule();
    void enabledChanged();
    void pictureChanged(rtl::TObject* Sender);
    void startRepeat(TScrollBarPos Part);
    void stopTimer();
    void timerTick(rtl::TObject* Sender);
    void step();
    void scrollNotification(int Change, TIScrollCode Code, TScrollMode Mode);
    void dragTo(int Along);
    TQvScrollBar* wrapper() const;
    void drawArrow(vcl::TCanvas* Canvas, TScrollBarPos Part, TButtonState State, const RECT& Rect);
    void drawThumb(vcl::TCanvas* Canvas, TButtonState State, const RECT& Rect);
    void drawFlatThumb(vcl::TCanvas* Canvas, TButtonState State, const RECT& Rect);
    void drawPicture(vcl::TCanvas* Canvas, vcl::TPicture* Picture, const RECT& Rect, TDesignRect* Option);

    int FX = 0, FY = 0;      // last pointer position; during a thumb drag, the one at the press
    int FTrackPos = 0;       // thumb start at the press on the thumb
    bool FIsStartChange = true;
    RECT FLeftBtn{}, FRightBtn{}, FTrackBtn{}, FSpaceLeft{}, FSpaceRight{};
    std::unique_ptr<TQvTimer> FTimer; // the repeat timer, made on first use
    int FDownTrackPos = 0;   // Position when the left button went down
    TScrollBarPos FDownPos = spNone;
    TScrollBarPos FCurPos = spNone;
    TScrollBarInc FLargeChange = 0, FSmallChange = 0;
    int FPageSize = 0, FPosition = 0, FMin = 0, FMax = 100;
    bool FAutoHide = false;
    TIScrollCode FScrollcode = scLineDown;
    TScrollMode FScrollMode = smAdd;
    TScrollBarKind FScrollBarKind = sbVertical;
    unsigned FWaitInterval = 500;
    bool FOwnerDraw = false;
    bool FAutoSize = true;
    std::array<std::unique_ptr<vcl::TPicture>, piCount> FPictures;
    bool FAllowArrow = true;
    bool FAutoArrow = true;
    bool FAutoCenter = true;
    std::unique_ptr<TQvScrollBarImages> FAllSkinImage;
    int Min_Scroll_Size = 17; // smallest thumb without thumb pictures, pixels
    int Btn_Height = 17, Btn_Width = 17; // default arrow button (SM_C?VSCROLL / SM_C?HSCROLL)
    bool FLockUpdateGUI = false; // the bar is resizing itself
    bool FInVisibleChanging = false;
};

// The windowed wrapper: one TQvScrollBarEx (Bar) over the whole client area.
class TQvScrollBar : public TScrollBarBase {
    RTL_CLASS(TQvScrollBar, TScrollBarBase)
public:
    explicit TQvScrollBar(rtl::TComponent* AOwner);
    ~TQvScrollBar() override;
    static void DescribeClass(rtl::TClassBuilder<TQvScrollBar>& c);

    TQvScrollBarEx* Bar = nullptr; // owned by the wrapper

    void DoScroll(TScrollMode Mode, bool StartChange, int ChangeValue, TIScrollCode Code)
    {
        Bar->DoScroll(Mode, StartChange, ChangeValue, Code);
    }
    void SetPos(int APos, bool ARepaint) { Bar->SetPos(APos, ARepaint); }
    bool AssignFromHandle(win::HWND srcHwd, int BarFlag, bool NoPaint = false, bool UpdateNow = false)
    {
        return Bar->AssignFromHandle(srcHwd, BarFlag, NoPaint, UpdateNow);
    }
    void SetParams(int AMin, int AMax, int APos, int APage, bool NoPaint = false, bool UpdateNow = false)
    {
        Bar->SetParams(AMin, AMax, APos, APage, NoPaint, UpdateNow);
    }
    void AssignFromScrollInfo(const win::SCROLLINFO& ScrollInfo, bool NoPaint = false, bool UpdateNow = false)
    {
        Bar->AssignFromScrollInfo(ScrollInfo, NoPaint, UpdateNow);
    }

    TScrollBarKind Kind() const { return Bar->Kind(); }
    void SetKind(TScrollBarKind v) { Bar->SetKind(v); }
    int Min() const { return Bar->Min(); }
    void SetMin(int v) { Bar->SetMin(v); }
    int Max() const { return Bar->Max(); }
    void SetMax(int v) { Bar->SetMax(v); }
    int PageSize() const { return Bar->PageSize(); }
    void SetPageSize(int v) { Bar->SetPageSize(v); }
    int Position() const { return Bar->Position(); }
    void SetPosition(int v) { Bar->SetPosition(v); }
    TScrollBarInc LargeChange() const { return Bar->LargeChange(); }
    void SetLargeChange(TScrollBarInc v) { Bar->SetLargeChange(v); }
    TScrollBarInc SmallChange() const { return Bar->SmallChange(); }
    void SetSmallChange(TScrollBarInc v) { Bar->SetSmallChange(v); }
    bool AutoArrow() const { return Bar->AutoArrow(); }
    void SetAutoArrow(bool v) { Bar->SetAutoArrow(v); }
    bool AllowArrow() const { return Bar->AllowArrow(); }
    void SetAllowArrow(bool v) { Bar->SetAllowArrow(v); }
    bool AutoSize() const { return Bar->AutoSize(); }
    void SetAutoSize(bool v) { Bar->SetAutoSize(v); }
    bool AutoHide() const { return Bar->AutoHide(); }
    void SetAutoHide(bool v) { Bar->SetAutoHide(v); }
    bool AutoCenter() const { return Bar->AutoCenter(); }
    void SetAutoCenter(bool v) { Bar->SetAutoCenter(v); }
    TQvScrollBarImages* AllSkinImage() const { return Bar->AllSkinImage(); }
    void SetAllSkinImage(TQvScrollBarImages* v) { Bar->SetAllSkinImage(v); }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetFocus() override;
    void SetVisible(bool v) override;
    void Dispatch(vcl::TMessage& m) override;
    bool DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos) override;
    bool DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    TScrollEvent OnScroll;
    rtl::TNotifyEvent OnChange, OnTrackEnd;

protected:
    void Paint() override;

private:
    friend class TQvScrollBarEx;
    void barClick(rtl::TObject*);
    void barDblClick(rtl::TObject*);
    void barMouseEnter(rtl::TObject*);
    void barMouseLeave(rtl::TObject*);
    void barMouseDown(rtl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void barMouseUp(rtl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void barMouseMove(rtl::TObject*, vcl::TShiftState Shift, int X, int Y);
    void barScroll(rtl::TObject*, bool StartChange, TIScrollCode Code, TScrollMode Mode, int ChangeValue);
    void barChange(rtl::TObject*);
    void barTrackEnd(rtl::TObject*);

    bool InVisibleChanging = false;
};

// A nine-slice picture control: Picture_Bg, then Picture, drawn into the client area with
// StretchOption.
class TQvStretchImage : public TStretchImageBase {
    RTL_CLASS(TQvStretchImage, TStretchImageBase)
public:
    explicit TQvStretchImage(rtl::TComponent* AOwner);
    ~TQvStretchImage() override;
    static void DescribeClass(rtl::TClassBuilder<TQvStretchImage>& c);

    vcl::TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(vcl::TPicture* v) { FPicture->Assign(v); }
    vcl::TPicture* Picture_Bg() const { return FPicture_Bg.get(); }
    void SetPicture_Bg(vcl::TPicture* v) { FPicture_Bg->Assign(v); }
    TDesignRect* StretchOption() const { return FStretchOption.get(); }
    void SetStretchOption(TDesignRect* v) { FStretchOption->Assign(v); }
    // The graphic drawn for Picture: a QVG picture itself, any other one as a private PNG copy.
    vcl::TGraphic* DrawnGraphic() const;

protected:
    void Paint() override;

private:
    void pictureChanged(rtl::TObject*);
    void optionChanged(rtl::TObject*);

    std::unique_ptr<vcl::TPicture> FPicture;
    struct TReleaseGraphic {
        void operator()(vcl::TGraphic* g) const { g->Release(); }
    };
    std::unique_ptr<vcl::TGraphic, TReleaseGraphic> FMemBmp; // private copy of the picture
    std::unique_ptr<TDesignRect> FStretchOption;
    std::unique_ptr<vcl::TPicture> FPicture_Bg;
};

} // namespace qv
