// TPngImage conversions: copies that share nothing, pictures built from bitmap handles, the
// transparency operations (transparent colour, adding and removing alpha) and the physical
// resolution.
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/png/PixelKernels.h"
#include "CommonLib/QvControl/png/PngImageCache.h"
#include "CommonLib/QvControl/png/PngLimits.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/process/Resources.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv {

// [SECTION] copies -----------------------------------------------------------------------------------

void TPngImage::ClonePng(TPngImage* Src)
{
    // AllowShareSelf is turned off on the source just for the Assign and gets its former value
    // back on both ways out, so the source's own setting survives. A null source is passed on as a
    // null Assign.
    if (!Src) {
        Assign(static_cast<rtl::TPersistent*>(nullptr));
        return;
    }
    const bool share = Src->AllowShareSelf;
    Src->AllowShareSelf = false;
    try {
        Assign(*Src);
    } catch (...) {
        Src->AllowShareSelf = share;
        throw;
    }
    Src->AllowShareSelf = share;
}

// [SECTION] bitmap handles -----------------------------------------------------------------------------

void TPngImage::AssignHandle(win::HBITMAP Handle, bool Transparent, uint32_t TransparentColor, win::HPALETTE Palette,
                             vcl::TAlphaFormat Alpha, int ForceBit)
{
    (void)Palette; // the drawing layer keeps colour tables in the bitmaps themselves
    // The returned size tells the kinds of bitmap apart: a DIB section fills the whole DIBSECTION,
    // another bitmap just the BITMAP at its start. On failure the zeroed structure leads to a
    // picture of 0 x 0.
    win::DIBSECTION ds{};
    const int got = Handle ? win::GetObjectW(Handle, int(sizeof ds), &ds) : 0;
    if (got <= 0) ds = win::DIBSECTION{};
    const win::BITMAP& bm = ds.dsBm;
    const bool dib = got >= int(sizeof(win::DIBSECTION)) && bm.bmBits;

    // A forced depth goes before the bitmap's own; 24 stands in when neither is known.
    int bits = ForceBit > 0 ? ForceBit : bm.bmBitsPixel ? bm.bmBitsPixel : 24;
    // Forcing 32 bits implies alpha, and any other depth drops it. A 32-bit DIB called with
    // ForceBit 24 thus gets bits = 24, ignored alpha and colour type 2, which is how the clipboard
    // code loads opaque 32-bit data.
    if (ForceBit == 32) Alpha = vcl::afDefined;
    if (bits != 32) Alpha = vcl::afIgnored;
    else if (Alpha != vcl::afIgnored && ForceBit == 0) ForceBit = 32;
    AlphaMode = Alpha == vcl::afPremultiplied ? TPngAlphaMode::pamPremultiplied : TPngAlphaMode::pamDefined;

    // Below 16 bits the picture gets a palette. A 32-bit DIB section becomes colour type 6 even
    // when its alpha is to be ignored; other bitmaps need wanted alpha for that and are plain
    // colour otherwise.
    unsigned colorType = 2;
    if (bits < 16) colorType = 3;
    else if (bits == 32 && dib && bm.bmBitsPixel == 32) colorType = 6;
    else if (Alpha != vcl::afIgnored && bits >= 32) {
        colorType = 6;
        if (ForceBit == 0 && !bm.bmBits) ForceBit = 32;
        // A 24-bit bitmap forced to 32 has no alpha to read, so the flag is taken back: the
        // picture keeps 24-bit rows with a separate alpha plane, filled with 255 further down.
        if (ForceBit == 32 && bm.bmBitsPixel != 32) ForceBit = 0;
    }
    // A 2-bit bitmap is stored with 4 bits a pixel; the depths from 16 up use 8 bits a channel.
    const unsigned depth = bits < 16 ? unsigned(bits == 2 ? 4 : bits) : 8;
    const int w = std::max<LONG>(bm.bmWidth, 0), h = std::abs(bm.bmHeight);
    if (w > 0 && h > 0) CheckPictureSize(w, h);
    MakeBlank(colorType, depth, w, h, false, ForceBit == 32);
    AlphaMode = Alpha == vcl::afPremultiplied ? TPngAlphaMode::pamPremultiplied : TPngAlphaMode::pamDefined;
    TChunkIHDR* hdr = FHeader;
    if (w > 0 && h > 0 && hdr->ImageData) {
        // All rows in the storage's own top-down layout; for palette pictures the colour table too.
        TMaxBitmapInfo info = hdr->BitmapInfo;
        win::GetDIBits(nullptr, Handle, 0, win::UINT(h), hdr->ImageData, info.Info(), win::DIB_RGB_COLORS);
        // GetDIBits wrote the colours into the local copy of the header, so they have to be
        // carried over to the picture. A depth of 4 takes 1 << 4 = 16 entries.
        if (colorType == 3) {
            const int colors = 1 << depth;
            std::copy(info.bmiColors, info.bmiColors + colors, hdr->BitmapInfo.bmiColors);
            hdr->BitmapInfo.bmiHeader.biClrUsed = DWORD(colors);
        }
        // Converting to 24-bit rows loses the fourth byte, so the alpha plane is filled from the
        // bitmap's own memory where that can be reached, and is opaque elsewhere.
        if (colorType == 6 && hdr->ImageAlpha && hdr->BitCount() != 32) {
            if (bm.bmBitsPixel == 32 && bm.bmBits) {
                const bool bottomUp = dib && ds.dsBmih.biHeight > 0;
                const auto* base = static_cast<const uint8_t*>(bm.bmBits);
                for (int y = 0; y < h; ++y) {
                    // In a bottom-up bitmap the top row lies last: with h = 3, y = 0 reads stored
                    // row 2. The plane itself is top-down with w bytes a row.
                    const uint8_t* row = base + size_t(bottomUp ? h - 1 - y : y) * size_t(bm.bmWidthBytes);
                    uint8_t* alpha = hdr->ImageAlpha + size_t(y) * w;
                    for (int x = 0; x < w; ++x) alpha[x] = row[x * 4 + 3];
                }
            } else {
                std::memset(hdr->ImageAlpha, 255, hdr->AlphaSize());
            }
        }
    }
    // The palette chunk's count has to follow the colour table that was just replaced.
    if (auto* plte = fChunkList->ItemFromClass<TChunkPLTE>()) plte->SetCount(int(hdr->BitmapInfo.bmiHeader.biClrUsed));
    if (Transparent) fChunkList->Add<TChunktRNS>()->SetTransparentColor(TransparentColor);
    ChangeNotify(1, nullptr);
}

// [SECTION] icons --------------------------------------------------------------------------------------

bool TPngImage::AssignIcon(win::HICON Handle, bool AssignNew, win::SIZE* IconSize)
{
    // The size is cleared first, so that a caller sees 0 x 0 after any early failure.
    if (IconSize) *IconSize = win::SIZE{0, 0};
    win::ICONINFO ii;
    if (!win::GetIconInfo(Handle, &ii)) return false;
    struct Bitmaps { // the copies GetIconInfo made go on every path
        win::ICONINFO& ii;
        ~Bitmaps()
        {
            if (ii.hbmMask) win::DeleteObject(ii.hbmMask);
            if (ii.hbmColor) win::DeleteObject(ii.hbmColor);
        }
    } bitmaps{ii};
    win::BITMAP bm{};
    const bool mono = !ii.hbmColor;
    if (win::GetObjectW(mono ? ii.hbmMask : ii.hbmColor, int(sizeof bm), &bm) <= 0) return false;
    // An icon without a colour bitmap has a mask of double height, with the picture half below the
    // mask half: a mask of 32 x 64 makes an icon of 32 x 32.
    const int cx = bm.bmWidth, fullHeight = std::abs(bm.bmHeight), cy = mono ? fullHeight / 2 : fullHeight;
    if (cx <= 0 || cy <= 0) return false;
    // The limit is tested on the full height because the scratch picture and the mask buffer below
    // are that tall.
    CheckPictureSize(cx, fullHeight);
    if (IconSize) *IconSize = win::SIZE{cx, cy};
    if (AssignNew) MakeBlank(6, 8, cx, cy, false, true);
    else if (!ConvertTo32Bit()) return false;

    TPngImagePtr scratch(CreateCacheDC32(cx, fullHeight)); // pooled and erased
    vcl::TCanvas* canvas = scratch ? scratch->Canvas() : nullptr;
    if (!canvas || !canvas->Handle()) return false;
    if (!win::DrawIconEx(canvas->Handle(), 0, 0, Handle, cx, cy, 0, nullptr, win::DI_NORMAL)) return false;
    scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;

    // The icon's area into this picture, in this picture's alpha state.
    FHeader->Unshare();
    const int w = std::min(cx, Width()), h = std::min(cy, Height());
    // An existing picture keeps its alpha state, so drawn pixels are turned back to straight
    // colours when it is not premultiplied. A new picture takes the premultiplied pixels as they
    // are.
    const bool straight = !AssignNew && !AlphaPreMultiplied();
    if (AssignNew) AlphaMode = TPngAlphaMode::pamPremultiplied;
    bool anyAlpha = false;
    for (int y = 0; y < cy && !anyAlpha; ++y) {
        const uint8_t* row = scratch->GetScanline(y);
        for (int x = 0; x < cx && !anyAlpha; ++x) anyAlpha = row[x * 4 + 3] != 0;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = scratch->GetScanline(y);
        uint8_t* dst = GetScanline(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = src + x * 4;
            uint8_t* d = dst + x * 4;
            const unsigned a = s[3];
            // Undoes the premultiplication with rounding: a channel of 64 at alpha 128 gives (64 *
            // 255 + 64) / 128 = 128. Alpha 0 has nothing to divide by, so the bytes are copied.
            for (int c = 0; c < 3; ++c) d[c] = straight && a ? uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a)) : s[c];
            d[3] = uint8_t(a);
        }
    }
    if (!anyAlpha) {
        // No alpha channel: the mask says what is transparent, read as 32-bit top-down rows.
        win::MAXBITMAPINFO info;
        info.bmiHeader.biWidth = cx;
        info.bmiHeader.biHeight = -fullHeight;
        info.bmiHeader.biBitCount = 32;
        std::vector<uint32_t> mask(size_t(cx) * size_t(fullHeight));
        const bool doubleMask = mono && fullHeight == 2 * cy;
        // The mask is applied when all its rows were delivered; after a short read the alpha stays
        // as copied above.
        if (win::GetDIBits(nullptr, ii.hbmMask, 0, win::UINT(fullHeight), mask.data(), info.Info(), win::DIB_RGB_COLORS) == fullHeight) {
            for (int y = 0; y < h; ++y) {
                uint8_t* dst = GetScanline(y);
                for (int x = 0; x < w; ++x) {
                    uint8_t* d = dst + x * 4;
                    // A black mask pixel marks the icon's body and becomes opaque; every other one
                    // becomes clear.
                    d[3] = (mask[size_t(y) * cx + x] & 0xFFFFFF) == 0 ? 255 : 0;
                    uint32_t value;
                    std::memcpy(&value, d, 4);
                    // Some pixels the mask calls clear are made opaque again: in a double mask
                    // those whose lower half is not black, otherwise those that are pure white.
                    // The value is read after d[3] was set, so 0x00FFFFFF means white and clear by
                    // the mask.
                    if (doubleMask ? (mask[size_t(y + cy) * cx + x] & 0xFFFFFF) != 0 : value == 0x00FFFFFFu) d[3] = 255;
                }
            }
        }
    }
    ChangeNotify(1, nullptr);
    return true;
}

// [SECTION] transparency -------------------------------------------------------------------------------

void TPngImage::SetTransparentColor(TColor Value)
{
    if (!FHeader) return;
    switch (FHeader->ColorType()) {
    case 0: case 2: case 3: {
        auto* trns = fChunkList->ItemFromClass<TChunktRNS>();
        if (!trns) trns = fChunkList->Add<TChunktRNS>();
        // System colour constants are resolved to real RGB values first, because the chunk stores
        // a fixed colour.
        trns->SetTransparentColor(uint32_t(vcl::ColorToRGB(vcl::TColor(Value))));
        Changed(this);
        break;
    }
    case 4: case 6: RaisePngError<EPNGCannotChangeTransparent>(PngText::CannotChangeTransparent);
    default: break;
    }
}

// For pictures with alpha, RemoveTransparency first brings type 4 to 0 or type 6 to 2, forms that
// can hold a tRNS chunk, and the case then falls through to add it. An existing chunk is reused,
// so there is no second one.
void TPngImage::CreateTransparency()
{
    RequireHeader();
    switch (FHeader->ColorType()) {
    case 4: case 6: RemoveTransparency(); [[fallthrough]];
    case 0: case 2: case 3: {
        auto* trns = fChunkList->ItemFromClass<TChunktRNS>();
        if (!trns) trns = fChunkList->Add<TChunktRNS>();
        trns->SetTransparentColor(0); // black
        Changed(this);
        break;
    }
    default: break;
    }
}

void TPngImage::RemoveTransparency()
{
    RequireHeader();
    TChunkIHDR* h = FHeader;
    switch (h->ColorType()) {
    case 0: case 2: case 3:
        if (auto* trns = fChunkList->ItemFromClass<TChunktRNS>()) fChunkList->RemoveChunk(trns);
        Changed(this);
        return;
    case 4: case 6: break;
    default: return;
    }
    // The order matters: the pixels must be decoded before they can be repacked, and must belong
    // to this picture alone before they are changed in place.
    h->GiveUpDC();
    h->EnsureDecoded();
    h->Unshare(); // the planes become this picture's own; the cache keeps its entry for others
    const int w = Width(), hh = Height();
    if (h->BitCount() == 32 && h->ImageData) {
        // B,G,R,A rows packed into 24-bit rows, in place (each row moves to a lower address).
        const int stride24 = ((w * 24 + 31) / 32) * 4;
        // Working from the top down and left to right is safe because a packed row is no longer
        // than its source: at w = 5 it shrinks from 20 to 16 bytes, so a write does not reach
        // unread pixels.
        auto pack = [&](uint8_t* plane) {
            for (int y = 0; y < hh; ++y) {
                const uint8_t* src = plane + size_t(y) * w * 4;
                uint8_t* dst = plane + size_t(y) * stride24;
                for (int x = 0; x < w; ++x) {
                    dst[x * 3] = src[x * 4];
                    dst[x * 3 + 1] = src[x * 4 + 1];
                    dst[x * 3 + 2] = src[x * 4 + 2];
                }
                // The padding would otherwise keep bytes of the old pixels.
                std::memset(dst + w * 3, 0, size_t(stride24 - w * 3));
            }
        };
        pack(h->ImageData);
        if (h->ExtraImageData) pack(h->ExtraImageData); // a 16-bit picture's low bytes
        // The new depth must be in the header before the row size is computed from it.
        h->BitmapInfo.bmiHeader.biBitCount = 24;
        h->ComputeRowSize();
    }
    // The pointer is cleared along with the memory, since other code takes a null ImageAlpha as
    // "no alpha plane".
    std::free(h->ImageAlpha);
    h->ImageAlpha = nullptr;
    if (h->ColorType() == 4) {
        h->IHDRData.ColorType = 0;
    } else {
        h->IHDRData.ColorType = 2;
        AlphaMode = TPngAlphaMode::pamUnknown;
    }
    Changed(this);
}

void TPngImage::CreateAlpha(BYTE newAlpha)
{
    RequireHeader();
    TChunkIHDR* h = FHeader;
    switch (h->ColorType()) {
    // Gray and colour pictures keep their pixel rows and get a separate plane with one alpha byte
    // a pixel; the colour type then moves from 0 to 4 or from 2 to 6.
    case 0: case 2:
        h->EnsureDecoded();
        h->Unshare();
        if (!h->ImageAlpha) {
            // At least one byte is asked for, because malloc(0) may answer null, which would look
            // like a lack of memory.
            h->ImageAlpha = static_cast<uint8_t*>(std::malloc(std::max<size_t>(h->AlphaSize(), 1)));
            if (!h->ImageAlpha) throw rtl::EOutOfMemory(u"Out of memory");
        }
        std::memset(h->ImageAlpha, newAlpha, h->AlphaSize());
        h->IHDRData.ColorType = h->ColorType() == 0 ? 4 : 6;
        break;
    case 3: {
        auto* trns = fChunkList->ItemFromClass<TChunktRNS>();
        if (!trns) trns = fChunkList->Add<TChunktRNS>();
        // All 256 working values are set, then the chunk is cut to the palette's size: a 4-bit
        // picture stores 16 bytes. The copy must come after the last resize, which fixes DataSize.
        trns->ResizeData(256);
        std::memset(trns->PaletteValues, newAlpha, sizeof trns->PaletteValues);
        trns->ResizeData(1u << h->BitDepth());
        std::memcpy(trns->Data(), trns->PaletteValues, trns->DataSize());
        // From here the chunk is a table of alpha values, not a single transparent colour.
        trns->SetBitTransparency(false);
        break;
    }
    case 4: case 6: {
        h->EnsureDecoded();
        h->Unshare();
        // Alpha can lie in its own plane or in the fourth byte of 32-bit pixels. With an extra
        // plane of low bytes both halves are set, so a 16-bit sample for 0x80 becomes 0x8080.
        if (h->ImageAlpha) std::memset(h->ImageAlpha, newAlpha, h->AlphaSize());
        if (h->BitCount() == 32 && h->ImageData) {
            const size_t n = h->PixelCount();
            for (size_t i = 0; i < n; ++i) h->ImageData[i * 4 + 3] = newAlpha;
            if (h->ExtraImageData)
                for (size_t i = 0; i < n; ++i) h->ExtraImageData[i * 4 + 3] = newAlpha;
        }
        break;
    }
    default: break;
    }
    Changed(this);
}

// [SECTION] resources ----------------------------------------------------------------------------------

void TPngImage::LoadFromResourceName(win::HINSTANCE Instance, const rtl::String& Name)
{
    // The resource bytes are borrowed from the module and are just read here; a missing resource
    // is an error, not an empty picture.
    const std::vector<uint8_t>* data = win::FindModuleResource(Instance, win::RT_RCDATA, Name);
    if (!data) RaisePngError<EPNGCouldNotLoadResource>(PngText::CouldNotLoadResource);
    LoadFromBytes(data->data(), data->size());
}

void TPngImage::LoadFromResourceID(win::HINSTANCE Instance, int ResID)
{
    LoadFromResourceName(Instance, win::ResourceIdName(ResID));
}

// [SECTION] physical resolution ------------------------------------------------------------------------

bool TPngImage::HasPixelInformation() const { return fChunkList->ItemFromClass<TChunkpHYs>() != nullptr; }

// Asking adds the chunk when there is none, which changes what the picture contains;
// HasPixelInformation tests for it without that effect.
TChunkpHYs* TPngImage::PixelInformation()
{
    auto* phys = fChunkList->ItemFromClass<TChunkpHYs>();
    if (!phys) {
        phys = fChunkList->Add<TChunkpHYs>();
        phys->UnitType = TUnitType::utMeter;
    }
    return phys;
}

} // namespace qv
