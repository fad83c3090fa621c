#pragma once
// Order keys of rows inside updates: pairs (primary, secondary) compared primary first, strictly
// increasing along a list. These helpers re-key rows so that the order holds again after one
// row (or a run of rows) took a key of its neighbours.

#include <utility>

namespace qv {

struct TOrderKey {
    int First = 0;
    int Second = 0;
    friend bool operator<(const TOrderKey& a, const TOrderKey& b) { return a.First != b.First ? a.First < b.First : a.Second < b.Second; }
    friend bool operator<=(const TOrderKey& a, const TOrderKey& b) { return !(b < a); }
    friend bool operator==(const TOrderKey& a, const TOrderKey& b) = default;
};

// Key(i) -> TOrderKey, SetKey(i, TOrderKey). Rows From.. that no longer lie above their
// predecessor take its key plus one; stops at the first row that already fits.
template<class Key, class SetKey> void RepairKeysForward(int From, int Count, Key&& key, SetKey&& setKey)
{
    for (int j = std::max(From, 1); j < Count; ++j) {
        const TOrderKey prev = key(j - 1);
        if (prev < key(j)) break;
        setKey(j, TOrderKey{prev.First, prev.Second + 1});
    }
}

// Rows ..From that no longer lie below their successor take its key minus one.
template<class Key, class SetKey> void RepairKeysBackward(int From, int Count, Key&& key, SetKey&& setKey)
{
    for (int j = std::min(From, Count - 2); j >= 0; --j) {
        const TOrderKey next = key(j + 1);
        if (key(j) < next) break;
        setKey(j, TOrderKey{next.First, next.Second - 1});
    }
}

// Gives the row at Position a key between its neighbours: (Position, 0) when it fits, else one
// borrowed from the previous row (PreferPrev, or when there is no next row) or from the next,
// re-keying the other side where the borrowed key collides. Returns the row's key.
template<class Key, class SetKey>
TOrderKey FitKey(int Position, int Count, bool PreferPrev, Key&& key, SetKey&& setKey)
{
    const bool hasPrev = Position > 0, hasNext = Position + 1 < Count;
    TOrderKey own{Position, 0};
    if ((!hasPrev || key(Position - 1) < own) && (!hasNext || own < key(Position + 1))) {
        setKey(Position, own);
        return own;
    }
    if (hasPrev && (PreferPrev || !hasNext)) {
        const TOrderKey prev = key(Position - 1);
        own = TOrderKey{prev.First, prev.Second + 1};
        setKey(Position, own);
        RepairKeysForward(Position + 1, Count, key, setKey);
    } else {
        const TOrderKey next = key(Position + 1);
        own = TOrderKey{next.First, next.Second - 1};
        setKey(Position, own);
        RepairKeysBackward(Position - 1, Count, key, setKey);
    }
    return own;
}

} // namespace qv
