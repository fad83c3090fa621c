// IHDR and the pixel memory: header fields, describing and allocating the planes, deferred
// decoding, copy on write, colour tables.
#include "CommonLib/QvControl/png/PngHeader.h"

#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngImageCache.h"
#include "CommonLib/QvControl/png/PngImageData.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace qv {

namespace {

// Allocation of a zeroed plane; failure is the platform's out-of-memory error with the sizes.
uint8_t* AllocPlane(int64_t size, uint32_t w, uint32_t h)
{
    void* p = size > 0 ? std::calloc(size_t(size), 1) : nullptr;
    if (!p)
        throw rtl::EOutOfMemory(rtl::Utf8ToString("Out of memory, Size=" + std::to_string(size) + ", W=" +
                                                  std::to_string(w) + ", H=" + std::to_string(h)));
    return static_cast<uint8_t*>(p);
}

// The colours that palette pictures show before their PLTE arrives (and beyond its entries).
void DefaultPalette(TRGBQuad* colors, int count)
{
    static const uint8_t vga[16][3] = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
                                       {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
                                       {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < count; ++i) {
        TRGBQuad& q = colors[i];
        if (count == 2) { q.rgbRed = q.rgbGreen = q.rgbBlue = uint8_t(i ? 255 : 0); }
        else if (count <= 16) { q.rgbRed = vga[i][0]; q.rgbGreen = vga[i][1]; q.rgbBlue = vga[i][2]; }
        else { q.rgbRed = uint8_t((i >> 5) * 255 / 7); q.rgbGreen = uint8_t(((i >> 2) & 7) * 255 / 7); q.rgbBlue = uint8_t((i & 3) * 85); }
        q.rgbReserved = 0;
    }
}

} // namespace

TChunkIHDR::TChunkIHDR(TPngImage* Owner) : TChunk(Owner)
{
    if (Owner) Owner->FHeader = this;
}

TChunkIHDR::~TChunkIHDR()
{
    try {
        ReleaseImageMemory();
    } catch (...) {
        // a released entry found without references: nothing more to free
    }
    if (fOwner && fOwner->FHeader == this) fOwner->FHeader = nullptr;
}

int TChunkIHDR::StorageBits(BYTE colorType, BYTE bitDepth, bool want32)
{
    switch (colorType) {
    case 0: case 3: return bitDepth == 2 ? 4 : bitDepth == 16 ? 8 : bitDepth;
    case 2: return 24;
    case 4: return 8;
    case 6: return want32 ? 32 : 24;
    default: return 0;
    }
}

void TChunkIHDR::CheckHeaderFields(const TIHDRData& d)
{
    if (d.Width > kPngMaxDimension || d.Height > kPngMaxDimension) RaisePngError<EPNGSizeExceeds>(PngText::SizeExceeds);
    if (d.CompressionMethod != 0) RaisePngError<EPNGUnknownCompression>(PngText::UnknownCompression);
    if (d.InterlaceMethod > 1) RaisePngError<EPNGUnknownInterlace>(PngText::UnknownInterlace);
    // ISO/IEC 15948, 11.2.2: the allowed colour type and bit depth pairs. Zero sizes and pictures
    // above the pixel cap are refused before anything is allocated.
    bool legal = false;
    switch (d.ColorType) {
    case 0: legal = d.BitDepth == 1 || d.BitDepth == 2 || d.BitDepth == 4 || d.BitDepth == 8 || d.BitDepth == 16; break;
    case 3: legal = d.BitDepth == 1 || d.BitDepth == 2 || d.BitDepth == 4 || d.BitDepth == 8; break;
    case 2: case 4: case 6: legal = d.BitDepth == 8 || d.BitDepth == 16; break;
    default: break;
    }
    if (!legal || d.Width == 0 || d.Height == 0 || uint64_t(d.Width) * d.Height > PngMaxPixels())
        RaisePngError<EPngInvalidIHDR>(PngText::InvalidIHDR);
}

bool TChunkIHDR::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = ReadDataAndCrc(Stream, Name, Size);
    if (fDataSize < 13) RaisePngError<EPngInvalidIHDR>(PngText::InvalidIHDR);
    TIHDRData d;
    d.Width = ReadBE32(fData.data());
    d.Height = ReadBE32(fData.data() + 4);
    d.BitDepth = fData[8];
    d.ColorType = fData[9];
    d.CompressionMethod = fData[10];
    d.FilterMethod = fData[11];
    d.InterlaceMethod = fData[12];
    CheckHeaderFields(d); // also when the CRC is bad: an unchecked header never stays in the list
    if (!ok && PngStrictErrors()) RaisePngError<EPngInvalidCRC>(PngText::InvalidCRC);
    IHDRData = d;
    if (fOwner) fOwner->SetInterlaceMethod(d.InterlaceMethod ? TInterlaceMethod::imAdam7 : TInterlaceMethod::imNone);
    SetupImageMemory(true, false, false, false);
    return ok;
}

bool TChunkIHDR::HoldsStoredRun() const
{
    // A cut run is no valid IDAT run to write back: such a picture is saved from its decoded rows.
    return ShareImageData && ShareImageData->PngStream && !ShareImageData->PngStream->Cut && ChunkIDAT &&
           ChunkIDAT->FirstIDATSize > 0;
}

BYTE TChunkIHDR::SavedBitDepth() const
{
    if (HoldsStoredRun()) return IHDRData.BitDepth;
    return IHDRData.BitDepth == 2 ? 4 : IHDRData.BitDepth; // the memory holds nibbles
}

BYTE TChunkIHDR::SavedInterlace() const
{
    if (HoldsStoredRun()) return IHDRData.InterlaceMethod;
    if (IHDRData.BitDepth == 2) return 0;
    return fOwner && fOwner->InterlaceMethod() == TInterlaceMethod::imAdam7 ? 1 : 0;
}

bool TChunkIHDR::SaveToStream(rtl::TStream& Stream)
{
    if (!HoldsStoredRun() && IHDRData.BitDepth == 2 && fOwner) fOwner->SetInterlaceMethod(TInterlaceMethod::imNone);
    uint8_t d[13];
    WriteBE32(d, IHDRData.Width);
    WriteBE32(d + 4, IHDRData.Height);
    d[8] = SavedBitDepth();
    d[9] = IHDRData.ColorType;
    d[10] = IHDRData.CompressionMethod;
    d[11] = IHDRData.FilterMethod;
    d[12] = SavedInterlace();
    WriteChunk(Stream, fName, d, 13);
    return true;
}

size_t TChunkIHDR::ExtraStride() const { return size_t(fBytesPerRow); }

void TChunkIHDR::ComputeRowSize()
{
    const uint64_t bits = uint64_t(BitmapInfo.bmiHeader.biBitCount) * IHDRData.Width;
    fBytesPerRow = int(((bits + 31) / 32) * 4);
}

void TChunkIHDR::LoadGrayRampToDib()
{
    const int n = IHDRData.BitDepth >= 8 ? 256 : 1 << IHDRData.BitDepth;
    const uint8_t* gamma = fOwner ? fOwner->GammaTable : nullptr;
    for (int i = 0; i < n; ++i) {
        const int level = win::MulDiv(i, 255, n - 1);
        const uint8_t v = gamma ? gamma[level] : uint8_t(level);
        BitmapInfo.bmiColors[i] = TRGBQuad{v, v, v, 0};
    }
    BitmapInfo.bmiHeader.biClrUsed = DWORD(n);
}

void TChunkIHDR::SetupImageMemory(bool Init, bool Alloc, bool NeedDC, bool Need32)
{
    const BYTE ct = IHDRData.ColorType;
    if (Init) {
        ReleaseImageMemory();
        BitmapInfo = TMaxBitmapInfo{};
        auto& bh = BitmapInfo.bmiHeader;
        bh.biSize = 40;
        bh.biWidth = LONG(IHDRData.Width);
        bh.biHeight = -LONG(IHDRData.Height);
        bh.biPlanes = 1;
        bh.biCompression = BI_RGB;
        bh.biBitCount = WORD(StorageBits(ct, IHDRData.BitDepth, Need32 || NeedDC));
        HasPalette = ct == 0 || ct == 3 || ct == 4;
        ComputeRowSize();
        if (fOwner) {
            fOwner->ViewWidth = int(IHDRData.Width);
            fOwner->ViewHeight = int(IHDRData.Height);
        }
        if (ct == 3) {
            const int n = 1 << bh.biBitCount;
            DefaultPalette(BitmapInfo.bmiColors, n);
            bh.biClrUsed = DWORD(n);
        } else if (HasPalette) {
            LoadGrayRampToDib();
        }
    }
    if (!Alloc) return;

    TPngImageData* share = ShareImageData;
    if (ct == 6) {
        // The 32-bit form when asked for, or when the shared planes already are 32-bit.
        int bits = (Need32 || NeedDC || ContinueLoadStream32Bit || BitCount() == 32) ? 32 : 24;
        if (share) {
            int expected = 0;
            share->BitPixel.compare_exchange_strong(expected, bits);
            bits = share->BitPixel.load();
        }
        if (bits != BitCount()) {
            BitmapInfo.bmiHeader.biBitCount = WORD(bits);
            ComputeRowSize();
        }
    } else if (share) {
        int expected = 0;
        share->BitPixel.compare_exchange_strong(expected, int(BitCount()));
    }
    const uint32_t w = IHDRData.Width, h = IHDRData.Height;
    const bool is24 = BitCount() == 24;

    // Alpha plane: gray+alpha always, RGBA in its 24-bit form.
    if (ct == 4 || (ct == 6 && is24)) {
        if (AssignImageAlpha) {
            if (ImageAlpha && !(share && share->OwnsBlock(ImageAlpha))) std::free(ImageAlpha);
            ImageAlpha = AssignImageAlpha;
            AssignImageAlpha = nullptr;
        } else if (!ImageAlpha) {
            ImageAlpha = share ? share->ClaimSharedBuffer(share->AlphaData, int64_t(PixelCount()), nullptr)
                               : AllocPlane(int64_t(PixelCount()), w, h);
        }
    } else if (AssignImageAlpha) {
        std::free(AssignImageAlpha);
        AssignImageAlpha = nullptr;
    }
    // A plane of `size` bytes: the shared entry's block (which fixes the size) or an own one.
    auto claim = [&](uint8_t*& plane, int64_t& planeSize, std::atomic<uint8_t*>* slot,
                     std::atomic<int64_t>* sizeSlot, int64_t size) {
        if (share) {
            plane = share->ClaimSharedBuffer(*slot, size, sizeSlot);
            planeSize = sizeSlot->load();
        } else {
            plane = AllocPlane(size, w, h);
            planeSize = size;
        }
    };
    // Low-byte plane of 16-bit samples (room for the 32-bit form when 24-bit).
    if (IHDRData.BitDepth == 16 && !ExtraImageData)
        claim(ExtraImageData, ExtraImageData_Size, share ? &share->RGBDataEx : nullptr,
              share ? &share->RGBDataEx_Size : nullptr, int64_t(is24 ? uint64_t(w) * 4 : uint64_t(fBytesPerRow)) * int64_t(h));
    // Pixel rows: 24-bit plain memory reserves 4 bytes a pixel so it can widen to 32 bits in place.
    if (!ImageData && ct != COLOR_DEVICEBITMAP)
        claim(ImageData, ImageData_Size, share ? &share->RGBData : nullptr, share ? &share->RGBData_Size : nullptr,
              is24 ? int64_t(uint64_t(w) * h * 4) : int64_t(uint64_t(fBytesPerRow) * h));
    MemImageData = true;
}

void TChunkIHDR::GiveUpDC()
{
    if (MemImageData || !ExternalRelease) return;
    const int64_t size = int64_t(fBytesPerRow) * int64_t(IHDRData.Height);
    uint8_t* plain = ImageData ? AllocPlane(size, IHDRData.Width, IHDRData.Height) : nullptr;
    if (plain) std::memcpy(plain, ImageData, size_t(size));
    ExternalRelease(*this);
    ImageData = plain;
    ImageData_Size = plain ? size : -1;
    MemImageData = true;
}

void TChunkIHDR::FreeOwnPlanes()
{
    if (!MemImageData) { // the drawing layer's bits: given back, not freed
        if (ExternalRelease) ExternalRelease(*this);
        ImageData = nullptr;
        MemImageData = true;
    }
    TPngImageData* share = ShareImageData;
    auto drop = [&](uint8_t*& p) {
        if (p && !(share && share->OwnsBlock(p))) std::free(p);
        p = nullptr;
    };
    drop(ImageData);
    drop(ImageAlpha);
    drop(ExtraImageData);
    if (AssignImageAlpha) std::free(AssignImageAlpha);
    AssignImageAlpha = nullptr;
    ImageData_Size = -1;
    ExtraImageData_Size = -1;
}

void TChunkIHDR::ReleaseImageMemory()
{
    if (ShareImageData && ShareImageData->RefCount.load() <= 0) {
        FreeOwnPlanes();
        ShareImageData = nullptr;
        RaisePngError<EPNGOutMemory>(PngText::RefCountGone);
    }
    FreeOwnPlanes();
    if (ShareImageData) PngImageDataList().Release(ShareImageData);
}

void TChunkIHDR::EnsureDecoded()
{
    TPngImageData* share = ShareImageData;
    if (!share || ImageData || !ChunkIDAT) return;
    const bool mine = share->BeginExpand();
    try {
        SetupImageMemory(false, true, false, ContinueLoadStream32Bit);
        if (mine && share->PngStream) {
            // A large run that only this picture uses is inflated as it is given back: the
            // compressed data and the pixels are not held in full at the same time. Without its
            // run the picture is saved from its pixels.
            if (std::unique_ptr<TStoredRun> spent = PngImageDataList().TakeRunToConsume(*share))
                TChunkIDAT::DecodeRun(*this, *spent, ChunkIDAT->FirstIDATSize, true);
            else
                TChunkIDAT::DecodeRun(*this, *share->PngStream, ChunkIDAT->FirstIDATSize, false);
        }
    } catch (...) {
        ContinueLoadStream32Bit = false;
        if (mine) share->EndExpand();
        throw;
    }
    ContinueLoadStream32Bit = false;
    if (mine) share->EndExpand();
}

void TChunkIHDR::Unshare()
{
    EnsureDecoded();
    if (!ShareImageData) return;
    if (PngImageDataList().TryUnLink(*this)) return;
    // Others use the planes: copy what this picture shows into private memory.
    TPngImageData* share = ShareImageData;
    auto copy = [&](uint8_t*& p, int64_t size) {
        if (!p || !share->OwnsBlock(p) || size <= 0) return;
        uint8_t* own = AllocPlane(size, IHDRData.Width, IHDRData.Height);
        std::memcpy(own, p, size_t(size));
        p = own;
    };
    copy(ImageData, ImageData_Size);
    copy(ImageAlpha, int64_t(PixelCount()));
    copy(ExtraImageData, ExtraImageData_Size);
    PngImageDataList().Release(ShareImageData);
}

void TChunkIHDR::Assign(const TChunk& Source)
{
    const auto* src = dynamic_cast<const TChunkIHDR*>(&Source);
    if (!src) RaisePngError<EPngError>(PngText::NotCompatible);
    auto& s = const_cast<TChunkIHDR&>(*src);
    TChunk::Assign(Source);
    IHDRData = s.IHDRData;
    SetupImageMemory(true, false, false, false);
    if (fOwner && s.fOwner) {
        fOwner->ViewWidth = s.fOwner->ViewWidth;
        fOwner->ViewHeight = s.fOwner->ViewHeight;
    }
    BitmapInfo = s.BitmapInfo; // the copy's pixels are plain memory whatever holds the source's
    fBytesPerRow = s.fBytesPerRow;
    const bool share = fOwner && s.fOwner && fOwner->AllowShareSelf && s.fOwner->AllowShareSelf;
    if (share) {
        ShareImageData = PngImageDataList().Use(s);
        if (ShareImageData) {
            const uint8_t* alpha = s.AssignImageAlpha ? s.AssignImageAlpha : s.ImageAlpha;
            if (alpha && !ShareImageData->OwnsBlock(alpha)) {
                AssignImageAlpha = AllocPlane(int64_t(PixelCount()), IHDRData.Width, IHDRData.Height);
                std::memcpy(AssignImageAlpha, alpha, AlphaSize());
            }
            return; // nothing allocated until the pixels are needed
        }
    }
    s.EnsureDecoded();
    if (!s.ImageData) return;
    SetupImageMemory(false, true, false, s.BitCount() == 32);
    std::memcpy(ImageData, s.ImageData, size_t(std::min(ImageData_Size, s.ImageData_Size)));
    if (ImageAlpha && s.ImageAlpha) std::memcpy(ImageAlpha, s.ImageAlpha, AlphaSize());
    if (ExtraImageData && s.ExtraImageData)
        std::memcpy(ExtraImageData, s.ExtraImageData, size_t(std::min(ExtraImageData_Size, s.ExtraImageData_Size)));
}

} // namespace qv
