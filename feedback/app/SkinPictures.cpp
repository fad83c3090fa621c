/*
 * Turns a null target, an rtl::Exception from the loader or a picture left without a graphic into
 * a plain false.
 */
#include "feedback/app/SkinPictures.h"

#include "CommonLib/QvControl/resource/Resource.h"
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

} // namespace feedback
