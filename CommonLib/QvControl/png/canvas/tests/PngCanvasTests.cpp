// A picture's canvas draws into the picture's own pixels, and the picture survives its DC going.
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(PngCanvas, GdiDrawingLandsInThePicturePixels)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 8, 6);
    TPngImageCanvas* canvas = PngCanvas(*png);
    ASSERT_NE(canvas, nullptr);
    canvas->Brush()->SetColor(vcl::TColor(0x0000FF)); // red
    canvas->FillRect(win::RECT{2, 1, 5, 3});
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);
    EXPECT_FALSE(png->Header()->MemImageData);
    EXPECT_EQ(uint32_t(png->GetPixels(3, 2)) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)) & 0xFFFFFF, 0u);

    // Resizing gives the DC up; the pixels stay and the canvas makes a new DC on its next use.
    png->Resize(10, 6);
    EXPECT_TRUE(png->Header()->MemImageData);
    EXPECT_EQ(uint32_t(png->GetPixels(3, 2)) & 0xFFFFFF, 0x0000FFu);
    canvas->FillRect(win::RECT{8, 0, 10, 1});
    EXPECT_EQ(uint32_t(png->GetPixels(9, 0)) & 0xFFFFFF, 0x0000FFu);

    // A copy shares nothing with DC-held pixels and is saved like any picture.
    TPngImagePtr copy(new TPngImage());
    copy->Assign(*png);
    EXPECT_EQ(uint32_t(copy->GetPixels(9, 0)) & 0xFFFFFF, 0x0000FFu);
    auto back = copy->SaveToBytes();
    TPngImagePtr reread(new TPngImage());
    reread->LoadFromBytes(back.data(), back.size());
    EXPECT_EQ(uint32_t(reread->GetPixels(3, 2)) & 0xFFFFFF, 0x0000FFu);
}
