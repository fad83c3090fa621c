#pragma once
// TPointerQuick: a list of pointer-sized keys (Obj), each with an optional value, kept in
// ascending order and searched by binary search. The same Obj may be held several times with
// different values when it is added with one (the value then takes part in ordering and in the
// duplicate test). Deleted items are recycled (up to 16 spares) instead of freed, and
// DisposeEvent lets the owner free what an item owns as it leaves the list.
//
// Pointers compare as signed integers of their full width. The list does not lock by itself;
// users that share it take its monitor with Lock/UnLock around each sequence of calls.

#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <vector>

namespace qv {

struct TBaseQuickListItem {
    void* Obj{};                         // the key
    void* Value{};                       // nil when added without one
    rtl::String Str;                     // spare text; the list neither sets nor reads it
    TBaseQuickListItem* UnNext{};        // chain of spare items; nil while in use
};
using PBaseQuickListItem = TBaseQuickListItem*;

class TPointerQuick;

// Negative when Item sorts before the searched key, 0 when equal, positive after. PValue is nil
// or points to the searched value.
using TQuickCompareItem = rtl::Event<int(PBaseQuickListItem Item, void* const* PObj, void* const* PValue)>;
using TPointerQuickDisposeEvent = rtl::Event<void(TPointerQuick* Sender, PBaseQuickListItem FreeItem)>;

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };
using enum TListNotification;

class TPointerQuick : public rtl::TObject {
public:
    TPointerQuick();
    ~TPointerQuick() override;

    // Both return the index of the item (of the existing one when dupIgnore skipped the insert).
    int Add(void* Obj);
    int Add(void* Obj, void* Value);
    // By Obj alone; Index is the match or the place it would go.
    bool Find(void* Obj, int& Index);
    // The found index or -1; PValue nil compares Obj alone.
    int IndexOf(void* Obj, void* const* PValue = nullptr);
    int Remove(void* Obj, void* const* PValue = nullptr);
    // The Obj of the item at Index.
    void* Get(int Index) const;
    PBaseQuickListItem Items(int Index) const;
    // The Value of the item IndexOf(Obj) finds; nil when none.
    void* GetValue(void* Obj);
    // Sets that item's value in place, or adds (Obj, Value).
    void SetValue(void* Obj, void* Value);
    // The item stays where it is, even where the new value breaks the value order among items
    // of the same Obj (searches with a value may then miss it).
    void* GetValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, void* Value);

    int Count() const { return int(FList.size()); }
    void Delete(int Index);
    void Clear();
    // Takes the item out without DisposeEvent; the caller owns it then (free it with delete).
    PBaseQuickListItem Extract(PBaseQuickListItem Item);

    void Lock() const;
    void UnLock() const;

    virtual int CompareItem(PBaseQuickListItem Item, void* const* PObj, void* const* PValue);
    // A spare item (or a new one) holding Obj and *PValue (nil when PValue is nil).
    virtual PBaseQuickListItem NewItem(void* Obj, void* const* PValue);
    virtual int InsertItem(void* Obj, void* const* PValue);
    bool FindItem(void* const* PObj, int& Index, void* const* PValue);

    PBaseQuickListItem FreeCache{};          // head of the chain of spare items
    int FreeCacheCount{0};                   // number of spare items, at most 16
    rtl::TDuplicates Duplicates{rtl::dupIgnore};
    TQuickCompareItem OnCompareItem;         // the list's own CompareItem unless replaced
    TPointerQuickDisposeEvent DisposeEvent;  // fired for each item that leaves by deletion
    bool Sorted{true};

protected:
    virtual void Notify(PBaseQuickListItem Item, TListNotification Action);

private:
    void checkIndex(int index) const;
    void recycle(PBaseQuickListItem item);

    std::vector<PBaseQuickListItem> FList;
};

} // namespace qv
