/*
 * Drives a row list that stores its pointers in segments, then compares positions, segment
 * lengths, cache contents and error texts with values worked out beforehand. A test makes its
 * items through Rows, which keeps ownership, and hands raw pointers to the list. The creation
 * number goes into FAbsIndex, the same field the list searches by, so it serves both as a label
 * for checking order and as a search key. Inserts and removals leave that key as it was, so a test
 * may have to renumber or restore it before relying on it again.
 */
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItemList.h"

#include "CommonLib/QvControl/treeview/tests/TreeViewTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace qv;
using qv::testing::Message;

namespace {

// Detached rows keyed by their order of creation.
struct Rows {
    // Items are held through unique_ptr, so the raw pointers given to a list stay valid when this
    // vector reallocates and after the list has dropped a row.
    std::vector<std::unique_ptr<TkListItem>> rows;
    TkListItem* Make(int key)
    {
        rows.push_back(std::make_unique<TkListItem>(nullptr));
        rows.back()->FAbsIndex = key;
        return rows.back().get();
    }
};

void Fill(TkListItemList& list, Rows& rows, int n)
{
    // Keys start at 0 in each call, so a list filled once from empty has key equal to position,
    // which ExpectOrder relies on.
    for (int i = 0; i < n; ++i) list.Add(rows.Make(i));
}

void ExpectOrder(TkListItemList& list)
{
    // ASSERT_EQ leaves just this helper at the first mismatch, which avoids thousands of follow-up
    // failures; the calling test still runs on.
    for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.GetAItem(i)->FAbsIndex, i) << "position " << i;
}

void Renumber(TkListItemList& list)
{
    // Surviving rows keep their old keys after a removal, so this closes the gaps: keys 0, 1, 5
    // become 0, 1, 2.
    for (int i = 0; i < list.Count(); ++i) list.GetAItem(i)->FAbsIndex = i;
}

} // namespace

TEST(TkListItemList, SegmentsAndSplits)
{
    struct Case {
        const char* name;
        int appended;
        int insertedAtFront; // rows inserted at position 0
        bool fillNextFirst;  // the second segment holds 10000 rows before the split
        // Appending fills a segment to 10000 rows, while front inserts may grow it further until
        // it splits at 15000. With 15000 appended, 5000 inserts bring the first segment to 15000
        // and its surplus 5000 fit beside the 5000 in the second. With 25000 appended the second
        // is already full, so the surplus gets a segment of its own between them.
        std::vector<int> segments;
    };
    const Case cases[] = {
        {"25000 appended", 25000, 0, false, {10000, 10000, 5000}},
        {"first grows to 14999", 25000, 4999, false, {14999, 10000, 5000}},
        {"split moves 5000 to the next segment", 15000, 5000, false, {10000, 10000}},
        {"split into a fresh segment", 25000, 5000, true, {10000, 5000, 10000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        TkListItemList list;
        Fill(list, rows, c.appended);
        // Key -1 lies outside the range of the appended rows, so an inserted row in the wrong
        // place cannot pass for one of them.
        for (int i = 0; i < c.insertedAtFront; ++i) list.Insert(0, rows.Make(-1));
        std::vector<int> lengths;
        for (int s = 0; s < list.SegmentCount(); ++s) lengths.push_back(list.SegmentLength(s));
        EXPECT_EQ(lengths, c.segments);
        EXPECT_EQ(list.Count(), c.appended + c.insertedAtFront);
        // the appended rows keep their order behind the inserted ones
        for (int i = 0; i < c.appended; i += 997) ASSERT_EQ(list.GetAItem(c.insertedAtFront + i)->FAbsIndex, i);
    }
}

TEST(TkListItemList, AppendAfterEmptiedFirstSegment)
{
    Rows rows;
    TkListItemList list;
    Fill(list, rows, 10005);
    // 10005 rows lie as 10000 and 5. The removals empty segment 0 but leave it in place, so
    // positions 0 to 4 now resolve in segment 1 and the next append gets position 5.
    for (int i = 0; i < 10000; ++i) list.RemoveAt(0);
    EXPECT_EQ(list.SegmentLength(0), 0);
    TkListItem* added = rows.Make(99);
    EXPECT_EQ(list.Add(added), 5);
    EXPECT_EQ(list.GetAItem(5), added);
    EXPECT_EQ(list.GetAItem(4)->FAbsIndex, 10004);
    // an emptied append segment hands over to the one before it
    TkListItemList two;
    Fill(two, rows, 10001);
    EXPECT_EQ(two.AppendSegment(), 1);
    two.RemoveAt(10000);
    EXPECT_EQ(two.AppendSegment(), 0);
    // Segment 0 is the append segment again but still holds its full 10000 rows, so the new row
    // has to go into segment 1.
    two.Add(rows.Make(1));
    EXPECT_EQ(two.SegmentLength(1), 1);
}

TEST(TkListItemList, SequentialAccessNeedsNoScan)
{
    Rows rows;
    TkListItemList list;
    Fill(list, rows, 25000);
    // Gives the sequential reads their starting point; the scan it costs is kept out of the count
    // taken next.
    list.GetAItem(0);
    const int64_t scans = list.FullScans();
    for (int i = 1; i < list.Count(); ++i) ASSERT_EQ(list.GetAItem(i)->FAbsIndex, i);
    // Stops at 1 because position 0 scans even when reached from its neighbour.
    for (int i = list.Count() - 1; i > 0; --i) ASSERT_EQ(list.GetAItem(i)->FAbsIndex, i);
    EXPECT_EQ(list.FullScans(), scans);
    list.GetAItem(0);
    EXPECT_EQ(list.FullScans(), scans + 1); // position 0 always scans
    list.GetAItem(12345);
    EXPECT_EQ(list.FullScans(), scans + 2);
    // backward across an empty segment reaches the last row of the one before
    TkListItemList gap;
    Fill(gap, rows, 20001);
    // 20001 rows lie as 10000, 10000 and 1. Removing position 10000 ten thousand times empties the
    // middle segment, and the last row, still with key 20000, ends up at position 10000.
    for (int i = 0; i < 10000; ++i) gap.RemoveAt(10000);
    Renumber(gap);
    gap.GetAItem(10000);
    EXPECT_EQ(gap.GetAItem(9999)->FAbsIndex, 9999);
    list.PutAItem(5, list.GetAItem(5));
}

TEST(TkListItemList, MoveInsideAndAcrossSegments)
{
    Rows rows;
    TkListItemList list;
    Fill(list, rows, 20010);
    // 20010 rows lie as 10000, 10000 and 10, so the pairs go both ways inside one segment, between
    // neighbours, and between the first and the last. Moving back must restore the full order,
    // which also readies the list for the next pair.
    for (auto [from, to] : {std::pair{3, 7}, {7, 3}, {2, 15000}, {15000, 2}, {20009, 0}, {0, 20009}}) {
        TkListItem* moved = list.GetAItem(from);
        list.Move(from, to);
        EXPECT_EQ(list.GetAItem(to), moved);
        list.Move(to, from);
        ExpectOrder(list);
    }
    list.Move(4, 4);
    ExpectOrder(list);
}

TEST(TkListItemList, FindUsesCacheOfSevenEvictingLeastUsed)
{
    Rows rows;
    TkListItemList list;
    Fill(list, rows, 30);
    int index = -1;
    // Eight different rows, at positions 0, 3 and so on to 21, pass through a cache of seven. Row
    // 0 is looked up again before the eighth, so row 3 has the oldest use and makes room for row
    // 21.
    for (int i = 0; i < 8; ++i) {
        if (i == 7) ASSERT_TRUE(list.Find(list.GetAItem(0), index)); // row 0 used again
        ASSERT_TRUE(list.Find(list.GetAItem(i * 3), index));
        EXPECT_EQ(index, i * 3);
    }
    EXPECT_EQ(list.CacheCount(), 7);
    EXPECT_TRUE(list.IsCached(list.GetAItem(0)));  // used again after row 3
    EXPECT_FALSE(list.IsCached(list.GetAItem(3))); // the least used recently
    // the cache follows inserts and removals
    TkListItem* row21 = list.GetAItem(21);
    list.Insert(0, rows.Make(-1));
    ASSERT_TRUE(list.Find(row21, index));
    EXPECT_EQ(index, 22);
    // Position 1 holds the former row 0, pushed there by the insert. Rows still owns it after the
    // removal, so its cache state can be asked for.
    list.RemoveAt(1);
    EXPECT_FALSE(list.IsCached(rows.rows[0].get()));
    ASSERT_TRUE(list.Find(row21, index));
    EXPECT_EQ(index, 21);
    // Insert and remove adjust the cached positions; a move drops the whole cache instead.
    list.Move(2, 5);
    EXPECT_EQ(list.CacheCount(), 0);
    // not found: the insertion position by key
    TkListItem* stranger = rows.Make(1000);
    EXPECT_FALSE(list.Find(stranger, index));
    EXPECT_EQ(index, list.Count());
    stranger->FAbsIndex = 10; // the key of another row
    EXPECT_EQ(Message([&] { list.Find(stranger, index); }), "LV\\Find\\: Same AbsIndex 2,, ");
}

TEST(TkListItemList, FindByAbsIndex)
{
    Rows rows;
    TkListItemList list;
    for (int key : {0, 2, 2, 5, 9}) list.Add(rows.Make(key));
    int index = -1;
    // Among equal keys the first position wins. A missing key yields the place where it would go:
    // 3 belongs before the 5 at position 3, and 10 after the last row, at the count.
    EXPECT_TRUE(list.FindByAbsIndex(2, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.FindByAbsIndex(3, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.FindByAbsIndex(10, index));
    EXPECT_EQ(index, 5);
    // With the extra arguments 4 and 2 the result is still a position in the whole list.
    EXPECT_TRUE(list.FindByAbsIndex(5, index, 4, 2));
    EXPECT_EQ(index, 3);
}

TEST(TkListItemList, ErrorsAndAssertions)
{
    Rows rows;
    TkListItemList list;
    Fill(list, rows, 3);
    EXPECT_EQ(Message([&] { list.GetAItem(3); }), "List index out of bounds (3)");
    EXPECT_EQ(Message([&] { list.RemoveAt(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(Message([&] { list.Move(0, 3); }), "List index out of bounds (3)");
    // A position equal to the count is refused with a text of its own, so a row goes to the end
    // through Add, not Insert.
    EXPECT_EQ(Message([&] { list.Insert(3, rows.Make(3)); }), "List count out of bounds (0)");
    EXPECT_EQ(Message([&] { list.Insert(4, rows.Make(3)); }), "List index out of bounds (4)");

    int index = -1;
    TkListItem* row = list.GetAItem(1);
    ASSERT_TRUE(list.Find(row, index));
    TAbsIndexCacheEntry* entry = row->FCacheAbsIndex;
    row->FCacheAbsIndex = nullptr; // the entry no longer matches its row
    // rfind with start 0 finds the text at the very beginning or not at all, so it compares the
    // prefix and leaves the variable rest of the message open.
    EXPECT_EQ(Message([&] { list.ClearCacheList(); }).rfind("TkListItemList.ClearCacheList, error: FCacheAbsIndex.Item <> Item (", 0), 0u);
    // The entry must outlive the failed call, because the link is put back and the clear repeated.
    row->FCacheAbsIndex = entry;
    list.ClearCacheList();

    ASSERT_TRUE(list.Find(row, index));
    entry = row->FCacheAbsIndex;
    row->FCacheAbsIndex = nullptr;
    // The refused removal must leave three rows, since position 2 is read and written below.
    EXPECT_EQ(Message([&] { list.RemoveAt(1); }).rfind("TkListItemList.DeleteList, error: FCacheAbsIndex.Item <> Item (", 0), 0u);
    row->FCacheAbsIndex = entry;

    // a second row with the position of a cached one
    TkListItem* twin = list.GetAItem(2);
    twin->FAbsIndex = 1; // keys no longer strictly increase: the search lands on the cached position
    // The two rows trade places while the cache entry of row still stands for position 1.
    // Searching twin by key 1 arrives at that same position, which the list reports as a conflict.
    list.PutAItem(1, twin);
    list.PutAItem(2, row);
    row->FAbsIndex = 2;
    const std::string same = Message([&] { list.Find(twin, index); });
    EXPECT_EQ(same.rfind("TkListItemList.Find, error: same index (", 0), 0u) << same;
    // Order and keys are put back before the cache is dropped, so the closing lookups start from a
    // consistent list.
    list.PutAItem(1, row);
    list.PutAItem(2, twin);
    row->FAbsIndex = 1;
    twin->FAbsIndex = 2;
    list.ClearCacheList();

    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(list.Find(list.GetAItem(i % 3), index));
    }
}

TEST(TkListItemList, CapacityAndClear)
{
    TkListItemList list;
    EXPECT_EQ(list.Capacity(), 10000);
    // Capacity is rounded up to whole segments: 35000 needs four of 10000. The added ones are
    // empty, so appending still starts at segment 0.
    list.SetCapacity(35000);
    EXPECT_EQ(list.SegmentCount(), 4);
    EXPECT_EQ(list.Capacity(), 40000);
    EXPECT_EQ(list.AppendSegment(), 0);
    Rows rows;
    Fill(list, rows, 25000);
    EXPECT_EQ(list.SegmentLength(2), 5000);
    // Clear(true) gives up the segments too, leaving no append segment (-1) until the next Add
    // creates one; plain Clear keeps one empty segment.
    list.Clear(true);
    EXPECT_EQ(list.SegmentCount(), 0);
    EXPECT_EQ(list.AppendSegment(), -1);
    EXPECT_EQ(list.Add(rows.Make(0)), 0);
    list.Clear();
    EXPECT_EQ(list.SegmentCount(), 1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(TkListItemList, GrowSegmentArray)
{
    Rows rows;
    TkListItemList list;
    std::vector<int> lengths;
    for (int s = 0; s < 80; ++s) {
        // The request runs from 20000 to 810000 in steps of one segment, so the last round needs
        // 81 entries.
        list.SetCapacity((s + 1) * 10000 + 10000);
        if (lengths.empty() || lengths.back() != list.SegmentArrayLength()) lengths.push_back(list.SegmentArrayLength());
    }
    // Capacity sets the array to exactly the length it needs
    EXPECT_EQ(lengths.back(), 81);
    TkListItemList appended;
    std::vector<int> grown{appended.SegmentArrayLength()};
    // The one row beyond 120000 needs a thirteenth segment, more than an array of 12 can hold,
    // which brings out the larger step to 28.
    for (int i = 0; i < 12 * 10000 + 1; ++i) {
        appended.Add(rows.Make(i));
        if (grown.back() != appended.SegmentArrayLength()) grown.push_back(appended.SegmentArrayLength());
    }
    EXPECT_EQ(grown, (std::vector<int>{4, 8, 12, 28}));
}
