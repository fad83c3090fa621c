#pragma once
// TQvGraphicControl: the base of every windowless skinned control (images, labels, image
// buttons). A class-library graphic control that can hold windowless children of its own: a
// TQvGraphicControl placed on another one (its graphic parent) stays in that control's child list
// in z-order, is painted by it, gets the mouse through it and lives in its client area, shifted
// by the parent's scroll offset. For the class library such a child stands on the window of its
// top-most graphic ancestor (its Parent) without being in that window's control list.
//
// Painting goes through the 32-bit draw buffer of the control's skin binding (AllSkin), so that a
// control can be drawn translucent (DrawAlpha), scaled (DrawScale), gray (DrawGray) or blurred
// (DrawBlur), and can blur what lies behind it (DrawBkgBlur). The control's own painting stays in
// the buffer while its stamp holds; only the children are painted again.
//
// Every control owns a TQvFont as its Font, an "AutoAlign" sub-component and a skinned canvas
// (made by the option classes' library, see TQvControlParts).
//
// Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/formfile/FormFile.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

class TQvGraphicControl;

// [SECTION] parts made by the option classes' library ----------------------------------------
// The skinned canvas and the "AutoAlign" sub-component (which installs its size constraints as
// the control's Constraints) come from the library of the option classes, which registers its
// makers at start. Without them a control keeps the class library's canvas and constraints and
// has no auto-align sub-component.
struct TQvControlParts {
    vcl::TControlCanvas* (*MakeCanvas)(vcl::TControl* Control) = nullptr;
    // A component owned by Control, named "AutoAlign", implementing IQvAutoAlign.
    rtl::TComponent* (*MakeAutoAlign)(vcl::TControl* Control) = nullptr;
};
void RegisterQvControlParts(const TQvControlParts& Parts);
const TQvControlParts& QvControlParts();
// The parts for one control (used by the constructors of the skinned base classes).
vcl::TControlCanvas* MakeQvCanvas(vcl::TControl* Control);
rtl::TComponent* MakeQvAutoAlign(vcl::TControl* Control);

// Publishes the skin binding of a skinned control class as "AllSkin" (writing assigns unless
// equal), for the classes that derive from the bases and show it in form files.
template <class C>
void PublishAllSkin(rtl::TClassBuilder<C>& c)
{
    c.Property(u"AllSkin", [](C& o) { return o.AllSkin(); }, [](C& o, TQvSkinClass* v) { o.SetAllSkin(v); });
}

// [SECTION] events -------------------------------------------------------------------------------
using TOnMouseHitTest = rtl::Event<void(rtl::TObject* Sender, int X, int Y, int& HitResult)>;
using TQvAlignInsertBeforeEvent = rtl::Event<bool(TQvGraphicControl* Sender, vcl::TControl* C1, vcl::TControl* C2)>;
using TQvAlignPositionEvent =
    rtl::Event<void(TQvGraphicControl* Sender, vcl::TControl* Control, int& NewLeft, int& NewTop, int& NewWidth,
                    int& NewHeight, RECT& AlignRect, vcl::TAlignInfo AlignInfo)>;

// The z-order number of a control that has not joined a graphic parent.
constexpr int32_t kNoQvOrder = INT32_MIN;

// [SECTION] TQvGraphicControl --------------------------------------------------------------------------
class TQvGraphicControl : public vcl::TGraphicControl, public IQvSkinControl, public vcl::IFormChildren {
    RTL_CLASS(TQvGraphicControl, vcl::TGraphicControl)
public:
    explicit TQvGraphicControl(rtl::TComponent* AOwner);
    ~TQvGraphicControl() override;
    static void DescribeClass(rtl::TClassBuilder<TQvGraphicControl>& c);

    // Frees the control. Refused while its own window procedure runs (a handler destroying its
    // own control): Exception "[<depth>]Can't Destroy "<Name>" In Self.ProcessMsg!", raised
    // before anything is destroyed.
    void Free();
    // Raises that exception when the window procedure runs (and resets the depth to 0).
    void BeforeDestruction();

    // --- The face of skinned controls.
    TQvControlKind QvKind() const override { return TQvControlKind::GraphicControl; }
    TQvSkinClass* AllSkin() const override { return FAllSkin; }
    vcl::TControl* GraphicParent() const override { return FGraphicParent; }
    int ScrollX() const override { return FScrollX; }
    int ScrollY() const override { return FScrollY; }
    vcl::TControl* GraphicChildAt(POINT ClientPoint) const override;
    void DoPosChanged() override;

    // --- Form files: graphic children nest inside their graphic parent.
    void AddFormChild(rtl::TComponent* child) override;
    std::vector<rtl::TComponent*> FormChildren() const override;

    // --- Graphic parent and children.
    TQvGraphicControl* GraphicParentControl() const { return FGraphicParent; }
    // EInvalidOperation "A control cannot have itself as its parent" for this control.
    virtual void SetGraphicParent(TQvGraphicControl* Value);
    void SetParent(vcl::TWinControl* AParent) override;
    int ControlCount() const { return int(FControls.size()); }
    TQvGraphicControl* Controls(int Index) const { return FControls[size_t(Index)]; }
    const std::vector<TQvGraphicControl*>& ControlList() const { return FControls; }
    int32_t QvOrder() const { return FQvOrder; }
    // The position of a child (binary search on its z-order number); -1 when absent.
    int IndexOfControl(const TQvGraphicControl* Child) const;
    // Hands the message to each child in list order, up to the first that answers non-zero.
    void Broadcast(vcl::TMessage& Message);
    // The child under a point of the client area (visible coordinates unless AbsPos);
    // AllowWinControls has no effect.
    TQvGraphicControl* ControlAtPos(POINT Pos, bool AllowDisabled, bool AllowWinControls = false, bool AllLevels = false,
                                    bool AbsPos = false) const;

    // --- Z-order.
    void SetZOrder(bool TopMost) override;
    void SetZOrderPosition(int Position);

    // --- Painting.
    // Paints the control with its children into any DC at an offset.
    void DrawTo(win::HDC DstDC, int DstX, int DstY);
    void Invalidate() override;
    void Repaint() override;
    void Update() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // The control's canvas (the skinned canvas when the option classes are there).
    vcl::TControlCanvas* CanvasEx() const { return m_canvas.get(); }
    TQvFont* Font() const { return static_cast<TQvFont*>(vcl::TGraphicControl::Font()); }
    void SetFont(vcl::TFont* Value) { Font()->Assign(Value); }
    void SetAllSkin(TQvSkinClass* Value);
    rtl::TComponent* AutoAlign() const { return FAutoAlign; }

    // --- Coordinates.
    // Mapping through graphic parents and scroll offsets (AParent nil: the control parent).
    POINT ParentToClient(POINT Point, const vcl::TControl* AParent = nullptr) const;
    POINT ClientToParent(POINT Point, const vcl::TControl* AParent = nullptr) const;
    // AbsClientPos: Point is in content coordinates (the scroll offset applies).
    POINT ClientToScreen(POINT Point, bool AbsClientPos = false) const;
    POINT ScreenToClient(POINT Point, bool AbsClientPos = false) const;
    // A DC of the host window with its origin at this control and clipped to it (release it with
    // ReleaseDC on WindowHandle); EInvalidOperation "Control '%s' has no parent window".
    win::HDC GetDeviceContext(win::HWND& WindowHandle) const override;

    // --- Alignment.
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign(bool Redraw = true);
    bool AlignDisabled() const { return FAlignLevel > 0; }
    void Realign() { AlignControl(nullptr); }
    virtual void AlignControls(vcl::TControl* AControl, RECT& Rect);
    virtual void AdjustClientRect(RECT& Rect);
    void UpdateControlOriginalParentSize(vcl::TControl* AControl, POINT& AOriginalParentSize) override;
    void ConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight) override;
    void RequestAlign() override;
    void ChangeScale(int M, int D) override;
    virtual bool CustomAlignInsertBefore(vcl::TControl* C1, vcl::TControl* C2);
    virtual void CustomAlignPosition(vcl::TControl* Control, int& NewLeft, int& NewTop, int& NewWidth, int& NewHeight,
                                     RECT& AlignRect, vcl::TAlignInfo AlignInfo);
    vcl::TPadding* Padding() const { return FPadding; }
    void SetPadding(vcl::TPadding* Value) { FPadding->Assign(Value); }
    POINT DesignSize() const { return FDesignSize; }

    // --- Scrolling of the children (content coordinates minus visible coordinates).
    virtual void SetScrollPos(int X, int Y);

    // --- Mouse.
    bool MouseInClient() const { return FMouseInClient; }
    TQvGraphicControl* MouseControl() const { return FMouseControl; }
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool Value) { FHitTest = Value; }
    void MouseWheelHandler(vcl::TMessage& Message) override;

    // --- Messages and streaming.
    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void DefineProperties(rtl::TFiler& Filer) override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // --- Events.
    TOnMouseHitTest OnMouseHitTest;
    rtl::TNotifyEvent OnPaintFinally;
    rtl::TNotifyEvent OnPosChanged;
    TQvAlignInsertBeforeEvent OnAlignInsertBefore;
    TQvAlignPositionEvent OnAlignPosition;

protected:
    // Removes csOpaque when the drawing options make the control see-through.
    virtual void SkinDrawChanged(rtl::TObject* Sender);
    // Paints the children from First on (nil: all) into DC, which stands at this control's origin.
    void PaintGraphicChildren(win::HDC DC, TQvGraphicControl* First);
    void AlignControl(vcl::TControl* AControl);
    // WM_PAINT with a DC in WParam: the buffered painting.
    void WMPaint(vcl::TMessage& Message);
    bool RouteMouse(vcl::TMessage& Message);
    void TrackMouse(vcl::TMessage& Message);

private:
    void leaveGraphicParent();
    void writeHost(vcl::TWinControl* Host);
    void setMouseControl(TQvGraphicControl* Value);
    void paddingChanged(rtl::TObject* Sender);
    void CalcChildConstraints(const RECT& Client, int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight);
    POINT messagePoint(const vcl::TMessage& Message) const;

    TQvGraphicControl* FGraphicParent = nullptr;
    vcl::TPadding* FPadding = nullptr;
    std::vector<vcl::TControl*>* FAlignControlList = nullptr;
    int FAlignLevel = 0;
    bool FMouseInClient = false;
    TQvGraphicControl* FMouseControl = nullptr;
    bool FHitTest = true;
    POINT FDesignSize{};
    int FScrollX = 0, FScrollY = 0;
    std::vector<TQvGraphicControl*> FControls;
    int FWndProcInc = 0;
    TQvSkinClass* FAllSkin = nullptr;
    rtl::TComponent* FAutoAlign = nullptr;
    int32_t FQvOrder = kNoQvOrder;
    bool FDestroying = false;
};

} // namespace qv
