// Font sizes relative to a base height.

#include "CommonLib/QvControl/skin/SkinFontSize.h"

#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/base/WinTypes.h"

namespace qv {

int GlobalIncSize = 0;

int IncSizeOnBase(vcl::TFont& font, int AIncNum)
{
    const int oldSize = font.Size();
    int base = font.BaseHeight();
    if (base == 0) {
        base = font.Height();
        font.SetBaseHeight(base);
    }
    // A negative height is a character height, so its size in points is positive.
    const int newSize = AIncNum - win::MulDiv(base, 72, font.PixelsPerInch());
    if (AIncNum == 0) {
        if (font.Height() != base) font.vcl::TFont::SetHeight(base);
    } else {
        font.vcl::TFont::SetSize(newSize);
    }
    return newSize - oldSize;
}

namespace {

void ApplyChange(vcl::TFont& font, const TFontChange& change)
{
    if (change.Name) font.SetName(*change.Name);
    if (change.Charset) font.SetCharset(*change.Charset);
    if (change.Style) font.SetStyle(*change.Style);
}

// A control's own font, then the controls inside it that keep their own fonts (the others follow
// their parent's).
void ApplyToControl(vcl::TControl* control, const TFontChange& change)
{
    ApplyChange(*control->Font(), change);
    if (auto* parent = dynamic_cast<vcl::TWinControl*>(control))
        for (vcl::TControl* child : parent->ControlList())
            if (!child->ParentFont()) ApplyToControl(child, change);
}

} // namespace

void UpdateFormFont(rtl::TComponent* Owner, const TFontChange& Change)
{
    if (auto* control = dynamic_cast<vcl::TControl*>(Owner)) {
        ApplyToControl(control, Change);
        return;
    }
    if (Owner) return;
    if (vcl::Application) ApplyChange(*vcl::Application->DefaultFont(), Change);
    if (vcl::Screen)
        for (int i = 0; i < vcl::Screen->FormCount(); ++i) ApplyToControl(vcl::Screen->Forms(i), Change);
}

} // namespace qv
