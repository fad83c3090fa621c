#pragma once
// TQvCustomControl: the base of the windowed skinned controls (scroll bar, list/tree view, menu
// window). It paints through the skin's buffered painting with a draw buffer, and can be shown at
// a skin scale (DrawScale) other than 100 while its layout keeps working in the unscaled size the
// binding remembered. Its background is its colour, or for clDefault the form's colour (white when
// that is clDefault too) with the skin style's second form colour over it.
//
// Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/controls/Controls.h"

namespace qv {

// "DesignSize" in form files: the client size at design time, a list of two integers. Reading
// stores it and marks sfDesignSize in Flags; Write says whether it is written (from Client).
void DefineDesignSize(rtl::TFiler& Filer, POINT& DesignSize, vcl::TScalingFlags& Flags, const RECT& Client, bool Write);
// Whether a container writes its design size: some child keeps alNone with anchors other than
// left and top, and there is no ancestor or the ancestor's client size differs.
bool DesignSizeWanted(const std::vector<vcl::TControl*>& Children, const vcl::TControl* Ancestor, const RECT& Client);
// The size a skinned container's children anchor against: while it reads, the design size from
// the form file (kept as it is for a child on the designer), else its client size; both less its
// padding.
void ContainerOriginalParentSize(const vcl::TWinControl& Container, const POINT& DesignSize,
                                 const vcl::TControl* AControl, POINT& AOriginalParentSize);

class TQvCustomControl : public vcl::TCustomControl, public IQvSkinControl {
    RTL_CLASS(TQvCustomControl, vcl::TCustomControl)
public:
    explicit TQvCustomControl(rtl::TComponent* AOwner);
    ~TQvCustomControl() override;
    static void DescribeClass(rtl::TClassBuilder<TQvCustomControl>& c);

    // --- The face of skinned controls.
    TQvControlKind QvKind() const override { return TQvControlKind::CustomControl; }
    TQvSkinClass* AllSkin() const override { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* Value);
    TQvFont* Font() const { return static_cast<TQvFont*>(vcl::TCustomControl::Font()); }
    void SetFont(vcl::TFont* Value) { Font()->Assign(Value); }
    rtl::TComponent* AutoAlign() const { return FAutoAlign; }
    POINT DesignSize() const { return FDesignSize; }

    // DrawParentBg: a control that is shrunk, translucent or has a translucent colour draws what
    // lies behind it first.
    void UpdateDrawParentBg(rtl::TObject* Sender = nullptr);

    // --- Layout in the unscaled size while DrawScale is not 100.
    RECT ClientRect() const override;
    int ClientWidth() const override { return ClientRect().right; }
    int ClientHeight() const override { return ClientRect().bottom; }
    void AlignControls(vcl::TControl* AControl, RECT& Rect) override;
    void UpdateControlOriginalParentSize(vcl::TControl* AControl, POINT& AOriginalParentSize) override;
    void WriteState(const std::function<void()>& WriteProperties) override;
    // The design size read from a form file scales with the rest.
    void ChangeScale(int M, int D) override;

    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void DefineProperties(rtl::TFiler& Filer) override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

protected:
    // The background: the colour, or the form's colour and the second form colour.
    void Paint() override;

private:
    TQvSkinClass* FAllSkin = nullptr;
    rtl::TComponent* FAutoAlign = nullptr;
    POINT FDesignSize{};
};

} // namespace qv
