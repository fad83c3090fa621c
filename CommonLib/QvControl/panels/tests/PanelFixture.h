#pragma once
// Panel and image tests on the headless display, with the skin's rows in the control hook table
// and drawing into pictures keeping alpha, as at the skin library's start.

#include "CommonLib/QvControl/basecontrols/tests/Fixtures.h"
#include "CommonLib/QvControl/controlbase/ControlBase.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace paneltest {

class SkinnedTest : public bctest::BaseControlsTest {
protected:
    // Shows the form and paints every window now.
    static void Show(vcl::TForm& form)
    {
        form.Show();
        Flush(form);
    }
    // A control of class T on the form at (l, t, w, h).
    template <class T>
    static T* Place(vcl::TForm& form, int l, int t, int w, int h)
    {
        auto* c = new T(&form);
        c->SetParent(&form);
        c->SetBounds(l, t, w, h);
        return c;
    }
    static void Flush(vcl::TWinControl& c)
    {
        win::UpdateWindow(c.Handle());
        for (int i = 0; i < c.ControlCount(); ++i)
            if (auto* w = dynamic_cast<vcl::TWinControl*>(c.Controls(i)); w && w->HandleAllocated()) Flush(*w);
    }
};

// The pixel of the form's window at a client point, 0xRRGGBB.
inline uint32_t PixelOf(vcl::TForm& form, int x, int y)
{
    win::PixelImage img;
    if (!win::GetWindowPixels(form.Handle(), img)) return 0xDEADBEEFu;
    win::POINT o{};
    win::ClientToScreen(form.Handle(), &o);
    win::RECT wr;
    win::GetWindowRect(form.Handle(), &wr);
    x += o.x - wr.left;
    y += o.y - wr.top;
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0xDEADBEEFu;
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFFFFFF;
}

// Each channel within tolerance.
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 3)
{
    for (int s = 0; s < 24; s += 8) {
        const int a = int((got >> s) & 0xFF), b = int((want >> s) & 0xFF);
        if (a - b > tol || b - a > tol) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%06X is not near 0x%06X", unsigned(got), unsigned(want));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace paneltest
