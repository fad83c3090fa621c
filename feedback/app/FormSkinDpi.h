#pragma once
// The product's DPI scaling reaches the skin library's form frame through this adapter: the
// frame's corner ellipse, shadow-picture margins and shadow frame, each written through the
// frame's own setter so that it re-applies itself.

#include "foundation/environment/ProductEnvironment.h"

namespace qv {
class TQvFormSkin;
}

namespace feedback {

class TFormSkinDpi final : public foundation::IDpiScalableFormSkin {
public:
    explicit TFormSkinDpi(qv::TQvFormSkin* frame) : m_frame(frame) {}
    int GetDpiValue(foundation::TFormSkinDpiValue which) override;
    void SetDpiValue(foundation::TFormSkinDpiValue which, int value) override;

private:
    qv::TQvFormSkin* m_frame;
};

// ScaleFormSkinByDpi over a frame (nothing without one).
void ScaleFrameByDpi(qv::TQvFormSkin* frame);

} // namespace feedback
