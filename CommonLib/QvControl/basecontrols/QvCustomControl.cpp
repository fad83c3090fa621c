// TQvCustomControl: skinned painting, the unscaled layout and the background; the "DesignSize"
// form-file data of skinned containers.

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"

#include <algorithm>

namespace qv {

// [SECTION] "DesignSize" ------------------------------------------------------------------------------
void DefineDesignSize(rtl::TFiler& Filer, POINT& DesignSize, vcl::TScalingFlags& Flags, const RECT& Client, bool Write)
{
    // The read callback keeps references to DesignSize and Flags, so both must outlive the filer's
    // use of it. The write callback holds its own copy of Client.
    Filer.DefineProperty(
        u"DesignSize",
        [&DesignSize, &Flags](rtl::TFiler& f) {
            auto* reader = dynamic_cast<vcl::TReader*>(&f);
            if (!reader) return;
            const vcl::TFormValue& v = reader->Value();
            // Only a list of exactly two integers passes, such as 320 and 240. Anything else
            // throws before DesignSize or Flags is touched.
            if (v.kind != vcl::TFormValue::vaList || v.List.size() != 2 || v.List[0].kind != vcl::TFormValue::vaInt ||
                v.List[1].kind != vcl::TFormValue::vaInt)
                throw rtl::EReadError(u"Invalid property value");
            DesignSize = POINT{int(v.List[0].Int), int(v.List[1].Int)};
            // The flag records that a size really came from the form file; ChangeScale tests it
            // before it scales FDesignSize.
            Flags.Include(vcl::sfDesignSize);
        },
        [Client](rtl::TFiler& f) {
            auto* writer = dynamic_cast<vcl::TWriter*>(&f);
            if (!writer) return;
            vcl::TFormValue v;
            v.kind = vcl::TFormValue::vaList;
            for (int n : {int(Client.right), int(Client.bottom)}) {
                vcl::TFormValue e;
                e.kind = vcl::TFormValue::vaInt;
                e.Int = n;
                v.List.push_back(e);
            }
            writer->WriteValue(v);
        },
        Write);
}

// The size matters only to a child with no alignment whose anchors differ from left and top, so
// without such a child nothing is written. With an ancestor, the size is written only if it
// differs: 300 x 200 against 300 x 200 is skipped, 320 x 200 is written.
bool DesignSizeWanted(const std::vector<vcl::TControl*>& Children, const vcl::TControl* Ancestor, const RECT& Client)
{
    const bool anchored = std::any_of(Children.begin(), Children.end(), [](const vcl::TControl* c) {
        return c->Align() == vcl::alNone && c->Anchors() != vcl::TAnchors{vcl::akLeft, vcl::akTop};
    });
    if (!anchored) return false;
    if (!Ancestor) return true;
    const RECT a = Ancestor->ClientRect();
    return a.right != Client.right || a.bottom != Client.bottom;
}

// During reading the stored design size stands in for the current client size, except for a child
// being designed, which keeps the value the caller passed in. Padding comes off in every case: a
// 200 x 100 client area with padding 5 on each side gives 190 x 90.
void ContainerOriginalParentSize(const vcl::TWinControl& Container, const POINT& DesignSize,
                                 const vcl::TControl* AControl, POINT& AOriginalParentSize)
{
    if (Container.ComponentState().Contains(rtl::csReading)) {
        if (!AControl || !AControl->IsDesigning()) AOriginalParentSize = DesignSize;
    } else {
        const RECT r = Container.ClientRect();
        AOriginalParentSize = POINT{r.right, r.bottom};
    }
    AOriginalParentSize.x -= Container.Padding()->Left() + Container.Padding()->Right();
    AOriginalParentSize.y -= Container.Padding()->Top() + Container.Padding()->Bottom();
}

// [SECTION] TQvCustomControl --------------------------------------------------------------------------
TQvCustomControl::TQvCustomControl(rtl::TComponent* AOwner) : vcl::TCustomControl(AOwner)
{
    // A null result leaves the inherited canvas in place; otherwise m_canvas takes ownership of
    // the new one.
    if (vcl::TControlCanvas* c = MakeQvCanvas(this)) m_canvas.reset(c);
    // The skin must exist before the font, which is given a pointer to it.
    FAllSkin = new TQvSkinClass(this, this);
    FAllSkin->Draw()->OnChanged = rtl::Bind<&TQvCustomControl::UpdateDrawParentBg>(this);
    FAllSkin->CreateDrawBuffer();
    ReplaceFont(new TQvFont(this, FAllSkin));
    FAutoAlign = MakeQvAutoAlign(this);
}

TQvCustomControl::~TQvCustomControl()
{
    // The aligner first (it is an owned component too: freed with the others it would be freed
    // twice), then children and owned components while this control is whole. A descendant's end
    // that already freed the owned components (BeforeDestruction) took the aligner with them.
    bool alignerOwned = false;
    // The search compares addresses only and never follows FAutoAlign, so it also works when the
    // aligner has already been freed.
    for (int i = 0; i < ComponentCount() && !alignerOwned; ++i) alignerOwned = Components(i) == FAutoAlign;
    if (alignerOwned) delete FAutoAlign;
    FAutoAlign = nullptr;
    rtl::TComponent::BeforeDestruction();
    DestroyHandle();
    // The field becomes null before the skin is deleted, so methods that test FAllSkin during its
    // destruction skip it.
    delete std::exchange(FAllSkin, nullptr);
}

void TQvCustomControl::DescribeClass(rtl::TClassBuilder<TQvCustomControl>& c) { PublishPositionProperties(c); }

void TQvCustomControl::SetAllSkin(TQvSkinClass* Value)
{
    // The contents are copied and the pointer is never replaced, so the caller keeps ownership of
    // Value. Null, the same object or an equal skin changes nothing.
    if (Value && Value != FAllSkin && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

void TQvCustomControl::UpdateDrawParentBg(rtl::TObject* Sender)
{
    (void)Sender;
    if (!FAllSkin) return;
    // The parent background is left out only if the control covers it fully: scale at least 100,
    // draw alpha at least 255 and an opaque colour. A draw alpha of 254 is enough to turn it on.
    FAllSkin->SetDrawParentBg(!(FAllSkin->DrawScale() >= 100 && FAllSkin->DrawAlpha() >= 255 && ColorAlpha(Color()) == 255));
}

RECT TQvCustomControl::ClientRect() const
{
    // At any scale but 100 the layout works in the unscaled size, so children keep their original
    // coordinates.
    if (FAllSkin && FAllSkin->DrawScale() != 100) return RECT{0, 0, FAllSkin->DrawScaleOrgWidth(), FAllSkin->DrawScaleOrgHeight()};
    return RECT{0, 0, std::max(0, m_width), std::max(0, m_height)};
}

void TQvCustomControl::AlignControls(vcl::TControl* AControl, RECT& Rect)
{
    if (!FAllSkin || FAllSkin->DrawScale() == 100) {
        vcl::TCustomControl::AlignControls(AControl, Rect);
        return;
    }
    // The inherited alignment runs with the unscaled size in the fields and the control marked as
    // not showing. All three values must return on both exits, or the control would keep the wrong
    // size.
    const int w = m_width, h = m_height;
    const bool showing = m_showing;
    m_width = FAllSkin->DrawScaleOrgWidth();
    m_height = FAllSkin->DrawScaleOrgHeight();
    m_showing = false;
    auto restore = [&] {
        m_width = w;
        m_height = h;
        m_showing = showing;
    };
    try {
        vcl::TCustomControl::AlignControls(AControl, Rect);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TQvCustomControl::WriteState(const std::function<void()>& WriteProperties)
{
    if (!FAllSkin || FAllSkin->DrawScale() == 100) {
        WriteProperties();
        return;
    }
    // The original size is swapped in while properties are written, so the form file doesn't
    // receive the scaled one.
    const int w = m_width, h = m_height;
    m_width = FAllSkin->DrawScaleOrgWidth();
    m_height = FAllSkin->DrawScaleOrgHeight();
    try {
        WriteProperties();
    } catch (...) {
        m_width = w;
        m_height = h;
        throw;
    }
    m_width = w;
    m_height = h;
}

void TQvCustomControl::ChangeScale(int M, int D)
{
    // A design size read from the file must follow the form's scaling to stay comparable with the
    // children: at 144 to 96, 200 x 100 becomes 300 x 150.
    if (M != D && ComponentState().Contains(rtl::csReading) && m_scalingFlags.Contains(vcl::sfDesignSize))
        FDesignSize = POINT{win::MulDiv(FDesignSize.x, M, D), win::MulDiv(FDesignSize.y, M, D)};
    vcl::TCustomControl::ChangeScale(M, D);
}

void TQvCustomControl::UpdateControlOriginalParentSize(vcl::TControl* AControl, POINT& AOriginalParentSize)
{
    ContainerOriginalParentSize(*this, FDesignSize, AControl, AOriginalParentSize);
}

void TQvCustomControl::WndProc(vcl::TMessage& Message)
{
    SkinPreWndProc(this, Message, FAllSkin);
    vcl::TCustomControl::WndProc(Message);
}

void TQvCustomControl::Dispatch(vcl::TMessage& Message)
{
    switch (Message.Msg) {
    case win::WM_PAINT: {
        SetDoubleBuffered(true);
        // The earlier state is remembered so that a paint running inside another doesn't clear the
        // flag for the outer one.
        const bool had = m_controlState.Contains(vcl::csCustomPaint);
        m_controlState.Include(vcl::csCustomPaint);
        try {
            SkinWMPaint(this, Message, FAllSkin);
        } catch (...) {
            if (!had) m_controlState.Exclude(vcl::csCustomPaint);
            throw;
        }
        if (!had) m_controlState.Exclude(vcl::csCustomPaint);
        return;
    }
    // Unlike painting, this message still goes on to the inherited dispatch.
    case win::CM_COLORCHANGED: UpdateDrawParentBg(); break;
    default: break;
    }
    vcl::TCustomControl::Dispatch(Message);
}

void TQvCustomControl::DefineProperties(rtl::TFiler& Filer)
{
    vcl::TCustomControl::DefineProperties(Filer);
    const RECT cr = ClientRect();
    // An ancestor that isn't a control counts as none. A reader never needs the check, since it
    // writes nothing.
    const bool write = !Filer.IsReader() && DesignSizeWanted(ControlList(), dynamic_cast<vcl::TControl*>(Filer.Ancestor()), cr);
    DefineDesignSize(Filer, FDesignSize, m_scalingFlags, cr, write);
}

void TQvCustomControl::Loaded()
{
    FAllSkin->LoadSkinValueReported(true);
    vcl::TCustomControl::Loaded();
}

void TQvCustomControl::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TCustomControl::Notification(AComponent, Operation);
    // Forgetting an aligner freed elsewhere keeps the destructor from deleting it again.
    if (Operation == rtl::opRemove && AComponent == FAutoAlign) FAutoAlign = nullptr;
}

void TQvCustomControl::Paint()
{
    vcl::TCustomControl::Paint();
    vcl::TCanvas* canvas = Canvas();
    const RECT r = ClientRect();
    vcl::TCustomForm* form = vcl::GetParentForm(this);
    // Without a parent form, or with a brush colour of its own, the control fills itself and
    // ignores the form's colours.
    if (!form || Brush()->Color() != vcl::clDefault) {
        canvas->Brush()->SetColor(Brush()->Color());
        canvas->FillRect(r);
        return;
    }
    const vcl::TColor formColor = form->Brush()->Color();
    canvas->Brush()->SetColor(formColor == vcl::clDefault ? vcl::clWhite : formColor);
    canvas->FillRect(r);
    // This second fill covers the same rectangle, so it must come after the form colour.
    if (GlobalFormColor2nd != vcl::clNone) {
        canvas->Brush()->SetColor(GlobalFormColor2nd);
        canvas->FillRect(r);
    }
}

} // namespace qv
