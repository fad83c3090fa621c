/*
 * Exercises collections through a small item class with one string property, checking IDs, order,
 * ownership and what descendants are told. TLinks turns its two hooks into lines of a log, so a
 * test performs some operations and compares the exact sequence, clearing the log between phases.
 * Copying and access by property name are checked on ordinary items. The last test puts stack
 * objects into the list by hand and takes them out again before it ends.
 */
#include "platform/rtl/Collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rtl;

namespace {

class TLink : public TCollectionItem {
    RTL_CLASS(TLink, TCollectionItem)
public:
    explicit TLink(TCollection* collection) : TCollectionItem(collection) {}
    // Registers the caption as a property, which lets SetStrProp reach it by name; the copy test
    // passes "caption" in lower case.
    static void DescribeClass(TClassBuilder<TLink>& c) { c.Property(u"Caption", &TLink::Caption, &TLink::SetCaption); }
    const String& Caption() const { return m_caption; }
    void SetCaption(const String& s)
    {
        m_caption = s;
        // False reports a change of this item alone, so Update receives the item and logs "update
        // b" instead of "update all".
        Changed(false);
    }
    void Assign(TPersistent* source) override
    {
        if (auto* link = dynamic_cast<TLink*>(source)) {
            SetCaption(link->Caption());
            return;
        }
        TCollectionItem::Assign(source);
    }
    String GetDisplayName() const override { return m_caption.empty() ? TCollectionItem::GetDisplayName() : m_caption; }

private:
    String m_caption;
};

// Records what the collection hears.
class TLinks : public TCollection {
public:
    TLinks() : TCollection(&ItemFactory<TLink>) {}
    std::vector<std::string> log;

protected:
    // A null item stands for the collection as a whole, as after an add, a delete or a closed
    // bracket.
    void Update(TCollectionItem* item) override { log.push_back(item ? "update " + StringToUtf8(item->DisplayName()) : "update all"); }
    void Notify(TCollectionItem* item, TCollectionNotification action) override
    {
        // Indexed by the notification value, so these names have to stay in the order of the
        // enumerators.
        static const char* names[] = {"added", "extracting", "deleting"};
        log.push_back(std::string(names[action]) + " " + std::to_string(item->ID()));
    }
};

TLink* link(TCollection& c, int i) { return static_cast<TLink*>(c.Items(i)); }

} // namespace

TEST(Collection, ItemsIdsOrderAndWhatTheCollectionHears)
{
    TLinks links;
    links.Add();
    links.Add();
    link(links, 1)->SetCaption(u"b");
    EXPECT_EQ(links.log, (std::vector<std::string>{"added 0", "update all", "added 1", "update all", "update b"}));

    links.log.clear();
    links.Delete(0);
    EXPECT_EQ(links.log, (std::vector<std::string>{"deleting 0", "extracting 0", "update all"}));
    EXPECT_EQ(links.Add()->ID(), 2); // ids are never reused
    EXPECT_EQ(links.FindItemID(1), links.Items(0));

    links.log.clear();
    links.BeginUpdate();
    links.Insert(0);
    link(links, 0)->SetCaption(u"first");
    links.EndUpdate();
    // The bracket merges updates, not notifications: the insert is still logged by itself. Its ID
    // is 3 because 0, 1 and 2 were given out before.
    EXPECT_EQ(links.log, (std::vector<std::string>{"added 3", "update all"})); // one update for the bracket
    EXPECT_EQ(link(links, 0)->Caption(), u"first");
    EXPECT_EQ(link(links, 0)->Index(), 0);
    link(links, 0)->SetIndex(9); // clamped to the end
    // The list holds three items, so index 9 becomes 2, and Items(3) is out of range.
    EXPECT_EQ(link(links, 2)->Caption(), u"first");
    EXPECT_THROW(links.Items(3), EListError);

    // An item freed on its own leaves the collection.
    delete links.Items(0);
    EXPECT_EQ(links.Count(), 2);
}

TEST(Collection, AssignCopiesItemsAndItemsAreReachedByName)
{
    TLinks a, b;
    static_cast<TLink*>(a.Add())->SetCaption(u"x");
    a.Add();
    SetStrProp(a.Items(1), u"caption", u"y"); // what "Items[1].Caption=y" comes down to
    b.Add();
    // b already has an item of its own; a count of two afterwards shows that Assign replaces the
    // content and does not append.
    b.Assign(&a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(link(b, 0)->Caption(), u"x");
    EXPECT_EQ(link(b, 1)->Caption(), u"y");
    TComponent stranger(nullptr);
    EXPECT_THROW(b.Assign(&stranger), EConvertError);
    EXPECT_EQ(b.Items(1)->GetNamePath(), u"TLinks[1]");

    TComponent owner(nullptr);
    owner.SetName(u"Label1");
    TOwnedCollection owned(&owner, &TCollection::ItemFactory<TLink>);
    owned.Add();
    EXPECT_EQ(owned.Items(0)->GetNamePath(), u"Label1.TOwnedCollection[0]");
}

namespace {
// Items that place themselves: at the front of the list, bound without the collection's own join.
class TFrontLinks : public TCollection {
public:
    TFrontLinks() : TCollection(nullptr) {}
    void Place(TLink* item)
    {
        ItemList().insert(ItemList().begin(), item);
        // The cast holds only for items created as TFrontLink, so callers must pass those. Without
        // this step the item would be in the list but would not know its collection or have an ID
        // from it.
        static_cast<TFrontLink*>(static_cast<TCollectionItem*>(item))->Bind(this, TakeNextID());
    }
    void Take(TLink* item)
    {
        std::erase(ItemList(), item);
        // Passing the item's own ID back keeps its number while its collection is cleared.
        static_cast<TFrontLink*>(static_cast<TCollectionItem*>(item))->Bind(nullptr, item->ID());
    }
    struct TFrontLink : TLink {
        using TLink::TLink;
        void Bind(TCollection* c, int id) { BindCollection(c, id); }
    };
};
} // namespace

TEST(Collection, DescendantsPlaceTheirOwnItems)
{
    TFrontLinks links;
    TFrontLinks::TFrontLink a(nullptr), b(nullptr);
    links.Place(&a);
    links.Place(&b);
    EXPECT_EQ(links.Count(), 2);
    EXPECT_EQ(links.Items(0), &b);
    EXPECT_EQ(a.Collection(), &links);
    EXPECT_EQ(a.ID(), 0);
    // IDs follow the order of placing, not the position: a came first and has 0, though b now
    // stands before it.
    EXPECT_EQ(b.ID(), 1);
    EXPECT_EQ(b.Index(), 0);
    links.Take(&a);
    links.Take(&b);
    EXPECT_EQ(a.Collection(), nullptr);
    EXPECT_EQ(links.Count(), 0);
}
