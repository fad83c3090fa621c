/*
 * Checks the ordinal string list and the name=value list sorted by name. The first tests fix the
 * case folding and the in-place replacement of lines; the others fix how names are ordered, merged
 * and found. Special weight lies on names that extend another name, first with chosen pairs and
 * then with generated lists, since there the order of lines and the search for a bare name must
 * agree.
 */
#include "CommonLib/QvControl/lists/TStringListEx.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using rtl::String;

TEST(TStringListEx, FoldsOnlyAsciiLettersToUpperCase)
{
    TStringListEx list;
    EXPECT_EQ(list.CompareStrings(u"abc", u"ABC"), 0);
    // Folding goes to upper case, and '_' (0x5F) lies above 'A' (0x41) but below 'a' (0x61).
    // Folding to lower case would turn this result round.
    EXPECT_GT(list.CompareStrings(u"a_", u"aA"), 0); // '_' sorts after the upper-case letters
    // Only a-z is folded, so an accented letter and its capital stay different.
    EXPECT_NE(list.CompareStrings(u"\u00e9", u"\u00c9"), 0);
    list.SetCaseSensitive(true);
    EXPECT_GT(list.CompareStrings(u"abc", u"ABC"), 0);

    TStringListEx sorted;
    sorted.AddStrings(std::vector<String>{u"_x", u"b", u"A", u"a"});
    sorted.SetSorted(true);
    EXPECT_EQ(sorted.ToVector(), (std::vector<String>{u"A", u"a", u"b", u"_x"}));
    // "A" and "a" compare equal and take places 0 and 1, so "B" matches the "b" at 2.
    EXPECT_EQ(sorted.IndexOf(u"B"), 2);
    EXPECT_EQ(sorted.Add(u"B"), 2); // duplicates ignored
    EXPECT_EQ(sorted.Count(), 4);
}

TEST(TStringListEx, RemoveAndSetValueForce)
{
    TStringListEx list;
    list.AddStrings(std::vector<String>{u"x", u"Key=1", u"y"});
    EXPECT_EQ(list.Remove(u"Y"), 2);
    EXPECT_EQ(list.Remove(u"missing"), -1);
    list.SetValueForce(u"a", u"");
    // After "y" was removed two lines are left, so the new one lands at index 2, with its
    // separator although the value is empty.
    EXPECT_EQ(list[2], u"a=");
    list.SetValueForce(u"KEY", u"");
    EXPECT_EQ(list.ToVector(), (std::vector<String>{u"x", u"KEY=", u"a="}));
    EXPECT_EQ(list.IndexOfName(u"key"), 1);
}

TEST(TStringValueList, SortedByNameFromBirth)
{
    TStringValueList list;
    EXPECT_TRUE(list.Sorted());
    list.Add(u"Color=red");
    list.Add(u"Beta=2");
    // Beta sorts before Color, so Color has moved to index 1, and the lookup ignores case.
    EXPECT_EQ(list.IndexOfName(u"color"), 1);
    EXPECT_EQ(list.Add(u"color=blue"), 1); // the old line stays
    EXPECT_EQ(list[1], u"Color=red");
    // The line is taken out of place 1 and goes back in at 0, because Alpha sorts before Beta.
    list.Put(1, u"Alpha=1");
    EXPECT_EQ(list.ToVector(), (std::vector<String>{u"Alpha=1", u"Beta=2"}));
    EXPECT_THROW(list.Put(2, u"x=1"), rtl::EStringListError);
    try {
        list.Put(-1, u"x=1");
    } catch (const rtl::EStringListError& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (-1)");
    }
    // Renaming onto another line's name merges: the new text wins and nothing is lost silently.
    list.Put(0, u"beta=3");
    // "Alpha=1" is removed first; "beta" then matches "Beta=2", which takes the new text, so one
    // line is left.
    EXPECT_EQ(list.ToVector(), (std::vector<String>{u"beta=3"}));
}

TEST(TStringValueList, NameThatAnotherExtendsIsFound)
{
    const std::vector<std::pair<String, String>> pairs = {
        {u"ab5=1", u"ab=2"}, {u"cl_bk2=x", u"cl_bk=y"}, {u"font.size=9", u"font=Arial"}, {u"a-b=1", u"a=2"}, {u"k 1=1", u"k=0"},
    };
    for (const auto& [longer, shorter] : pairs) {
        // Both insertion orders are tried, as the result must depend on the comparison alone.
        for (bool shortFirst : {false, true}) {
            TStringValueList list;
            list.Add(shortFirst ? shorter : longer);
            list.Add(shortFirst ? longer : shorter);
            // The stored order puts the longer name first: its next character sorts below "=".
            EXPECT_EQ(list[0], longer);
            const String name = shorter.substr(0, shorter.find(u'='));
            // The bare name is compared as if "=" followed it. The characters that extend the
            // names here ('5', '2', '.', '-', ' ') sort below "=", so the search passes the longer
            // name and stops at index 1.
            EXPECT_EQ(list.IndexOfName(name), 1) << rtl::StringToUtf8(shorter);
            EXPECT_EQ(list.Values(name), shorter.substr(shorter.find(u'=') + 1));
            list.SetValueForce(name, u"new");
            // A count of 2 shows that the line of the short name was replaced, not added again or
            // mixed up with the longer one.
            EXPECT_EQ(list.Count(), 2);
            EXPECT_EQ(list.Values(name), u"new");
        }
    }
}

TEST(TStringValueList, EveryNameFindsItsLineInRandomLists)
{
    // The fixed seed repeats the same names on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const String alphabet = u"abAB5.-_ =x";
    for (int round = 0; round < 200; ++round) {
        TStringValueList list;
        std::vector<String> names;
        for (int i = 0; i < 30; ++i) {
            String name;
            const int len = 1 + int(rng() % 4);
            for (int k = 0; k < len; ++k) {
                const char16_t c = alphabet[rng() % (alphabet.size() - 1)]; // no "=" in names
                name.push_back(c);
            }
            names.push_back(name);
            list.SetValueForce(name, rtl::IntToStr(i));
        }
        // Strictly less, not merely ordered: an equal pair of neighbours would mean that one name
        // is held twice.
        for (int i = 1; i < list.Count(); ++i) ASSERT_LT(list.CompareStrings(list[i - 1], list[i]), 0);
        for (const auto& name : names) {
            const int index = list.IndexOfName(name);
            ASSERT_GE(index, 0) << rtl::StringToUtf8(name);
            // Compared with the list's own rule, since names that differ only in case, such as "a"
            // and "A", share one line and its spelling may be the other one.
            EXPECT_EQ(list.CompareStrings(list.Names(index), name), 0);
        }
    }
}
