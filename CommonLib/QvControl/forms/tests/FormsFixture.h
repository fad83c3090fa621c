#pragma once
// The headless display with the skin unit started, shared by the forms tests.

#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/forms/FormShadow.h"
#include "CommonLib/QvControl/forms/LayerForm.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

namespace formstest {

inline backend::HeadlessBackend* Display() { return tsltest::HeadlessDisplay(); }

class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        qv::InitializeImageLibrary(); // skin colours, alpha-keeping fills and lines, as in the program
    }
    void SetUp() override
    {
        Display()->SetMonitors({win::MonitorDesc{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 96, u"\\\\.\\DISPLAY1"}});
        Display()->SetCompositionEnabled(true);
        qv::StartSkinUnit();
    }
    void TearDown() override
    {
        qv::StopSkinUnit();
        qv::StopFormSkinUnit();
    }
};

// The window's pixel at (x, y) as shown (premultiplied 0xAARRGGBB).
inline uint32_t PixelAt(win::HWND h, int x, int y)
{
    win::PixelImage img;
    if (!win::GetWindowPixels(h, img) || x < 0 || y < 0 || x >= img.width || y >= img.height) return 0xDEADBEEF;
    return img.At(x, y);
}

inline win::RECT WindowRect(win::HWND h)
{
    win::RECT r{};
    win::GetWindowRect(h, &r);
    return r;
}

} // namespace formstest
