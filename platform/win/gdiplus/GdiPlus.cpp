/*
 * Draws 32-bit bitmaps onto a DC's surface through an affine transform, with cairo doing the
 * sampling and blending. Bitmaps are turned to premultiplied form when they are made, because
 * cairo's ARGB32 format expects it. A Graphics keeps its modes and transform between calls; the
 * setters merely store them, so they must come before the DrawImage they are meant for. DrawImage
 * asks the DC anew for surface, origin and clip, and builds a cairo context that lives for that
 * one call.
 */
#include "platform/win/gdiplus/GdiPlus.h"

#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <cairo.h>

#include <cmath>

namespace win::gdiplus {

namespace {

// p * A * B in the row-vector convention: A first.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    const float* x = a.m;
    const float* y = b.m;
    // The third column (0, 0, 1) is implied, so b's offset is added to the last row alone. Order
    // matters: moving by (1, 2) and then doubling gives the offset (2, 4), doubling first gives
    // (1, 2).
    return Matrix(x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
                  x[2] * y[1] + x[3] * y[3], x[4] * y[0] + x[5] * y[2] + y[4], x[4] * y[1] + x[5] * y[3] + y[5]);
}

uint32_t premultiply(uint32_t p)
{
    const uint32_t a = p >> 24;
    if (a == 255) return p;
    // A fully transparent pixel loses its colour too, as premultiplied colour may not exceed
    // alpha.
    if (a == 0) return 0;
    // Adding 127 rounds to the nearest value: c = 255 with a = 128 gives 32767 / 255 = 128.
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
}

} // namespace

void Matrix::RotateAt(float Angle, float CenterX, float CenterY)
{
    const double r = double(Angle) * M_PI / 180.0;
    const float c = float(std::cos(r)), s = float(std::sin(r));
    // Move the centre to the origin, rotate, move back.
    Matrix rot(c, s, -s, c, 0, 0);
    Matrix to(1, 0, 0, 1, -CenterX, -CenterY), back(1, 0, 0, 1, CenterX, CenterY);
    *this = multiply(multiply(multiply(to, rot), back), *this);
}

void Matrix::Translate(float DX, float DY) { *this = multiply(Matrix(1, 0, 0, 1, DX, DY), *this); }

// Compares exactly, without tolerance: after RotateAt(360, 0, 0) a tiny sine remains and the
// answer is false.
bool Matrix::IsIdentity() const { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0; }

void Matrix::Map(float& x, float& y) const
{
    // Both results are computed before either is stored, because ny still needs the old x.
    const float nx = x * m[0] + y * m[2] + m[4];
    const float ny = x * m[1] + y * m[3] + m[5];
    x = nx;
    y = ny;
}

// Negative sizes become 0. The pixel count uses the clamped members, which works because they are
// declared before m_pixels.
Bitmap::Bitmap(int Width, int Height)
    : m_width(std::max(Width, 0)), m_height(std::max(Height, 0)), m_pixels(size_t(m_width) * size_t(m_height), 0)
{
}

std::unique_ptr<Bitmap> Bitmap::FromPixels(const uint32_t* Pixels, int Width, int Height, int Stride, bool Premultiplied)
{
    // Stride is in bytes. The last test also turns away negative strides, so bottom-up input is
    // refused.
    if (!Pixels || Width <= 0 || Height <= 0 || Stride < Width * 4) return nullptr;
    auto b = std::make_unique<Bitmap>(Width, Height);
    for (int y = 0; y < Height; ++y) {
        // Steps in bytes rather than pixels, since source rows may carry padding; the bitmap's own
        // rows have none.
        const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(Pixels) + size_t(y) * size_t(Stride));
        uint32_t* dst = b->Row(y);
        for (int x = 0; x < Width; ++x) dst[x] = Premultiplied ? src[x] : premultiply(src[x]);
    }
    return b;
}

Graphics::Graphics(HDC DC) : m_dc(DC)
{
    SurfaceInfo info;
    m_valid = DC && GetDCSurface(DC, info) && info.bitCount == 32 && info.scan0;
}

Graphics::~Graphics() = default;

Status Graphics::SetSmoothingMode(SmoothingMode Mode)
{
    m_smoothing = Mode;
    return Status::Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode Mode)
{
    m_interpolation = Mode;
    return Status::Ok;
}

Status Graphics::SetCompositingQuality(CompositingQuality Quality)
{
    m_compositing = Quality;
    return Status::Ok;
}

Status Graphics::SetTransform(const Matrix& M)
{
    m_transform = M;
    return Status::Ok;
}

Status Graphics::ResetTransform()
{
    m_transform = Matrix();
    return Status::Ok;
}

Status Graphics::DrawImage(const Bitmap* Image, float X, float Y, float Width, float Height)
{
    // Negative sizes are refused rather than mirrored, and a zero size would give cairo a scale
    // that cannot be inverted.
    if (!Image || Image->Width() == 0 || Image->Height() == 0 || Width <= 0 || Height <= 0) return Status::InvalidParameter;
    SurfaceInfo info;
    if (!m_valid || !GetDCSurface(m_dc, info) || info.bitCount != 32 || info.pitch <= 0) return Status::WrongState;

    // Logical units to the surface: the DC's window and viewport origins; drawing stays inside
    // its clip box.
    POINT org{0, 0};
    if (!LPtoDP(m_dc, &org, 1)) org = POINT{0, 0};
    RECT clip{};
    const int clipType = GetClipBox(m_dc, &clip);
    // With nothing visible there is nothing to draw, which counts as success.
    if (clipType == NULLREGION || clipType == ERROR) return Status::Ok;
    POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
    LPtoDP(m_dc, corners, 2);

    cairo_surface_t* target = cairo_image_surface_create_for_data(info.scan0, CAIRO_FORMAT_ARGB32, info.width,
                                                                  info.height, info.pitch);
    // The cast removes const for cairo's signature only; the bitmap serves as a source and is not
    // written. Its rows are tightly packed, hence Width * 4.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(Image->Row(0))), CAIRO_FORMAT_ARGB32, Image->Width(),
        Image->Height(), Image->Width() * 4);
    cairo_t* cr = cairo_create(target);
    // The clip is set while the context still has device coordinates. After the transform below,
    // the box would be moved and turned along with the image.
    cairo_rectangle(cr, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    cairo_clip(cr);
    // Each later cairo transform applies earlier to a point: image pixels are scaled, moved by (X,
    // Y), sent through the world transform, then moved by the origin. With origin (10, 5) and a 4
    // x 4 image drawn at (2, 2, 8, 8), its corner (4, 4) goes to (8, 8), (10, 10) and (20, 15).
    cairo_translate(cr, org.x, org.y);
    const float* t = m_transform.m;
    cairo_matrix_t world;
    cairo_matrix_init(&world, t[0], t[1], t[2], t[3], t[4], t[5]);
    cairo_transform(cr, &world);
    cairo_set_antialias(cr, m_smoothing == SmoothingModeAntiAlias || m_smoothing == SmoothingModeHighQuality
                                ? CAIRO_ANTIALIAS_GOOD
                                : CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, X, Y);
    cairo_scale(cr, double(Width) / Image->Width(), double(Height) / Image->Height());
    // Comes after the scale because cairo fixes the source to the coordinates in force at this
    // call. It also installs a new pattern, so filter and extend must be set afterwards.
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_filter_t filter = CAIRO_FILTER_BILINEAR;
    switch (m_interpolation) {
    case InterpolationModeNearestNeighbor: filter = CAIRO_FILTER_NEAREST; break;
    case InterpolationModeHighQuality:
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeBicubic: filter = CAIRO_FILTER_BEST; break;
    default: break;
    }
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Repeats the border pixels outward. Otherwise smooth filters would mix in transparency at the
    // edges of a scaled image.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, Image->Width(), Image->Height());
    cairo_fill(cr);
    cairo_destroy(cr);
    // Completes pending drawing in the DC's own memory before others read it.
    cairo_surface_flush(target);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    return Status::Ok;
}

} // namespace win::gdiplus
