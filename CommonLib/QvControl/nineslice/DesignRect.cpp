// TDesignRect: the four margins and the stretch mode of a nine-slice picture.
#include "CommonLib/QvControl/nineslice/DesignRect.h"

namespace qv {

// Holds four margins and a stretch mode and tells a listener when they change. The property
// setters and Assign end in Changed, which runs OnChange, while SetValue and AssignTo write the
// fields without it. Empty is not a field but is worked out from the other five values, and
// setting it to true clears them all.
void TDesignRect::DescribeClass(rtl::TClassBuilder<TDesignRect>& c)
{
    c.Property(u"StretchMode", &TDesignRect::StretchMode, &TDesignRect::SetStretchMode).Default(sdmDefault);
    // Not stored, because it follows from the five other properties.
    c.Property(u"Empty", &TDesignRect::Empty, &TDesignRect::SetEmpty).Default(true).Stored(false);
    c.Property(u"Left", &TDesignRect::Left, &TDesignRect::SetLeft).Default(0);
    c.Property(u"Top", &TDesignRect::Top, &TDesignRect::SetTop).Default(0);
    c.Property(u"Right", &TDesignRect::Right, &TDesignRect::SetRight).Default(0);
    c.Property(u"Bottom", &TDesignRect::Bottom, &TDesignRect::SetBottom).Default(0);
}

bool TDesignRect::SameAs(const TDesignRect& o) const
{
    return FLeft == o.FLeft && FTop == o.FTop && FRight == o.FRight && FBottom == o.FBottom &&
           FStretchMode == o.FStretchMode;
}

void TDesignRect::Assign(rtl::TPersistent* Source)
{
    if (!Source) {
        SetEmpty(true);
        return;
    }
    if (auto* o = dynamic_cast<TDesignRect*>(Source)) {
        // Assigning equal values, or the object to itself, raises no notification. Otherwise all
        // five values are copied before Changed, so a handler never sees a half-copied set.
        if (o == this || SameAs(*o)) return;
        FLeft = o->FLeft; FTop = o->FTop; FRight = o->FRight; FBottom = o->FBottom;
        FStretchMode = o->FStretchMode;
        Changed();
        return;
    }
    rtl::TPersistent::Assign(Source);
}

void TDesignRect::AssignTo(rtl::TPersistent* Dest)
{
    if (!Dest) {
        FLeft = FTop = FRight = FBottom = 0;
        FStretchMode = sdmDefault;
        return;
    }
    if (auto* o = dynamic_cast<TDesignRect*>(Dest)) {
        if (SameAs(*o)) return;
        o->FLeft = FLeft; o->FTop = FTop; o->FRight = FRight; o->FBottom = FBottom;
        o->FStretchMode = FStretchMode;
        return;
    }
    rtl::TPersistent::AssignTo(Dest);
}

bool TDesignRect::Equals(const TDesignRect* CmpTo) const { return CmpTo == this || (CmpTo && SameAs(*CmpTo)); }

void TDesignRect::SetValue(int ALeft, int ATop, int ARight, int ABottom)
{
    // SetValue(5, 7, -1000, -2000) makes Left and Right 5 and leaves Top and Bottom as they were;
    // the 7 is ignored.
    if (ARight == -1000) FLeft = FRight = ALeft;
    else if (ARight != -2000) { FLeft = ALeft; FRight = ARight; }
    if (ABottom == -1000) FTop = FBottom = ATop;
    else if (ABottom != -2000) { FTop = ATop; FBottom = ABottom; }
}

void TDesignRect::SetEmpty(bool Value)
{
    if (Value) {
        // Notifies even if everything was already zero, unlike the single setters, which skip an
        // equal value.
        FLeft = FTop = FRight = FBottom = 0;
        FStretchMode = sdmDefault;
        Changed();
        return;
    }
    // False leaves the margins alone and only notifies. A handler can tell this case by
    // ChangeEmpty(), which is true just for the length of the call; the local struct clears it
    // even if the handler throws.
    FChangeEmpty = true;
    struct Reset { bool& flag; ~Reset() { flag = false; } } reset{FChangeEmpty};
    Changed();
}

int TDesignRect::ByIndex(int Index) const
{
    switch (Index) {
    case 0: return FLeft;
    case 1: return FTop;
    case 2: return FRight;
    case 3: return FBottom;
    default: return 0;
    }
}

void TDesignRect::SetByIndex(int Index, int Value)
{
    // Choosing the field by address lets the four margin setters share one comparison and one
    // write.
    int* field = Index == 0 ? &FLeft : Index == 1 ? &FTop : Index == 2 ? &FRight : Index == 3 ? &FBottom : nullptr;
    if (field) {
        if (*field == Value) return;
        *field = Value;
    }
    Changed();
}

void TDesignRect::SetStretchMode(TSuperStretchMode Value)
{
    if (FStretchMode == Value) return;
    FStretchMode = Value;
    Changed();
}

void TDesignRect::Changed()
{
    if (OnChange) OnChange(this);
}

rtl::TPersistent* TDesignRect::GetOwner() const { return FOwner ? FOwner : OwnerOfHandler; }

} // namespace qv
