#pragma once
// The small option objects of the form skin, streamed with the form as sub-properties
// ("EllipseSize.Width = 16", "ShadowFrame.Enabled = True", "PicShadowOption.Left = 40"). Each
// keeps its skin, fires OnChange (the option as Sender) after a change of value (never for an
// equal value, never while the skin is loading), and Assign from its own class copies every
// published value with one notification.
//
// Index orders: ShadowFrame and BorderLines sides are 0 Left, 1 Right, 2 Top, 3 Bottom; the
// paddings of PicOption and the shadow picture's option are 0 Left, 1 Top, 2 Right, 3 Bottom.

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "platform/vcl/graphics/Graphics.h"

#include <array>

namespace qv {

class TQvFormSkin;

// The base of the four plain options: the skin, the change event and the rule of Changed.
class TQvFormSkinOption : public rtl::TPersistent {
    RTL_CLASS(TQvFormSkinOption, rtl::TPersistent)
public:
    explicit TQvFormSkinOption(TQvFormSkin* AOwner, bool SilentWithoutOwner) : FOwner(AOwner), m_silentWithoutOwner(SilentWithoutOwner) {}
    TQvFormSkin* Skin() const { return FOwner; }
    rtl::TPersistent* GetOwner() const override;
    // Fires OnChange unless the skin is loading (or, for the first three options, missing).
    virtual void Changed();
    rtl::TNotifyEvent OnChange;

protected:
    template <class T> void Set(T& field, T value)
    {
        if (field == value) return;
        field = value;
        Changed();
    }
    // Assign from class C: Copy takes its values, then one notification; from another class the
    // persistent's own rule.
    template <class C, class F> bool AssignFrom(rtl::TPersistent* Source, F&& Copy)
    {
        auto* o = dynamic_cast<C*>(Source);
        if (!o) return false;
        Copy(*o);
        Changed();
        return true;
    }
    TQvFormSkin* FOwner;

private:
    bool m_silentWithoutOwner;
};

// The corner size and shape of the window region.
class TEllipseSize : public TQvFormSkinOption {
    RTL_CLASS(TEllipseSize, TQvFormSkinOption)
public:
    explicit TEllipseSize(TQvFormSkin* AOwner = nullptr) : TQvFormSkinOption(AOwner, true) {}
    static void DescribeClass(rtl::TClassBuilder<TEllipseSize>& c);
    void Assign(rtl::TPersistent* Source) override;
    bool Ellipse() const { return FEllipse; }
    void SetEllipse(bool v) { Set(FEllipse, v); }
    int Width() const { return FWidth; }
    void SetWidth(int v) { Set(FWidth, v); }
    int Height() const { return FHeight; }
    void SetHeight(int v) { Set(FHeight, v); }
    // Both at once, one notification when either differed.
    void SetSize(int AWidth, int AHeight);
    bool Check() const { return FWidth != 0 || FHeight != 0; }

private:
    int FWidth = 0, FHeight = 0;
    bool FEllipse = true;
};

// Lines drawn around the form's area on the shadow window.
class TBorderLines : public TQvFormSkinOption {
    RTL_CLASS(TBorderLines, TQvFormSkinOption)
public:
    explicit TBorderLines(TQvFormSkin* AOwner = nullptr) : TQvFormSkinOption(AOwner, true) {}
    static void DescribeClass(rtl::TClassBuilder<TBorderLines>& c);
    void Assign(rtl::TPersistent* Source) override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { Set(FEnabled, v); }
    vcl::TColor Color() const { return FColor; }
    void SetColor(vcl::TColor v) { Set(FColor, v); }
    int Width() const { return FWidth; }
    void SetWidth(int v) { Set(FWidth, v); }
    bool Side(int Index) const; // 0 Left, 1 Right, 2 Top, 3 Bottom
    void SetSide(int Index, bool Value);
    bool Left() const { return FSides[0]; }
    bool Right() const { return FSides[1]; }
    bool Top() const { return FSides[2]; }
    bool Bottom() const { return FSides[3]; }
    bool Check() const { return FEnabled && FWidth != 0 && (Left() || Right() || Top() || Bottom()); }

private:
    bool FEnabled = false;
    vcl::TColor FColor = vcl::clWindowFrame;
    int FWidth = 1;
    std::array<bool, 4> FSides{true, true, true, true};
};

class TQvFormSkinBkgOpt;

// Whether the shadow window is used and how far it reaches beyond the form.
class TShadowFrame : public TQvFormSkinOption {
    RTL_CLASS(TShadowFrame, TQvFormSkinOption)
public:
    explicit TShadowFrame(TQvFormSkin* AOwner = nullptr);
    static void DescribeClass(rtl::TClassBuilder<TShadowFrame>& c);
    // Same class: all values; a shadow picture option: each margin plus its padding; another
    // nine-slice option: its margins.
    void Assign(rtl::TPersistent* Source) override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    int Margin(int Index) const; // 0 Left, 1 Right, 2 Top, 3 Bottom
    void SetMargin(int Index, int Value);
    int Left() const { return FMargins[0]; }
    int Right() const { return FMargins[1]; }
    int Top() const { return FMargins[2]; }
    int Bottom() const { return FMargins[3]; }
    int Width() const { return Left() + Right(); }
    int Height() const { return Top() + Bottom(); }
    // With CheckDwm the composition state is read first; Enabled and composition on.
    bool Check(bool CheckDwm);
    bool DwmReady() const { return FDwmReady; }
    // (X, Y) in the skinned control's bounds but outside them shrunk by the margins.
    bool PtTest(int X, int Y);
    win::RECT GetClipRect();

private:
    bool FDwmReady = false;
    bool FEnabled = false;
    std::array<int, 4> FMargins{};
};

// Placement of a picture: opacity and paddings.
class TPicOption : public TQvFormSkinOption {
    RTL_CLASS(TPicOption, TQvFormSkinOption)
public:
    explicit TPicOption(TQvFormSkin* AOwner = nullptr) : TQvFormSkinOption(AOwner, false) {}
    static void DescribeClass(rtl::TClassBuilder<TPicOption>& c);
    void Assign(rtl::TPersistent* Source) override;
    uint8_t Opacity() const { return FOpacity; }
    void SetOpacity(uint8_t v) { Set(FOpacity, v); }
    int Pad(int Index) const; // 0 Left, 1 Top, 2 Right, 3 Bottom
    void SetPad(int Index, int Value);

private:
    uint8_t FOpacity = 255;
    std::array<int, 4> FPads{1, 1, 1, 1};
};

// The shadow picture's nine-slice option with paddings.
class TQvFormSkinBkgOpt : public TDesignRect {
    RTL_CLASS(TQvFormSkinBkgOpt, TDesignRect)
public:
    TQvFormSkinBkgOpt() = default;
    static void DescribeClass(rtl::TClassBuilder<TQvFormSkinBkgOpt>& c);
    // Another such option: its paddings (with a notification), then always the margins and the
    // stretch mode as a nine-slice option.
    void Assign(rtl::TPersistent* Source) override;
    int Pad(int Index) const; // 0 Left, 1 Top, 2 Right, 3 Bottom
    void SetPad(int Index, int Value);
    int PadLeft() const { return FPads[0]; }
    int PadTop() const { return FPads[1]; }
    int PadRight() const { return FPads[2]; }
    int PadBottom() const { return FPads[3]; }

private:
    std::array<int, 4> FPads{};
};

} // namespace qv
