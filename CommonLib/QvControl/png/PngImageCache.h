#pragma once
// The shared decoded-image cache. Pictures with the same image data use one copy of it: one stored
// compressed IDAT run, decoded once (by the first thread that needs the pixels; others wait), and
// one set of decoded planes shared by reference count and copied when a picture is about to change
// its pixels (copy on write).
//
// An entry's key is a CRC-64/XZ over a prefix (what kind of entry, the header fields, the gamma
// table) and the content (for a stored run its chunk checksums, for decoded planes their bytes). A key match shares only when the
// prefix and the content bytes are equal, so a collision never hands out someone else's pixels.
// Entries are released by identity.
//
// FIXME: the entries live in a private std::unordered_multimap; move to the library's hash tables
// once those are in.

#include "CommonLib/QvControl/png/PngTypes.h"
#include "platform/rtl/Streams.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace qv {

class TChunkIHDR;

// A stored IDAT run: the first chunk's data and CRC, then every further IDAT chunk whole. In a cut
// run (the file ended inside it) the last chunk is only the bytes the file had, without a CRC.
// A large run lives in its own pages, so that a decoder consuming it can give back what it has
// inflated while the pixels fill (ReleaseBefore); such a run is gone for every other use.
class TStoredRun {
public:
    static constexpr size_t kPagedSize = size_t(4) << 20; // runs from this size on get their own pages

    explicit TStoredRun(size_t size);
    ~TStoredRun();
    TStoredRun(const TStoredRun&) = delete;
    TStoredRun& operator=(const TStoredRun&) = delete;

    size_t Size = 0; // may be lowered after reading, never raised
    bool Cut = false;
    uint8_t* Data() { return m_bytes; }
    const uint8_t* Memory() const { return m_bytes; }
    bool Paged() const { return m_paged; }
    // Gives the whole pages before `p` back to the system (paged runs only; a no-op otherwise).
    void ReleaseBefore(const uint8_t* p);
    bool SameBytes(const TStoredRun& other) const
    {
        return Size == other.Size && Cut == other.Cut && (Size == 0 || std::memcmp(Memory(), other.Memory(), Size) == 0);
    }

private:
    uint8_t* m_bytes = nullptr;
    size_t m_capacity = 0;
    static constexpr size_t kReleaseStep = size_t(256) << 10;
    size_t m_released = 0;
    bool m_paged = false;
};

// Slot marker "being allocated by another thread".
inline uint8_t* const kSlotBusy = reinterpret_cast<uint8_t*>(uintptr_t(1));

class TPngImageData {
public:
    TPngImageData() = default;
    ~TPngImageData();
    TPngImageData(const TPngImageData&) = delete;
    TPngImageData& operator=(const TPngImageData&) = delete;

    std::atomic<uint8_t*> RGBData{nullptr};   // shared pixel rows (ImageData)
    std::atomic<int64_t> RGBData_Size{-1};
    std::atomic<uint8_t*> RGBDataEx{nullptr}; // shared low-byte plane of 16-bit pictures
    std::atomic<int64_t> RGBDataEx_Size{-1};
    std::atomic<uint8_t*> AlphaData{nullptr}; // shared alpha plane
    std::atomic<int> BitPixel{0};             // bit count of the shared rows
    std::atomic<int> RefCount{0};             // header chunks that use the entry
    uint64_t CRC = 0;                         // the key

    // What the key covers, kept to compare on a key match.
    rtl::Bytes Prefix;
    std::unique_ptr<TStoredRun> PngStream; // the stored IDAT run (immutable once added)

    // Decode-once handshake. BeginExpand answers True to exactly one thread, which then decodes
    // and calls EndExpand; other threads wait until that is done and answer False, as does a
    // nested call on the decoding thread and every call once decoded.
    bool BeginExpand();
    void EndExpand();
    bool Expanded() const { return m_expanded.load(std::memory_order_acquire); }

    // Claims a shared plane: the first caller allocates `size` zeroed bytes, others get that block.
    uint8_t* ClaimSharedBuffer(std::atomic<uint8_t*>& slot, int64_t size, std::atomic<int64_t>* sizeSlot);
    bool OwnsBlock(const uint8_t* p) const { return p && (p == RGBData.load() || p == RGBDataEx.load() || p == AlphaData.load()); }

private:
    std::mutex m_expandLock;
    std::condition_variable m_expandDone;
    bool m_expanding = false;
    std::thread::id m_expandThread;
    std::atomic<bool> m_expanded{false};
};

class TPngImageDataList {
public:
    TPngImageDataList() = default;
    ~TPngImageDataList();

    // The entry for a stored IDAT run (found or new) with one more reference. `prefix` holds what
    // else decides the decoded pixels (header fields, gamma). Takes the stream.
    TPngImageData* Add(std::unique_ptr<TStoredRun> PngStream, rtl::Bytes prefix, uint32_t firstSize);
    // The header's entry with one more reference for a copy of the picture; makes one from its
    // decoded pixels when it has none. Nullptr when there is nothing to share.
    TPngImageData* Use(TChunkIHDR& Header);
    // One more reference to Item; nullptr when Item is nullptr or had no references.
    TPngImageData* Use(TPngImageData* Item);
    // Gives up one reference; the entry goes at 0. Item becomes nullptr.
    void Release(TPngImageData*& Item);
    // Before a picture changes its planes: True when it has no entry or was the only user (it now
    // owns the planes privately); False when others use the data (copy, then Release).
    bool TryUnLink(TChunkIHDR& Header);
    // The entry's stored run for a decoder to consume, taken out of the entry: only a paged run of
    // an entry that nobody else uses (nothing can then look at the run any more). Nullptr otherwise.
    std::unique_ptr<TStoredRun> TakeRunToConsume(TPngImageData& Item);
    int UsedCounter();
    int EntryCount();

private:
    static uint64_t RunKey(const rtl::Bytes& prefix, const TStoredRun& run, uint32_t firstSize);
    TPngImageData* FindEqual(uint64_t key, const rtl::Bytes& prefix, const uint8_t* const* planes,
                             const int64_t* sizes, const TStoredRun* stream);
    void RemoveLocked(TPngImageData* item);
    std::mutex m_lock;
    std::unordered_multimap<uint64_t, TPngImageData*> m_entries;
};

// The process-wide cache (made on first use; lives to the end of the process).
TPngImageDataList& PngImageDataList();

} // namespace qv
