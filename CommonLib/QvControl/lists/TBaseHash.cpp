/*
 * Implements hash tables whose buckets are sorted vectors of item pointers. Adding takes an item
 * from the spares or the heap, fills it and links it where the bucket search points; look-ups use
 * that same search, so both follow the one order set by the virtual compareItem. Removal takes the
 * item out of its bucket, fires DisposeEvent and then recycles it. A pointer table with a mirror
 * repeats its changes there with key and value swapped.
 */
#include "CommonLib/QvControl/lists/TBaseHash.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

namespace qv {

using rtl::String;

namespace {
constexpr int kMaxSpareItems = 2;

// Compares instead of subtracting, which could overflow. The order is signed while BucketOf works
// unsigned; that does not matter, because the order only has to be consistent within a bucket.
int comparePointers(const void* a, const void* b)
{
    const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void* hashPointer(uint32_t hash) { return reinterpret_cast<void*>(uintptr_t(hash)); }
} // namespace

// --- TBaseHash ----------------------------------------------------------------------------------

TBaseHash::TBaseHash(int Size) : Buckets(size_t(Size > 0 ? Size : 1)) {}

// Clear may leave up to two items on the spare chain, so the chain is freed after it.
TBaseHash::~TBaseHash()
{
    TBaseHash::Clear();
    while (FreeUse) {
        PHashItem next = FreeUse->UnNext;
        delete FreeUse;
        FreeUse = next;
    }
    FreeUseCount = 0;
}

void TBaseHash::Lock() const { rtl::TMonitor::Enter(this); }
void TBaseHash::UnLock() const { rtl::TMonitor::Exit(this); }

// Only the low 32 bits choose the bucket, so 64-bit keys that differ higher up share one and are
// told apart by compareItem. Unsigned arithmetic keeps the index valid: 0xFFFFFFFF with 10 buckets
// gives 5, where a signed -1 would give -1.
int TBaseHash::BucketOf(const void* hash) const
{
    return int(uint32_t(reinterpret_cast<uintptr_t>(hash)) % uint32_t(Buckets.size()));
}

int TBaseHash::compareItem(const THashItem& item, const void* hash, const String*, const void* const* value) const
{
    const int c = comparePointers(item.Hash, hash);
    if (c != 0 || !value) return c;
    return comparePointers(item.Value, *value);
}

// With several equal items, the one met first by halving is returned, not necessarily the first in
// order. For keys 10, 20, 30 a search for 25 looks at 20, then 30, and ends with index 2, the
// place to insert. An empty bucket gives index 0.
bool TBaseHash::searchBucket(const std::vector<PHashItem>& bucket, const void* hash, const String* key,
                             const void* const* value, int& index) const
{
    int lo = 0, hi = int(bucket.size()) - 1;
    while (lo <= hi) {
        const int mid = int((unsigned(lo) + unsigned(hi)) >> 1);
        const int c = compareItem(*bucket[size_t(mid)], hash, key, value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                index = mid;
                return true;
            }
        }
    }
    index = lo;
    return false;
}

PHashItem TBaseHash::takeItem()
{
    PHashItem item;
    if (FreeUse) {
        item = FreeUse;
        FreeUse = item->UnNext;
        item->UnNext = nullptr;
        --FreeUseCount;
    } else {
        item = new THashItem{};
    }
    // Counted as soon as it is taken, so a taken item must be linked; recycle counts it off again.
    ++FCounter;
    return item;
}

void TBaseHash::recycle(PHashItem item)
{
    --FCounter;
    if (FreeUseCount < kMaxSpareItems) {
        // Emptied here so that a reused item starts like a new one and a spare holds no text or
        // stale pointers.
        item->Next = nullptr;
        item->Key.clear();
        item->Hash = item->Value = nullptr;
        item->UnNext = FreeUse;
        FreeUse = item;
        ++FreeUseCount;
    } else {
        delete item;
    }
}

// Hash, Key and Value must be set before this call, because they decide the position. Putting B
// between A and C sets B's Next to C and A's Next to B, then inserts B into the vector at index 1.
void TBaseHash::linkItem(PHashItem item)
{
    auto& bucket = bucketFor(item->Hash);
    int i;
    searchBucket(bucket, item->Hash, &item->Key, &item->Value, i);
    item->Next = size_t(i) < bucket.size() ? bucket[size_t(i)] : nullptr;
    if (i > 0) bucket[size_t(i) - 1]->Next = item;
    bucket.insert(bucket.begin() + i, item);
}

void TBaseHash::removeItem(std::vector<PHashItem>& bucket, int index)
{
    PHashItem item = bucket[size_t(index)];
    if (index > 0) bucket[size_t(index) - 1]->Next = item->Next;
    bucket.erase(bucket.begin() + index);
    // The item has already left the bucket and chain but is still counted. A handler must not keep
    // the pointer, since the item is reused or deleted right afterwards.
    if (DisposeEvent) DisposeEvent(this, item);
    recycle(item);
}

void TBaseHash::Clear()
{
    for (auto& bucket : Buckets) {
        for (size_t i = bucket.size(); i-- > 0;) {
            // Here items stay in the vector until the whole bucket is done, so a handler must not
            // search or change the table: later entries have already been recycled.
            if (DisposeEvent) DisposeEvent(this, bucket[i]);
            recycle(bucket[i]);
        }
        bucket.clear();
    }
}

// --- TPointerHash -------------------------------------------------------------------------------

TPointerHash::TPointerHash(int Size) : TBaseHash(Size) {}

TPointerHash* TPointerHash::CreateWithValueHash(int Size)
{
    auto* table = new TPointerHash(Size);
    // The mirror is built by the plain constructor and has no mirror of its own, so forwarded
    // calls stop after one level.
    table->FValueHash = new TPointerHash(Size);
    return table;
}

TPointerHash::~TPointerHash()
{
    // Items are disposed of while this object is still a complete TPointerHash with its mirror;
    // the base destructor then finds the buckets empty.
    TBaseHash::Clear();
    delete FValueHash;
}

void TPointerHash::requireValueHash() const
{
    if (!FValueHash) throw rtl::Exception(u"TPointerHash: not ValueMode");
}

PHashItem TPointerHash::Add(void* Key, void* Value)
{
    PHashItem item = takeItem();
    item->Hash = Key;
    item->Value = Value;
    linkItem(item);
    if (FValueHash) FValueHash->Add(Value, Key);
    return item;
}

// For KeyOrder >= 0 the search result is first moved back to the start of the run of matches, then
// forward along Next. With matches at 3, 4 and 5, order 2 gives the item at 5 and order 3 gives
// nil. The bucketIndex reported is the one the search met, so callers that need it pass KeyOrder
// -1.
PHashItem TPointerHash::findItem(void* Key, void* const* CheckValue, int KeyOrder, int* bucketIndex)
{
    const auto& bucket = bucketFor(Key);
    int i;
    if (!searchBucket(bucket, Key, nullptr, CheckValue, i)) return nullptr;
    if (bucketIndex) *bucketIndex = i;
    if (KeyOrder < 0) return bucket[size_t(i)];
    auto matches = [&](const THashItem* item) {
        return item && item->Hash == Key && (!CheckValue || item->Value == *CheckValue);
    };
    while (i > 0 && matches(bucket[size_t(i) - 1])) --i;
    PHashItem item = bucket[size_t(i)];
    for (int step = 0; step < KeyOrder; ++step) {
        item = item->Next;
        if (!matches(item)) return nullptr;
    }
    return item;
}

bool TPointerHash::Find(void* Key, void* const* CheckValue, void** GetValue, int KeyOrder)
{
    PHashItem item = findItem(Key, CheckValue, KeyOrder);
    // A miss writes nil too, so the result of Find is what separates a missing key from a stored
    // nil.
    if (GetValue) *GetValue = item ? item->Value : nullptr;
    return item != nullptr;
}

bool TPointerHash::FindValue(void* Value, void* const* CheckKey, void** GetKey, int KeyOrder)
{
    requireValueHash();
    return FValueHash->Find(Value, CheckKey, GetKey, KeyOrder);
}

void* TPointerHash::GetValue(void* Key)
{
    void* value = nullptr;
    Find(Key, nullptr, &value, -1);
    return value;
}

void TPointerHash::SetValue(void* Key, void* Value)
{
    if (!Modify(Key, Value, nullptr)) Add(Key, Value);
}

bool TPointerHash::Modify(void* Key, void* NewValue, void* const* CheckValue)
{
    PHashItem item = findItem(Key, CheckValue, -1);
    if (!item) return false;
    if (FValueHash) {
        // The old value is needed to find the mirror entry, so this runs before item->Value
        // changes. Passing the key as the check spares other keys that hold the same value.
        FValueHash->Remove(item->Value, &Key);
        FValueHash->Add(NewValue, Key);
    }
    item->Value = NewValue;
    return true;
}

bool TPointerHash::Remove(void* Key, void* const* CheckValue)
{
    int i;
    PHashItem item = findItem(Key, CheckValue, -1, &i);
    if (!item) return false;
    // The mirror goes first, because removeItem recycles the item and its Value is then gone.
    if (FValueHash) FValueHash->Remove(item->Value, &Key);
    removeItem(bucketFor(Key), i);
    return true;
}

bool TPointerHash::RemoveValue(void* Value, void* const* CheckKey)
{
    requireValueHash();
    int vi;
    PHashItem mirror = FValueHash->findItem(Value, CheckKey, -1, &vi);
    if (!mirror) return false;
    // Copied before the mirror entry is recycled; the key is needed to find the pair in the main
    // table.
    void* key = mirror->Value;
    FValueHash->removeItem(FValueHash->bucketFor(Value), vi);
    int i;
    if (findItem(key, &Value, -1, &i)) removeItem(bucketFor(key), i);
    return true;
}

void TPointerHash::Clear()
{
    TBaseHash::Clear();
    if (FValueHash) FValueHash->Clear();
}

// --- TStringHash --------------------------------------------------------------------------------

uint32_t TStringHash::HashOf(rtl::StringView Key) const
{
    uint32_t h = 0;
    // For "ab" the hash goes from 0 to 0x61, then to 0x184 xor 0x62 = 0x1E6. An empty key hashes
    // to 0.
    for (char16_t c : Key) h = ((h << 2) | (h >> 30)) ^ uint32_t(c);
    return h;
}

// The text is compared only when the hashes are equal, which separates different keys with the
// same hash. key is read without a test, so searches in a string table must pass one.
int TStringHash::compareItem(const THashItem& item, const void* hash, const String* key, const void* const* value) const
{
    int c = comparePointers(item.Hash, hash);
    if (c != 0) return c;
    c = rtl::CompareStr(item.Key, *key);
    if (c != 0) return c < 0 ? -1 : 1;
    if (!value) return 0;
    return comparePointers(item.Value, *value);
}

PHashItem TStringHash::Add(const String& Key, void* Value)
{
    PHashItem item = takeItem();
    item->Hash = hashPointer(HashOf(Key));
    item->Key = Key;
    item->Value = Value;
    linkItem(item);
    return item;
}

PHashItem TStringHash::findItem(const String& Key, void* const* CheckValue, int* bucketIndex)
{
    void* hash = hashPointer(HashOf(Key));
    const auto& bucket = bucketFor(hash);
    int i;
    if (!searchBucket(bucket, hash, &Key, CheckValue, i)) return nullptr;
    if (bucketIndex) *bucketIndex = i;
    return bucket[size_t(i)];
}

bool TStringHash::Find(const String& Key, void* const* CheckValue, void** GetValue)
{
    PHashItem item = findItem(Key, CheckValue, nullptr);
    if (GetValue) *GetValue = item ? item->Value : nullptr;
    return item != nullptr;
}

bool TStringHash::Modify(const String& Key, void* NewValue, void* const* CheckValue)
{
    PHashItem item = findItem(Key, CheckValue, nullptr);
    if (!item) return false;
    item->Value = NewValue;
    return true;
}

bool TStringHash::Remove(const String& Key, void* const* CheckValue)
{
    int i;
    PHashItem item = findItem(Key, CheckValue, &i);
    if (!item) return false;
    // The item's stored hash leads back to its bucket without hashing the key again.
    removeItem(bucketFor(item->Hash), i);
    return true;
}

void* TStringHash::ValueOf(const String& Key, void* DefValue)
{
    void* value = nullptr;
    // DefValue stands in for a missing key only; a key stored with nil returns nil.
    return Find(Key, nullptr, &value) ? value : DefValue;
}

} // namespace qv
