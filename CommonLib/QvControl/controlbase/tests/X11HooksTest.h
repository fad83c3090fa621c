#pragma once
// End-to-end tests of skinned controls under the test's X server: the class library's forms with
// the skin's drawing and class-library hooks in place, as the program has them, and messages
// pumped through the application.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "platform/backend/x11/testing/X11Test.h"
#include "platform/vcl/forms/Forms.h"

namespace cbtest {

class X11HooksTest : public backend::testing::X11Test {
protected:
    using X11Test::X11Test;
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        vcl::InitForms();
        qv::InstallApiHooks();
        qv::InstallVclHooks();
    }
    void TearDown() override
    {
        if (m_view) {
            qv::RemoveVclHooks();
            qv::RemoveApiHooks();
            vcl::DoneForms();
        }
        X11Test::TearDown();
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }
    // The pointer to a point of the screen, then the messages of the next 80 ms.
    void Move(win::POINT p)
    {
        Input().Move(p.x, p.y);
        Pump(80);
    }
    // A left click at a point, then the messages of the next settleMs.
    void Click(win::POINT p, int settleMs)
    {
        Move(p);
        Input().Click(p.x, p.y);
        Pump(settleMs);
    }
};

} // namespace cbtest
