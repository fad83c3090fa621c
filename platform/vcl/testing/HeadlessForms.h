#pragma once
// The start of tests on the headless display: each suite gets a new virtual screen (nothing of
// an earlier suite's windows, monitors or input carries over) and the class library's
// application and screen objects.

#include "platform/backend/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

namespace tsltest {

// Installs a new headless display in place of the one before, makes the application and screen
// objects if there are none yet, and gives the display.
backend::HeadlessBackend* StartHeadlessForms();

// The headless display the last StartHeadlessForms installed; a new one if there is none or
// another display has taken its place since.
backend::HeadlessBackend* HeadlessDisplay();

// A fixture whose every suite starts with StartHeadlessForms. A fixture that starts more
// declares its own SetUpTestSuite and calls this one first.
class HeadlessFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartHeadlessForms(); }
};

} // namespace tsltest
