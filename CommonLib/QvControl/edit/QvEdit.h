#pragma once
// TQvEdit, the skin library's single-line text field: the class library's edit drawn on one of six
// state pictures (normal, hot, focused, error, disabled, empty), nine-sliced over the whole
// control, behind transparent text, with a font per state (normal, error, disabled), text margins,
// a grey hint it draws itself (with a tooltip holding the whole hint when it is cut off) and an
// error look.
//
// The window stays enabled whatever Enabled says: a disabled field is emulated (its picture and
// font, clicks pass to what lies below, it gives the focus away), so it looks the same in every
// state. The visual state follows five flags: enabled, focused (EditEnter), empty-marked
// (EditShowEmpty), hot (IsMouseOver) and ErrorMode. Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <memory>

namespace qv {

class TQvEdit : public vcl::TEdit, public IQvSkinControl {
    RTL_CLASS(TQvEdit, vcl::TEdit)
public:
    enum TStatePicture { ipNormal, ipOver, ipSelected, ipError, ipDisabled, ipEmpty, ipCount };

    explicit TQvEdit(rtl::TComponent* AOwner);
    ~TQvEdit() override;
    static void DescribeClass(rtl::TClassBuilder<TQvEdit>& c);

    // --- The skinned control's face.
    TQvControlKind QvKind() const override { return TQvControlKind::Other; }
    TQvSkinClass* AllSkin() const override { return FAllSkin.get(); }
    void SetAllSkin(TQvSkinClass* Value);
    // Placement beside another control ("AutoAlign").
    TQvAutoAlign* AutoAlign() const { return FAutoAlign; }

    // --- Looks.
    bool ErrorMode() const { return FErrorMode; }
    void SetErrorMode(bool Value);
    TQvFont* FontNormal() const { return FFontNormal.get(); }
    TQvFont* FontError() const { return FFontError.get(); }
    TQvFont* FontDisabled() const { return FFontDisabled.get(); }
    // Assign by copying; nil is ignored.
    void SetFontNormal(vcl::TFont* Value);
    void SetFontError(vcl::TFont* Value);
    void SetFontDisabled(vcl::TFont* Value);
    vcl::TColor FontEmptyColor() const { return FFontHintColor; }
    void SetFontEmptyColor(vcl::TColor Value);
    TDesignRect* ImageOption() const { return FImageOption.get(); }
    void SetImageOption(TDesignRect* Value) { FImageOption->Assign(Value); }
    vcl::TPicture* Image(TStatePicture Index) const { return FImages[size_t(Index)].get(); }
    void SetImage(TStatePicture Index, vcl::TPicture* Value) { FImages[size_t(Index)]->Assign(Value); }
    int TextLeftMargin() const { return FTextLeftMargin; }
    void SetTextLeftMargin(int Value);
    int TextRightMargin() const { return FTextRightMargin; }
    void SetTextRightMargin(int Value);

    // --- State.
    bool IsMouseOver() const { return FIsMouseOver; }
    void SetIsMouseOver(bool Value);
    bool EditAlwaysShowEmpty() const { return FEditAlwaysShowEmpty; }
    void SetEditAlwaysShowEmpty(bool Value);
    bool EditShowEmpty() const { return FEditShowEmpty; }
    bool EditEnter() const { return FEditEnter; }
    // The picture of the present state (nil: none of the candidates is set).
    vcl::TPicture* StatePicture() const;
    // The tooltip text: the whole hint while it shows cut off, else empty.
    const rtl::String& ShowTextHint() const { return FShowTextHint; }
    // Asks the form to take the focus away from the field; nothing without a form.
    void RemoveFocus();

    rtl::TNotifyEvent OnTextCopy; // after a copy to the clipboard

    // --- The class library's routines.
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetFocus() override;
    void Invalidate() override;
    void Dispatch(vcl::TMessage& m) override;
    // Text drawn over the picture keeps alpha: the DC is an alpha target while the field paints.
    void PaintWindow(win::HDC DC) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    RECT TextRect() const override;
    bool HintShowing() const override;

protected:
    void DoEnter() override;
    void DoExit() override;
    void Change() override;
    void PaintBackground(vcl::TCanvas* Canvas) override;
    void PaintTextHint(vcl::TCanvas* Canvas, const RECT& TextArea) override;
    vcl::TColor TextColor() const override { return m_font->Color(); }

private:
    bool loadingOrReading() const;
    bool updateEmptyState(); // true when the empty mark flipped
    void selectStateFont();
    int probeLineHeight() const;
    void fontNormalChanged(rtl::TObject*);
    void fontErrorChanged(rtl::TObject*);
    void fontDisabledChanged(rtl::TObject*);
    void pictureChanged(rtl::TObject*);
    void optionChanged(rtl::TObject*);

    bool FErrorMode = false;
    std::unique_ptr<TQvFont> FFontError, FFontNormal;
    std::unique_ptr<TQvSkinClass> FAllSkin;
    vcl::TColor FFontHintColor = vcl::clGray; // the hint's colour (FontEmptyColor)
    std::unique_ptr<TQvFont> FFontDisabled;
    std::array<std::unique_ptr<vcl::TPicture>, ipCount> FImages;
    std::unique_ptr<TDesignRect> FImageOption;
    int FTextLeftMargin = 0, FTextRightMargin = 0; // pixels
    TQvAutoAlign* FAutoAlign = nullptr; // an owned sub-component
    bool FIsMouseOver = false;
    bool FChangingFont = false;          // the field itself is replacing its font
    bool FEditAlwaysShowEmpty = true;    // the hint shows whenever the text is empty
    bool FEditShowEmpty = false;         // empty and not focused
    bool FEditEnter = false;             // focused
    bool FNeedRecalcTextHint = false;    // the hint's cut-off test must run again
    bool FLastShowEmpty = false;         // the hint was drawn at the last paint
    rtl::String FShowTextHint;
};

} // namespace qv
