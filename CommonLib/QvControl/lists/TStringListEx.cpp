/*
 * Gives the string lists a comparison that does not depend on the locale, and a variant that
 * orders lines by the name before the separator. Both hang on the virtual CompareStrings: name
 * comparison goes through it, so the derived override changes what counts as the same name.
 * Replacing a line in the name-sorted list is a delete followed by a fresh search, which keeps the
 * order.
 */
#include "CommonLib/QvControl/lists/TStringListEx.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

namespace qv {

using rtl::Char;
using rtl::String;
using rtl::StringView;

namespace {

inline Char foldUpper(Char c) { return c >= u'a' && c <= u'z' ? Char(c - 32) : c; }

int compareOrdinal(StringView a, StringView b, bool caseSensitive)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const Char ca = caseSensitive ? a[i] : foldUpper(a[i]);
        const Char cb = caseSensitive ? b[i] : foldUpper(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" before "abc".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

// --- TStringListEx ------------------------------------------------------------------------------

int TStringListEx::CompareStrings(StringView S1, StringView S2) const
{
    return compareOrdinal(S1, S2, CaseSensitive());
}

// Going through the virtual CompareStrings gives names the same case rule as whole lines.
bool TStringListEx::CompareNames(StringView a, StringView b) const { return CompareStrings(a, b) == 0; }

int TStringListEx::Remove(StringView S)
{
    const int index = IndexOf(S);
    if (index >= 0) Delete(index);
    return index;
}

void TStringListEx::SetValueForce(StringView Name, StringView Value)
{
    const String line = String(Name) + NameValueSeparator() + String(Value);
    const int index = IndexOfName(Name);
    // The whole line is replaced, so the name takes the caller's spelling: "KEY" with an empty
    // value turns "Key=1" into "KEY=".
    if (index >= 0) Put(index, line);
    else Add(line);
}

void TStringListEx::Lock() const { rtl::TMonitor::Enter(this); }
void TStringListEx::UnLock() const { rtl::TMonitor::Exit(this); }

// --- TStringValueList ---------------------------------------------------------------------------

TStringValueList::TStringValueList() { SetSorted(true); }

int TStringValueList::CompareStrings(StringView S1, StringView S2) const
{
    const Char sep = NameValueSeparator();
    const bool exact = CaseSensitive();
    // Without a separator find gives npos, and min turns that into the full length, so a bare name
    // is compared whole.
    const size_t n1 = std::min(S1.find(sep), S1.size());
    const size_t n2 = std::min(S2.find(sep), S2.size());
    const size_t n = std::min(n1, n2);
    for (size_t i = 0; i < n; ++i) {
        const Char c1 = exact ? S1[i] : foldUpper(S1[i]);
        const Char c2 = exact ? S2[i] : foldUpper(S2[i]);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (c1 == 0) return 0; // a terminating NUL ends the comparison
    }
    if (n1 == n2) return 0;
    // The shorter name goes on with the separator (written or not), the longer one with a name
    // character, which is never the separator.
    if (n1 < n2) {
        const Char c2 = exact ? S2[n1] : foldUpper(S2[n1]);
        // For "ab" against "ab5=1", '=' (0x3D) is not below '5' (0x35), so the result is 1 and
        // "ab" sorts after "ab5".
        return sep < c2 ? -1 : 1;
    }
    const Char c1 = exact ? S1[n2] : foldUpper(S1[n2]);
    return c1 < sep ? -1 : 1;
}

void TStringValueList::Put(int Index, const String& S)
{
    // One unsigned test covers both ends: -1 becomes a huge value and fails like an index past the
    // end.
    if (unsigned(Index) >= unsigned(Count()))
        throw rtl::EStringListError(rtl::Format(u"List index out of bounds (%d)", {Index}));
    Changing();
    BeginUpdate();
    rtl::TObject* object = GetObject(Index);
    Delete(Index);
    int existing;
    // The search must follow the deletion. Otherwise a line that keeps its name would be found as
    // its own duplicate, and existing would not be an index into the shortened list.
    if (Find(S, existing)) {
        // The list holds each name once: the line of that name takes the new text.
        auto& item = m_items[size_t(existing)];
        if (OwnsObjects() && item.object != object) delete item.object;
        item.text = S;
        item.object = object;
    } else {
        AddObject(S, object);
    }
    EndUpdate();
}

int TStringValueList::IndexOfName(StringView Name) const { return IndexOf(Name); }

} // namespace qv
