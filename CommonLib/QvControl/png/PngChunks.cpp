/*
 * Reads, edits, orders and writes the chunks of a PNG picture. CreateChunkByName finds a factory
 * in a locked registry, LoadFromStream fills the raw bytes and checks the CRC, and overrides
 * decode them into fields or push them into the picture's header, gamma tables and settings.
 * Saving goes the other way, and most overrides rebuild their bytes from the decoded state rather
 * than from the raw data. Chunks reach each other through their owner's list and header, so the
 * header must outlive the chunks that refer to it. TPNGList owns its chunks and keeps them in file
 * order.
 */
#include "CommonLib/QvControl/png/PngChunks.h"

#include "CommonLib/QvControl/png/PngCrc.h"
#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngZlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace qv {

// Writes length, name, data and CRC, with the numbers in big-endian order. The length counts the
// data alone, while the CRC covers name and data; a chunk without data therefore takes 12 bytes.
void WriteChunk(rtl::TStream& stream, const TChunkName& name, const uint8_t* data, uint32_t size)
{
    uint8_t head[8];
    WriteBE32(head, size);
    std::memcpy(head + 4, name.data(), 4);
    // The running CRC starts with all bits set and is inverted once at the end, so it can be
    // carried from the name into the data.
    uint32_t crc = UpdateCrc32(0xFFFFFFFFu, head + 4, 4);
    if (size) crc = UpdateCrc32(crc, data, size);
    uint8_t tail[4];
    WriteBE32(tail, ~crc);
    stream.WriteBuffer(head, 8);
    if (size) stream.WriteBuffer(data, size);
    stream.WriteBuffer(tail, 4);
}

// [SECTION] chunk base ---------------------------------------------------------------------------

TChunk::TChunk(TPngImage* Owner) : fOwner(Owner) { fData.resize(1); }
TChunk::~TChunk() = default;

// Gives -1 for a chunk without an owner as well as for one that is not in the owner's list.
int TChunk::Index() const { return fOwner ? fOwner->Chunks().IndexOf(this) : -1; }
TChunkIHDR* TChunk::Header() const { return fOwner ? fOwner->Header() : nullptr; }

void TChunk::ResizeData(uint32_t NewSize)
{
    // One zero byte beyond the data keeps the buffer non-empty even for size 0. The old contents
    // are lost, so a caller that wants to keep bytes must copy them first. Widening before the
    // addition keeps the largest 32-bit size from wrapping to 0.
    fData.assign(size_t(NewSize) + 1, 0);
    fDataSize = NewSize;
}

// Copies name and raw bytes but not the owner: the copy goes on working for its own picture.
void TChunk::Assign(const TChunk& Source)
{
    fName = Source.fName;
    fData = Source.fData;
    fDataSize = Source.fDataSize;
}

bool TChunk::ReadDataAndCrc(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    // Name and size are set before reading, so after a short read the chunk still has its full
    // announced size, with zeros where nothing arrived.
    fName = Name;
    ResizeData(Size);
    if (Size && Stream.Read(fData.data(), Size) != int64_t(Size)) return false;
    uint8_t crcBytes[4];
    if (Stream.Read(crcBytes, 4) != 4) return false;
    uint32_t crc = UpdateCrc32(0xFFFFFFFFu, Name.data(), 4);
    if (Size) crc = UpdateCrc32(crc, fData.data(), Size);
    return ~crc == ReadBE32(crcBytes);
}

bool TChunk::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = ReadDataAndCrc(Stream, Name, Size);
    // Without strict errors a damaged chunk is only reported by the false result. Its bytes stay,
    // and the overrides below go on to decode them before passing that result up.
    if (!ok && PngStrictErrors()) RaisePngError<EPngInvalidCRC>(PngText::InvalidCRC);
    return ok;
}

bool TChunk::SaveData(rtl::TStream& Stream)
{
    // The size comes from fDataSize, not from the buffer, which is one byte longer.
    WriteChunk(Stream, fName, fData.data(), fDataSize);
    return true;
}

bool TChunk::SaveToStream(rtl::TStream& Stream) { return SaveData(Stream); }

// [SECTION] ancillary chunks ---------------------------------------------------------------------

TRGBQuad TChunkPLTE::GetPaletteItem(int Index) const
{
    TChunkIHDR* h = Header();
    if (Index < 0 || Index > fCount - 1 || !h) RaisePngError<EPngError>(PngText::NoSuchPalette);
    // The entry comes from the header's colour table, so for a palette picture it already has
    // gamma applied.
    return h->BitmapInfo.bmiColors[Index];
}

void TChunkPLTE::Assign(const TChunk& Source)
{
    const auto* src = dynamic_cast<const TChunkPLTE*>(&Source);
    if (!src) RaisePngError<EPngError>(PngText::NotCompatible);
    TChunk::Assign(Source);
    // Only the chunk's own data is taken over; the header's colour table stays as it is until
    // ApplyToDib runs.
    fCount = src->fCount;
}

void TChunkPLTE::ApplyToDib() const
{
    TChunkIHDR* h = Header();
    if (!h) return;
    const uint8_t* gamma = fOwner->GammaTable;
    // Each run starts from the raw palette bytes, so repeated calls after gamma changes do not
    // apply one curve on top of another. The second condition stops at the last complete entry the
    // data holds.
    for (int i = 0; i < fCount && uint32_t(i) * 3 + 2 < fDataSize; ++i) {
        TRGBQuad& q = h->BitmapInfo.bmiColors[i];
        q.rgbRed = gamma[fData[size_t(i) * 3]];
        q.rgbGreen = gamma[fData[size_t(i) * 3 + 1]];
        q.rgbBlue = gamma[fData[size_t(i) * 3 + 2]];
        q.rgbReserved = 0;
    }
    h->BitmapInfo.bmiHeader.biClrUsed = DWORD(fCount);
}

bool TChunkPLTE::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    // For example, 10 bytes give 3 entries and 770 bytes give 256.
    fCount = int(std::min<uint32_t>(Size / 3, 256)); // entries beyond 256 and a partial entry are dropped
    // Other colour types do not take their colours from this chunk, so their table must not be
    // overwritten.
    if (TChunkIHDR* h = Header(); h && h->ColorType() == 3) ApplyToDib();
    return ok;
}

bool TChunkPLTE::SaveToStream(rtl::TStream& Stream)
{
    TChunkIHDR* h = Header();
    // Only palette pictures hold their entries in the colour table; the suggested palette of
    // another colour type goes out as it was read.
    if (h && h->ColorType() != 3 && fDataSize > 0) return SaveData(Stream);
    int count = fCount;
    // A chunk that never loaded entries takes its count from the header. The clamp that follows
    // keeps the loop inside the 768-byte buffer.
    if (count == 0 && h) count = int(h->BitmapInfo.bmiHeader.biClrUsed);
    count = std::clamp(count, 0, 256);
    uint8_t data[768];
    for (int i = 0; i < count; ++i) {
        const TRGBQuad q = h ? h->BitmapInfo.bmiColors[i] : TRGBQuad{};
        // The colour table holds gamma-corrected values, so they go back through the inverse table
        // before they are written.
        data[i * 3] = fOwner->InverseGamma[q.rgbRed];
        data[i * 3 + 1] = fOwner->InverseGamma[q.rgbGreen];
        data[i * 3 + 2] = fOwner->InverseGamma[q.rgbBlue];
    }
    WriteChunk(Stream, fName, data, uint32_t(count) * 3);
    return true;
}

TChunktRNS::TChunktRNS(TPngImage* Owner) : TChunk(Owner)
{
    // 255 is opaque, so entries the chunk does not list leave their colours fully visible.
    std::memset(PaletteValues, 255, sizeof PaletteValues);
    // The first tRNS chunk becomes the one the header points to; a later one does not replace it.
    if (TChunkIHDR* h = Header(); h && !h->ChunkTRNS) h->ChunkTRNS = this;
}

TChunktRNS::~TChunktRNS()
{
    // The link is cleared only if it points to this chunk, so deleting another tRNS chunk leaves
    // the header's link alone.
    if (TChunkIHDR* h = Header(); h && h->ChunkTRNS == this) h->ChunkTRNS = nullptr;
}

void TChunktRNS::Assign(const TChunk& Source)
{
    const auto* src = dynamic_cast<const TChunktRNS*>(&Source);
    // A source of another class is ignored without an error, unlike in the palette and gamma
    // chunks.
    if (!src) return;
    TChunk::Assign(Source);
    std::memcpy(PaletteValues, src->PaletteValues, sizeof PaletteValues);
    fBitTransparency = src->fBitTransparency;
}

bool TChunktRNS::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    TChunkIHDR* h = Header();
    uint32_t n = std::min<uint32_t>(fDataSize, 256);
    // A transparency table is never longer than the palette (ISO/IEC 15948, 11.3.2.1).
    if (h && h->ColorType() == 3 && h->PaletteCount() > 0) n = std::min<uint32_t>(n, uint32_t(h->PaletteCount()));
    if (n != fDataSize) {
        // ResizeData zeroes the buffer, so the part to keep is saved first. With a 16-entry
        // palette, a 300-byte table is cut to 256 by the first limit and to 16 by the second.
        rtl::Bytes keep(fData.begin(), fData.begin() + n);
        ResizeData(n);
        std::copy(keep.begin(), keep.end(), fData.begin());
    }
    std::memset(PaletteValues, 255, sizeof PaletteValues);
    std::memcpy(PaletteValues, fData.data(), n);
    // Gray and true-colour pictures name one transparent colour, so the flag is set for them. A
    // palette picture gets it when exactly one entry is below 255: the table 255, 0, 255 sets it,
    // while 0, 128 has two such entries and does not.
    fBitTransparency = false;
    if (h) {
        if (h->ColorType() == 0 || h->ColorType() == 2) fBitTransparency = true;
        else if (h->ColorType() == 3)
            fBitTransparency = std::count_if(PaletteValues, PaletteValues + n, [](uint8_t v) { return v != 255; }) == 1;
    }
    return ok;
}

bool TChunktRNS::SaveToStream(rtl::TStream& Stream)
{
    TChunkIHDR* h = Header();
    if (!h) return true;
    // The values come from PaletteValues; the raw data contributes only its length. A return
    // without writing still answers true, since leaving the chunk out is not a failure.
    uint32_t n = fDataSize;
    uint8_t data[256];
    std::memcpy(data, PaletteValues, 256);
    switch (h->ColorType()) {
    case 0:
        if (n < 2) return true; // nothing valid to write
        n = 2;
        // Multiplying by 5 repeats the two bits: 2 (binary 10) becomes 10 (binary 1010) and 3
        // becomes 15. The key then matches samples that were widened the same way.
        if (h->ScalesGrayOnSave()) WriteBE16(data, uint16_t(ReadBE16(data) * 5)); // 2-bit value at 4 bits
        break;
    case 2:
        if (n < 6) return true;
        n = 6;
        break;
    case 3: n = std::min<uint32_t>(n, uint32_t(std::max(0, h->PaletteCount()))); break;
    default: return true; // colour types with an alpha channel carry no tRNS
    }
    WriteChunk(Stream, fName, data, n);
    return true;
}

// The result has red in the lowest byte, then green, then blue, or is kNoColor when there is no
// header or no fully transparent palette entry.
uint32_t TChunktRNS::TransparentColor() const
{
    TChunkIHDR* h = Header();
    if (!h) return kNoColor;
    const uint8_t* gamma = fOwner->GammaTable;
    switch (h->ColorType()) {
    case 0: {
        // The sample is stored as two big-endian bytes, and the low one indexes the colour table.
        // An entry of 0x80 gives 0x808080.
        const TRGBQuad q = h->BitmapInfo.bmiColors[PaletteValues[1]];
        return uint32_t(q.rgbBlue) * 0x010101u;
    }
    case 2: case 6:
        return uint32_t(gamma[PaletteValues[1]]) | uint32_t(gamma[PaletteValues[3]]) << 8 |
               uint32_t(gamma[PaletteValues[5]]) << 16;
    case 3:
        // The first entry with alpha 0 decides; partly transparent entries are passed over.
        for (int i = 0; i < int(fDataSize) && i < 256; ++i)
            if (PaletteValues[i] == 0) {
                const TRGBQuad q = h->BitmapInfo.bmiColors[i];
                return uint32_t(q.rgbRed) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16;
            }
        return kNoColor;
    default: return kNoColor;
    }
}

// Takes red in the lowest byte, as TransparentColor returns it. The new values are built in
// PaletteValues, the raw data is resized for the colour type, and the last line copies the values
// into it.
void TChunktRNS::SetTransparentColor(uint32_t Color)
{
    TChunkIHDR* h = Header();
    std::memset(PaletteValues, 0, sizeof PaletteValues);
    fBitTransparency = true;
    if (!h) return;
    const uint8_t r = uint8_t(Color), g = uint8_t(Color >> 8), b = uint8_t(Color >> 16);
    switch (h->ColorType()) {
    case 0:
        ResizeData(2);
        // A gray picture needs one sample, and the red byte supplies it.
        WriteBE16(PaletteValues, r);
        break;
    case 2:
        ResizeData(6);
        WriteBE16(PaletteValues, r);
        WriteBE16(PaletteValues + 2, g);
        WriteBE16(PaletteValues + 4, b);
        break;
    case 3: {
        const int count = h->PaletteCount();
        ResizeData(uint32_t(count));
        for (int i = 0; i < count; ++i) {
            const TRGBQuad q = h->BitmapInfo.bmiColors[i];
            // Every entry with this colour becomes transparent, duplicates included. The
            // comparison uses the colour table, which already has gamma applied.
            PaletteValues[i] = (q.rgbRed == r && q.rgbGreen == g && q.rgbBlue == b) ? 0 : 255;
        }
        break;
    }
    default: break;
    }
    // This has to come after the switch, because ResizeData clears the buffer and sets the length
    // used here.
    std::memcpy(fData.data(), PaletteValues, fDataSize);
}

TChunkgAMA::TChunkgAMA(TPngImage* Owner) : TChunk(Owner)
{
    ResizeData(4);
    WriteBE32(fData.data(), 1);
}

uint32_t TChunkgAMA::Gamma()
{
    // Data of any other length is replaced by the constructor's default, so this getter can modify
    // the chunk.
    if (fDataSize != 4) {
        ResizeData(4);
        WriteBE32(fData.data(), 1);
    }
    return ReadBE32(fData.data());
}

void TChunkgAMA::SetGamma(uint32_t value)
{
    ResizeData(4);
    WriteBE32(fData.data(), value);
    UpdateGAMMA();
}

// Rebuilds the owner's two gamma tables from the stored value and then refreshes the colours
// derived from them. It writes through fOwner, so the chunk needs an owner.
void TChunkgAMA::UpdateGAMMA()
{
    const uint32_t value = Gamma();
    // Zero would mean a division by zero in the exponent, so it resets the tables instead.
    if (value == 0) {
        fOwner->ResetGamma();
    } else {
        // The stored number is gamma times 100000. With 45455 the product with 2.2 is about 1,
        // which leaves the table almost unchanged; 100000 gives an exponent of about 0.45 and
        // brightens, so entry 1 becomes 21.
        const double exponent = 1.0 / (double(value) / 100000.0 * 2.2);
        for (int i = 0; i < 256; ++i) {
            const int g = std::clamp(int(std::lround(255.0 * std::pow(i / 255.0, exponent))), 0, 255);
            fOwner->GammaTable[i] = uint8_t(g);
            // When several inputs share one output, the largest input stays in the inverse table.
            // With 22727 the exponent is about 2, inputs 0 to 11 all map to 0, and InverseGamma[0]
            // ends as 11.
            fOwner->InverseGamma[g] = uint8_t(i);
        }
    }
    if (TChunkIHDR* h = Header()) {
        // Gray ramps and palettes are stored with gamma applied and must be rebuilt after the
        // tables change. No colour table is rebuilt for other colour types.
        if (h->ColorType() == 0 || h->ColorType() == 4) h->LoadGrayRampToDib();
        else if (h->ColorType() == 3)
            if (auto* plte = fOwner->Chunks().FindChunk<TChunkPLTE>()) plte->ApplyToDib();
    }
}

void TChunkgAMA::Assign(const TChunk& Source)
{
    if (!dynamic_cast<const TChunkgAMA*>(&Source)) RaisePngError<EPngError>(PngText::NotCompatible);
    TChunk::Assign(Source);
    // Assigning the chunk also changes the gamma tables and colours of the receiving picture.
    UpdateGAMMA();
}

bool TChunkgAMA::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    UpdateGAMMA();
    return ok;
}

void TChunktIME::Assign(const TChunk& Source)
{
    const auto* s = dynamic_cast<const TChunktIME*>(&Source);
    if (!s) return;
    TChunk::Assign(Source);
    Year = s->Year; Month = s->Month; Day = s->Day; Hour = s->Hour; Minute = s->Minute; Second = s->Second;
}

bool TChunktIME::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    // Only the exact length is decoded; otherwise the fields keep their earlier values. The year
    // takes two big-endian bytes: 07 E8 is 2024.
    if (fDataSize == 7) {
        Year = ReadBE16(fData.data());
        Month = fData[2]; Day = fData[3]; Hour = fData[4]; Minute = fData[5]; Second = fData[6];
    }
    return ok;
}

bool TChunktIME::SaveToStream(rtl::TStream& Stream)
{
    uint8_t d[7];
    // The chunk is built from the fields, so edits to them are saved even though the raw data
    // still holds the old time.
    WriteBE16(d, Year);
    d[2] = Month; d[3] = Day; d[4] = Hour; d[5] = Minute; d[6] = Second;
    WriteChunk(Stream, fName, d, 7);
    return true;
}

namespace {
// Compares without regard to case. The casts to uint8_t matter because tolower is undefined for
// negative char values, which bytes above 127 can be.
bool SameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}
} // namespace

bool TChunktEXt::IsSettingsChunk() const { return SameTextAscii(fKeyword, kSettingsKeyword); }

void TChunktEXt::Assign(const TChunk& Source)
{
    const auto* s = dynamic_cast<const TChunktEXt*>(&Source);
    if (!s) return;
    TChunk::Assign(Source);
    fKeyword = s->fKeyword;
    fText = s->fText;
}

bool TChunktEXt::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    if (fDataSize <= 2) return ok; // too short for a keyword and a text: raw data only
    const char* p = reinterpret_cast<const char*>(fData.data());
    const char* zero = static_cast<const char*>(std::memchr(p, 0, fDataSize));
    // Without a zero byte the whole data counts as the keyword and the text is empty.
    fKeyword.assign(p, zero ? size_t(zero - p) : fDataSize);
    fText = zero ? std::string(zero + 1, p + fDataSize) : std::string();
    // Loading a settings chunk changes the picture at once, so with several of them the later
    // values win. The OwnName test keeps this to chunks whose class name is tEXt.
    if (IsSettingsChunk() && !fText.empty() && OwnName() == TChunktEXt::ClassName4) ApplySettingsText(*fOwner, fText);
    return ok;
}

// Works out the text at save time from the picture's present settings and returns it; fText itself
// is not changed.
std::string TChunktEXt::TextToSave() const
{
    if (!IsSettingsChunk() || OwnName() != TChunktEXt::ClassName4 || !fOwner) return fText;
    // The settings go into the first settings chunk; a later one keeps only its other lines, so
    // that no stale value read after the first one overrides them.
    const TPNGList& list = fOwner->Chunks();
    for (int i = 0; i < list.Count(); ++i) {
        auto* t = dynamic_cast<const TChunktEXt*>(list.GetItem(i));
        if (t && t->OwnName() == TChunktEXt::ClassName4 && t->IsSettingsChunk())
            return t == this ? MergeSettingsText(*fOwner, fText) : StripSettingsText(fText);
    }
    return fText;
}

bool TChunktEXt::SaveToStream(rtl::TStream& Stream)
{
    if (fKeyword.empty() && fText.empty()) return SaveData(Stream); // a raw chunk read as it was
    // A settings keyword read in another letter case is written in its standard spelling.
    const std::string keyword = IsSettingsChunk() ? std::string(kSettingsKeyword) : fKeyword;
    const std::string text = TextToSave();
    // The layout is keyword, one zero byte, text; the chunk length marks the end of the text, so
    // no terminator follows.
    rtl::Bytes d(keyword.begin(), keyword.end());
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    WriteChunk(Stream, fName, d.data(), uint32_t(d.size()));
    return true;
}

bool TChunkzTXt::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    fKeyword.clear();
    fText.clear();
    if (fDataSize <= 3) return ok;
    const char* p = reinterpret_cast<const char*>(fData.data());
    const char* zero = static_cast<const char*>(std::memchr(p, 0, fDataSize));
    if (!zero) { fKeyword.assign(p, fDataSize); return ok; }
    fKeyword.assign(p, size_t(zero - p));
    // The method byte follows the keyword's zero, and the packed text follows the method byte. For
    // the keyword "Title" the zero is at 5, the method at 6 and the zlib data starts at 7.
    const size_t methodAt = size_t(zero - p) + 1;
    if (methodAt < fDataSize && fData[methodAt] == 0) {
        rtl::Bytes text;
        std::string message;
        // Unpacking is limited to kPngMaxTextSize. If it fails, or the method is not 0, the text
        // stays empty and the result still reports only the read and CRC check.
        if (InflateText(fData.data() + methodAt + 1, fDataSize - methodAt - 1, text, message, kPngMaxTextSize))
            fText.assign(text.begin(), text.end());
    }
    return ok;
}

bool TChunkzTXt::SaveToStream(rtl::TStream& Stream)
{
    // An empty text is saved as a single space, so the packed part always has content.
    const std::string text = fText.empty() ? std::string(" ") : fText;
    rtl::Bytes packed;
    std::string message;
    if (!DeflateText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), fOwner->CompressionLevel(), packed, message))
        return true; // nothing written for this chunk
    rtl::Bytes d(fKeyword.begin(), fKeyword.end());
    d.push_back(0);
    d.push_back(0); // compression method 0: zlib
    d.insert(d.end(), packed.begin(), packed.end());
    WriteChunk(Stream, fName, d.data(), uint32_t(d.size()));
    return true;
}

void TChunkpHYs::Assign(const TChunk& Source)
{
    const auto* s = dynamic_cast<const TChunkpHYs*>(&Source);
    if (!s) return;
    // Only the decoded fields are copied. That is enough for saving, which builds its nine bytes
    // from them.
    PPUnitX = s->PPUnitX; PPUnitY = s->PPUnitY; UnitType = s->UnitType;
}

bool TChunkpHYs::LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size)
{
    const bool ok = TChunk::LoadFromStream(Stream, Name, Size);
    if (fDataSize == 9) {
        PPUnitX = ReadBE32(fData.data());
        PPUnitY = ReadBE32(fData.data() + 4);
        // Only unit 1 means metres; every other value becomes utUnknown and is saved as 0.
        UnitType = fData[8] == 1 ? TUnitType::utMeter : TUnitType::utUnknown;
    }
    return ok;
}

bool TChunkpHYs::SaveToStream(rtl::TStream& Stream)
{
    uint8_t d[9];
    WriteBE32(d, PPUnitX);
    WriteBE32(d + 4, PPUnitY);
    d[8] = UnitType == TUnitType::utMeter ? 1 : 0;
    WriteChunk(Stream, fName, d, 9);
    return true;
}

// The settings text: name=value lines joined with CR LF.
namespace {

// Accepts CR LF, a lone CR or a lone LF as a line end and drops empty lines, so "a=1", a blank
// line and "b=2" give two entries. The loop ends because a last line without a line end moves
// start past the text size.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::string_view LineName(const std::string& line)
{
    const size_t eq = line.find('=');
    // A line without an equals sign is its own name. The view points into the line, so the line
    // must stay alive and unchanged while the view is used.
    return std::string_view(line).substr(0, eq);
}

bool ParseInt(std::string_view v, int64_t& out)
{
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // At most 18 characters, sign included, so the sum below cannot overflow 64 bits. On failure
    // out is left untouched.
    if (v.empty() || v.size() > 18) return false;
    bool neg = false;
    size_t i = 0;
    if (v[0] == '-' || v[0] == '+') { neg = v[0] == '-'; i = 1; }
    if (i >= v.size()) return false;
    int64_t n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
        n = n * 10 + (v[i] - '0');
    }
    out = neg ? -n : n;
    return true;
}

bool FindValue(const std::vector<std::string>& lines, std::string_view name, int64_t& out)
{
    // The first line with this name decides: if its value is not a number the search fails, even
    // when a later line has a valid one.
    for (const auto& line : lines)
        if (line.find('=') != std::string::npos && SameTextAscii(LineName(line), name))
            return ParseInt(std::string_view(line).substr(line.find('=') + 1), out);
    return false;
}

} // namespace

void ApplySettingsText(TPngImage& png, const std::string& text)
{
    const auto lines = SplitLines(text);
    // Starting from the present settings means that a missing or unreadable line changes nothing.
    BYTE alpha = png.AlphaBlendValue();
    bool gray = png.GrayMode();
    TPngSmoothFilter smooth = png.SmoothFilter();
    int64_t v = 0;
    // Values outside a byte wrap: 300 becomes 44 and -1 becomes 255. The filter differs: out of
    // range it falls back to psfDefault.
    if (FindValue(lines, "AlphaBlendValue", v)) alpha = BYTE(v & 0xFF);
    if (FindValue(lines, "GrayMode", v)) gray = v != 0;
    if (FindValue(lines, "SmoothFilter", v)) smooth = (v < 0 || v > 2) ? TPngSmoothFilter::psfDefault : TPngSmoothFilter(v);
    png.LoadSettings(alpha, gray, smooth);
}

std::string MergeSettingsText(const TPngImage& png, const std::string& text)
{
    auto lines = SplitLines(text);
    // Replaces, adds or removes one setting and leaves foreign lines in place. A setting at its
    // default is removed, not written. With alpha 128, gray off and the default filter, the lines
    // "Author=x" and "GrayMode=1" become "Author=x" and "AlphaBlendValue=128".
    auto set = [&](std::string_view name, bool present, const std::string& value) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return SameTextAscii(LineName(l), name); });
        if (!present) {
            if (it != lines.end()) lines.erase(it);
            return;
        }
        std::string line = std::string(name) + "=" + value;
        if (it != lines.end()) *it = line;
        else lines.push_back(line);
    };
    set("SmoothFilter", png.SmoothFilter() != TPngSmoothFilter::psfDefault, std::to_string(int(png.SmoothFilter())));
    set("AlphaBlendValue", png.AlphaBlendValue() != 255, std::to_string(int(png.AlphaBlendValue())));
    set("GrayMode", png.GrayMode(), "1");
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::string StripSettingsText(const std::string& text)
{
    std::string out;
    // Drops every line that names a setting, repeated ones included, and keeps the others in
    // order.
    for (const auto& l : SplitLines(text)) {
        const std::string_view name = LineName(l);
        if (SameTextAscii(name, "SmoothFilter") || SameTextAscii(name, "AlphaBlendValue") || SameTextAscii(name, "GrayMode")) continue;
        out += l + "\r\n";
    }
    return out;
}

// [SECTION] chunk list ---------------------------------------------------------------------------

int TPNGList::IndexOf(const TChunk* chunk) const
{
    auto it = std::find(fItems.begin(), fItems.end(), chunk);
    return it == fItems.end() ? -1 : int(it - fItems.begin());
}

void TPNGList::RemoveChunk(TChunk* Chunk)
{
    auto it = std::find(fItems.begin(), fItems.end(), Chunk);
    // A chunk that is not in the list is neither removed nor deleted.
    if (it == fItems.end()) return;
    // The entry leaves the list before the delete, so a destructor that looks through the list no
    // longer finds the dying chunk. TrimTo keeps the same order.
    fItems.erase(it);
    delete Chunk;
}

void TPNGList::Clear() { TrimTo(0); }

void TPNGList::TrimTo(int count)
{
    // Free from the back: later chunks (IDAT, tRNS) unlink themselves from the header first.
    while (int(fItems.size()) > count) {
        TChunk* c = fItems.back();
        fItems.pop_back();
        delete c;
    }
}

// Returns normally when a chunk of this name may be added and raises otherwise. Critical chunks
// are accepted only while the picture is being created; a second gAMA, tRNS or pHYs is refused at
// any time.
void TPNGList::CheckAdd(const TChunkName& name) const
{
    const bool creating = fOwner && fOwner->BeingCreated;
    const bool critical = name == TChunkIHDR::ClassName4 || name == TChunkIDAT::ClassName4 ||
                          name == TChunkPLTE::ClassName4 || name == TChunkIEND::ClassName4;
    if (!creating && critical) RaisePngError<EPngError>(PngText::AddExistentCritical);
    if ((name == TChunkgAMA::ClassName4 && FindChunk<TChunkgAMA>()) ||
        (name == TChunktRNS::ClassName4 && FindChunk<TChunktRNS>()) ||
        (name == TChunkpHYs::ClassName4 && FindChunk<TChunkpHYs>()))
        RaisePngError<EPngError>(PngText::AddExistentCritical);
    // A finished picture must have both its header and its end chunk, since Place positions new
    // chunks relative to them.
    if (!creating && (!FindChunk<TChunkIHDR>() || !FindChunk<TChunkIEND>()))
        RaisePngError<EPngError>(PngText::AddToInvalid);
}

void TPNGList::Place(TChunk* chunk)
{
    // The stored name is reset to that of the class, so the chunk is written under the name that
    // also decides its place.
    chunk->SetRawName(chunk->OwnName());
    const TChunkName name = chunk->OwnName();
    auto indexOf = [&](auto* found) { return found ? IndexOf(found) : -1; };
    int at = int(fItems.size());
    const int ihdr = indexOf(FindChunk<TChunkIHDR>());
    const int iend = indexOf(FindChunk<TChunkIEND>());
    if (name == TChunkIHDR::ClassName4) at = 0;
    else if (name == TChunkIEND::ClassName4) at = int(fItems.size());
    else if (name == TChunkgAMA::ClassName4 || name == TChunkpHYs::ClassName4 || name == TChunkPLTE::ClassName4)
        at = ihdr + 1; // 0 when there is no header
    else if (name == TChunktRNS::ClassName4) {
        const int plte = indexOf(FindChunk<TChunkPLTE>());
        const int idat = indexOf(FindChunk<TChunkIDAT>());
        // Transparency goes right after the palette; without one it goes before the first image
        // data, and without that right after the header. In IHDR, PLTE, IDAT, IEND it gets index
        // 2.
        at = plte >= 0 ? plte + 1 : idat >= 0 ? idat : ihdr + 1;
    } else
        at = iend >= 0 ? iend : int(fItems.size());
    fItems.insert(fItems.begin() + at, chunk);
}

// [SECTION] registry -----------------------------------------------------------------------------
// FIXME: a private map; the library's pointer hash takes its place once the lists are in.

namespace {
std::mutex g_registryLock;
std::unordered_map<uint32_t, TChunkFactory>& Registry()
{
    // A static inside the function is created at first use, so a registration made during the
    // start-up of another source file still finds a working map.
    static std::unordered_map<uint32_t, TChunkFactory> registry;
    return registry;
}
} // namespace

void RegisterChunkClass(const TChunkName& name, TChunkFactory factory)
{
    std::lock_guard lock(g_registryLock);
    // Registering a name again replaces its earlier factory.
    Registry()[ChunkKey(name)] = factory;
}

void RegisterStandardChunks()
{
    static std::once_flag once;
    // The registrations run once, even when several threads create their first chunk together.
    std::call_once(once, [] {
        RegisterChunkClass<TChunkIEND>();
        RegisterChunkClass<TChunkIHDR>();
        RegisterChunkClass<TChunkIDAT>();
        RegisterChunkClass<TChunkPLTE>();
        RegisterChunkClass<TChunkgAMA>();
        RegisterChunkClass<TChunktRNS>();
        RegisterChunkClass<TChunkpHYs>();
        RegisterChunkClass<TChunktIME>();
        RegisterChunkClass<TChunktEXt>();
        RegisterChunkClass<TChunkzTXt>();
    });
}

// The caller receives a new chunk that is not yet in any list and must add it to one or delete it.
TChunk* CreateChunkByName(TPngImage* Owner, const TChunkName& Name, bool* known)
{
    RegisterStandardChunks();
    TChunkFactory factory = nullptr;
    {
        // The lock covers only the lookup. The factory runs after it is released, so a chunk
        // constructor never runs while this non-recursive mutex is held.
        std::lock_guard lock(g_registryLock);
        auto it = Registry().find(ChunkKey(Name));
        if (it != Registry().end()) factory = it->second;
    }
    if (known) *known = factory != nullptr;
    // An unregistered name gets a plain TChunk, which keeps the raw bytes and writes them back
    // unchanged. Setting the name afterwards is what lets it be saved under the right one.
    TChunk* chunk = factory ? factory(Owner) : new TChunk(Owner);
    chunk->SetRawName(Name);
    return chunk;
}

} // namespace qv
