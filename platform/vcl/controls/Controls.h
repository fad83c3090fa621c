#pragma once
// The class library's controls: TControl (a rectangle inside a parent, with font, colour, cursor,
// hint, mouse events and alignment), TWinControl (a control with a window of the window layer,
// children, keyboard focus and painting), TGraphicControl (windowless, painted by its parent
// window) and TCustomControl (windowed, with a canvas and Paint).
//
// Messages travel as TMessage records: Perform(msg) hands one to the control's WndProc, which
// dispatches it to the class's handlers (Dispatch) and finally to DefaultHandler (the window's
// default procedure for windowed controls). Component messages (CM_*, CN_*) keep their numbers.
//
// Hook points. A fixed set of the base classes' routines runs through a process-wide table of
// replaceable handlers (ControlHooks()): coordinate mapping, bounds, anchors, constraints, mouse
// and mouse-wheel handling, alignment, painting of windowless children, background erasing,
// WM_PAINT, cursors, the drag target and the window procedure. A library that changes one of these
// behaviours for every control stores the previous handler and puts its own in; its handler calls
// the previous one for the standard behaviour:
//
//   static vcl::ControlHooks::SetBoundsProc prevSetBounds;
//   prevSetBounds = std::exchange(vcl::ControlHooks().SetBounds, &MySetBounds);
//   ... at shutdown: vcl::ControlHooks().SetBounds = prevSetBounds;
//
// The standard handlers are the Std* functions named in the table; every override of a hooked
// virtual routine in a derived class calls the base routine, which goes through the table.

#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/user/WinUser.h"

#include <memory>
#include <vector>

namespace vcl {

using rtl::String;
using win::POINT;
using win::RECT;

// [SECTION] messages ------------------------------------------------------------------------------
using TMessage = rtl::TMessage;
static_assert(sizeof(win::WPARAM) == sizeof(uintptr_t) && sizeof(win::LPARAM) == sizeof(intptr_t));

// Our own component messages beyond the window layer's list.
constexpr win::UINT CM_DIALOGKEY = win::CM_BASE + 5, CM_WANTSPECIALKEY = win::CM_BASE + 62,
                    CM_CHILDKEY = win::CM_BASE + 14 + 100, CM_PARENTCTL3DCHANGED = win::CM_BASE + 16,
                    CM_BORDERCHANGED = win::CM_BASE + 59, CM_CLOSEFORM = win::CM_BASE + 200,
                    CM_UPDATESHOWING = win::CM_BASE + 201, // our own: re-evaluate whether the window shows
                    CM_CHILDCHAR = win::CM_BASE + 202;     // our own: a character for the form's key preview

// Accelerator characters: a form hands a character typed with Alt (WM_SYSCHAR) to its controls
// as CM_DIALOGCHAR (WParam the character, LParam the key data); windowed controls pass it to
// their children until one answers non-zero. IsAccel: Str marks VK as its accelerator (the last
// "&x", any case; "&&" is a literal "&").
bool IsAccel(uint16_t VK, const String& Str);

// [SECTION] enumerations ----------------------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
RTL_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
using TAlignSet = rtl::Set<TAlign>;
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
RTL_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = rtl::Set<TAnchorKind>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
RTL_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)
enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
RTL_ENUM(TShiftStateFlag, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
using TShiftState = rtl::Set<TShiftStateFlag>;
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
RTL_ENUM(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)
enum TAlignment { taLeftJustify, taRightJustify, taCenter }; // of text: labels, panels, edits
RTL_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
RTL_ENUM(TBevelCut, bvNone, bvLowered, bvRaised, bvSpace)
// Border styles of forms; controls use the first two (bsNone, bsSingle).
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
RTL_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
using TBorderStyle = TFormBorderStyle;

enum TControlStyleFlag {
    csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed, csSetCaption, csOpaque,
    csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable, csNoStdEvents,
    csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint, csParentBackground,
    csPannable, csAlignWithMargins, csGestures, csPaintBlackOpaqueOnGlass, csOverrideStylePaint
};
RTL_ENUM(TControlStyleFlag, csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
         csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable,
         csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint,
         csParentBackground, csPannable, csAlignWithMargins, csGestures, csPaintBlackOpaqueOnGlass,
         csOverrideStylePaint)
using TControlStyle = rtl::Set<TControlStyleFlag>;

enum TControlStateFlag {
    csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing, csCreating, csPaintCopy,
    csCustomPaint, csDestroyingHandle, csDocking, csDesignerHide, csPanning, csRecreating, csAligning, csGlassPaint,
    csPrintClient
};
RTL_ENUM(TControlStateFlag, csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
         csCreating, csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking, csDesignerHide, csPanning,
         csRecreating, csAligning, csGlassPaint, csPrintClient)
using TControlState = rtl::Set<TControlStateFlag>;

// Cursors: the class library's numbers; the screen maps them to window-layer cursors.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSize = -22,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22;
// Registers the cursor names ("crHandPoint") for the text forms of TCursor properties.
void RegisterCursorIdents();
// Registers "clBtnFace"-style names for TColor properties.
void RegisterColorIdents();

class TControl;
class TWinControl;

using TMouseEvent = rtl::Event<void(rtl::TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = rtl::Event<void(rtl::TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent = rtl::Event<void(rtl::TObject* Sender, TShiftState Shift, int WheelDelta, POINT MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = rtl::Event<void(rtl::TObject* Sender, TShiftState Shift, POINT MousePos, bool& Handled)>;
using TKeyEvent = rtl::Event<void(rtl::TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = rtl::Event<void(rtl::TObject* Sender, char16_t& Key)>;
using TCanResizeEvent = rtl::Event<void(rtl::TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;
using TConstrainedResizeEvent = rtl::Event<void(rtl::TObject* Sender, int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight)>;
struct TAlignInfo {
    std::vector<TControl*>* AlignList = nullptr;
    int ControlIndex = 0;
    TAlign Align = alNone;
    int Scratch = 0;
};
using TAlignPositionEvent = rtl::Event<void(TWinControl* Sender, TControl* Control, int& NewLeft, int& NewTop,
                                            int& NewWidth, int& NewHeight, RECT& AlignRect, TAlignInfo AlignInfo)>;
using TAlignInsertBeforeEvent = rtl::Event<bool(TWinControl* Sender, TControl* C1, TControl* C2)>;

// What ChangeScale still has to scale of a control (all after reading; sfDesignSize: its design
// size was read).
enum TScalingFlag { sfLeft, sfTop, sfWidth, sfHeight, sfFont, sfDesignSize };
RTL_ENUM(TScalingFlag, sfLeft, sfTop, sfWidth, sfHeight, sfFont, sfDesignSize)
using TScalingFlags = rtl::Set<TScalingFlag>;

// Shift state from the window layer's key flags (MK_*) and from the keyboard (GetKeyState).
TShiftState KeysToShiftState(win::WPARAM keys);
TShiftState KeyboardStateToShiftState();
TShiftState KeyDataToShiftState(win::LPARAM keyData);

// [SECTION] margins and constraints -------------------------------------------------------------------
class TMargins : public rtl::TPersistent {
    RTL_CLASS(TMargins, rtl::TPersistent)
public:
    explicit TMargins(TControl* control = nullptr) : m_control(control) {}
    TMargins(TControl* control, int initial) : m_control(control), m_left(initial), m_top(initial), m_right(initial), m_bottom(initial) {}
    static void DescribeClass(rtl::TClassBuilder<TMargins>& c);
    void Assign(rtl::TPersistent* Source) override;
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Right() const { return m_right; }
    int Bottom() const { return m_bottom; }
    void SetLeft(int v) { set(m_left, v); }
    void SetTop(int v) { set(m_top, v); }
    void SetRight(int v) { set(m_right, v); }
    void SetBottom(int v) { set(m_bottom, v); }
    void SetBounds(int l, int t, int r, int b);
    TPersistent* GetOwner() const override;
    rtl::TNotifyEvent OnChange;

private:
    void set(int& field, int v);
    TControl* m_control;
    int m_left = 3, m_top = 3, m_right = 3, m_bottom = 3;
};

// The inner padding of a container's client area (four sides, 0 by default).
class TPadding : public TMargins {
    RTL_CLASS(TPadding, TMargins)
public:
    explicit TPadding(TControl* control = nullptr) : TMargins(control, 0) {}
    static void DescribeClass(rtl::TClassBuilder<TPadding>& c);
};

class TSizeConstraints : public rtl::TPersistent {
    RTL_CLASS(TSizeConstraints, rtl::TPersistent)
public:
    explicit TSizeConstraints(TControl* control = nullptr) : m_control(control) {}
    static void DescribeClass(rtl::TClassBuilder<TSizeConstraints>& c);
    void Assign(rtl::TPersistent* Source) override;
    int MinWidth() const { return m_minWidth; }
    int MinHeight() const { return m_minHeight; }
    int MaxWidth() const { return m_maxWidth; }
    int MaxHeight() const { return m_maxHeight; }
    void SetMinWidth(int v);
    void SetMinHeight(int v);
    void SetMaxWidth(int v);
    void SetMaxHeight(int v);
    TControl* Control() const { return m_control; }
    TPersistent* GetOwner() const override;
    rtl::TNotifyEvent OnChange;

private:
    void changed();
    TControl* m_control;
    int m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;
};

// [SECTION] hook points ---------------------------------------------------------------------------------
class TGraphicControl;
class TCustomControl;
class TCustomHint;
void StdSetCustomHint(TControl* self, TCustomHint* hint);

struct TControlHooks {
    // Coordinate mapping.
    using PointProc = POINT (*)(const TControl* self, POINT p);
    PointProc ClientToScreen, ScreenToClient, ClientToParent, ParentToClient;
    using ClientOriginProc = POINT (*)(const TControl* self);
    ClientOriginProc GetClientOrigin;
    // Bounds, anchors and constraints.
    using SetBoundsProc = void (*)(TControl* self, int left, int top, int width, int height);
    SetBoundsProc SetBounds;
    using ControlProc = void (*)(TControl* self);
    ControlProc UpdateAnchorRules, InvalidateControl, RequestAlign, Resize;
    using GetBoundsRectProc = RECT (*)(const TControl* self);
    GetBoundsRectProc GetBoundsRect;
    using SetBoundsRectProc = void (*)(TControl* self, const RECT& r);
    SetBoundsRectProc SetBoundsRect;
    using ConstrainedResizeProc = void (*)(TControl* self, int& minW, int& minH, int& maxW, int& maxH);
    ConstrainedResizeProc ConstrainedResize;
    // Mouse.
    using MessageProc = void (*)(TControl* self, TMessage& m);
    MessageProc WMMouseMove, WMLButtonUp, CMMouseWheel, MouseWheelHandler, FormMouseWheelHandler;
    using DoMouseDownProc = void (*)(TControl* self, TMessage& m, TMouseButton button, TShiftState shift);
    DoMouseDownProc DoMouseDown;
    using DoMouseUpProc = void (*)(TControl* self, TMessage& m, TMouseButton button);
    DoMouseUpProc DoMouseUp;
    using FindDragTargetProc = TControl* (*)(POINT screenPos, bool allowDisabled);
    FindDragTargetProc FindDragTarget;
    // Windowed controls: painting, erasing, placement, cursor, the window procedure.
    using WinMessageProc = void (*)(TWinControl* self, TMessage& m);
    WinMessageProc WMPaint, WMEraseBkgnd, WMWindowPosChanging, WMSetCursor, WndProc;
    using PaintControlsProc = void (*)(TWinControl* self, win::HDC dc, TControl* first);
    PaintControlsProc PaintControls;
    using AdjustClientRectProc = void (*)(TWinControl* self, RECT& r);
    AdjustClientRectProc AdjustClientRect; // of scrolling containers (forms)
    // Pictures of image controls (the standard-controls library installs the standard one).
    using ImagePaintProc = void (*)(TGraphicControl* self);
    ImagePaintProc ImagePaint;
    // The custom-hint assignment (a hint library binds the control its own way).
    using SetCustomHintProc = void (*)(TControl* self, TCustomHint* hint);
    SetCustomHintProc SetCustomHint = &StdSetCustomHint;
};
// The process-wide table; starts with the Std* handlers below.
TControlHooks& ControlHooks();

// The standard handlers.
POINT StdClientToScreen(const TControl* self, POINT p);
POINT StdScreenToClient(const TControl* self, POINT p);
POINT StdClientToParent(const TControl* self, POINT p);
POINT StdParentToClient(const TControl* self, POINT p);
POINT StdGetClientOrigin(const TControl* self);
void StdSetBounds(TControl* self, int left, int top, int width, int height);
void StdUpdateAnchorRules(TControl* self);
void StdInvalidateControl(TControl* self);
void StdRequestAlign(TControl* self);
void StdResize(TControl* self);
RECT StdGetBoundsRect(const TControl* self);
void StdSetBoundsRect(TControl* self, const RECT& r);
void StdConstrainedResize(TControl* self, int& minW, int& minH, int& maxW, int& maxH);
void StdWMMouseMove(TControl* self, TMessage& m);
void StdWMLButtonUp(TControl* self, TMessage& m);
void StdCMMouseWheel(TControl* self, TMessage& m);
void StdMouseWheelHandler(TControl* self, TMessage& m);
void StdDoMouseDown(TControl* self, TMessage& m, TMouseButton button, TShiftState shift);
void StdDoMouseUp(TControl* self, TMessage& m, TMouseButton button);
TControl* StdFindDragTarget(POINT screenPos, bool allowDisabled);
void StdWMPaint(TWinControl* self, TMessage& m);
void StdWMEraseBkgnd(TWinControl* self, TMessage& m);
void StdWMWindowPosChanging(TWinControl* self, TMessage& m);
void StdWMSetCursor(TWinControl* self, TMessage& m);
void StdWinWndProc(TWinControl* self, TMessage& m);
void StdPaintControls(TWinControl* self, win::HDC dc, TControl* first);
void StdAdjustClientRect(TWinControl* self, RECT& r);
// Forms: the wheel goes to the focused control of the form, else to the form.
void StdFormMouseWheelHandler(TControl* form, TMessage& m);

// [SECTION] process-wide control state ---------------------------------------------------------------
// The control that has the mouse captured (windowless controls capture through their parent's
// window), and the control the mouse is over (what CM_MOUSEENTER/CM_MOUSELEAVE follow).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
TControl* GetMouseControl();
// The class-library control whose window is `hwnd` (nil when it is none of ours).
TWinControl* FindControl(win::HWND hwnd);
// The control window under a screen point.
TWinControl* FindVCLWindow(POINT screenPos);
namespace detail {
// The application's hint machinery sees every mouse message a control gets.
using THintMouseProc = void (*)(TControl* control, TMessage& m);
THintMouseProc SetHintMouseHandler(THintMouseProc proc);
void SetMouseControl(TControl* control);
void ForgetControl(TControl* control);
// Watches a control across a call that may free it (an event handler that closes its form):
// Alive() turns false when the control is destroyed meanwhile. Watches nest; main thread only.
class TControlWatch {
public:
    explicit TControlWatch(const TControl* control);
    ~TControlWatch();
    TControlWatch(const TControlWatch&) = delete;
    TControlWatch& operator=(const TControlWatch&) = delete;
    bool Alive() const { return m_control != nullptr; }

private:
    friend void ForgetControl(TControl* control);
    const TControl* m_control;
    TControlWatch* m_next;
};
// Told of every control that goes (the application's hint machinery forgets it).
using TControlGoneProc = void (*)(TControl* control);
TControlGoneProc SetControlGoneHandler(TControlGoneProc proc);
// The screen's cursor: when not crDefault it wins over every control's own.
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();
} // namespace detail
// The window procedure of every control window.
win::LRESULT ControlWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
// Sends `msg` to every control of the tree (windowless ones too), the parent first.
void BroadcastToTree(TWinControl* root, TMessage& m);

// [SECTION] TControl ----------------------------------------------------------------------------------
class TControl : public rtl::TComponent {
    RTL_CLASS(TControl, rtl::TComponent)
public:
    explicit TControl(rtl::TComponent* AOwner);
    ~TControl() override;
    static void DescribeClass(rtl::TClassBuilder<TControl>& c);

    // --- Messages.
    win::LRESULT Perform(win::UINT msg, win::WPARAM wParam = 0, win::LPARAM lParam = 0);
    virtual void WndProc(TMessage& m);
    // The control's window procedure: WndProc at first. Perform, the window's messages and the
    // class library's broadcasts go through it; a library that intercepts a control's messages
    // saves it, puts its own in and calls the saved one (events compare by object and method).
    using TWndMethod = rtl::Event<void(TMessage&)>;
    TWndMethod WindowProc;
    // The class's message handlers; the base of each override passes what it does not handle on.
    void Dispatch(TMessage& m) override;
    virtual void DefaultHandler(TMessage& m) { (void)m; }

    // --- Parent and position.
    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* AParent);
    // The form-file reader puts a read control into the one it was read inside.
    virtual bool HasParent() const { return true; }
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetLeft(int v) { SetBounds(v, m_top, m_width, m_height); }
    void SetTop(int v) { SetBounds(m_left, v, m_width, m_height); }
    void SetWidth(int v) { SetBounds(m_left, m_top, v, m_height); }
    void SetHeight(int v) { SetBounds(m_left, m_top, m_width, v); }
    // Sets the size fields alone: no bounds handlers, no window move, no notifications (for
    // callers that place the window themselves).
    void SetSizeQuietly(int w, int h)
    {
        m_width = w;
        m_height = h;
    }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight); // through the hooks
    RECT BoundsRect() const { return ControlHooks().GetBoundsRect(this); }
    void SetBoundsRect(const RECT& r) { ControlHooks().SetBoundsRect(this, r); }
    virtual RECT ClientRect() const { return RECT{0, 0, ClientWidth(), ClientHeight()}; }
    virtual int ClientWidth() const { return m_width; }
    virtual int ClientHeight() const { return m_height; }
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    virtual void SetClientSize(int w, int h);
    POINT ClientOrigin() const { return ControlHooks().GetClientOrigin(this); }
    POINT ClientToScreen(POINT p) const { return ControlHooks().ClientToScreen(this, p); }
    POINT ScreenToClient(POINT p) const { return ControlHooks().ScreenToClient(this, p); }
    POINT ClientToParent(POINT p) const { return ControlHooks().ClientToParent(this, p); }
    POINT ParentToClient(POINT p) const { return ControlHooks().ParentToClient(this, p); }

    // --- Alignment, anchors, margins, constraints.
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign v);
    TAnchors Anchors() const { return m_anchors; }
    void SetAnchors(TAnchors v);
    bool AlignWithMargins() const { return m_controlStyle.Contains(csAlignWithMargins); }
    void SetAlignWithMargins(bool v);
    TMargins* Margins() const { return m_margins.get(); }
    void SetMargins(TMargins* v) { m_margins->Assign(v); }
    TSizeConstraints* Constraints() const { return m_constraints.get(); }
    void SetConstraints(TSizeConstraints* v) { m_constraints->Assign(v); }
    // Replaces the constraints object (a library's own kind of constraints); the control owns it.
    void ReplaceConstraints(TSizeConstraints* v);
    virtual void RequestAlign() { ControlHooks().RequestAlign(this); }
    void UpdateAnchorRules() { ControlHooks().UpdateAnchorRules(this); }
    virtual void Resize() { ControlHooks().Resize(this); }
    // Fits the size to the content when AutoSize is set: CanAutoSize proposes the size.
    bool AutoSize() const { return m_autoSize; }
    virtual void SetAutoSize(bool v);
    virtual bool CanAutoSize(int& NewWidth, int& NewHeight);
    // Scales bounds (and an own font) by M / D; windowed controls scale their children too.
    virtual void ChangeScale(int M, int D);
    TScalingFlags ScalingFlags() const { return m_scalingFlags; }
    void SetScalingFlags(TScalingFlags v) { m_scalingFlags = v; }
    // Applies the constraints to a wanted size; false when the size is refused (OnCanResize).
    bool CheckNewSize(int& NewWidth, int& NewHeight);
    virtual bool CanResize(int& NewWidth, int& NewHeight);
    virtual void ConstrainedResize(int& minW, int& minH, int& maxW, int& maxH)
    {
        ControlHooks().ConstrainedResize(this, minW, minH, maxW, maxH);
    }
    // The anchor state (read by the anchor rules and their replacements).
    POINT AnchorRules() const { return m_anchorRules; }
    void SetAnchorRules(POINT p) { m_anchorRules = p; }
    POINT OriginalParentSize() const { return m_originalParentSize; }
    void SetOriginalParentSize(POINT p) { m_originalParentSize = p; }
    bool AnchorMove() const { return m_anchorMove; }
    // Asks the parent for the parent size the anchor rules start from (hook-free helper).
    virtual void UpdateControlOriginalParentSize(TControl* AControl, POINT& AOriginalParentSize);
    int ExplicitLeft() const { return m_explicit.left; }
    int ExplicitTop() const { return m_explicit.top; }
    int ExplicitWidth() const { return m_explicit.right; }
    int ExplicitHeight() const { return m_explicit.bottom; }
    void UpdateExplicitBounds();

    // --- Visibility, state, style.
    // This control as a windowed one, nil for a windowless one (a dynamic_cast without its cost).
    inline TWinControl* AsWinControl() const;
    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible together with every parent (and the parents' windows shown).
    bool Showing() const;
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool v);
    TControlStyle ControlStyle() const { return m_controlStyle; }
    void SetControlStyle(TControlStyle v) { m_controlStyle = v; }
    TControlState ControlState() const { return m_controlState; }
    void SetControlState(TControlState v) { m_controlState = v; }
    void IncludeControlState(TControlStateFlag f) { m_controlState.Include(f); }
    void ExcludeControlState(TControlStateFlag f) { m_controlState.Exclude(f); }

    // --- Text, font, colour, cursor, hint.
    String Caption() const { return GetText(); }
    void SetCaption(const String& v) { SetText(v); }
    String Text() const { return GetText(); }
    void SetText(const String& v);
    TFont* Font() const { return m_font.get(); }
    void SetFont(TFont* v) { m_font->Assign(v); }
    // Replaces the font object (a library's own font class); the control owns it.
    void ReplaceFont(TFont* font);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool v);
    TColor Color() const { return m_color; }
    void SetColor(TColor v);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool v);
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor v);
    String Hint() const { return m_hint; }
    void SetHint(const String& v) { m_hint = v; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return m_parentShowHint; }
    void SetParentShowHint(bool v);
    // The hint component that shows this control's hint its own way: the parent's with
    // ParentCustomHint on, else the control's own (the field). Assigning goes through the hooks.
    TCustomHint* CustomHint() const;
    void SetCustomHint(TCustomHint* v) { ControlHooks().SetCustomHint(this, v); }
    TCustomHint* CustomHintField() const { return m_customHint; }
    void SetCustomHintField(TCustomHint* v); // the field alone, with its free-notification link
    bool ParentCustomHint() const { return m_parentCustomHint; }
    void SetParentCustomHint(bool v) { m_parentCustomHint = v; }
    bool IsRightToLeft() const { return false; }

    // --- Painting.
    virtual void Invalidate();
    void InvalidateControl() { ControlHooks().InvalidateControl(this); }
    // A DC to draw on the control outside painting: its window's, or for a windowless control its
    // parent window's with the origin at the control and clipped to it (nil without a window);
    // the caller releases it on WindowHandle.
    virtual win::HDC GetDeviceContext(win::HWND& WindowHandle) const;
    virtual void Update();
    virtual void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront() { SetZOrder(true); }
    void SendToBack() { SetZOrder(false); }
    // Moves the control to the top (last) or bottom (first) of its parent's controls.
    virtual void SetZOrder(bool TopMost);

    // --- Mouse.
    void MouseCapture(bool capture) { SetCaptureControl(capture ? this : nullptr); }
    bool MouseInClient() const { return m_mouseInClient; }
    // The dispatch route of the hooks: the standard handlers call these.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    // OnMouseWheel first; unhandled, each whole notch (WHEEL_DELTA, gathered over messages) goes
    // to DoMouseWheelDown (towards the user) or DoMouseWheelUp, which fire their events.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos);
    virtual bool DoMouseWheelDown(TShiftState Shift, POINT MousePos);
    virtual bool DoMouseWheelUp(TShiftState Shift, POINT MousePos);
    // Chooses who gets CM_MOUSEWHEEL for a WM_MOUSEWHEEL of this control.
    virtual void MouseWheelHandler(TMessage& m) { ControlHooks().MouseWheelHandler(this, m); }
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}

    // The form this control stands on: the nearest parent (or itself) that is a form.
    TWinControl* ParentFormControl() const;
    virtual bool IsForm() const { return false; }
    TControl* GetControlParent() const; // the parent as a control (windowless parents included)

    // --- Events.
    rtl::TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;
    TCanResizeEvent OnCanResize;
    TConstrainedResizeEvent OnConstrainedResize;

    void Loaded() override;
    void SetName(const String& NewName) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

protected:
    virtual String GetText() const { return m_text; }
    virtual void TextChanged() {}
    virtual void FontChanged();
    virtual void ColorChanged() {}
    virtual void VisibleChanging() {}
    virtual void EnabledChanged();
    virtual void ParentFontChanged();
    virtual void ParentColorChanged();
    virtual void AdjustSize() {}

    // The standard handlers reach the protected parts.
    friend void StdSetBounds(TControl*, int, int, int, int);
    friend void StdUpdateAnchorRules(TControl*);
    friend void StdWMLButtonUp(TControl*, TMessage&);
    friend void StdResize(TControl*);
    friend class TWinControl;
    friend class TAlignEngine;

    TWinControl* m_parent = nullptr;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    RECT m_explicit{};
    TAlign m_align = alNone;
    TAnchors m_anchors{akLeft, akTop};
    POINT m_anchorRules{}, m_originalParentSize{};
    bool m_anchorMove = false;
    std::unique_ptr<TMargins> m_margins;
    std::unique_ptr<TSizeConstraints> m_constraints;
    bool m_visible = true, m_enabled = true;
    bool m_windowed = false; // while a TWinControl
    TControlStyle m_controlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    TControlState m_controlState{};
    String m_text;
    std::unique_ptr<TFont> m_font;
    bool m_parentFont = true, m_parentColor = true, m_fontFromParent = false;
    TColor m_color = clWindow;
    TCursor m_cursor = crDefault;
    String m_hint;
    bool m_showHint = false, m_parentShowHint = true;
    TCustomHint* m_customHint = nullptr;
    bool m_parentCustomHint = true;
    bool m_mouseInClient = false;
    int m_wheelAccumulator = 0; // wheel delta short of a whole notch
    bool m_autoSize = false;
    TScalingFlags m_scalingFlags{};

private:
    void fontChangedEvent(rtl::TObject*) { FontChanged(); }
    void constraintsChanged(rtl::TObject*);
    void marginsChanged(rtl::TObject*) { RequestAlign(); }
};

// [SECTION] TWinControl -------------------------------------------------------------------------------
struct TCreateParams {
    String Caption;
    win::DWORD Style = 0, ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    win::HWND WndParent = nullptr;
    win::UINT WindowClassStyle = win::CS_DBLCLKS;
    win::HCURSOR Cursor = nullptr;
    String WinClassName;
};

class TWinControl : public TControl {
    RTL_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(rtl::TComponent* AOwner);
    ~TWinControl() override;
    static void DescribeClass(rtl::TClassBuilder<TWinControl>& c);

    void WndProc(TMessage& m) override; // through the hooks
    void Dispatch(TMessage& m) override;
    void DefaultHandler(TMessage& m) override;

    // --- Window handle.
    win::HWND Handle();                 // creates the window when needed
    bool HandleAllocated() const { return m_handle != nullptr; }
    void HandleNeeded();
    void DestroyHandle();
    void RecreateWnd();
    virtual void CreateParams(TCreateParams& Params);
    // The parent window of a top-level control without a parent control (a form's owner window).
    win::HWND ParentWindow() const { return m_parentWindow; }
    void SetParentWindow(win::HWND v) { m_parentWindow = v; }

    // --- Children.
    int ControlCount() const { return int(m_controls.size()); }
    TControl* Controls(int index) const { return m_controls[size_t(index)]; }
    const std::vector<TControl*>& ControlList() const { return m_controls; }
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    // The child at a client point (the topmost one, windowless controls above windowed ones as the
    // class library has them); nil when none. `allowDisabled` includes disabled controls.
    TControl* ControlAtPos(POINT p, bool allowDisabled, bool allowWinControls = false, bool allLevels = false) const;
    bool ContainsControl(const TControl* control) const;

    // --- Alignment.
    void DisableAlign() { ++m_alignLevel; }
    void EnableAlign();
    bool AlignDisabled() const { return m_alignLevel > 0; }
    void Realign();
    virtual void AlignControls(TControl* AControl, RECT& Rect);
    void AdjustClientRect(RECT& r) { adjustClientRect(r); }
    // Custom alignment (alCustom): decides a control's place; the base asks OnAlignPosition.
    virtual void CustomAlignPosition(TControl* Control, int& NewLeft, int& NewTop, int& NewWidth, int& NewHeight,
                                     RECT& AlignRect, TAlignInfo AlignInfo);
    virtual bool CustomAlignInsertBefore(TControl* C1, TControl* C2);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int v);
    TPadding* Padding() const { return m_padding.get(); }
    void SetPadding(TPadding* v) { m_padding->Assign(v); }
    // Scales the control's size and its children by M / D; the control keeps its place.
    void ScaleBy(int M, int D);
    void ChangeScale(int M, int D) override;
    TAlignPositionEvent OnAlignPosition;
    TAlignInsertBeforeEvent OnAlignInsertBefore;

    // --- Focus and keyboard.
    bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();
    int TabOrder() const;
    void SetTabOrder(int v);
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool v) { m_tabStop = v; }
    // The tab order of the children (windowed ones), by TabOrder.
    std::vector<TWinControl*> TabList() const;
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) const;
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    virtual void KeyDown(uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(char16_t& Key);
    virtual void DoEnter();
    virtual void DoExit();
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    rtl::TNotifyEvent OnEnter, OnExit;

    // --- Painting.
    bool DoubleBuffered() const { return m_doubleBuffered; }
    void SetDoubleBuffered(bool v) { m_doubleBuffered = v; }
    bool ParentBackground() const { return m_controlStyle.Contains(csParentBackground); }
    void SetParentBackground(bool v);
    TBrush* Brush() const { return m_brush.get(); }
    void Invalidate() override;
    void Update() override;
    void Repaint() override;
    void PaintControls(win::HDC dc, TControl* first) { ControlHooks().PaintControls(this, dc, first); }
    // Paints the window's own content into dc (TCustomControl: Paint on its canvas).
    virtual void PaintWindow(win::HDC dc);
    // Paints this control and its children into dc at the control's own origin.
    void PaintTo(win::HDC dc, int x, int y);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetParent(TWinControl* AParent) override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    RECT ClientRect() const override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void UpdateControlOriginalParentSize(TControl* AControl, POINT& AOriginalParentSize) override;

    // Standard handlers' access.
    friend void StdWMPaint(TWinControl*, TMessage&);
    friend void StdWMEraseBkgnd(TWinControl*, TMessage&);
    friend void StdWinWndProc(TWinControl*, TMessage&);
    friend void StdPaintControls(TWinControl*, win::HDC, TControl*);
    friend void StdAdjustClientRect(TWinControl*, RECT&);
    friend void StdWMSetCursor(TWinControl*, TMessage&);
    friend void StdRequestAlign(TControl*);
    friend void StdSetBounds(TControl*, int, int, int, int);
    friend class TAlignEngine;
    friend class TControl;

protected:
    virtual void CreateWnd();
    virtual void DestroyWnd();
    // Shows or hides the window as Showing and the parents demand.
    virtual void UpdateShowing();
    virtual void UpdateWindowPlacement();
    virtual void adjustClientRect(RECT& r);
    virtual bool IsScrollingContainer() const { return false; }
    void ColorChanged() override;
    void TextChanged() override;
    void FontChanged() override;
    void EnabledChanged() override;
    void AlignControl(TControl* AControl);
    // The class name used for the window class ("TPanel"), registered once per name.
    virtual String WindowClassName() const { return ClassName(); }

    win::HWND m_handle = nullptr;
    win::HWND m_parentWindow = nullptr;
    std::vector<TControl*> m_controls;    // windowless and windowed children, z-order bottom first
    std::vector<TWinControl*> m_tabOrder; // windowed children in tab order
    int m_alignLevel = 0;
    int m_borderWidth = 0;
    std::unique_ptr<TPadding> m_padding;
    bool m_tabStop = false;
    bool m_doubleBuffered = false;
    bool m_showing = false;
    bool m_destroyingWindow = false;
    std::unique_ptr<TBrush> m_brush;

private:
    friend win::LRESULT ControlWindowProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    void handleMouse(TMessage& m);
    void updateMouseControl(TMessage& m);
    void paddingChanged(rtl::TObject*) { Realign(); }
};

inline TWinControl* TControl::AsWinControl() const
{
    return m_windowed ? static_cast<TWinControl*>(const_cast<TControl*>(this)) : nullptr;
}

// [SECTION] TGraphicControl and TCustomControl ------------------------------------------------------------
// A canvas over the DC a control paints into: the parent's DC during the parent's paint for a
// windowless control, the window's DC during WM_PAINT for a windowed one, or a fresh DC when
// drawn outside painting.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl* control) : m_control(control) {}
    ~TControlCanvas() override;
    TControl* Control() const { return m_control; }
    void FreeHandle();
    // Runs `paint` with the canvas locked on the given DC (a paint message's), and lets the DC go
    // afterwards, also when `paint` throws.
    template <class Paint>
    void PaintOn(win::HDC dc, Paint&& paint)
    {
        FreeHandle();
        Lock();
        SetHandle(dc);
        try {
            paint();
        } catch (...) {
            SetHandle(nullptr);
            Unlock();
            throw;
        }
        SetHandle(nullptr);
        Unlock();
    }

protected:
    void CreateHandle() override;

private:
    TControl* m_control;
    win::HDC m_ownDC = nullptr;
    win::HWND m_ownWnd = nullptr;
};

class TGraphicControl : public TControl {
    RTL_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(rtl::TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const { return m_canvas.get(); }
    void Dispatch(TMessage& m) override;

protected:
    virtual void Paint() {}
    std::unique_ptr<TControlCanvas> m_canvas;
};

class TCustomControl : public TWinControl {
    RTL_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(rtl::TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return m_canvas.get(); }
    void PaintWindow(win::HDC dc) override;

protected:
    virtual void Paint() {}
    std::unique_ptr<TControlCanvas> m_canvas;
};

} // namespace vcl
