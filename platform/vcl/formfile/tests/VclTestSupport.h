/*
 * Gives tests a form whose design text and C++ class meet by name: DescribeClass publishes the
 * fields and handlers, and kTestFormText refers to them by the same strings. SetUpVcl registers
 * the classes and creates the application object that both pumping functions dereference, so it,
 * or the same steps, has to come before them. The handlers count their calls in public integers,
 * which a test reads once messages have been dispatched.
 */
#pragma once
// Shared pieces of the class library's tests: the headless display, the classes registered,
// message pumping for a while, and a test form class with published fields and handlers.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <chrono>
#include <thread>

namespace vcltest {

using namespace vcl;

class TTestForm : public TForm {
    RTL_CLASS(TTestForm, TForm)
public:
    explicit TTestForm(rtl::TComponent* owner) : TForm(owner) {}
    // Each string here has to match the name used in kTestFormText, such as "object pnlTop" or
    // "OnClick = lblTitleClick". Rename a member, its string and the design text together.
    static void DescribeClass(rtl::TClassBuilder<TTestForm>& c)
    {
        c.Field(u"pnlTop", &TTestForm::pnlTop);
        c.Field(u"pnlClient", &TTestForm::pnlClient);
        c.Field(u"lblTitle", &TTestForm::lblTitle);
        c.Field(u"edtMail", &TTestForm::edtMail);
        c.Field(u"memBody", &TTestForm::memBody);
        c.Field(u"tmrClose", &TTestForm::tmrClose);
        c.Method<&TTestForm::FormCreate>(u"FormCreate");
        c.Method<&TTestForm::lblTitleClick>(u"lblTitleClick");
        c.Method<&TTestForm::tmrCloseTimer>(u"tmrCloseTimer");
    }
    void FormCreate(rtl::TObject*) { ++created; }
    void lblTitleClick(rtl::TObject*) { ++titleClicks; }
    void tmrCloseTimer(rtl::TObject*)
    {
        ++timerTicks;
        // Setting a modal result is what ends a modal showing, so a test that enables the timer
        // can have the form close itself.
        SetModalResult(mrOk);
    }

    TPanel* pnlTop = nullptr;
    TPanel* pnlClient = nullptr;
    TLabel* lblTitle = nullptr;
    TEdit* edtMail = nullptr;
    TMemo* memBody = nullptr;
    TTimer* tmrClose = nullptr;
    int created = 0, titleClicks = 0, timerTicks = 0;
};

inline backend::HeadlessBackend* Display() { return tsltest::HeadlessDisplay(); }

inline void SetUpVcl()
{
    // The display comes before InitForms, which creates the screen and application objects only
    // where they are still null; a second call therefore keeps the existing ones.
    tsltest::HeadlessDisplay();
    RegisterStandardClasses();
    RegisterEditClasses();
    rtl::RegisterClass<TTestForm>();
    InitForms();
}

// Dispatches messages for `ms` milliseconds (timers need the time to pass).
inline void PumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The body runs before the time is checked, so even PumpFor(0) dispatches what is queued once.
    do {
        Application->ProcessMessages();
        // The short sleep keeps the loop from spinning on the processor; the wait may overrun `ms`
        // by about one round.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

inline void Pump() { Application->ProcessMessages(); }

// The test form's design.
inline const char16_t* kTestFormText = uR"(object TestForm: TTestForm
  Left = 100
  Top = 50
  BorderStyle = bsNone
  Caption = 'Feedback ' + 'form'#33
  ClientHeight = 300
  ClientWidth = 400
  Color = clWhite
  Font.Height = -12
  Font.Name = 'Tahoma'
  Font.Style = [fsBold]
  Position = poDesigned
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 14
  object pnlTop: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 40
    Align = alTop
    Caption = 'top'
    Color = $00C0C0FF
    ParentFont = False
    Font.Height = -16
    TabOrder = 1
    object lblTitle: TLabel
      Left = 10
      Top = 8
      Width = 80
      Height = 20
      AutoSize = False
      Caption = 'Title '#169' 2026'
      Hint = 'The title|long part'
      ShowHint = True
      OnClick = lblTitleClick
    end
  end
  object pnlClient: TPanel
    Left = 0
    Top = 40
    Width = 400
    Height = 260
    Align = alClient
    BevelOuter = bvNone
    TabOrder = 0
    object edtMail: TEdit
      Left = 10
      Top = 10
      Width = 200
      Height = 24
      Anchors = [akLeft, akTop, akRight]
      MaxLength = 40
      TabOrder = 0
      TextHint = 'your e-mail'
    end
    object memBody: TMemo
      Left = 10
      Top = 44
      Width = 380
      Height = 150
      Anchors = [akLeft, akTop, akRight, akBottom]
      Lines.Strings = (
        'first line'
        'second line')
      TabOrder = 1
    end
  end
  object tmrClose: TTimer
    Enabled = False
    Interval = 30
    OnTimer = tmrCloseTimer
  end
end
)";

} // namespace vcltest
