#pragma once
// The font of a picture's canvas: the class library's font with an anti-aliasing switch that
// holds for every font handle it makes, a cached text height and text metrics, and the shadow or
// glow switch that the alpha-keeping text drawing renders (DT_SHADOWGLOW).

#include "platform/vcl/graphics/Graphics.h"

namespace qv {

// The height of the probe text "`ghj_" in Font, measured on DC (nil: a shared 1 x 1 memory DC),
// with Metrics filled when the text metrics can be read; Fallback when nothing can be measured.
int MeasureFontProbe(win::HDC DC, win::HFONT Font, win::TEXTMETRICW& Metrics, int Fallback);
// The width of Text in Font, measured the same way; 0 when it cannot be measured.
int MeasureTextWidth(win::HDC DC, win::HFONT Font, rtl::StringView Text);

class TQvShadowGlow : public rtl::TPersistent {
    RTL_CLASS(TQvShadowGlow, rtl::TPersistent)
public:
    explicit TQvShadowGlow(rtl::TPersistent* AOwner = nullptr) : FOwner(AOwner) {}
    static void DescribeClass(rtl::TClassBuilder<TQvShadowGlow>& c);

    rtl::TPersistent* Owner() const { return FOwner; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Empty() const { return !FEnabled; }
    virtual bool Equals(const rtl::TObject* Obj) const;
    // nil switches it off; a TQvShadowGlow is copied; anything else is the conversion error.
    void Assign(rtl::TPersistent* Source) override;

    rtl::TNotifyEvent OnChanged; // fired when Enabled changes

private:
    rtl::TPersistent* FOwner;
    bool FEnabled = false;
};

class TCanvasFont : public vcl::TFont {
    RTL_CLASS(TCanvasFont, vcl::TFont)
public:
    explicit TCanvasFont(vcl::TCanvas* AOwner = nullptr);
    ~TCanvasFont() override;
    static void DescribeClass(rtl::TClassBuilder<TCanvasFont>& c);

    // A TCanvasFont brings its ShadowGlow along; a font of another class derived from TFont is then
    // asked to hand over its own extras (AssignTo).
    void Assign(rtl::TPersistent* Source) override;

    bool Antialiased() const { return FAntialiased; }
    void SetAntialiased(bool Value);
    // The height of the probe text "`ghj_", measured on demand and kept until the next change.
    int FontHeight();
    int FontBaseLine(); // the descent of the cached metrics
    const win::TEXTMETRICW& FontTextMetric() const { return FFontTextMetric; }
    TQvShadowGlow* ShadowGlow() const { return FShadowGlow; }
    void SetShadowGlow(TQvShadowGlow* Value);
    virtual bool IsShadowGlowStored() const;

protected:
    void Changed() override;
    vcl::TFont* FParentFont = nullptr; // a parent font; nothing sets it

private:
    void ShadowGlowChanged(rtl::TObject*) { Changed(); }

    bool FFontSetting = false;
    bool FAntialiased = false;
    int FFontHeight = 0;
    win::TEXTMETRICW FFontTextMetric{};
    vcl::TCanvas* FOwner;
    TQvShadowGlow* FShadowGlow;
};

} // namespace qv
