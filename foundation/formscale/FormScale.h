#pragma once
// What the product's double-size scaling works on: a form (the class library's proportional
// scaling) and a form skin (its corner size, shadow-picture margins and shadow frame, each written
// through its own setter so the skin applies itself again).

#include "CommonLib/QvControl/forms/FormSkin.h"
#include "foundation/environment/ProductEnvironment.h"
#include "platform/vcl/controls/Controls.h"

namespace foundation {

class TDpiScalableForm final : public IDpiScalableForm {
public:
    explicit TDpiScalableForm(vcl::TWinControl* Form) : m_form(Form) {}
    void ScaleBy(int M, int D) override;

private:
    vcl::TWinControl* m_form;
};

class TDpiScalableFormSkin final : public IDpiScalableFormSkin {
public:
    explicit TDpiScalableFormSkin(qv::TQvFormSkin* Skin) : m_skin(Skin) {}
    int GetDpiValue(TFormSkinDpiValue Which) override;
    void SetDpiValue(TFormSkinDpiValue Which, int Value) override;

private:
    qv::TQvFormSkin* m_skin;
};

// Both scalings for a form and a form skin (nothing for nil).
void ScaleFormByDpi(vcl::TWinControl* Form);
void ScaleFormSkinByDpi(qv::TQvFormSkin* Skin);

} // namespace foundation
