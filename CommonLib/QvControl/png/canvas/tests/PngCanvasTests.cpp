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

TEST(PngCanvasRefDC, PooledPictureGetsItsDcStateBackWhenReleased)
{
    using namespace qv;
    FreePngScratchPool();
    TPngImage* first = TPngImage::CreateCacheDC32(10, 10);
    ASSERT_NE(PngCanvas(*first)->Handle(), nullptr);
    first->Free(); // back in the pool, DC alive
    TPngImage* again = TPngImage::CreateCacheDC32(10, 10);
    ASSERT_EQ(again, first);
    ASSERT_NE(again->RefSaveDC, 0); // the state was saved when it was handed out
    win::HDC dc = PngCanvas(*again)->Handle();
    win::IntersectClipRect(dc, 0, 0, 2, 2);
    win::RECT box{};
    win::GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 2);
    again->Free();
    EXPECT_EQ(again->RefSaveDC, 0);
    win::GetClipBox(dc, &box);
    EXPECT_GT(box.right, 2); // the user's clip is gone
    EXPECT_EQ(again->RefCount(), 1);
    FreePngScratchPool();
}

TEST(PngCanvasStretchDraw, WithOpacity)
{
    using namespace qv;
    TPngImagePtr src(TPngImage::CreateBlank(6, 8, 1, 1));
    *reinterpret_cast<uint32_t*>(src->GetScanline(0)) = 0xFFFFFFFFu;
    src->AlphaMode = TPngAlphaMode::pamPremultiplied;
    TPngImagePtr dst(TPngImage::CreateBlank(6, 8, 2, 2));
    PngCanvas(*dst)->StretchDraw(win::RECT{0, 0, 2, 2}, src.get(), 128);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(dst->GetScanline(1)), 0x80808080u);
    PngCanvas(*dst)->StretchDraw(win::RECT{0, 0, 2, 2}, nullptr, 128); // nothing without a graphic
}
