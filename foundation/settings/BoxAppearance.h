#pragma once
// The appearance of one of the product's desktop boxes or widgets: a colour, two transparencies
// and a title font. The entry titled "Box_All" holds the appearance all boxes share; any other
// box or widget either has its own value for each of the four aspects (colour, background,
// transparency, font: the Exist... flags) or inherits it from "Box_All".
//
// Storage (read by TTSLSettingsData): "Config.ini" [Box_All], one "BoxConfig.ini" section per
// box, one "WidgetConfig.ini" section per widget.

#include "platform/rtl/Classes.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"
#include "platform/vcl/graphics/Graphics.h"

#include <memory>

namespace vcl {
class TWinControl;
}
namespace qv {
class TQvImageButton;
}

namespace foundation {

using rtl::String;

// The built-in default appearance.
constexpr vcl::TColor BoxDefaultColor = 1; // "the default colour" of the colour picker; a stored 0 reads as 1
constexpr int BoxDefaultTransparency = 50;
constexpr int BoxDefaultMoveTransparency = 0;
constexpr const char16_t* BoxDefaultFontName = u"Segoe UI";
constexpr uint8_t BoxDefaultFontCharset = 0;
constexpr int BoxDefaultFontSize = 16;
constexpr vcl::TColor BoxDefaultFontColor = 16777215; // white
inline const vcl::TFontStyles BoxDefaultFontStyles{vcl::fsBold};

// The style bits of the ini files: bit 0 bold, 1 italic, 2 underline, 3 strike-out.
int FontStylesToBits(vcl::TFontStyles styles);
vcl::TFontStyles FontStylesFromBits(int bits);

class TBoxAppearance : public rtl::TObject {
public:
    TBoxAppearance();
    ~TBoxAppearance() override;

    const String& BoxTitle() const { return FBoxTitle; }
    void SetBoxTitle(const String& v) { FBoxTitle = v; }
    const String& BoxName() const { return FBoxName; }
    void SetBoxName(const String& v) { FBoxName = v; }
    vcl::TColor Color() const { return FColor; }
    void SetColor(vcl::TColor v) { FColor = v; FChange = true; }
    win::POINT ColorPos() const { return FColorPos; }
    void SetColorPos(win::POINT v) { FColorPos = v; }
    int Transparency() const { return FTransparency; }
    void SetTransparency(int v) { FTransparency = v; FChange = true; }
    int MoveTransparency() const { return FMoveTransparency; }
    void SetMoveTransparency(int v) { FMoveTransparency = v; FChange = true; }
    const String& FontName() const { return FFontName; }
    void SetFontName(const String& v) { FFontName = v; FChange = true; }
    vcl::TFontStyles FontStyle() const { return FFontStyles; }
    void SetFontStyle(vcl::TFontStyles v) { FFontStyles = v; FChange = true; }
    uint8_t FontCharset() const { return FFontCharset; }
    void SetFontCharset(uint8_t v) { FFontCharset = v; }
    int FontSize() const { return FFontSize; }
    void SetFontSize(int v) { FFontSize = v; FChange = true; }
    vcl::TColor FontColor() const { return FFontColor; }
    void SetFontColor(vcl::TColor v) { FFontColor = v; FChange = true; }
    bool IsDir() const { return FIsDir; }
    void SetIsDir(bool v) { FIsDir = v; }
    bool IsPrivateBox() const { return FisPrivateBox; }
    void SetIsPrivateBox(bool v) { FisPrivateBox = v; }
    bool Change() const { return FChange; }
    void SetChange(bool v) { FChange = v; }
    bool ExistColor() const { return FExistColor; }
    void SetExistColor(bool v) { FExistColor = v; }
    bool ExistTrans() const { return FExistTrans; }
    void SetExistTrans(bool v) { FExistTrans = v; }
    bool ExistFont() const { return FExistFont; }
    void SetExistFont(bool v) { FExistFont = v; }
    bool ExistBg() const { return FExistBg; }
    void SetExistBg(bool v) { FExistBg = v; }
    // The box's button in a list of boxes, owned by and placed on BtnOwner (InitBtn). A button
    // freed with its owner is forgotten here; FreeBtn frees a button that still exists.
    qv::TQvImageButton* BtnControl() const { return FBtnControl; }
    vcl::TWinControl* BtnOwner() const { return FBtnOwner; }
    void SetBtnOwner(vcl::TWinControl* v);
    void FreeBtn();
    // Makes the box's button on BtnOwner (nothing without an owner or when the button exists):
    // 200 x 48 (twice that under DPI scaling), the box kind's icons from the skin.
    void InitBtn();

    // True when any aspect differs from the built-in default.
    bool DiffersFromDefault() const;

private:
    String FBoxTitle;
    String FBoxName;
    vcl::TColor FColor{BoxDefaultColor};
    win::POINT FColorPos{153, 97}; // where the colour picker shows the colour
    int FTransparency{BoxDefaultTransparency};
    int FMoveTransparency{BoxDefaultMoveTransparency}; // background transparency, percent
    String FFontName{BoxDefaultFontName};
    vcl::TFontStyles FFontStyles{BoxDefaultFontStyles};
    uint8_t FFontCharset{BoxDefaultFontCharset};
    int FFontSize{BoxDefaultFontSize};
    vcl::TColor FFontColor{BoxDefaultFontColor};
    bool FIsDir{false};
    bool FisPrivateBox{false};
    bool FChange{false};
    bool FExistColor{false};
    bool FExistTrans{false};
    bool FExistFont{false};
    bool FExistBg{false};
    qv::TQvImageButton* FBtnControl{};
    vcl::TWinControl* FBtnOwner{};
    class TButtonWatch;
    std::unique_ptr<TButtonWatch> FWatch; // forgets the button and the owner when they go
};

// Orders box lists: "Box_All" first, then by name with only a..z folded to upper case.
class TBoxNameComparer : public rtl::TObject {
public:
    // -1 when Left is "Box_All" (also when both are), 1 when Right is, else the name order.
    // Kept as the product defines it: it is not a strict ordering, so sorting uses SortKeyLess.
    virtual int Compare(const TBoxAppearance* Left, const TBoxAppearance* Right) const;
    // A strict weak ordering that agrees with Compare wherever Compare is consistent: "Box_All"
    // entries first (keeping their order), then the names.
    static bool SortKeyLess(const TBoxAppearance* Left, const TBoxAppearance* Right);
};

} // namespace foundation
