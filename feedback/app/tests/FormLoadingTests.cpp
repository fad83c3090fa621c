#include "feedback/app/FormLoading.h"

#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "feedback/app/Designs.h"
#include "feedback/app/tests/AppTestSupport.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace feedback;

namespace {

class BusyDialog : public apptest::FeedbackFormsTest {
protected:
    void SetUp() override { dialog = vcl::CreateForm<TFormLoading>(nullptr); }
    void TearDown() override { delete dialog; }

    // Shows the dialog; `during` runs on the first end check. Gives the milliseconds it was up.
    long long ShowFor(std::function<void()> during)
    {
        dialog->OnCheck = rtl::TNotifyEvent::FromCallable([this, during, first = true](rtl::TObject*) mutable {
            if (first) during();
            first = false;
            ++checks;
        });
        const auto start = std::chrono::steady_clock::now();
        dialog->ShowLoading(u"Sending feedback...");
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    TFormLoading* dialog = nullptr;
    int checks = 0;
};

} // namespace

TEST_F(BusyDialog, WorkEndedBeforeTheDialogStillClosesIt)
{
    // The owner's end check finds the work finished at once: the dialog closes on the first tick.
    const long long ms = ShowFor([this] { dialog->QvTimer_CheckEnd->SetEnabled(false); });
    EXPECT_EQ(checks, 1);
    EXPECT_LT(ms, 2000);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_FALSE(dialog->QvTimer_CheckEnd->Enabled());
    EXPECT_EQ(dialog->lb_Title->Caption(), u"Sending feedback...");
}

TEST_F(BusyDialog, TheUserCannotCloseIt)
{
    bool stayedUp = false;
    ShowFor([&] {
        // Alt+F4 and the window manager's close arrive as these; the dialog stays up until its
        // owner hides it.
        win::SendMessageW(dialog->Handle(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        win::SendMessageW(dialog->Handle(), win::WM_CLOSE, 0, 0);
        stayedUp = dialog->Visible() && dialog->FormState().Contains(vcl::fsModal);
        dialog->HideLoading();
    });
    EXPECT_TRUE(stayedUp);
    EXPECT_FALSE(dialog->Visible());
}

TEST_F(BusyDialog, HideLoadingTwiceIsHarmless)
{
    ShowFor([this] {
        dialog->HideLoading();
        dialog->HideLoading();
    });
    EXPECT_FALSE(dialog->Visible());
    dialog->HideLoading();
    EXPECT_FALSE(dialog->Visible());
}
