/*
 * Lets the product's scaling routines work on a form and a form skin without knowing those
 * classes. Each free function wraps its pointer in an adapter on the stack and calls the routine
 * of the same name that takes the interface, which reads and writes sizes through the adapter. The
 * adapters own nothing, so the wrapped object must stay alive during the call. A null pointer
 * makes the functions and the adapter methods do nothing, or report 0.
 */
#include "foundation/formscale/FormScale.h"

namespace foundation {

void TDpiScalableForm::ScaleBy(int M, int D)
{
    if (m_form) m_form->ScaleBy(M, D);
}

int TDpiScalableFormSkin::GetDpiValue(TFormSkinDpiValue Which)
{
    if (!m_skin) return 0;
    switch (Which) {
    case TFormSkinDpiValue::EllipseWidth: return m_skin->EllipseSize()->Width();
    case TFormSkinDpiValue::EllipseHeight: return m_skin->EllipseSize()->Height();
    case TFormSkinDpiValue::PicShadowBottom: return m_skin->PicShadowOption()->Bottom();
    case TFormSkinDpiValue::PicShadowLeft: return m_skin->PicShadowOption()->Left();
    case TFormSkinDpiValue::PicShadowRight: return m_skin->PicShadowOption()->Right();
    case TFormSkinDpiValue::PicShadowTop: return m_skin->PicShadowOption()->Top();
    case TFormSkinDpiValue::ShadowFrameBottom: return m_skin->ShadowFrame()->Bottom();
    case TFormSkinDpiValue::ShadowFrameLeft: return m_skin->ShadowFrame()->Left();
    case TFormSkinDpiValue::ShadowFrameRight: return m_skin->ShadowFrame()->Right();
    case TFormSkinDpiValue::ShadowFrameTop: return m_skin->ShadowFrame()->Top();
    }
    // Reached only by a value outside the cases above.
    return 0;
}

void TDpiScalableFormSkin::SetDpiValue(TFormSkinDpiValue Which, int Value)
{
    if (!m_skin) return;
    qv::TQvFormSkinBkgOpt* pic = m_skin->PicShadowOption();
    qv::TShadowFrame* frame = m_skin->ShadowFrame();
    switch (Which) {
    case TFormSkinDpiValue::EllipseWidth: m_skin->EllipseSize()->SetWidth(Value); break;
    case TFormSkinDpiValue::EllipseHeight: m_skin->EllipseSize()->SetHeight(Value); break;
    case TFormSkinDpiValue::PicShadowBottom: pic->SetBottom(Value); break;
    case TFormSkinDpiValue::PicShadowLeft: pic->SetLeft(Value); break;
    case TFormSkinDpiValue::PicShadowRight: pic->SetRight(Value); break;
    case TFormSkinDpiValue::PicShadowTop: pic->SetTop(Value); break;
    // SetMargin counts left 0, right 1, top 2, bottom 3. This is not the order of the cases here,
    // so an index must not be derived from the enum.
    case TFormSkinDpiValue::ShadowFrameBottom: frame->SetMargin(3, Value); break;
    case TFormSkinDpiValue::ShadowFrameLeft: frame->SetMargin(0, Value); break;
    case TFormSkinDpiValue::ShadowFrameRight: frame->SetMargin(1, Value); break;
    case TFormSkinDpiValue::ShadowFrameTop: frame->SetMargin(2, Value); break;
    }
}

void ScaleFormByDpi(vcl::TWinControl* Form)
{
    if (!Form) return;
    TDpiScalableForm f(Form);
    // The adapter's type selects the overload taking the interface, so this is no recursion.
    foundation::ScaleFormByDpi(&f);
}

void ScaleFormSkinByDpi(qv::TQvFormSkin* Skin)
{
    if (!Skin) return;
    TDpiScalableFormSkin s(Skin);
    foundation::ScaleFormSkinByDpi(&s);
}

} // namespace foundation
