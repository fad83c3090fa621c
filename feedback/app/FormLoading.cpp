/*
 * Keeps a modal busy window open until a polled check ends it. ShowLoading starts the pointer and
 * the timer, then blocks in ShowModal. Each tick calls OnCheck, and a handler that disables the
 * timer makes that same tick call HideLoading. FormCloseQuery refuses to close until HideLoading
 * has set m_closing. FormCreate has to run before ShowLoading, which uses the pointer made there
 * without testing it.
 */
#include "feedback/app/FormLoading.h"

#include "CommonLib/QvControl/busypointer/RotatePointer.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "foundation/formscale/FormScale.h"
#include "feedback/app/SkinPictures.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

namespace feedback {

TFormLoading::TFormLoading(rtl::TComponent* AOwner) : vcl::TForm(AOwner) {}

TFormLoading::~TFormLoading()
{
    // The pointer was given PaintBox1 and img_Loading's picture, so it goes before the base
    // destructor frees the form's components. It is null if FormCreate never ran.
    if (fPainter) fPainter->StopTimer();
    fPainter.reset();
}

void TFormLoading::DescribeClass(rtl::TClassBuilder<TFormLoading>& c)
{
    c.Field(u"img_Loading", &TFormLoading::img_Loading).Stored(false);
    c.Field(u"lb_Title", &TFormLoading::lb_Title).Stored(false);
    c.Field(u"PaintBox1", &TFormLoading::PaintBox1).Stored(false);
    c.Field(u"QvTimer_CheckEnd", &TFormLoading::QvTimer_CheckEnd).Stored(false);
    c.Field(u"QvFormSkin", &TFormLoading::QvFormSkin).Stored(false);
    c.Method<&TFormLoading::FormCreate>(u"FormCreate");
    c.Method<&TFormLoading::FormShow>(u"FormShow");
    c.Method<&TFormLoading::FormCloseQuery>(u"FormCloseQuery");
    c.Method<&TFormLoading::QvTimer_CheckEndTimer>(u"QvTimer_CheckEndTimer");
}

void SetRoundedRegion(vcl::TCustomForm* form, int ellipse)
{
    const win::HRGN region = win::CreateRoundRectRgn(0, 0, form->Width() + 1, form->Height() + 1, ellipse, ellipse);
    // Once this succeeds the system owns the region, so it is not deleted here.
    if (region) win::SetWindowRgn(form->Handle(), region, win::TRUE);
}

void CenterFormOver(vcl::TCustomForm* form, const win::RECT& other)
{
    // A form 300 wide over a rectangle at left 100 and 801 wide lands at 100 + 501 / 2 = 350.
    form->SetBounds(other.left + (other.Width() - form->Width()) / 2, other.top + (other.Height() - form->Height()) / 2,
                    form->Width(), form->Height());
}

void TFormLoading::FormCreate(rtl::TObject*)
{
    foundation::ScaleFormByDpi(static_cast<vcl::TWinControl*>(this));
    // The form's size is scaled by now: the region takes it as it is (scaling it again would
    // leave a region twice the window's size).
    SetRoundedRegion(this, int(foundation::GetDpiScale() * 16));
    LoadSkinPicture(img_Loading->Picture(), u"images/icon_loading.png");
    LoadSkinPicture(QvFormSkin->PicShadow(), u"images/bg_win_main.png");
    SetColor(qv::TResource::GetColor(u"form.cl_tip_bg", Color(), true));
    fPainter = std::make_unique<qv::TRotatePointer>(PaintBox1, img_Loading->Picture());
    if (foundation::IsDpiScaled()) foundation::ScaleFormSkinByDpi(QvFormSkin);
}

void TFormLoading::FormShow(rtl::TObject*)
{
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_SHOWWINDOW);
    if (vcl::TCustomForm* main = vcl::Application->MainForm(); main && main != this)
        CenterFormOver(this, win::RECT{main->Left(), main->Top(), main->Left() + main->Width(), main->Top() + main->Height()});
}

void TFormLoading::FormCloseQuery(rtl::TObject*, bool& CanClose)
{
    // Alt+F4 and the window manager's close do nothing: only HideLoading closes the dialog.
    CanClose = m_closing;
}

void TFormLoading::ShowLoading(const rtl::String& a_title)
{
    lb_Title->SetCaption(a_title);
    fPainter->StartTimer(true, true);
    QvTimer_CheckEnd->SetEnabled(true);
    // Cleared on each show, so that a dialog used again refuses closing as it did at first. It has
    // to precede ShowModal, which returns only after the close.
    m_closing = false;
    ShowModal();
}

void TFormLoading::HideLoading()
{
    Hide();
    if (fPainter) fPainter->StopTimer();
    QvTimer_CheckEnd->SetEnabled(false);
    // Set before the modal result, because ending the modal loop asks FormCloseQuery, which would
    // otherwise refuse.
    m_closing = true;
    if (FormState().Contains(vcl::fsModal)) SetModalResult(vcl::mrClose);
}

void TFormLoading::QvTimer_CheckEndTimer(rtl::TObject* Sender)
{
    if (OnCheck) OnCheck(Sender);
    // The handler's answer is read back from the timer. Without a handler the timer stays on and
    // the dialog stays open.
    if (!QvTimer_CheckEnd->Enabled()) HideLoading();
}

} // namespace feedback
