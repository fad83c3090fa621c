/*
 * Maps each scalable metric to the getter and setter of the frame part that holds it.
 * ScaleFrameByDpi wraps the frame in an adapter that lives only for that call and passes it to
 * ScaleFormSkinByDpi, which sees the frame through GetDpiValue and SetDpiValue. The two switches
 * must stay in step, or a metric would be read from one margin and written to another.
 */
#include "feedback/app/FormSkinDpi.h"

#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/forms/FormSkinOptions.h"

namespace feedback {

using foundation::TFormSkinDpiValue;

namespace {

// ShadowFrame's sides by SetMargin's index: 0 Left, 1 Right, 2 Top, 3 Bottom.
int FrameSide(TFormSkinDpiValue which)
{
    switch (which) {
    case TFormSkinDpiValue::ShadowFrameLeft: return 0;
    // Right comes before Top in this numbering, unlike the usual left, top, right, bottom order.
    case TFormSkinDpiValue::ShadowFrameRight: return 1;
    case TFormSkinDpiValue::ShadowFrameTop: return 2;
    default: return 3;
    }
}

} // namespace

int TFormSkinDpi::GetDpiValue(TFormSkinDpiValue which)
{
    qv::TQvFormSkinBkgOpt* pic = m_frame->PicShadowOption();
    qv::TShadowFrame* frame = m_frame->ShadowFrame();
    switch (which) {
    case TFormSkinDpiValue::EllipseWidth: return m_frame->EllipseSize()->Width();
    case TFormSkinDpiValue::EllipseHeight: return m_frame->EllipseSize()->Height();
    case TFormSkinDpiValue::PicShadowBottom: return pic->Bottom();
    case TFormSkinDpiValue::PicShadowLeft: return pic->Left();
    case TFormSkinDpiValue::PicShadowRight: return pic->Right();
    case TFormSkinDpiValue::PicShadowTop: return pic->Top();
    case TFormSkinDpiValue::ShadowFrameLeft: return frame->Left();
    case TFormSkinDpiValue::ShadowFrameRight: return frame->Right();
    case TFormSkinDpiValue::ShadowFrameTop: return frame->Top();
    case TFormSkinDpiValue::ShadowFrameBottom: return frame->Bottom();
    }
    // Reached only by a value without a case above, so a newly added enumerator would read as 0.
    return 0;
}

void TFormSkinDpi::SetDpiValue(TFormSkinDpiValue which, int value)
{
    qv::TQvFormSkinBkgOpt* pic = m_frame->PicShadowOption();
    switch (which) {
    case TFormSkinDpiValue::EllipseWidth: m_frame->EllipseSize()->SetWidth(value); break;
    case TFormSkinDpiValue::EllipseHeight: m_frame->EllipseSize()->SetHeight(value); break;
    case TFormSkinDpiValue::PicShadowBottom: pic->SetBottom(value); break;
    case TFormSkinDpiValue::PicShadowLeft: pic->SetLeft(value); break;
    case TFormSkinDpiValue::PicShadowRight: pic->SetRight(value); break;
    case TFormSkinDpiValue::PicShadowTop: pic->SetTop(value); break;
    // The four ShadowFrame sides share this branch: ShadowFrameTop, for example, becomes
    // SetMargin(2, value). An enumerator without its own case would also land here and overwrite
    // the bottom margin.
    default: m_frame->ShadowFrame()->SetMargin(FrameSide(which), value); break;
    }
}

void ScaleFrameByDpi(qv::TQvFormSkin* frame)
{
    if (!frame) return;
    TFormSkinDpi adapter(frame);
    foundation::ScaleFormSkinByDpi(&adapter);
}

} // namespace feedback
