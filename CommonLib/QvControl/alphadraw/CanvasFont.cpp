// The canvas font and its shadow/glow switch.

#include "CommonLib/QvControl/alphadraw/CanvasFont.h"

#include "platform/rtl/Scope.h"

#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace qv {

// [SECTION] TQvShadowGlow ---------------------------------------------------------------------
void TQvShadowGlow::DescribeClass(rtl::TClassBuilder<TQvShadowGlow>& c)
{
    c.Property(u"Enabled", &TQvShadowGlow::Enabled, &TQvShadowGlow::SetEnabled).Default(false);
}

// The early return keeps OnChanged silent when the value stays the same. In a TCanvasFont the
// event ends in Changed(), so copying an equal switch does not throw away the measured height.
void TQvShadowGlow::SetEnabled(bool value)
{
    if (value == FEnabled) return;
    FEnabled = value;
    if (OnChanged) OnChanged(this);
}

// A null or foreign object fails the cast and compares unequal.
// TCanvasFont::SetShadowGlow(nullptr) relies on this: it passes the equality test and reaches
// Assign, which switches the effect off.
bool TQvShadowGlow::Equals(const rtl::TObject* obj) const
{
    const auto* other = dynamic_cast<const TQvShadowGlow*>(obj);
    return other && other->FEnabled == FEnabled;
}

void TQvShadowGlow::Assign(rtl::TPersistent* source)
{
    if (!source) {
        SetEnabled(false);
        return;
    }
    if (const auto* other = dynamic_cast<const TQvShadowGlow*>(source)) {
        SetEnabled(other->FEnabled);
        return;
    }
    rtl::TPersistent::Assign(source);
}

// [SECTION] TCanvasFont -----------------------------------------------------------------------
namespace {
// The measuring DC of fonts whose canvas has none: a memory DC over a 1 x 1 32-bit bitmap.
std::mutex g_probeMutex;
// The DC is created by the first call and then kept. Callers hold g_probeMutex, because the font
// selected into it is shared state.
win::HDC ProbeDC()
{
    static win::HDC dc = win::CreateCompatibleDC(nullptr);
    return dc;
}

constexpr char16_t kProbeText[] = u"`ghj_";

// Runs a measurement with Font selected into DC, or into the shared probe DC under its lock.
template<class F>
auto WithFontSelected(win::HDC dc, win::HFONT font, F measure)
{
    // A caller's own DC is measured without the lock. For the probe DC the lock lasts until the
    // return, so it covers selecting, measuring and restoring the old font.
    std::unique_lock<std::mutex> probeLock(g_probeMutex, std::defer_lock);
    if (!dc) {
        probeLock.lock();
        dc = ProbeDC();
    }
    // DC is still null here if the probe DC could not be created. The measurement runs regardless
    // and has to check for that itself.
    win::HGDIOBJ old = dc ? win::SelectObject(dc, font) : nullptr;
    auto result = measure(dc);
    if (dc) win::SelectObject(dc, old);
    return result;
}
} // namespace

TCanvasFont::TCanvasFont(vcl::TCanvas* owner) : FOwner(owner), FShadowGlow(new TQvShadowGlow(this))
{
    FShadowGlow->OnChanged = rtl::Bind<&TCanvasFont::ShadowGlowChanged>(this);
}

TCanvasFont::~TCanvasFont() { delete FShadowGlow; }

void TCanvasFont::DescribeClass(rtl::TClassBuilder<TCanvasFont>&) {}

void TCanvasFont::Assign(rtl::TPersistent* source)
{
    if (auto* other = dynamic_cast<TCanvasFont*>(source)) {
        vcl::TFont::Assign(source);
        FShadowGlow->Assign(other->FShadowGlow);
        return;
    }
    vcl::TFont::Assign(source);
    auto* font = dynamic_cast<vcl::TFont*>(source);
    if (font && typeid(*font) != typeid(vcl::TFont)) {
        // A derived font hands over what it adds; one that adds nothing has nothing more to give.
        try {
            rtl::TPersistent::Assign(source);
        } catch (const rtl::EConvertError&) {
        }
    }
}

void TCanvasFont::Changed()
{
    // Zero marks the height as not measured; FontHeight() fills both cached values again on
    // demand.
    FFontHeight = 0;
    FFontTextMetric = win::TEXTMETRICW{};
    if (!FFontSetting && FAntialiased) {
        // The flag is cleared first because SetAntialiased(true) would otherwise return at once
        // and leave the new handle without the quality. FFontSetting stops the two methods from
        // calling each other endlessly: a Changed() that arrives while it is set only clears the
        // cache and passes the change on.
        FAntialiased = false;
        rtl::TValueScope setting(FFontSetting, true);
        SetAntialiased(true);
    }
    vcl::TFont::Changed();
}

void TCanvasFont::SetAntialiased(bool value)
{
    if (value == FAntialiased) return;
    FAntialiased = value;
    if (!FFontSetting) {
        rtl::TValueScope setting(FFontSetting, true);
        Changed();
    }
    win::LOGFONTW lf;
    if (win::GetObjectW(Handle(), sizeof lf, &lf) != int(sizeof lf)) return;
    const win::BYTE wanted = value ? win::ANTIALIASED_QUALITY : win::DEFAULT_QUALITY;
    if (lf.lfQuality == wanted) return;
    lf.lfQuality = wanted;
    // The guard is needed here too, so that a change reported by SetHandle does not start another
    // round.
    rtl::TValueScope setting(FFontSetting, true);
    SetHandle(win::CreateFontIndirectW(&lf));
}

int MeasureFontProbe(win::HDC DC, win::HFONT Font, win::TEXTMETRICW& Metrics, int Fallback)
{
    return WithFontSelected(DC, Font, [&](win::HDC dc) {
        if (!dc) return Fallback;
        win::SIZE size{};
        win::GetTextExtentPoint32W(dc, kProbeText, 5, &size);
        win::TEXTMETRICW tm;
        const bool haveMetrics = win::GetTextMetricsW(dc, &tm);
        if (haveMetrics) Metrics = tm;
        // The extent's height comes first, then the metrics' height, then Fallback. Metrics keeps
        // the caller's values when it cannot be read.
        return size.cy ? int(size.cy) : haveMetrics ? int(tm.tmHeight) : Fallback;
    });
}

int MeasureTextWidth(win::HDC DC, win::HFONT Font, rtl::StringView Text)
{
    return WithFontSelected(DC, Font, [&](win::HDC dc) {
        win::SIZE size{};
        if (dc) win::GetTextExtentPoint32W(dc, Text.data(), int(Text.size()), &size);
        return int(size.cx);
    });
}

int TCanvasFont::FontHeight()
{
    if (FFontHeight) return FFontHeight;
    // An unallocated canvas handle is not forced into existence just for measuring.
    win::HDC dc = FOwner && FOwner->HandleAllocated() ? FOwner->Handle() : nullptr;
    // The sign of Height() is dropped for the fallback: -13 gives 13 + 3 = 16. The sum is above
    // zero, so even a fallback counts as cached.
    FFontHeight = MeasureFontProbe(dc, Handle(), FFontTextMetric, std::abs(Height()) + 3);
    return FFontHeight;
}

int TCanvasFont::FontBaseLine()
{
    // Called for its side effect of filling FFontTextMetric; if the metrics cannot be read, the
    // descent stays at the zero left by Changed().
    FontHeight();
    return FFontTextMetric.tmDescent;
}

void TCanvasFont::SetShadowGlow(TQvShadowGlow* value)
{
    if (FShadowGlow->Equals(value)) return;
    FShadowGlow->Assign(value);
}

bool TCanvasFont::IsShadowGlowStored() const
{
    if (dynamic_cast<TCanvasFont*>(FParentFont)) return true;
    return !FShadowGlow->Empty();
}

} // namespace qv
