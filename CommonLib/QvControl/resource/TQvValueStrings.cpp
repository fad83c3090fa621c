/*
 * Finds the lines of an ini section by name through a hash index and falls back on the sections it
 * inherits from. Building and querying the index use the same folded key, so both must change
 * together. Edits only mark the index stale and the next lookup rebuilds it, so even const lookups
 * write to mutable state. Reading a value and copying into another list walk the same bounded
 * ancestor chain, nearest first.
 */
#include "CommonLib/QvControl/resource/TQvValueStrings.h"

#include <algorithm>

namespace qv {

using rtl::String;
using rtl::StringView;

namespace {

// Deeper chains than this are cut off (no skin nests sections this deep).
constexpr size_t kMaxParentDepth = 64;

} // namespace

TQvValueStrings::TQvValueStrings(bool OwnsObjects)
{
    SetOwnsObjects(OwnsObjects);
}

TQvValueStrings::~TQvValueStrings()
{
    FNameHash.reset();
}

String TQvValueStrings::LineName(StringView Line) const
{
    const size_t at = Line.find(NameValueSeparator());
    return String(at == StringView::npos ? Line : Line.substr(0, at));
}

String TQvValueStrings::key(StringView Name) const
{
    String k(Name);
    if (!CaseSensitive())
        for (rtl::Char& c : k)
            if (c >= u'a' && c <= u'z') c = rtl::Char(c - 32);
    return k;
}

int TQvValueStrings::IndexOfName(StringView Name) const
{
    if (!FNameHashValid) {
        if (!FNameHash) FNameHash = std::make_unique<TStringHash>(256);
        else FNameHash->Clear();
        for (int i = 0; i < Count(); ++i) {
            const String k = key(LineName(m_items[size_t(i)].text));
            if (!FNameHash->Find(k)) FNameHash->Add(k, reinterpret_cast<void*>(intptr_t(i)));
        }
        FNameHashValid = true;
    }
    void* found = nullptr;
    if (!FNameHash->Find(key(Name), nullptr, &found)) return -1;
    return int(reinterpret_cast<intptr_t>(found));
}

int TQvValueStrings::IndexOf(StringView S) const { return IndexOfName(LineName(S)); }

std::vector<const TQvValueStrings*> TQvValueStrings::Ancestors() const
{
    std::vector<const TQvValueStrings*> chain;
    // With d inheriting from a, and a and b from each other, d gets a, b and stops at the second
    // a; a itself gets only b.
    for (const TQvValueStrings* p = Parent; p && p != this && chain.size() < kMaxParentDepth; p = p->Parent) {
        if (std::find(chain.begin(), chain.end(), p) != chain.end()) break;
        chain.push_back(p);
    }
    return chain;
}

String TQvValueStrings::GetValue(StringView Name) const
{
    const int own = IndexOfName(Name);
    // An own line ends the search even when its value is empty, so it hides the ancestors' value.
    if (own >= 0) return ValueFromIndex(own);
    for (const TQvValueStrings* ancestor : Ancestors()) {
        const int i = ancestor->IndexOfName(Name);
        if (i >= 0) return ancestor->ValueFromIndex(i);
    }
    return String();
}

void TQvValueStrings::SetValue(StringView Name, const String& Value) { TStringListEx::SetValue(Name, Value); }

void TQvValueStrings::Assign(rtl::TPersistent* Source) { TStringListEx::Assign(Source); }

void TQvValueStrings::AssignTo(rtl::TPersistent* Dest)
{
    auto* dest = dynamic_cast<rtl::TStrings*>(Dest);
    if (!dest) {
        TStringListEx::AssignTo(Dest);
        return;
    }
    dest->Assign(*this);
    auto* sorted = dynamic_cast<rtl::TStringList*>(dest);
    auto* valueDest = dynamic_cast<TQvValueStrings*>(dest);
    for (const TQvValueStrings* ancestor : Ancestors()) {
        if (sorted && sorted->Sorted()) {
            sorted->AddStrings(*ancestor);
            continue;
        }
        dest->BeginUpdate();
        // Walking backwards while inserting at 0 keeps the order: ancestor lines p, q put before x
        // give q, x and then p, q, x.
        for (int i = ancestor->Count() - 1; i >= 0; --i) {
            const String line = ancestor->Get(i);
            const String name = LineName(line);
            const bool has = valueDest ? valueDest->IndexOfName(name) >= 0
                                       : dest->IndexOfName(name) >= 0 || dest->IndexOf(line) >= 0;
            if (!has) dest->InsertObject(0, line, ancestor->GetObject(i));
        }
        dest->EndUpdate();
    }
}

void TQvValueStrings::Changed()
{
    TStringListEx::Changed();
    FNameHashValid = false;
}

} // namespace qv
