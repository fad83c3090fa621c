#pragma once
// TQvHtmLabel: the skinned label whose caption is mini-HTML. It draws through RenderHtml, sizes
// itself to the markup, styles each anchor from its link collection (TQvHtmLabelLinks, by anchor
// index), follows the link under the mouse (hover font, cursor, the link's own hint) and fires a
// link's OnClick when the left button is pressed and released over the same link. The caption is
// its lines joined with "<BR>". Main thread only.

#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/minihtml/MiniHtml.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/StringList.h"

namespace qv {

class TQvHtmLabel;
class TQvHtmLabelLinks;

class TQvHtmLabelLink : public rtl::TCollectionItem {
    RTL_CLASS(TQvHtmLabelLink, rtl::TCollectionItem)
public:
    explicit TQvHtmLabelLink(rtl::TCollection* Collection);
    ~TQvHtmLabelLink() override;
    static void DescribeClass(rtl::TClassBuilder<TQvHtmLabelLink>& c);
    void Assign(rtl::TPersistent* Source) override;

    TQvHtmLabel* Owner() const;
    const String& Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    TQvFont* Font() const { return FFont; }
    void SetFont(vcl::TFont* Value) { FFont->Assign(Value); }
    TQvFont* FontHover() const { return FFontHover; }
    void SetFontHover(vcl::TFont* Value) { FFontHover->Assign(Value); }
    vcl::TCursor Cursor() const { return FCursor; }
    void SetCursor(vcl::TCursor Value) { FCursor = Value; }
    vcl::TColor ColorBg() const { return FStyle.ColorBg; }
    void SetColorBg(vcl::TColor Value);
    const String& Hint() const { return FHint; }
    void SetHint(const String& Value) { FHint = Value; }
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& Value);
    int MaxLine() const { return FStyle.MaxLine; }
    void SetMaxLine(int Value);
    int LineSpace() const { return FStyle.LineSpace; }
    void SetLineSpace(int Value);
    bool FixedWidth() const { return FStyle.FixedWidth; }
    void SetFixedWidth(bool Value);
    bool AutoShowHint() const { return FAutoShowHint; }
    void SetAutoShowHint(bool Value) { FAutoShowHint = Value; }
    rtl::TNotifyEvent OnClick;

    bool FoundTextEllipsis() const { return FStyle.FoundTextEllipsis; }
    const String& LinkPlainText() const { return FStyle.LinkPlainText; }
    const std::vector<RECT>& LastDrawRect() const { return FStyle.LastDrawRect; }
    // The layout's view of the item.
    THtmlLinkStyle* Style();

private:
    void fontChanged(rtl::TObject* Sender);
    void styleStored(TQvFont* Sender, int PropertyIndex, bool& AllowStored);
    void relayout(); // the label re-measures and repaints unless it is loading

    String FName;
    TQvFont* FFont;
    vcl::TCursor FCursor = vcl::crDefault;
    TQvFont* FFontHover;
    String FHint;
    String FCaption;
    bool FAutoShowHint = false;
    THtmlLinkStyle FStyle;
};

class TQvHtmLabelLinks : public rtl::TCollection {
    RTL_CLASS(TQvHtmLabelLinks, rtl::TCollection)
public:
    explicit TQvHtmLabelLinks(TQvHtmLabel* Owner);
    TQvHtmLabelLink* Add() { return static_cast<TQvHtmLabelLink*>(rtl::TCollection::Add()); }
    TQvHtmLabelLink* Items(int Index) const { return static_cast<TQvHtmLabelLink*>(rtl::TCollection::Items(Index)); }
    TQvHtmLabel* Owner() const { return FOwner; }
    rtl::TPersistent* GetOwner() const override;

protected:
    void Update(rtl::TCollectionItem* Item) override;

private:
    TQvHtmLabel* FOwner;
};

class TQvHtmLabel : public TQvCustomLabel {
    RTL_CLASS(TQvHtmLabel, TQvCustomLabel)
public:
    explicit TQvHtmLabel(rtl::TComponent* AOwner);
    ~TQvHtmLabel() override;
    static void DescribeClass(rtl::TClassBuilder<TQvHtmLabel>& c);

    rtl::TStringList* Lines() const { return FLines; }
    void SetLines(rtl::TStrings* Value);
    int LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(int Value);
    TQvHtmLabelLinks* LinkItems() const { return FLinkItems; }
    void SetLinkItems(TQvHtmLabelLinks* Value) { FLinkItems->Assign(Value); }
    const String& PlainText() const { return FPlainText; }
    bool FoundTextOutOfRect() const { return FFoundTextOutOfRect; }
    int MouseDownLinkId() const { return FMouseDownLinkId; }
    int MouseHoverLinkId() const { return FMouseHoverLinkId; }
    const RECT& MouseHoverLinkRect() const { return FMouseHoverLinkRect; }

    void SetCaption(const String& Value) override;
    String GetLabelText() const override { return FPlainText; }
    void SetAutoSize(bool Value) override;
    void AdjustBounds() override;
    // The caption's size at most AMaxWidth wide, without the text border; nothing without a DC.
    void CalcHtmlSize(int& HtmlWidth, int& HtmlHeight, int AMaxWidth);
    // The link at a client point: its anchor (TITLE, else HREF), index and rectangle; -1 for none.
    int GetLinkAt(int X, int Y, String& Anchor, RECT& LinkRect);

    void Dispatch(vcl::TMessage& m) override;

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void VisibleChanging() override;

private:
    void linesChanged(rtl::TObject* Sender);
    THtmlLinkStyles Styles() const;
    TRenderHtmlInput Input(vcl::TCanvas* Canvas, const RECT& Rect, bool MeasureOnly, int HoverId, int X, int Y) const;
    TQvHtmLabelLink* Item(int Id) const { return Id >= 0 && Id < FLinkItems->Count() ? FLinkItems->Items(Id) : nullptr; }
    String LinkHintText(int Id) const;
    void RepaintBand(const RECT& LinkRect, int Id);
    void RestartHint(bool HideFirst, int X, int Y);
    void RestoreCursor();
    void hintShow(vcl::TMessage& m);

    rtl::TStringList* FLines;
    int FLineSpacing = 0;
    TQvHtmLabelLinks* FLinkItems;
    String FPlainText;
    RECT FMouseHoverLinkRect{};
    int FMouseDownLinkId = -1;
    int FMouseUpLinkId = -1;
    int FMouseHoverLinkId = -2;
    int FMouseHoverLinkId_Last = -2;
    int FMouseX = -1, FMouseY = -1;
    String FMouseHoverLinkAnchor;
    vcl::TCursor FCursor_Default = -1;
    bool FCursorSaved = false;
    bool FFoundTextOutOfRect = false;
    mutable THtmlLinkStyles FStyles;
};

} // namespace qv
