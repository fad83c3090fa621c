/*
 * Pins down the behaviour of the sorted pointer list: signed order, the part values play in
 * ordering, the three duplicate rules, the dispose event, the reuse of deleted items and a
 * replaced comparison. Keys and values are small integers cast to pointers. Several cases depend
 * on exact indexes, so the order of the Add calls matters.
 */
#include "CommonLib/QvControl/lists/TPointerQuick.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;

namespace {
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

struct DisposeLog {
    std::vector<std::pair<void*, void*>> items;
    // Copies the two pointers rather than keeping the item, because the list clears or frees the
    // item right after the event.
    void Dispose(TPointerQuick*, const PBaseQuickListItem item) { items.emplace_back(item->Obj, item->Value); }
};
} // namespace

TEST(TPointerQuick, DefaultsIgnoreDuplicatesAndKeepOrder)
{
    TPointerQuick list;
    EXPECT_EQ(list.Add(P(30)), 0);
    EXPECT_EQ(list.Add(P(10)), 0);
    // The duplicate is ignored and the index of the existing item comes back: 30 moved to 1 when
    // 10 went in before it.
    EXPECT_EQ(list.Add(P(30)), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Add(P(-5)), 0); // signed order
    EXPECT_EQ(list.Get(0), P(-5));
    EXPECT_EQ(list.Get(2), P(30));
    int index = -1;
    EXPECT_TRUE(list.Find(P(10), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find(P(20), index));
    EXPECT_EQ(index, 2); // where it would go
    EXPECT_THROW(list.Get(3), rtl::EListError);
}

TEST(TPointerQuick, ValuesTakePartInOrderAndDuplicateTest)
{
    TPointerQuick list;
    list.Add(P(1), P(200));
    list.Add(P(1), P(100));
    list.Add(P(1), P(200)); // the same pair: ignored
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetValueFromIndex(0), P(100));
    EXPECT_EQ(list.GetValueFromIndex(1), P(200));
    void* v = list.GetValue(P(1));
    // A search by key alone may stop at either item, so the test does not fix which value is
    // returned.
    EXPECT_TRUE(v == P(100) || v == P(200));
    void* const want = P(200);
    // With a value given, the pair (1, 200) is told apart from (1, 100), which sorts before it.
    EXPECT_EQ(list.IndexOf(P(1), &want), 1);
    EXPECT_EQ(list.Remove(P(1), &want), 1);
    EXPECT_EQ(list.GetValue(P(1)), P(100));
    // Key 1 exists, so its value changes in place; key 2 on the next line does not, so that call
    // adds an item.
    list.SetValue(P(1), P(7));
    list.SetValue(P(2), P(8));
    EXPECT_EQ(list.GetValue(P(1)), P(7));
    EXPECT_EQ(list.GetValue(P(2)), P(8));
    EXPECT_EQ(list.GetValue(P(3)), nullptr);
}

TEST(TPointerQuick, DuplicateRules)
{
    TPointerQuick list;
    list.Duplicates = rtl::dupError;
    list.Add(P(0x1F));
    try {
        list.Add(P(0x1F));
        FAIL();
    } catch (const rtl::EListError& e) {
        // The message puts a fixed "$0" before the hex digits, so 0x1F reads as $01F.
        EXPECT_EQ(e.Message(), u"List does not allow duplicates ($01F)");
    }
    list.Duplicates = rtl::dupAccept;
    PBaseQuickListItem first = list.Items(0);
    EXPECT_EQ(list.Add(P(0x1F)), 0); // before the equal item
    EXPECT_EQ(list.Items(1), first);

    TPointerQuick unsorted;
    // Switching Sorted off also switches off the duplicate test, so the second 3 is stored
    // although Duplicates still has its default, dupIgnore. IndexOf then scans from the front and
    // returns the first 3.
    unsorted.Sorted = false;
    unsorted.Add(P(3));
    unsorted.Add(P(1));
    unsorted.Add(P(3));
    EXPECT_EQ(unsorted.Count(), 3);
    EXPECT_EQ(unsorted.IndexOf(P(3)), 0);
    EXPECT_EQ(unsorted.IndexOf(P(9)), -1);
}

TEST(TPointerQuick, DisposeEventSeesEachDeletedItemOnce)
{
    DisposeLog log;
    {
        TPointerQuick list;
        list.DisposeEvent = rtl::Bind<&DisposeLog::Dispose>(&log);
        for (intptr_t i = 1; i <= 4; ++i) list.Add(P(i), P(i * 10));
        list.Remove(P(2));
        ASSERT_EQ(log.items.size(), 1u);
        EXPECT_EQ(log.items[0], std::make_pair(P(2), P(20)));
        PBaseQuickListItem taken = list.Extract(list.Items(0));
        EXPECT_EQ(log.items.size(), 1u); // Extract does not fire it
        // An extracted item belongs to the caller and does not return to the spare chain, so it is
        // freed here.
        delete taken;
        list.Delete(0);
        EXPECT_EQ(log.items.back(), std::make_pair(P(3), P(30)));
        list.Add(P(5));
        list.Add(P(6));
    } // destruction clears from the last item to the first
    // Removal of 2, deletion of 3, then the remaining 4, 5, 6 from the back. Key 1 is absent
    // because it was extracted.
    EXPECT_EQ(log.items, (std::vector<std::pair<void*, void*>>{{P(2), P(20)}, {P(3), P(30)}, {P(6), nullptr}, {P(5), nullptr}, {P(4), P(40)}}));
}

TEST(TPointerQuick, KeepsSixteenSpareItems)
{
    TPointerQuick list;
    for (intptr_t i = 0; i < 20; ++i) list.Add(P(i));
    std::set<PBaseQuickListItem> used;
    for (int i = 0; i < 20; ++i) used.insert(list.Items(i));
    for (int i = 0; i < 20; ++i) list.Delete(0);
    EXPECT_EQ(list.FreeCacheCount, 16);
    // Sixteen adds use up the sixteen spares, so each new item must have an address already seen
    // in used.
    for (intptr_t i = 0; i < 16; ++i) list.Add(P(i));
    EXPECT_EQ(list.FreeCacheCount, 0);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(used.count(list.Items(i))) << "item " << i << " was allocated";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(list.Items(i)->UnNext, nullptr);
}

TEST(TPointerQuick, SetValueFromIndexDoesNotMoveTheItem)
{
    TPointerQuick list;
    list.Add(P(1), P(1));
    list.Add(P(1), P(2));
    // The values now read 9, 2, which is out of order for key 1; the item keeps its index all the
    // same.
    list.SetValueFromIndex(0, P(9));
    EXPECT_EQ(list.GetValueFromIndex(0), P(9));
    EXPECT_EQ(list.GetValueFromIndex(1), P(2));
}

TEST(TPointerQuick, OwnCompareCanReplaceTheDefault)
{
    struct Reverse {
        int Compare(PBaseQuickListItem item, void* const* obj, void* const*)
        {
            const auto a = reinterpret_cast<intptr_t>(item->Obj), b = reinterpret_cast<intptr_t>(*obj);
            return a > b ? -1 : a < b ? 1 : 0;
        }
    } reverse;
    TPointerQuick list;
    // Set before the first Add, so the items are stored in the order that the later binary search
    // expects. The reverse object is declared before the list and outlives it.
    list.OnCompareItem = rtl::Bind<&Reverse::Compare>(&reverse);
    for (intptr_t i = 1; i <= 3; ++i) list.Add(P(i));
    EXPECT_EQ(list.Get(0), P(3));
    EXPECT_EQ(list.IndexOf(P(1)), 2);
}
