/*
 * Refreshes the owning view whenever the picture changes, and remembers whether its graphic is a
 * generated default.
 */
#include "CommonLib/QvControl/treeview/QvTvPicture.h"

#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"

namespace qv {

TPicture::~TPicture() { FOwner = nullptr; }

void TPicture::LoadQvgByImgName(const rtl::String& ImgName) { qv::LoadQvgByImgName(*this, ImgName); }

void TPicture::TakeGeneratedGraphic(vcl::TGraphic* Graphic)
{
    // Keeps a Changed call during TakeGraphic from counting as an outside change; it is reset on a
    // throw too.
    FTakingGenerated = true;
    try {
        TakeGraphic(Graphic);
    } catch (...) {
        FTakingGenerated = false;
        throw;
    }
    FTakingGenerated = false;
    FGenerated = true;
}

void TPicture::Changed(rtl::TObject* Sender)
{
    if (!FTakingGenerated) FGenerated = false;
    vcl::TPicture::Changed(Sender);
    if (FOwner) FOwner->Refresh();
}

} // namespace qv
