// The skin font and the font-change broadcast.

#include "CommonLib/QvControl/skin/QvFont.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/rtl/Scope.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/base/WinTypes.h"

#include <cstdlib>
#include <unordered_set>

namespace qv {

// Implements a font that inherits each property from a parent font until it is set locally, and
// the walk that pushes size, name, charset, style and colour changes through a tree of components.
// FChgProperty holds one flag per property: true means local, false means inherited. Setters raise
// the flag before writing, and DoParentFontChange writes through the same setters and then lowers
// it again. Notifications pass through Changed, which BeginUpdate and EndUpdate hold back and
// merge. Size steps count from a stored base height, and GlobalIncSize remembers the step last
// applied through a form, so that components without a font of their own can be told the
// difference.
int GlobalIncSize = 0;

// The step counts from the base height, not the current one, so repeating a call with the same
// number leaves the height as it is. With base -12 at 96 pixels per inch and a step of 2, the base
// is 9 points, the new size 11 and the new height -15. From a current size of 9 the function
// returns 2; a second call returns 0.
int IncSizeOnBase(vcl::TFont& Font, int AIncNum)
{
    const int oldSize = Font.Size();
    int base = Font.BaseHeight();
    // Zero means no base was recorded yet. The current height becomes the base at the first call,
    // before anything is scaled, and later steps start from it.
    if (base == 0) {
        base = Font.Height();
        Font.SetBaseHeight(base);
    }
    // A negative height is a character height, so its size in points is positive. The writes
    // use the plain font's setters: they are no local settings of a skin font.
    const int newSize = AIncNum - win::MulDiv(base, 72, Font.PixelsPerInch());
    // A step of 0 writes the base height back directly, because a trip through points could round
    // it to another value.
    if (AIncNum == 0) {
        if (Font.Height() != base) Font.vcl::TFont::SetHeight(base);
    } else {
        Font.vcl::TFont::SetHeight(-win::MulDiv(newSize, Font.PixelsPerInch(), 72));
    }
    return newSize - oldSize;
}

// [SECTION] TQvFont ---------------------------------------------------------------------------------
TQvFont::TQvFont(rtl::TComponent* Component, TQvSkinClass* ParentSkin) : FComponent(Component)
{
    FShadowGlow = new TQvShadowGlow(this);
    FShadowGlow->OnChanged = rtl::Bind<&TQvFont::shadowGlowChanged>(this);
    FAllSkin = new TQvSkinClass(this, Component, ParentSkin);
    FAllSkin->SetOwnerClassName(u"font");
    FAllSkin->OnChange = rtl::Bind<&TQvFont::skinChanged>(this);
    FAllSkin->Draw()->OnChanged = rtl::Bind<&TQvFont::skinChanged>(this);
    // Without a parent there is nothing to inherit, so the font starts with all its properties
    // local.
    FChgProperty.fill(true);
}

TQvFont::~TQvFont()
{
    delete FAllSkin;
    delete FShadowGlow;
}

void TQvFont::DescribeClass(rtl::TClassBuilder<TQvFont>& c)
{
    // ParentFont is computed from the flags, so it is not streamed. Size and Alpha are not
    // streamed either: they are other views of Height and of the high byte of Color, which are.
    c.Property(u"ParentFont", &TQvFont::ParentFont, &TQvFont::SetParentFontFlag).Stored(false);
    c.Property(u"Charset", [](TQvFont& f) { return f.Charset(); }, [](TQvFont& f, uint8_t v) { f.SetCharset(v); })
        .TypeName(u"TFontCharset")
        .Default(uint8_t(win::DEFAULT_CHARSET))
        .Stored(&TQvFont::StoredCharset);
    c.Property(u"Color", [](TQvFont& f) { return f.Color(); }, [](TQvFont& f, vcl::TColor v) { f.SetColor(v); })
        .TypeName(u"TColor")
        .Default(vcl::clWindowText)
        .Stored(&TQvFont::StoredColor);
    // Height has no default to compare with, so StoredHeight alone decides whether it is written.
    c.Property(u"Height", [](TQvFont& f) { return f.Height(); }, [](TQvFont& f, int v) { f.SetHeight(v); })
        .NoDefault()
        .Stored(&TQvFont::StoredHeight);
    c.Property(u"Name", [](TQvFont& f) { return f.Name(); }, [](TQvFont& f, const String& v) { f.SetName(v); })
        .Stored(&TQvFont::StoredName);
    c.Property(u"Style", [](TQvFont& f) { return f.Style(); }, [](TQvFont& f, vcl::TFontStyles v) { f.SetStyle(v); })
        .Default(vcl::TFontStyles{})
        .Stored(&TQvFont::StoredStyle);
    c.Property(u"Size", [](TQvFont& f) { return f.Size(); }, [](TQvFont& f, int v) { f.SetSize(v); }).Stored(false);
    c.Property(u"Antialiased", &TQvFont::Antialiased, &TQvFont::SetAntialiased).Default(false).Stored(&TQvFont::StoredAntialiased);
    c.Property(u"Alpha", &TQvFont::Alpha, &TQvFont::SetAlpha).Default(uint8_t(255)).Stored(false);
    c.Property(u"FontHeight", [](TQvFont& f) { return f.FontHeight(); }).Stored(false);
    c.Property(u"FontBaseLine", [](TQvFont& f) { return f.FontBaseLine(); }).Stored(false);
    c.Property(u"FontTopLine", [](TQvFont& f) { return f.FontTopLine(); }).Stored(false);
    c.Property(u"ShadowGlow", &TQvFont::ShadowGlow, &TQvFont::SetShadowGlow).Stored(&TQvFont::StoredShadowGlow);
    c.Property(u"AllSkin", &TQvFont::AllSkin, &TQvFont::SetAllSkin).Stored(&TQvFont::StoredAllSkin);
}

// The outermost EndUpdate sends one notification for all the changes counted meanwhile, and none
// if there were none. Setting the count to 0 keeps a surplus call from leaving it negative, which
// would make the next BeginUpdate ineffective.
void TQvFont::EndUpdate()
{
    if (--FUpdateCount >= 1) return;
    FUpdateCount = 0;
    if (FChangedCount > 0) Changed();
}

void TQvFont::Changed()
{
    // Cached measurements are dropped even inside an update, so FontHeight never returns a value
    // from before the change. A height of 0 marks the cache as empty.
    FFontHeight = 0;
    FFontTextMetric = win::TEXTMETRICW{};
    ++FChangedCount;
    if (FUpdateCount > 0) return;
    FChangedCount = 0;
    // The class library makes handles without the anti-aliasing: put it back first.
    if (FAntialiased && !FFontSetting) {
        // applyAntialias replaces the handle, which can bring control back here. The FFontSetting
        // guard stops that second pass from applying the quality again.
        rtl::TValueScope setting(FFontSetting, true);
        applyAntialias();
    }
    vcl::TFont::Changed();
}

// Must run before the base setter, since the callers compare the new value with the current one.
// While the component is being read, or when there is none, an equal value also counts as local: a
// value found in the stream was stored on purpose, even if it matches the present one. The flag is
// never lowered here.
void TQvFont::mark(int index, bool differs)
{
    if (differs || !FComponent || FComponent->ComponentState().Contains(rtl::csReading)) FChgProperty[size_t(index)] = true;
}

void TQvFont::SetCharset(uint8_t Value)
{
    mark(fpCharset, Value != Charset());
    vcl::TFont::SetCharset(Value);
}

void TQvFont::SetColor(vcl::TColor Value)
{
    // The default colour with a parent attached is the parent's, and stays inherited.
    if (Value == vcl::clDefault && FParentFont) {
        vcl::TFont::SetColor(FParentFont->Color());
        FChgProperty[fpColor] = false;
        return;
    }
    mark(fpColor, Value != Color());
    vcl::TFont::SetColor(Value);
}

void TQvFont::SetHeight(int Value)
{
    mark(fpHeight, Value != Height());
    vcl::TFont::SetHeight(Value);
}

void TQvFont::SetName(const String& Value)
{
    mark(fpName, Value != Name());
    vcl::TFont::SetName(Value);
}

void TQvFont::SetStyle(vcl::TFontStyles Value)
{
    mark(fpStyle, Value != Style());
    vcl::TFont::SetStyle(Value);
}

void TQvFont::SetAntialiased(bool Value)
{
    // Under the FFontSetting guard the change comes from the font's own handle work, so it does
    // not count as a local setting.
    if (!FFontSetting) mark(fpAntialiased, Value != FAntialiased);
    if (Value == FAntialiased) return;
    FAntialiased = Value;
    if (!FFontSetting) {
        // The guard keeps Changed from applying the quality itself. The direct call below does it
        // instead, and it is needed for switching off, because Changed reapplies the quality just
        // when anti-aliasing is on.
        rtl::TValueScope setting(FFontSetting, true);
        Changed();
    }
    applyAntialias();
}

void TQvFont::applyAntialias()
{
    win::LOGFONTW lf;
    if (win::GetObjectW(Handle(), sizeof lf, &lf) != int(sizeof lf)) return;
    const win::BYTE wanted = FAntialiased ? win::ANTIALIASED_QUALITY : win::DEFAULT_QUALITY;
    // Leaving when the quality already matches avoids a needless new handle and another round of
    // change handling.
    if (lf.lfQuality == wanted) return;
    lf.lfQuality = wanted;
    rtl::TValueScope setting(FFontSetting, true);
    SetHandle(win::CreateFontIndirectW(&lf));
}

// One local property is enough to make this false. It is also false under a plain parent font,
// which cannot supply anti-aliasing, skin or shadow.
bool TQvFont::ParentFont() const
{
    if (!dynamic_cast<TQvFont*>(FParentFont)) return false;
    for (bool local : FChgProperty)
        if (local) return false;
    return true;
}

void TQvFont::SetParentFontFlag(bool Value)
{
    if (Value) {
        // Assign recognises the parent and calls SetParentFont without a copy, and that call
        // lowers the flags. Without a parent, setting true does nothing.
        if (FParentFont) Assign(FParentFont);
    } else {
        // The values stay as they are; they merely stop following the parent.
        FChgProperty.fill(true);
    }
}

void TQvFont::SetParentFont(vcl::TFont* ParentFont, bool CallCopy)
{
    // The own style is saved when the font goes from no parent to one. Moving straight from one
    // parent to another keeps the first saved style, because by then Style also contains bits from
    // the old parent.
    if (!FParentFont) FBakStyle = Style();
    FParentFont = ParentFont;
    if (!ParentFont) {
        FChgProperty.fill(true);
        return;
    }
    if (CallCopy && !FInCallCopy) {
        // FParentFont is already set at this point, so Assign treats the source as the parent and
        // adds the saved style bits. The guard stops Assign from calling back into this method.
        rtl::TValueScope copying(FInCallCopy, true);
        Assign(ParentFont);
    }
    // The flags are lowered after the copy, because Assign raises or overwrites them.
    FChgProperty.fill(false);
    // A plain font has no anti-aliasing, skin or shadow to inherit.
    if (!dynamic_cast<TQvFont*>(ParentFont)) FChgProperty[fpAntialiased] = FChgProperty[fpAllSkin] = FChgProperty[fpShadowGlow] = true;
}

// Copies values and local flags together. The update bracket merges the notifications, and the
// catch block closes it too: a count left open would silence the font from then on.
void TQvFont::Assign(rtl::TPersistent* Source)
{
    BeginUpdate();
    try {
        vcl::TFont::Assign(Source);
        if (auto* font = dynamic_cast<vcl::TFont*>(Source)) {
            FChgProperty.fill(true);
            if (auto* canvasFont = dynamic_cast<TCanvasFont*>(Source)) FShadowGlow->Assign(canvasFont->ShadowGlow());
            if (auto* q = dynamic_cast<TQvFont*>(Source)) {
                SetAntialiased(q->FAntialiased);
                FAllSkin->Assign(q->FAllSkin);
                FShadowGlow->Assign(q->FShadowGlow);
                // The copied measurements survive only if the assignment counted no change.
                // Otherwise the closing EndUpdate runs Changed, which clears them.
                FFontHeight = q->FFontHeight;
                FFontTextMetric = q->FFontTextMetric;
                // Comes after the setter and the two Assign calls, because those can raise flags
                // on the way. Copied earlier, the source's flags would be overwritten.
                FChgProperty = q->FChgProperty;
            }
            if (font == FParentFont) {
                // The own style bits saved at attachment stay on top of the parent's.
                vcl::TFont::SetStyle(Style() + FBakStyle);
                // Restores the inherited state when the parent is assigned from outside, as
                // SetParentFontFlag does. During SetParentFont's own copy the caller lowers the
                // flags itself.
                if (!FInCallCopy) SetParentFont(FParentFont, false);
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// A plain font is compared on the five basic properties; anti-aliasing and skin count when both
// are skin fonts. Shadow and glow take no part.
bool TQvFont::Equals(const vcl::TFont* CmpTo) const
{
    if (CmpTo == this) return true;
    if (!CmpTo) return false;
    if (Charset() != CmpTo->Charset() || Color() != CmpTo->Color() || Height() != CmpTo->Height() ||
        Name() != CmpTo->Name() || Style() != CmpTo->Style())
        return false;
    if (auto* q = dynamic_cast<const TQvFont*>(CmpTo)) return FAntialiased == q->FAntialiased && FAllSkin->Equals(q->FAllSkin);
    return true;
}

// Passes a parent's change on to the properties still inherited. If the parent's name changes
// while the name flag is false, the new name is taken; if the name was set locally, it stays.
// Without ChgFont the attached parent is the source.
void TQvFont::DoParentFontChange(vcl::TFont* ChgFont)
{
    vcl::TFont* source = ChgFont ? ChgFont : FParentFont;
    if (!source) return;
    BeginUpdate();
    try {
        auto inherit = [&](int index, auto write) {
            if (FChgProperty[size_t(index)]) return;
            write();
            // The setters raise the flag when the value differs, so it is lowered again after the
            // write. Without this the first inherited change would cut the property off from its
            // parent.
            FChgProperty[size_t(index)] = false;
        };
        inherit(fpCharset, [&] { SetCharset(source->Charset()); });
        inherit(fpColor, [&] { SetColor(source->Color()); });
        inherit(fpHeight, [&] { SetHeight(source->Height()); });
        inherit(fpName, [&] { SetName(source->Name()); });
        inherit(fpStyle, [&] { SetStyle(source->Style()); });
        if (auto* q = dynamic_cast<TQvFont*>(source)) {
            inherit(fpAntialiased, [&] { SetAntialiased(q->FAntialiased); });
            inherit(fpShadowGlow, [&] { FShadowGlow->Assign(q->FShadowGlow); });
            if (!FChgProperty[fpAllSkin]) {
                // What the binding re-applies to this font counts as inherited too.
                const TChgProperty saved = FChgProperty;
                FAllSkin->Assign(q->FAllSkin);
                for (int i = 0; i <= fpAllSkin; ++i) FChgProperty[size_t(i)] = saved[size_t(i)];
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Any change in the skin binding counts as a local setting. Code that assigns an inherited skin
// has to restore the flag afterwards, as DoParentFontChange does.
void TQvFont::skinChanged(rtl::TObject*)
{
    FChgProperty[fpAllSkin] = true;
    Changed();
}

void TQvFont::shadowGlowChanged(rtl::TObject*)
{
    FChgProperty[fpShadowGlow] = true;
    Changed();
}

void TQvFont::SetShadowGlow(TQvShadowGlow* Value)
{
    // An equal value is dropped before Assign, so setting the same shadow again does not turn an
    // inherited one into a local one.
    if (FShadowGlow->Equals(Value)) return;
    FShadowGlow->Assign(Value);
}

void TQvFont::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && FAllSkin->Equals(Value)) return;
    FAllSkin->Assign(Value);
}

uint8_t TQvFont::Alpha() const { return ColorAlpha(Color()); }

// The colour is first resolved to plain RGB, so setting an alpha gives up a system or skin colour
// reference. Alpha 128 on 0x00112233 gives 0x80112233; going back to 255 gives 0x00112233.
void TQvFont::SetAlpha(uint8_t Value)
{
    if (Value == Alpha()) return;
    // A high byte of 255 marks a skin colour value: opaque is written as 0.
    vcl::TColor c = SkinColorToRGB(Color()) & 0x00FFFFFF;
    if (Value != 255) c |= vcl::TColor(uint32_t(Value) << 24);
    SetColor(c);
}

// [SECTION] measuring ----------------------------------------------------------------------------
// The canvas of the component the binding belongs to, when it has a handle; else nil (the shared
// probe DC measures).
win::HDC TQvFont::measuringDC()
{
    rtl::TComponent* component = FAllSkin->Component();
    vcl::TCanvas* canvas = nullptr;
    if (auto* custom = dynamic_cast<vcl::TCustomControl*>(component)) canvas = custom->Canvas();
    else if (auto* graphic = dynamic_cast<vcl::TGraphicControl*>(component)) canvas = graphic->Canvas();
    // The HandleAllocated test keeps a mere measurement from making the canvas create a device
    // context.
    return canvas && canvas->HandleAllocated() ? canvas->Handle() : nullptr;
}

// Measures once and keeps the result until Changed clears it. The same probe fills
// FFontTextMetric, which the two methods below read.
int TQvFont::FontHeight()
{
    if (FFontHeight) return FFontHeight;
    FFontHeight = MeasureFontProbe(measuringDC(), Handle(), FFontTextMetric, std::abs(Height()) + 3);
    return FFontHeight;
}

int TQvFont::FontBaseLine()
{
    // Called for its side effect: it fills the text metrics if they were cleared. The value
    // returned is the descent, the distance below the base line.
    FontHeight();
    return FFontTextMetric.tmDescent;
}

int TQvFont::FontTopLine()
{
    FontHeight();
    return FFontTextMetric.tmInternalLeading;
}

int TQvFont::TextWidth(const String& Text) { return MeasureTextWidth(measuringDC(), Handle(), Text); }

// [SECTION] stored tests and streaming ------------------------------------------------------------
bool TQvFont::stored(int index, bool answer) const
{
    if (OnStoredCallback) OnStoredCallback(const_cast<TQvFont*>(this), index, answer);
    return answer;
}

// Without a parent the answer is true, as no other font could supply the value on loading. With
// one, inherited values are left out, so they keep following the parent after a reload.
bool TQvFont::storedLocal(int index) const { return stored(index, !FParentFont || FChgProperty[size_t(index)]); }

bool TQvFont::StoredAntialiased() const
{
    // A plain parent forces this flag to true, so the flag would say nothing there; the value
    // itself decides instead. The shadow and skin tests below work the same way.
    return stored(fpAntialiased, dynamic_cast<TQvFont*>(FParentFont) ? FChgProperty[fpAntialiased] : FAntialiased);
}

bool TQvFont::StoredShadowGlow() const
{
    return stored(fpShadowGlow, dynamic_cast<TQvFont*>(FParentFont) ? FChgProperty[fpShadowGlow] : !FShadowGlow->Empty());
}

bool TQvFont::StoredAllSkin() const
{
    return stored(fpAllSkin, dynamic_cast<TQvFont*>(FParentFont) ? FChgProperty[fpAllSkin] : !FAllSkin->Empty());
}

// Streams the base height beside the current one. A font with base -12 shown at -15 would
// otherwise take -15 as its base after loading, and the next step would enlarge it twice. Nothing
// is written while no base is recorded.
void TQvFont::DefineProperties(rtl::TFiler& Filer)
{
    vcl::TFont::DefineProperties(Filer);
    Filer.DefineProperty(
        u"Height_Default",
        [this](rtl::TFiler& filer) {
            if (auto* reader = dynamic_cast<vcl::TReader*>(&filer)) SetBaseHeight(int(reader->ReadInteger()));
        },
        [this](rtl::TFiler& filer) {
            if (auto* writer = dynamic_cast<vcl::TWriter*>(&filer)) writer->WriteInteger(BaseHeight());
        },
        BaseHeight() != 0);
}

// [SECTION] broadcast records ----------------------------------------------------------------------
void TQvFont::UpdateFromParams(TCNFontChangeParams& Params)
{
    BeginUpdate();
    try {
        if (Params.FontSets.Contains(cnfIncSize) && StoredHeight()) Params.SizeChanged = IncSizeOnBase(Params.IncSize);
        if (Params.FontSets.Contains(cnfName) && StoredName()) SetName(Params.FontName);
        if (Params.FontSets.Contains(cnfCharset) && StoredCharset()) SetCharset(Params.FontCharset);
        // With an old style given, just the difference is applied: bold italic, with bold as old
        // and underline as new, becomes italic underline. Without one, the new style replaces the
        // whole set.
        if (Params.FontSets.Contains(cnfStyle) && StoredStyle())
            SetStyle(Params.OldFontStyle ? (Style() - *Params.OldFontStyle) + Params.FontStyle : Params.FontStyle);
        if (Params.FontSets.Contains(cnfToVclColor) && StoredColor()) {
            const uint32_t c = uint32_t(Color());
            // System colours also have a high byte of 0xFF, but their index fits in the low byte:
            // 0xFF000008 stays as it is, while a larger low part is resolved to RGB.
            if ((c >> 24) == 0xFF && (c & 0xFFFFFF) > 0xFF) SetColor(SkinColorToRGB(Color()));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The counterpart for any font, plain or skinned. It asks no stored tests and leaves the size
// alone. A plain font has no update bracket here, so its setters notify one by one.
void ApplyFontChangeParams(vcl::TFont& Font, const TCNFontChangeParams& Params)
{
    auto* q = dynamic_cast<TQvFont*>(&Font);
    if (q) q->BeginUpdate();
    try {
        if (Params.FontSets.Contains(cnfName) && !Params.FontName.empty()) Font.SetName(Params.FontName);
        if (Params.FontSets.Contains(cnfCharset)) Font.SetCharset(Params.FontCharset);
        if (Params.FontSets.Contains(cnfStyle))
            Font.SetStyle(Params.OldFontStyle ? (Font.Style() - *Params.OldFontStyle) + Params.FontStyle : Params.FontStyle);
        if (Params.FontSets.Contains(cnfToVclColor)) {
            const uint32_t c = uint32_t(Font.Color());
            if ((c >> 24) == 0xFF && (c & 0xFFFFFF) > 0xFF) Font.SetColor(SkinColorToRGB(Font.Color()));
        }
    } catch (...) {
        if (q) q->EndUpdate();
        throw;
    }
    if (q) q->EndUpdate();
}

// [SECTION] the broadcast --------------------------------------------------------------------------
namespace {

using TExcludeSet = std::unordered_set<const rtl::TComponent*>;

// The message carries a pointer to the caller's record. Dispatch runs the handler before it
// returns, so a record on the stack lives long enough; a handler must not keep the pointer.
void Send(rtl::TComponent* component, TCNFontChangeParams& params)
{
    rtl::TMessage m;
    m.Msg = CN_FONTCHANGE;
    m.LParam = reinterpret_cast<intptr_t>(&params);
    component->Dispatch(m);
}

// Containers whose owned components the broadcast visits too.
bool IsFontContainer(rtl::TComponent* c)
{
    if (dynamic_cast<vcl::TCustomPanel*>(c) || c->InheritsFromName(u"TFrame")) return true;
    auto* control = dynamic_cast<vcl::TControl*>(c);
    return control && c->InheritsFromName(u"TQvCustomControl") && control->ControlStyle().Contains(vcl::csAcceptsControls);
}

// A font of its own (not following the parent control's) that the broadcast resizes itself; the
// list view resizes its own fonts in its handler.
vcl::TFont* OwnFont(rtl::TComponent* c, bool exemptListView)
{
    auto* control = dynamic_cast<vcl::TControl*>(c);
    if (!control || control->ParentFont()) return nullptr;
    if (exemptListView && c->ClassName() == u"TQvListView") return nullptr;
    return control->Font();
}

void HandleNeeded(rtl::TComponent* c)
{
    // The cast gives null for a null component or one without a window, and both are then ignored.
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) w->HandleNeeded();
}

// Follows ownership, not the parent chain. A component with its own font is resized here and told
// its own change; the others are told the change of the owner's font or, if that has none, the
// value passed in.
void BroadcastFontChange(rtl::TComponent* control, int incSize, int sizeChanged, const TExcludeSet& exclude,
                         TCNFontChangeParams& params)
{
    if (!control) return;
    int own = sizeChanged;
    if (vcl::TFont* font = OwnFont(control, false)) own = IncSizeOnBase(*font, incSize);
    for (int i = 0; i < control->ComponentCount(); ++i) {
        rtl::TComponent* c = control->Components(i);
        // Skipping comes before the message and the descent, so an excluded container also keeps
        // this walk away from what it owns.
        if (exclude.count(c)) continue;
        int s = own;
        if (vcl::TFont* font = OwnFont(c, true)) s = IncSizeOnBase(*font, incSize);
        // Both fields are set again for each component, since the record is shared and a handler
        // or a nested walk may have changed it.
        params.SizeChanged = s;
        params.IncSize = incSize;
        Send(c, params);
        if (IsFontContainer(c)) BroadcastFontChange(c, incSize, sizeChanged, exclude, params);
    }
}

// A container with its own font gets the record twice, from its owner's loop and at the start of
// the nested call. The second pass changes nothing, because the values are set outright and not
// added to.
void BroadcastFontParams(rtl::TComponent* control, const TExcludeSet& exclude, TCNFontChangeParams& params)
{
    if (!control) return;
    if (vcl::TFont* font = OwnFont(control, false)) ApplyFontChangeParams(*font, params);
    for (int i = 0; i < control->ComponentCount(); ++i) {
        rtl::TComponent* c = control->Components(i);
        if (exclude.count(c)) continue;
        if (vcl::TFont* font = OwnFont(c, false)) ApplyFontChangeParams(*font, params);
        Send(c, params);
        if (IsFontContainer(c)) BroadcastFontParams(c, exclude, params);
    }
}

} // namespace

// Resizes one control without visiting what it owns, and leaves GlobalIncSize alone. The number is
// a step on the base size, not a size in points: 0 brings the base back.
void TQvFont::UpdateFontSize(rtl::TComponent* Control, int AbsFontSize)
{
    if (!Control) return;
    const int incSize = AbsFontSize;
    HandleNeeded(Control);
    TCNFontChangeParams params;
    params.FontSets = TCNFontChangeOptions{cnfIncSize};
    params.IncSize = incSize;
    if (vcl::TFont* font = OwnFont(Control, true)) {
        const int before = font->Size();
        qv::IncSizeOnBase(*font, incSize);
        params.SizeChanged = font->Size() - before;
    } else {
        // No font was resized here, so the change is the distance from the last form step: 3 after
        // a global step of 2 reports 1.
        params.SizeChanged = incSize - GlobalIncSize;
    }
    Send(Control, params);
}

void TQvFont::UpdateFormFontSize(rtl::TComponent* Control, int Inc, const std::vector<rtl::TComponent*>& Exclude)
{
    const int incSize = Inc;
    const TExcludeSet exclude(Exclude.begin(), Exclude.end());
    const bool isForm = dynamic_cast<vcl::TCustomForm*>(Control) != nullptr;
    try {
        HandleNeeded(Control);
        // Read before GlobalIncSize is updated at the end, since the difference from the previous
        // step is needed here.
        int sizeChanged = incSize - GlobalIncSize;
        if (isForm && vcl::Application) {
            // For a form, the application's default font and the screen fonts move as well, and
            // the default font's real change replaces the estimate.
            sizeChanged = qv::IncSizeOnBase(*vcl::Application->DefaultFont(), incSize);
            if (vcl::Screen)
                for (vcl::TFont* f : {vcl::Screen->HintFont(), vcl::Screen->IconFont(), vcl::Screen->MenuFont(), vcl::Screen->MessageFont()})
                    qv::IncSizeOnBase(*f, incSize);
        }
        TCNFontChangeParams params;
        params.FontSets = TCNFontChangeOptions{cnfIncSize};
        BroadcastFontChange(Control, incSize, sizeChanged, exclude, params);
    } catch (...) {
        // The step is recorded on failure too, because some fonts may already have it and the next
        // difference has to count from there.
        if (isForm) GlobalIncSize = incSize;
        throw;
    }
    if (isForm) GlobalIncSize = incSize;
}

// An empty name or a null Charset or Style leaves that property unchanged. OldStyle has an effect
// only together with Style, and it is kept as a pointer, so it must stay valid until the call
// returns.
void TQvFont::UpdateFormFont(rtl::TComponent* Control, const String& FontName, const uint8_t* Charset,
                             const vcl::TFontStyles* Style, const vcl::TFontStyles* OldStyle,
                             const std::vector<rtl::TComponent*>& Exclude, bool ToVclColor)
{
    TCNFontChangeParams params;
    if (ToVclColor) params.FontSets.Include(cnfToVclColor);
    if (!FontName.empty()) {
        params.FontSets.Include(cnfName);
        params.FontName = FontName;
    }
    if (Charset) {
        params.FontSets.Include(cnfCharset);
        params.FontCharset = *Charset;
    }
    if (Style) {
        params.FontSets.Include(cnfStyle);
        params.FontStyle = *Style;
        params.OldFontStyle = OldStyle;
    }
    const TExcludeSet exclude(Exclude.begin(), Exclude.end());
    // A null Control fails the cast as well, so it also reaches the application's default font and
    // all the forms on the screen.
    if (!dynamic_cast<vcl::TControl*>(Control)) {
        // Not a control (the application): its default font, then each form with what it owns.
        if (vcl::Application) ApplyFontChangeParams(*vcl::Application->DefaultFont(), params);
        if (vcl::Screen)
            for (int i = 0; i < vcl::Screen->FormCount(); ++i) BroadcastFontParams(vcl::Screen->Forms(i), exclude, params);
        return;
    }
    HandleNeeded(Control);
    auto* control = static_cast<vcl::TControl*>(Control);
    // A top-level form that follows its parent font takes it from the application's default font.
    // The walk finds no own font on such a form, so the default font is changed first.
    if (dynamic_cast<vcl::TCustomForm*>(Control) && !control->Parent() && control->ParentFont() && vcl::Application)
        ApplyFontChangeParams(*vcl::Application->DefaultFont(), params);
    BroadcastFontParams(Control, exclude, params);
}

} // namespace qv
