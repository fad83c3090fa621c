#include "CommonLib/QvControl/png/PngImageCache.h"

#include "CommonLib/QvControl/png/PngCrc.h"
#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngHeader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace qv {

namespace {
bool IsBlock(const uint8_t* p) { return p && p != kSlotBusy; }
} // namespace

// [SECTION] stored run ---------------------------------------------------------------------------

TStoredRun::TStoredRun(size_t size) : Size(size), m_capacity(std::max<size_t>(size, 1))
{
    if (size >= kPagedSize) {
        void* p = ::mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            m_bytes = static_cast<uint8_t*>(p);
            m_paged = true;
            return;
        }
    }
    m_bytes = static_cast<uint8_t*>(std::malloc(m_capacity));
    if (!m_bytes) throw rtl::EOutOfMemory(rtl::Utf8ToString("Out of memory, Size=" + std::to_string(size)));
}

TStoredRun::~TStoredRun()
{
    if (m_paged) ::munmap(m_bytes, m_capacity);
    else std::free(m_bytes);
}

void TStoredRun::ReleaseBefore(const uint8_t* p)
{
    if (!m_paged || p <= m_bytes) return;
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t upTo = std::min(size_t(p - m_bytes), m_capacity) / page * page;
    if (upTo < m_released + kReleaseStep) return; // in steps: one call per few hundred kilobytes
    ::madvise(m_bytes + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
}

// [SECTION] entry --------------------------------------------------------------------------------

TPngImageData::~TPngImageData()
{
    for (auto* slot : {&RGBData, &RGBDataEx, &AlphaData}) {
        uint8_t* p = slot->exchange(nullptr);
        if (IsBlock(p)) std::free(p);
    }
}

bool TPngImageData::BeginExpand()
{
    if (m_expanded.load(std::memory_order_acquire)) return false;
    std::unique_lock lock(m_expandLock);
    if (m_expanded.load()) return false;
    if (!m_expanding) {
        m_expanding = true;
        m_expandThread = std::this_thread::get_id();
        return true;
    }
    if (m_expandThread == std::this_thread::get_id()) return false; // nested call on the decoding thread
    m_expandDone.wait(lock, [&] { return m_expanded.load(); });
    return false;
}

void TPngImageData::EndExpand()
{
    {
        std::lock_guard lock(m_expandLock);
        m_expanding = false;
        m_expandThread = {};
        m_expanded.store(true, std::memory_order_release);
    }
    m_expandDone.notify_all();
}

uint8_t* TPngImageData::ClaimSharedBuffer(std::atomic<uint8_t*>& slot, int64_t size, std::atomic<int64_t>* sizeSlot)
{
    uint8_t* expected = nullptr;
    if (slot.compare_exchange_strong(expected, kSlotBusy)) {
        void* p = size > 0 ? std::calloc(size_t(size), 1) : nullptr;
        if (!p) {
            slot.store(nullptr);
            throw rtl::EOutOfMemory(rtl::Utf8ToString("Out of memory, Size=" + std::to_string(size)));
        }
        if (sizeSlot) sizeSlot->store(size);
        slot.store(static_cast<uint8_t*>(p), std::memory_order_release);
        return static_cast<uint8_t*>(p);
    }
    // Another thread is allocating the block: wait until it is published.
    while ((expected = slot.load(std::memory_order_acquire)) == kSlotBusy)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return expected;
}

// [SECTION] list ---------------------------------------------------------------------------------

TPngImageDataList::~TPngImageDataList()
{
    // Entries still referenced at process end stay allocated (their holders may still run).
    m_entries.clear();
}

TPngImageDataList& PngImageDataList()
{
    static auto* list = new TPngImageDataList(); // lives to the end of the process
    return *list;
}

TPngImageData* TPngImageDataList::FindEqual(uint64_t key, const rtl::Bytes& prefix, const uint8_t* const* planes,
                                            const int64_t* sizes, const TStoredRun* stream)
{
    auto [lo, hi] = m_entries.equal_range(key);
    for (auto it = lo; it != hi; ++it) {
        TPngImageData* e = it->second;
        if (e->Prefix != prefix || e->RefCount.load() <= 0) continue;
        if (stream) {
            if (e->PngStream && e->PngStream->SameBytes(*stream)) return e;
            continue;
        }
        if (e->PngStream) continue;
        const uint8_t* mine[3] = {e->RGBData.load(), e->AlphaData.load(), e->RGBDataEx.load()};
        bool same = true;
        for (int i = 0; i < 3 && same; ++i) {
            if ((planes[i] != nullptr) != IsBlock(mine[i])) same = false;
            else if (planes[i] && std::memcmp(planes[i], mine[i], size_t(sizes[i])) != 0) same = false;
        }
        if (same) return e;
    }
    return nullptr;
}

void TPngImageDataList::RemoveLocked(TPngImageData* item)
{
    auto [lo, hi] = m_entries.equal_range(item->CRC);
    for (auto it = lo; it != hi; ++it)
        if (it->second == item) { m_entries.erase(it); return; }
}

// The key of a stored run: CRC-64/XZ over the prefix, the run's size and the run's own chunk
// lengths and checksums (every chunk carries a CRC-32 of its data), so loading a picture does not
// read its image data a second time. Equal keys share only after the bytes compared equal.
uint64_t TPngImageDataList::RunKey(const rtl::Bytes& prefix, const TStoredRun& run, uint32_t firstSize)
{
    uint64_t key = Crc64Xz(prefix.data(), prefix.size());
    const uint8_t* p = run.Memory();
    const uint64_t size = run.Size;
    key = Crc64XzUpdate(key, &size, sizeof size);
    // Layout: the first chunk's data and CRC, then whole chunks (length, name, data, CRC).
    uint64_t pos = firstSize;
    if (pos + 4 <= size) key = Crc64XzUpdate(key, p + pos, 4);
    pos += 4;
    while (pos + 12 <= size) {
        const uint64_t len = uint64_t(p[pos]) << 24 | uint64_t(p[pos + 1]) << 16 | uint64_t(p[pos + 2]) << 8 | p[pos + 3];
        if (pos + 12 + len > size) break;
        key = Crc64XzUpdate(key, p + pos, 4);
        key = Crc64XzUpdate(key, p + pos + 8 + len, 4);
        pos += 12 + len;
    }
    return key;
}

TPngImageData* TPngImageDataList::Add(std::unique_ptr<TStoredRun> PngStream, rtl::Bytes prefix,
                                      uint32_t firstSize)
{
    const uint64_t key = RunKey(prefix, *PngStream, firstSize);
    std::lock_guard lock(m_lock);
    TPngImageData* e = FindEqual(key, prefix, nullptr, nullptr, PngStream.get());
    if (!e) {
        e = new TPngImageData();
        e->CRC = key;
        e->Prefix = std::move(prefix);
        e->PngStream = std::move(PngStream); // an equal run already stored: the new stream is freed
        m_entries.emplace(key, e);
    }
    e->RefCount.fetch_add(1);
    return e;
}

TPngImageData* TPngImageDataList::Use(TPngImageData* Item)
{
    if (!Item) return nullptr;
    int n = Item->RefCount.load();
    while (n > 0)
        if (Item->RefCount.compare_exchange_weak(n, n + 1)) return Item;
    return nullptr;
}

TPngImageData* TPngImageDataList::Use(TChunkIHDR& Header)
{
    if (Header.ShareImageData) return Use(Header.ShareImageData);
    // Only plain memory is shared; pixels in a DIB section belong to their picture's DC.
    if (!Header.ImageData || !Header.MemImageData) return nullptr;
    // The key of decoded pixels: the DIB description and every plane, computed outside the lock.
    rtl::Bytes prefix(1 + sizeof(TMaxBitmapInfo) + 13);
    prefix[0] = 'P';
    std::memcpy(prefix.data() + 1, &Header.BitmapInfo, sizeof(TMaxBitmapInfo));
    uint8_t* ihdr = prefix.data() + 1 + sizeof(TMaxBitmapInfo);
    std::memcpy(ihdr, &Header.IHDRData.Width, 4);
    std::memcpy(ihdr + 4, &Header.IHDRData.Height, 4);
    ihdr[8] = Header.IHDRData.BitDepth; ihdr[9] = Header.IHDRData.ColorType; ihdr[10] = Header.IHDRData.CompressionMethod;
    ihdr[11] = Header.IHDRData.FilterMethod; ihdr[12] = Header.IHDRData.InterlaceMethod;
    const uint8_t* planes[3] = {Header.ImageData, Header.ImageAlpha, Header.ExtraImageData};
    const int64_t sizes[3] = {int64_t(Header.BytesPerRow()) * Header.HeightI(), int64_t(Header.AlphaSize()),
                              Header.ExtraImageData_Size};
    uint64_t key = Crc64Xz(prefix.data(), prefix.size());
    for (int i = 0; i < 3; ++i)
        if (planes[i]) key = Crc64XzUpdate(key, planes[i], size_t(sizes[i]));

    std::lock_guard lock(m_lock);
    TPngImageData* e = FindEqual(key, prefix, planes, sizes, nullptr);
    if (e) {
        // An identical entry exists: the source gives up its own planes for the entry's.
        auto swapIn = [](uint8_t*& mine, std::atomic<uint8_t*>& theirs) {
            uint8_t* t = theirs.load();
            if (!mine || !IsBlock(t)) return;
            std::free(mine);
            mine = t;
        };
        swapIn(Header.ImageData, e->RGBData);
        swapIn(Header.ImageAlpha, e->AlphaData);
        swapIn(Header.ExtraImageData, e->RGBDataEx);
        Header.ImageData_Size = e->RGBData_Size.load();
        if (Header.ExtraImageData) Header.ExtraImageData_Size = e->RGBDataEx_Size.load();
    } else {
        e = new TPngImageData();
        e->CRC = key;
        e->Prefix = std::move(prefix);
        e->RGBData.store(Header.ImageData);
        e->RGBData_Size.store(Header.ImageData_Size);
        e->AlphaData.store(Header.ImageAlpha);
        e->RGBDataEx.store(Header.ExtraImageData);
        e->RGBDataEx_Size.store(Header.ExtraImageData_Size);
        e->BitPixel.store(Header.BitCount());
        e->EndExpand(); // decoded from the start
        m_entries.emplace(key, e);
    }
    e->RefCount.fetch_add(2); // the source header and the caller
    Header.ShareImageData = e;
    return e;
}

void TPngImageDataList::Release(TPngImageData*& Item)
{
    TPngImageData* item = Item;
    Item = nullptr;
    if (!item) return;
    bool remove = false;
    {
        std::lock_guard lock(m_lock);
        if (item->RefCount.fetch_sub(1) - 1 <= 0) {
            RemoveLocked(item); // by identity: a newer entry with the same key is left alone
            remove = true;
        }
    }
    if (remove) delete item;
}

bool TPngImageDataList::TryUnLink(TChunkIHDR& Header)
{
    TPngImageData* e = Header.ShareImageData;
    if (!e) return true;
    {
        std::lock_guard lock(m_lock);
        int expected = 1;
        if (!e->RefCount.compare_exchange_strong(expected, 0)) {
            if (expected <= 0) RaisePngError<EPNGOutMemory>(PngText::RefCountGone);
            return false;
        }
        RemoveLocked(e);
        Header.ShareImageData = nullptr;
    }
    // The header keeps the blocks it uses; the entry frees only the rest (and its stored run).
    for (auto [slot, mine] : {std::pair{&e->RGBData, Header.ImageData}, std::pair{&e->AlphaData, Header.ImageAlpha},
                              std::pair{&e->RGBDataEx, Header.ExtraImageData}}) {
        uint8_t* expected = mine;
        if (mine) slot->compare_exchange_strong(expected, nullptr);
    }
    delete e;
    return true;
}

std::unique_ptr<TStoredRun> TPngImageDataList::TakeRunToConsume(TPngImageData& Item)
{
    std::lock_guard lock(m_lock);
    if (!Item.PngStream || !Item.PngStream->Paged() || Item.RefCount.load() != 1) return nullptr;
    return std::move(Item.PngStream);
}

int TPngImageDataList::UsedCounter()
{
    std::lock_guard lock(m_lock);
    int n = 0;
    for (auto& [key, e] : m_entries) n += e->RefCount.load();
    return n;
}

int TPngImageDataList::EntryCount()
{
    std::lock_guard lock(m_lock);
    return int(m_entries.size());
}

} // namespace qv
