/*
 * Exercises the pointer-keyed and string-keyed hash tables through their public calls. The cases
 * cover repeated keys, the order and linking inside a bucket, the second table that finds keys by
 * value, the dispose event with the reuse of removed items, and lookups by exact text. Small
 * integers cast to pointers serve as keys and values and are not dereferenced by the tests.
 */
#include "CommonLib/QvControl/lists/TBaseHash.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;

namespace {
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct DisposeLog {
    std::vector<void*> keys;
    void Dispose(TBaseHash*, const PHashItem item) { keys.push_back(item->Hash); }
};
} // namespace

TEST(TPointerHash, DuplicatesAndKeyOrder)
{
    TPointerHash table(256);
    table.Add(P(5), P(50));
    table.Add(P(5), P(50));
    table.Add(P(5 + 256), P(1)); // same bucket, another key
    EXPECT_EQ(table.Counter(), 3);
    void* v = nullptr;
    EXPECT_TRUE(table.Find(P(5), nullptr, &v, 0));
    EXPECT_EQ(v, P(50));
    // The last argument picks among items of the same key, counted from 0. Two items have key 5,
    // so 0 and 1 succeed while 2 fails and resets v to nil.
    EXPECT_TRUE(table.Find(P(5), nullptr, &v, 1));
    EXPECT_FALSE(table.Find(P(5), nullptr, &v, 2));
    EXPECT_EQ(v, nullptr);
    EXPECT_TRUE(table.Remove(P(5)));
    // Each call takes out one item, so the two equal pairs need two removals and the third call
    // finds nothing.
    EXPECT_TRUE(table.Remove(P(5)));
    EXPECT_FALSE(table.Remove(P(5)));
    EXPECT_EQ(table.GetValue(P(5 + 256)), P(1));
    EXPECT_EQ(table.Counter(), 1);
}

TEST(TPointerHash, BucketChainFollowsOrder)
{
    TPointerHash table(4);
    // 9, 1 and 5 all leave 1 when divided by 4, so the four items share bucket 1, in the order 1,
    // 1, 5, 9.
    for (uintptr_t key : {9u, 1u, 5u, 1u}) table.Add(P(key), P(key * 2));
    const auto& bucket = table.Bucket(1);
    ASSERT_EQ(bucket.size(), 4u);
    for (size_t i = 0; i + 1 < bucket.size(); ++i) {
        EXPECT_EQ(bucket[i]->Next, bucket[i + 1]);
        EXPECT_LE(reinterpret_cast<intptr_t>(bucket[i]->Hash), reinterpret_cast<intptr_t>(bucket[i + 1]->Hash));
    }
    EXPECT_EQ(bucket.back()->Next, nullptr);
    table.Remove(P(5));
    // bucket is a reference and shows the removal: it now holds 1, 1, 9, and the second 1 must
    // link past the removed 5 to 9.
    EXPECT_EQ(bucket[1]->Next, bucket[2]);
}

TEST(TPointerHash, HighBitKeyUsesItsUnsignedBucket)
{
    TPointerHash table(256);
    // With 32-bit pointers this key is negative when read as signed, and its remainder by 256
    // would be -170, which is no bucket. Read as unsigned, its low byte gives 0x56.
    table.Add(P(0xFF123456u), P(1));
    EXPECT_EQ(table.BucketOf(P(0xFF123456u)), 0x56);
    EXPECT_EQ(table.Bucket(0x56).size(), 1u);
    EXPECT_EQ(table.GetValue(P(0xFF123456u)), P(1));
}

TEST(TPointerHash, ValueTableMirrorsEveryChange)
{
    std::unique_ptr<TPointerHash> table(TPointerHash::CreateWithValueHash(256));
    table->Add(P(1), P(100));
    table->Add(P(2), P(200));
    void* key = nullptr;
    EXPECT_TRUE(table->FindValue(P(100), nullptr, &key));
    EXPECT_EQ(key, P(1));
    EXPECT_TRUE(table->Modify(P(1), P(101)));
    // Modify has to drop the old value from the value table as well as enter the new one, or 100
    // would still lead to key 1.
    EXPECT_FALSE(table->FindValue(P(100)));
    EXPECT_TRUE(table->FindValue(P(101), nullptr, &key));
    EXPECT_EQ(key, P(1));
    EXPECT_TRUE(table->RemoveValue(P(101)));
    EXPECT_EQ(table->GetValue(P(1)), nullptr);
    EXPECT_FALSE(table->FindValue(P(101)));
    EXPECT_TRUE(table->Remove(P(2)));
    EXPECT_FALSE(table->FindValue(P(200)));
    table->SetValue(P(3), P(300));
    table->SetValue(P(3), P(301));
    // A count of 1 also shows that RemoveValue took out the whole item of key 1, not just its
    // value, and that the second SetValue replaced 300 instead of adding.
    EXPECT_EQ(table->Counter(), 1);
    EXPECT_EQ(table->ValueHash()->Counter(), 1);
    table->Clear();
    EXPECT_EQ(table->ValueHash()->Counter(), 0);

    TPointerHash plain(16);
    try {
        plain.FindValue(P(1));
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"TPointerHash: not ValueMode");
    }
    EXPECT_THROW(plain.RemoveValue(P(1)), rtl::Exception);
}

TEST(TPointerHash, DisposeAndSpareItems)
{
    // Declared outside the inner block so that it outlives the table, whose destruction still
    // fires the event.
    DisposeLog log;
    {
        TPointerHash table(8);
        table.DisposeEvent = rtl::Bind<&DisposeLog::Dispose>(&log);
        for (uintptr_t k = 1; k <= 5; ++k) table.Add(P(k), nullptr);
        table.Remove(P(3));
        EXPECT_EQ(log.keys, (std::vector<void*>{P(3)}));
        table.Remove(P(4));
        table.Remove(P(5));
        EXPECT_EQ(table.FreeUseCount, 2);
        PHashItem spare = table.FreeUse;
        // The head of the spare chain is handed out again, so the new item has the same address.
        EXPECT_EQ(table.Add(P(6), nullptr), spare);
        table.Clear();
        // Three removals (3, 4, 5) plus the three items that Clear finds (1, 2, 6).
        EXPECT_EQ(log.keys.size(), 6u);
        EXPECT_EQ(table.Counter(), 0);
        table.Add(P(7), nullptr);
    }
    EXPECT_EQ(log.keys.back(), P(7)); // destruction disposes what is left
}

TEST(TStringHash, HashAndExactKeys)
{
    TStringHash table(256);
    EXPECT_EQ(table.HashOf(u""), 0u);
    EXPECT_EQ(table.HashOf(u"A"), 0x41u);
    // 0x146 is 0x41 * 4 + 0x42.
    EXPECT_EQ(table.HashOf(u"AB"), 0x146u);
    table.Add(u"Abc", P(1));
    table.Add(u"abc", P(2));
    table.Add(u"abc", P(3));
    EXPECT_EQ(table.ValueOf(u"Abc"), P(1));
    EXPECT_EQ(table.ValueOf(u"ABC", P(9)), P(9));
    void* const three = P(3);
    EXPECT_TRUE(table.Find(u"abc", &three));
    // The optional last argument names the current value, which tells the two "abc" items apart: 3
    // becomes 4, and the item holding 2 is left alone.
    EXPECT_TRUE(table.Modify(u"abc", P(4), &three));
    void* const four = P(4);
    EXPECT_TRUE(table.Remove(u"abc", &four));
    EXPECT_EQ(table.ValueOf(u"abc"), P(2));
    EXPECT_TRUE(table.Remove(u"abc"));
    EXPECT_FALSE(table.Find(u"abc"));
    EXPECT_EQ(table.Counter(), 1);
}
