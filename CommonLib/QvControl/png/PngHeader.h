#pragma once
// The header chunk IHDR and the decoded pixel memory it owns.
//
// Layout (top-down, rows padded to 4 bytes, BytesPerRow = ((biBitCount x Width + 31) div 32) x 4):
//   gray / palette 1, 4, 8 bits   samples packed as in PNG; 2-bit samples widened to 4-bit nibbles
//   gray 16                       8-bit high bytes; low bytes in ExtraImageData (same layout)
//   RGB 8/16                      24-bit B,G,R (high bytes); low bytes B,G,R in ExtraImageData
//   gray+alpha 8/16               8-bit gray + alpha plane (Width bytes a row, no padding)
//   RGBA 24-bit form              B,G,R + alpha plane; RGBA 32-bit form: B,G,R,A (straight alpha)
// Colour samples are stored after the owner's GammaTable; alpha as read. Gray and palette pictures
// carry their colour table (gray ramp or PLTE entries) in BitmapInfo.bmiColors.
//
// Pixel planes may belong to an entry of the shared decoded-image cache (ShareImageData): a block
// whose pointer equals the entry's slot is the entry's, every other block is this header's own.

#include "CommonLib/QvControl/png/PngChunks.h"

#include <thread>

namespace qv {

class TChunkIDAT;
class TChunktRNS;
class TPngImageData;

class TChunkIHDR final : public TChunk {
public:
    QV_CHUNK_NAME("IHDR")
    explicit TChunkIHDR(TPngImage* Owner);
    ~TChunkIHDR() override;

    // [SECTION] header fields
    uint32_t Width() const { return IHDRData.Width; }
    uint32_t Height() const { return IHDRData.Height; }
    int WidthI() const { return int(IHDRData.Width); }
    int HeightI() const { return int(IHDRData.Height); }
    BYTE BitDepth() const { return IHDRData.BitDepth; }
    BYTE ColorType() const { return IHDRData.ColorType; }
    BYTE CompressionMethod() const { return IHDRData.CompressionMethod; }
    BYTE FilterMethod() const { return IHDRData.FilterMethod; }
    BYTE InterlaceMethod() const { return IHDRData.InterlaceMethod; }
    int BytesPerRow() const { return fBytesPerRow; }
    WORD BitCount() const { return BitmapInfo.bmiHeader.biBitCount; }

    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;

    // [SECTION] pixel memory
    // Describes (Init) and allocates (Alloc) the pixel memory. Need32 picks the 32-bit form of
    // RGBA. NeedDC is accepted for callers; the device context is made by the drawing layer.
    void SetupImageMemory(bool Init, bool Alloc, bool NeedDC, bool Need32);
    void ReleaseImageMemory();
    // Decodes deferred image data; every reader of the planes calls it first. Never throws for
    // damaged data: the planes stay zero where no rows could be decoded.
    void EnsureDecoded();
    // Makes shared planes this picture's own (copy on write). Call before writing pixels.
    void Unshare();
    // Moves pixels held by the drawing layer back into plain memory and releases its DC.
    void GiveUpDC();
    // True while the planes are still the stored run's, never written since loading.
    bool HoldsStoredRun() const;

    // The bit depth and interlace method written to a file for the current state.
    BYTE SavedBitDepth() const;
    BYTE SavedInterlace() const;
    bool ScalesGrayOnSave() const { return SavedBitDepth() == 4 && IHDRData.BitDepth == 2 && IHDRData.ColorType == 0; }

    // Colour tables.
    void LoadGrayRampToDib();
    void ComputeRowSize(); // BytesPerRow from the bit count and the width
    int PaletteCount() const { return int(BitmapInfo.bmiHeader.biClrUsed); }

    // Sizes in 64 bits (guarded against the pixel cap at load).
    uint64_t PixelCount() const { return uint64_t(IHDRData.Width) * IHDRData.Height; }
    size_t AlphaSize() const { return size_t(PixelCount()); }
    size_t ExtraStride() const;

    TIHDRData IHDRData;
    TMaxBitmapInfo BitmapInfo{};
    uint8_t* ImageData = nullptr;
    int64_t ImageData_Size = -1;
    uint8_t* ExtraImageData = nullptr;
    int64_t ExtraImageData_Size = -1;
    uint8_t* ImageAlpha = nullptr;
    uint8_t* AssignImageAlpha = nullptr; // a private alpha plane waiting to be installed
    bool MemImageData = true;            // plain memory; False: ImageData is the bits of ImageHandle
    // Pixels held by the drawing layer (a 32-bit DIB section selected into ImageDC); opaque here.
    // ExternalRelease gives them back (and clears these fields); set by whoever made them.
    void* ImageHandle = nullptr;
    void* ImageHandle_free = nullptr; // what was selected into ImageDC before ImageHandle
    void* ImageDC = nullptr;
    std::thread::id ImageDC_ThreadID; // the thread that made ImageDC
    void (*ExternalRelease)(TChunkIHDR& header) = nullptr;
    bool HasPalette = false;
    bool ContinueLoadStream32Bit = false; // the next deferred decode produces 32-bit pixels
    TPngImageData* ShareImageData = nullptr;
    TChunkIDAT* ChunkIDAT = nullptr;
    TChunktRNS* ChunkTRNS = nullptr;

    // Validates the header fields of a file (size, pixel cap, legal type and depth pairs).
    static void CheckHeaderFields(const TIHDRData& d);
    // Storage bit count for a colour type and depth (32 for RGBA when `want32`).
    static int StorageBits(BYTE colorType, BYTE bitDepth, bool want32);

private:
    friend class TChunkIDAT;
    friend class TPngImageDataList;
    void FreeOwnPlanes();
    int fBytesPerRow = 0;
};

} // namespace qv
