// Skin bindings: their options, the registry in creation order, loading a section's values.

#include "CommonLib/QvControl/skin/QvSkinClass.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/skin/SkinReader.h"
#include "CommonLib/QvControl/skin/SkinSections.h"
#include "CommonLib/QvControl/skinvalue/SkinValueText.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace qv {

namespace {

// Pre-incremented by the binding constructor, so the first binding gets 1. The counter is atomic,
// so two bindings cannot receive the same number even when created at the same time.
std::atomic<uint32_t> g_createOrder{0};

// The registry: bindings ordered by their creation numbers.
class TSkinClassRegistry : public TPointerQuick {
public:
    // Compares with < and > instead of subtracting, because the numbers are unsigned: 3 against 5
    // must give -1, while 3 - 5 would wrap to a huge value. The key is set once at construction,
    // so an entry's place relative to the others does not change while it is registered.
    int CompareItem(PBaseQuickListItem Item, void* const* PObj, void* const*) override
    {
        const uint32_t a = static_cast<TQvSkinClass*>(Item->Obj)->CreateOrder();
        const uint32_t b = static_cast<TQvSkinClass*>(*PObj)->CreateOrder();
        return a < b ? -1 : a > b ? 1 : 0;
    }
};
// Null before InitSkinClassRegistry and after FreeSkinClassRegistry; code that uses it has to test
// for that, since bindings can exist outside this span.
TSkinClassRegistry* g_registry = nullptr;

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Puts a component's state back as it was, flag by flag.
void RestoreState(rtl::TComponent* c, rtl::TComponentState saved)
{
    // Relies on the flag values from csLoading to csDesignInstance being contiguous. Flags are set
    // as well as cleared, so a state change made between saving and restoring is undone too.
    for (int f = rtl::csLoading; f <= rtl::csDesignInstance; ++f) {
        const auto flag = rtl::TComponentStateFlag(f);
        if (saved.Contains(flag)) c->IncludeState(flag);
        else c->ExcludeState(flag);
    }
}

} // namespace

void InitSkinClassRegistry()
{
    if (!g_registry) g_registry = new TSkinClassRegistry();
}

void FreeSkinClassRegistry()
{
    delete g_registry;
    g_registry = nullptr;
}

// Returns a copy of the pointers, so a caller can walk it while bindings register or unregister.
// The copy does not keep the bindings alive: a pointer in it is stale once its binding is
// destroyed.
std::vector<TQvSkinClass*> RegisteredSkinClasses()
{
    std::vector<TQvSkinClass*> out;
    if (!g_registry) return out;
    for (int i = 0; i < g_registry->Count(); ++i) out.push_back(static_cast<TQvSkinClass*>(g_registry->Get(i)));
    return out;
}

// [SECTION] TQvSkinClassDraw -------------------------------------------------------------------------
TQvSkinClassDraw::TQvSkinClassDraw(TQvSkinClass* owner) : FOwner(owner) {}

void TQvSkinClassDraw::DescribeClass(rtl::TClassBuilder<TQvSkinClassDraw>& c)
{
    c.Property(u"DrawAlpha", &TQvSkinClassDraw::DrawAlpha, &TQvSkinClassDraw::SetDrawAlpha).Default(255);
    c.Property(u"DrawScale", &TQvSkinClassDraw::DrawScale, &TQvSkinClassDraw::SetDrawScale).Default(100);
    c.Property(u"DrawBkgBlur", &TQvSkinClassDraw::DrawBkgBlur, &TQvSkinClassDraw::SetDrawBkgBlur).Default(0);
    c.Property(u"DrawBlur", &TQvSkinClassDraw::DrawBlur, &TQvSkinClassDraw::SetDrawBlur).Default(0);
    c.Property(u"DrawGray", &TQvSkinClassDraw::DrawGray, &TQvSkinClassDraw::SetDrawGray).Default(false);
    c.Property(u"SmoothFilter", &TQvSkinClassDraw::SmoothFilter, &TQvSkinClassDraw::SetSmoothFilter)
        .Default(TPngSmoothFilter::psfFastSmooth);
    c.Property(u"MergeBkg", &TQvSkinClassDraw::MergeBkg, &TQvSkinClassDraw::SetMergeBkg).Default(false);
}

// Opacity, scale and background blur (0 to 2) are kept by the owning binding, and an object
// without an owner answers with their neutral values. Only the blur is stored here.
int TQvSkinClassDraw::GetDrawValue(int index) const
{
    switch (index) {
    case 0: return FOwner ? FOwner->DrawAlpha() : 255;
    case 1: return FOwner ? FOwner->DrawScale() : 100;
    case 2: return FOwner ? FOwner->DrawBkgBlur() : 0;
    default: return FDrawBlur;
    }
}

// With an owner, the binding does the clamping, storing and notifying. A standalone object can
// hold only index 3, so the other indexes are dropped without notice.
void TQvSkinClassDraw::SetDrawValue(int index, int value)
{
    if (FOwner) {
        FOwner->SetDrawValue(index, value);
    } else if (index == 3) {
        value = Clamp(value, 0, 100);
        if (value == FDrawBlur) return;
        FDrawBlur = value;
        changed(this);
    }
}

// The listener runs before the repaint request, so what it adjusts is already in place when the
// control paints. A binding whose component is not a visual control gets only the event.
void TQvSkinClassDraw::changed(rtl::TObject* sender)
{
    if (OnChanged) OnChanged(sender);
    if (FOwner)
        if (auto* control = dynamic_cast<vcl::TControl*>(FOwner->Component())) control->Invalidate();
}

void TQvSkinClassDraw::SetDrawGray(bool v)
{
    if (v == FDrawGray) return;
    FDrawGray = v;
    changed(this);
}

void TQvSkinClassDraw::SetMergeBkg(bool v)
{
    if (v == FMergeBkg) return;
    FMergeBkg = v;
    changed(this);
}

void TQvSkinClassDraw::SetSmoothFilter(TPngSmoothFilter v)
{
    if (v == FSmoothFilter) return;
    FSmoothFilter = v;
    changed(this);
}

// A nil source resets each option to its default through the same setters, so listeners hear of
// it. Setters that find their value unchanged stay silent.
void TQvSkinClassDraw::Assign(rtl::TPersistent* Source)
{
    auto* other = dynamic_cast<TQvSkinClassDraw*>(Source);
    if (!Source || other) {
        // In this order: background blur, blur, opacity, gray, scale, smoothing, merging.
        SetDrawBkgBlur(other ? other->DrawBkgBlur() : 0);
        SetDrawBlur(other ? other->DrawBlur() : 0);
        SetDrawAlpha(other ? other->DrawAlpha() : 255);
        SetDrawGray(other ? other->DrawGray() : false);
        SetDrawScale(other ? other->DrawScale() : 100);
        SetSmoothFilter(other ? other->SmoothFilter() : TPngSmoothFilter::psfFastSmooth);
        SetMergeBkg(other ? other->MergeBkg() : false);
        return;
    }
    TPersistent::Assign(Source);
}

// These values must match the defaults declared in DescribeClass and those that Assign uses for
// nil; change all three together.
bool TQvSkinClassDraw::Empty() const
{
    return DrawBkgBlur() == 0 && DrawBlur() == 0 && DrawAlpha() == 255 && !DrawGray() && DrawScale() == 100 &&
           SmoothFilter() == TPngSmoothFilter::psfFastSmooth && !MergeBkg();
}

bool TQvSkinClassDraw::Equals(const rtl::TObject* CmpTo) const
{
    const auto* o = dynamic_cast<const TQvSkinClassDraw*>(CmpTo);
    if (!o) return false;
    return o == this || (DrawBkgBlur() == o->DrawBkgBlur() && DrawBlur() == o->DrawBlur() && DrawAlpha() == o->DrawAlpha() &&
                         DrawGray() == o->DrawGray() && DrawScale() == o->DrawScale() &&
                         SmoothFilter() == o->SmoothFilter() && MergeBkg() == o->MergeBkg());
}

// [SECTION] TQvSkinClass ---------------------------------------------------------------------------------
TQvSkinClass::TQvSkinClass(rtl::TPersistent* AOwner, rtl::TComponent* Component, TQvSkinClass* Parent)
    : FCurrentValues(new TStringListEx()),
      FIgnoreValues(new TStringValueList()),
      FSkinValues(new TStringListEx()),
      FCreateOrder(++g_createOrder),
      FDraw(new TQvSkinClassDraw(this)),
      FOwner(AOwner),
      FComponent(Component ? Component : dynamic_cast<rtl::TComponent*>(AOwner)),
      FChild(new TPointerQuick())
{
    // Hooked up here so that direct edits of the list, not just SetIgnoreValues, reach OnChange.
    FIgnoreValues->OnChange = rtl::Bind<&TQvSkinClass::ignoreValuesChanged>(this);
    if (Parent) Parent->addChild(this);
}

TQvSkinClass::~TQvSkinClass()
{
    // Leave the registry and the tree first, while the fields are whole.
    if (FQvSkinClassListIndex >= 0 && g_registry) g_registry->Remove(this);
    FQvSkinClassListIndex = -1;
    // Children are detached, not deleted. Clearing their parent pointer keeps their own
    // destructors from calling removeChild on a destroyed object; the test spares a child that has
    // since been given another parent.
    for (int i = 0; i < FChild->Count(); ++i) {
        auto* child = static_cast<TQvSkinClass*>(FChild->Get(i));
        if (child->FParent == this) child->FParent = nullptr;
    }
    FChild->Clear();
    if (FParent) FParent->removeChild(this);
    FOwner = nullptr;
    FComponent = nullptr;
    delete FCurrentValues;
    delete FIgnoreValues;
    delete FSkinValues;
    delete FChild;
    FreeDrawBuffer();
    // FreeDrawBuffer does not release the blurred background, so it needs its own call.
    SetDrawBufferBkgBlur(nullptr);
    delete FDraw;
}

void TQvSkinClass::DescribeClass(rtl::TClassBuilder<TQvSkinClass>& c)
{
    c.Property(u"IgnoreValues", &TQvSkinClass::IgnoreValues, &TQvSkinClass::SetIgnoreValues)
        .Stored([](TQvSkinClass& s) { return s.IgnoreValues()->Count() > 0; });
    // SkinValues and CurrentValues have setters that do nothing and are not stored: they can be
    // inspected as properties, but assigning to them has no effect.
    c.Property(u"SkinValues", &TQvSkinClass::SkinValues, [](TQvSkinClass&, rtl::TStringList*) {}).Stored(false);
    c.Property(u"CurrentValues", [](TQvSkinClass& s) { return s.CurrentValues(); }, [](TQvSkinClass&, rtl::TStringList*) {})
        .Stored(false);
    c.Property(u"ClearOwnerPic", &TQvSkinClass::ClearOwnerPic, &TQvSkinClass::SetClearOwnerPic).Default(false).Stored(false);
    c.Property(u"ForceUseSkinPic", &TQvSkinClass::ForceUseSkinPic, &TQvSkinClass::SetForceUseSkinPic).Default(false).Stored(false);
    c.Property(u"Draw", &TQvSkinClass::Draw, &TQvSkinClass::SetDraw);
    // An owner that implements ISkinBindingOwner may decide whether the name is stored; if it
    // gives no answer, any non-empty name is.
    c.Property(u"SkinClass", &TQvSkinClass::SkinClass, &TQvSkinClass::SetSkinClass).Stored([](TQvSkinClass& s) {
        if (auto* owner = dynamic_cast<ISkinBindingOwner*>(s.Owner()))
            if (auto stored = owner->SkinClassStored()) return *stored;
        return !s.SkinClass().empty();
    });
}

// True while the component is being streamed or updated. LoadSkinValue sets csUpdating itself, so
// a class name that a skin line assigns to a binding of the same component is recorded without
// starting a nested load.
bool TQvSkinClass::busy() const
{
    if (!FComponent) return false;
    const rtl::TComponentState s = FComponent->ComponentState();
    return s.Contains(rtl::csLoading) || s.Contains(rtl::csReading) || s.Contains(rtl::csUpdating);
}

bool TQvSkinClass::designing() const { return FComponent && FComponent->ComponentState().Contains(rtl::csDesigning); }

// Only notifies. A changed ignore list takes effect at the next load; values already applied stay.
void TQvSkinClass::ignoreValuesChanged(rtl::TObject*)
{
    if (OnChange) OnChange(this);
}

void TQvSkinClass::addChild(TQvSkinClass* child)
{
    child->FParent = this;
    FChild->Add(child);
}

void TQvSkinClass::removeChild(TQvSkinClass* child)
{
    FChild->Remove(child);
    if (child->FParent == this) child->FParent = nullptr;
}

// An explicitly set class name wins over the owner's real one. It selects the section in
// LoadSkinValue, so an owner can use the skin entries of another class.
String TQvSkinClass::OwnerClassName() const
{
    if (!FOwnerClassName.empty()) return FOwnerClassName;
    return FOwner ? FOwner->ClassName() : String();
}

void TQvSkinClass::SetSkinClass(const String& Value)
{
    // Names compare without regard to case, so changing "button" to "Button" keeps the old
    // spelling and reloads nothing. The event is still raised while the component is reading, or
    // when there is none.
    if (rtl::SameText(Value, FSkinClass)) {
        if (OnChange && (!FComponent || FComponent->ComponentState().Contains(rtl::csReading))) OnChange(this);
        return;
    }
    FSkinClass = Value;
    if (!Value.empty()) {
        // Only bindings with a name are registered. The stored index serves here as a "registered"
        // mark, with -1 for no; removal goes by pointer.
        if (FQvSkinClassListIndex < 0 && g_registry) FQvSkinClassListIndex = g_registry->Add(this);
    } else if (FQvSkinClassListIndex >= 0) {
        if (g_registry) g_registry->Remove(this);
        FQvSkinClassListIndex = -1;
    }
    // Loads before notifying, so OnChange handlers see the new values. A failed load is only
    // reported and does not hold back the event. An empty name also comes through here, which
    // clears SkinValues and reloads the children.
    if (!busy()) LoadSkinValueReported(true);
    if (OnChange) OnChange(this);
}

void TQvSkinClass::SetIgnoreValues(rtl::TStringList* Value)
{
    if (Value) FIgnoreValues->Assign(Value);
    else FIgnoreValues->Clear();
}

void TQvSkinClass::SetClearOwnerPic(bool Value)
{
    if (Value == FClearOwnerPic) return;
    FClearOwnerPic = Value;
    // Passing false empties every stored picture reached, including those that did not come from a
    // skin. Switching the option off again does not bring them back.
    if (Value && FOwner) ClearStoredPictures(FOwner, false);
}

void TQvSkinClass::SetForceUseSkinPic(bool Value)
{
    if (Value == FForceUseSkinPic) return;
    FForceUseSkinPic = Value;
    if (Value && !busy()) LoadSkinValueReported(true);
}

void TQvSkinClass::SetDraw(TQvSkinClassDraw* Value) { FDraw->Assign(Value); }

// Clamps first and then compares, so an out-of-range value that lands on the current one causes no
// change event: an opacity of 300 on top of 255 does nothing. Each accepted change ends in the
// common notification at the bottom.
void TQvSkinClass::SetDrawValue(int index, int value)
{
    switch (index) {
    case 0:
        value = Clamp(value, 0, 255);
        if (value == FDrawAlpha) return;
        FDrawAlpha = value;
        break;
    case 1: {
        value = Clamp(value, 1, 2000);
        if (value == FDrawScale) return;
        const int old = FDrawScale;
        FDrawScale = value;
        auto* control = dynamic_cast<vcl::TWinControl*>(FComponent);
        if (!control) break;
        // The unscaled size is taken only when leaving 100, so later steps do not compound. A 200
        // by 50 control becomes 300 by 75 at 150, then 400 by 100 at 200, not 600 by 150.
        if (old == 100) {
            FDrawScale_OrgWidth = control->Width();
            FDrawScale_OrgHeight = control->Height();
        }
        // Scaling up resizes the control; drawing smaller leaves its size (the content shrinks).
        const int factor = old > 100 && value < 100 ? 100 : value;
        // Going from 100 to 50 gives factor 50 and leaves the size alone. Going from 150 to 50
        // gives factor 100, so the control first returns to its unscaled size and only the content
        // shrinks.
        if (factor < 100) break;
        const int w = factor == 100 ? FDrawScale_OrgWidth : win::MulDiv(FDrawScale_OrgWidth, factor, 100);
        const int h = factor == 100 ? FDrawScale_OrgHeight : win::MulDiv(FDrawScale_OrgHeight, factor, 100);
        // Alignment is held off while the object's size and the window's size are set separately;
        // otherwise a realign between the two could work with sizes that disagree. Dropping
        // csAlignmentNeeded leaves the explicit Realign at the end to do the work once.
        control->DisableAlign();
        control->IncludeControlState(vcl::csAligning);
        control->SetSizeQuietly(w, h);
        // Tested first because asking for Handle would create the window in the VCL; a control
        // without one just keeps the new size.
        if (control->HandleAllocated())
            win::SetWindowPos(control->Handle(), nullptr, 0, 0, w, h,
                              win::SWP_NOSENDCHANGING | win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOMOVE);
        control->ExcludeControlState(vcl::csAligning);
        control->ExcludeControlState(vcl::csAlignmentNeeded);
        control->EnableAlign();
        control->Realign();
        break;
    }
    case 2:
        value = Clamp(value, 0, 100);
        if (value == FDrawBkgBlur) return;
        FDrawBkgBlur = value;
        // The same reset of tick and rectangle as in FreeDrawBuffer, because a background prepared
        // with the old blur no longer fits.
        SetDrawBufferBkgTk(0);
        FDrawBufferRect = win::RECT{};
        break;
    case 3:
        value = Clamp(value, 0, 100);
        // Written straight into the Draw object, where GetDrawValue reads it. Calling its setter
        // instead would come back to this method.
        if (value == FDraw->FDrawBlur) return;
        FDraw->FDrawBlur = value;
        break;
    default: return;
    }
    FDraw->changed(this);
}

// Takes ownership of the picture and frees the previous one. The equality test matters: without
// it, passing the current picture again would free the one being kept.
void TQvSkinClass::SetDrawBufferBkgBlur(TPngImage* v)
{
    if (v == FDrawBufferBkgBlur) return;
    if (FDrawBufferBkgBlur) FDrawBufferBkgBlur->Free();
    FDrawBufferBkgBlur = v;
}

void TQvSkinClass::Assign(rtl::TPersistent* Source)
{
    if (!Source) {
        FIgnoreValues->Clear();
        SetSkinClass(u"");
        FDraw->Assign(nullptr);
        return;
    }
    if (auto* other = dynamic_cast<TQvSkinClass*>(Source)) {
        if (other == this) return;
        bool sameIgnore = FIgnoreValues->Count() == other->FIgnoreValues->Count();
        for (int i = 0; sameIgnore && i < FIgnoreValues->Count(); ++i)
            sameIgnore = FIgnoreValues->Strings(i) == other->FIgnoreValues->Strings(i);
        // The class name comes last in this branch because setting it may load the skin section,
        // and that load must already see the new ignore list. Comparing first avoids a needless
        // change event.
        if (!sameIgnore) FIgnoreValues->Assign(other->FIgnoreValues);
        if (!FDraw->Equals(other->FDraw)) FDraw->Assign(other->FDraw);
        SetSkinClass(other->SkinClass());
        return;
    }
    TPersistent::Assign(Source);
}

// Class names compare without case, but ignore entries must match exactly and in the same order.
// Draw options do not count here, although Empty does consider them.
bool TQvSkinClass::Equals(const TQvSkinClass* CmpTo) const
{
    if (CmpTo == this) return true;
    if (!CmpTo || !rtl::SameText(FSkinClass, CmpTo->FSkinClass)) return false;
    if (FIgnoreValues->Count() != CmpTo->FIgnoreValues->Count()) return false;
    for (int i = 0; i < FIgnoreValues->Count(); ++i)
        if (FIgnoreValues->Strings(i) != CmpTo->FIgnoreValues->Strings(i)) return false;
    return true;
}

bool TQvSkinClass::Empty() const { return FSkinClass.empty() && FIgnoreValues->Count() == 0 && FDraw->Empty(); }

// Owns the picture, and passing nullptr drops it. Handing in the current picture keeps it and
// updates only the key, so picture and key are replaced together.
void TQvSkinClass::SetDrawBufferScaled(TPngImage* v, const TScaledKey& key)
{
    if (FDrawBufferScaled && FDrawBufferScaled != v) FDrawBufferScaled->Free();
    FDrawBufferScaled = v;
    FDrawBufferScaledKey = key;
}

void TQvSkinClass::SetDrawBufferComposed(TPngImage* v, const TComposedKey& key)
{
    if (FDrawBufferComposed && FDrawBufferComposed != v) FDrawBufferComposed->Free();
    FDrawBufferComposed = v;
    FDrawBufferComposedKey = key;
}

void TQvSkinClass::CreateDrawBuffer()
{
    // An existing buffer is kept. Otherwise both buffers start at 0 by 0 with premultiplied alpha,
    // and a background left from before is freed first so it does not leak.
    if (FDrawBuffer) return;
    constexpr unsigned RgbAlpha = 6; // the PNG colour type of 8-bit RGBA
    FDrawBuffer = TPngImage::CreateBlank(RgbAlpha, 8, 0, 0);
    FDrawBuffer->AlphaMode = TPngAlphaMode::pamPremultiplied;
    if (FDrawBufferBkg) FDrawBufferBkg->Free();
    FDrawBufferBkg = TPngImage::CreateBlank(RgbAlpha, 8, 0, 0);
    FDrawBufferBkg->AlphaMode = TPngAlphaMode::pamPremultiplied;
}

void TQvSkinClass::FreeDrawBuffer()
{
    FDrawBufferTk = 0;
    FDrawBufferBkgTk = 0;
    FDrawBufferRect = win::RECT{};
    if (FDrawBuffer) FDrawBuffer->Free();
    FDrawBuffer = nullptr;
    // The generation counters go up instead of back to zero, so a number noted before the release
    // does not match the buffers created afterwards.
    ++FDrawBufferGen;
    ++FDrawBufferBkgGen;
    SetDrawBufferScaled(nullptr, TScaledKey{});
    SetDrawBufferComposed(nullptr, TComposedKey{});
    if (FDrawBufferBkg) FDrawBufferBkg->Free();
    FDrawBufferBkg = nullptr;
}

// The returned list belongs to the binding and is refilled on each call, so callers should copy
// what they want to keep.
rtl::TStringList* TQvSkinClass::CurrentValues()
{
    FCurrentValues->Clear();
    // Writing the owner's properties may reach this getter again through the owner's own binding.
    // The flag ends that recursion; the inner call returns the list empty and the outer one fills
    // it afterwards.
    if (FInnerGetCurValues || !FOwner) return FCurrentValues;
    FInnerGetCurValues = true;
    try {
        vcl::TFormObject o;
        o.ClassName = OwnerClassName();
        // The name falls back from the skin class to the component's name, then to the owner's
        // class name without its first letter: TQvFont gives QvFont. The min keeps substr in range
        // for an empty class name.
        if (!FSkinClass.empty()) o.Name = FSkinClass;
        else if (FComponent) o.Name = FComponent->Name();
        else o.Name = FOwner->ClassName().substr(std::min<size_t>(1, FOwner->ClassName().size()));
        o.Properties = TSkinWriter::WriteProperties(FOwner, FComponent ? FComponent->Owner() : nullptr);
        FCurrentValues->SetText(SkinBinaryToValueText(o));
    } catch (...) {
        // Without this reset, one failed write would make every later call return an empty list.
        FInnerGetCurValues = false;
        throw;
    }
    FInnerGetCurValues = false;
    return FCurrentValues;
}

void TQvSkinClass::ClearStoredPictures(rtl::TObject* Obj, bool KeepNonSkin)
{
    if (!Obj) return;
    for (const rtl::TPropInfo* p : Obj->ClassInfo()->Properties()) {
        // Unstored properties are skipped, so the walk does not enter objects the owner would not
        // save.
        if (p->Kind() != rtl::tkClass || !rtl::IsStoredProp(Obj, p)) continue;
        rtl::TObject* value = rtl::GetObjectProp(Obj, p);
        if (!value) continue;
        // The order of the casts matters: pictures, collections and components are persistent
        // objects too, and the general branch at the end would otherwise catch them.
        if (auto* picture = dynamic_cast<vcl::TPicture*>(value)) {
            if (!KeepNonSkin || IsSkinPicture(picture)) picture->SetGraphic(nullptr);
        } else if (auto* collection = dynamic_cast<rtl::TCollection*>(value)) {
            for (int i = 0; i < collection->Count(); ++i) ClearStoredPictures(collection->Items(i), KeepNonSkin);
        } else if (auto* component = dynamic_cast<rtl::TComponent*>(value)) {
            // Descends only into components that Obj owns. A property that merely refers to
            // another component, such as a linked control, must not have that component's pictures
            // cleared.
            if (component->Owner() == Obj) ClearStoredPictures(component, KeepNonSkin);
        } else if (dynamic_cast<rtl::TPersistent*>(value)) {
            ClearStoredPictures(value, KeepNonSkin);
        }
    }
}

// For callers such as property setters that must not fail because of a bad skin value. Both
// exception families are turned into a debug message and a false result; LoadSkinValue itself
// throws.
bool TQvSkinClass::LoadSkinValueReported(bool UpdateChild)
{
    String message;
    try {
        LoadSkinValue(UpdateChild);
        return true;
    } catch (const rtl::Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = rtl::Utf8ToString(e.what());
    }
    const String who = FComponent && !FComponent->Name().empty() ? FComponent->Name() + u"." : String();
    rtl::OutputDebugString(u"Skin class " + who + FSkinClass + u", line " + FLastFailedLine + u": " + message);
    return false;
}

void TQvSkinClass::LoadSkinValue(bool UpdateChild)
{
    FSkinValues->Clear();
    FLastFailedLine.clear();
    std::exception_ptr failure;
    // Without an owner, a class name or a matching section, nothing is applied here, but the
    // children are still reloaded below.
    if (FOwner && !FSkinClass.empty() && CopySkinSection(OwnerClassName(), FSkinClass, *FSkinValues)) {
        const rtl::TComponentState saved = FComponent ? FComponent->ComponentState() : rtl::TComponentState{};
        auto* font = dynamic_cast<ISkinBindingOwner*>(FOwner);
        // Must be paired with EndSkinValues. That is why exceptions from the lines are caught and
        // kept, not allowed to leave this block directly.
        if (font) font->BeginSkinValues();
        try {
            // At design time, pictures from the previous skin are removed first, so one that the
            // new section does not set is not left behind. Other pictures stay.
            if (designing()) ClearStoredPictures(FOwner, true);
            TSkinReader reader(this);
            if (FComponent) FComponent->IncludeState(rtl::csUpdating);
            for (int i = 0; i < FSkinValues->Count(); ++i) {
                const String line = FSkinValues->Strings(i);
                // Noted before the line is handled, so after an exception it names the culprit. It
                // is cleared once all lines have gone through.
                FLastFailedLine = line;
                // Splits at the first equals sign only: "Font.Name=A=B" gives the path "Font.Name"
                // and the value "A=B". A line without one is all path with an empty value.
                const size_t eq = line.find(u'=');
                const String path = eq == String::npos ? line : line.substr(0, eq);
                // These entries describe the section itself and are not properties of the owner,
                // so the reader must not try to set them.
                if (rtl::SameText(path, u"class") || rtl::SameText(path, u"parent") || rtl::SameText(path, u"SkinRcc")) continue;
                if (FIgnoreValues->IndexOfName(path) >= 0) continue;
                reader.SetLine(path, eq == String::npos ? String() : line.substr(eq + 1));
                reader.ReadProperty(FOwner);
            }
            FLastFailedLine.clear();
        } catch (...) {
            // The first bad line ends this binding's own load: values set before it remain and
            // later lines are not tried. Holding the exception lets the state restore,
            // EndSkinValues and the child reload run first.
            failure = std::current_exception();
        }
        if (FComponent) RestoreState(FComponent, saved);
        if (font) font->EndSkinValues();
    }
    if (UpdateChild) {
        // Children reload also when this binding failed; the first failure goes on afterwards.
        for (int i = 0; i < FChild->Count(); ++i) {
            try {
                static_cast<TQvSkinClass*>(FChild->Get(i))->LoadSkinValue(true);
            } catch (...) {
                // Keeps only the earliest failure, so an error in this binding's own lines takes
                // precedence over one in a child, and the remaining children are still loaded.
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace qv
