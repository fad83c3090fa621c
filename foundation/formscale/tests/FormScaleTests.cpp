// Double-size scaling of a form skin and a form through the adapters.

#include "foundation/formscale/FormScale.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

// The flag is shared by the whole process, so both states are tested here in turn, each with a new
// form and skin.
TEST(FormScale, SkinValuesAndFormSizeDoubleOnlyWithTheFlag)
{
    tsltest::StartHeadlessForms();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "scaled" : "not scaled");
        foundation::SetDpiScaled(on);
        vcl::TForm form(nullptr);
        // Without a border the client area is as wide as the bounds, so ClientWidth can be
        // compared with 200 directly.
        form.SetBorderStyle(vcl::bsNone);
        form.SetBounds(0, 0, 200, 100);
        qv::TQvFormSkin skin(&form);
        // Unequal sizes reveal a width and height that were swapped.
        skin.EllipseSize()->SetSize(6, 3);
        skin.PicShadowOption()->SetValue(5, 5, 5, 5);
        for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 5);
        int changes = 0;
        // Attached after the first margins are set, so those four calls are not counted.
        skin.ShadowFrame()->OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
        foundation::ScaleFormSkinByDpi(&skin);
        foundation::ScaleFormByDpi(&form);
        const int k = on ? 2 : 1;
        EXPECT_EQ(skin.EllipseSize()->Width(), 6 * k);
        EXPECT_EQ(skin.EllipseSize()->Height(), 3 * k);
        EXPECT_EQ(skin.PicShadowOption()->Left(), 5 * k);
        EXPECT_EQ(skin.PicShadowOption()->Bottom(), 5 * k);
        EXPECT_EQ(skin.ShadowFrame()->Left(), 5 * k);
        EXPECT_EQ(skin.ShadowFrame()->Top(), 5 * k);
        EXPECT_EQ(changes, on ? 4 : 0); // each margin through its own setter
        EXPECT_EQ(form.ClientWidth(), 200 * k);
    }
    // Switched off again so that later tests in this process start unscaled.
    foundation::SetDpiScaled(false);
}
