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

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
RTL_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TTextLayout { tlTop, tlCenter, tlBottom };
RTL_ENUM(TTextLayout, tlTop, tlCenter, tlBottom)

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
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool v);
    // The DrawText format the label paints with.
    win::UINT TextFormat() const;
    // Fits the bounds to the text (AutoSize), keeping the edge the alignment names.
    virtual void AdjustBounds();

protected:
    void Paint() override;
    void TextChanged() override { AdjustBounds(); }
    void FontChanged() override;
    void Loaded() override;
    // Draws (or with DT_CALCRECT measures) the caption into r.
    virtual void DoDrawText(RECT& r, win::UINT flags);

private:
    bool m_wordWrap = false, m_transparent = false, m_showAccelChar = true;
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
class TMenuItem : public rtl::TComponent, public IFormChildren {
    RTL_CLASS(TMenuItem, rtl::TComponent)
public:
    explicit TMenuItem(rtl::TComponent* AOwner);
    ~TMenuItem() override;
    static void DescribeClass(rtl::TClassBuilder<TMenuItem>& c);

    String Caption() const { return m_caption; }
    void SetCaption(const String& v) { m_caption = v; }
    bool Checked() const { return m_checked; }
    void SetChecked(bool v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v) { m_enabled = v; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    bool RadioItem() const { return m_radioItem; }
    void SetRadioItem(bool v) { m_radioItem = v; }
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int v) { m_groupIndex = v; }
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int v) { m_imageIndex = v; }
    String Hint() const { return m_hint; }
    void SetHint(const String& v) { m_hint = v; }
    bool IsLine() const { return m_caption == u"-"; }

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

private:
    String m_caption, m_hint;
    bool m_checked = false, m_enabled = true, m_visible = true, m_radioItem = false;
    int m_groupIndex = 0, m_imageIndex = -1;
    TMenuItem* m_parent = nullptr;
    std::vector<TMenuItem*> m_items;
};

class TCustomImageList;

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
class TCustomImageList : public rtl::TComponent {
    RTL_CLASS(TCustomImageList, rtl::TComponent)
public:
    explicit TCustomImageList(rtl::TComponent* AOwner);
    ~TCustomImageList() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomImageList>& c);
    int Width() const { return m_width; }
    void SetWidth(int v);
    int Height() const { return m_height; }
    void SetHeight(int v);
    int Count() const { return int(m_images.size()); }
    // Adds a picture (cut into Width-wide pieces when it is wider); answers the first index.
    int Add(TBitmap* image);
    int AddMasked(TBitmap* image, TColor maskColor);
    void Delete(int index);
    void Clear();
    // Copies image `index` into bitmap (resized to Width x Height); false for a bad index.
    bool GetBitmap(int index, TBitmap* bitmap) const;
    void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;
    rtl::TNotifyEvent OnChange;

private:
    void changed();
    int m_width = 16, m_height = 16;
    std::vector<std::unique_ptr<TBitmap>> m_images;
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
