/*
 * Installs the headless display for form tests and remembers it in one static pointer, so that
 * later calls can tell whether it is still the active one.
 */
#include "platform/vcl/testing/HeadlessForms.h"

#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/DisplayBackend.h"

namespace tsltest {

namespace {

backend::HeadlessBackend*& Installed()
{
    static backend::HeadlessBackend* display = nullptr;
    return display;
}

} // namespace

backend::HeadlessBackend* StartHeadlessForms()
{
    Installed() = backend::InstallHeadlessBackend();
    vcl::InitForms();
    return Installed();
}

backend::HeadlessBackend* HeadlessDisplay()
{
    // Another backend may have been installed since; the remembered pointer would then miss its
    // windows.
    if (!Installed() || win::GetDisplayBackend() != Installed()) Installed() = backend::InstallHeadlessBackend();
    return Installed();
}

} // namespace tsltest
