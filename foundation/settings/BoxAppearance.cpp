/*
 * Manages the list button of a desktop box, converts font styles to and from stored bits, and
 * orders boxes for display. The button belongs to a window control that may be freed first, so a
 * small watcher component receives the removal notices and clears the matching pointers. An owner
 * has to be set before InitBtn can build the button, and the box kind is read at that moment.
 * Sorting rests on one name comparison, with the shared "Box_All" entry placed ahead of it.
 */
#include "foundation/settings/BoxAppearance.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "foundation/environment/ProductEnvironment.h"
#include "platform/rtl/SysUtils.h"

namespace foundation {

// The mask keeps the four style bits and drops the rest; in the other direction a stored 0x13
// reads as 3, bold and italic.
int FontStylesToBits(vcl::TFontStyles styles) { return int(styles.Bits() & 0x0F); }

vcl::TFontStyles FontStylesFromBits(int bits) { return vcl::TFontStyles::FromBits(uint64_t(bits) & 0x0F); }

// Hears when the button or its owner is freed elsewhere (with the owner's form) and forgets it.
class TBoxAppearance::TButtonWatch : public rtl::TComponent {
public:
    // Has no component owner, so its lifetime is that of the box's FWatch, and m_box stays valid
    // throughout.
    explicit TButtonWatch(TBoxAppearance& box) : rtl::TComponent(nullptr), m_box(box) {}
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override
    {
        rtl::TComponent::Notification(AComponent, Operation);
        if (Operation != rtl::opRemove) return;
        if (AComponent == m_box.FBtnControl) m_box.FBtnControl = nullptr;
        if (AComponent == m_box.FBtnOwner) m_box.FBtnOwner = nullptr;
    }

private:
    TBoxAppearance& m_box;
};

TBoxAppearance::TBoxAppearance() : FWatch(std::make_unique<TButtonWatch>(*this)) {}

TBoxAppearance::~TBoxAppearance()
{
    // Both steps need FWatch, which still exists here. The button is deleted if it is still there;
    // the owner is only taken off the watch list, not freed.
    FreeBtn();
    SetBtnOwner(nullptr);
}

void TBoxAppearance::SetBtnOwner(vcl::TWinControl* v)
{
    // An existing button stays on its old owner when the owner changes; FreeBtn and then InitBtn
    // build it on the new one.
    if (v == FBtnOwner) return;
    if (FBtnOwner) FWatch->RemoveFreeNotification(FBtnOwner);
    FBtnOwner = v;
    if (v) FWatch->FreeNotification(v);
}

void TBoxAppearance::FreeBtn()
{
    qv::TQvImageButton* button = std::exchange(FBtnControl, nullptr);
    if (!button) return;
    // Withdrawn while the button still exists, and before the delete, so that its removal is not
    // reported back to the watcher.
    FWatch->RemoveFreeNotification(button);
    delete button;
}

void TBoxAppearance::InitBtn()
{
    if (!FBtnOwner || FBtnControl) return;
    // All sizes below are multiplied by this, so a scaled button is 400 x 96.
    const int f = IsDpiScaled() ? 2 : 1;
    auto* b = new qv::TQvImageButton(FBtnOwner);
    FBtnControl = b;
    FWatch->FreeNotification(b);
    b->SetParent(FBtnOwner);
    b->SetBounds(b->Left(), b->Top(), 200 * f, 48 * f);
    b->ImageOption()->SetValue(8, 8, 8, 8);
    b->SetCursor(vcl::crHandPoint);
    b->SetAutoSize(false);
    b->SetAutoShowHint(true);
    b->SetEllipsisByHeight(true);
    b->SetIconFullClick(true);
    b->SetIconAlign(vcl::taLeftJustify);
    b->SetIconOffset(16 * f);
    b->SetTextLeftMargin(40 * f);
    b->SetTextRightMargin(2 * f);
    // A negative height sets the character height without the internal leading.
    b->Font()->SetHeight(-16 * f);
    b->Font()->SetName(u"Segoe UI");
    b->Font()->SetColor(14277081); // light grey
    b->SetFontHoverColor(vcl::clWhite);
    b->SetFontDownColor(vcl::clWhite);
    b->SetButtonCaptionAlignment(vcl::taCenter);
    const char16_t* normal = u"images/icon_box_normal.png";
    const char16_t* hover = u"images/icon_box_hover.png";
    // The private kind wins when both flags are set. Changing a flag later does not alter a button
    // already made.
    if (FisPrivateBox) {
        normal = u"images/icon_box_protect_normal.png";
        hover = u"images/icon_box_protect_hover.png";
    } else if (FIsDir) {
        normal = u"images/icon_box_forder_normal.png";
        hover = u"images/icon_box_forder_hover.png";
    }
    qv::LoadQvgByImgName(*b->DnNormalIcon(), normal);
    qv::LoadQvgByImgName(*b->DnHoverIcon(), hover);
    // The pressed state shares the hover icon.
    qv::LoadQvgByImgName(*b->DnDownIcon(), hover);
    qv::LoadQvgByImgName(*b->ImageNormal(), u"images/btn_createbox_normal.png");
    qv::LoadQvgByImgName(*b->ImageOver(), u"images/btn_createbox_hover.png");
}

bool TBoxAppearance::DiffersFromDefault() const
{
    // Compares values only: the Exist and Change flags play no part, so a box with its own value
    // equal to the default does not differ.
    return FColor != BoxDefaultColor || FTransparency != BoxDefaultTransparency ||
           FMoveTransparency != BoxDefaultMoveTransparency || FFontName != BoxDefaultFontName ||
           FFontCharset != BoxDefaultFontCharset || FFontSize != BoxDefaultFontSize || FFontColor != BoxDefaultFontColor ||
           !(FFontStyles == BoxDefaultFontStyles);
}

namespace {

// Decided by the title, ignoring case, whereas the ordering below uses the name. A null entry is
// not "Box_All".
bool isBoxAll(const TBoxAppearance* item) { return item && rtl::SameText(item->BoxTitle(), u"Box_All"); }

// Code unit by code unit with only a..z folded to upper case; a prefix sorts first.
int compareNames(const String& a, const String& b)
{
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        // Digits are compared as characters, so "Box10" comes before "box2".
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
        // A null on either side gives 1, even when both are null.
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
    // Answering true for two "Box_All" entries would put each before the other, which a sort's
    // ordering must not do.
    if (leftAll) return false; // equal keys: the stable sort keeps their order
    // Null entries go after all others, and two nulls count as equal.
    if (!Left || !Right) return Left && !Right;
    return compareNames(Left->BoxName(), Right->BoxName()) < 0;
}

} // namespace foundation
