#pragma once
// The busy dialog: a small borderless, skinned, topmost window with a turning pointer and one
// line of text that covers the feedback window while a send runs. It closes when its owner asks
// (HideLoading) or when its end check, asked every 300 ms, switches the check off; the user
// cannot close it.

#include "platform/vcl/forms/Forms.h"

#include <memory>

namespace vcl {
class TPaintBox;
}
namespace qv {
class TQvImage;
class TQvLabel;
class TQvTimer;
class TQvFormSkin;
class TRotatePointer;
} // namespace qv

namespace feedback {

class TFormLoading : public vcl::TForm {
    RTL_CLASS(TFormLoading, vcl::TForm)
public:
    explicit TFormLoading(rtl::TComponent* AOwner);
    ~TFormLoading() override;
    static void DescribeClass(rtl::TClassBuilder<TFormLoading>& c);

    // Shows a_title, starts the pointer and the end check, and shows the dialog modally: returns
    // when it has closed.
    void ShowLoading(const rtl::String& a_title);
    // Hides the dialog, stops the pointer and the end check, and ends a running modal loop.
    // Harmless when the dialog is hidden already.
    void HideLoading();
    // Asked on every tick of the end check (the timer as sender); switching the timer off closes
    // the dialog.
    rtl::TNotifyEvent OnCheck;

    // The design's components.
    qv::TQvImage* img_Loading = nullptr;
    qv::TQvLabel* lb_Title = nullptr;
    vcl::TPaintBox* PaintBox1 = nullptr;
    qv::TQvTimer* QvTimer_CheckEnd = nullptr;
    qv::TQvFormSkin* QvFormSkin = nullptr;

    // The design's event handlers.
    void FormCreate(rtl::TObject* Sender);
    void FormShow(rtl::TObject* Sender);
    void FormCloseQuery(rtl::TObject* Sender, bool& CanClose);
    void QvTimer_CheckEndTimer(rtl::TObject* Sender);

private:
    std::unique_ptr<qv::TRotatePointer> fPainter;
    bool m_closing = false;
};

// The region of a borderless dialog: a rounded rectangle over the form's size (which is scaled
// already), one pixel wider and higher as the region's corners take it.
void SetRoundedRegion(vcl::TCustomForm* form, int ellipse);
// Centres the form over another rectangle (halves rounded towards zero).
void CenterFormOver(vcl::TCustomForm* form, const win::RECT& other);

} // namespace feedback
