/*
 * Keeps items and their collection linked both ways: the list holds the item, the item points
 * back. Joining and leaving run through insertItem and removeItem, which an item's constructor,
 * destructor and SetCollection call, so deleting an item is enough to take it off the list. Both
 * end in Changed, which calls Update only while the update count is zero; BeginUpdate and
 * EndUpdate move that count.
 */
#include "platform/rtl/Collections.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace rtl {

// --- TCollectionItem ----------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection)
{
    if (Collection) Collection->insertItem(this);
}

TCollectionItem::~TCollectionItem()
{
    if (m_collection) m_collection->removeItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value)
{
    if (Value == m_collection) return;
    if (m_collection) m_collection->removeItem(this);
    if (Value) Value->insertItem(this);
}

int TCollectionItem::Index() const
{
    if (!m_collection) return -1;
    const auto& items = m_collection->m_items;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : int(it - items.begin());
}

// Value is the final position, counted with the item already taken out: moving A to 2 in A B C D
// leaves B C D, then gives B C A D. A value past the end means the last place; a negative one
// changes nothing.
void TCollectionItem::SetIndex(int Value)
{
    const int current = Index();
    if (current < 0 || Value < 0 || Value == current) return;
    auto& items = m_collection->m_items;
    Value = std::min(Value, int(items.size()) - 1);
    items.erase(items.begin() + current);
    items.insert(items.begin() + Value, this);
    Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return m_collection; }

String TCollectionItem::GetNamePath() const
{
    if (!m_collection) return ClassName();
    return m_collection->GetNamePath() + u"[" + IntToStr(Index()) + u"]";
}

void TCollectionItem::Changed(bool AllItems)
{
    if (m_collection && m_collection->m_updateCount == 0) m_collection->Update(AllItems ? nullptr : this);
}

// --- TCollection --------------------------------------------------------------------------------

TCollection::TCollection(TItemFactory itemFactory) : m_factory(itemFactory) {}

TCollection::~TCollection()
{
    m_updateCount = 1; // no Update calls into a collection that is going away
    while (!m_items.empty()) delete m_items.back();
}

TCollectionItem* TCollection::Items(int index) const
{
    if (index < 0 || index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return m_items[size_t(index)];
}

TCollectionItem* TCollection::Add()
{
    if (!m_factory) throw EInvalidOperation(u"The collection has no item class");
    TCollectionItem* item = m_factory(this);
    if (item->m_collection != this) item->SetCollection(this); // a factory that made it free-standing
    return item;
}

TCollectionItem* TCollection::Insert(int index)
{
    TCollectionItem* item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index)
{
    TCollectionItem* item = Items(index);
    // The item's destructor then sends cnExtracting through removeItem, so a handler hears twice
    // of this item, whereas Clear sends cnExtracting alone.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear()
{
    if (m_items.empty()) return;
    BeginUpdate();
    while (!m_items.empty()) delete m_items.back();
    EndUpdate();
}

// IDs stay put when positions shift: with IDs 0, 1 and 2, deleting the first item leaves ID 1 at
// index 0.
TCollectionItem* TCollection::FindItemID(int id) const
{
    for (TCollectionItem* item : m_items)
        if (item->m_id == id) return item;
    return nullptr;
}

void TCollection::BeginUpdate() { ++m_updateCount; }

void TCollection::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0) Changed();
}

void TCollection::Changed()
{
    if (m_updateCount == 0) Update(nullptr);
}

void TCollection::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TCollection*>(Source);
    if (!other) {
        TPersistent::Assign(Source);
        return;
    }
    // Clear would otherwise free the very items about to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        for (TCollectionItem* item : other->m_items) Add()->Assign(item);
    } catch (...) {
        // Closes the bracket on failure too, or Update would stay silent from then on; items
        // copied so far remain.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

String TCollection::GetNamePath() const
{
    const TPersistent* owner = GetOwner();
    if (!owner) return ClassName();
    const String path = owner->GetNamePath();
    return path.empty() ? ClassName() : path + u"." + ClassName();
}

void TCollection::insertItem(TCollectionItem* item)
{
    m_items.push_back(item);
    item->m_collection = this;
    item->m_id = m_nextId++;
    // Runs once list, back pointer and ID are set, so a handler can already ask for the item's
    // Index or ID.
    Notify(item, cnAdded);
    Changed();
}

void TCollection::removeItem(TCollectionItem* item)
{
    // Comes before the erase, while the item still has its index and collection.
    Notify(item, cnExtracting);
    std::erase(m_items, item);
    item->m_collection = nullptr;
    Changed();
}

} // namespace rtl
