#pragma once
// The standard pieces the skinned controls build on: TPanel, TPaintBox, TImage, TShape, TLabel,
// TTimer, menu items and popup menus (as a model: the skin draws them), image lists and the
// open-file dialog (the desktop portal's file chooser over the session bus, else zenity or
// kdialog started with an argument vector; a replaceable runner lets tests stand in for them).
//
// RegisterStandardClasses() makes all of them (and the forms) known to form files by name.

#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/stdctrls/PortalChooser.h"

#include <functional>
#include <string>
#include <vector>

namespace vcl {

// The classes of this library and of the forms, registered for form files (call once at start).
void RegisterStandardClasses();

enum TTextLayout { tlTop, tlCenter, tlBottom };
RTL_ENUM(TTextLayout, tlTop, tlCenter, tlBottom)
enum TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };
RTL_ENUM(TVerticalAlignment, taAlignTop, taAlignBottom, taVerticalCenter)
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
RTL_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)
enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };
RTL_ENUM(TEllipsisPosition, epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis)

// [SECTION] panel ----------------------------------------------------------------------------
class TCustomPanel : public TCustomControl {
    RTL_CLASS(TCustomPanel, TCustomControl)
public:
    explicit TCustomPanel(rtl::TComponent* AOwner);
    static void DescribeClass(rtl::TClassBuilder<TCustomPanel>& c);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut v);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut v);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int v);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment v);
    bool ShowCaption() const { return m_showCaption; }
    void SetShowCaption(bool v);

protected:
    void Paint() override;
    // The bevels and the caption, without the fill under them.
    void PaintBevelsAndCaption();
    void adjustClientRect(RECT& r) override;
    // A colour of its own ends the parent's background, as setting it in the designer does.
    void ColorChanged() override;

private:
    TBevelCut m_bevelOuter = bvRaised, m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    TAlignment m_alignment = taCenter;
    bool m_showCaption = true;
};
class TPanel : public TCustomPanel {
    RTL_CLASS(TPanel, TCustomPanel)
public:
    explicit TPanel(rtl::TComponent* AOwner) : TCustomPanel(AOwner) {}
};

// [SECTION] paint box, image, shape ----------------------------------------------------------
class TPaintBox : public TGraphicControl {
    RTL_CLASS(TPaintBox, TGraphicControl)
public:
    explicit TPaintBox(rtl::TComponent* AOwner);
    static void DescribeClass(rtl::TClassBuilder<TPaintBox>& c);
    rtl::TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

class TImage : public TGraphicControl {
    RTL_CLASS(TImage, TGraphicControl)
public:
    explicit TImage(rtl::TComponent* AOwner);
    ~TImage() override;
    static void DescribeClass(rtl::TClassBuilder<TImage>& c);
    TPicture* Picture() const { return m_picture.get(); }
    void SetPicture(TPicture* v) { m_picture->Assign(v); }
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool v);
    bool Center() const { return m_center; }
    void SetCenter(bool v);
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool v);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);
    // Where the picture goes inside the control.
    RECT DestRect() const;
    bool Drawing() const { return m_drawing; }
    void SetDrawing(bool v) { m_drawing = v; }
    // The standard picture painting (ControlHooks().ImagePaint replaces it for every image).
    static void StdImagePaint(TGraphicControl* self);

protected:
    void Paint() override;

private:
    void pictureChanged(rtl::TObject*);
    std::unique_ptr<TPicture> m_picture;
    bool m_stretch = false, m_center = false, m_proportional = false, m_transparent = false, m_drawing = false;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
RTL_ENUM(TShapeType, stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle)

class TShape : public TGraphicControl {
    RTL_CLASS(TShape, TGraphicControl)
public:
    explicit TShape(rtl::TComponent* AOwner);
    static void DescribeClass(rtl::TClassBuilder<TShape>& c);
    TShapeType Shape() const { return m_shape; }
    void SetShape(TShapeType v);
    TPen* Pen() const { return m_pen.get(); }
    void SetPen(TPen* v) { m_pen->Assign(v); }
    TBrush* Brush() const { return m_brush.get(); }
    void SetBrush(TBrush* v) { m_brush->Assign(v); }

protected:
    void Paint() override;

private:
    void styleChanged(rtl::TObject*) { Invalidate(); }
    TShapeType m_shape = stRectangle;
    std::unique_ptr<TPen> m_pen;
    std::unique_ptr<TBrush> m_brush;
};

// [SECTION] label -----------------------------------------------------------------------------
class TCustomLabel : public TGraphicControl {
    RTL_CLASS(TCustomLabel, TGraphicControl)
public:
    explicit TCustomLabel(rtl::TComponent* AOwner);
    static void DescribeClass(rtl::TClassBuilder<TCustomLabel>& c);
    // AutoSize fits the bounds to the text (on by default).
    void SetAutoSize(bool v) override;
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment v);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout v);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v);
    // Transparent is the absence of csOpaque in the control style.
    bool Transparent() const { return !m_controlStyle.Contains(csOpaque); }
    void SetTransparent(bool v);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool v);
    // The DrawText format the label paints with.
    win::UINT TextFormat() const;
    // Fits the bounds to the text (AutoSize), keeping the edge the alignment names.
    virtual void AdjustBounds();
    // Draws one piece of caption text on the canvas's DC (in place of DrawTextW); nil: DrawTextW.
    using TDrawTextProc = rtl::Event<int(win::HDC DC, const String& Text, RECT& Rect, win::UINT Flags)>;
    void SetDrawTextProc(const TDrawTextProc& Proc) { m_drawTextProc = Proc; }
    const TDrawTextProc& DrawTextProc() const { return m_drawTextProc; }
    // Draws (or with DT_CALCRECT measures) the caption into r on the canvas's DC.
    virtual void DoDrawText(RECT& r, win::UINT flags);

protected:
    void Paint() override;
    void TextChanged() override { AdjustBounds(); }
    void FontChanged() override;
    void Loaded() override;

private:
    TDrawTextProc m_drawTextProc;
    bool m_wordWrap = false, m_showAccelChar = true;
    TAlignment m_alignment = taLeftJustify;
    TTextLayout m_layout = tlTop;
};
class TLabel : public TCustomLabel {
    RTL_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(rtl::TComponent* AOwner) : TCustomLabel(AOwner) {}
};

// [SECTION] timer -----------------------------------------------------------------------------
// A timer of the window layer on the thread that made it; OnTimer runs from the message loop.
class TTimer : public rtl::TComponent {
    RTL_CLASS(TTimer, rtl::TComponent)
public:
    explicit TTimer(rtl::TComponent* AOwner);
    ~TTimer() override;
    static void DescribeClass(rtl::TClassBuilder<TTimer>& c);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    unsigned Interval() const { return m_interval; }
    void SetInterval(unsigned v);
    rtl::TNotifyEvent OnTimer;
    void Loaded() override;

private:
    void update();
    static void proc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD);
    bool m_enabled = true;
    unsigned m_interval = 1000;
    win::UINT_PTR m_id = 0;
};

// [SECTION] menus -------------------------------------------------------------------------------
// A key with its modifiers: the virtual key in the low byte, scShift, scCtrl and scAlt above.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
inline TShortCut ShortCut(uint16_t key, TShiftState shift)
{
    return TShortCut((key & 0xFF) | (shift.Contains(ssShift) ? scShift : 0) | (shift.Contains(ssCtrl) ? scCtrl : 0) |
                     (shift.Contains(ssAlt) ? scAlt : 0));
}
// The texts of the modifiers as shortcut texts use them.
extern const char16_t* const SmkcShift; // "Shift+"
extern const char16_t* const SmkcCtrl;  // "Ctrl+"
extern const char16_t* const SmkcAlt;   // "Alt+"
// "Shift+Ctrl+Alt+" as they apply, then the key's name ("A", "F5", "Enter", "Del", ...); empty
// for a shortcut without a key the system names.
String ShortCutToText(TShortCut shortCut);

enum TOwnerDrawStateFlag { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive,
                           odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit };
RTL_ENUM(TOwnerDrawStateFlag, odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight,
         odInactive, odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit)
using TOwnerDrawState = rtl::Set<TOwnerDrawStateFlag>;

class TMenu;
class TCustomImageList;
using TMenuMeasureItemEvent = rtl::Event<void(rtl::TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;
using TMenuDrawItemEvent = rtl::Event<void(rtl::TObject* Sender, TCanvas* ACanvas, RECT ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    rtl::Event<void(rtl::TObject* Sender, TCanvas* ACanvas, RECT ARect, TOwnerDrawState State)>;

class TMenuItem : public rtl::TComponent, public IFormChildren {
    RTL_CLASS(TMenuItem, rtl::TComponent)
public:
    explicit TMenuItem(rtl::TComponent* AOwner);
    ~TMenuItem() override;
    static void DescribeClass(rtl::TClassBuilder<TMenuItem>& c);

    // Every setter that changes something tells the menu (TMenu::DoChange), as do adding and
    // removing sub-items.
    String Caption() const { return m_caption; }
    void SetCaption(const String& v) { change(m_caption, v); }
    bool Checked() const { return m_checked; }
    void SetChecked(bool v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v) { change(m_enabled, v); }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { change(m_visible, v); }
    bool RadioItem() const { return m_radioItem; }
    void SetRadioItem(bool v) { change(m_radioItem, v); }
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int v) { m_groupIndex = v; }
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int v) { change(m_imageIndex, v); }
    String Hint() const { return m_hint; }
    void SetHint(const String& v) { change(m_hint, v); }
    bool IsLine() const { return m_caption == u"-"; }
    TShortCut ShortCut() const { return m_shortCut; }
    void SetShortCut(TShortCut v) { change(m_shortCut, v); }
    // Click toggles Checked.
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool v) { change(m_autoCheck, v); }
    // The item drawn in bold, the one Enter would choose.
    bool Default() const { return m_default; }
    void SetDefault(bool v) { change(m_default, v); }
    // The images of this item's sub-items (nil: the menu's).
    TCustomImageList* SubMenuImages() const { return m_subMenuImages; }
    void SetSubMenuImages(TCustomImageList* v);
    TMenuMeasureItemEvent OnMeasureItem;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
    // The menu whose tree this item belongs to (nil while it hangs in no menu).
    TMenu* GetParentMenu() const;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return m_parent; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    void Delete(int index);
    void Clear();
    int IndexOf(const TMenuItem* item) const;
    TMenuItem* Find(const String& caption) const; // by caption without "&", any case
    virtual void Click();
    rtl::TNotifyEvent OnClick;

    void AddFormChild(rtl::TComponent* child) override;
    std::vector<rtl::TComponent*> FormChildren() const override;

protected:
    // Tells the menu that Source changed (Rebuild: its sub-items changed).
    void MenuChanged(bool Rebuild);

private:
    friend class TMenu;
    template<class T> void change(T& field, const T& v)
    {
        if (field == v) return;
        field = v;
        MenuChanged(false);
    }
    String m_caption, m_hint;
    bool m_checked = false, m_enabled = true, m_visible = true, m_radioItem = false, m_autoCheck = false,
         m_default = false;
    int m_groupIndex = 0, m_imageIndex = -1;
    TShortCut m_shortCut = 0;
    TCustomImageList* m_subMenuImages = nullptr;
    TMenuItem* m_parent = nullptr;
    TMenu* m_menu = nullptr; // set on a menu's root item
    std::vector<TMenuItem*> m_items;
};

class TMenu : public rtl::TComponent, public IFormChildren {
    RTL_CLASS(TMenu, rtl::TComponent)
public:
    explicit TMenu(rtl::TComponent* AOwner);
    ~TMenu() override;
    static void DescribeClass(rtl::TClassBuilder<TMenu>& c);
    TMenuItem* Items() const { return m_items; }
    TCustomImageList* Images() const { return m_images; }
    void SetImages(TCustomImageList* v);
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void AddFormChild(rtl::TComponent* child) override;
    std::vector<rtl::TComponent*> FormChildren() const override;
    // An item of the tree changed (Source nil: the menu itself); Rebuild when items came or went.
    // Fires OnChange.
    virtual void DoChange(TMenuItem* Source, bool Rebuild);
    rtl::Event<void(rtl::TObject* Sender, TMenuItem* Source, bool Rebuild)> OnChange;

private:
    TMenuItem* m_items;
    TCustomImageList* m_images = nullptr;
};

class TPopupMenu : public TMenu {
    RTL_CLASS(TPopupMenu, TMenu)
public:
    explicit TPopupMenu(rtl::TComponent* AOwner) : TMenu(AOwner) {}
    static void DescribeClass(rtl::TClassBuilder<TPopupMenu>& c);
    // Fires OnPopup, then hands the menu to the popup presenter (the skin's menu window); the
    // presenter calls the chosen item's Click.
    virtual void Popup(int X, int Y);
    // Fires OnPopup.
    virtual void DoPopup();
    rtl::TComponent* PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(rtl::TComponent* v) { m_popupComponent = v; }
    POINT PopupPoint() const { return m_popupPoint; }
    rtl::TNotifyEvent OnPopup;

    using TPresenter = std::function<void(TPopupMenu* menu, POINT screenPos)>;
    static TPresenter SetPresenter(TPresenter presenter); // answers the previous one

private:
    rtl::TComponent* m_popupComponent = nullptr;
    POINT m_popupPoint{};
};

// [SECTION] image lists -------------------------------------------------------------------------
enum TColorDepth { cdDefault, cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
RTL_ENUM(TColorDepth, cdDefault, cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit)
// Drawing styles of DoDraw: blended to 25 % or 50 % with the highlight (as the system's lists).
constexpr win::UINT ILD_NORMAL = 0, ILD_TRANSPARENT = 1, ILD_BLEND25 = 2, ILD_BLEND50 = 4, ILD_SELECTED = ILD_BLEND50,
                    ILD_FOCUS = ILD_BLEND25;

// A client of an image list: told of every change of the list (menus, buttons showing its
// images). The list forgets its clients when it goes, and a client its list.
class TChangeLink : public rtl::TObject {
public:
    TChangeLink() = default;
    ~TChangeLink() override;
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;
    TCustomImageList* Sender() const { return m_sender; }
    void SetSender(TCustomImageList* v) { m_sender = v; }
    rtl::TNotifyEvent OnChange;
    virtual void Change();

private:
    TCustomImageList* m_sender = nullptr;
};

class TCustomImageList : public rtl::TComponent {
    RTL_CLASS(TCustomImageList, rtl::TComponent)
public:
    explicit TCustomImageList(rtl::TComponent* AOwner);
    ~TCustomImageList() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomImageList>& c);
    int Width() const { return m_width; }
    virtual void SetWidth(int v);
    int Height() const { return m_height; }
    virtual void SetHeight(int v);
    // The number of images; lists that present pictures kept elsewhere answer their own.
    int Count() const { return GetCount(); }
    virtual int GetCount() const { return int(m_images.size()); }
    TColorDepth ColorDepth() const { return m_colorDepth; }
    virtual void SetColorDepth(TColorDepth v) { m_colorDepth = v; }
    // Adds a picture (cut into Width-wide pieces when it is wider); answers the first index.
    int Add(TBitmap* image);
    int AddMasked(TBitmap* image, TColor maskColor);
    void Delete(int index);
    void Clear();
    // Copies image `index` into bitmap (resized to Width x Height); false for a bad index.
    bool GetBitmap(int index, TBitmap* bitmap) const;
    void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;
    void Draw(TCanvas* canvas, int x, int y, int index, win::UINT style, bool enabled) const;
    rtl::TNotifyEvent OnChange;
    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);

protected:
    // Draws image `index` at (x, y) with the ILD_* style bits; disabled images are faded.
    virtual void DoDraw(int index, TCanvas* canvas, int x, int y, win::UINT style, bool enabled);
    // Tells OnChange and every change link.
    virtual void Change();
    void SetSizeFields(int w, int h)
    {
        m_width = w;
        m_height = h;
    }

private:
    void changed() { Change(); }
    int m_width = 16, m_height = 16;
    TColorDepth m_colorDepth = cdDefault;
    std::vector<std::unique_ptr<TBitmap>> m_images;
    std::vector<TChangeLink*> m_links;
};
class TImageList : public TCustomImageList {
    RTL_CLASS(TImageList, TCustomImageList)
public:
    explicit TImageList(rtl::TComponent* AOwner) : TCustomImageList(AOwner) {}
};

// [SECTION] open dialog -------------------------------------------------------------------------
enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
                   ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
                   ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
                   ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent,
                   ofForceShowHidden };
RTL_ENUM(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
         ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware,
         ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog,
         ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent, ofForceShowHidden)
using TOpenOptions = rtl::Set<TOpenOption>;

// Runs a program (argv[0] is a path) and gives its standard output and exit code; -1 when it
// cannot be started. The default uses posix_spawn; tests install their own.
using TFileChooserRunner = std::function<int(const std::vector<std::string>& argv, std::string& output)>;
TFileChooserRunner SetFileChooserRunner(TFileChooserRunner runner);
// Finds a program on $PATH (empty when missing); tests may replace it too.
using TProgramFinder = std::function<std::string(const std::string& name)>;
TProgramFinder SetProgramFinder(TProgramFinder finder);

class TOpenDialog : public rtl::TComponent {
    RTL_CLASS(TOpenDialog, rtl::TComponent)
public:
    explicit TOpenDialog(rtl::TComponent* AOwner);
    ~TOpenDialog() override;
    static void DescribeClass(rtl::TClassBuilder<TOpenDialog>& c);
    // Shows the desktop's file chooser; true when files were chosen (FileName, Files).
    virtual bool Execute();
    String FileName() const { return m_fileName; }
    void SetFileName(const String& v) { m_fileName = v; }
    rtl::TStrings* Files() const { return m_files.get(); }
    String Filter() const { return m_filter; }
    void SetFilter(const String& v) { m_filter = v; }
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int v) { m_filterIndex = v; }
    String InitialDir() const { return m_initialDir; }
    void SetInitialDir(const String& v) { m_initialDir = v; }
    String Title() const { return m_title; }
    void SetTitle(const String& v) { m_title = v; }
    String DefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const String& v) { m_defaultExt = v; }
    TOpenOptions Options() const { return m_options; }
    void SetOptions(TOpenOptions v) { m_options = v; }
    // The argument vector for a chooser program ("zenity" or "kdialog" by its file name).
    std::vector<std::string> BuildChooserArguments(const std::string& program) const;
    // What the desktop portal is asked (title, multiple choice, filters, the folder to start in).
    portal::TOpenFileRequest BuildPortalRequest() const;
    rtl::TNotifyEvent OnShow, OnClose;

private:
    String m_fileName, m_filter, m_initialDir, m_title, m_defaultExt;
    int m_filterIndex = 1;
    TOpenOptions m_options{ofHideReadOnly, ofEnableSizing};
    std::unique_ptr<rtl::TStringList> m_files;
};

} // namespace vcl
