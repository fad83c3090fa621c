/*
 * Keeps item pointers in a vector ordered by the compare event, so lookups can use binary search.
 * Adding, finding and removing by key go through FindItem, which gives a match or the insertion
 * place. A deleted item leaves the vector first, is then shown to DisposeEvent and lands on a
 * short chain of spares that NewItem draws from. Sharing between threads is left to callers of
 * Lock and UnLock.
 */
#include "CommonLib/QvControl/lists/TPointerQuick.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {
constexpr int kMaxSpareItems = 16;

int comparePointers(const void* a, const void* b)
{
    // Signed conversion puts -5 before 10. The order comes from comparisons, since a difference of
    // full-width values could overflow or lose bits in an int.
    const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
} // namespace

// Searches call this event, not CompareItem directly. Replace it while the list is empty, because
// binary search needs the stored order to match the comparison in use.
TPointerQuick::TPointerQuick() { OnCompareItem = rtl::Bind<&TPointerQuick::CompareItem>(this); }

// Clear goes first since it may add items to the spare chain, which the loop then frees. The next
// link is read before the delete because it lives in the item.
TPointerQuick::~TPointerQuick()
{
    Clear();
    while (FreeCache) {
        PBaseQuickListItem next = FreeCache->UnNext;
        delete FreeCache;
        FreeCache = next;
    }
    FreeCacheCount = 0;
}

void TPointerQuick::checkIndex(int index) const
{
    if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {index}));
}

// --- Items --------------------------------------------------------------------------------------

PBaseQuickListItem TPointerQuick::NewItem(void* Obj, void* const* PValue)
{
    PBaseQuickListItem item;
    if (FreeCache) {
        item = FreeCache;
        FreeCache = item->UnNext;
        --FreeCacheCount;
        item->UnNext = nullptr;
    } else {
        item = new TBaseQuickListItem{};
    }
    item->Value = PValue ? *PValue : nullptr;
    item->Obj = Obj;
    return item;
}

void TPointerQuick::recycle(PBaseQuickListItem item)
{
    if (FreeCacheCount < kMaxSpareItems) {
        item->Obj = item->Value = nullptr;
        item->Str.clear();
        item->UnNext = FreeCache;
        FreeCache = item;
        ++FreeCacheCount;
    } else {
        delete item;
    }
}

void TPointerQuick::Notify(PBaseQuickListItem Item, TListNotification Action)
{
    // Added and extracted items are left alone. A deleted one is shown to the handler before
    // recycle wipes or frees it, so the handler must not keep the item pointer.
    if (Action != lnDeleted) return;
    if (DisposeEvent) DisposeEvent(this, Item);
    recycle(Item);
}

// --- Search and insert --------------------------------------------------------------------------

int TPointerQuick::CompareItem(PBaseQuickListItem Item, void* const* PObj, void* const* PValue)
{
    const int c = comparePointers(Item->Obj, *PObj);
    if (c != 0 || !PValue) return c;
    return comparePointers(Item->Value, *PValue);
}

bool TPointerQuick::FindItem(void* const* PObj, int& Index, void* const* PValue)
{
    Index = Count();
    if (Sorted) {
        int lo = 0, hi = Count() - 1;
        while (lo <= hi) {
            // Adding as unsigned keeps the sum of two large indexes from overflowing int.
            const int mid = int((unsigned(lo) + unsigned(hi)) >> 1);
            const int c = OnCompareItem(FList[size_t(mid)], PObj, PValue);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) {
                    Index = mid;
                    return true;
                }
            }
        }
        // lo has passed the smaller items, so it is the insertion place: searching 20 in {-5, 10,
        // 30} moves lo to 2, then hi to 1.
        Index = lo;
        return false;
    }
    for (int i = 0; i < Count(); ++i)
        if (OnCompareItem(FList[size_t(i)], PObj, PValue) == 0) {
            Index = i;
            return true;
        }
    return false;
}

int TPointerQuick::InsertItem(void* Obj, void* const* PValue)
{
    int index = Count();
    // An unsorted list skips the duplicate test and appends. In a sorted one FindItem sets index
    // on a miss too, so the insert below keeps the order.
    if (Sorted && FindItem(&Obj, index, PValue)) {
        if (Duplicates == rtl::dupIgnore) return index;
        if (Duplicates == rtl::dupError)
            throw rtl::EListError(rtl::Format(u"List does not allow duplicates ($0%s)", {rtl::IntToHex(uint64_t(reinterpret_cast<uintptr_t>(Obj)))}));
        // dupAccept: before the equal item.
    }
    PBaseQuickListItem item = NewItem(Obj, PValue);
    FList.insert(FList.begin() + index, item);
    Notify(item, lnAdded);
    return index;
}

// A nil PValue makes the duplicate test look at the key alone. The two-argument form passes the
// address of its value, so even a nil value is compared there.
int TPointerQuick::Add(void* Obj) { return InsertItem(Obj, nullptr); }
int TPointerQuick::Add(void* Obj, void* Value) { return InsertItem(Obj, &Value); }

bool TPointerQuick::Find(void* Obj, int& Index) { return FindItem(&Obj, Index, nullptr); }

int TPointerQuick::IndexOf(void* Obj, void* const* PValue)
{
    int index;
    return FindItem(&Obj, index, PValue) ? index : -1;
}

int TPointerQuick::Remove(void* Obj, void* const* PValue)
{
    const int index = IndexOf(Obj, PValue);
    if (index >= 0) Delete(index);
    return index;
}

// --- Access -------------------------------------------------------------------------------------

void* TPointerQuick::Get(int Index) const
{
    checkIndex(Index);
    return FList[size_t(Index)]->Obj;
}

PBaseQuickListItem TPointerQuick::Items(int Index) const
{
    checkIndex(Index);
    return FList[size_t(Index)];
}

// Nil means that no item has this key or that its value is nil. Among several items of one key,
// the search decides which one answers.
void* TPointerQuick::GetValue(void* Obj)
{
    const int index = IndexOf(Obj);
    return index < 0 ? nullptr : FList[size_t(index)]->Value;
}

void TPointerQuick::SetValue(void* Obj, void* Value)
{
    const int index = IndexOf(Obj);
    if (index < 0) Add(Obj, Value);
    else FList[size_t(index)]->Value = Value;
}

void* TPointerQuick::GetValueFromIndex(int Index) const
{
    checkIndex(Index);
    return FList[size_t(Index)]->Value;
}

void TPointerQuick::SetValueFromIndex(int Index, void* Value)
{
    checkIndex(Index);
    FList[size_t(Index)]->Value = Value;
}

// --- Removal ------------------------------------------------------------------------------------

void TPointerQuick::Delete(int Index)
{
    checkIndex(Index);
    PBaseQuickListItem item = FList[size_t(Index)];
    FList.erase(FList.begin() + Index);
    Notify(item, lnDeleted);
}

void TPointerQuick::Clear()
{
    // From the last item to the first, each fired and recycled.
    while (!FList.empty()) {
        PBaseQuickListItem item = FList.back();
        FList.pop_back();
        Notify(item, lnDeleted);
    }
}

PBaseQuickListItem TPointerQuick::Extract(PBaseQuickListItem Item)
{
    // Searched by address, because several items can share one key. Notify does not recycle on
    // lnExtracted, so the caller gets Obj and Value intact.
    auto it = std::find(FList.begin(), FList.end(), Item);
    if (it == FList.end()) return nullptr;
    FList.erase(it);
    Notify(Item, lnExtracted);
    return Item;
}

void TPointerQuick::Lock() const { rtl::TMonitor::Enter(this); }
void TPointerQuick::UnLock() const { rtl::TMonitor::Exit(this); }

} // namespace qv
