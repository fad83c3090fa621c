#pragma once
// The skin library's string lists.
//
// TStringListEx compares ordinally: exactly when CaseSensitive, otherwise with only the ASCII
// letters a-z folded to A-Z (never the locale's rules), so registries sort and find the same
// way everywhere. TStringValueList is a name=value list kept sorted by the name alone, so a
// name finds its line by binary search whatever the value.
//
// Neither locks by itself: a user that shares one between threads brackets each sequence of
// calls with Lock/UnLock (the object's monitor, re-entrant, no time-out).

#include "platform/rtl/StringList.h"

namespace qv {

class TStringListEx : public rtl::TStringList {
public:
    TStringListEx() = default;

    virtual int CompareStrings(rtl::StringView S1, rtl::StringView S2) const;
    // Deletes the line IndexOf(S) finds; returns its former index, or -1.
    int Remove(rtl::StringView S);
    // Writes Name + separator + Value over the line IndexOfName(Name) finds, or adds it. An
    // empty Value is stored as such (it does not delete the line).
    void SetValueForce(rtl::StringView Name, rtl::StringView Value);

    void Lock() const;
    void UnLock() const;

protected:
    bool CompareNames(rtl::StringView a, rtl::StringView b) const override;
};

class TStringValueList : public TStringListEx {
public:
    // Sorted from birth; CaseSensitive off, duplicates ignored: adding a line whose name is
    // present keeps the old line and returns its index.
    TStringValueList();

    // Compares the names of two lines (the text before the first separator, or the whole
    // text). A name that another extends sorts by the separator against the longer name's
    // next character ("ab5=1" before "ab=2"); a search key without separator compares as if
    // the separator followed it, so "ab" finds "ab=2" beside "ab5=1".
    int CompareStrings(rtl::StringView S1, rtl::StringView S2) const override;
    // Replaces the line and moves it to its sorted place, keeping its object. When the new
    // name is already another line's, that line takes the new text and the object.
    void Put(int Index, const rtl::String& S) override;
    // Binary search by name.
    int IndexOfName(rtl::StringView Name) const override;
};

} // namespace qv
