#pragma once
// TQvFont: the font of every skinned control. A class-library font that
//  - follows a parent font property by property: a control's hover, link or error font takes the
//    main font's value for every property that was not set on it directly (eight "local" flags);
//  - switches anti-aliasing through the quality of its logical font;
//  - carries a text shadow or glow (TQvShadowGlow) and a skin binding of its own (AllSkin, class
//    key "font");
//  - caches its measured text height and metrics.
// Every font object can remember an unscaled base height (vcl::TFont::BaseHeight) on which size
// increments are computed (IncSizeOnBase).
//
// The font-change broadcast changes the size or face of a whole form, or of one control, and
// tells every component concerned through CN_FONTCHANGE with a TCNFontChangeParams record
// (delivered by the object's own Dispatch, so components without a window hear it too).
// Main thread only.

#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/graphics/Graphics.h"

#include <array>
#include <optional>
#include <vector>

namespace qv {

using rtl::String;
class TQvSkinClass;

constexpr unsigned CN_FONTCHANGE = 0xBC1D;

enum TCNFontChangeOption { cnfIncSize, cnfName, cnfCharset, cnfStyle, cnfToVclColor };
RTL_ENUM(TCNFontChangeOption, cnfIncSize, cnfName, cnfCharset, cnfStyle, cnfToVclColor)
using TCNFontChangeOptions = rtl::Set<TCNFontChangeOption>;

// What one broadcast asks of a component's fonts; LParam of CN_FONTCHANGE points to it.
struct TCNFontChangeParams {
    int32_t SizeChanged = 0; // the change of the receiver's font size in points, as far as applied
    int32_t IncSize = 0;     // the size increment in points relative to base heights
    TCNFontChangeOptions FontSets;
    String FontName;
    uint8_t FontCharset = 0;
    vcl::TFontStyles FontStyle;
    const vcl::TFontStyles* OldFontStyle = nullptr; // the style bits to replace; nil: the whole style
};

// The increment in points last applied to a whole form by UpdateFormFontSize; 0 at start.
extern int GlobalIncSize;

// Sets any font's size to its base size plus AIncNum points (the base height is remembered from
// Height on first use) and returns the change in points; AIncNum 0 puts the base height back.
int IncSizeOnBase(vcl::TFont& Font, int AIncNum);

class TQvFont : public vcl::TFont {
    RTL_CLASS(TQvFont, vcl::TFont)
public:
    // Indexes of the local flags, also the PropertyIndex of OnStoredCallback.
    enum { fpCharset, fpColor, fpHeight, fpName, fpStyle, fpAntialiased, fpAllSkin, fpShadowGlow, fpCount };
    using TChgProperty = std::array<bool, fpCount>;
    using TStoredCallback = rtl::Event<void(TQvFont* Sender, int PropertyIndex, bool& AllowStored)>;

    explicit TQvFont(rtl::TComponent* Component = nullptr, TQvSkinClass* ParentSkin = nullptr);
    ~TQvFont() override;
    static void DescribeClass(rtl::TClassBuilder<TQvFont>& c);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void Assign(rtl::TPersistent* Source) override;
    bool Equals(const vcl::TFont* CmpTo) const;

    // Attaches (CallCopy: copies it first) or detaches (nil) the parent font.
    void SetParentFont(vcl::TFont* ParentFont, bool CallCopy);
    // Copies every inherited property again from ChgFont (nil: the parent font).
    virtual void DoParentFontChange(vcl::TFont* ChgFont = nullptr);
    // Applies a broadcast record to this font (the parts it asks for that this font stores).
    void UpdateFromParams(TCNFontChangeParams& Params);
    int IncSizeOnBase(int AIncNum) { return qv::IncSizeOnBase(*this, AIncNum); }
    int TextWidth(const String& Text);

    // --- Published.
    bool ParentFont() const;
    void SetParentFontFlag(bool Value);
    void SetCharset(uint8_t Value) override;
    void SetColor(vcl::TColor Value) override;
    void SetHeight(int Value) override;
    void SetName(const String& Value) override;
    void SetStyle(vcl::TFontStyles Value) override;
    bool Antialiased() const { return FAntialiased; }
    void SetAntialiased(bool Value);
    uint8_t Alpha() const;
    void SetAlpha(uint8_t Value);
    int FontHeight();
    int FontBaseLine();
    int FontTopLine();
    TQvShadowGlow* ShadowGlow() const { return FShadowGlow; }
    void SetShadowGlow(TQvShadowGlow* Value);
    TQvSkinClass* AllSkin() const { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* Value);

    // --- Stored tests (the stored specifiers of the published properties).
    virtual bool StoredCharset() const { return storedLocal(fpCharset); }
    virtual bool StoredColor() const { return storedLocal(fpColor); }
    virtual bool StoredHeight() const { return storedLocal(fpHeight); }
    virtual bool StoredName() const { return storedLocal(fpName); }
    virtual bool StoredStyle() const { return storedLocal(fpStyle); }
    virtual bool StoredAntialiased() const;
    virtual bool StoredShadowGlow() const;
    virtual bool StoredAllSkin() const;

    // "Height_Default": the base height in form files.
    void DefineProperties(rtl::TFiler& Filer) override;

    // --- Public.
    rtl::TComponent* Component() const { return FComponent; }
    const win::TEXTMETRICW& FontTextMetric() const { return FFontTextMetric; }
    vcl::TFont* Parent() const { return FParentFont; }
    const TChgProperty& ChgProperty() const { return FChgProperty; }
    TStoredCallback OnStoredCallback;

    // --- The broadcast.
    // One control: its own font takes base size + AbsFontSize, and it hears CN_FONTCHANGE.
    static void UpdateFontSize(rtl::TComponent* Control, int AbsFontSize);
    // A form (the application's and the screen's fonts with it) or a container and everything it
    // owns: every own font takes base size + Inc, every component hears CN_FONTCHANGE.
    static void UpdateFormFontSize(rtl::TComponent* Control, int Inc, const std::vector<rtl::TComponent*>& Exclude = {});
    // Name, charset and style (where given) to a control and everything it owns; nil Control:
    // the application's default font and every form.
    static void UpdateFormFont(rtl::TComponent* Control, const String& FontName, const uint8_t* Charset,
                               const vcl::TFontStyles* Style, const vcl::TFontStyles* OldStyle,
                               const std::vector<rtl::TComponent*>& Exclude = {}, bool ToVclColor = false);

protected:
    void Changed() override;

private:
    bool storedLocal(int index) const;
    bool stored(int index, bool answer) const;
    void mark(int index, bool differs);
    void applyAntialias();
    win::HDC measuringDC();
    void skinChanged(rtl::TObject*);
    void shadowGlowChanged(rtl::TObject*);

    bool FAntialiased = false;
    bool FFontSetting = false;
    TQvSkinClass* FAllSkin = nullptr;
    int FFontHeight = 0;
    win::TEXTMETRICW FFontTextMetric{};
    TQvShadowGlow* FShadowGlow = nullptr;
    vcl::TFontStyles FBakStyle;
    vcl::TFont* FParentFont = nullptr;
    bool FInCallCopy = false;
    int FUpdateCount = 0;
    int FChangedCount = 0;
    TChgProperty FChgProperty;
    rtl::TComponent* FComponent;
};

// Applies the name, charset, style and colour parts of a record to any font (no stored tests).
void ApplyFontChangeParams(vcl::TFont& Font, const TCNFontChangeParams& Params);

} // namespace qv
