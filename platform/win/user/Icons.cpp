// Icons: a mask and a colour bitmap kept as private copies, drawn blended or through the mask.

#include "platform/win/user/WinUser.h"

#include "platform/win/gdi/Gdi.h"

#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace win {

struct IconObject {
    ICONINFO info;
};

namespace {

std::mutex g_iconLock;
std::unordered_set<IconObject*>& Icons()
{
    static auto* icons = new std::unordered_set<IconObject*>(); // lives with the process
    return *icons;
}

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
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = WORD(bits);
    const size_t stride = size_t((w * bits + 31) / 32) * 4;
    std::vector<uint8_t> rows(stride * size_t(h));
    if (GetDIBits(nullptr, source, 0, UINT(h), rows.data(), info.Info(), DIB_RGB_COLORS) <= 0) return nullptr;
    void* pixels = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (copy && pixels) std::memcpy(pixels, rows.data(), rows.size());
    return copy;
}

// Blits a bitmap onto the DC with a raster operation through a memory DC.
void Blit(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int sy, int sw, int sh, DWORD rop)
{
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
    icon->info = *info;
    icon->info.hbmMask = CopyBitmap(info->hbmMask);
    icon->info.hbmColor = info->hbmColor ? CopyBitmap(info->hbmColor) : nullptr;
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
    info->hbmMask = CopyBitmap(i->info.hbmMask);
    info->hbmColor = i->info.hbmColor ? CopyBitmap(i->info.hbmColor) : nullptr;
    return info->hbmMask ? TRUE : FALSE;
}

BOOL DestroyIcon(HICON icon)
{
    {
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
    const int w = mask.bmWidth, h = mono ? mask.bmHeight / 2 : (color.bmHeight < 0 ? -color.bmHeight : color.bmHeight);
    if (w <= 0 || h <= 0) return FALSE;
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;

    // A 32-bit colour bitmap with alpha is blended (premultiplied in a copy).
    if (!mono && color.bmBitsPixel == 32 && color.bmBits && (flags & DI_IMAGE)) {
        const auto* src = static_cast<const uint8_t*>(color.bmBits);
        bool alpha = false;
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
    if (flags & DI_MASK) Blit(dc, x, y, cx, cy, i->info.hbmMask, 0, w, h, SRCAND);
    if (flags & DI_IMAGE) {
        const DWORD rop = (flags & DI_MASK) ? SRCINVERT : SRCCOPY;
        if (mono) Blit(dc, x, y, cx, cy, i->info.hbmMask, h, w, h, rop);
        else Blit(dc, x, y, cx, cy, i->info.hbmColor, 0, w, h, rop);
    }
    return TRUE;
}

} // namespace win
