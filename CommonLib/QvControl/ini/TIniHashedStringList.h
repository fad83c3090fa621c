#pragma once
// A string list that answers IndexOf (whole line) and IndexOfName (the text before the first
// "=") through hashes, folded to upper case unless the list is case-sensitive. Appending and
// replacing a line keep the hashes valid, so loading a large file or writing many keys never
// rebuilds them line by line; every other change (insert, delete, clear, sort, a custom sort,
// moves) drops them, and the next look-up rebuilds them in line order. Look-ups answer the first
// matching line.

#include "platform/rtl/StringList.h"

#include <unordered_map>

namespace qv {

class TIniHashedStringList : public rtl::TStringList {
public:
    TIniHashedStringList() = default;
    explicit TIniHashedStringList(bool ownsObjects) : rtl::TStringList(ownsObjects) {}

    // Appends through the plain list append; both hashes are rebuilt at the next look-up.
    int AddStr(const rtl::String& S);

    int Add(const rtl::String& s) override;
    void Put(int index, const rtl::String& s) override;
    void PutObject(int index, rtl::TObject* object) override;
    void InsertObject(int index, const rtl::String& s, rtl::TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    void Sort() override;

    int IndexOf(rtl::StringView s) const override;
    int IndexOfName(rtl::StringView name) const override;

protected:
    // Every change of the lines passes here first: unless Add or Put keep the hashes up to date
    // themselves, they are dropped (so no change path can leave them stale).
    void Changing() override;

private:
    using Hash = std::unordered_multimap<rtl::String, int>;

    rtl::String fold(rtl::StringView s) const;
    // The name part of a line, or false when it has no separator (such lines have no name).
    bool nameOf(rtl::StringView line, rtl::StringView& name) const;
    void invalidate() { m_valid = false; }
    void ensureHashes() const;
    static int firstOf(const Hash& hash, const rtl::String& key);
    static void eraseEntry(Hash& hash, const rtl::String& key, int index);

    mutable Hash m_lines;
    mutable Hash m_names;
    mutable bool m_valid = true; // an empty list has valid (empty) hashes
    mutable bool m_hashCaseSensitive = false;
    bool m_keepHashes = false; // inside Add, Put or PutObject, which mend the hashes themselves
};

} // namespace qv
