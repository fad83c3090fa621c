#include "feedback/app/SkinPictures.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/graphics/Graphics.h"

namespace feedback {

bool LoadSkinPicture(vcl::TPicture* target, const rtl::String& name)
{
    if (!target) return false;
    try {
        qv::TResource::Load(*target, name);
        return target->Graphic() != nullptr;
    } catch (const rtl::Exception&) {
        return false;
    }
}

void SetControlSkinClass(vcl::TControl* control, const rtl::String& skinClass)
{
    qv::TQvSkinClass* skin = nullptr;
    if (qv::GetSkinObject(control, skin, {}) && skin) skin->SetSkinClass(skinClass);
}

} // namespace feedback
