#pragma once
// A fixture for controls that open windows of their own (drop-downs, menus): a borderless form
// on a one-monitor headless screen with an edit at its lower left holding the focus.

#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

namespace tsltest {

class FocusedFormTest : public HeadlessFormsTest {
protected:
    // The screen of screenW x screenH (a task bar of 40 pixels at the bottom), and a borderless
    // form of w x h at (100, 100) on it, not shown yet.
    void NewForm(int screenW, int screenH, int w, int h)
    {
        HeadlessDisplay()->SetMonitors({win::MonitorDesc{win::RECT{0, 0, screenW, screenH}, win::RECT{0, 0, screenW, screenH - 40}, true}});
        form = new vcl::TForm(vcl::Application);
        form->SetBorderStyle(vcl::bsNone);
        form->SetBounds(100, 100, w, h);
    }
    // Shows the form with the edit, 40 pixels above its bottom, focused.
    void ShowWithFocusedEdit()
    {
        edit = new vcl::TEdit(form);
        edit->SetParent(form);
        edit->SetBounds(10, form->Height() - 40, 200, 24);
        form->Show();
        edit->SetFocus();
        Pump();
    }
    void TearDown() override
    {
        delete form;
        Pump();
    }
    static void Pump()
    {
        for (int i = 0; i < 5; ++i) vcl::Application->ProcessMessages();
    }
    vcl::TForm* form = nullptr;
    vcl::TEdit* edit = nullptr;
};

} // namespace tsltest
