#pragma once
// TQvSkinClass: the binding of one object (a skinned control, a form part, a skin font) to a
// named skin section, the skin class. Setting SkinClass ("btn_close") copies the section's lines
// with the lines it inherits and applies them to the owner through the skin value reader; the
// binding also carries the owner's drawing options (opacity, scale, background blur) and the draw
// buffers of buffered painting, keeps a tree of bindings (a control's binding is the parent of
// its font's), and is listed in a process-wide registry so that a change of skin re-applies every
// binding in creation order.
//
// TQvSkinClassDraw: the published drawing options of a binding (its Draw property).

#include "CommonLib/QvControl/lists/TPointerQuick.h"
#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "CommonLib/QvControl/png/PngTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Event.h"
#include "platform/win/base/WinTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

using rtl::String;
class TPngImage;
class TQvSkinClass;

// What a bound object may add to the binding's work; a skin font implements it (one change
// notification for a whole section, its own rule for storing its binding).
class ISkinBindingOwner {
public:
    virtual ~ISkinBindingOwner() = default;
    virtual void BeginSkinValues() {}
    virtual void EndSkinValues() {}
    // Whether the binding's SkinClass is written into form files; nullopt: the binding decides.
    virtual std::optional<bool> SkinClassStored() const { return std::nullopt; }
};

class TQvSkinClassDraw : public rtl::TPersistent {
    RTL_CLASS(TQvSkinClassDraw, rtl::TPersistent)
public:
    explicit TQvSkinClassDraw(TQvSkinClass* owner = nullptr);
    static void DescribeClass(rtl::TClassBuilder<TQvSkinClassDraw>& c);

    void Assign(rtl::TPersistent* Source) override;
    bool Empty() const;
    bool Equals(const rtl::TObject* CmpTo) const;

    // Indexes 0..2 live in the owner binding; 3 (DrawBlur) here. Without an owner the first
    // three read their defaults and writes are dropped.
    int GetDrawValue(int index) const;
    void SetDrawValue(int index, int value);
    int DrawAlpha() const { return GetDrawValue(0); }
    void SetDrawAlpha(int v) { SetDrawValue(0, v); }
    int DrawScale() const { return GetDrawValue(1); }
    void SetDrawScale(int v) { SetDrawValue(1, v); }
    int DrawBkgBlur() const { return GetDrawValue(2); }
    void SetDrawBkgBlur(int v) { SetDrawValue(2, v); }
    int DrawBlur() const { return FDrawBlur; }
    void SetDrawBlur(int v) { SetDrawValue(3, v); }
    bool DrawGray() const { return FDrawGray; }
    void SetDrawGray(bool v);
    bool MergeBkg() const { return FMergeBkg; }
    void SetMergeBkg(bool v);
    TPngSmoothFilter SmoothFilter() const { return FSmoothFilter; }
    void SetSmoothFilter(TPngSmoothFilter v);

    TQvSkinClass* Owner() const { return FOwner; }
    rtl::TNotifyEvent OnChanged;

private:
    friend class TQvSkinClass;
    void changed(rtl::TObject* sender);

    TQvSkinClass* FOwner = nullptr;
    bool FDrawGray = false;
    bool FMergeBkg = false;
    TPngSmoothFilter FSmoothFilter = TPngSmoothFilter::psfFastSmooth;
    int FDrawBlur = 0;
};

class TQvSkinClass : public rtl::TPersistent {
    RTL_CLASS(TQvSkinClass, rtl::TPersistent)
public:
    // Component: the component whose state (loading, designing) governs the binding; nil takes
    // the owner when that is a component. Parent: the binding this one is a child of, or nil.
    TQvSkinClass(rtl::TPersistent* AOwner, rtl::TComponent* Component = nullptr, TQvSkinClass* Parent = nullptr);
    ~TQvSkinClass() override;
    static void DescribeClass(rtl::TClassBuilder<TQvSkinClass>& c);

    void Assign(rtl::TPersistent* Source) override;
    bool Equals(const TQvSkinClass* CmpTo) const;
    bool Empty() const;

    // Copies the section's lines (with what it inherits) into SkinValues and applies them to the
    // owner; with UpdateChild the child bindings reload too, also when a line failed (the failure
    // then goes on to the caller, with the component's state and the font's update restored).
    void LoadSkinValue(bool UpdateChild);
    // LoadSkinValue for callers that must go on after a bad skin line (the setters, a control's
    // Loaded, a change of skin): a failure is written as one debug line (binding, line, message)
    // and answered false.
    bool LoadSkinValueReported(bool UpdateChild);
    // The line that failed in the last LoadSkinValue of this binding; empty when none did.
    const String& LastFailedLine() const { return FLastFailedLine; }

    void CreateDrawBuffer();
    void FreeDrawBuffer();
    // Empties the stored pictures of Obj's published properties (with KeepNonSkin only the skin's
    // own QVG pictures), searching nested persistents, owned components and collection items.
    static void ClearStoredPictures(rtl::TObject* Obj, bool KeepNonSkin);

    // --- Published.
    const String& SkinClass() const { return FSkinClass; }
    void SetSkinClass(const String& Value);
    rtl::TStringList* IgnoreValues() const { return FIgnoreValues; }
    void SetIgnoreValues(rtl::TStringList* Value);
    rtl::TStringList* SkinValues() const { return FSkinValues; }
    // Builds the owner's stored properties as skin lines.
    rtl::TStringList* CurrentValues();
    bool ClearOwnerPic() const { return FClearOwnerPic; }
    void SetClearOwnerPic(bool Value);
    bool ForceUseSkinPic() const { return FForceUseSkinPic; }
    void SetForceUseSkinPic(bool Value);
    TQvSkinClassDraw* Draw() const { return FDraw; }
    void SetDraw(TQvSkinClassDraw* Value);

    // --- Public.
    rtl::TPersistent* Owner() const { return FOwner; }
    rtl::TComponent* Component() const { return FComponent; }
    TQvSkinClass* Parent() const { return FParent; }
    String OwnerClassName() const;
    void SetOwnerClassName(const String& Value) { FOwnerClassName = Value; }
    uint32_t CreateOrder() const { return FCreateOrder; }
    int DrawAlpha() const { return FDrawAlpha; }
    void SetDrawAlpha(int v) { SetDrawValue(0, v); }
    int DrawScale() const { return FDrawScale; }
    void SetDrawScale(int v) { SetDrawValue(1, v); }
    int DrawBkgBlur() const { return FDrawBkgBlur; }
    void SetDrawBkgBlur(int v) { SetDrawValue(2, v); }
    // The indexed setter of DrawAlpha, DrawScale, DrawBkgBlur and the options' DrawBlur.
    void SetDrawValue(int index, int value);

    // The draw buffers of buffered painting and their stamps (0: stale).
    uint32_t DrawBufferTk() const { return FDrawBufferTk; }
    void SetDrawBufferTk(uint32_t v)
    {
        FDrawBufferTk = v;
        ++FDrawBufferGen;
    }
    // Counts the draw buffer's changes of stamp: a picture made from the buffer is valid while
    // this stays (stamps are tick counts, and a redraw may keep the same one).
    uint32_t DrawBufferGen() const { return FDrawBufferGen; }
    uint32_t DrawBufferBkgTk() const { return FDrawBufferBkgTk; }
    void SetDrawBufferBkgTk(uint32_t v)
    {
        FDrawBufferBkgTk = v;
        ++FDrawBufferBkgGen;
    }
    // Counts the background cache's changes of stamp, as DrawBufferGen the draw buffer's.
    uint32_t DrawBufferBkgGen() const { return FDrawBufferBkgGen; }
    TPngImage* DrawBuffer() const { return FDrawBuffer; }
    TPngImage* DrawBufferBkg() const { return FDrawBufferBkg; }
    TPngImage* DrawBufferBkgBlur() const { return FDrawBufferBkgBlur; }
    void SetDrawBufferBkgBlur(TPngImage* v);
    // The draw buffer drawn at another size, and what it was made from (the painting keeps it).
    struct TScaledKey {
        uint32_t gen = 0;
        int w = 0, h = 0, toW = 0, toH = 0, filter = 0;
        bool operator==(const TScaledKey&) const = default;
    };
    // Whether the draw buffer holds one pixel value all over an area (the painting looks once per
    // change of stamp and keeps the answer): valid while the key stays.
    struct TUniformKey {
        uint32_t gen = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const TUniformKey&) const = default;
    };
    struct TUniform {
        TUniformKey key;
        bool known = false, uniform = false;
        uint32_t value = 0;
    };
    TUniform& DrawBufferUniform() { return FDrawBufferUniform; }
    TPngImage* DrawBufferScaled() const { return FDrawBufferScaled; }
    void SetDrawBufferScaled(TPngImage* v, const TScaledKey& key);
    const TScaledKey& DrawBufferScaledKey() const { return FDrawBufferScaledKey; }
    // The whole picture that the cached painting last put on a window (the draw buffer over its
    // cached background), and what it was made from (the painting keeps it).
    struct TComposedKey {
        uint32_t gen = 0, bkgGen = 0;
        int w = 0, h = 0, alpha = 0, scale = 0, look = 0;
        bool operator==(const TComposedKey&) const = default;
    };
    TPngImage* DrawBufferComposed() const { return FDrawBufferComposed; }
    void SetDrawBufferComposed(TPngImage* v, const TComposedKey& key);
    const TComposedKey& DrawBufferComposedKey() const { return FDrawBufferComposedKey; }
    const win::RECT& DrawBufferRect() const { return FDrawBufferRect; }
    void SetDrawBufferRect(const win::RECT& r) { FDrawBufferRect = r; }
    bool DrawParentBg() const { return FDrawParentBg; }
    void SetDrawParentBg(bool v) { FDrawParentBg = v; }
    int DrawScaleOrgWidth() const { return FDrawScale_OrgWidth; }
    int DrawScaleOrgHeight() const { return FDrawScale_OrgHeight; }
    bool InRegistry() const { return FQvSkinClassListIndex >= 0; }
    int ChildCount() const { return FChild->Count(); }
    TQvSkinClass* Child(int index) const { return static_cast<TQvSkinClass*>(FChild->Get(index)); }

    rtl::TNotifyEvent OnChange;
    bool DrawParentBg_Custom = false;
    int DrawParentBg_Deep = 1;

private:
    friend class TQvSkinClassDraw;
    bool busy() const; // the component is being loaded, read or updated
    bool designing() const;
    void ignoreValuesChanged(rtl::TObject* sender);
    void addChild(TQvSkinClass* child);
    void removeChild(TQvSkinClass* child);

    String FSkinClass;
    rtl::TStringList* FCurrentValues;
    TStringValueList* FIgnoreValues;
    rtl::TStringList* FSkinValues;
    uint32_t FCreateOrder;
    String FOwnerClassName;
    bool FClearOwnerPic = false;
    bool FForceUseSkinPic = false;
    int FDrawAlpha = 255;
    int FDrawScale = 100;
    int FDrawBkgBlur = 0;
    TQvSkinClassDraw* FDraw;
    int FDrawScale_OrgWidth = 0, FDrawScale_OrgHeight = 0;
    bool FDrawParentBg = false;
    uint32_t FDrawBufferBkgTk = 0;
    TPngImage* FDrawBufferBkg = nullptr;
    TPngImage* FDrawBufferBkgBlur = nullptr;
    TPngImage* FDrawBuffer = nullptr;
    uint32_t FDrawBufferTk = 0;
    uint32_t FDrawBufferGen = 0;
    TPngImage* FDrawBufferScaled = nullptr;
    TScaledKey FDrawBufferScaledKey;
    TUniform FDrawBufferUniform;
    uint32_t FDrawBufferBkgGen = 0;
    TPngImage* FDrawBufferComposed = nullptr;
    TComposedKey FDrawBufferComposedKey;
    win::RECT FDrawBufferRect{};
    int FQvSkinClassListIndex = -1;
    rtl::TPersistent* FOwner;
    rtl::TComponent* FComponent;
    TQvSkinClass* FParent = nullptr;
    TPointerQuick* FChild;
    bool FInnerGetCurValues = false;
    String FLastFailedLine;
};

// The registry of bound skin classes in creation order (the oldest first). The skin unit's
// start-up creates it; while it does not exist, bindings are not listed.
void InitSkinClassRegistry();
void FreeSkinClassRegistry();
// The bindings listed now, oldest first (a copy: loading values may add or remove bindings).
std::vector<TQvSkinClass*> RegisteredSkinClasses();

} // namespace qv
