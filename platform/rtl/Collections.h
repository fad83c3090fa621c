#pragma once
// Collections: an ordered list of persistent items of one class that the collection makes and
// frees (list columns, picture sets, link lists). Form files and skin values reach them as
// Items[n]; a changed item or a changed list is reported to the collection's Update.
//
//   class TPictureItem : public rtl::TCollectionItem {
//       RTL_CLASS(TPictureItem, rtl::TCollectionItem)
//   public:
//       explicit TPictureItem(rtl::TCollection* collection) : TCollectionItem(collection) {}
//   };
//   rtl::TCollection pictures(&rtl::TCollection::ItemFactory<TPictureItem>);
//   auto* item = static_cast<TPictureItem*>(pictures.Add());
//
// An item made through its constructor joins the collection inside the base constructor: the
// collection's Notify(cnAdded) then sees an item whose own constructor has not finished.

#include "platform/rtl/Classes.h"

#include <vector>

namespace rtl {

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
    RTL_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* Collection);
    // Leaves the collection (which hears cnExtracting).
    ~TCollectionItem() override;

    TCollection* Collection() const { return m_collection; }
    // Moves the item to another collection (or out of any, with nullptr).
    virtual void SetCollection(TCollection* Value);
    // A number unique within the collection, never reused.
    int ID() const { return m_id; }
    int Index() const;
    virtual void SetIndex(int Value);
    // The class name unless a descendant knows better (a caption).
    virtual String GetDisplayName() const { return ClassName(); }
    virtual void SetDisplayName(const String& Value) { (void)Value; }
    String DisplayName() const { return GetDisplayName(); }
    TPersistent* GetOwner() const override;
    String GetNamePath() const override; // "<collection path>[index]"

protected:
    // Reports a change to the collection: of this item alone, or of all (`AllItems`).
    void Changed(bool AllItems);
    // For items that join and leave their collection through their own routine (the collection's
    // ItemList): binds the item to the collection and gives it its ID, without touching the list.
    void BindCollection(TCollection* Value, int ID)
    {
        m_collection = Value;
        m_id = ID;
    }

private:
    friend class TCollection;
    TCollection* m_collection = nullptr;
    int m_id = 0;
};

class TCollection : public TPersistent {
    RTL_CLASS(TCollection, TPersistent)
public:
    using TItemFactory = TCollectionItem* (*)(TCollection* collection);
    template<class Item> static TCollectionItem* ItemFactory(TCollection* collection) { return new Item(collection); }

    explicit TCollection(TItemFactory itemFactory);
    // Frees every item.
    ~TCollection() override;

    int Count() const { return int(m_items.size()); }
    // EListError "List index out of bounds (%d)" for a bad index.
    TCollectionItem* Items(int index) const;
    TCollectionItem* GetItem(int index) const { return Items(index); }
    void SetItem(int index, TCollectionItem* value) { Items(index)->Assign(value); }
    // Makes a new item at the end (or at `index`) and returns it.
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    // Frees the item at `index` (Notify cnDeleting first).
    void Delete(int index);
    void Clear();
    TCollectionItem* FindItemID(int id) const;

    // Changes inside an update bracket reach Update once, when the bracket closes.
    virtual void BeginUpdate();
    virtual void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // Copies the items of another collection (each through its Assign).
    void Assign(TPersistent* Source) override;
    String GetNamePath() const override;
    TItemFactory ItemFactoryFunc() const { return m_factory; }

protected:
    // `Item` changed, or with nullptr the whole list.
    virtual void Update(TCollectionItem* Item) { (void)Item; }
    virtual void Notify(TCollectionItem* Item, TCollectionNotification Action)
    {
        (void)Item;
        (void)Action;
    }
    // Update(nullptr) unless an update bracket is open.
    void Changed();
    // The item list itself, for collections that place their items themselves (insert at a
    // position, remove, move, reserve capacity).
    std::vector<TCollectionItem*>& ItemList() { return m_items; }
    const std::vector<TCollectionItem*>& ItemList() const { return m_items; }
    // The ID the next joining item gets (and counts it).
    int TakeNextID() { return m_nextId++; }
    // Lets the update count be set for good (a collection that is going away).
    void SetUpdateCount(int Value) { m_updateCount = Value; }

private:
    friend class TCollectionItem;
    void insertItem(TCollectionItem* item);
    void removeItem(TCollectionItem* item);

    TItemFactory m_factory;
    std::vector<TCollectionItem*> m_items;
    int m_nextId = 0;
    int m_updateCount = 0;
};

// A collection that belongs to an object (its GetOwner), as most published collections do.
class TOwnedCollection : public TCollection {
    RTL_CLASS(TOwnedCollection, TCollection)
public:
    TOwnedCollection(TPersistent* AOwner, TItemFactory itemFactory) : TCollection(itemFactory), m_owner(AOwner) {}
    TPersistent* GetOwner() const override { return m_owner; }
    TPersistent* Owner() const { return m_owner; }

private:
    TPersistent* m_owner;
};

} // namespace rtl
