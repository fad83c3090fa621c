/*
 * Keeps ordered lists of strings, each with an attached object pointer, and converts them to and
 * from plain text, delimited text, name/value pairs, streams and files. The base class builds
 * these operations on a few primitives such as Get, Insert and Delete; TStringList supplies them
 * over a vector and can keep it sorted for binary search. Changes are announced through Changing
 * and Changed, which stay silent between BeginUpdate and EndUpdate, so a batch ends in one notice.
 * Loading remembers the encoding that was found, and saving uses it unless told otherwise.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <numeric>

namespace rtl {

namespace {
[[noreturn]] void listIndexError(int index)
{
    throw EStringListError(Format(u"List index out of bounds (%d)", {index}));
}
} // namespace

// --- TStrings -----------------------------------------------------------------------------------

void TStrings::Put(int index, const String& s)
{
    // The base replaces a line by deleting and inserting it, so the object is fetched first and
    // attached again. TStringList overrides this and changes the text in place.
    TObject* object = GetObject(index);
    Delete(index);
    InsertObject(index, s, object);
}

void TStrings::InsertObject(int index, const String& s, TObject* object)
{
    // The line must exist before an object can be attached to it.
    Insert(index, s);
    PutObject(index, object);
}

int TStrings::Add(const String& s)
{
    const int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const String& s, TObject* object)
{
    // The index comes from Add and not from Count, since a sorted list chooses the place itself,
    // and with dupIgnore it may be that of a line already there.
    const int index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::AddStrings(const TStrings& source)
{
    // Grouped so that listeners hear of one change and not one for each line.
    BeginUpdate();
    for (int i = 0; i < source.Count(); ++i) AddObject(source.Get(i), source.GetObject(i));
    EndUpdate();
}

void TStrings::AddStrings(const std::vector<String>& lines)
{
    BeginUpdate();
    for (const auto& line : lines) Add(line);
    EndUpdate();
}

void TStrings::Assign(const TStrings& source)
{
    // Clearing the list would otherwise empty the source before it is copied.
    if (&source == this) return;
    BeginUpdate();
    Clear();
    // The settings that shape the text forms come along with the lines. Objects are copied as
    // pointers, so both lists then refer to the same ones.
    m_nameValueSeparator = source.m_nameValueSeparator;
    m_delimiter = source.m_delimiter;
    m_quoteChar = source.m_quoteChar;
    m_strictDelimiter = source.m_strictDelimiter;
    m_lineBreak = source.m_lineBreak;
    AddStrings(source);
    EndUpdate();
}

void TStrings::DefineProperties(TFiler& Filer)
{
    Filer.DefineProperty(
        u"Strings",
        [this](TFiler& filer) {
            // The whole list is read (and checked) before any line is replaced.
            const std::vector<String> lines = filer.ReadStringList();
            BeginUpdate();
            try {
                Clear();
                AddStrings(lines);
            } catch (...) {
                // Balances BeginUpdate before the error goes on; otherwise the list would stay
                // silent for good.
                EndUpdate();
                throw;
            }
            EndUpdate();
        },
        [this](TFiler& filer) {
            std::vector<String> lines;
            lines.reserve(size_t(Count()));
            for (int i = 0; i < Count(); ++i) lines.push_back(Get(i));
            filer.WriteStringList(lines);
        },
        Count() > 0);
}

void TStrings::Assign(TPersistent* Source)
{
    // A null or unrelated source fails the cast and is left to the base class.
    if (auto* strings = dynamic_cast<TStrings*>(Source)) {
        Assign(*strings);
        return;
    }
    TPersistent::Assign(Source);
}

int TStrings::IndexOf(StringView s) const
{
    // A linear search that ignores case and returns the first match; TStringList has its own,
    // which follows its sorting and case settings.
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Get(i), s)) return i;
    return -1;
}

int TStrings::IndexOfObject(const TObject* object) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

void TStrings::Exchange(int a, int b)
{
    BeginUpdate();
    // The line and object at `a` are saved first, because the next steps overwrite them.
    const String sa = Get(a);
    TObject* oa = GetObject(a);
    Put(a, Get(b));
    PutObject(a, GetObject(b));
    Put(b, sa);
    PutObject(b, oa);
    EndUpdate();
}

void TStrings::Move(int from, int to)
{
    if (from == to) return;
    BeginUpdate();
    const String s = Get(from);
    TObject* o = GetObject(from);
    Delete(from);
    // `to` is the index after the removal: in a, b, c, moving 0 to 2 first leaves b, c and then
    // gives b, c, a.
    InsertObject(to, s, o);
    EndUpdate();
}

std::vector<String> TStrings::ToVector() const
{
    std::vector<String> v;
    v.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
    return v;
}

bool TStrings::CompareNames(StringView a, StringView b) const { return AnsiSameText(a, b); }

String TStrings::Names(int index) const
{
    const String s = Get(index);
    // The first separator splits the line, so "a=b=c" has the name "a" and the value "b=c". A line
    // without a separator has an empty name and an empty value.
    const size_t at = s.find(m_nameValueSeparator);
    return at == String::npos ? String() : s.substr(0, at);
}

String TStrings::ValueFromIndex(int index) const
{
    const String s = Get(index);
    const size_t at = s.find(m_nameValueSeparator);
    return at == String::npos ? String() : s.substr(at + 1);
}

void TStrings::SetValueFromIndex(int index, const String& value)
{
    // An empty value removes the line, as in SetValue.
    if (value.empty()) {
        Delete(index);
        return;
    }
    Put(index, Names(index) + m_nameValueSeparator + value);
}

int TStrings::IndexOfName(StringView name) const
{
    for (int i = 0; i < Count(); ++i) {
        const String s = Get(i);
        const size_t at = s.find(m_nameValueSeparator);
        // Lines without a separator are passed over, so searching for an empty name finds "=x" but
        // not a plain line.
        if (at != String::npos && CompareNames(StringView(s).substr(0, at), name)) return i;
    }
    return -1;
}

String TStrings::Values(StringView name) const
{
    const int i = IndexOfName(name);
    // A missing name and a name with an empty value both give an empty string; IndexOfName tells
    // them apart.
    return i < 0 ? String() : ValueFromIndex(i);
}

void TStrings::SetValue(StringView name, const String& value)
{
    const int i = IndexOfName(name);
    // Setting an empty value deletes the entry, and does nothing if there is none.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const String line = String(name) + m_nameValueSeparator + value;
    if (i < 0) Add(line);
    else Put(i, line);
}

String TStrings::Text() const
{
    String out;
    for (int i = 0; i < Count(); ++i) {
        out += Get(i);
        // The break follows the last line too. SetText expects this and does not make an extra
        // empty line of it.
        out += m_lineBreak;
    }
    return out;
}

void TStrings::SetText(StringView text)
{
    BeginUpdate();
    Clear();
    if (m_lineBreak.empty()) { // no break to split at: the whole text is one line
        if (!text.empty()) Add(String(text));
        EndUpdate();
        return;
    }
    // With one of the usual breaks set, CR, LF and CR LF are each accepted as a line end,
    // whichever is configured. Another break must match exactly.
    const bool standardBreak = m_lineBreak == u"\r\n" || m_lineBreak == u"\n" || m_lineBreak == u"\r";
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (standardBreak && (text[i] == u'\r' || text[i] == u'\n')) {
            Add(String(text.substr(start, i - start)));
            // CR LF counts as one break: "a\r\nb\n\nc" gives a, b, an empty line and c.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = ++i;
        } else if (!standardBreak && text.substr(i, m_lineBreak.size()) == m_lineBreak) {
            Add(String(text.substr(start, i - start)));
            i += m_lineBreak.size();
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break is a line of its own; nothing is added when the text ends with a
    // break.
    if (start < text.size()) Add(String(text.substr(start)));
    EndUpdate();
}

String TStrings::DelimitedText() const
{
    String out;
    for (int i = 0; i < Count(); ++i) {
        const String s = Get(i);
        // A single empty line is written as a pair of quotes, or the result would look like that
        // of an empty list.
        bool quote = s.empty() && Count() == 1;
        for (Char c : s) {
            // Quoting is needed where SetDelimitedText would split or unquote the text. In strict
            // mode blanks do not separate, so they need no quotes.
            if (c == m_delimiter || c == m_quoteChar || (!m_strictDelimiter && c <= u' ')) {
                quote = true;
                break;
            }
        }
        if (i) out.push_back(m_delimiter);
        out += quote ? QuotedStr(s, m_quoteChar) : s;
    }
    return out;
}

void TStrings::SetDelimitedText(StringView text)
{
    BeginUpdate();
    Clear();
    // In the loose mode blanks and control characters separate items as the delimiter does, except
    // the null character. "a b, c" gives a, b, c there, but "a b" and " c" in strict mode.
    auto isSeparator = [&](Char c) { return c == m_delimiter || (!m_strictDelimiter && c > 0 && c <= u' '); };
    size_t i = 0;
    const size_t n = text.size();
    // Leading blanks must go first; otherwise the loop would see a separator and add an empty
    // item.
    if (!m_strictDelimiter)
        while (i < n && text[i] > 0 && text[i] <= u' ') ++i;
    while (i < n) {
        String item;
        if (text[i] == m_quoteChar) {
            ++i;
            while (i < n) {
                if (text[i] == m_quoteChar) {
                    // A doubled quote stands for one quote inside the item, and a single one
                    // closes it. With the usual comma and quote, "a""b"c,d gives the items a"bc
                    // and d.
                    if (i + 1 < n && text[i + 1] == m_quoteChar) {
                        item.push_back(m_quoteChar);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.push_back(text[i++]);
            }
            // Text glued to a closing quote belongs to the same item.
            while (i < n && !isSeparator(text[i])) item.push_back(text[i++]);
        } else {
            while (i < n && !isSeparator(text[i])) item.push_back(text[i++]);
        }
        // Added even when empty, so "a,,b" makes three items.
        Add(item);
        if (!m_strictDelimiter)
            while (i < n && text[i] > 0 && text[i] <= u' ') ++i;
        if (i < n && text[i] == m_delimiter) {
            ++i;
            if (!m_strictDelimiter)
                while (i < n && text[i] > 0 && text[i] <= u' ') ++i;
            if (i == n) Add(String()); // a trailing delimiter ends with an empty item
        }
    }
    EndUpdate();
}

String TStrings::CommaText() const
{
    auto* self = const_cast<TStrings*>(this);
    const Char d = m_delimiter, q = m_quoteChar;
    const bool strict = m_strictDelimiter;
    self->m_delimiter = u',';
    self->m_quoteChar = u'"';
    self->m_strictDelimiter = false;
    String out = DelimitedText();
    self->m_delimiter = d;
    self->m_quoteChar = q;
    self->m_strictDelimiter = strict;
    return out;
}

void TStrings::SetCommaText(StringView text)
{
    // The comma form has fixed settings, so the list's own are put aside while SetDelimitedText
    // runs and are restored after it. CommaText does the same for writing.
    const Char d = m_delimiter, q = m_quoteChar;
    const bool strict = m_strictDelimiter;
    m_delimiter = u',';
    m_quoteChar = u'"';
    m_strictDelimiter = false;
    SetDelimitedText(text);
    m_delimiter = d;
    m_quoteChar = q;
    m_strictDelimiter = strict;
}

void TStrings::BeginUpdate()
{
    // Calls may nest; the outermost one alone reports the state change.
    if (m_updateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    // A surplus call is ignored and the count does not go below 0. The notice is sent once the
    // count is back at 0, because Changed does nothing before that.
    if (m_updateCount > 0 && --m_updateCount == 0) {
        SetUpdateState(false);
        Changed();
    }
}

void TStrings::Changed()
{
    if (m_updateCount == 0 && OnChange) OnChange(this);
}

void TStrings::Changing()
{
    // Sent before a change, and held back during an update like Changed.
    if (m_updateCount == 0 && OnChanging) OnChanging(this);
}

void TStrings::LoadFromStream(TStream& stream, const TEncoding* encoding)
{
    // Reading starts at the stream's present position, not at its beginning.
    const Bytes bytes = stream.ReadRemaining();
    const TEncoding* detected = nullptr;
    const String text = DecodeText(bytes.data(), bytes.size(), encoding, &detected);
    // Remembered so that a later save without an encoding writes the file back in the one it was
    // read with.
    m_encoding = detected;
    SetText(text);
}

void TStrings::LoadFromFile(const String& fileName, const TEncoding* encoding)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file, encoding);
}

void TStrings::SaveToStream(TStream& stream, const TEncoding* encoding) const
{
    // The caller's encoding comes first, then the one remembered from loading, then the code page.
    const TEncoding& e = encoding ? *encoding : m_encoding ? *m_encoding : TEncoding::Default();
    if (m_writeBOM) {
        const Bytes bom = e.GetPreamble();
        if (!bom.empty()) stream.WriteBytes(bom);
    }
    stream.WriteBytes(e.GetBytes(Text()));
}

void TStrings::SaveToFile(const String& fileName, const TEncoding* encoding) const
{
    TMemoryStream buffer;
    // The complete text is encoded in memory first, so an error while converting is raised before
    // the file is touched.
    SaveToStream(buffer, encoding);
    if (!WriteFileAtomic(fileName, buffer.Memory(), size_t(buffer.Size())))
        throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(GetLastError())}));
}

// --- TStringList --------------------------------------------------------------------------------

TStringList::~TStringList()
{
    // The handlers are dropped before clearing, so that no listener is called with a list that is
    // being destroyed. Clear is still needed for the objects the list owns.
    OnChange = nullptr;
    OnChanging = nullptr;
    Clear();
}

void TStringList::checkIndex(int index) const
{
    if (index < 0 || index >= Count()) listIndexError(index);
}

String TStringList::Get(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].text;
}

void TStringList::Put(int index, const String& s)
{
    // A replaced line could land out of order, and the binary search in Find relies on the order.
    if (m_sorted) throw EStringListError(u"Operation not allowed on sorted list");
    checkIndex(index);
    Changing();
    m_items[size_t(index)].text = s;
    Changed();
}

TObject* TStringList::GetObject(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].object;
}

void TStringList::PutObject(int index, TObject* object)
{
    // Allowed on a sorted list too, since the order depends on the text and not on the object.
    checkIndex(index);
    Changing();
    m_items[size_t(index)].object = object;
    Changed();
}

int TStringList::Add(const String& s)
{
    if (!m_sorted) {
        insertItem(Count(), s, nullptr);
        return Count() - 1;
    }
    int index;
    // Find gives the insertion place even when it finds nothing, so a new line goes straight to
    // its sorted position.
    if (Find(s, index)) {
        if (m_duplicates == dupIgnore) return index;
        if (m_duplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
        // dupAccept: after the equal run, so equal lines keep their order of arrival.
        while (index < Count() && CompareStrings(m_items[size_t(index)].text, s) == 0) ++index;
    }
    insertItem(index, s, nullptr);
    return index;
}

void TStringList::Insert(int index, const String& s)
{
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const String& s, TObject* object)
{
    if (m_sorted) throw EStringListError(u"Operation not allowed on sorted list");
    // An index equal to Count is valid and appends.
    if (index < 0 || index > Count()) listIndexError(index);
    insertItem(index, s, object);
}

void TStringList::insertItem(int index, const String& s, TObject* object)
{
    // No check is made here: the callers have already validated the index or found the sorted
    // place.
    Changing();
    m_items.insert(m_items.begin() + index, Item{s, object});
    Changed();
}

void TStringList::Delete(int index)
{
    checkIndex(index);
    Changing();
    TObject* object = m_items[size_t(index)].object;
    // The line is removed before its object is destroyed, so a destructor that looks into the list
    // no longer finds it there.
    m_items.erase(m_items.begin() + index);
    if (m_ownsObjects) delete object;
    Changed();
}

void TStringList::Clear()
{
    if (m_items.empty()) return;
    Changing();
    std::vector<Item> doomed;
    // The lines are moved aside first, so the list is already empty while the owned objects are
    // destroyed.
    doomed.swap(m_items);
    if (m_ownsObjects)
        for (auto& item : doomed) delete item.object;
    Changed();
}

int TStringList::CompareStrings(StringView a, StringView b) const
{
    const int folded = AnsiCompareText(a, b);
    if (!m_caseSensitive || folded != 0) return folded;
    // Case decides only between texts equal but for it, and then the lower case comes first, as
    // the platform's locale order has it ("a" < "A" < "b"); a plain code-unit order would put
    // every capital before every small letter.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return AnsiLowerCase(a.substr(i, 1)) == StringView(a.substr(i, 1)) ? -1 : 1;
    return 0;
}

int TStringList::IndexOf(StringView s) const
{
    if (m_sorted) {
        // A binary search; with dupAccept it gives the first of several equal lines.
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(m_items[size_t(i)].text, s) == 0) return i;
    return -1;
}

// Needs the lines to be in CompareStrings order. `index` is set in both cases: to the match, or to
// the place where the text belongs. Looking for b in a, c ends with index 1.
bool TStringList::Find(StringView s, int& index) const
{
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(m_items[size_t(mid)].text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates one match is enough: lo passes hi and the loop ends
                // at mid. With them the search goes on to the left, so in a, b, b, c the text b is
                // found at 1.
                if (m_duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == m_sorted) return;
    // The lines are put in order before the flag promises it. Duplicates that are already there
    // stay.
    if (sorted) Sort();
    m_sorted = sorted;
}

void TStringList::SetCaseSensitive(bool on)
{
    if (on == m_caseSensitive) return;
    m_caseSensitive = on;
    // The flag changes what CompareStrings returns, so it is set before the lines are ordered
    // again; Find would otherwise search by another order than the one stored.
    if (m_sorted) Sort();
}

void TStringList::Sort()
{
    CustomSort([](const TStringList& list, int a, int b) {
        return list.CompareStrings(list.m_items[size_t(a)].text, list.m_items[size_t(b)].text);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    if (Count() < 2) return;
    Changing();
    // Indices are sorted and not the lines, because the comparison looks lines up by index in this
    // list, which must stay unchanged until the order is known. For c, a, b the order becomes 1,
    // 2, 0.
    std::vector<int> order(m_items.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort leaves lines that compare equal in their earlier order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(m_items.size());
    // Each line moves together with its object, and the new vector then replaces the old one.
    for (int i : order) sorted.push_back(std::move(m_items[size_t(i)]));
    m_items.swap(sorted);
    Changed();
}

} // namespace rtl

