#pragma once
// TQvValueStrings: the lines of one skin ini section, with a hashed index from a line's name to
// its line and the section it inherits from (Parent).
//
// The index is made on first use and dropped by every change of the lines. A line's name is the
// text before the first separator, or the whole line when it has none; names compare with ASCII
// letters folded unless CaseSensitive. With a name repeated, its first line is found.
//
// Parent chains are walked with a bound, so a chain that comes back on itself (which the skin
// ini reader never links, see LinkSkinParents) still ends.

#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/lists/TStringListEx.h"

#include <memory>
#include <vector>

namespace qv {

class TQvValueStrings : public TStringListEx {
    RTL_CLASS(TQvValueStrings, TStringListEx)
public:
    explicit TQvValueStrings(bool OwnsObjects = false);
    ~TQvValueStrings() override;

    // Dest receives these lines, then, for each ancestor nearest first, the ancestor's lines
    // whose names Dest lacks: a sorted TStringList adds them all, any other list inserts them in
    // front in their order, so farther ancestors' lines end up before nearer ones'.
    void AssignTo(rtl::TPersistent* Dest) override;
    using TStringListEx::Assign;
    void Assign(rtl::TPersistent* Source) override;
    // The line of the same name as S (the whole S when it has no separator).
    int IndexOf(rtl::StringView S) const override;
    int IndexOfName(rtl::StringView Name) const override;
    // The own line's value, else the nearest ancestor's; empty when none has the name.
    rtl::String GetValue(rtl::StringView Name) const;
    // An empty value deletes the line.
    void SetValue(rtl::StringView Name, const rtl::String& Value);
    // The ancestors, nearest first, ending before any section met twice.
    std::vector<const TQvValueStrings*> Ancestors() const;

    TQvValueStrings* Parent{}; // the section inherited from, or nil (not owned)

    // The name of a line: the text before the first separator, or the whole line.
    rtl::String LineName(rtl::StringView Line) const;

protected:
    void Changed() override;

private:
    rtl::String key(rtl::StringView Name) const;

    mutable std::unique_ptr<TStringHash> FNameHash; // 256 buckets, made on first use
    mutable bool FNameHashValid{false};             // the index matches the lines
};

} // namespace qv
