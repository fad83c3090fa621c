#pragma once
// Font sizes relative to a base height: the size increment that the font-change broadcast last
// applied to a whole form, and the step that puts one font at its base size plus an increment.

#include "platform/vcl/graphics/Graphics.h"

#include <optional>

namespace rtl {
class TComponent;
}

namespace qv {

// The increment in points last applied to a whole form; 0 at start.
extern int GlobalIncSize;

// Sets the font's size to its base size plus AIncNum points (the base height is remembered from
// Height on first use) and returns the change in points. AIncNum 0 puts the base height back.
int IncSizeOnBase(vcl::TFont& font, int AIncNum);

// What a font change passed down a form changes: only the parts that are set.
struct TFontChange {
    std::optional<rtl::String> Name;
    std::optional<uint8_t> Charset;
    std::optional<vcl::TFontStyles> Style;
};

// Passes a font change to a control's font and every control inside it; nil means the
// application's default font and every form.
void UpdateFormFont(rtl::TComponent* Owner, const TFontChange& Change);

} // namespace qv
