#pragma once
// The image-data chunk IDAT: keeps the stored compressed run in the shared decoded-image cache at
// load, decodes it into the header's pixel memory on first use (filters, Adam7, one sample copier
// per colour type and depth), and encodes the pixels back (filter choice, deflate, IDAT chunks).

#include "CommonLib/QvControl/png/PngChunks.h"

namespace qv {

class TChunkIHDR;
struct TStoredRun;

class TChunkIDAT final : public TChunk {
public:
    QV_CHUNK_NAME("IDAT")
    explicit TChunkIDAT(TPngImage* Owner);
    ~TChunkIDAT() override;

    void Assign(const TChunk& Source) override;
    // Reads the whole consecutive IDAT run (this chunk and every IDAT that follows) into a stored
    // run and hands it to the shared cache. Nothing is decoded here.
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    // Writes the stored run unchanged while the pixels are untouched, else encodes the pixels.
    bool SaveToStream(rtl::TStream& Stream) override;

    // Decodes a stored run (first chunk's data and CRC, then whole IDAT chunks) into the header's
    // planes, which must be allocated. Damage leaves zero rows; answers whether all rows decoded.
    // With `consume` the run's memory is given back as it is inflated (the run is spent after).
    static bool DecodeRun(TChunkIHDR& header, TStoredRun& run, uint32_t firstSize, bool consume);

    uint32_t FirstIDATSize = 0; // data length of the first IDAT chunk of the stored run

private:
    bool EncodeTo(rtl::TStream& Stream);
};

} // namespace qv
