// TQvHtmLabel: painting and sizing through RenderHtml, the link items, hover and clicks.

#include "CommonLib/QvControl/minihtml/QvHtmLabel.h"

#include "platform/vcl/controls/CustomHint.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "platform/vcl/forms/Forms.h"

#include <algorithm>

namespace qv {

using vcl::TCanvas;
using vcl::TMessage;
using win::HDC;

namespace {
// Limits the resize loop in Paint: each new width can wrap the text differently and so ask for yet
// another size.
constexpr int kMaxAutoSizeRounds = 4;

// True while properties are still being streamed in; layouts are skipped then, as they would work
// on half-set values.
bool Busy(const rtl::TComponent* c)
{
    return c->ComponentState().Contains(rtl::csLoading) || c->ComponentState().Contains(rtl::csReading);
}

// A memory DC with a canvas in the label's font, freed with it.
struct MeasureCanvas {
    // May be null when no DC can be created, so users of this struct test dc before they render.
    HDC dc = win::CreateCompatibleDC(nullptr);
    TCanvas canvas;
    explicit MeasureCanvas(vcl::TFont* font)
    {
        if (!dc) return;
        canvas.SetHandle(dc);
        canvas.SetFont(font);
    }
    ~MeasureCanvas()
    {
        // The canvas must let go of the DC before it is deleted, or it would still hold a dead
        // handle.
        canvas.SetHandle(nullptr);
        if (dc) win::DeleteDC(dc);
    }
};
} // namespace

// [SECTION] link items ----------------------------------------------------------------------------------
TQvHtmLabelLink::TQvHtmLabelLink(rtl::TCollection* Collection) : rtl::TCollectionItem(nullptr)
{
    TQvHtmLabel* label = Collection ? static_cast<TQvHtmLabelLinks*>(Collection)->Owner() : nullptr;
    FFont = new TQvFont(label, label ? label->AllSkin() : nullptr);
    // The link font follows the label's font, with the underline added on top as the default look
    // of a link.
    if (label) FFont->SetParentFont(label->Font(), true);
    vcl::TFontStyles st = FFont->Style();
    st.Include(vcl::fsUnderline);
    FFont->SetStyle(st);
    FFont->OnStoredCallback = rtl::Bind<&TQvHtmLabelLink::styleStored>(this);
    FFontHover = new TQvFont(label, label ? label->AllSkin() : nullptr);
    // The hover font follows the link font, so a link whose hover font was not set looks the same
    // when hovered. RepaintBand uses that to skip the repaint.
    FFontHover->SetParentFont(FFont, true);
    // Hooked up only once FFontHover exists, because fontChanged passes the change on to it.
    FFont->OnChange = rtl::Bind<&TQvHtmLabelLink::fontChanged>(this);
    FStyle.Font = FFont;
    FStyle.FontHover = FFontHover;
    // Joining the collection comes last: it can lead to Update, which lays the label out and reads
    // both fonts through Style().
    SetCollection(Collection);
}

TQvHtmLabelLink::~TQvHtmLabelLink()
{
    // Unhooked first, so that no late change notice reaches the hover font after its deletion. The
    // hover font goes before the font it follows.
    FFont->OnChange = nullptr;
    delete FFontHover;
    delete FFont;
}

void TQvHtmLabelLink::Assign(rtl::TPersistent* Source)
{
    auto* o = dynamic_cast<TQvHtmLabelLink*>(Source);
    if (!o) {
        rtl::TCollectionItem::Assign(Source);
        return;
    }
    FName = o->FName;
    FFont->Assign(o->FFont);
    FFontHover->Assign(o->FFontHover);
    FCursor = o->FCursor;
    OnClick = o->OnClick;
    FHint = o->FHint;
    FCaption = o->FCaption;
    FAutoShowHint = o->FAutoShowHint;
    // The style values are copied one by one, because the font pointers in FStyle must keep
    // pointing at this item's own fonts. Writing them directly also avoids a layout per setter;
    // Changed reports them together.
    FStyle.ColorBg = o->FStyle.ColorBg;
    FStyle.MaxLine = o->FStyle.MaxLine;
    FStyle.LineSpace = o->FStyle.LineSpace;
    FStyle.FixedWidth = o->FStyle.FixedWidth;
    Changed(false);
}

TQvHtmLabel* TQvHtmLabelLink::Owner() const
{
    auto* links = static_cast<TQvHtmLabelLinks*>(Collection());
    return links ? links->Owner() : nullptr;
}

// The address points into the item, so it is valid only as long as the item lives. Through it
// RenderHtml writes back FoundTextEllipsis, LastDrawRect and LinkPlainText, which the hint code
// reads later.
THtmlLinkStyle* TQvHtmLabelLink::Style()
{
    FStyle.Font = FFont;
    FStyle.FontHover = FFontHover;
    return &FStyle;
}

// The link font's style is stored whenever it is not exactly the underline.
void TQvHtmLabelLink::styleStored(TQvFont* Sender, int PropertyIndex, bool& AllowStored)
{
    if (PropertyIndex == TQvFont::fpStyle) AllowStored = !(Sender->Style() == vcl::TFontStyles{vcl::fsUnderline});
}

// Does nothing for an item outside a collection or while the label is loading. Invalidate is
// needed besides AdjustBounds, since the look can change while the size stays the same.
void TQvHtmLabelLink::relayout()
{
    TQvHtmLabel* label = Owner();
    if (!label || Busy(label)) return;
    label->AdjustBounds();
    label->Invalidate();
}

void TQvHtmLabelLink::fontChanged(rtl::TObject*)
{
    // The hover font has to take over the change before the layout below measures with it.
    FFontHover->DoParentFontChange(FFont);
    relayout();
}

void TQvHtmLabelLink::SetColorBg(vcl::TColor Value)
{
    if (FStyle.ColorBg == Value) return;
    FStyle.ColorBg = Value;
    // A background colour does not affect measuring, so a repaint is enough here.
    if (TQvHtmLabel* label = Owner()) label->Invalidate();
}

void TQvHtmLabelLink::SetCaption(const String& Value)
{
    if (FCaption == Value) return;
    FCaption = Value;
    relayout();
}

void TQvHtmLabelLink::SetMaxLine(int Value)
{
    if (FStyle.MaxLine == Value) return;
    FStyle.MaxLine = Value;
    relayout();
}

void TQvHtmLabelLink::SetLineSpace(int Value)
{
    if (FStyle.LineSpace == Value) return;
    FStyle.LineSpace = Value;
    relayout();
}

void TQvHtmLabelLink::SetFixedWidth(bool Value)
{
    if (FStyle.FixedWidth == Value) return;
    FStyle.FixedWidth = Value;
    relayout();
}

TQvHtmLabelLinks::TQvHtmLabelLinks(TQvHtmLabel* Owner) : rtl::TCollection(&ItemFactory<TQvHtmLabelLink>), FOwner(Owner) {}

rtl::TPersistent* TQvHtmLabelLinks::GetOwner() const { return FOwner; }

void TQvHtmLabelLinks::Update(rtl::TCollectionItem* Item)
{
    rtl::TCollection::Update(Item);
    // Deleting the items while the label is being destroyed can lead here too; a layout must not
    // run on a label that is going away.
    if (FOwner && !Busy(FOwner) && !FOwner->IsDestroying()) {
        FOwner->AdjustBounds();
        FOwner->Invalidate();
    }
}

// [SECTION] the label -----------------------------------------------------------------------------------
TQvHtmLabel::TQvHtmLabel(rtl::TComponent* AOwner) : TQvCustomLabel(AOwner), FLines(new rtl::TStringList()), FLinkItems(nullptr)
{
    FLines->OnChange = rtl::Bind<&TQvHtmLabel::linesChanged>(this);
    // Until this assignment AdjustBounds returns early on the null pointer, so a layout requested
    // during construction cannot reach a missing list.
    FLinkItems = new TQvHtmLabelLinks(this);
    // Written to the field directly, without the layout and repaint that the setter may start.
    m_autoSize = false;
    SetWordWrap(true);
    SetWrapChar(false);
}

TQvHtmLabel::~TQvHtmLabel()
{
    RestoreCursor();
    FLines->OnChange = nullptr;
    delete FLinkItems;
    // Set to null so that AdjustBounds returns early if it is still called during the rest of the
    // destruction.
    FLinkItems = nullptr;
    delete FLines;
}

void TQvHtmLabel::RestoreCursor()
{
    // The flag makes repeated calls harmless: without a saved cursor, nobody else's screen cursor
    // is overwritten.
    if (!FCursorSaved) return;
    if (vcl::Screen) vcl::Screen->SetCursor(FCursor_Default);
    FCursorSaved = false;
    FCursor_Default = -1;
}

void TQvHtmLabel::VisibleChanging()
{
    TQvCustomLabel::VisibleChanging();
    if (Visible()) RestoreCursor(); // about to hide
}

void TQvHtmLabel::SetLines(rtl::TStrings* Value)
{
    // Both branches change FLines, whose OnChange runs linesChanged; that is where caption and
    // plain text are rebuilt.
    if (Value) FLines->SetText(Value->Text());
    else FLines->Clear();
}

void TQvHtmLabel::SetCaption(const String& Value)
{
    if (Value == Caption()) return;
    // The caption takes the way through FLines, and linesChanged stores the joined form. "a" CR LF
    // "b" is thus read back as "a<BR>b". linesChanged calls the inherited setter, so this does not
    // recurse.
    FLines->SetText(Value);
}

void TQvHtmLabel::linesChanged(rtl::TObject*)
{
    String caption;
    for (int i = 0; i < FLines->Count(); ++i) {
        // The break goes between lines only: three lines get two breaks, and a single line stays
        // unchanged.
        if (i) caption += u"<BR>";
        caption += FLines->Strings(i);
    }
    // Set before the inherited setter, so whatever that call triggers already finds the matching
    // plain text.
    FPlainText = HtmlToPlainText(caption);
    TQvCustomLabel::SetCaption(caption); // stores it and asks for a new layout
}

void TQvHtmLabel::SetLineSpacing(int Value)
{
    if (FLineSpacing == Value) return;
    FLineSpacing = Value;
    if (Owner() && Busy(Owner())) return;
    AdjustBounds();
    Invalidate();
}

void TQvHtmLabel::SetAutoSize(bool Value)
{
    TQvCustomLabel::SetAutoSize(Value);
    Invalidate();
}

THtmlLinkStyles TQvHtmLabel::Styles() const
{
    THtmlLinkStyles s;
    // The position in this list is the anchor index by which RenderHtml finds a link's style, so
    // the collection order must be kept.
    for (int i = 0; i < FLinkItems->Count(); ++i) s.push_back(FLinkItems->Items(i)->Style());
    return s;
}

TRenderHtmlInput TQvHtmLabel::Input(TCanvas* Canvas, const RECT& Rect, bool MeasureOnly, int HoverId, int X, int Y) const
{
    // Kept in a member because the returned input only points to the list, which must outlive this
    // call. The next call overwrites it, so an input has to be used up before another is built.
    FStyles = Styles();
    TRenderHtmlInput in;
    in.Canvas = Canvas;
    in.Links = &FStyles;
    in.Text = Caption();
    in.Rect = Rect;
    in.Alignment = Alignment() == vcl::taRightJustify ? 1 : Alignment() == vcl::taCenter ? 2 : 0;
    in.Prefix = ShowAccelChar() ? 0 : win::DT_NOPREFIX;
    in.WordWrap = WordWrap();
    in.WrapChar = WrapChar();
    in.EllipsisPosition = int(EllipsisPosition());
    in.LineSpacing = FLineSpacing;
    in.MeasureOnly = MeasureOnly;
    in.HoverLinkId = HoverId;
    in.XPos = X;
    in.YPos = Y;
    return in;
}

void TQvHtmLabel::CalcHtmlSize(int& HtmlWidth, int& HtmlHeight, int AMaxWidth)
{
    MeasureCanvas m(Font());
    // Without a DC the caller's width and height stay as they were, so they should be initialised
    // before the call.
    if (!m.dc) return;
    TRenderHtmlOutput out;
    RenderHtml(Input(&m.canvas, RECT{0, 0, AMaxWidth, 4096}, true, -1, -1, -1), out);
    HtmlWidth = out.Width;
    HtmlHeight = out.Height;
}

// Finds the link by laying the text out again without drawing, in the rectangle that Paint uses.
// The result is -1 without a link, but also for a picture link, in which case Anchor may still be
// filled.
int TQvHtmLabel::GetLinkAt(int X, int Y, String& Anchor, RECT& LinkRect)
{
    LinkRect = RECT{-1, -1, -1, -1};
    Anchor.clear();
    RECT r = ClientRect();
    if (r.IsEmpty()) return -1;
    TDesignRect* b = TextBorder();
    r = RECT{r.left + b->Left(), r.top + b->Top(), r.right - b->Right(), r.bottom - b->Bottom()};
    MeasureCanvas m(Font());
    if (!m.dc) return -1;
    TRenderHtmlOutput out;
    // Text that does not start at the top needs a first pass just for its height, so that the
    // second one tests the mouse against the shifted lines. Centred text 40 high in a rectangle
    // 100 high moves down by 30.
    if (Layout() == vcl::tlCenter || Layout() == vcl::tlBottom) {
        RenderHtml(Input(&m.canvas, r, true, -1, X, Y), out);
        if (out.Height < Height()) {
            if (Layout() == vcl::tlCenter) r.top += (r.Height() - out.Height) / 2;
            else r.top = r.bottom - out.Height;
        }
    }
    if (!RenderHtml(Input(&m.canvas, r, true, -1, X, Y), out)) return -1;
    Anchor = out.Title.empty() ? out.Href : out.Title;
    LinkRect = out.LinkRect;
    return out.LinkId;
}

// [SECTION] painting and sizing ---------------------------------------------------------------------------
void TQvHtmLabel::Paint()
{
    RECT client = ClientRect();
    if (client.IsEmpty()) return;
    TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    // While the bounds are being adjusted only the text layout matters, so background, image and
    // events are left out.
    if (!BoundsAdjusting()) {
        if (!Transparent()) {
            if (Color() != vcl::clNone) {
                canvas->Brush()->SetStyle(vcl::bsSolid);
                canvas->Brush()->SetColor(Color());
                canvas->FillRect(client);
            }
        } else if (IsDesigning()) {
            canvas->Pen()->SetStyle(vcl::psDash);
            canvas->Pen()->SetMode(vcl::pmNot);
            canvas->Brush()->SetStyle(vcl::bsClear);
            canvas->Rectangle(0, 0, Width(), Height());
            // Mode and style go back to copy and solid, or later drawing with this pen would still
            // invert and dash.
            canvas->Pen()->SetMode(vcl::pmCopy);
            canvas->Pen()->SetStyle(vcl::psSolid);
        }
        if (BkgNormal()->Graphic()) DrawGraphicDesign(canvas, BkgNormal()->Graphic(), client, BkgOption());
        if (OnPaintImage) OnPaintImage(this);
    }
    canvas->Brush()->SetStyle(vcl::bsClear);
    TDesignRect* b = TextBorder();
    auto textRect = [&] {
        const RECT c = ClientRect();
        return RECT{c.left + b->Left(), c.top + b->Top(), c.right - b->Right(), c.bottom - b->Bottom()};
    };
    RECT r = textRect();
    const bool sizing = AutoSize() && BoundsAdjusting();
    // The extra height keeps the label's present height from limiting the measured text; without
    // it the label could not grow.
    if (sizing) r.bottom += 65535;

    // the text colour of the state
    vcl::TColor colour = Font()->Color();
    if (Enabled()) {
        // Pressed wins over hovered, and clDefault means no special colour, so the font's own
        // colour stays. A disabled label takes its disabled colour without that test.
        if (MouseLDown() && FontDownColor() != vcl::clDefault) colour = FontDownColor();
        else if (MouseEntered() && FontHoverColor() != vcl::clDefault) colour = FontHoverColor();
    } else {
        colour = FontDisabledColor();
    }
    canvas->Font()->SetColor(colour);

    TRenderHtmlOutput out;
    // The measuring pass is needed only where the text height decides size or position;
    // top-aligned text of fixed size is drawn straight away.
    if (AutoSize() || Layout() != vcl::tlTop) RenderHtml(Input(canvas, r, true, FMouseHoverLinkId, FMouseX, FMouseY), out);
    if (sizing && out.Width > 0 && out.Height > 0) {
        int lastW = -1, lastH = -1;
        for (int round = 0; round < kMaxAutoSizeRounds; ++round) {
            // An aligned label keeps the dimension its parent dictates. Otherwise the borders are
            // added: text 100 wide with borders of 4 on both sides asks for 108.
            int w = (Align() == vcl::alTop || Align() == vcl::alBottom) ? Width() : b->Left() + out.Width + b->Right();
            int h = (Align() == vcl::alLeft || Align() == vcl::alRight) ? Height() : b->Top() + out.Height + b->Bottom();
            // The same request twice means the last SetBounds was not fully granted, for instance
            // because of a constraint, so asking again would change nothing.
            if (w == lastW && h == lastH) break;
            lastW = w;
            lastH = h;
            if (w == Width() && h == Height()) break;
            if (Alignment() == vcl::taRightJustify || Layout() != vcl::tlTop) {
                // The limits are applied before the position is worked out. If SetBounds cut the
                // size afterwards, x and y would belong to a different size and the edge to be
                // kept would move.
                if (vcl::TSizeConstraints* c = Constraints()) {
                    if (c->MaxWidth() > 0) w = std::min(w, c->MaxWidth());
                    if (c->MinWidth() > 0) w = std::max(w, c->MinWidth());
                    if (c->MaxHeight() > 0) h = std::min(h, c->MaxHeight());
                    if (c->MinHeight() > 0) h = std::max(h, c->MinHeight());
                }
                const int right = Left() + Width(), bottom = Top() + Height();
                int x = Left(), y = Top();
                // Keeps the right edge in place: with right = 200 and w = 80 the label starts at
                // 120. Likewise a centred label shrinking from 40 to 20 moves down by 10.
                if (Alignment() == vcl::taRightJustify) x = right - w;
                if (Layout() == vcl::tlCenter) y += (Height() - h) / 2;
                else if (Layout() == vcl::tlBottom) y = bottom - h;
                SetBounds(x, y, w, h);
                // Uses the width really obtained, which may differ from w, to pin the right edge
                // once more; the next line does the same for the bottom.
                if (Alignment() == vcl::taRightJustify) SetLeft(right - Width());
                if (Layout() == vcl::tlBottom) SetTop(bottom - Height());
            } else {
                SetBounds(Left(), Top(), w, h);
            }
            // The new bounds may wrap the text differently, so it is measured again and the next
            // round checks whether the size still fits.
            r = textRect();
            r.bottom += 65535;
            RenderHtml(Input(canvas, r, true, FMouseHoverLinkId, FMouseX, FMouseY), out);
        }
        r = RECT{r.left, r.top, r.left + out.Width, r.top + out.Height};
    }
    if (!sizing) {
        // Here out is filled, because these layouts ran the measuring pass above. With a height of
        // 100, borders of 5 and 5 and text 40 high, the text moves down by (100 - 10 - 40) / 2 =
        // 25.
        if (Layout() == vcl::tlCenter) r.top += (Height() - b->Top() - b->Bottom() - out.Height) / 2;
        else if (Layout() == vcl::tlBottom) r.top = Height() - out.Height - b->Bottom();
    }
    TRenderHtmlOutput drawn;
    RenderHtml(Input(canvas, r, false, FMouseHoverLinkId, FMouseX, FMouseY), drawn);
    canvas->Font()->SetColor(Font()->Color());
    // Remembered for hintShow, which offers the full text as a hint only when it did not fit.
    FFoundTextOutOfRect = drawn.OutOfRect;
    if (!BoundsAdjusting() && OnPaintEnd) OnPaintEnd(this);
}

void TQvHtmLabel::AdjustBounds()
{
    // Paint calls SetBounds while sizing, so the first test stops that from coming back in here
    // and starting a nested adjustment.
    if (BoundsAdjusting() || IsDestroying() || !FLinkItems) return;
    if (Busy(this) || (Owner() && Busy(Owner()))) return;
    HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return;
    try {
        if (AutoSize()) {
            vcl::TSizeConstraints* c = Constraints();
            // Starts from the widest size allowed, so the text is not wrapped at a narrower
            // present width; Paint can then shrink the label to the text. When right-aligned, Left
            // moves along: 300 with width 50 and limit 200 becomes 150, and the right edge stays
            // at 350.
            if (c && c->MaxWidth() > 0 && Width() != c->MaxWidth()) {
                if (Alignment() == vcl::taRightJustify) SetBounds(Left() + Width() - c->MaxWidth(), Top(), c->MaxWidth(), Height());
                else SetWidth(c->MaxWidth());
            }
        }
        MeasuringPaint(dc);
    } catch (...) {
        win::DeleteDC(dc);
        throw;
    }
    win::DeleteDC(dc);
}

// [SECTION] the mouse ---------------------------------------------------------------------------------
String TQvHtmLabel::LinkHintText(int Id) const
{
    TQvHtmLabelLink* item = Item(Id);
    if (!item) return {};
    // With automatic hints a link whose text is fully shown has no hint, even if Hint is set; a
    // shortened one shows Hint or, failing that, its plain text. Without them Hint is returned as
    // it is.
    if (item->AutoShowHint()) {
        if (!item->FoundTextEllipsis()) return {};
        return item->Hint().empty() ? item->LinkPlainText() : item->Hint();
    }
    return item->Hint();
}

void TQvHtmLabel::RepaintBand(const RECT& LinkRect, int Id)
{
    TQvHtmLabelLink* item = Item(Id);
    if (item && item->FontHover()->ParentFont()) return; // hovering shows no change
    if (LinkRect.left == -1) {
        Invalidate();
        return;
    }
    // The band spans the full client width, because a hover font of another width can also move
    // the text beside the link.
    const RECT band{0, LinkRect.top, ClientWidth(), LinkRect.bottom};
    InvalidateControlRect(this, Visible(), ControlStyle().Contains(vcl::csOpaque), &band);
}

void TQvHtmLabel::RestartHint(bool HideFirst, int X, int Y)
{
    if (!vcl::Application) return;
    if (HideFirst) {
        if (vcl::TCustomHint* custom = CustomHint()) custom->HideHint();
        else vcl::Application->CancelHint();
    }
    // forgetting the hint control makes the application's hint logic start over for this label
    vcl::Application->SetHintControl(nullptr);
    // Builds the mouse message the hint logic expects, with the position packed into LParam, so
    // the hint can restart without a real mouse move.
    TMessage m{};
    m.Msg = win::WM_MOUSEMOVE;
    m.LParam = win::MAKELPARAM(win::WORD(X), win::WORD(Y));
    vcl::Application->HintMouseMessage(this, m);
}

void TQvHtmLabel::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    // Windows can send mouse moves without any movement; leaving early saves a whole layout for
    // the hit test.
    if (X == FMouseX && Y == FMouseY) return;
    FMouseX = X;
    FMouseY = Y;
    // The value -2 is set when the mouse leaves the label from a link. Until CM_MOUSEENTER resets
    // it to -1, moves are passed on without looking for links.
    if (FMouseHoverLinkId == -2) {
        TQvCustomLabel::MouseMove(Shift, X, Y);
        return;
    }
    const int old = FMouseHoverLinkId;
    // Copied before the fields are overwritten, because the link just left still has to be
    // repainted in its old place.
    const RECT oldRect = FMouseHoverLinkRect;
    String anchor;
    RECT rect;
    const int id = GetLinkAt(X, Y, anchor, rect);
    FMouseHoverLinkId = id;
    if (id != old) {
        FMouseHoverLinkId_Last = old;
        FMouseHoverLinkAnchor = anchor;
        FMouseHoverLinkRect = rect;
    }
    // Called once the hover fields are up to date, so inherited handling already sees the new
    // link.
    TQvCustomLabel::MouseMove(Shift, X, Y);
    if (id == old) return;
    if (old >= 0) RepaintBand(oldRect, old);
    if (id == -1) {
        RestoreCursor();
        const String hint = LinkHintText(old);
        RestartHint(!hint.empty() && ShowHint(), X, Y);
        return;
    }
    if (vcl::Screen) {
        // Saved only on coming from plain text. Moving from link to link would otherwise save the
        // first link's cursor as the one to restore.
        if (!FCursorSaved) {
            FCursor_Default = vcl::Screen->Cursor();
            FCursorSaved = true;
        }
        if (TQvHtmLabelLink* item = Item(id)) vcl::Screen->SetCursor(item->Cursor() != vcl::crDefault ? item->Cursor() : Cursor());
    }
    if (TQvHtmLabelLink* item = Item(id)) {
        const bool shortened = item->FoundTextEllipsis();
        if ((ShowHint() && !item->Hint().empty()) || AutoShowHint() || (item->AutoShowHint() && shortened)) {
            // An automatic hint has nothing to show for a link that is not shortened. The hint
            // logic is then restarted only if there was a previous link, whose hint may still be
            // up.
            if (!item->AutoShowHint() || shortened) {
                RestartHint(!item->Hint().empty() || (!item->LinkPlainText().empty() && item->AutoShowHint() && shortened) || old >= 0, X, Y);
            } else if (Item(old)) {
                const String hint = LinkHintText(old);
                RestartHint(!hint.empty(), X, Y);
            }
        }
    }
    RepaintBand(FMouseHoverLinkRect, id);
}

void TQvHtmLabel::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    FMouseX = X;
    FMouseY = Y;
    if (Button == vcl::mbLeft) {
        String a;
        RECT r;
        // Remembers where the press began; a click counts only if the release lands on the same
        // link.
        FMouseDownLinkId = GetLinkAt(X, Y, a, r);
    }
    TQvCustomLabel::MouseDown(Button, Shift, X, Y);
}

void TQvHtmLabel::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    FMouseX = X;
    FMouseY = Y;
    TQvCustomLabel::MouseUp(Button, Shift, X, Y);
    // FMouseUpLinkId was set in Dispatch before this method ran. The count is checked again
    // because handlers called by the inherited MouseUp may have removed links.
    if (Button == vcl::mbLeft && FMouseDownLinkId >= 0 && FMouseUpLinkId == FMouseDownLinkId && FMouseDownLinkId < FLinkItems->Count()) {
        TQvHtmLabelLink* item = FLinkItems->Items(FMouseDownLinkId);
        if (item->OnClick) item->OnClick(item);
    }
    // Cleared after each release, so one press cannot give a second click.
    FMouseDownLinkId = FMouseUpLinkId = -1;
}

void TQvHtmLabel::hintShow(TMessage& m)
{
    auto* info = reinterpret_cast<vcl::THintInfo*>(m.LParam);
    if (!info) {
        TQvCustomLabel::Dispatch(m);
        return;
    }
    // In this message a Result of 0 allows the hint and 1 suppresses it.
    bool canShow = m.Result == 0;
    if (TQvHtmLabelLink* item = Item(FMouseHoverLinkId)) {
        const bool shortened = item->FoundTextEllipsis();
        bool linkHint = false;
        if (!item->Hint().empty() && (!item->AutoShowHint() || shortened)) {
            info->HintStr = item->Hint();
            linkHint = true;
        } else if (item->Hint().empty() && item->AutoShowHint() && shortened && !item->LinkPlainText().empty()) {
            info->HintStr = item->LinkPlainText();
            linkHint = true;
        }
        if (linkHint) {
            // Ties the hint to the link's rectangle, so it ends when the mouse leaves the link and
            // not only when it leaves the label.
            if (!FMouseHoverLinkRect.IsEmpty()) info->CursorRect = FMouseHoverLinkRect;
            if (OnShowHint) OnShowHint(info->HintStr, canShow, *info);
            m.Result = canShow ? 0 : 1;
            return;
        }
    }
    if (AutoShowHint()) {
        // Text that fits gets no hint, even when the label has a Hint. Text that does not fit
        // keeps the label's Hint, or shows the plain text if there is none.
        if (!FFoundTextOutOfRect) info->HintStr.clear();
        else if (Hint().empty()) info->HintStr = FPlainText;
        if (vcl::Application && vcl::Application->OnHint) vcl::Application->OnHint(info->HintControl);
    }
    if (OnShowHint) OnShowHint(info->HintStr, canShow, *info);
    m.Result = canShow ? 0 : 1;
}

void TQvHtmLabel::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case win::CM_MOUSEENTER:
        // In the VCL a nonzero LParam reports a child control entering or leaving, so only a zero
        // one concerns the label itself.
        if (m.LParam == 0 && FMouseHoverLinkId == -2) FMouseHoverLinkId = -1;
        TQvCustomLabel::Dispatch(m);
        return;
    case win::CM_MOUSELEAVE:
        if (m.LParam == 0) {
            // With no mouse point the next paint does no hit test, and a return to the very same
            // spot is not dropped by MouseMove as unchanged.
            FMouseX = FMouseY = FMouseDownLinkId = FMouseUpLinkId = -1;
            if (FMouseHoverLinkId >= 0) {
                FMouseHoverLinkId_Last = FMouseHoverLinkId;
                FMouseHoverLinkId = -2;
                FMouseHoverLinkAnchor.clear();
                // Must run before the rectangle is cleared, because it repaints the lines that
                // rectangle covers.
                RepaintBand(FMouseHoverLinkRect, FMouseHoverLinkId_Last);
                FMouseHoverLinkRect = RECT{-1, -1, -1, -1};
            }
            RestoreCursor(); // the cursor the program had before the link
        }
        TQvCustomLabel::Dispatch(m);
        return;
    case win::WM_LBUTTONUP: {
        String a;
        RECT r;
        // The casts through int16_t keep the sign: with the mouse captured, a release left of the
        // label arrives as 0xFFFB and must read as -5.
        FMouseUpLinkId = GetLinkAt(int(int16_t(win::LOWORD(m.LParam))), int(int16_t(win::HIWORD(m.LParam))), a, r);
        // A release away from the pressed link cancels the click before the inherited handling
        // gets to MouseUp.
        if (FMouseUpLinkId != FMouseDownLinkId) FMouseDownLinkId = -1;
        TQvCustomLabel::Dispatch(m);
        return;
    }
    case win::CM_HINTSHOW: hintShow(m); return;
    case win::CM_FONTCHANGED:
        for (int i = 0; i < FLinkItems->Count(); ++i) {
            TQvFont* f = FLinkItems->Items(i)->Font();
            // Read before the parent font is taken over, since that can replace the style and lose
            // the underline. It is put back only while the style is not a stored one of its own.
            const bool underlined = f->Style().Contains(vcl::fsUnderline);
            // Groups the style changes up to EndUpdate, so listeners need not react to the state
            // without the underline.
            f->BeginUpdate();
            f->DoParentFontChange(Font());
            if (underlined && !f->StoredStyle()) {
                vcl::TFontStyles st = f->Style();
                st.Include(vcl::fsUnderline);
                f->SetStyle(st);
            }
            f->EndUpdate();
        }
        TQvCustomLabel::Dispatch(m);
        return;
    case CN_FONTCHANGE:
        if (auto* params = reinterpret_cast<TCNFontChangeParams*>(m.LParam)) {
            for (int i = 0; i < FLinkItems->Count(); ++i) {
                FLinkItems->Items(i)->Font()->UpdateFromParams(*params);
                FLinkItems->Items(i)->FontHover()->UpdateFromParams(*params);
            }
        }
        TQvCustomLabel::Dispatch(m);
        return;
    default: TQvCustomLabel::Dispatch(m); return;
    }
}

// [SECTION] published ---------------------------------------------------------------------------------
void TQvHtmLabelLink::DescribeClass(rtl::TClassBuilder<TQvHtmLabelLink>& c)
{
    using L = TQvHtmLabelLink;
    // In VCL streaming a value equal to its declared default is not written, so the defaults here
    // must match the initial field values, or a setting would be lost on reload.
    c.Property(u"ColorBg", &L::ColorBg, &L::SetColorBg).TypeName(u"TColor").Default(vcl::clNone);
    c.Property(u"Font", &L::Font, [](L& o, vcl::TFont* v) { o.SetFont(v); });
    c.Property(u"FontHover", &L::FontHover, [](L& o, vcl::TFont* v) { o.SetFontHover(v); });
    c.Property(u"Name", &L::Name, &L::SetName);
    c.Property(u"Caption", &L::Caption, &L::SetCaption);
    c.Property(u"Hint", &L::Hint, &L::SetHint);
    c.Property(u"Cursor", &L::Cursor, &L::SetCursor).TypeName(u"TCursor").Default(vcl::crDefault);
    c.Event(u"OnClick", &L::OnClick);
    c.Property(u"MaxLine", &L::MaxLine, &L::SetMaxLine).Default(-1);
    c.Property(u"LineSpace", &L::LineSpace, &L::SetLineSpace).Default(-9999);
    c.Property(u"AutoShowHint", &L::AutoShowHint, &L::SetAutoShowHint).Default(false);
    c.Property(u"FixedWidth", &L::FixedWidth, &L::SetFixedWidth).Default(false);
    // A result of the last layout, not a setting, so it has no setter and is not stored.
    c.Property(u"FoundTextEllipsis", &L::FoundTextEllipsis).Stored(false);
}

void TQvHtmLabel::DescribeClass(rtl::TClassBuilder<TQvHtmLabel>& c)
{
    using L = TQvHtmLabel;
    // False here and true for WordWrap mirror what the constructor sets; a change in one place
    // needs the same change in the other.
    c.Property(u"AutoSize", [](L& o) { return o.AutoSize(); }, [](L& o, bool v) { o.SetAutoSize(v); }).Default(false);
    c.Property(u"WordWrap", [](L& o) { return o.WordWrap(); }, [](L& o, bool v) { o.SetWordWrap(v); }).Default(true);
    c.Property(u"WrapChar", [](L& o) { return o.WrapChar(); }, [](L& o, bool v) { o.SetWrapChar(v); }).Default(false);
    c.Property(u"Lines", [](L& o) { return static_cast<rtl::TStrings*>(o.Lines()); }, [](L& o, rtl::TStrings* v) { o.SetLines(v); });
    c.Property(u"LineSpacing", &L::LineSpacing, &L::SetLineSpacing).Default(0);
    // An empty collection is left out of the stored form.
    c.Property(u"LinkItems", &L::LinkItems, &L::SetLinkItems).Stored([](L& o) { return o.LinkItems()->Count() > 0; });
    c.Property(u"PlainText", &L::PlainText).Stored(false);
    c.Property(u"FoundTextOutOfRect", &L::FoundTextOutOfRect).Stored(false);
    c.Property(u"Alignment", [](L& o) { return o.Alignment(); }, [](L& o, vcl::TAlignment v) { o.SetAlignment(v); }).Default(vcl::taLeftJustify);
    c.Property(u"EllipsisPosition", [](L& o) { return o.EllipsisPosition(); }, [](L& o, vcl::TEllipsisPosition v) { o.SetEllipsisPosition(v); })
        .Default(vcl::epNone);
    c.Property(u"Layout", [](L& o) { return o.Layout(); }, [](L& o, vcl::TTextLayout v) { o.SetLayout(v); }).Default(vcl::tlTop);
    c.Property(u"ShowAccelChar", [](L& o) { return o.ShowAccelChar(); }, [](L& o, bool v) { o.SetShowAccelChar(v); }).Default(false);
    c.Property(u"AutoShowHint", [](L& o) { return o.AutoShowHint(); }, [](L& o, bool v) { o.SetAutoShowHint(v); }).Default(false);
    c.Property(u"Transparent", [](L& o) { return o.Transparent(); }, [](L& o, bool v) { o.SetTransparent(v); }).Default(true);
    c.Property(u"TextBorder", [](L& o) { return o.TextBorder(); }, [](L& o, TDesignRect* v) { o.SetTextBorder(v); });
    c.Property(u"FontHoverColor", [](L& o) { return o.FontHoverColor(); }, [](L& o, vcl::TColor v) { o.SetFontHoverColor(v); })
        .TypeName(u"TColor")
        .Default(vcl::clDefault);
    c.Event(u"OnShowHint", &L::OnShowHint);
}

} // namespace qv
