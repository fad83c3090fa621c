// The skinned popup menu: its settings, popping up and hiding, the host form's swapped window
// procedure, the keyboard hook, and what all skinned menus share.

#include "CommonLib/QvControl/menu/QvSkinMenu.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/controls/CustomHint.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <cmath>

namespace qv {

// Drives a skinned popup menu whose windows are TQvMenuCtrl objects. Popup first takes down the
// hooks of an earlier popup, finds the host form, makes or reuses the main window, runs the popup
// handler, then hooks the form and the keyboard and shows the window. The host form's messages
// pass through one shared hook object, which closes the windows in MenuWindowList on clicks,
// deactivation and the like, while key strokes go first to CurrentMenuCtrl. Free notifications
// keep the stored pointers to forms, windows, hints, items and controls from outliving their
// objects.
std::vector<TQvMenuCtrl*> MenuWindowList;
// Receives the key strokes caught by MenuKeyboardHookProc; while it is null they pass on
// untouched. Notification clears it when the window goes away.
TQvMenuCtrl* CurrentMenuCtrl = nullptr;

// [SECTION] fallback pictures ------------------------------------------------------------------
namespace {
// 16 x 16, black with coverage as alpha; each shape drawn by a small coverage function.
TPngImage* MakeFallback(TMenuFallback which)
{
    TPngImage* p = TPngImage::CreateBlank(6, 8, 16, 16);
    p->AlphaMode = TPngAlphaMode::pamDefined;
    for (int y = 0; y < 16; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p->GetScanline(y));
        for (int x = 0; x < 16; ++x) {
            // Share of the pixel inside the shape. Each sample adds 1/16, which a double holds
            // exactly, so 16 hits give exactly 1.0 and alpha 255.
            double cover = 0;
            // 4 x 4 samples per pixel
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at the middle of each quarter pixel: for x = 3 they are 3.125,
                    // 3.375, 3.625 and 3.875.
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    bool in = false;
                    switch (which) {
                    case mfbCheck: { // two strokes: (3.5, 8) - (6.5, 11) - (12.5, 4.5)
                        // Tests whether the sample lies within 1 pixel of the line from a to b,
                        // which gives a stroke 2 pixels wide with round ends.
                        auto seg = [&](double ax, double ay, double bx, double by) {
                            const double dx = bx - ax, dy = by - ay;
                            double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
                            // Without the clamp the nearest point could lie beyond an end, and the
                            // stroke would run on across the whole picture.
                            t = std::clamp(t, 0.0, 1.0);
                            const double ex = ax + t * dx - px, ey = ay + t * dy - py;
                            // Compares squared distances, so no square root is needed.
                            return ex * ex + ey * ey <= 1.0;
                        };
                        in = seg(3.5, 8, 6.5, 11) || seg(6.5, 11, 12.5, 4.5);
                        break;
                    }
                    case mfbRadio: in = (px - 8) * (px - 8) + (py - 8) * (py - 8) <= 9; break; // 6 x 6
                    // Points right: the half height is 3.5 at px = 6 and shrinks to 0 at px = 10.
                    case mfbArrow: in = px >= 6 && px <= 10 && std::abs(py - 8) <= 3.5 * (10 - px) / 4; break; // 4 x 7
                    // Half width grows from 0 at py = 6 to 3.5 at py = 10, so the tip is at the
                    // top; the down arrow runs the other way.
                    case mfbArrowUp: in = py >= 6 && py <= 10 && std::abs(px - 8) <= 3.5 * (py - 6) / 4; break; // 7 x 4
                    case mfbArrowDown: in = py >= 6 && py <= 10 && std::abs(px - 8) <= 3.5 * (10 - py) / 4; break;
                    }
                    cover += in ? 1.0 / 16 : 0;
                }
            // Only the alpha byte is set, so the colour stays black. With 8 of 16 samples inside,
            // 0.5 * 255 = 127.5 rounds to 128 and the pixel becomes 0x80000000.
            row[x] = uint32_t(std::lround(cover * 255)) << 24;
        }
    }
    return p;
}

// Owns the five pictures. The index is the TMenuFallback value itself, so the enum must run from 0
// to 4 without gaps, and a new value needs a larger array and loop.
struct TFallbacks {
    TPngImage* pictures[5] = {};
    TFallbacks()
    {
        for (int i = 0; i < 5; ++i) pictures[i] = MakeFallback(TMenuFallback(i));
    }
    ~TFallbacks()
    {
        for (TPngImage* p : pictures) p->Free();
    }
};
} // namespace

// All five pictures are drawn on the first call and kept until the program ends. The result stays
// owned here, so callers must not free it.
vcl::TGraphic* MenuFallbackPicture(TMenuFallback Which)
{
    static TFallbacks fallbacks;
    return fallbacks.pictures[Which];
}

// Puts Ctrl before Shift, so "Shift+Ctrl+S" becomes "Ctrl+Shift+S". Text that lacks one of the
// two, or already has Ctrl first, comes back unchanged.
String MenuShortCutToText(vcl::TShortCut ShortCut)
{
    String text = vcl::ShortCutToText(ShortCut);
    const String shift = vcl::SmkcShift, ctrl = vcl::SmkcCtrl;
    const size_t s = text.find(shift);
    if (s == String::npos) return text;
    const size_t c = text.find(ctrl, s + shift.size());
    if (c == String::npos) return text;
    // The later word is replaced first. The two differ in length, so replacing the one at s first
    // would shift the text and make c point to the wrong place.
    text.replace(c, ctrl.size(), shift);
    text.replace(s, shift.size(), ctrl);
    return text;
}

// [SECTION] the shadow option ----------------------------------------------------------------------
void TQvSkinMenuShadowOpt::DescribeClass(rtl::TClassBuilder<TQvSkinMenuShadowOpt>& c)
{
    c.Field(u"ShadowFrameLeft", &TQvSkinMenuShadowOpt::ShadowFrameLeft).Default(-1);
    c.Field(u"ShadowFrameTop", &TQvSkinMenuShadowOpt::ShadowFrameTop).Default(-1);
    c.Field(u"ShadowFrameRight", &TQvSkinMenuShadowOpt::ShadowFrameRight).Default(-1);
    c.Field(u"ShadowFrameBottom", &TQvSkinMenuShadowOpt::ShadowFrameBottom).Default(-1);
    c.Field(u"EllipseMode", &TQvSkinMenuShadowOpt::EllipseMode).Default(true);
    c.Field(u"EllipseWidth", &TQvSkinMenuShadowOpt::EllipseWidth).Default(0);
    c.Field(u"EllipseHeight", &TQvSkinMenuShadowOpt::EllipseHeight).Default(0);
}

// Copies the shadow fields only from another shadow option. The base Assign then runs for whatever
// source was given, with these fields already in place.
void TQvSkinMenuShadowOpt::Assign(rtl::TPersistent* Source)
{
    if (auto* o = dynamic_cast<TQvSkinMenuShadowOpt*>(Source)) {
        ShadowFrameLeft = o->ShadowFrameLeft;
        ShadowFrameTop = o->ShadowFrameTop;
        ShadowFrameRight = o->ShadowFrameRight;
        ShadowFrameBottom = o->ShadowFrameBottom;
        EllipseWidth = o->EllipseWidth;
        EllipseHeight = o->EllipseHeight;
        EllipseMode = o->EllipseMode;
    }
    TDesignRect::Assign(Source);
}

// [SECTION] the host form hook and the keyboard hook ----------------------------------------------
namespace {
// Stands in for the host form's window procedure and keeps the one it replaced in Saved, so that
// messages can be passed on.
struct THostHook : rtl::TObject {
    vcl::TCustomForm* Form = nullptr;
    vcl::TControl::TWndMethod Saved;
    win::HHOOK KeyHook = nullptr;

    void WndProc(vcl::TMessage& m)
    {
        // The menus are closed before the form handles the message, so a click on the form first
        // dismisses the menu and then still has its normal effect.
        switch (m.Msg) {
        case win::WM_SHOWWINDOW: case win::WM_MOUSEACTIVATE: case win::WM_DISPLAYCHANGE: case win::WM_NCLBUTTONDOWN:
        case win::WM_NCRBUTTONDOWN: case win::WM_NCMBUTTONDOWN: case win::WM_LBUTTONDOWN: case win::WM_RBUTTONDOWN:
        case win::WM_MBUTTONDOWN: case win::CM_DEACTIVATE: case win::CN_BASE + win::WM_MOUSEWHEEL:
            CloseAll();
            break;
        case win::CM_MOUSEWHEEL:
            // The wheel message closes the menus only if it arrives with Result already 1; with
            // other values they stay open.
            if (m.Result == 1) CloseAll();
            break;
        default: break;
        }
        // With no saved procedure the form's own WndProc is called directly. Going through
        // WindowProc would lead straight back into this hook.
        vcl::TCustomForm* form = Form;
        if (Saved)
            Saved(m);
        else if (form)
            form->WndProc(m);
    }
    // Walks a copy, because hiding a window may change MenuWindowList. Each window is looked up in
    // the live list again before use, since hiding an earlier one may have removed it.
    static void CloseAll()
    {
        for (TQvMenuCtrl* w : std::vector<TQvMenuCtrl*>(MenuWindowList))
            if (std::find(MenuWindowList.begin(), MenuWindowList.end(), w) != MenuWindowList.end()) w->HideMenus(true);
    }
};
// One hook state for the whole program, so at most one form is hooked at a time, whichever menu
// asked for it.
THostHook g_host;

// Offers each key stroke to the current menu window. A non-zero answer means the menu used the
// key, and returning 1 keeps it from the focused control.
win::LRESULT MenuKeyboardHookProc(int code, win::WPARAM wParam, win::LPARAM lParam)
{
    if (code == win::HC_ACTION && CurrentMenuCtrl) {
        // Bit 31 of lParam is set when a key is released: 0xC01E0001 gives WM_KEYUP, 0x001E0001
        // gives WM_KEYDOWN.
        const win::UINT msg = (uint64_t(lParam) & 0x80000000u) ? win::WM_KEYUP : win::WM_KEYDOWN;
        if (CurrentMenuCtrl->Perform(msg, wParam, lParam) != 0) return 1;
    }
    return win::CallNextHookEx(g_host.KeyHook, code, wParam, lParam);
}
} // namespace

// Relies on PrepareMenuWindow having set FMainForm. If that form is embedded in another, FMainForm
// moves out to the outermost one, and the free notification moves with it.
void TQvSkinMenu::HookHostForm()
{
    if (!FMainForm) return;
    // the top-level form that holds the host form
    vcl::TCustomForm* top = FMainForm;
    while (vcl::TCustomForm* outer = top->Parent() ? vcl::GetParentForm(top->Parent()) : nullptr) top = outer;
    if (top != FMainForm) {
        FMainForm->RemoveFreeNotification(this);
        FMainForm = top;
        FMainForm->FreeNotification(this);
    }
    // At design time FMainForm is still updated, but neither the form nor the keyboard is hooked.
    if (IsDesigning()) return;
    // Hooks only when no form is hooked yet. Saving WindowProc a second time would store the hook
    // as its own predecessor, and each message would then call itself without end.
    if (!g_host.Form) {
        g_host.Form = FMainForm;
        g_host.Saved = FMainForm->WindowProc;
        FMainForm->WindowProc = rtl::Bind<&THostHook::WndProc>(&g_host);
    }
    if (!g_host.KeyHook) g_host.KeyHook = win::SetWindowsHookExW(win::WH_KEYBOARD, &MenuKeyboardHookProc, nullptr, 0);
}

// Clears the shared state whichever menu set it, and does nothing if no hook is in place. Callers
// that must spare another menu's hook compare g_host.Form with their FMainForm first.
void TQvSkinMenu::UnhookHostForm()
{
    if (g_host.Form) {
        const auto mine = rtl::Bind<&THostHook::WndProc>(&g_host);
        if (g_host.Form->WindowProc == mine) {
            // A saved procedure equal to the hook would put the hook back, so in that case, or
            // with nothing saved, the form gets its own WndProc.
            if (g_host.Saved && !(g_host.Saved == mine))
                g_host.Form->WindowProc = g_host.Saved;
            else
                g_host.Form->WindowProc = rtl::Bind<&vcl::TControl::WndProc>(static_cast<vcl::TControl*>(g_host.Form));
        }
        g_host.Form = nullptr;
        g_host.Saved = nullptr;
    }
    if (g_host.KeyHook) {
        win::UnhookWindowsHookEx(g_host.KeyHook);
        g_host.KeyHook = nullptr;
    }
}

// [SECTION] life ------------------------------------------------------------------------------------
TQvSkinMenu::TQvSkinMenu(rtl::TComponent* AOwner) : vcl::TPopupMenu(AOwner)
{
    FAllSkin = std::make_unique<TQvSkinClass>(this);
    FFontNormal = std::make_unique<TQvFont>(this, FAllSkin.get());
    // The owner's font is copied before the colour is set, so the normal text is black whatever
    // colour the owner uses.
    if (auto* control = dynamic_cast<vcl::TControl*>(AOwner)) FFontNormal->Assign(control->Font());
    FFontNormal->SetColor(vcl::clBlack);
    FFontHighLight = std::make_unique<TQvFont>(this, FAllSkin.get());
    FFontDisabled = std::make_unique<TQvFont>(this, FAllSkin.get());
    FFontShortcut = std::make_unique<TQvFont>(this, FAllSkin.get());
    FFontHighLight->SetParentFont(FFontNormal.get(), true);
    // TColor holds blue, green, red from the high byte down, so this is blue 204, green 102, red
    // 0.
    FFontHighLight->SetColor(vcl::TColor(0xCC6600));
    FFontDisabled->SetParentFont(FFontNormal.get(), true);
    FFontDisabled->SetColor(vcl::clGray);
    FFontShortcut->SetParentFont(FFontNormal.get(), true);
    // Connected only now because FontNormalChanged uses the three dependent fonts, which must
    // exist first.
    FFontNormal->OnChange = rtl::Bind<&TQvSkinMenu::FontNormalChanged>(this);
    // The pictures start out empty; PictureOr supplies a drawn one for as long as the picture it
    // is given has no graphic.
    for (auto* p : {&FPictureCheck, &FPictureRadio, &FPictureArrow, &FPictureArrowUp, &FPictureArrowDown, &FPictureShadow,
                    &FPictureItemHover})
        *p = std::make_unique<vcl::TPicture>();
    FFormBorder = std::make_unique<TDesignRect>();
    FPictureItemHoverOpt = std::make_unique<TDesignRect>();
    FPictureShadowOpt = std::make_unique<TQvSkinMenuShadowOpt>();
    FPictureShadowOpt->OnChange = rtl::Bind<&TQvSkinMenu::ShadowOptChanged>(this);
}

TQvSkinMenu::~TQvSkinMenu()
{
    FDestroying = true;
    // The hook may belong to another menu on another form, and that one is left alone.
    if (g_host.Form == FMainForm) UnhookHostForm();
    // Deleting a window can reach Notification, which erases it from FMenuList, so the loop runs
    // over a copy.
    for (TQvMenuCtrl* w : std::vector<TQvMenuCtrl*>(FMenuList)) delete w;
    FMenuList.clear();
    FMainMenu = nullptr;
    BeforeDestruction();
    FFontNormal->OnChange = nullptr;
}

void TQvSkinMenu::DescribeClass(rtl::TClassBuilder<TQvSkinMenu>& c)
{
    // Setting this property pops up the menu at the cursor, so its value is not stored.
    c.Property(u"TestPopup", &TQvSkinMenu::TestPopup, &TQvSkinMenu::SetTestPopup).Stored(false);
    c.Field(u"ParentAlphaBlend", &TQvSkinMenu::ParentAlphaBlend).Default(true);
    // Stored only when ParentAlphaBlend is off. Otherwise PrepareMenuWindow overwrites it from the
    // host form at each popup.
    c.Field(u"AlphaBlendValue", &TQvSkinMenu::AlphaBlendValue)
        .Default(255)
        .Stored([](TQvSkinMenu& m) { return !m.ParentAlphaBlend; });
    c.Field(u"DropShadow", &TQvSkinMenu::DropShadow).Default(true);
    c.Field(u"ModalMenu", &TQvSkinMenu::ModalMenu).Default(false);
    c.Field(u"LightBorder", &TQvSkinMenu::LightBorder).Default(false);
    c.Field(u"ItemPadding", &TQvSkinMenu::ItemPadding).Default(6);
    c.Field(u"ItemBorderWidth", &TQvSkinMenu::ItemBorderWidth).Default(1);
    c.Field(u"ItemHeight", &TQvSkinMenu::ItemHeight).Default(0);
    c.Field(u"ItemSeparatorBorder", &TQvSkinMenu::ItemSeparatorBorder).Default(1);
    c.Field(u"ItemRightMargin", &TQvSkinMenu::ItemRightMargin).Default(0);
    c.Field(u"ItemLeftMargin", &TQvSkinMenu::ItemLeftMargin).Default(0);
    c.Field(u"ColorBackground", &TQvSkinMenu::ColorBackground).TypeName(u"TColor").Default(vcl::clWhite);
    c.Field(u"ColorIconBar", &TQvSkinMenu::ColorIconBar).TypeName(u"TColor").Default(vcl::clInfoBk);
    c.Field(u"ColorBorder", &TQvSkinMenu::ColorBorder).TypeName(u"TColor").Default(0x808080);
    c.Field(u"ColorHighLight", &TQvSkinMenu::ColorHighLight).TypeName(u"TColor").Default(0xF0CAA6);
    c.Field(u"ColorSeparator", &TQvSkinMenu::ColorSeparator).TypeName(u"TColor").Default(0xC0C0C0);
    c.Field(u"ColorVertLine", &TQvSkinMenu::ColorVertLine).TypeName(u"TColor").Default(vcl::clDefault);
    c.Property(u"FontNormal", &TQvSkinMenu::FontNormal, &TQvSkinMenu::SetFontNormal);
    c.Property(u"FontHighLight", &TQvSkinMenu::FontHighLight, &TQvSkinMenu::SetFontHighLight);
    c.Property(u"FontDisabled", &TQvSkinMenu::FontDisabled, &TQvSkinMenu::SetFontDisabled);
    c.Property(u"FontShortcut", &TQvSkinMenu::FontShortcut, &TQvSkinMenu::SetFontShortcut);
    c.Field(u"IconOffsetX", &TQvSkinMenu::IconOffsetX).Default(0);
    c.Field(u"IconOffsetY", &TQvSkinMenu::IconOffsetY).Default(0);
    c.Field(u"IconSpaceX", &TQvSkinMenu::IconSpaceX).Default(0);
    c.Field(u"IconMargin", &TQvSkinMenu::IconMargin).Default(0);
    c.Field(u"ItemShortcutSpace", &TQvSkinMenu::ItemShortcutSpace).Default(10);
    c.Field(u"AllowScroll", &TQvSkinMenu::AllowScroll).Default(false);
    c.Field(u"AutoShowHint", &TQvSkinMenu::AutoShowHint).Default(true);
    c.Property(u"CustomHint", &TQvSkinMenu::CustomHint, &TQvSkinMenu::SetCustomHint);
    c.Field(u"MaxWidth", &TQvSkinMenu::MaxWidth).Default(0);
    c.Field(u"MinWidth", &TQvSkinMenu::MinWidth).Default(120);
    c.Property(u"FormBorder", &TQvSkinMenu::FormBorder);
    c.Property(u"PictureShadowOpt", &TQvSkinMenu::PictureShadowOpt);
    c.Property(u"PictureItemHoverOpt", &TQvSkinMenu::PictureItemHoverOpt);
    c.Property(u"PictureCheck", &TQvSkinMenu::PictureCheck);
    c.Property(u"PictureRadio", &TQvSkinMenu::PictureRadio);
    c.Property(u"PictureArrow", &TQvSkinMenu::PictureArrow);
    c.Property(u"PictureArrowUp", &TQvSkinMenu::PictureArrowUp);
    c.Property(u"PictureArrowDown", &TQvSkinMenu::PictureArrowDown);
    c.Property(u"PictureShadow", &TQvSkinMenu::PictureShadow);
    c.Property(u"PictureItemHover", &TQvSkinMenu::PictureItemHover);
    c.Event(u"OnHide", &TQvSkinMenu::OnHide);
    c.Event(u"OnShow", &TQvSkinMenu::OnShow);
    c.Event(u"OnRightClick", &TQvSkinMenu::OnRightClick);
    c.Event(u"ItemChange", &TQvSkinMenu::ItemChange);
    c.Property(u"AllSkin", &TQvSkinMenu::AllSkin, &TQvSkinMenu::SetAllSkin);
}

void TQvSkinMenu::Loaded()
{
    FAllSkin->LoadSkinValue(true);
    vcl::TPopupMenu::Loaded();
}

// Copies the settings into the existing object instead of replacing it, because the four fonts
// were given its address. Null or an equal skin changes nothing.
void TQvSkinMenu::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

// Passes a change of the normal font on to the fonts that take it as their parent.
void TQvSkinMenu::FontNormalChanged(rtl::TObject*)
{
    for (TQvFont* f : {FFontHighLight.get(), FFontDisabled.get(), FFontShortcut.get()}) f->DoParentFontChange(nullptr);
}

void TQvSkinMenu::FontChange(TCNFontChangeParams& Params)
{
    for (TQvFont* f : {FFontNormal.get(), FFontDisabled.get(), FFontHighLight.get(), FFontShortcut.get()})
        f->UpdateFromParams(Params);
}

void TQvSkinMenu::Dispatch(rtl::TMessage& Message)
{
    // LParam carries the address of the parameters, so a message with zero there goes to the base
    // class instead of being dereferenced.
    if (Message.Msg == CN_FONTCHANGE && Message.LParam) {
        FontChange(*reinterpret_cast<TCNFontChangeParams*>(Message.LParam));
        return;
    }
    vcl::TPopupMenu::Dispatch(Message);
}

// Closes an open menu first, so setting true again reopens it at the current cursor position.
// Setting false just closes it.
void TQvSkinMenu::SetTestPopup(bool Value)
{
    FTestPopup = Value;
    Hide();
    if (!Value) return;
    POINT p{};
    win::GetCursorPos(&p);
    FTestPopup_Last = p;
    Popup(p.x, p.y);
}

void TQvSkinMenu::ShadowOptChanged(rtl::TObject*)
{
    TQvSkinMenuShadowOpt* o = FPictureShadowOpt.get();
    if (!o->Empty() || !o->ChangeEmpty()) return;
    // emptied to its defaults: a third of the shadow picture, the same on opposite sides
    const int w = FPictureShadow->Width() / 3, h = FPictureShadow->Height() / 3;
    // A shadow picture of 31 x 24 gives 10 and 8, as the division drops the remainder.
    o->SetValue(w, h, w, h);
}

// Drops each pointer this menu holds to a component that is being destroyed; other operations are
// left to the base class.
void TQvSkinMenu::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TPopupMenu::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FMainForm) {
        // Has to come before FMainForm is cleared, as the comparison needs it.
        if (g_host.Form == FMainForm) UnhookHostForm();
        FMainForm = nullptr;
    }
    if (auto* w = dynamic_cast<TQvMenuCtrl*>(AComponent)) {
        if (w == FMainMenu) FMainMenu = nullptr;
        if (w == CurrentMenuCtrl) CurrentMenuCtrl = nullptr;
        FMenuList.erase(std::remove(FMenuList.begin(), FMenuList.end(), w), FMenuList.end());
    }
    if (AComponent == FCustomHint) FCustomHint = nullptr;
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(AComponent)) FAddMenuControl.erase(item);
    // Items were removed by key above; this removes entries by control. One control may be tied to
    // several items, so the walk goes to the end, and erase returns the next valid position.
    for (auto it = FAddMenuControl.begin(); it != FAddMenuControl.end();)
        it = it->second == AComponent ? FAddMenuControl.erase(it) : std::next(it);
}

// Moves the free notification from the old hint to the new one, then hands the hint to the windows
// that already exist. Null detaches it.
void TQvSkinMenu::SetCustomHint(vcl::TCustomHint* Value)
{
    if (Value == FCustomHint) return;
    if (FCustomHint) FCustomHint->RemoveFreeNotification(this);
    FCustomHint = Value;
    if (FCustomHint) FCustomHint->FreeNotification(this);
    for (TQvMenuCtrl* w : FMenuList) w->SetCustomHint(Value);
}

void TQvSkinMenu::DoChange(vcl::TMenuItem* Source, bool Rebuild)
{
    vcl::TPopupMenu::DoChange(Source, Rebuild);
    if (!FMainMenu || !FMainMenu->Visible()) return;
    // every open window of this menu shows the change
    std::vector<TQvMenuCtrl*> open{FMainMenu};
    // The list grows while it is walked, so it needs an index; push_back could invalidate
    // iterators. A hidden submenu is not redrawn, but its own submenus are still visited.
    for (size_t i = 0; i < open.size(); ++i) {
        if (open[i]->Visible()) open[i]->Invalidate();
        for (int k = 0; k < open[i]->ItemCount(); ++k)
            if (TQvMenuCtrl* sub = open[i]->SubMenu(k)) open.push_back(sub);
    }
}

// Ties a control to a menu item, replacing an earlier one for the same item. The offsets become
// the control's Left and Top.
void TQvSkinMenu::AddMenuControl(vcl::TMenuItem* MenuItem, vcl::TControl* Control, int MenuItemOffX, int MenuItemOffY)
{
    if (!MenuItem || !Control) return;
    FAddMenuControl[MenuItem] = Control;
    Control->SetLeft(MenuItemOffX);
    Control->SetTop(MenuItemOffY);
    // Only pointers are kept, so both sides are watched: whichever is destroyed first,
    // Notification removes the entry.
    Control->LinkFreeNotification(this);
    MenuItem->LinkFreeNotification(this);
}

vcl::TControl* TQvSkinMenu::MenuControlOf(vcl::TMenuItem* Item) const
{
    auto it = FAddMenuControl.find(Item);
    return it == FAddMenuControl.end() ? nullptr : it->second;
}

// Falls back when the picture is null, has no graphic or has an empty one. The result is borrowed
// from the picture or the shared fallbacks.
vcl::TGraphic* TQvSkinMenu::PictureOr(vcl::TPicture* Picture, TMenuFallback Fallback) const
{
    vcl::TGraphic* g = Picture ? Picture->Graphic() : nullptr;
    return g && !g->Empty() ? g : MenuFallbackPicture(Fallback);
}

// [SECTION] popping up --------------------------------------------------------------------------------
bool TQvSkinMenu::PrepareMenuWindow()
{
    vcl::TCustomForm* host = nullptr;
    if (Owner() == vcl::Application)
        host = vcl::Application->MainForm();
    else if (auto* control = dynamic_cast<vcl::TWinControl*>(Owner()))
        host = vcl::GetParentForm(control);
    // Climbs the chain of owners to the first form, for example from a data module up to the form
    // that owns it.
    if (!host)
        for (rtl::TComponent* o = Owner(); o && !host; o = o->Owner()) host = dynamic_cast<vcl::TCustomForm*>(o);
    if (!host) return false;
    // HookHostForm may have moved FMainForm to an outer form, so this can differ even when the
    // host is the same as last time.
    if (host != FMainForm) {
        if (FMainForm) FMainForm->RemoveFreeNotification(this);
        FMainForm = host;
        FMainForm->FreeNotification(this);
    }
    if (ParentAlphaBlend) AlphaBlendValue = host->AlphaBlend() ? host->AlphaBlendValue() : 255;
    // Created once and reused by later popups until Notification reports it gone. FMenuList lets
    // the destructor delete it; MenuWindowList lets the host hook close it.
    if (!FMainMenu) {
        FMainMenu = new TQvMenuCtrl(this, Items(), nullptr);
        FMainMenu->AfterConstruction();
        FMenuList.push_back(FMainMenu);
        MenuWindowList.push_back(FMainMenu);
    }
    // Set at each popup, so a changed MaxWidth applies the next time the menu opens.
    FMainMenu->Constraints()->SetMaxWidth(MaxWidth);
    return true;
}

// The old hooks come off first, since they may sit on another form and HookHostForm leaves a form
// that is already hooked in place.
void TQvSkinMenu::Popup(int X, int Y)
{
    UnhookHostForm();
    if (!PrepareMenuWindow()) return;
    FMainMenu->PopupToRight = true;
    // Cleared before DoPopup so that a Hide call from the popup handler can be noticed afterwards
    // and cancel the popup.
    FCallHide = false;
    DoPopup();
    // Items are counted only after the handler has run, because it may fill or empty the menu.
    if (FCallHide || Items()->Count() == 0) return;
    HookHostForm();
    FMainMenu->ShowMenuAt(X, Y);
}

// The flag is set even when no window exists yet, which is how a popup handler stops a menu that
// is about to open.
void TQvSkinMenu::Hide()
{
    FCallHide = true;
    if (FMainMenu) FMainMenu->HideMenus(true);
}

void TQvSkinMenu::DoHide()
{
    if (OnHide) OnHide(this);
}

void RegisterSkinMenuClass() { rtl::RegisterClasses<TQvSkinMenu>(); }

} // namespace qv
