#pragma once
// The fixture skin of the hint tests: a background with a soft shadow edge and arrow pictures.

#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include <algorithm>
#include <cstdlib>

namespace hinttest {

using qv::TPngImage;

// A picture of w x h from a function of (x, y) giving 0xAARRGGBB.
template<class F> TPngImage* MakePng(int w, int h, F f)
{
    TPngImage* png = TPngImage::CreateARGB32(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = f(x, y);
            png->SetPixels(x, y, vcl::TColor(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)));
            if (uint8_t* alpha = png->GetAlphaScanline(y)) alpha[x] = uint8_t(argb >> 24);
        }
    return png;
}

// A background with a soft shadow edge of 8 pixels around a white body with a grey border.
inline TPngImage* BackgroundPng()
{
    const int n = 48, edge = 8;
    return MakePng(n, n, [&](int x, int y) -> uint32_t {
        const int d = std::min(std::min(x, y), std::min(n - 1 - x, n - 1 - y));
        if (d < edge) return uint32_t(10 + d * 8) << 24;
        if (d == edge) return 0xFF909090u;
        return 0xFFFFFFFFu;
    });
}

// An arrow pointing up (or down), 14 x 8.
inline TPngImage* ArrowPng(bool up)
{
    return MakePng(14, 8, [up](int x, int y) -> uint32_t {
        const int row = up ? y : 7 - y;
        return std::abs(x - 7) <= row ? 0xFFFFFFFFu : 0u;
    });
}

inline void SetPicture(vcl::TPicture* p, TPngImage* png)
{
    p->SetGraphic(png);
    png->Free();
}

// The fixture skin on a hint: background with a 16-pixel nine-slice and an 8-pixel shadow, arrows.
inline void UseFixtureSkin(qv::TQvSkinHint* hint)
{
    SetPicture(hint->BackgroundImage(), BackgroundPng());
    hint->BackgroundOption()->SetValue(16, 16, 16, 16);
    hint->BackgroundOption()->ShadowFrameLeft = hint->BackgroundOption()->ShadowFrameTop = 8;
    hint->BackgroundOption()->ShadowFrameRight = hint->BackgroundOption()->ShadowFrameBottom = 8;
    SetPicture(hint->ArrowImageUp(), ArrowPng(true));
    SetPicture(hint->ArrowImageDown(), ArrowPng(false));
}

} // namespace hinttest
