#pragma once
// End-to-end tests of skinned forms under the test's X server ($DISPLAY names it, for the
// programs they start): the class library's forms with the picture library and the skin unit
// started as the program starts them, and messages pumped through the application.

#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/forms/LayerForm.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "platform/backend/x11/testing/X11Test.h"
#include "platform/vcl/forms/Forms.h"

namespace formstest {

class SkinUnitX11Test : public backend::testing::X11Test {
protected:
    SkinUnitX11Test() : X11Test("640x480x24", kInstallBackend | kSetDisplayVariable) {}
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        vcl::InitForms();
        qv::InitializeImageLibrary();
        qv::StartSkinUnit();
    }
    void TearDown() override
    {
        qv::StopSkinUnit();
        qv::StopFormSkinUnit();
        vcl::DoneForms();
        X11Test::TearDown();
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }
    void Screenshot(const char* name) { ASSERT_FALSE(SaveScreenshot(name, 0, 0, 640, 480).empty()); }
};

} // namespace formstest
