#pragma once
// The start of tests on the headless display: each suite gets a new virtual screen (nothing of
// an earlier suite's windows, monitors or input carries over) and the class library's
// application and screen objects. Header only: a test target that links the headless backend
// and the forms has all it needs.

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/DisplayBackend.h"

#include <gtest/gtest.h>

namespace tsltest {

namespace detail {
inline backend::HeadlessBackend*& InstalledDisplay()
{
    static backend::HeadlessBackend* display = nullptr;
    return display;
}
} // namespace detail

// Installs a new headless display in place of the one before, makes the application and screen
// objects if there are none yet, and gives the display.
inline backend::HeadlessBackend* StartHeadlessForms()
{
    detail::InstalledDisplay() = backend::InstallHeadlessBackend();
    vcl::InitForms();
    return detail::InstalledDisplay();
}

// The headless display the last StartHeadlessForms installed; a new one if there is none or
// another display has taken its place since.
inline backend::HeadlessBackend* HeadlessDisplay()
{
    backend::HeadlessBackend*& display = detail::InstalledDisplay();
    if (!display || win::GetDisplayBackend() != display) display = backend::InstallHeadlessBackend();
    return display;
}

// A fixture whose every suite starts with StartHeadlessForms. A fixture that starts more
// declares its own SetUpTestSuite and calls this one first.
class HeadlessFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartHeadlessForms(); }
};

} // namespace tsltest
