#pragma once
// TQvSkinMenu: a popup menu that keeps the class library's menu items (trees, images, shortcuts,
// check marks, owner-draw events) but shows each open level as a borderless, topmost, owner-
// drawn window of its own (TQvMenuCtrl), painted from the menu's colours, fonts and pictures,
// layered with the menu's alpha and given a picture shadow by a form skin. A windowless skinned
// control can sit on an item's row (AddMenuControl); the window paints it and passes it the mouse.
//
// The windows never take the focus. While a menu shows, the host form's window procedure is
// swapped (a click on it, its caption, its deactivation or a wheel turn closes every menu), a
// keyboard hook of the main thread hands keys to the deepest open level first (a key the level
// acts on - an accelerator, Enter, Escape - goes no further), and the window layer's popup grab
// turns a press outside the program into a deactivation that closes the menus.
//
// Main thread only. All skinned menus of the process share the form hook, the keyboard hook and
// the current level.

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <map>
#include <memory>
#include <vector>

namespace qv {

class TQvMenuCtrl;
class TQvFormSkin;
class TQvSkinMenu;

using TQvSkinMenuItemChange = rtl::Event<void(rtl::TObject* Sender, vcl::TMenuItem* AItem, bool IsHover)>;

// The shadow picture's nine-slice and the frame it draws around the window (-1: the margin of
// the same side), with the rounded corners of the window.
class TQvSkinMenuShadowOpt : public TDesignRect {
    RTL_CLASS(TQvSkinMenuShadowOpt, TDesignRect)
public:
    TQvSkinMenuShadowOpt() = default;
    static void DescribeClass(rtl::TClassBuilder<TQvSkinMenuShadowOpt>& c);
    void Assign(rtl::TPersistent* Source) override;
    int ShadowFrameLeft = -1, ShadowFrameTop = -1, ShadowFrameRight = -1, ShadowFrameBottom = -1;
    int EllipseWidth = 0, EllipseHeight = 0;
    bool EllipseMode = true;
};

// The state all skinned menus share.
extern std::vector<TQvMenuCtrl*> MenuWindowList;
extern TQvMenuCtrl* CurrentMenuCtrl;
// The fallback pictures (16 x 16, black with alpha): check mark, radio dot, sub-menu arrow,
// scroll up, scroll down.
enum TMenuFallback { mfbCheck, mfbRadio, mfbArrow, mfbArrowUp, mfbArrowDown };
vcl::TGraphic* MenuFallbackPicture(TMenuFallback Which);
// The class library's shortcut text with "Ctrl+" before "Shift+".
String MenuShortCutToText(vcl::TShortCut ShortCut);
// The window that owns the menu windows: the active form, else the main form, when it is a
// visible, not minimised top-level window (nil when none is).
win::HWND FindMenuOwnerWindow();

class TQvSkinMenu : public vcl::TPopupMenu {
    RTL_CLASS(TQvSkinMenu, vcl::TPopupMenu)
public:
    explicit TQvSkinMenu(rtl::TComponent* AOwner);
    ~TQvSkinMenu() override;
    static void DescribeClass(rtl::TClassBuilder<TQvSkinMenu>& c);
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void DoChange(vcl::TMenuItem* Source, bool Rebuild) override;
    // X, Y: the screen point of the top window's top-left corner.
    void Popup(int X, int Y) override;
    virtual void DoHide();
    void Hide();
    // Puts a windowless control on the item's row at the offsets (kept as its Left and Top).
    void AddMenuControl(vcl::TMenuItem* MenuItem, vcl::TControl* Control, int MenuItemOffX, int MenuItemOffY);
    vcl::TControl* MenuControlOf(vcl::TMenuItem* Item) const;
    // The deepest open level of any skinned menu (nil when none is open).
    static TQvMenuCtrl* CurrentMenuWindow() { return CurrentMenuCtrl; }
    TQvMenuCtrl* MainMenuWindow() const { return FMainMenu; }
    vcl::TCustomForm* HostForm() const { return FMainForm; }
    void UnhookHostForm();
    void HookHostForm();
    // Applies a font-change record to the four fonts (CN_FONTCHANGE).
    void FontChange(TCNFontChangeParams& Params);
    void Dispatch(rtl::TMessage& Message) override;
    // A preview: setting it hides the menu; True pops it up at the cursor (the same place again
    // while the cursor has not moved since).
    bool TestPopup() const { return FTestPopup; }
    void SetTestPopup(bool Value);

    // [SECTION] settings
    bool ParentAlphaBlend = true;
    bool AlphaBlend() const { return true; }
    uint8_t AlphaBlendValue = 255;
    bool DropShadow = true;
    bool ModalMenu = false;
    bool LightBorder = false;
    int ItemPadding = 6;
    int ItemBorderWidth = 1;
    int ItemHeight = 0;
    int ItemSeparatorBorder = 1;
    int ItemRightMargin = 0;
    int ItemLeftMargin = 0;
    vcl::TColor ColorBackground = vcl::clWhite;
    vcl::TColor ColorIconBar = vcl::clInfoBk;
    vcl::TColor ColorBorder = vcl::TColor(0x808080);
    vcl::TColor ColorHighLight = vcl::TColor(0xF0CAA6);
    vcl::TColor ColorSeparator = vcl::TColor(0xC0C0C0);
    vcl::TColor ColorVertLine = vcl::clDefault;
    TQvFont* FontNormal() const { return FFontNormal.get(); }
    TQvFont* FontHighLight() const { return FFontHighLight.get(); }
    TQvFont* FontDisabled() const { return FFontDisabled.get(); }
    TQvFont* FontShortcut() const { return FFontShortcut.get(); }
    void SetFontNormal(vcl::TFont* Value) { FFontNormal->Assign(Value); }
    void SetFontHighLight(vcl::TFont* Value) { FFontHighLight->Assign(Value); }
    void SetFontDisabled(vcl::TFont* Value) { FFontDisabled->Assign(Value); }
    void SetFontShortcut(vcl::TFont* Value) { FFontShortcut->Assign(Value); }
    vcl::TPicture* PictureCheck() const { return FPictureCheck.get(); }
    vcl::TPicture* PictureRadio() const { return FPictureRadio.get(); }
    vcl::TPicture* PictureArrow() const { return FPictureArrow.get(); }
    vcl::TPicture* PictureArrowUp() const { return FPictureArrowUp.get(); }
    vcl::TPicture* PictureArrowDown() const { return FPictureArrowDown.get(); }
    vcl::TPicture* PictureShadow() const { return FPictureShadow.get(); }
    vcl::TPicture* PictureItemHover() const { return FPictureItemHover.get(); }
    TDesignRect* FormBorder() const { return FFormBorder.get(); }
    TQvSkinMenuShadowOpt* PictureShadowOpt() const { return FPictureShadowOpt.get(); }
    TDesignRect* PictureItemHoverOpt() const { return FPictureItemHoverOpt.get(); }
    int IconOffsetX = 0, IconOffsetY = 0, IconSpaceX = 0, IconMargin = 0;
    void* Data = nullptr;
    int ItemShortcutSpace = 10;
    bool AllowScroll = false;
    int MinWidth = 120, MaxWidth = 0;
    bool AutoShowHint = true;
    // The hint component every window of this menu is given (free-notification).
    vcl::TCustomHint* CustomHint() const { return FCustomHint; }
    void SetCustomHint(vcl::TCustomHint* Value);
    rtl::TNotifyEvent OnHide, OnShow, OnRightClick;
    TQvSkinMenuItemChange ItemChange;
    TQvSkinClass* AllSkin() const { return FAllSkin.get(); }
    void SetAllSkin(TQvSkinClass* Value);
    vcl::TMenuItem* MouseDownRowItem = nullptr;
    bool CallHide() const { return FCallHide; }

    // The picture to draw for a mark or arrow: the menu's own, else the fallback.
    vcl::TGraphic* PictureOr(vcl::TPicture* Picture, TMenuFallback Fallback) const;

private:
    friend class TQvMenuCtrl;
    bool PrepareMenuWindow();
    void FontNormalChanged(rtl::TObject* Sender);
    void ShadowOptChanged(rtl::TObject* Sender);

    vcl::TCustomForm* FMainForm = nullptr;
    std::vector<TQvMenuCtrl*> FMenuList;
    TQvMenuCtrl* FMainMenu = nullptr;
    vcl::TCustomHint* FCustomHint = nullptr;
    std::unique_ptr<TQvFont> FFontNormal, FFontHighLight, FFontDisabled, FFontShortcut;
    std::unique_ptr<vcl::TPicture> FPictureCheck, FPictureRadio, FPictureArrow, FPictureArrowUp, FPictureArrowDown,
        FPictureShadow, FPictureItemHover;
    std::unique_ptr<TDesignRect> FFormBorder, FPictureItemHoverOpt;
    std::unique_ptr<TQvSkinMenuShadowOpt> FPictureShadowOpt;
    std::unique_ptr<TQvSkinClass> FAllSkin;
    bool FCallHide = false;
    std::map<vcl::TMenuItem*, vcl::TControl*> FAddMenuControl;
    bool FDestroying = false;
    bool FTestPopup = false;
    POINT FTestPopup_Last{-1, -1};
};

class TQvMenuCtrl : public TQvCustomControl {
    RTL_CLASS(TQvMenuCtrl, TQvCustomControl)
public:
    TQvMenuCtrl(TQvSkinMenu* AMenu, vcl::TMenuItem* MenuItem, TQvMenuCtrl* ParentMenu = nullptr);
    ~TQvMenuCtrl() override;
    void AfterConstruction();

    TQvSkinMenu* MenuMain() const { return FMenuMain; }
    vcl::TMenuItem* MenuItems() const { return FMenuItems; }
    TQvMenuCtrl* ParentMenu() const { return FParentMenu; }
    int Level() const { return FIndex; }
    int ItemIndex() const { return FItemIndex; }
    int LinkIndex() const { return FLinkIndex; }
    int MenuScrollY() const { return FScrollY; }
    int ScrollMax() const { return FScrollMax; }
    int ItemDefHeight() const { return FItemDefHeight; }
    bool PopupToRight = true;
    bool Hidden() const { return FHidden; }
    // The open sub-menu window of an item index (nil when none was made).
    TQvMenuCtrl* SubMenu(int Index) const;
    bool ItemNeedTip(int Index) const;

    // Lays out and shows the level at (X, Y) (its top-left, or top-right when it opens to the left).
    void ShowMenuAt(int X, int Y);
    void LayoutMenu(int X, int Y);
    // Closes this level and every level above and below it; OnHide once per visible level.
    void HideMenus(bool ForceHide);
    // Closes this level and its sub-menus; the parent level becomes the current one.
    void HideLevel();
    void ClickItem(int Index, bool RightClick);
    // The item's rectangle in the window (right edge from the window's width, moved by ScrollY).
    RECT GetItemRect(int Index) const;
    // The item's rectangle, or for an item with an embedded control that control's rectangle.
    RECT GetItemControlRect(int Index) const;
    int ItemAtY(int Y) const;
    int ItemCount() const { return int(FItemRects.size()); }
    void SetScrollY(int Value);

    RECT ClientRect() const override;
    bool IsForm() const override { return true; } // a top-level window of its own
    void CreateParams(vcl::TCreateParams& Params) override;
    void Dispatch(vcl::TMessage& Message) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;

private:
    void UpdateLayered();
    void ShowLevel(bool Show);
    void OpenSubMenu(int Index);
    void CloseSubMenu(int Index, bool OnlyReset);
    void HideSubMenus();
    bool KeyDown(win::WPARAM Key);
    void ScrollZones(int X, int Y);
    void StripRects(RECT& Up, RECT& Down) const;
    void ControlMouse(vcl::TControl* Control, win::UINT Msg, win::WPARAM Keys, POINT At);
    void SetControlUnderMouse(vcl::TControl* Control);
    // Paints the control under the mouse in its hover or pressed look: the mouse and a press
    // that still holds are given to it again.
    void ReplayControlMouse(vcl::TControl* Control, const RECT& At);
    int HintShow(vcl::THintInfo* Info);
    int ControlHintShow(vcl::TControl* Control, vcl::THintInfo& Info);
    // Hides the application's hint and lets the pause start again for what is under the mouse.
    void RestartHint();
    void PaintItems(vcl::TCanvas* Canvas);
    vcl::TCustomImageList* Images() const;
    vcl::TMenuItem* Item(int Index) const;

    TQvSkinMenu* FMenuMain;
    vcl::TMenuItem* FMenuItems;
    TQvMenuCtrl* FParentMenu;
    int FIndex = 0;
    bool FHidden = true;
    int FItemDefHeight = 16;
    std::vector<RECT> FItemRects;
    int FItemIndex = -1, FLinkIndex = -1;
    bool FMouseLeave = true;
    std::map<int, TQvMenuCtrl*> FSubMenuLinks;
    std::vector<char16_t> FShortCutList;
    TQvFormSkin* FFormShadow = nullptr;
    int FScrollMax = -1, FScrollY = 0;
    std::vector<bool> FItemNeedTip;
    bool ScrollUp = false, ScrollDown = false;
    int FMouseDownRow = -1;
    vcl::TControl* FMouseMoveRow_ControlAtPos = nullptr;
    vcl::TControl* FMouseDownRow_ControlAtPos = nullptr;
    int FMouseLastX = -1, FMouseLastY = -1;
    vcl::TShiftState FMouseMoveShift{};
    int FMouseDownX = -1, FMouseDownY = -1;
    vcl::TMouseButton FMouseDownBtn = vcl::mbLeft;
    vcl::TShiftState FMouseDownShift{};
    RECT FMouseHintTipCursorRect{}; // where a control's hint shows (window coordinates)
    bool FPainting = false;
    bool FHasIconColumn = false;
    int FIconW = 16, FIconH = 16, FArrowColumn = 0, FShortcutColumn = 0;
    bool FReleasing = false;
};

// Known to form files by name.
void RegisterSkinMenuClass();

} // namespace qv
