#pragma once
// The picture of the list/tree view's skin options: a class-library picture that also tells its
// view, so that a picture changed at run time repaints the view.

#include "platform/vcl/graphics/Graphics.h"

namespace qv {

class TQvTreeViewEx;

class TPicture : public vcl::TPicture {
    RTL_CLASS(TPicture, vcl::TPicture)
public:
    explicit TPicture(TQvTreeViewEx* AOwner) : FOwner(AOwner) {}
    ~TPicture() override;
    TQvTreeViewEx* Owner() const { return FOwner; }
    // The graphic becomes the QVG picture of that image name.
    void LoadQvgByImgName(const rtl::String& ImgName);
    // Takes a default the view generated itself; it stays marked as generated (and is not
    // streamed) until the picture changes again.
    void TakeGeneratedGraphic(vcl::TGraphic* Graphic);
    bool Generated() const { return FGenerated; }

protected:
    void Changed(rtl::TObject* Sender) override;

private:
    TQvTreeViewEx* FOwner;
    bool FGenerated = false;
    bool FTakingGenerated = false;
};

} // namespace qv
