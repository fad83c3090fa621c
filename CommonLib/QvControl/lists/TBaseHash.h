#pragma once
// Bucketed hash tables of the skin library. Each bucket is a list kept in order (TPointerHash:
// by key, then value; TStringHash: by hash, then key exactly, then value) and searched by
// binary search; items of a bucket are also chained through Next, so a walk over equal keys
// needs no index arithmetic. Duplicate keys and even duplicate pairs are allowed. Removed
// items are recycled (up to 2 spares), and DisposeEvent lets the owner free what an item owns
// as it leaves the table.
//
// TPointerHash can keep a mirror table from value to key (CreateWithValueHash) for look-ups by
// value. The tables do not lock by themselves; users that share one take its monitor with
// Lock/UnLock around each sequence of calls.

#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <vector>

namespace qv {

struct THashItem {
    THashItem* UnNext{}; // chain of spare items
    THashItem* Next{};   // next item of the same bucket in bucket order; nil for the last
    rtl::String Key;     // the text key (TStringHash only)
    void* Hash{};        // TPointerHash: the key itself; TStringHash: the hash of Key
    void* Value{};
};
using PHashItem = THashItem*;

class TBaseHash;
using THashDisposeEvent = rtl::Event<void(TBaseHash* Sender, PHashItem FreeItem)>;

class TBaseHash : public rtl::TObject {
public:
    // Size buckets (at least one).
    explicit TBaseHash(int Size);
    ~TBaseHash() override;

    // Removes every item: bucket by bucket, each from the last to the first, firing DisposeEvent.
    virtual void Clear();
    void Lock() const;
    void UnLock() const;
    int Counter() const { return FCounter; }
    int BucketCount() const { return int(Buckets.size()); }
    // The bucket of a 32-bit key or hash taken unsigned.
    int BucketOf(const void* hash) const;
    const std::vector<PHashItem>& Bucket(int index) const { return Buckets[size_t(index)]; }

    THashDisposeEvent DisposeEvent;    // fired for each item that leaves the table
    void* DisposeEventParams{};        // the owner's; never read or freed here
    PHashItem FreeUse{};               // head of the chain of spare items
    int FreeUseCount{0};               // number of spare items, at most 2

protected:
    // Order within a bucket; the key part (and the value when checkValue) of `item` against
    // the searched one.
    virtual int compareItem(const THashItem& item, const void* hash, const rtl::String* key, const void* const* value) const;
    // Binary search of a bucket: true with the match's index, else the insertion point.
    bool searchBucket(const std::vector<PHashItem>& bucket, const void* hash, const rtl::String* key,
                      const void* const* value, int& index) const;
    PHashItem takeItem();
    // Puts a filled item into its bucket before any equal item.
    void linkItem(PHashItem item);
    void removeItem(std::vector<PHashItem>& bucket, int index);
    std::vector<PHashItem>& bucketFor(const void* hash) { return Buckets[size_t(BucketOf(hash))]; }

    std::vector<std::vector<PHashItem>> Buckets;
    int FCounter{0};

private:
    void recycle(PHashItem item);
};

class TPointerHash : public TBaseHash {
public:
    explicit TPointerHash(int Size);
    // Also keeps the mirror table value -> key.
    static TPointerHash* CreateWithValueHash(int Size);
    ~TPointerHash() override;

    PHashItem Add(void* Key, void* Value);
    // CheckValue: nil, or a value that must match too. GetValue: nil, or receives the found
    // item's value (nil when nothing is found). KeyOrder < 0 takes whichever match the search
    // meets; n >= 0 the n-th (from 0) of the run of matching items.
    bool Find(void* Key, void* const* CheckValue = nullptr, void** GetValue = nullptr, int KeyOrder = -1);
    // The same in the value table; raises "TPointerHash: not ValueMode" without one.
    bool FindValue(void* Value, void* const* CheckKey = nullptr, void** GetKey = nullptr, int KeyOrder = -1);
    void* GetValue(void* Key);
    void SetValue(void* Key, void* Value);
    // Sets the value of the item found in place (the bucket is not re-ordered).
    bool Modify(void* Key, void* NewValue, void* const* CheckValue = nullptr);
    bool Remove(void* Key, void* const* CheckValue = nullptr);
    // Removes one pair whose value is Value (and key *CheckKey when given) from both tables.
    bool RemoveValue(void* Value, void* const* CheckKey = nullptr);
    // Empties the value table too.
    void Clear() override;
    TPointerHash* ValueHash() const { return FValueHash; }

private:
    PHashItem findItem(void* Key, void* const* CheckValue, int KeyOrder, int* bucketIndex = nullptr);
    void requireValueHash() const;

    TPointerHash* FValueHash{}; // nil unless created with CreateWithValueHash
};

class TStringHash : public TBaseHash {
public:
    explicit TStringHash(int Size) : TBaseHash(Size) {}

    // Keys compare exactly ("Abc" and "abc" are two keys); duplicates are allowed.
    PHashItem Add(const rtl::String& Key, void* Value);
    bool Find(const rtl::String& Key, void* const* CheckValue = nullptr, void** GetValue = nullptr);
    bool Modify(const rtl::String& Key, void* NewValue, void* const* CheckValue = nullptr);
    bool Remove(const rtl::String& Key, void* const* CheckValue = nullptr);
    void* ValueOf(const rtl::String& Key, void* DefValue = nullptr);
    // h := (h rotated left by 2) xor each UTF-16 code unit, in 32 bits.
    virtual uint32_t HashOf(rtl::StringView Key) const;

protected:
    int compareItem(const THashItem& item, const void* hash, const rtl::String* key, const void* const* value) const override;

private:
    PHashItem findItem(const rtl::String& Key, void* const* CheckValue, int* bucketIndex);
};

} // namespace qv
