#pragma once
// A small stand-in of the platform's anti-aliased drawing library, as far as the skinned controls
// draw with it: 32-bit ARGB bitmaps (kept premultiplied), a graphics object over a DC's 32-bit
// surface with its smoothing, interpolation and compositing modes, a world transform (rotation
// about a point, translation) and DrawImage into a destination rectangle. Drawing keeps to the
// DC's viewport origin and clip box. Drawn with cairo.
//
// Main thread, like the drawing layer.

#include "platform/win/gdi/GdiTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace win::gdiplus {

enum class Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, WrongState = 8 };

// The library's numbers for the modes (the same values as the platform's enumerations).
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2,
                     SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum InterpolationMode { InterpolationModeDefault = 0, InterpolationModeLowQuality = 1,
                         InterpolationModeHighQuality = 2, InterpolationModeBilinear = 3,
                         InterpolationModeBicubic = 4, InterpolationModeNearestNeighbor = 5,
                         InterpolationModeHighQualityBilinear = 6, InterpolationModeHighQualityBicubic = 7 };
enum CompositingQuality { CompositingQualityDefault = 0, CompositingQualityHighSpeed = 1,
                          CompositingQualityHighQuality = 2, CompositingQualityGammaCorrected = 3,
                          CompositingQualityAssumeLinear = 4 };

// A 2-D affine matrix (x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy).
class Matrix {
public:
    Matrix() = default;
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy) : m{m11, m12, m21, m22, dx, dy} {}
    // Rotation by Angle degrees (clockwise on screen, y pointing down) about Center, and a
    // translation; both come before what the matrix already does (the library's default order).
    void RotateAt(float Angle, float CenterX, float CenterY);
    void Translate(float DX, float DY);
    bool IsIdentity() const;
    void Map(float& x, float& y) const;
    float m[6] = {1, 0, 0, 1, 0, 0};
};

// 32-bit ARGB pixels, premultiplied, rows top-down.
class Bitmap {
public:
    Bitmap(int Width, int Height);
    // From B, G, R, A pixels with straight alpha (Premultiplied false) or premultiplied ones.
    static std::unique_ptr<Bitmap> FromPixels(const uint32_t* Pixels, int Width, int Height, int Stride,
                                              bool Premultiplied);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t* Row(int y) { return m_pixels.data() + size_t(y) * size_t(m_width); }
    const uint32_t* Row(int y) const { return m_pixels.data() + size_t(y) * size_t(m_width); }

private:
    int m_width, m_height;
    std::vector<uint32_t> m_pixels;
};

class Graphics {
public:
    // Over the surface of a 32-bit DC; Valid() is false for other DCs (drawing then fails).
    explicit Graphics(HDC DC);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    bool Valid() const { return m_valid; }

    Status SetSmoothingMode(SmoothingMode Mode);
    Status SetInterpolationMode(InterpolationMode Mode);
    Status SetCompositingQuality(CompositingQuality Quality);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    CompositingQuality GetCompositingQuality() const { return m_compositing; }
    Status SetTransform(const Matrix& M);
    Status ResetTransform();
    const Matrix& Transform() const { return m_transform; }
    // The bitmap scaled into (X, Y, Width, Height) in logical units, through the transform,
    // composited over what is there.
    Status DrawImage(const Bitmap* Image, float X, float Y, float Width, float Height);

private:
    HDC m_dc;
    bool m_valid = false;
    SmoothingMode m_smoothing = SmoothingModeDefault;
    InterpolationMode m_interpolation = InterpolationModeDefault;
    CompositingQuality m_compositing = CompositingQualityDefault;
    Matrix m_transform;
};

} // namespace win::gdiplus
