#pragma once
// The chunk layer of TPngImage: one class per known chunk type, the picture's chunk list with its
// placement rules, and the registry that turns a chunk name into a chunk object.
//
// Sections:
//   [SECTION] chunk base          TChunk: name, data, CRC-checked load, save
//   [SECTION] ancillary chunks    PLTE, tRNS, gAMA, tIME, tEXt, zTXt, pHYs, IEND
//   [SECTION] chunk list          TPNGList: find, add with placement, remove
//   [SECTION] registry            RegisterChunkClass, CreateChunkByName

#include "CommonLib/QvControl/png/PngTypes.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace qv {

class TPngImage;
class TChunkIHDR;

// The chunk type code as stored in the stream.
using TChunkName = std::array<char, 4>;
constexpr TChunkName ChunkName(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }
// The registry key: the name read as a big-endian 32-bit number.
constexpr uint32_t ChunkKey(const TChunkName& n)
{
    return uint32_t(uint8_t(n[0])) << 24 | uint32_t(uint8_t(n[1])) << 16 | uint32_t(uint8_t(n[2])) << 8 | uint8_t(n[3]);
}

// Big-endian readers and writers (ISO/IEC 15948, 7.1).
inline uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void WriteBE32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
inline void WriteBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// Writes one chunk: big-endian length, name, data, CRC-32 over name and data.
void WriteChunk(rtl::TStream& stream, const TChunkName& name, const uint8_t* data, uint32_t size);

// [SECTION] chunk base ---------------------------------------------------------------------------

class TChunk : public rtl::TObject {
public:
    explicit TChunk(TPngImage* Owner);
    ~TChunk() override;

    // The class's own chunk name (four zero bytes for TChunk itself).
    static constexpr TChunkName ClassName4{0, 0, 0, 0};
    virtual TChunkName OwnName() const { return ClassName4; }

    int Index() const;                      // position in the owner's chunk list, -1 when absent
    TChunkIHDR* Header() const;             // the owner's header chunk
    uint8_t* Data() { return fData.data(); }
    const uint8_t* Data() const { return fData.data(); }
    uint32_t DataSize() const { return fDataSize; }
    TPngImage* Owner() const { return fOwner; }
    std::string Name() const { return std::string(fName.data(), 4); }
    const TChunkName& RawName() const { return fName; }
    void SetRawName(const TChunkName& name) { fName = name; }
    void ResizeData(uint32_t NewSize); // keeps one spare byte after the data

    virtual void Assign(const TChunk& Source);
    // Reads Size data bytes and the CRC; answers whether the CRC matched (False ends the load
    // quietly; in strict mode a mismatch raises EPngInvalidCRC).
    virtual bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size);
    virtual bool SaveToStream(rtl::TStream& Stream);

protected:
    bool SaveData(rtl::TStream& Stream);
    // Reads the data and CRC without judging the CRC.
    bool ReadDataAndCrc(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size);

    rtl::Bytes fData;
    uint32_t fDataSize = 0;
    TPngImage* fOwner = nullptr;
    TChunkName fName{};
};

// [SECTION] ancillary chunks ---------------------------------------------------------------------

#define QV_CHUNK_NAME(n)                                                \
    static constexpr TChunkName ClassName4 = ChunkName(n);              \
    TChunkName OwnName() const override { return ClassName4; }

class TChunkIEND final : public TChunk {
public:
    QV_CHUNK_NAME("IEND")
    using TChunk::TChunk;
};

class TChunkPLTE final : public TChunk {
public:
    QV_CHUNK_NAME("PLTE")
    using TChunk::TChunk;
    int Count() const { return fCount; }
    TRGBQuad GetPaletteItem(int Index) const; // EPngError "There is no such palette entry."
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;
    void SetCount(int count) { fCount = count; }
    // Puts the entries (through the owner's GammaTable) into the header's DIB colours.
    void ApplyToDib() const;

private:
    int fCount = 0;
};

class TChunktRNS final : public TChunk {
public:
    QV_CHUNK_NAME("tRNS")
    explicit TChunktRNS(TPngImage* Owner);
    ~TChunktRNS() override;
    bool BitTransparency() const { return fBitTransparency; }
    void SetBitTransparency(bool value) { fBitTransparency = value; }
    uint32_t TransparentColor() const;
    void SetTransparentColor(uint32_t Color);
    uint8_t PaletteValues[256];
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;

private:
    bool fBitTransparency = false;
};

class TChunkgAMA final : public TChunk {
public:
    QV_CHUNK_NAME("gAMA")
    explicit TChunkgAMA(TPngImage* Owner);
    uint32_t Gamma();
    void SetGamma(uint32_t value);
    void UpdateGAMMA();
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
};

class TChunktIME final : public TChunk {
public:
    QV_CHUNK_NAME("tIME")
    using TChunk::TChunk;
    WORD Year = 0;
    BYTE Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;
};

class TChunktEXt : public TChunk {
public:
    QV_CHUNK_NAME("tEXt")
    using TChunk::TChunk;
    const std::string& Keyword() const { return fKeyword; } // UTF-8
    const std::string& Text() const { return fText; }       // UTF-8
    void SetKeyword(std::string keyword) { fKeyword = std::move(keyword); }
    void SetText(std::string text) { fText = std::move(text); }
    bool IsSettingsChunk() const; // keyword "ZIDUD", letter case ignored
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;

protected:
    // The text to write: the settings lines merged in for the settings chunk.
    std::string TextToSave() const;
    std::string fKeyword;
    std::string fText;
};

class TChunkzTXt final : public TChunktEXt {
public:
    static constexpr TChunkName ClassName4 = ChunkName("zTXt");
    TChunkName OwnName() const override { return ClassName4; }
    using TChunktEXt::TChunktEXt;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;
};

class TChunkpHYs final : public TChunk {
public:
    QV_CHUNK_NAME("pHYs")
    using TChunk::TChunk;
    uint32_t PPUnitX = 0, PPUnitY = 0;
    TUnitType UnitType = TUnitType::utUnknown;
    void Assign(const TChunk& Source) override;
    bool LoadFromStream(rtl::TStream& Stream, const TChunkName& Name, uint32_t Size) override;
    bool SaveToStream(rtl::TStream& Stream) override;
};

// The name of the settings text chunk; its lines carry AlphaBlendValue, GrayMode and SmoothFilter.
inline constexpr const char* kSettingsKeyword = "ZIDUD";

// Applies the name=value lines of a settings text to the picture (in stream order).
void ApplySettingsText(TPngImage& png, const std::string& text);
// Rewrites a settings text with the picture's current settings; other lines keep their place.
std::string MergeSettingsText(const TPngImage& png, const std::string& text);
// A settings text without the settings lines (its other lines in their order).
std::string StripSettingsText(const std::string& text);

// [SECTION] chunk list ---------------------------------------------------------------------------

class TPNGList {
public:
    explicit TPNGList(TPngImage* Owner) : fOwner(Owner) {}
    ~TPNGList() { Clear(); }
    TPNGList(const TPNGList&) = delete;
    TPNGList& operator=(const TPNGList&) = delete;

    TPngImage* Owner() const { return fOwner; }
    int Count() const { return int(fItems.size()); }
    TChunk* GetItem(int Index) const { return Index >= 0 && Index < Count() ? fItems[size_t(Index)] : nullptr; }
    int IndexOf(const TChunk* chunk) const;

    // First chunk that is of the class or a descendant; nullptr when none.
    template<class T> T* FindChunk() const
    {
        for (TChunk* c : fItems)
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    template<class T> T* ItemFromClass() const { return FindChunk<T>(); }

    // Creates a chunk of the class and places it (critical chunks only while the picture is being
    // created; see the placement rules in the .cpp).
    template<class T> T* Add()
    {
        static_assert(std::is_base_of_v<TChunk, T>);
        CheckAdd(T::ClassName4);
        auto* chunk = new T(fOwner);
        Place(chunk);
        return chunk;
    }
    void RemoveChunk(TChunk* Chunk); // removes and frees it
    void Clear();                    // frees every chunk
    void Append(TChunk* chunk) { fItems.push_back(chunk); } // stream order, used by the reader
    void TrimTo(int count);          // frees the chunks from `count` on

private:
    void CheckAdd(const TChunkName& name) const;
    void Place(TChunk* chunk);
    TPngImage* fOwner;
    std::vector<TChunk*> fItems;
};

// [SECTION] registry -----------------------------------------------------------------------------

using TChunkFactory = TChunk* (*)(TPngImage* owner);
void RegisterChunkClass(const TChunkName& name, TChunkFactory factory);
template<class T> void RegisterChunkClass()
{
    RegisterChunkClass(T::ClassName4, [](TPngImage* owner) -> TChunk* { return new T(owner); });
}
// Registers IEND, IHDR, IDAT, PLTE, gAMA, tRNS, pHYs, tIME, tEXt, zTXt (done once, on first use).
void RegisterStandardChunks();
// An instance of the registered class, or a plain TChunk for unknown names; `known` tells which.
TChunk* CreateChunkByName(TPngImage* Owner, const TChunkName& Name, bool* known = nullptr);

} // namespace qv
