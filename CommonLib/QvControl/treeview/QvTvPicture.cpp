#include "CommonLib/QvControl/treeview/QvTvPicture.h"

#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"

namespace qv {

TPicture::~TPicture() { FOwner = nullptr; }

void TPicture::LoadQvgByImgName(const rtl::String& ImgName) { qv::LoadQvgByImgName(*this, ImgName); }

void TPicture::Changed(rtl::TObject* Sender)
{
    vcl::TPicture::Changed(Sender);
    if (FOwner) FOwner->Refresh();
}

} // namespace qv
