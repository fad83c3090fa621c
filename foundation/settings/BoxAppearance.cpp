#include "foundation/settings/BoxAppearance.h"

#include "platform/rtl/SysUtils.h"

namespace foundation {

int FontStylesToBits(vcl::TFontStyles styles) { return int(styles.Bits() & 0x0F); }

vcl::TFontStyles FontStylesFromBits(int bits) { return vcl::TFontStyles::FromBits(uint64_t(bits) & 0x0F); }

void TBoxAppearance::FreeBtn()
{
    delete FBtnControl;
    FBtnControl = nullptr;
}

bool TBoxAppearance::DiffersFromDefault() const
{
    return FColor != BoxDefaultColor || FTransparency != BoxDefaultTransparency ||
           FMoveTransparency != BoxDefaultMoveTransparency || FFontName != BoxDefaultFontName ||
           FFontCharset != BoxDefaultFontCharset || FFontSize != BoxDefaultFontSize || FFontColor != BoxDefaultFontColor ||
           !(FFontStyles == BoxDefaultFontStyles);
}

namespace {

bool isBoxAll(const TBoxAppearance* item) { return item && rtl::SameText(item->BoxTitle(), u"Box_All"); }

// Code unit by code unit with only a..z folded to upper case; a prefix sorts first.
int compareNames(const String& a, const String& b)
{
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

int TBoxNameComparer::Compare(const TBoxAppearance* Left, const TBoxAppearance* Right) const
{
    try {
        if (isBoxAll(Left)) return -1;
        if (isBoxAll(Right)) return 1;
        if (!Left || !Right) return 1;
        return compareNames(Left->BoxName(), Right->BoxName());
    } catch (...) {
        return 1;
    }
}

bool TBoxNameComparer::SortKeyLess(const TBoxAppearance* Left, const TBoxAppearance* Right)
{
    const bool leftAll = isBoxAll(Left), rightAll = isBoxAll(Right);
    if (leftAll != rightAll) return leftAll;
    if (leftAll) return false; // equal keys: the stable sort keeps their order
    if (!Left || !Right) return Left && !Right;
    return compareNames(Left->BoxName(), Right->BoxName()) < 0;
}

} // namespace foundation
