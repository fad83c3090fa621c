/*
 * Checks the message form from outside: the tests fill its public fields, show it, then read
 * captions, positions and results back from its controls. The fixture gives each test a new form
 * in `box` and deletes whatever form `box` holds at the end. Layout is checked on a form shown
 * without a modal loop; results need ShowModal, so a timer acts on the form while that call is
 * still waiting. Fields are set before the form is shown, since the checks read what showing made
 * of them.
 */
#include "feedback/app/FormPublicMsg.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "feedback/app/Designs.h"
#include "feedback/app/tests/AppTestSupport.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

using namespace feedback;

namespace {

class MessageBox : public apptest::FeedbackFormsTest {
protected:
    void SetUp() override { box = vcl::CreateForm<Tfrm_PublicMsg>(nullptr); }
    void TearDown() override { delete box; }

    // Shows the box modally; `during` runs once it is up (from a posted message).
    void ShowModalWith(std::function<void()> during)
    {
        // The timer is created with the box as its owner, so the test does not delete it itself.
        auto* ticker = new qv::TQvTimer(box);
        ticker->SetInterval(20);
        ticker->SetOnTimer(rtl::TNotifyEvent::FromCallable([ticker, during](rtl::TObject*) {
            // Switched off before `during` runs, so that a message loop inside `during` cannot
            // start it a second time 20 ms later.
            ticker->SetEnabled(false);
            during();
        }));
        // Has to come before ShowModal, which returns once the box is closed. `during` must
        // therefore close the box, or the test hangs.
        ticker->SetEnabled(true);
        box->ShowModal();
    }

    Tfrm_PublicMsg* box = nullptr;
};

} // namespace

TEST_F(MessageBox, OneMessageBesideTheIconAndOneButtonSizedToItsCaption)
{
    box->MsgText = u"Thanks for your feedback. We will respond as soon as possible.";
    box->ButtonOk = u"OK";
    box->IconType = itOK;
    box->Show();
    // With MsgSubText left unset the single message goes to the sub-text label, and the main label
    // stays empty.
    EXPECT_EQ(box->lbl_MsgText->Caption(), u"");
    EXPECT_EQ(box->lbl_MsgSubText->Caption(), box->MsgText);
    EXPECT_EQ(box->lbl_MsgSubText->Top(), box->imgNote_Icon->Top());
    EXPECT_EQ(box->lbl_MsgSubText->Layout(), vcl::tlCenter);
    EXPECT_EQ(box->imgNote_Icon->ImageIndex(), int(itOK));
    EXPECT_TRUE(box->btn_OK->Visible());
    EXPECT_FALSE(box->btn_Cancle->Visible());
    EXPECT_FALSE(box->btn_Check->Visible());
    EXPECT_GE(box->btn_OK->Width(), 100);
    EXPECT_LE(box->btn_OK->Width(), 300);
    // The right edge is fixed and the width grows to the left: a button 100 wide starts at 372,
    // one 300 wide at 172.
    EXPECT_EQ(box->btn_OK->Left() + box->btn_OK->Width(), 472); // still against the right side
    EXPECT_EQ(box->ClientHeight(), box->lbl_MsgSubText->Top() + box->lbl_MsgSubText->Height() + 115);
    EXPECT_EQ(box->lbl_Title->Caption(), u"Vexa Tessaly");
    box->Hide();
}

TEST_F(MessageBox, MainTextAndSubTextStackUnderEachOther)
{
    box->MsgText = u"Failed";
    box->MsgSubText = u"Please try again later.";
    box->ButtonOk = u"OK";
    box->ButtonCancle = u"Cancel";
    box->ButtonCheckBox = u"Don't show again";
    box->Show();
    EXPECT_EQ(box->lbl_MsgText->Caption(), u"Failed");
    EXPECT_EQ(box->lbl_MsgSubText->Top(), box->lbl_MsgText->Top() + box->lbl_MsgText->Height() + 8);
    EXPECT_TRUE(box->btn_Cancle->Visible());
    EXPECT_TRUE(box->btn_Check->Visible());
    // A caption as short as this one gets the minimum width of 100.
    EXPECT_EQ(box->btn_OK->Width(), 100);
    box->Hide();
}

TEST_F(MessageBox, ResultsByTheWayItWasLeft)
{
    box->ButtonOk = u"OK";
    box->ButtonCheckBox = u"Don't show again";
    int yes = 0;
    box->OnMsgCloseYes = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++yes; });
    ShowModalWith([&] {
        // Ticked before the click, because the click ends the modal loop and CheckboxResult is
        // read after it.
        box->btn_Check->SetChecked(true);
        box->btn_OKClick(box->btn_OK);
    });
    EXPECT_EQ(box->MsgResult, mcrOk);
    EXPECT_TRUE(box->CheckboxResult);
    EXPECT_EQ(yes, 1);

    // The close button and Alt+F4 (the window's close) leave the result at "cancel".
    for (int way = 0; way < 2; ++way) {
        // The form is replaced so that the result of the previous way out cannot carry over;
        // TearDown deletes the last one.
        delete box;
        box = vcl::CreateForm<Tfrm_PublicMsg>(nullptr);
        box->ButtonOk = u"OK";
        ShowModalWith([&] {
            if (way == 0) box->btn_CloseClick(box->btn_Close);
            else win::SendMessageW(box->Handle(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        });
        EXPECT_EQ(box->MsgResult, mcrCancle) << way;
        EXPECT_FALSE(box->CheckboxResult);
    }
}

TEST_F(MessageBox, KeptOnTheDesktopFortyPixelsAboveItsBottom)
{
    const win::RECT desktop = vcl::Screen->DesktopRect();
    vcl::TForm* owner = vcl::CreateForm<vcl::TForm>(nullptr);
    // On a desktop whose bottom is 1080 the owner starts at 960, so a box 200 high has to move up
    // to 840.
    owner->SetBounds(desktop.left + 100, desktop.bottom - 120, 600, 200); // near the lower edge
    box->RePos(owner);
    EXPECT_EQ(box->Top(), desktop.bottom - box->Height() - 40);
    // Centred across the owner: a box 500 wide starts 50 to the right of the owner's left edge.
    EXPECT_EQ(box->Left(), desktop.left + 100 + (600 - box->Width()) / 2);
    owner->SetBounds(desktop.left - 500, desktop.top - 300, 300, 100); // beyond the top left
    box->RePos(owner);
    EXPECT_EQ(box->Left(), desktop.left);
    EXPECT_EQ(box->Top(), desktop.top);
    box->RePos(nullptr); // nothing happens
    EXPECT_EQ(box->Left(), desktop.left);
    delete owner;
}
