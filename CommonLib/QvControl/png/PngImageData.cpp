// IDAT: the stored run at load, decoding on first use, encoding on save.
//
// Sections:
//   [SECTION] stored run      reading the consecutive IDAT run at load
//   [SECTION] decoding        CRC check of the run, block-wise inflate, unfilter, sample copy
//   [SECTION] encoding        sample conversion, filter choice, deflate into IDAT chunks
#include "CommonLib/QvControl/png/PngImageData.h"

#include "CommonLib/QvControl/png/PngCrc.h"
#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngHeader.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngImageCache.h"
#include "CommonLib/QvControl/png/PngRows.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qv {

using namespace pngrows;

TChunkIDAT::TChunkIDAT(TPngImage* Owner) : TChunk(Owner)
{
    if (TChunkIHDR* h = Header(); h && !h->ChunkIDAT) h->ChunkIDAT = this;
}

TChunkIDAT::~TChunkIDAT()
{
    if (TChunkIHDR* h = Header(); h && h->ChunkIDAT == this) h->ChunkIDAT = nullptr;
}

void TChunkIDAT::Assign(const TChunk& Source)
{
    const auto* src = dynamic_cast<const TChunkIDAT*>(&Source);
    if (!src) RaisePngError<EPngError>(PngText::NotCompatible);
    TChunk::Assign(Source);
    FirstIDATSize = src->FirstIDATSize;
    if (TChunkIHDR* h = Header()) h->ChunkIDAT = this;
}

// [SECTION] stored run ---------------------------------------------------------------------------

bool TChunkIDAT::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    fName = Name;
    TChunkIHDR* h = Header();
    // First the extent of the run: this chunk's data and CRC, then every IDAT chunk that follows;
    // the run ends at the first other chunk. A chunk that reaches past the end of the stream (a cut
    // file) ends the run with the bytes that are there, which carry no CRC. Then one read of it all.
    const int64_t start = Stream.Position();
    const int64_t streamSize = Stream.Size();
    int64_t end = start + int64_t(Size) + 4;
    bool cut = end > streamSize;
    while (!cut) {
        uint8_t head[8];
        Stream.SetPosition(end);
        if (Stream.Read(head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0) break;
        const uint32_t len = ReadBE32(head);
        cut = len > kPngMaxChunkLength || int64_t(len) + 4 > streamSize - end - 8;
        end += 8 + int64_t(len) + 4;
    }
    if (cut) end = streamSize;
    auto run = std::make_unique<TStoredRun>(size_t(std::max<int64_t>(end - start, 0)));
    run->Cut = cut;
    Stream.SetPosition(start);
    const int64_t got = Stream.Read(run->Data(), int64_t(run->Size));
    Stream.SetPosition(start + std::max<int64_t>(got, 0));
    if (got < 0 || (!cut && got < int64_t(Size) + 4)) return false; // a cut run may be empty: all rows stay zero
    run->Size = size_t(got);
    FirstIDATSize = Size;
    if (!h) return true;

    // The key covers what decides the decoded planes besides the run: the header fields and,
    // for colour types whose samples pass through it, the gamma table.
    rtl::Bytes prefix{uint8_t(run->Cut ? 'C' : 'S')};
    uint8_t ihdr[13];
    WriteBE32(ihdr, h->IHDRData.Width);
    WriteBE32(ihdr + 4, h->IHDRData.Height);
    ihdr[8] = h->IHDRData.BitDepth; ihdr[9] = h->IHDRData.ColorType; ihdr[10] = h->IHDRData.CompressionMethod;
    ihdr[11] = h->IHDRData.FilterMethod; ihdr[12] = h->IHDRData.InterlaceMethod;
    prefix.insert(prefix.end(), ihdr, ihdr + 13);
    if ((h->ColorType() == 2 || h->ColorType() == 6) && !fOwner->GammaIsIdentity())
        prefix.insert(prefix.end(), fOwner->GammaTable, fOwner->GammaTable + 256);

    h->ReleaseImageMemory();
    h->ShareImageData = PngImageDataList().Add(std::move(run), std::move(prefix), Size);
    h->ChunkIDAT = this;
    return true;
}

// [SECTION] decoding -----------------------------------------------------------------------------

namespace {

struct Segment {
    const uint8_t* data;
    size_t size;
};

// Splits a stored run into the data of its chunks, checking each chunk's CRC. The last chunk of
// a cut run holds what the file had of its data, unchecked.
bool SplitRun(const TStoredRun& stored, uint32_t firstSize, std::vector<Segment>& out)
{
    const uint8_t* run = stored.Memory();
    const size_t runSize = stored.Size;
    auto check = [](const uint8_t* data, size_t size, const uint8_t* crcBytes) {
        uint32_t crc = UpdateCrc32(0xFFFFFFFFu, "IDAT", 4);
        crc = UpdateCrc32(crc, data, size);
        return ~crc == ReadBE32(crcBytes);
    };
    if (size_t(firstSize) + 4 > runSize) {
        if (!stored.Cut) return false;
        out.push_back({run, std::min<size_t>(firstSize, runSize)});
        return true;
    }
    if (!check(run, firstSize, run + firstSize)) return false;
    out.push_back({run, firstSize});
    size_t pos = size_t(firstSize) + 4;
    while (pos + 8 <= runSize) {
        const uint32_t len = ReadBE32(run + pos);
        if (pos + 12 + size_t(len) > runSize) {
            if (stored.Cut) out.push_back({run + pos + 8, std::min<size_t>(len, runSize - pos - 8)});
            break;
        }
        if (!check(run + pos + 8, len, run + pos + 8 + len)) return false;
        out.push_back({run + pos + 8, len});
        pos += 12 + size_t(len);
    }
    return true;
}

// Inflates the data of a run, segment after segment, into whatever block the caller asks for.
class RunInflater {
public:
    // With `consume`, the pages of the run behind the data inflated so far are given back.
    RunInflater(const std::vector<Segment>& segments, TStoredRun* consume) : m_segments(segments), m_consume(consume)
    {
        m_ok = inflateInit(&m_z) == Z_OK;
        if (!m_ok) m_message = "inflateInit failed";
        // Every chunk of the run has passed its CRC-32 already; the zlib stream's own Adler-32
        // adds nothing to that and costs a pass over the pixels.
        if (m_ok) inflateValidate(&m_z, 0);
    }
    ~RunInflater() { if (m_ok || m_initDone) inflateEnd(&m_z); }
    RunInflater(const RunInflater&) = delete;
    RunInflater& operator=(const RunInflater&) = delete;

    // Fills up to `want` bytes; fewer when the data ended (or failed).
    size_t Read(uint8_t* out, size_t want)
    {
        m_z.next_out = out;
        m_z.avail_out = uInt(want);
        while (m_z.avail_out > 0 && m_ok && !m_ended) {
            if (m_z.avail_in == 0) {
                if (m_next >= m_segments.size()) { m_ended = true; break; }
                if (m_consume) m_consume->ReleaseBefore(m_segments[m_next].data);
                m_z.next_in = const_cast<Bytef*>(m_segments[m_next].data);
                m_z.avail_in = uInt(m_segments[m_next].size);
                ++m_next;
                continue;
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) { m_ended = true; break; }
            if (rc == Z_BUF_ERROR && m_z.avail_in == 0) continue;
            if (rc != Z_OK) {
                m_ok = false;
                m_initDone = true;
                m_message = m_z.msg ? m_z.msg : zError(rc);
            }
        }
        return want - m_z.avail_out;
    }
    bool Failed() const { return !m_ok; }
    const std::string& Message() const { return m_message; }

private:
    const std::vector<Segment>& m_segments;
    TStoredRun* m_consume;
    z_stream m_z{};
    size_t m_next = 0;
    bool m_ok = false;
    bool m_initDone = false;
    bool m_ended = false;
    std::string m_message;
};

RowFormat FormatOf(const TChunkIHDR& h, const TPngImage& owner, int bitDepth)
{
    RowFormat f;
    f.colorType = h.ColorType();
    f.bitDepth = bitDepth;
    f.channels = ChannelsOf(f.colorType);
    f.storedBits = h.BitCount();
    f.gamma = owner.GammaTable;
    f.inverseGamma = owner.InverseGamma;
    f.gammaIdentity = owner.GammaIsIdentity();
    return f;
}

void ZeroPlanes(TChunkIHDR& h)
{
    if (h.ImageData && h.ImageData_Size > 0) std::memset(h.ImageData, 0, size_t(h.ImageData_Size));
    if (h.ImageAlpha) std::memset(h.ImageAlpha, 0, h.AlphaSize());
    if (h.ExtraImageData && h.ExtraImageData_Size > 0) std::memset(h.ExtraImageData, 0, size_t(h.ExtraImageData_Size));
}

// Rows are inflated a block at a time: few calls into zlib, and a block small enough to stay in
// the cache (a larger one costs more in fresh pages than it saves in calls).
constexpr size_t kInflateBlock = 32 * 1024;

} // namespace

bool TChunkIDAT::DecodeRun(TChunkIHDR& h, TStoredRun& run, uint32_t firstSize, bool consume)
{
    if (!h.ImageData || !h.Owner()) return false;
    std::vector<Segment> segments;
    if (!SplitRun(run, firstSize, segments)) {
        ZeroPlanes(h);
        if (PngStrictErrors()) RaisePngError<EPngInvalidCRC>(PngText::InvalidCRC);
        return false;
    }
    const RowFormat f = FormatOf(h, *h.Owner(), h.BitDepth());
    const int width = h.WidthI(), height = h.HeightI();
    const size_t bpr = size_t(h.BytesPerRow());
    const int bpp = f.FilterBpp();
    const bool interlaced = h.InterlaceMethod() == 1;
    RunInflater inflater(segments, consume ? &run : nullptr);

    std::unique_ptr<uint8_t[]> block; // rows are used only once inflated whole: no need to clear it
    size_t blockSize = 0;
    std::vector<uint8_t> prev;
    bool complete = true;
    for (int p = 0; p < (interlaced ? 7 : 1) && complete; ++p) {
        const Pass pass = interlaced ? kAdam7[p] : kWhole;
        const int pw = PassExtent(width, pass.x0, pass.dx), ph = PassExtent(height, pass.y0, pass.dy);
        if (pw == 0 || ph == 0) continue; // passes without pixels have no rows at all
        const size_t rowBytes = f.RowBytes(pw), stride = rowBytes + 1;
        const size_t rowsPerBlock = std::max<size_t>(1, kInflateBlock / stride);
        const size_t need = std::min<size_t>(rowsPerBlock, size_t(ph)) * stride;
        if (need > blockSize) {
            block.reset(new uint8_t[need]);
            blockSize = need;
        }
        prev.assign(rowBytes, 0); // the row above the first row of a pass is zero
        int row = 0;
        while (row < ph) {
            const size_t want = std::min<size_t>(rowsPerBlock, size_t(ph - row));
            const size_t got = inflater.Read(block.get(), want * stride);
            const size_t rows = got / stride;
            for (size_t i = 0; i < rows; ++i, ++row) {
                uint8_t* r = block.get() + i * stride;
                const uint8_t* above = i == 0 ? prev.data() : r - stride + 1;
                Unfilter(r[0], r + 1, above, rowBytes, bpp);
                const size_t y = size_t(pass.y0) + size_t(row) * pass.dy;
                PutRow(f, r + 1, pw, pass.x0, pass.dx, h.ImageData + y * bpr,
                       h.ImageAlpha ? h.ImageAlpha + y * size_t(width) : nullptr,
                       h.ExtraImageData ? h.ExtraImageData + y * h.ExtraStride() : nullptr);
            }
            if (rows > 0) std::memcpy(prev.data(), block.get() + (rows - 1) * stride + 1, rowBytes);
            if (rows < want) { complete = false; break; } // the data ended early: remaining rows stay zero
        }
    }
    if (inflater.Failed()) {
        ZeroPlanes(h);
        if (PngStrictErrors()) RaisePngError<EPNGZLIBError>(std::string(PngText::ZLIBError) + inflater.Message());
        return false;
    }
    return complete;
}

// [SECTION] encoding -----------------------------------------------------------------------------

namespace {

// The writer's filter choice: the filtered row whose bytes most often repeat one of the two bytes
// before them wins; ties keep the filter tried first, and the choice starts as "none" with score 0.
int Score(const uint8_t* b, size_t n)
{
    int score = 0;
    for (size_t j = 2; j < n; ++j) score += (b[j] == b[j - 1] || b[j] == b[j - 2]);
    return score;
}

class IdatWriter {
public:
    IdatWriter(rtl::TStream& stream, int level, size_t maxIdat) : m_stream(stream), m_out(maxIdat)
    {
        m_ok = deflateInit2(&m_z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        m_z.next_out = m_out.data();
        m_z.avail_out = uInt(m_out.size());
        m_in.reserve(kBatch + 65536);
    }
    ~IdatWriter() { deflateEnd(&m_z); }
    IdatWriter(const IdatWriter&) = delete;
    IdatWriter& operator=(const IdatWriter&) = delete;

    void Put(uint8_t filter, const uint8_t* row, size_t n)
    {
        m_in.push_back(filter);
        m_in.insert(m_in.end(), row, row + n);
        if (m_in.size() >= kBatch) Run(Z_NO_FLUSH);
    }
    bool Finish()
    {
        Run(Z_FINISH);
        if (m_ok && m_z.avail_out < m_out.size()) Emit(m_out.size() - m_z.avail_out);
        return m_ok;
    }

private:
    static constexpr size_t kBatch = 64 * 1024;
    void Run(int flush)
    {
        m_z.next_in = m_in.data();
        m_z.avail_in = uInt(m_in.size());
        while (m_ok) {
            const int rc = deflate(&m_z, flush);
            if (rc == Z_STREAM_ERROR) { m_ok = false; break; }
            if (m_z.avail_out == 0) { Emit(m_out.size()); continue; }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : m_z.avail_in == 0) break;
        }
        m_in.clear();
    }
    void Emit(size_t n)
    {
        WriteChunk(m_stream, TChunkIDAT::ClassName4, m_out.data(), uint32_t(n));
        m_z.next_out = m_out.data();
        m_z.avail_out = uInt(m_out.size());
    }
    rtl::TStream& m_stream;
    z_stream m_z{};
    std::vector<uint8_t> m_out, m_in;
    bool m_ok = false;
};

} // namespace

bool TChunkIDAT::EncodeTo(rtl::TStream& Stream)
{
    TChunkIHDR* h = Header();
    if (!h) return true;
    h->EnsureDecoded();
    RowFormat f = FormatOf(*h, *fOwner, h->SavedBitDepth());
    f.scaleGray2To4 = h->ScalesGrayOnSave();
    const int width = h->WidthI(), height = h->HeightI();
    const size_t bpr = size_t(h->BytesPerRow());
    const int bpp = f.FilterBpp();
    const bool interlaced = h->SavedInterlace() == 1;
    const TFilters filters = fOwner->Filters();
    const bool single = filters.Count() == 1;
    std::vector<uint8_t> zeroRow(std::max<size_t>(bpr, 1), 0);

    IdatWriter writer(Stream, fOwner->CompressionLevel(), size_t(fOwner->MaxIdatSize()));
    std::vector<uint8_t> raw, prev, best, trial;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const Pass pass = interlaced ? kAdam7[p] : kWhole;
        const int pw = PassExtent(width, pass.x0, pass.dx), ph = PassExtent(height, pass.y0, pass.dy);
        if (pw == 0 || ph == 0) continue;
        const size_t n = f.RowBytes(pw);
        raw.assign(n, 0);
        prev.assign(n, 0);
        best.assign(n, 0);
        trial.assign(n, 0);
        for (int row = 0; row < ph; ++row) {
            const size_t y = size_t(pass.y0) + size_t(row) * pass.dy;
            GetRow(f, raw.data(), pw, pass.x0, pass.dx, h->ImageData ? h->ImageData + y * bpr : zeroRow.data(),
                   h->ImageAlpha ? h->ImageAlpha + y * size_t(width) : nullptr,
                   h->ExtraImageData ? h->ExtraImageData + y * h->ExtraStride() : nullptr);
            int choice = 0, bestScore = 0;
            if (!filters.Empty() && filters != TFilters{TFilter::pfNone}) {
                for (int t = 0; t <= 4; ++t) {
                    if (!filters.Contains(TFilter(t))) continue;
                    if (single) { choice = t; Filter(t, raw.data(), prev.data(), best.data(), n, bpp); break; }
                    Filter(t, raw.data(), prev.data(), trial.data(), n, bpp);
                    const int s = Score(trial.data(), n);
                    if (s > bestScore) { bestScore = s; choice = t; best.swap(trial); }
                }
            }
            writer.Put(uint8_t(choice), choice == 0 ? raw.data() : best.data(), n);
            prev.swap(raw);
        }
    }
    return writer.Finish();
}

bool TChunkIDAT::SaveToStream(rtl::TStream& Stream)
{
    TChunkIHDR* h = Header();
    if (h && h->HoldsStoredRun()) {
        // Untouched pixels: the run goes out exactly as it was read.
        const TStoredRun& run = *h->ShareImageData->PngStream;
        uint8_t head[8];
        WriteBE32(head, FirstIDATSize);
        std::memcpy(head + 4, "IDAT", 4);
        Stream.WriteBuffer(head, 8);
        Stream.WriteBuffer(run.Memory(), int64_t(run.Size));
        return true;
    }
    return EncodeTo(Stream);
}

} // namespace qv
