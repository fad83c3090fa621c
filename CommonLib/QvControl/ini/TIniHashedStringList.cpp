/*
 * Keeps two hashes beside the inherited string list, from the folded whole line and from the
 * folded name to the line's index, and answers look-ups from them, except IndexOf on a sorted
 * list. A change reaches Changing, which marks the hashes stale unless m_keepHashes is set; the
 * next look-up then rebuilds them through ensureHashes. Add and Put set that flag around the
 * inherited call and afterwards mend just the entries they touched, which works as long as no
 * other line's index moves.
 */
#include "CommonLib/QvControl/ini/TIniHashedStringList.h"

#include "platform/rtl/Scope.h"
#include "platform/rtl/SysUtils.h"

namespace qv {

using rtl::String;
using rtl::StringView;

String TIniHashedStringList::fold(StringView s) const
{
    return CaseSensitive() ? String(s) : rtl::AnsiUpperCase(s);
}

// The name is a view into the line, so the line must outlive it. "a=b=c" gives "a", and "=x" gives
// an empty name that still counts as one.
bool TIniHashedStringList::nameOf(StringView line, StringView& name) const
{
    const size_t at = line.find(NameValueSeparator());
    if (at == StringView::npos) return false;
    name = line.substr(0, at);
    return true;
}

// Equal keys come out of the multimap in no promised order, so the smallest index is picked:
// entries 7, 2 and 5 give 2, and no entry gives -1.
int TIniHashedStringList::firstOf(const Hash& hash, const String& key)
{
    auto [begin, end] = hash.equal_range(key);
    int best = -1;
    for (auto it = begin; it != end; ++it)
        if (best < 0 || it->second < best) best = it->second;
    return best;
}

void TIniHashedStringList::eraseEntry(Hash& hash, const String& key, int index)
{
    auto [begin, end] = hash.equal_range(key);
    for (auto it = begin; it != end; ++it)
        if (it->second == index) {
            hash.erase(it);
            return;
        }
}

void TIniHashedStringList::ensureHashes() const
{
    if (m_valid && m_hashCaseSensitive == CaseSensitive()) return;
    m_lines.clear();
    m_names.clear();
    m_lines.reserve(m_items.size());
    m_names.reserve(m_items.size());
    for (int i = 0; i < Count(); ++i) {
        const String& line = m_items[size_t(i)].text;
        m_lines.emplace(fold(line), i);
        StringView name;
        if (nameOf(line, name)) m_names.emplace(fold(name), i);
    }
    m_hashCaseSensitive = CaseSensitive();
    m_valid = true;
}

int TIniHashedStringList::AddStr(const String& S)
{
    const int index = rtl::TStringList::Add(S);
    invalidate();
    return index;
}

int TIniHashedStringList::Add(const String& s)
{
    const bool wasValid = m_valid && m_hashCaseSensitive == CaseSensitive();
    int index;
    {
        rtl::TValueScope keep(m_keepHashes, true);
        index = rtl::TStringList::Add(s);
    }
    // A sorted list may place the line in the middle and shift later indexes, so only a plain
    // append to hashes that were valid before is mended here.
    if (Sorted() || !wasValid || index != Count() - 1) {
        invalidate();
        return index;
    }
    m_lines.emplace(fold(s), index);
    StringView name;
    if (nameOf(s, name)) m_names.emplace(fold(name), index);
    return index;
}

void TIniHashedStringList::Put(int index, const String& s)
{
    const bool wasValid = m_valid && m_hashCaseSensitive == CaseSensitive();
    const String old = Get(index); // checks the index
    {
        rtl::TValueScope keep(m_keepHashes, true);
        rtl::TStringList::Put(index, s);
    }
    if (!wasValid) {
        invalidate();
        return;
    }
    eraseEntry(m_lines, fold(old), index);
    m_lines.emplace(fold(s), index);
    StringView oldName, newName;
    const bool hadName = nameOf(old, oldName), hasName = nameOf(s, newName);
    // The index does not change, so an equal folded name keeps its entry: without case
    // sensitivity, replacing "Key=1" by "KEY=2" touches m_lines alone.
    if (hadName && hasName && fold(oldName) == fold(newName)) return;
    if (hadName) eraseEntry(m_names, fold(oldName), index);
    if (hasName) m_names.emplace(fold(newName), index);
}

void TIniHashedStringList::PutObject(int index, rtl::TObject* object)
{
    rtl::TValueScope keep(m_keepHashes, true); // the lines stay as they are
    rtl::TStringList::PutObject(index, object);
}

void TIniHashedStringList::Changing()
{
    if (!m_keepHashes) invalidate();
    rtl::TStringList::Changing();
}

void TIniHashedStringList::InsertObject(int index, const String& s, rtl::TObject* object)
{
    rtl::TStringList::InsertObject(index, s, object);
    invalidate();
}

void TIniHashedStringList::Delete(int index)
{
    rtl::TStringList::Delete(index);
    invalidate();
}

void TIniHashedStringList::Clear()
{
    rtl::TStringList::Clear();
    m_lines.clear();
    m_names.clear();
    // Empty hashes match the empty list, so the Add calls that follow can mend them without a
    // rebuild.
    m_valid = true;
    m_hashCaseSensitive = CaseSensitive();
}

void TIniHashedStringList::Sort()
{
    rtl::TStringList::Sort();
    invalidate();
}

int TIniHashedStringList::IndexOf(StringView s) const
{
    if (Sorted()) return rtl::TStringList::IndexOf(s);
    ensureHashes();
    return firstOf(m_lines, fold(s));
}

int TIniHashedStringList::IndexOfName(StringView name) const
{
    ensureHashes();
    return firstOf(m_names, fold(name));
}

} // namespace qv
