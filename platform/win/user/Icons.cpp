// Icons: a mask and a colour bitmap kept as private copies, drawn blended or through the mask.

#include "platform/win/user/WinUser.h"

#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/DisplayBackend.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace win {

// A handle is the address of this object and counts as valid while it sits in Icons(). Both
// bitmaps belong to the object: CreateIconIndirect fills it with copies, GetIconInfo hands out
// further copies and DestroyIcon deletes them. A null hbmColor marks a monochrome icon, whose mask
// then holds two pictures of equal height, the AND half above the XOR half.
struct IconObject {
    ICONINFO info;
};

namespace {

std::mutex g_iconLock;
// Callers hold g_iconLock while they use the set.
std::unordered_set<IconObject*>& Icons()
{
    static auto* icons = new std::unordered_set<IconObject*>(); // lives with the process
    return *icons;
}

// Compares the handle by value without reading through it, so a null or already destroyed handle
// gives nullptr.
IconObject* Live(HICON icon)
{
    std::lock_guard lock(g_iconLock);
    return Icons().count(icon) ? icon : nullptr;
}

// A top-down DIB section with the same size, depth and pixels (and colour table) as the bitmap.
HBITMAP CopyBitmap(HBITMAP source)
{
    BITMAP bm{};
    if (!source || GetObjectW(source, int(sizeof bm), &bm) <= 0 || bm.bmWidth <= 0 || bm.bmHeight == 0) return nullptr;
    const int w = bm.bmWidth, h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight, bits = bm.bmBitsPixel;
    MAXBITMAPINFO info;
    info.bmiHeader.biWidth = w;
    // The negative height asks for top-down rows, whichever way up the source is stored.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = WORD(bits);
    // DIB rows are padded to 32 bits: 17 pixels of 1 bit take 4 bytes, 33 pixels take 8.
    const size_t stride = size_t((w * bits + 31) / 32) * 4;
    std::vector<uint8_t> rows(stride * size_t(h));
    // This also fills the colour table in info, so it has to run before CreateDIBSection takes the
    // table from there.
    if (GetDIBits(nullptr, source, 0, UINT(h), rows.data(), info.Info(), DIB_RGB_COLORS) <= 0) return nullptr;
    void* pixels = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (copy && pixels) std::memcpy(pixels, rows.data(), rows.size());
    return copy;
}

// Blits a bitmap onto the DC with a raster operation through a memory DC.
void Blit(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int sy, int sw, int sh, DWORD rop)
{
    // sy picks the first source row, which lets a monochrome icon draw either half of its mask.
    // The old bitmap goes back before the DC is deleted, so that the icon's bitmap is free to be
    // selected again.
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap);
    StretchBlt(dc, x, y, cx, cy, mem, 0, sy, sw, sh, rop);
    SelectObject(mem, old);
    DeleteDC(mem);
}

} // namespace

HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info || !info->hbmMask) return nullptr;
    auto* icon = new IconObject();
    // Takes over fIcon and the hot spot; the two handles are replaced by copies right after, so
    // the caller keeps its own bitmaps.
    icon->info = *info;
    icon->info.hbmMask = CopyBitmap(info->hbmMask);
    icon->info.hbmColor = info->hbmColor ? CopyBitmap(info->hbmColor) : nullptr;
    // A failed colour copy fails the whole icon, since a null hbmColor would make it pass for a
    // monochrome one.
    if (!icon->info.hbmMask || (info->hbmColor && !icon->info.hbmColor)) {
        if (icon->info.hbmMask) DeleteObject(icon->info.hbmMask);
        if (icon->info.hbmColor) DeleteObject(icon->info.hbmColor);
        delete icon;
        return nullptr;
    }
    std::lock_guard lock(g_iconLock);
    Icons().insert(icon);
    return icon;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    IconObject* i = Live(icon);
    if (!i || !info) return FALSE;
    *info = i->info;
    // The caller owns these copies and deletes them; the icon's own bitmaps stay out of its reach.
    info->hbmMask = CopyBitmap(i->info.hbmMask);
    info->hbmColor = i->info.hbmColor ? CopyBitmap(i->info.hbmColor) : nullptr;
    return info->hbmMask ? TRUE : FALSE;
}

BOOL DestroyIcon(HICON icon)
{
    {
        // Taking the handle out under the lock settles who frees it: a second call for the same
        // handle finds nothing and returns FALSE.
        std::lock_guard lock(g_iconLock);
        if (!Icons().erase(icon)) return FALSE;
    }
    DeleteObject(icon->info.hbmMask);
    if (icon->info.hbmColor) DeleteObject(icon->info.hbmColor);
    delete icon;
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags)
{
    IconObject* i = Live(icon);
    if (!i || !dc) return FALSE;
    BITMAP mask{}, color{};
    GetObjectW(i->info.hbmMask, int(sizeof mask), &mask);
    const bool mono = !i->info.hbmColor;
    if (!mono) GetObjectW(i->info.hbmColor, int(sizeof color), &color);
    // A monochrome mask stacks two pictures, so a 32 x 64 mask makes a 32 x 32 icon.
    const int w = mask.bmWidth, h = mono ? mask.bmHeight / 2 : (color.bmHeight < 0 ? -color.bmHeight : color.bmHeight);
    if (w <= 0 || h <= 0) return FALSE;
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    // With neither the mask nor the image asked for, both are drawn.
    if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;

    // A 32-bit colour bitmap with alpha is blended (premultiplied in a copy).
    if (!mono && color.bmBitsPixel == 32 && color.bmBits && (flags & DI_IMAGE)) {
        const auto* src = static_cast<const uint8_t*>(color.bmBits);
        bool alpha = false;
        // Looks at the fourth byte of each pixel up to the first one that is not zero. Alpha of
        // zero throughout means the bitmap carries none, and it is drawn through the mask below.
        for (size_t n = 3; n < size_t(color.bmWidthBytes) * size_t(h) && !alpha; n += 4) alpha = src[n] != 0;
        if (alpha) {
            BITMAPINFO info{};
            info.bmiHeader.biWidth = w;
            info.bmiHeader.biHeight = -h;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            HBITMAP pm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!pm || !bits) return FALSE;
            auto* dst = static_cast<uint8_t*>(bits);
            std::memcpy(dst, src, size_t(w) * 4 * size_t(h)); // the copy is top-down like the icon's bitmap
            for (size_t n = 0; n < size_t(w) * size_t(h); ++n) {
                uint8_t* p = dst + n * 4;
                // AlphaBlend expects colours already multiplied by alpha. Adding 127 rounds to
                // nearest: 200 at alpha 128 gives 25727 / 255 = 100, and alpha 255 leaves the
                // value as it was.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
            }
            HDC mem = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(mem, pm);
            const BOOL ok = AlphaBlend(dc, x, y, cx, cy, mem, 0, 0, w, h, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(pm);
            return ok;
        }
    }
    // The AND keeps the screen where the mask is 1 and blackens it where it is 0. The XOR that
    // follows then puts the image's colour on the black and, where the image is black, leaves the
    // kept screen alone. Without the mask step the image is simply copied.
    if (flags & DI_MASK) Blit(dc, x, y, cx, cy, i->info.hbmMask, 0, w, h, SRCAND);
    if (flags & DI_IMAGE) {
        const DWORD rop = (flags & DI_MASK) ? SRCINVERT : SRCCOPY;
        if (mono) Blit(dc, x, y, cx, cy, i->info.hbmMask, h, w, h, rop);
        else Blit(dc, x, y, cx, cy, i->info.hbmColor, 0, w, h, rop);
    }
    return TRUE;
}

} // namespace win

// [SECTION] the pictures of the standard cursors -----------------------------------------------------
namespace win {

namespace {

// inside must also accept coordinates one step outside the 32 x 32 cell, because the outline test
// in GetIconInfo asks about all four neighbours of a pixel.
struct CursorShape {
    int hotX, hotY;
    bool (*inside)(int x, int y);
};

int Abs(int v) { return v < 0 ? -v : v; }

// Row y of the head is y + 1 pixels wide. The tail is four pixels wide and moves right by one
// every two rows: 4 to 7 in row 12, 5 to 8 in row 14.
bool ArrowShape(int x, int y)
{
    if (y <= 11) return x >= 0 && x <= y;
    if (y <= 18) return x >= (y - 12) / 2 + 4 && x <= (y - 12) / 2 + 7 && !(y == 12 && x > 7);
    return false;
}
bool HandShape(int x, int y)
{
    if (y < 11) return x >= 5 && x <= 8;              // the finger
    if (y <= 21) return x >= 2 && x <= 16;            // the hand
    return false;
}
bool BeamShape(int x, int y) { return y >= 8 && y <= 24 && (Abs(x - 16) <= 1 || ((y <= 9 || y >= 23) && Abs(x - 16) <= 4)); }
// Two triangles meeting at the centre: half the width is 2 in row 16 and 2 + 10 * 8 / 10 = 10 in
// rows 6 and 26.
bool WaitShape(int x, int y) { return y >= 6 && y <= 26 && Abs(x - 16) <= 2 + Abs(y - 16) * 8 / 10; }
bool CrossShape(int x, int y) { return (Abs(x - 16) <= 1 && y >= 5 && y <= 27) || (Abs(y - 16) <= 1 && x >= 5 && x <= 27); }
bool NsShape(int x, int y) { return y >= 5 && y <= 27 && Abs(x - 16) <= (Abs(y - 16) >= 8 ? 19 - Abs(y - 16) : 1); }
bool WeShape(int x, int y) { return NsShape(y, x); }
bool NwseShape(int x, int y) { return x >= 7 && x <= 25 && y >= 7 && y <= 25 && Abs(x - y) <= 1; }
// Mirrors x about 16, which maps the range 7 to 25 onto itself.
bool NeswShape(int x, int y) { return NwseShape(32 - x, y); }
bool NoShape(int x, int y)
{
    const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
    return d <= 100;
}
bool UpShape(int x, int y) { return y >= 2 && y <= 24 && Abs(x - 16) <= (y < 10 ? y - 2 : 2); }

// Several cursors share a shape. An unknown id, 0 included, gives false and leaves out untouched.
bool ShapeOf(int id, CursorShape& out)
{
    switch (id) {
    case IDC_ARROW:
    case IDC_APPSTARTING:
    case IDC_HELP: out = {0, 0, &ArrowShape}; return true;
    case IDC_HAND: out = {6, 0, &HandShape}; return true;
    case IDC_IBEAM: out = {16, 16, &BeamShape}; return true;
    case IDC_WAIT: out = {16, 16, &WaitShape}; return true;
    case IDC_CROSS:
    case IDC_SIZEALL: out = {16, 16, &CrossShape}; return true;
    case IDC_SIZENS: out = {16, 16, &NsShape}; return true;
    case IDC_SIZEWE: out = {16, 16, &WeShape}; return true;
    case IDC_SIZENWSE: out = {16, 16, &NwseShape}; return true;
    case IDC_SIZENESW: out = {16, 16, &NeswShape}; return true;
    case IDC_NO: out = {16, 16, &NoShape}; return true;
    case IDC_UPARROW: out = {16, 2, &UpShape}; return true;
    default: return false;
    }
}

// The monochrome mask of a cursor picture: AND over XOR, each as wide as the picture; pixels
// under half alpha let the screen show through, the others are white when light, else black.
HBITMAP MaskOfImage(const CursorImage& image)
{
    // CreateBitmap takes rows padded to 16 bits: 17 pixels need 4 bytes.
    const int w = image.width, h = image.height, stride = ((w + 15) / 16) * 2;
    std::vector<uint8_t> bits(size_t(stride) * size_t(h) * 2, 0);
    // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
    auto set = [&](int x, int row) { bits[size_t(row) * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = image.pixels[size_t(y) * size_t(w) + size_t(x)];
            const unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The weights 3, 6 and 1 add up to 10, so the sum is compared with ten times about
            // half of alpha. At alpha 255 the limit is 1270: grey 128 gives 1280 and turns white,
            // grey 127 gives 1270 and stays black.
            if (a < 128) set(x, y);
            else if (r * 3 + g * 6 + b > 10 * 127 * a / 255) set(x, h + y); // premultiplied: against alpha
        }
    return CreateBitmap(w, h * 2, 1, 1, bits.data());
}

constexpr int kOwnCursorSize = 32;

} // namespace

// The larger side of the display's arrow stands for the size of the standard cursors.
int StandardCursorSize()
{
    CursorImage arrow;
    if (DisplayBackend* b = GetDisplayBackend(); b && b->StandardCursorImage(int(IDC_ARROW), arrow)) return std::max(arrow.width, arrow.height);
    return kOwnCursorSize;
}

BOOL GetIconInfo(HCURSOR cursor, ICONINFO* info)
{
    if (!info || !cursor) return FALSE;
    // The picture the display shows the cursor with, when it has one of its own (a theme's).
    CursorImage image;
    // hbmColor stays null here as in the drawn case below, so callers get one mask of double
    // height in both, which they own.
    if (DisplayBackend* b = GetDisplayBackend(); b && CursorShapeOf(cursor) && b->StandardCursorImage(CursorShapeOf(cursor), image)) {
        *info = ICONINFO{};
        info->fIcon = FALSE;
        info->xHotspot = DWORD(image.hotX);
        info->yHotspot = DWORD(image.hotY);
        info->hbmMask = MaskOfImage(image);
        return info->hbmMask ? TRUE : FALSE;
    }
    CursorShape shape{};
    if (!ShapeOf(CursorShapeOf(cursor), shape)) return FALSE;
    const int size = kOwnCursorSize, stride = ((size + 15) / 16) * 2;
    std::vector<uint8_t> bits(size_t(stride) * size_t(size) * 2, 0);
    auto set = [&](int x, int row) { bits[size_t(row) * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8)); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // For the arrow, (0, 0) has a neighbour outside, so both its bits stay 0 and it shows
            // black. (2, 5) has all four neighbours inside and gets its XOR bit in row 32 + 5 =
            // 37, which shows white.
            const bool in = shape.inside(x, y);
            if (!in) {
                set(x, y); // the screen shows through
                continue;
            }
            // the outline is black, the inside white
            const bool edge = !shape.inside(x - 1, y) || !shape.inside(x + 1, y) || !shape.inside(x, y - 1) || !shape.inside(x, y + 1);
            if (!edge) set(x, size + y);
        }
    *info = ICONINFO{};
    info->fIcon = FALSE;
    info->xHotspot = DWORD(shape.hotX);
    info->yHotspot = DWORD(shape.hotY);
    info->hbmMask = CreateBitmap(size, size * 2, 1, 1, bits.data());
    return info->hbmMask ? TRUE : FALSE;
}

} // namespace win
