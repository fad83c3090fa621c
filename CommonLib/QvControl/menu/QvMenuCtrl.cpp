// The window of one open menu level: layout inside the work area, painting, the mouse (hover,
// sub-menus, scrolling, controls on rows), keys and closing.

#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {
// Ids of the two repeating scroll timers. ScrollZones starts and stops them, WM_TIMER moves the
// rows on each tick, and leaving, hiding or destroying the level kills them.
constexpr win::UINT_PTR kTimerScrollDown = 513, kTimerScrollUp = 514;

// A point that lies on no monitor falls back to the primary one. The same holds when the monitor
// query fails, as SPI_GETWORKAREA describes the primary monitor.
win::RECT WorkAreaAt(POINT p)
{
    win::MONITORINFO info;
    if (win::HMONITOR m = win::MonitorFromPoint(p, win::MONITOR_DEFAULTTOPRIMARY); m && win::GetMonitorInfoW(m, &info))
        return info.rcWork;
    win::RECT r{};
    win::SystemParametersInfoW(win::SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void BoldFont(vcl::TCanvas* c)
{
    vcl::TFontStyles style = c->Font()->Style();
    style.Include(vcl::fsBold);
    c->Font()->SetStyle(style);
}

// The right and bottom edges count as outside, so two rectangles that share an edge cannot both
// claim a point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Packs a shift state into the WPARAM layout of the mouse messages, so that a relayed message
// reads like a real one to the control that gets it.
win::WPARAM ShiftKeys(vcl::TShiftState s)
{
    return (s.Contains(vcl::ssLeft) ? win::MK_LBUTTON : 0) | (s.Contains(vcl::ssRight) ? win::MK_RBUTTON : 0) |
           (s.Contains(vcl::ssMiddle) ? win::MK_MBUTTON : 0) | (s.Contains(vcl::ssShift) ? win::MK_SHIFT : 0) |
           (s.Contains(vcl::ssCtrl) ? win::MK_CONTROL : 0);
}

// The short part of a hint (before "|").
String ShortHint(const String& hint)
{
    const size_t bar = hint.find(u'|');
    return bar == String::npos ? hint : hint.substr(0, bar);
}

// The button-down message of a press (its double-click form when asked).
win::UINT ButtonDownMessage(vcl::TMouseButton Button, bool Double)
{
    return Button == vcl::mbLeft    ? (Double ? win::WM_LBUTTONDBLCLK : win::WM_LBUTTONDOWN)
           : Button == vcl::mbRight ? (Double ? win::WM_RBUTTONDBLCLK : win::WM_RBUTTONDOWN)
                                    : (Double ? win::WM_MBUTTONDBLCLK : win::WM_MBUTTONDOWN);
}

// An owned popup is hidden along with a minimised owner, so an iconic or invisible window will not
// do, and neither will a child window.
bool UsableOwner(win::HWND h)
{
    return h && win::IsWindow(h) && win::IsWindowVisible(h) && !win::IsIconic(h) &&
           !(win::GetWindowLongPtrW(h, win::GWL_STYLE) & win::WS_CHILD);
}

bool ShowsOnLevel(const vcl::TMenuItem* item) { return item && item->Visible(); }

// The accelerator of a caption: the character after the first "&" that is not "&&", a-z upper-cased.
char16_t Accelerator(const String& caption)
{
    // The bound stops one short of the end, so a lone "&" as the last character gives no
    // accelerator. "Save &as" finds the "&" at index 5 and returns "A". The result 0 means none
    // and is skipped by KeyDown.
    for (size_t i = 0; i + 1 < caption.size(); ++i)
        if (caption[i] == u'&') {
            if (caption[i + 1] == u'&') return 0;
            char16_t c = caption[i + 1];
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
            return c;
        }
    return 0;
}

// The gray look exists for a TPngImage only; another kind of graphic is drawn in its usual colours
// even when gray is asked for. A null or empty graphic draws nothing.
void DrawGraphicAt(vcl::TCanvas* canvas, vcl::TGraphic* g, int x, int y, bool gray)
{
    if (!g || g->Empty()) return;
    if (gray)
        if (auto* png = dynamic_cast<TPngImage*>(g)) {
            png->DrawRect(canvas, x, y, png->Width(), png->Height(), 0, 0, png->Width(), png->Height(), 255, true);
            return;
        }
    canvas->Draw(x, y, g);
}
} // namespace

win::HWND FindMenuOwnerWindow()
{
    // The active form is tried first, then the main form, then the application window.
    // HandleAllocated comes before Handle because asking a form for its handle would create the
    // window. The result may be null, and the menu then has no owner window.
    for (vcl::TCustomForm* f : {vcl::Screen ? vcl::Screen->ActiveForm() : nullptr, vcl::Application ? vcl::Application->MainForm() : nullptr})
        if (f && f->HandleAllocated() && UsableOwner(f->Handle())) return f->Handle();
    const win::HWND app = vcl::Application ? vcl::Application->Handle() : nullptr;
    return UsableOwner(app) ? app : nullptr;
}

// [SECTION] life ----------------------------------------------------------------------------------
TQvMenuCtrl::TQvMenuCtrl(TQvSkinMenu* AMenu, vcl::TMenuItem* MenuItem, TQvMenuCtrl* ParentMenu)
    : TQvCustomControl(ParentMenu ? static_cast<rtl::TComponent*>(ParentMenu) : AMenu), FMenuMain(AMenu),
      FMenuItems(MenuItem), FParentMenu(ParentMenu)
{
    FIndex = int(AMenu->FMenuList.size()) + (ParentMenu ? ParentMenu->FIndex + 1 : 0);
    // At this point this only sets the two flags: a window is hidden if its handle exists, and
    // hiding does not create one.
    ShowLevel(false);
    SetShowHint(true);
    SetDoubleBuffered(true);
    SetColor(AMenu->ColorBackground);
    // Asks to be told when the item goes, so that Notification can clear FMenuItems before the
    // level reads a freed item.
    if (MenuItem) MenuItem->LinkFreeNotification(this);
}

void TQvMenuCtrl::AfterConstruction()
{
    // The shadow is owned by this level and cleared in Notification if it goes first. OpenSubMenu
    // calls this method by hand after new, so code that creates a level must do the same, or the
    // level has no shadow and no custom hint.
    FFormShadow = new TQvFormSkin(this);
    FFormShadow->InitSkin();
    if (vcl::TCustomHint* hint = FMenuMain->CustomHint()) SetCustomHint(hint);
}

// A top-level window of its own: shown topmost without activation, as hint windows are.
void TQvMenuCtrl::ShowLevel(bool Show)
{
    m_visible = Show; // first: a hide request that comes back as WM_SHOWWINDOW finds the level hidden
    m_showing = Show;
    // Position and size are left alone because LayoutMenu has already set them. SWP_NOACTIVATE
    // leaves the keyboard focus with the host form.
    if (Show)
        win::SetWindowPos(Handle(), win::HWND_TOPMOST, 0, 0, 0, 0,
                          win::SWP_NOACTIVATE | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_SHOWWINDOW);
    else if (HandleAllocated())
        win::ShowWindow(Handle(), win::SW_HIDE);
}

TQvMenuCtrl::~TQvMenuCtrl()
{
    if (!FParentMenu) MenuWindowList.erase(std::remove(MenuWindowList.begin(), MenuWindowList.end(), this), MenuWindowList.end());
    // The global must not outlive the object it points to, as PaintItems compares it and other
    // code may follow it.
    if (CurrentMenuCtrl == this) CurrentMenuCtrl = nullptr;
    if (HandleAllocated()) {
        win::KillTimer(Handle(), kTimerScrollDown);
        win::KillTimer(Handle(), kTimerScrollUp);
    }
    BeforeDestruction();
}

void TQvMenuCtrl::CreateParams(vcl::TCreateParams& Params)
{
    TQvCustomControl::CreateParams(Params);
    Params.Style = win::WS_POPUP | win::WS_CLIPSIBLINGS | win::WS_CLIPCHILDREN;
    Params.WindowClassStyle = win::CS_DBLCLKS;
    // never activated: on X11 an override-redirect window, the keyboard stays with the host form
    Params.ExStyle = win::WS_EX_TOOLWINDOW | win::WS_EX_TOPMOST | win::WS_EX_NOACTIVATE;
    if (FMenuMain->AlphaBlend()) Params.ExStyle |= win::WS_EX_LAYERED;
    Params.WndParent = FindMenuOwnerWindow(); // the menu goes with its owner (minimised, closed)
}

void TQvMenuCtrl::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    // Everything cleared below is a plain pointer to an object that may be freed first: the
    // shadow, the row controls, the sub-levels and the item whose children are shown. A new
    // pointer of this kind needs its own line here.
    TQvCustomControl::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FFormShadow) FFormShadow = nullptr;
    if (AComponent == FMouseMoveRow_ControlAtPos) FMouseMoveRow_ControlAtPos = nullptr;
    if (AComponent == FMouseDownRow_ControlAtPos) FMouseDownRow_ControlAtPos = nullptr;
    // Sub-levels are owned by this level, so their removal is reported here too. Dropping the link
    // keeps SubMenu from returning a freed level.
    for (auto it = FSubMenuLinks.begin(); it != FSubMenuLinks.end();)
        it = it->second == AComponent ? FSubMenuLinks.erase(it) : std::next(it);
    // The items may be freed by a click handler that this level itself has called, so deleting the
    // level here would pull it away from under a running method. The posted CM_RELEASE deletes it
    // once the message loop is reached again. FReleasing keeps the message from being posted
    // twice.
    if (AComponent == FMenuItems && !FReleasing) {
        // the item tree went: this level frees itself later
        FMenuItems = nullptr;
        FItemRects.clear();
        FReleasing = true;
        if (HandleAllocated()) win::PostMessageW(Handle(), win::CM_RELEASE, 0, 0);
    }
}

// Returns null for an index out of range, -1 included, so callers pass FItemIndex without checking
// it first.
vcl::TMenuItem* TQvMenuCtrl::Item(int Index) const
{
    return FMenuItems && Index >= 0 && Index < FMenuItems->Count() ? FMenuItems->Items(Index) : nullptr;
}

TQvMenuCtrl* TQvMenuCtrl::SubMenu(int Index) const
{
    auto it = FSubMenuLinks.find(Index);
    return it == FSubMenuLinks.end() ? nullptr : it->second;
}

bool TQvMenuCtrl::ItemNeedTip(int Index) const
{
    return Index >= 0 && Index < int(FItemNeedTip.size()) && FItemNeedTip[size_t(Index)];
}

vcl::TCustomImageList* TQvMenuCtrl::Images() const
{
    if (FMenuItems && FMenuItems->SubMenuImages()) return FMenuItems->SubMenuImages();
    return FMenuMain->Images();
}

// The area inside the form border, in window coordinates. With a border of 4 on each side, a
// window of 200 x 100 gives (4, 4, 196, 96).
RECT TQvMenuCtrl::ClientRect() const
{
    RECT r = TQvCustomControl::ClientRect();
    const TDesignRect* b = FMenuMain->FormBorder();
    return RECT{r.left + b->Left(), r.top + b->Top(), r.right - b->Right(), r.bottom - b->Bottom()};
}

// [SECTION] showing and layout ------------------------------------------------------------------------
void TQvMenuCtrl::UpdateLayered()
{
    // With ParentAlphaBlend the menu takes over the main form's alpha at each showing, or 255
    // (opaque) when the form is not blended. ShowMenuAt applies the value at its end.
    if (FMenuMain->ParentAlphaBlend && FMenuMain->FMainForm)
        FMenuMain->AlphaBlendValue = FMenuMain->FMainForm->AlphaBlend() ? FMenuMain->FMainForm->AlphaBlendValue() : 255;
    win::HWND h = Handle();
    const LONG ex = win::GetWindowLong(h, win::GWL_EXSTYLE);
    // The layered style has to be on before SetLayeredWindowAttributes, which fails on a window
    // without it.
    win::SetWindowLong(h, win::GWL_EXSTYLE, LONG(ex | win::WS_EX_LAYERED));
    win::SetLayeredWindowAttributes(h, 0, 0, win::LWA_ALPHA); // invisible until laid out and painted
}

// Shows the level in a fixed order: make it transparent, set up the shadow, lay it out, run
// OnShow, show and paint, then raise the alpha. X and Y are screen coordinates; whether X is the
// left or the right edge depends on PopupToRight.
void TQvMenuCtrl::ShowMenuAt(int X, int Y)
{
    if (!FMenuItems || FMenuItems->Count() == 0) return;
    UpdateLayered();
    CurrentMenuCtrl = this;
    if (FFormShadow) {
        TQvSkinMenuShadowOpt* o = FMenuMain->PictureShadowOpt();
        FFormShadow->SetPicShadow(FMenuMain->PictureShadow());
        FFormShadow->PicShadowOption()->Assign(o);
        FFormShadow->PicShadowOption()->SetStretchMode(sdmFrame);
        // A negative ShadowFrame value means "not set" and takes the margin of the picture itself.
        // The order is left, right, top, bottom, as SetMargin is called with the indices 0 to 3.
        const int frame[4] = {o->ShadowFrameLeft >= 0 ? o->ShadowFrameLeft : o->Left(),
                              o->ShadowFrameRight >= 0 ? o->ShadowFrameRight : o->Right(),
                              o->ShadowFrameTop >= 0 ? o->ShadowFrameTop : o->Top(),
                              o->ShadowFrameBottom >= 0 ? o->ShadowFrameBottom : o->Bottom()};
        for (int i = 0; i < 4; ++i) FFormShadow->ShadowFrame()->SetMargin(i, frame[i]);
        FFormShadow->EllipseSize()->SetEllipse(o->EllipseMode);
        FFormShadow->EllipseSize()->SetWidth(o->EllipseWidth);
        FFormShadow->EllipseSize()->SetHeight(o->EllipseHeight);
        FFormShadow->ShadowFrame()->SetEnabled(FMenuMain->PictureShadow()->Graphic() &&
                                               !FMenuMain->PictureShadow()->Graphic()->Empty());
    }
    LayoutMenu(X, Y);
    // LayoutMenu gives height 0 when the rows add up to nothing, for example when all items are
    // hidden. Such a level is not shown and OnShow does not run.
    if (Height() == 0) return;
    if (!FParentMenu) {
        // OnShow runs for the root level only, before its window appears. If the handler throws,
        // the menu is closed by force, because the plain form of HideMenus does nothing for a
        // level that is not yet visible.
        try {
            if (FMenuMain->OnShow) FMenuMain->OnShow(FMenuMain);
        } catch (...) {
            HideMenus(true);
            throw;
        }
        // The OnShow handler may itself have closed the menu, and going on would show it again.
        if (FHidden || FMenuMain->FCallHide) return;
    }
    try {
        ShowLevel(true);
        // Paints at once while the alpha is still 0, so that the first thing the user sees is the
        // finished menu and not an empty window.
        win::UpdateWindow(Handle());
        win::SetLayeredWindowAttributes(Handle(), 0, FMenuMain->AlphaBlendValue, win::LWA_ALPHA);
        // Only the root takes the popup grab. Sub-levels work under it, and HideLevel or HideMenus
        // gives it back when the root closes.
        if (!FParentMenu) win::SetPopupGrab(Handle());
    } catch (const rtl::Exception&) {
        HideMenus(true);
        return;
    }
    // With ModalMenu the call does not return until the menu has closed or the application is
    // ending, so the caller can go on as if the choice were made.
    if (!FParentMenu && FMenuMain->ModalMenu)
        win::RunModalLoop([this] { return FHidden || !Visible() || (vcl::Application && vcl::Application->Terminated()); });
}

// Measures the items, stacks their rectangles, then fits the window into the work area. Rectangles
// are in window coordinates without scrolling; GetItemRect adds the right edge and the scroll
// offset. Hover, link and scroll position start afresh with each call.
void TQvMenuCtrl::LayoutMenu(int X, int Y)
{
    TQvSkinMenu* m = FMenuMain;
    FHidden = false;
    FItemIndex = FLinkIndex = -1;
    FIconW = FIconH = 16;
    if (vcl::TCustomImageList* images = Images()) {
        FIconW = images->Width();
        FIconH = images->Height();
    }
    if (m->IconMargin != 0) FIconW = m->IconMargin;
    // measuring
    vcl::TBitmap measure(1, 1);
    vcl::TCanvas* c = measure.Canvas();
    c->Font()->Assign(m->FontNormal());
    int textH = 14;
    try {
        textH = c->TextHeight(u"|");
    } catch (const rtl::Exception&) {
        textH = 14;
    }
    // A set ItemHeight wins. Otherwise the taller of icon and text counts, plus padding on both
    // sides: an icon of 16, text of 13 and padding of 3 give 16 + 6 = 22.
    const int itemH = m->ItemHeight ? m->ItemHeight : std::max(FIconH, textH) + 2 * m->ItemPadding;
    FItemDefHeight = itemH;
    const int n = FMenuItems ? FMenuItems->Count() : 0;
    // The column exists when there is an image list, or when a shown item can carry a check mark.
    // It is decided for the whole level, so that all captions start at the same x.
    FHasIconColumn = Images() != nullptr;
    for (int i = 0; i < n && !FHasIconColumn; ++i) {
        vcl::TMenuItem* it = Item(i);
        if (ShowsOnLevel(it) && !it->IsLine() && (it->Checked() || it->AutoCheck())) FHasIconColumn = true;
    }
    // shortcut column
    FShortcutColumn = 0;
    // The widest shortcut sets the column, so the texts can be right-aligned below each other. A
    // default item is measured in bold, which is usually wider.
    for (int i = 0; i < n; ++i) {
        vcl::TMenuItem* it = Item(i);
        if (!ShowsOnLevel(it) || it->IsLine() || !it->ShortCut()) continue;
        c->Font()->Assign(m->FontShortcut());
        if (it->Default()) BoldFont(c);
        FShortcutColumn = std::max(FShortcutColumn, c->TextWidth(MenuShortCutToText(it->ShortCut())));
    }
    // These lists hold one entry for each item, hidden ones included, so that an item index is
    // valid in all of them without translation.
    FShortCutList.assign(size_t(n), 0);
    FItemRects.assign(size_t(n), RECT{});
    FItemNeedTip.assign(size_t(n), false);
    std::vector<int> heights(size_t(n), 0);
    int sum = 0, widest = 0;
    bool hasSub = false;
    for (int i = 0; i < n; ++i) {
        vcl::TMenuItem* it = Item(i);
        if (!ShowsOnLevel(it)) continue;
        c->Font()->Assign(m->FontNormal());
        if (it->Default()) BoldFont(c);
        FShortCutList[size_t(i)] = Accelerator(it->Caption());
        String shown = it->Caption();
        shown.erase(std::remove(shown.begin(), shown.end(), u'&'), shown.end());
        int w = c->TextWidth(shown);
        if (it->ShortCut()) w += m->ItemShortcutSpace + c->TextWidth(MenuShortCutToText(it->ShortCut()));
        // A caption 80 wide with padding 3 and left margin 4 gives 80 + 6 + 4 + 2 = 92. An icon
        // column with icon 16 and IconSpaceX 2 adds 16 + 4 + 6 + 1 = 27, so 119 in all. PaintItems
        // leaves out the same 27 before the text.
        w += 2 * m->ItemPadding + m->ItemLeftMargin + 2;
        if (FHasIconColumn) w += FIconW + 2 * m->IconSpaceX + 2 * m->ItemPadding + 1;
        // A separator is one line with ItemSeparatorBorder above and below: a border of 3 gives a
        // row 7 high.
        int h = it->IsLine() ? 2 * m->ItemSeparatorBorder + 1 : itemH;
        if (it->Count() > 0) hasSub = true;
        // The handler comes last and sees the computed size. The values it leaves in w and h go
        // into the layout as they are.
        if (it->OnMeasureItem) it->OnMeasureItem(it, c, w, h);
        heights[size_t(i)] = h;
        sum += h;
        widest = std::max(widest, w);
    }
    const int arrowW = m->PictureOr(m->PictureArrow(), mfbArrow)->Width();
    FArrowColumn = hasSub ? std::max(arrowW, 16) : 0;
    // The arrow and the right margin share one column, and the wider of the two decides.
    const int rightColumn = std::max(FArrowColumn, m->ItemRightMargin);
    const TDesignRect* b = m->FormBorder();
    int contentW = std::max(m->MinWidth, widest) + rightColumn;
    int y = b->Top() + m->ItemBorderWidth + 1;
    const int left = b->Left() + m->ItemBorderWidth + 1;
    for (int i = 0; i < n; ++i) {
        // A hidden item gets a rectangle of no height at the current y. The tops thus stay in
        // rising order, which the binary search in ItemAtY depends on.
        if (!ShowsOnLevel(Item(i))) {
            FItemRects[size_t(i)] = RECT{left, y, left, y};
            continue;
        }
        FItemRects[size_t(i)] = RECT{left, y, left, y + heights[size_t(i)]};
        Item(i)->LinkFreeNotification(this);
        y += heights[size_t(i)];
    }
    // Three rows of 22 with ItemBorderWidth 1 and a form border of 4 above and below give 66 + 2 +
    // 2 + 8 = 78. A sum of 0 is kept as 0, which tells ShowMenuAt to show nothing.
    int height = sum ? sum + 2 * m->ItemBorderWidth + 2 + b->Top() + b->Bottom() : 0;
    int width = contentW + b->Left() + b->Right();
    if (m->MaxWidth > 0) width = std::min(width, m->MaxWidth);
    const RECT work = WorkAreaAt(POINT{X, Y});
    height = std::min(height, work.bottom - work.top + 1);
    width = std::min(width, work.right - work.left + 1);
    // Opening to the right, X is the left edge of the window; opening to the left, it is the right
    // edge.
    int x = PopupToRight ? X : X - width, top = Y;
    // FScrollMax -1 means that the level does not scroll; otherwise it is the height of all rows
    // together. Other methods test it with ">= 0".
    FScrollMax = -1;
    FScrollY = 0;
    if (height) {
        // A level that would cross the right edge turns round: a sub-level goes to the other side
        // of its parent, while the root is pushed back inside. At a right edge of 1920, a root at
        // 1850 with width 200 moves to 1720. The changed PopupToRight is handed on by OpenSubMenu,
        // so deeper levels keep to the new side.
        if (PopupToRight && x + width > work.right) {
            PopupToRight = false;
            x = FParentMenu ? std::max<int>(work.left, FParentMenu->Left() + b->Left() + b->Right() - width)
                            : std::max<int>(work.left, work.right - width);
        } else if (!PopupToRight && x < work.left) {
            PopupToRight = true;
            x = FParentMenu ? FParentMenu->Left() + FParentMenu->Width() - b->Right() : work.left;
        }
        if (top + height > work.bottom) {
            if (m->AllowScroll) {
                // A scrolling root keeps its top and is cut off: with the work area ending at
                // 1040, top 900 and height 300, it becomes 140 high. A sub-level of that height
                // moves up to 740 instead, and scrolls only if it then crosses the top of the work
                // area.
                if (FParentMenu) {
                    top = work.bottom - height;
                    if (top < work.top) {
                        top = work.top;
                        height = work.bottom - work.top;
                        FScrollMax = sum;
                    }
                } else {
                    height = work.bottom - top;
                    FScrollMax = sum;
                }
            } else if (FParentMenu) {
                // Moves the sub-level up so that its last row ends level with the parent row that
                // opened it, taking that row to be of the default height. Y already has the top
                // border taken off by OpenSubMenu, hence the borders added back here.
                top = std::max<int>(work.top, Y + itemH + b->Top() + b->Bottom() + 2 * m->ItemBorderWidth - height + 2);
            } else {
                // Without scrolling, a root that does not fit below the point opens above it: top
                // 900 and height 300 give 600, but no higher than the work area.
                top = std::max<int>(work.top, top - height);
            }
        }
    }
    SetBounds(x, top, width, height);
}

RECT TQvMenuCtrl::GetItemRect(int Index) const
{
    if (Index < 0 || Index >= int(FItemRects.size())) return RECT{};
    RECT r = FItemRects[size_t(Index)];
    // LayoutMenu stores no right edge, since the window width is settled after the rows are
    // stacked. With width 200, a right border of 4 and ItemBorderWidth 1, rows end at 194.
    r.right = Width() - FMenuMain->FormBorder()->Right() - FMenuMain->ItemBorderWidth - 1;
    if (FScrollMax >= 0) {
        r.top -= FScrollY;
        r.bottom -= FScrollY;
    }
    return r;
}

// Places the control of a row by its anchors and keeps its own size, even when it is anchored on
// both sides. A row without a control gives back the row itself.
RECT TQvMenuCtrl::GetItemControlRect(int Index) const
{
    RECT r = GetItemRect(Index);
    vcl::TControl* control = FMenuMain->MenuControlOf(Item(Index));
    if (!control) return r;
    const int w = control->Width(), h = control->Height(), offX = control->Left(), offY = control->Top();
    const vcl::TAnchors a = control->Anchors();
    const bool l = a.Contains(vcl::akLeft), rt = a.Contains(vcl::akRight), t = a.Contains(vcl::akTop),
               bt = a.Contains(vcl::akBottom);
    int x = offX, y = offY;
    // Anchored right only, Left is an offset from the row's right edge: a row from 6 to 194, width
    // 20 and Left -4 give x = 170. With neither side anchored, the control is centred and then
    // shifted: 6 + 84 - 4 = 86. The vertical part below works in the same way.
    if (rt && !l)
        x = r.right - w + offX;
    else if (!l && !rt)
        x = r.left + (r.right - r.left - w) / 2 + offX;
    if (bt && !t)
        y = r.bottom - h + offY;
    else if (!t && !bt)
        y = r.top + (r.bottom - r.top - h) / 2 + offY;
    return RECT{x, y, x + w, y + h};
}

// The result is a near row and not a proven hit: a Y above all rows gives the first, below all
// rows the last, and an empty level gives 0. The empty rectangle of a hidden item may also be
// returned where the next row starts, so MouseMove tests the neighbours too.
int TQvMenuCtrl::ItemAtY(int Y) const
{
    // binary search over the stacked rectangles
    int lo = 0, hi = int(FItemRects.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const RECT r = GetItemRect(mid);
        if (Y < r.top)
            hi = mid - 1;
        else if (Y >= r.bottom && !(r.bottom == r.top && Y == r.top))
            lo = mid + 1;
        else
            return mid;
    }
    return std::clamp(lo, 0, std::max(0, int(FItemRects.size()) - 1));
}

// [SECTION] painting ------------------------------------------------------------------------------------
void TQvMenuCtrl::Paint()
{
    vcl::TCanvas* c = Canvas();
    c->Brush()->SetColor(vcl::clWhite);
    c->FillRect(c->ClipRect());
    // what the controls on the rows ask to repaint while they are painted is painted now
    const bool painting = std::exchange(FPainting, true);
    try {
        PaintItems(c);
    } catch (...) {
        FPainting = painting;
        throw;
    }
    FPainting = painting;
}

// The scroll strips at the top and bottom, shared by painting, the timers and the scrolling of a
// covered row. With the inner top at 4, ItemBorderWidth 1 and an arrow 8 high, the upper strip
// ends at 4 + 1 + 1 + 16 = 22.
void TQvMenuCtrl::StripRects(RECT& Up, RECT& Down) const
{
    const RECT in = ClientRect();
    const int arrowUp = FMenuMain->PictureOr(FMenuMain->PictureArrowUp(), mfbArrowUp)->Height();
    const int arrowDown = FMenuMain->PictureOr(FMenuMain->PictureArrowDown(), mfbArrowDown)->Height();
    Up = RECT{in.left + 1, in.top, in.right - 1, in.top + FMenuMain->ItemBorderWidth + 1 + std::max(16, arrowUp)};
    Down = RECT{in.left + 1, in.bottom - FMenuMain->ItemBorderWidth - 1 - std::max(16, arrowDown), in.right - 1, in.bottom};
}

void TQvMenuCtrl::PaintItems(vcl::TCanvas* c)
{
    TQvSkinMenu* m = FMenuMain;
    const RECT in = ClientRect();
    c->Brush()->SetColor(m->ColorBackground);
    c->FillRect(RECT{0, 0, Width(), Height()});
    const int column = 2 * m->IconSpaceX + FIconW + 2 * m->ItemPadding;
    // clBackground makes the line blend into the menu, clDefault borrows the separator colour, and
    // clNone leaves the line out.
    vcl::TColor vline = m->ColorVertLine == vcl::clBackground ? m->ColorBackground
                        : m->ColorVertLine == vcl::clDefault  ? m->ColorSeparator
                                                              : m->ColorVertLine;
    if (FHasIconColumn && m->ColorIconBar != vcl::clNone) {
        c->Brush()->SetColor(m->ColorIconBar);
        c->FillRect(RECT{in.left + 1, in.top + 1, in.left + column + 1, in.bottom - 1});
    }
    if (FHasIconColumn && vline != vcl::clNone) {
        c->Pen()->SetColor(vline);
        c->MoveTo(in.left + column + 1, in.top + 1 + m->ItemBorderWidth);
        c->LineTo(in.left + column + 1, in.bottom - 1 - m->ItemBorderWidth);
    }
    win::HDC dc = c->Handle();
    // The clip keeps half-scrolled rows and row controls off the form border. It is lifted again
    // before the strips and the frame, which are drawn over the rows.
    const int saved = win::SaveDC(dc);
    win::IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
    const bool mouseInside = !FMouseLeave;
    vcl::TCustomImageList* images = Images();
    // disabled images: a second half of the list, else the next (odd) image, else the list's own
    int maxUsed = -1;
    bool allEven = true;
    for (int i = 0; images && FMenuItems && i < FMenuItems->Count(); ++i)
        if (vcl::TMenuItem* it = Item(i); ShowsOnLevel(it) && !it->IsLine() && it->ImageIndex() >= 0) {
            maxUsed = std::max(maxUsed, it->ImageIndex());
            allEven = allEven && it->ImageIndex() % 2 == 0;
        }
    const int listCount = images ? images->Count() : 0;
    // With 10 images and 4 as the highest index used, the list has a second half of 5, so disabled
    // image 2 is drawn as 7. With 7 images of which 0, 2 and 4 are used, image 2 becomes 3. The
    // result -1 makes the list draw the normal image in its disabled form.
    auto disabledIndex = [&](int index) {
        if (listCount % 2 == 0 && listCount / 2 == maxUsed + 1) return index + listCount / 2;
        if (allEven && index + 1 < listCount) return index + 1;
        return -1;
    };
    for (int i = 0; FMenuItems && i < FMenuItems->Count(); ++i) {
        vcl::TMenuItem* it = Item(i);
        if (!ShowsOnLevel(it)) continue;
        RECT r = GetItemRect(i);
        // Rows are stacked from top to bottom, so those above the view are skipped and the first
        // one below it ends the loop.
        if (r.bottom <= in.top) continue;
        if (r.top >= in.bottom) break;
        r.left -= m->ItemBorderWidth;
        r.right += m->ItemBorderWidth;
        const bool linked = FLinkIndex == i && SubMenu(i) && SubMenu(i)->Visible();
        // The row is lit while the mouse is in this level. It also stays lit after the mouse has
        // moved on, if its sub-menu is open and another level has become the current one.
        const bool hot = i == FItemIndex && ((mouseInside || linked) && (CurrentMenuCtrl != this || mouseInside));
        if (hot && !it->IsLine()) {
            if (m->LightBorder) {
                c->Pen()->SetColor(m->ColorHighLight);
                c->Brush()->SetColor(m->ColorBackground);
                c->RoundRect(r.left, r.top, r.right, r.bottom, 2, 2);
                c->Brush()->SetColor(m->ColorHighLight);
                c->FillRect(RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2});
            } else {
                c->Brush()->SetColor(m->ColorHighLight);
                c->FillRect(r);
            }
            if (vcl::TGraphic* hover = m->PictureItemHover()->Graphic(); hover && !hover->Empty())
                DrawGraphicDesign(c, hover, r, m->PictureItemHoverOpt());
        }
        TQvFont* font = hot ? (it->Enabled() ? m->FontHighLight() : m->FontDisabled())
                            : (it->Enabled() ? m->FontNormal() : m->FontDisabled());
        c->Font()->Assign(font);
        if (it->Default()) BoldFont(c);
        // The handler runs after the font is set and before icon and caption, so these are drawn
        // over its work. OnAdvancedDrawItem comes at the end of the row and draws on top, but is
        // not reached for separators.
        if (it->OnDrawItem) it->OnDrawItem(it, c, r, hot);
        if (it->IsLine()) {
            const int ly = r.top + m->ItemSeparatorBorder;
            const int lx = FHasIconColumn && vline != vcl::clNone ? in.left + column + 3 : in.left + 2;
            c->Pen()->SetColor(m->ColorSeparator);
            c->MoveTo(lx, ly);
            c->LineTo(in.right - 2, ly);
            continue;
        }
        const int iconLeft = r.left + m->ItemBorderWidth + m->ItemLeftMargin;
        auto centred = [&](vcl::TGraphic* g, int& x, int& y) {
            x = iconLeft + (column - g->Width()) / 2 + m->IconOffsetX;
            y = r.top + (r.bottom - r.top - g->Height()) / 2 + m->IconOffsetY;
        };
        // An image takes precedence over the check mark: a checked item that has an image shows
        // just the image.
        if (it->ImageIndex() != -1 && images) {
            const int x = iconLeft + (column - FIconW) / 2 + m->IconOffsetX;
            const int y = r.top + (r.bottom - r.top - FIconH) / 2 + m->IconOffsetY;
            const int other = it->Enabled() ? -1 : disabledIndex(it->ImageIndex());
            if (other >= 0)
                images->Draw(c, x, y, other, true);
            else
                images->Draw(c, x, y, it->ImageIndex(), it->Enabled());
        } else if (it->Checked()) {
            vcl::TGraphic* g = it->RadioItem() ? m->PictureOr(m->PictureRadio(), mfbRadio) : m->PictureOr(m->PictureCheck(), mfbCheck);
            int x = 0, y = 0;
            centred(g, x, y);
            DrawGraphicAt(c, g, x, y, !it->Enabled());
        }
        if (it->Count() > 0) {
            vcl::TGraphic* g = m->PictureOr(m->PictureArrow(), mfbArrow);
            DrawGraphicAt(c, g, r.right - m->ItemPadding - FArrowColumn, r.top + (r.bottom - r.top - g->Height()) / 2,
                          !it->Enabled());
        }
        // The caption's space ends before the arrow and shortcut columns. With the row ending at
        // 195, padding 3, an arrow column of 16 and shortcuts of 40, that is 195 - 3 - 16 - 40 =
        // 136.
        RECT tr{r.left + m->ItemLeftMargin + m->ItemPadding, r.top,
                r.right - m->ItemPadding - std::max(FArrowColumn, m->ItemRightMargin) - FShortcutColumn, r.bottom};
        if (FHasIconColumn) tr.left += FIconW + 2 * m->ItemPadding + 2 * m->IconSpaceX + 1;
        // A clear brush keeps the text from filling over the highlight. It must be solid again
        // before the next row is filled.
        c->Brush()->SetStyle(vcl::bsClear);
        RECT measure = tr;
        c->TextRect(measure, it->Caption(), win::DT_SINGLELINE | win::DT_LEFT | win::DT_CALCRECT);
        // Notes whether the caption was cut, for HintShow: a text of 120 in a space of 100 needs a
        // tip. The note is refreshed by painting only, so it holds for rows that have been drawn.
        FItemNeedTip[size_t(i)] = measure.right - measure.left > tr.right - tr.left;
        RECT text = tr;
        c->TextRect(text, it->Caption(), win::DT_SINGLELINE | win::DT_LEFT | win::DT_VCENTER | win::DT_END_ELLIPSIS);
        if (it->ShortCut()) {
            c->Font()->Assign(m->FontShortcut());
            if (hot) c->Font()->SetColor(m->FontHighLight()->Color());
            RECT sr{tr.left, tr.top, tr.right + FShortcutColumn, tr.bottom};
            c->TextRect(sr, MenuShortCutToText(it->ShortCut()), win::DT_SINGLELINE | win::DT_RIGHT | win::DT_VCENTER);
        }
        c->Brush()->SetStyle(vcl::bsSolid);
        if (vcl::TControl* control = m->MenuControlOf(it)) {
            // in its normal look: one control may serve several rows
            const bool underMouse = control == FMouseMoveRow_ControlAtPos && i == FItemIndex;
            if (!underMouse) ControlMouse(control, win::CM_MOUSELEAVE, 0, {});
            // The control has no window on the row; it draws itself into this device context at
            // the row's place. Controls that are not a TQvGraphicControl are not drawn here.
            if (auto* g = dynamic_cast<TQvGraphicControl*>(m->MenuControlOf(it)); g && !underMouse) {
                const RECT cr = GetItemControlRect(i);
                g->DrawTo(dc, cr.left, cr.top);
            }
        }
        if (it->OnAdvancedDrawItem) {
            vcl::TOwnerDrawState state{};
            if (hot && mouseInside) state.Include(vcl::odHotLight);
            if (linked) state.Include(vcl::odSelected);
            it->OnAdvancedDrawItem(it, c, r, state);
        }
    }
    // the control under the mouse on the hovered row: drawn last, in its hover or pressed look
    if (FMouseMoveRow_ControlAtPos && FItemIndex >= 0) {
        const RECT cr = GetItemControlRect(FItemIndex);
        // The row loop may have sent this same control a leave message for another row, so its
        // hover and press are played back to it before it is drawn.
        ReplayControlMouse(FMouseMoveRow_ControlAtPos, cr);
        if (auto* g = dynamic_cast<TQvGraphicControl*>(FMouseMoveRow_ControlAtPos)) g->DrawTo(dc, cr.left, cr.top);
    }
    win::RestoreDC(dc, saved);
    if (FScrollMax >= 0) {
        RECT up, down;
        StripRects(up, down);
        c->Brush()->SetColor(m->ColorBackground);
        if (FScrollY > 0) {
            c->FillRect(up);
            vcl::TGraphic* g = m->PictureOr(m->PictureArrowUp(), mfbArrowUp);
            c->Draw(up.left + (up.right - up.left - g->Width()) / 2, up.bottom - g->Height(), g);
        }
        // The arrow shows until the rows are scrolled to the end. With 660 of rows, an inner
        // height of 304 and ItemBorderWidth 1, that is while FScrollY is below 660 - 300 + 1 =
        // 361, the same limit that SetScrollY keeps.
        if (FScrollY < FScrollMax - (in.bottom - in.top - 2 * m->ItemBorderWidth - 2) + 1) {
            c->FillRect(down);
            vcl::TGraphic* g = m->PictureOr(m->PictureArrowDown(), mfbArrowDown);
            c->Draw(down.left + (down.right - down.left - g->Width()) / 2, down.top, g);
        }
    }
    if (m->ColorBorder != vcl::clNone && m->ColorBorder != vcl::clBackground) {
        c->Brush()->SetColor(m->ColorBorder);
        c->FrameRect(in);
    }
}

// [SECTION] the mouse ------------------------------------------------------------------------------------
void TQvMenuCtrl::SetScrollY(int Value)
{
    const TDesignRect* b = FMenuMain->FormBorder();
    // With 660 of rows, ItemBorderWidth 1, a border of 4 above and below and a window height of
    // 312, this gives 660 + 2 + 8 - 312 + 3 = 361. The condition for the lower arrow in PaintItems
    // rests on the same sum, so change both together.
    const int most = FScrollMax + 2 * FMenuMain->ItemBorderWidth + b->Top() + b->Bottom() - Height() + 3;
    Value = std::clamp(Value, 0, std::max(0, most));
    if (Value == FScrollY) return;
    FScrollY = Value;
    Invalidate();
}

void TQvMenuCtrl::ScrollZones(int X, int Y)
{
    RECT up, down;
    StripRects(up, down);
    const POINT p{X, Y};
    const bool inUp = FScrollY > 0 && Inside(up, p);
    const bool inDown = !inUp && Inside(down, p);
    // ScrollUp and ScrollDown record which timer runs. A timer is set on entering its strip and
    // not on each move, because setting it again would restart the 100 ms and a moving mouse would
    // hold up the scrolling.
    if (inUp && !ScrollUp) win::SetTimer(Handle(), kTimerScrollUp, 100, nullptr);
    if (!inUp && ScrollUp) win::KillTimer(Handle(), kTimerScrollUp);
    if (inDown && !ScrollDown) win::SetTimer(Handle(), kTimerScrollDown, 100, nullptr);
    if (!inDown && ScrollDown) win::KillTimer(Handle(), kTimerScrollDown);
    ScrollUp = inUp;
    ScrollDown = inDown;
}

// A mouse message to a control on a row, as if the mouse were over it at At (its coordinates);
// its repaint requests repaint this window.
void TQvMenuCtrl::ControlMouse(vcl::TControl* Control, win::UINT Msg, win::WPARAM Keys, POINT At)
{
    if (!Control) return;
    // The old values are kept because a control's handler may lead to another ControlMouse call.
    // Each call puts back what it found, on the exception path as well; otherwise later mouse
    // input would still go to this control.
    vcl::TControl* oldForward = MouseForwardControl;
    vcl::TControl* oldWatched = WatchedControl;
    const uint32_t before = WatchedInvalidateCount;
    MouseForwardControl = Control;
    WatchedControl = Control;
    // the application's hint machinery does not see the relayed mouse: the hint belongs to this
    // window (switching the application's hints off would free its hint window)
    const auto hintMouse = vcl::detail::SetHintMouseHandler(nullptr);
    // no mouse capture of its own: the press stays with this window (given back unless the
    // control went during the call, as a remove button may)
    const vcl::detail::TControlWatch alive(Control);
    const bool capture = Control->ControlStyle().Contains(vcl::csCaptureMouse);
    auto withCapture = [&](bool on) {
        if (!alive.Alive()) return;
        vcl::TControlStyle st = Control->ControlStyle();
        if (on) st.Include(vcl::csCaptureMouse);
        else st.Exclude(vcl::csCaptureMouse);
        Control->SetControlStyle(st);
    };
    if (capture) withCapture(false);
    try {
        // Enter and leave carry no position, so At and Keys are ignored for them.
        if (Msg == win::CM_MOUSEENTER || Msg == win::CM_MOUSELEAVE)
            Control->Perform(Msg, 0, 0);
        else
            PerformWithPoint(Control, Msg, Keys, At);
    } catch (...) {
        if (capture) withCapture(true);
        MouseForwardControl = oldForward;
        WatchedControl = oldWatched;
        vcl::detail::SetHintMouseHandler(hintMouse);
        throw;
    }
    if (capture) withCapture(true);
    MouseForwardControl = oldForward;
    WatchedControl = oldWatched;
    vcl::detail::SetHintMouseHandler(hintMouse);
    if (WatchedInvalidateCount != before && !FPainting) Invalidate();
}

// Rebuilds the control's look by sending enter, then move, then the press. Each handler may free
// the control or change which one is hovered, so both are checked before the next message. At is
// the control's place on the row: a mouse at (180, 50) over a control at (170, 46) is sent as (10,
// 4).
void TQvMenuCtrl::ReplayControlMouse(vcl::TControl* Control, const RECT& At)
{
    const vcl::detail::TControlWatch watch(Control);
    ControlMouse(Control, win::CM_MOUSEENTER, 0, {});
    if (watch.Alive() && Control == FMouseMoveRow_ControlAtPos)
        ControlMouse(Control, win::WM_MOUSEMOVE, ShiftKeys(FMouseMoveShift), POINT{FMouseLastX - At.left, FMouseLastY - At.top});
    // a press that still holds (a double click is given again as a plain press: its action runs once)
    if (watch.Alive() && Control == FMouseMoveRow_ControlAtPos && Control == FMouseDownRow_ControlAtPos)
        ControlMouse(Control, ButtonDownMessage(FMouseDownBtn, false), ShiftKeys(FMouseDownShift),
                     POINT{FMouseDownX - At.left, FMouseDownY - At.top});
}

// The rows are not windows, so the application sees no change of hint target when the mouse goes
// from one row to the next. Hiding the hint and handing over a made-up mouse move starts the hint
// delay again.
void TQvMenuCtrl::RestartHint()
{
    if (!vcl::Application) return;
    if (vcl::TCustomHint* hint = CustomHint()) hint->HideHint();
    else vcl::Application->CancelHint();
    if (FMouseLeave || !HandleAllocated()) return;
    vcl::TMessage move{win::WM_MOUSEMOVE, 0, win::MAKELPARAM(uint16_t(FMouseLastX), uint16_t(FMouseLastY)), 0};
    vcl::Application->HintMouseMessage(this, move);
}

void TQvMenuCtrl::SetControlUnderMouse(vcl::TControl* Control)
{
    if (Control == FMouseMoveRow_ControlAtPos) return;
    if (FMouseMoveRow_ControlAtPos) ControlMouse(FMouseMoveRow_ControlAtPos, win::CM_MOUSELEAVE, 0, {});
    // The pointer is stored and the notification linked before the enter message is sent. If the
    // control is freed while handling it, Notification can then clear the pointer.
    FMouseMoveRow_ControlAtPos = Control;
    if (Control) {
        Control->LinkFreeNotification(this);
        ControlMouse(Control, win::CM_MOUSEENTER, 0, {});
    }
    Invalidate();
}

void TQvMenuCtrl::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    TQvCustomControl::MouseMove(Shift, X, Y);
    FMouseLastX = X;
    FMouseLastY = Y;
    FMouseMoveShift = Shift;
    if (!FMouseHintTipCursorRect.IsEmpty() && !Inside(FMouseHintTipCursorRect, POINT{X, Y})) {
        // the mouse left the control whose hint shows
        FMouseHintTipCursorRect = RECT{};
        RestartHint();
    }
    if (FMouseLeave) {
        FMouseLeave = false;
        Invalidate();
    }
    if (FScrollMax >= 0) {
        ScrollZones(X, Y);
        // Over a scroll strip the rows beneath are covered, so the hovered row is left as it is.
        if (ScrollUp || ScrollDown) return;
    }
    const int old = FItemIndex;
    int found = -1;
    const int at = ItemAtY(Y);
    for (int i = std::max(0, at - 1); i <= std::min(ItemCount() - 1, at + 1); ++i) {
        vcl::TMenuItem* it = Item(i);
        if (!ShowsOnLevel(it) || it->IsLine()) continue;
        RECT r = GetItemRect(i);
        // Once a row is hovered, the right end of a row with children, as wide as the row is high,
        // no longer counts as a hit. For a row from 6 to 194 with height 22, hits end at 172.
        if (old >= 0 && it->Count() > 0) r.right -= r.bottom - r.top; // keeps the way to an open sub-menu
        if (X >= r.left && X < r.right && Y >= r.top && Y < r.bottom) found = i;
    }
    if (found >= 0 && found == old) {
        // The mouse is back on the row whose sub-menu is open: that sub-menu stays, and only the
        // level below it is closed.
        CloseSubMenu(old, true);
    } else if (found >= 0) {
        if (old >= 0) CloseSubMenu(old, false);
        FItemIndex = found;
        FLinkIndex = -1;
        if (FScrollMax >= 0) {
            RECT up, down;
            StripRects(up, down);
            const RECT r = GetItemRect(found);
            // A row partly under a strip is scrolled out from under it. If the row ends at 300 and
            // the lower strip starts at 282, the rows move up by 18.
            if (r.top < up.bottom && FScrollY > 0) SetScrollY(FScrollY - (up.bottom - r.top));
            if (r.bottom > down.top) SetScrollY(FScrollY + (r.bottom - down.top));
        }
        vcl::TMenuItem* it = Item(found);
        if (it->Enabled() && it->Count() > 0) OpenSubMenu(found);
    } else if (FLinkIndex < 0) {
        FItemIndex = -1;
    }
    if (FItemIndex != old) {
        SetControlUnderMouse(nullptr);
        FMouseHintTipCursorRect = RECT{};
        RestartHint();
        if (FMenuMain->ItemChange) {
            // The old item is reported as left before the new one as entered. Item(-1) is null, so
            // the first hover and the final leave give one call each.
            if (Item(old)) FMenuMain->ItemChange(FMenuMain, Item(old), false);
            if (Item(FItemIndex)) FMenuMain->ItemChange(FMenuMain, Item(FItemIndex), true);
        }
        Invalidate();
    }
    // the control on the hovered row
    vcl::TControl* control = FItemIndex >= 0 ? FMenuMain->MenuControlOf(Item(FItemIndex)) : nullptr;
    if (control) {
        const RECT cr = GetItemControlRect(FItemIndex);
        if (!(X >= cr.left && X < cr.right && Y >= cr.top && Y < cr.bottom)) control = nullptr;
    }
    // While a press on a control holds the capture, the control keeps the mouse even outside its
    // rectangle, so that it can follow a drag and see the release.
    if (FMouseDownRow_ControlAtPos && vcl::GetCaptureControl()) control = FMouseMoveRow_ControlAtPos;
    SetControlUnderMouse(control);
    if (control && control->Enabled()) {
        const RECT cr = GetItemControlRect(FItemIndex);
        ControlMouse(control, win::WM_MOUSEMOVE, ShiftKeys(Shift), POINT{X - cr.left, Y - cr.top});
    }
}

void TQvMenuCtrl::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    FMouseLastX = X;
    FMouseLastY = Y;
    FMouseDownX = X;
    FMouseDownY = Y;
    FMouseDownBtn = Button;
    FMouseDownShift = Shift;
    // The row and the control of the press are remembered for the release: WM_LBUTTONUP compares
    // the row, and MouseUp sends the button-up to the control.
    FMouseDownRow = FItemIndex;
    FMenuMain->MouseDownRowItem = Item(FItemIndex);
    FMouseDownRow_ControlAtPos = FMouseMoveRow_ControlAtPos;
    if (vcl::TControl* control = FMouseDownRow_ControlAtPos) {
        const RECT cr = GetItemControlRect(FItemIndex);
        ControlMouse(control, ButtonDownMessage(Button, Shift.Contains(vcl::ssDouble)), ShiftKeys(Shift),
                     POINT{X - cr.left, Y - cr.top});
        return;
    }
    TQvCustomControl::MouseDown(Button, Shift, X, Y);
}

void TQvMenuCtrl::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    // The release goes to the control that got the press, measured from the row where it began,
    // even if the mouse is elsewhere by now.
    if (vcl::TControl* control = FMouseDownRow_ControlAtPos) {
        const RECT cr = GetItemControlRect(FMouseDownRow >= 0 ? FMouseDownRow : FItemIndex);
        const win::UINT msg = Button == vcl::mbLeft ? win::WM_LBUTTONUP : Button == vcl::mbRight ? win::WM_RBUTTONUP : win::WM_MBUTTONUP;
        ControlMouse(control, msg, ShiftKeys(Shift), POINT{X - cr.left, Y - cr.top});
        // Shift holds the buttons that are still down, so with two buttons pressed the control is
        // let go on the second release.
        if (!Shift.Contains(vcl::ssLeft) && !Shift.Contains(vcl::ssRight) && !Shift.Contains(vcl::ssMiddle))
            FMouseDownRow_ControlAtPos = nullptr;
        // Brings the hover up to date after the press, unless the control's action has closed the
        // menu.
        if (!FHidden) MouseMove(Shift, X, Y);
    } else {
        TQvCustomControl::MouseUp(Button, Shift, X, Y);
    }
    if (!Shift.Contains(vcl::ssLeft) && !Shift.Contains(vcl::ssRight) && !Shift.Contains(vcl::ssMiddle))
        FMouseDownRow = -1;
}

// [SECTION] sub-menus, clicks, keys and closing ----------------------------------------------------------
void TQvMenuCtrl::OpenSubMenu(int Index)
{
    vcl::TMenuItem* it = Item(Index);
    if (!it) return;
    TQvMenuCtrl* sub = SubMenu(Index);
    // Sub-levels are kept and reused by index. If the items have been changed, the index may now
    // stand for another item, and the old level is replaced.
    if (sub && sub->FMenuItems != it) {
        FSubMenuLinks.erase(Index);
        delete sub;
        sub = nullptr;
    }
    if (!sub) {
        sub = new TQvMenuCtrl(FMenuMain, it, this);
        sub->AfterConstruction();
        FSubMenuLinks[Index] = sub;
    }
    sub->Constraints()->SetMaxWidth(FMenuMain->MaxWidth);
    FLinkIndex = Index;
    if (sub->Visible()) return;
    const RECT r = GetItemRect(Index);
    const TDesignRect* b = FMenuMain->FormBorder();
    const int bw = FMenuMain->ItemBorderWidth;
    sub->PopupToRight = PopupToRight;
    // Taking off the item border, the form border and 1 puts the first row of the sub-level at the
    // same height as the row that opens it, as LayoutMenu adds the same three before its first
    // row.
    const POINT corner = ClientToScreen(POINT{PopupToRight ? r.right : r.left, r.top});
    if (PopupToRight)
        sub->ShowMenuAt(corner.x + bw - b->Left() + 1, corner.y - bw - b->Top() - 1);
    else
        sub->ShowMenuAt(corner.x + b->Left() - bw - 1, corner.y - bw - b->Top() - 1);
}

// With OnlyReset the sub-level itself stays open and just its own open child is closed. Otherwise
// the sub-level is hidden and the link to it cleared.
void TQvMenuCtrl::CloseSubMenu(int Index, bool OnlyReset)
{
    TQvMenuCtrl* sub = SubMenu(Index);
    if (!sub) return;
    if (OnlyReset) {
        if (sub->FLinkIndex >= 0 && sub->SubMenu(sub->FLinkIndex) && sub->SubMenu(sub->FLinkIndex)->Visible()) {
            sub->SubMenu(sub->FLinkIndex)->HideLevel();
            sub->FItemIndex = sub->FLinkIndex = -1;
            sub->Invalidate();
        }
        return;
    }
    if (sub->Visible()) sub->HideLevel();
    if (FLinkIndex == Index) FLinkIndex = -1;
}

void TQvMenuCtrl::HideSubMenus()
{
    // Walks a copy of the map, as Notification may erase from FSubMenuLinks while the handlers
    // run. The deepest levels are hidden first.
    for (auto& [index, sub] : std::map<int, TQvMenuCtrl*>(FSubMenuLinks)) {
        (void)index;
        if (sub->Visible() || !sub->FHidden) {
            sub->HideSubMenus();
            if (sub->Visible() && !sub->FHidden) FMenuMain->DoHide();
            sub->FHidden = true;
            sub->ShowLevel(false);
        }
    }
}

// Closes this level and those below it and makes the parent the current level, so Escape goes back
// one step. For the root this ends the menu: the grab is released and the host form unhooked.
void TQvMenuCtrl::HideLevel()
{
    HideSubMenus();
    const bool wasVisible = Visible();
    if (!FHidden && wasVisible) FMenuMain->DoHide();
    FHidden = true;
    ShowLevel(false);
    if (FParentMenu) {
        CurrentMenuCtrl = FParentMenu;
        FParentMenu->FLinkIndex = -1;
        FParentMenu->Invalidate();
    } else {
        CurrentMenuCtrl = nullptr;
        win::SetPopupGrab(nullptr);
        FMenuMain->UnhookHostForm();
    }
}

// Closes the whole chain: this level, its sub-levels, then the parents up to the root. A level
// that is not visible is left alone unless ForceHide is set. This also ends the second call that
// comes back as WM_SHOWWINDOW, because ShowLevel clears the visible flag before it hides the
// window.
void TQvMenuCtrl::HideMenus(bool ForceHide)
{
    if (!ForceHide && !Visible()) return;
    if (!FHidden) {
        const bool wasVisible = Visible();
        HideSubMenus();
        if (wasVisible) FMenuMain->DoHide();
        FHidden = true;
        ShowLevel(false);
        SetControlUnderMouse(nullptr);
        if (HandleAllocated()) {
            win::KillTimer(Handle(), kTimerScrollDown);
            win::KillTimer(Handle(), kTimerScrollUp);
        }
        ScrollUp = ScrollDown = false;
    }
    if (FParentMenu) {
        FParentMenu->HideMenus(false);
    } else {
        // The grab is released only if this root holds it, so a grab taken by another menu in the
        // meantime is left in place.
        if (win::GetPopupGrab() == (HandleAllocated() ? Handle() : nullptr)) win::SetPopupGrab(nullptr);
        FMenuMain->UnhookHostForm();
    }
    CurrentMenuCtrl = nullptr;
}

void TQvMenuCtrl::ClickItem(int Index, bool RightClick)
{
    vcl::TMenuItem* it = Item(Index);
    if (!it || !it->Enabled()) return;
    // The menu is closed before the item is clicked, so a handler that opens a dialog does not
    // find the menu in front of it. An item whose sub-level exists leaves the menu open.
    if (!RightClick && !SubMenu(Index)) HideMenus(false);
    if (RightClick && FMenuMain->OnRightClick)
        FMenuMain->OnRightClick(it);
    else
        it->Click();
    // This relies on the delayed deletion in Notification: a handler that frees the item tree
    // leaves this object alive until CM_RELEASE arrives.
    Invalidate();
}

bool TQvMenuCtrl::KeyDown(win::WPARAM Key)
{
    if (IsDesigning()) return false;
    switch (Key) {
    case win::VK_RETURN:
        if (FItemIndex < 0) return false;
        ClickItem(FItemIndex, false);
        return true; // it acted: the key goes no further (no default button pressed too)
    case win::VK_ESCAPE:
        HideLevel();
        return true;
    default: break;
    }
    // For letters and digits the virtual key code equals the upper-case character, so the two can
    // be compared directly. The first match takes the key, even if its item is disabled and
    // ClickItem does nothing. Hidden items hold 0 and do not match.
    for (size_t i = 0; i < FShortCutList.size(); ++i)
        if (FShortCutList[i] && FShortCutList[i] == char16_t(Key)) {
            ClickItem(int(i), false);
            return true;
        }
    return false;
}

void TQvMenuCtrl::Dispatch(vcl::TMessage& Message)
{

    switch (Message.Msg) {
    case win::WM_MOUSEACTIVATE: Message.Result = win::MA_NOACTIVATE; return;
    // When another application becomes active, the whole menu closes; it has no focus of its own
    // to lose.
    case win::WM_ACTIVATEAPP:
        if (!Message.WParam && !IsDesigning()) HideMenus(false);
        break;
    case win::WM_SHOWWINDOW:
        if (!Message.WParam) HideMenus(false);
        break;
    case win::WM_KEYDOWN:
        TQvCustomControl::Dispatch(Message);
        Message.Result = KeyDown(Message.WParam) ? 1 : 0;
        return;
    case win::WM_TIMER:
        // One default row height is scrolled per tick. The flag is tested as well, because a tick
        // already queued may arrive after its timer was killed.
        if (Message.WParam == kTimerScrollDown && ScrollDown) SetScrollY(FScrollY + FItemDefHeight);
        if (Message.WParam == kTimerScrollUp && ScrollUp) SetScrollY(FScrollY - FItemDefHeight);
        return;
    case win::CM_MOUSELEAVE:
        TQvCustomControl::Dispatch(Message);
        SetControlUnderMouse(nullptr);
        if (HandleAllocated()) {
            win::KillTimer(Handle(), kTimerScrollDown);
            win::KillTimer(Handle(), kTimerScrollUp);
        }
        ScrollUp = ScrollDown = false;
        FMouseLeave = true;
        Invalidate();
        return;
    case win::CM_MOUSEENTER:
        TQvCustomControl::Dispatch(Message);
        FMouseLeave = false;
        return;
    case win::WM_LBUTTONUP: {
        // a click completed on the row it began on (a control on the row had it relayed first)
        const int index = FItemIndex, downRow = FMouseDownRow;
        TQvCustomControl::Dispatch(Message);
        if (index >= 0 && index == downRow && !FHidden) ClickItem(index, false);
        return;
    }
    case win::WM_RBUTTONUP: {
        const int index = FItemIndex;
        TQvCustomControl::Dispatch(Message);
        // Without an OnRightClick handler, the right button acts like the left one: the menu
        // closes and the item is clicked.
        ClickItem(index, bool(FMenuMain->OnRightClick));
        return;
    }
    case win::WM_MOUSEWHEEL: {
        // The high word is signed. A turn of -240 gives -2 notches and, with rows of 22, scrolls
        // down by 44; a turn smaller than WHEEL_DELTA gives 0.
        const int notches = int16_t(win::HIWORD(Message.WParam)) / win::WHEEL_DELTA;
        if (FScrollMax >= 0) SetScrollY(FScrollY - notches * FItemDefHeight);
        POINT p;
        win::GetCursorPos(&p);
        p = ScreenToClient(p);
        // The rows have moved under a mouse that stands still, so the hover is worked out again
        // from the real cursor position.
        MouseMove(FMouseMoveShift, p.x, p.y);
        Message.Result = 1;
        return;
    }
    case win::WM_SETCURSOR:
        // the cursor of the control under the mouse on a row (the window's own for its default)
        if (FMouseMoveRow_ControlAtPos && win::LOWORD(Message.LParam) == win::HTCLIENT && vcl::Screen) {
            const vcl::TCursor cursor = FMouseMoveRow_ControlAtPos->Cursor() != vcl::crDefault
                                            ? FMouseMoveRow_ControlAtPos->Cursor()
                                            : Cursor();
            win::SetCursor(vcl::Screen->Cursors(cursor));
            Message.Result = 1;
            return;
        }
        break;
    // The object is gone after this, so nothing may follow but the return.
    case win::CM_RELEASE: delete this; return;
    case win::CM_HINTSHOW: Message.Result = HintShow(reinterpret_cast<vcl::THintInfo*>(Message.LParam)); return;
    default: break;
    }
    TQvCustomControl::Dispatch(Message);
}

// [SECTION] hints -------------------------------------------------------------------------------------
int TQvMenuCtrl::HintShow(vcl::THintInfo* Info)
{
    vcl::TMenuItem* it = Item(FItemIndex);
    if (!Info || !it || FMouseLeave) return 1;
    if (FMouseMoveRow_ControlAtPos) return ControlHintShow(FMouseMoveRow_ControlAtPos, *Info);
    String caption = it->Caption();
    caption.erase(std::remove(caption.begin(), caption.end(), u'&'), caption.end());
    String hint;
    // With AutoShowHint a row has a hint only if its caption was cut. Without it, the item's own
    // hint text shows at any time and the caption serves as a fallback when it was cut.
    if (FMenuMain->AutoShowHint)
        hint = ItemNeedTip(FItemIndex) ? (it->Hint().empty() ? caption : it->Hint()) : String();
    else
        hint = !it->Hint().empty() ? it->Hint() : ItemNeedTip(FItemIndex) ? caption : String();
    Info->HintStr = hint;
    // The hint belongs to this one row: the application drops it when the mouse leaves the
    // rectangle.
    Info->CursorRect = GetItemRect(FItemIndex);
    return hint.empty() ? 1 : 0;
}

// The hint of the control under the mouse on a row, as the control gives it (its own skin hint
// too); its area is kept, so that leaving it hides the hint.
int TQvMenuCtrl::ControlHintShow(vcl::TControl* Control, vcl::THintInfo& Info)
{
    FMouseHintTipCursorRect = RECT{};
    if (!Control->ShowHint()) return 1;
    const RECT cr = GetItemControlRect(FItemIndex);
    Info.HintControl = Control;
    // The control expects its own coordinates, so the position is shifted on the way in and back
    // on the way out. With the control at x 170, a cursor at 180 is handed over as 10 and returned
    // as 180.
    Info.CursorRect = RECT{0, 0, cr.right - cr.left, cr.bottom - cr.top};
    Info.CursorPos = POINT{Info.CursorPos.x - cr.left, Info.CursorPos.y - cr.top};
    Info.HintStr = ShortHint(Control->Hint());
    TUseSkinHint* use = FindUseSkinHint(Control);
    if (TQvSkinHint* hint = use ? use->UseSkinHint : nullptr; hint && vcl::Application) {
        // the application's hint window becomes a skinned one, bound to the control's hint
        TQvSkinHintWindow* window = EnsureSkinHintWindow(vcl::Application);
        if (!window) {
            window = new TQvSkinHintWindow(vcl::Application);
            vcl::Application->SetHintWindow(window);
        }
        window->SetQvSkinHint(hint);
        window->ResetTipFormParams();
        // Names the skinned class to the application too, so that a hint window it creates for
        // this hint is of the same kind.
        Info.HintWindowClass = [](rtl::TComponent* owner) -> vcl::THintWindow* { return new TQvSkinHintWindow(owner); };
        int pause = hint->HintPause, hidePause = hint->HintHidePause;
        if (hint->OnBeforeActive) hint->OnBeforeActive(hint, Control, window, vcl::Application->HintActive(), pause, hidePause);
        window->HidePause = hidePause;
        Info.HideTimeout = hidePause;
    }
    // Watches this level and not the control, since a hint handler may close and free the menu,
    // and the code below writes to a member.
    const vcl::detail::TControlWatch watch(this);
    if (Control->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&Info)) != 0 || !watch.Alive()) return 1;
    Info.CursorPos = POINT{Info.CursorPos.x + cr.left, Info.CursorPos.y + cr.top};
    Info.CursorRect = RECT{Info.CursorRect.left + cr.left, Info.CursorRect.top + cr.top, Info.CursorRect.right + cr.left,
                           Info.CursorRect.bottom + cr.top};
    // Kept in window coordinates for MouseMove, which restarts the hint as soon as the mouse is
    // outside.
    FMouseHintTipCursorRect = Info.CursorRect;
    return 0;
}

} // namespace qv
