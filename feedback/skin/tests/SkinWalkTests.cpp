// The shipped skin packages walked by the skinned controls, as the program starts them: each
// control is bound to its skin class and shown in each of its states while a recording picture
// resolver notes every picture asked for; every section, key and colour the bindings read is
// checked too. Nothing asked for may be missing, in either style. The walk is painted on the
// headless display at 1x and at 2x, the two shots assembled into one contact sheet, and the
// corners of the stretched 9-slice faces pinned at both scales.
#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/busypointer/RotatePointer.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/SkinSections.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "feedback/app/Designs.h"
#include "feedback/app/FormFeedback.h"
#include "feedback/app/FormLoading.h"
#include "feedback/app/FormPublicMsg.h"
#include "feedback/app/Startup.h"
#include "feedback/app/tests/AppTestSupport.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/lang/Language.h"
#include "foundation/settings/SettingsData.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rtl::String;
using qv::TQvImageButton;

backend::HeadlessBackend* g_display = nullptr;

void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(&m);
}
win::LPARAM At(int x, int y) { return win::LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// The program's process-wide objects, started by its own start-up on the headless display, with
// private folders for what it reads and writes; a tall screen holds both scales of the walk.
class ProgramStarted : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_root = feedback::apptest::MakeProgramFolders("tsl-skinwalk");
        feedback::StartProcessObjects();
        g_display = dynamic_cast<backend::HeadlessBackend*>(win::GetDisplayBackend());
        ASSERT_NE(g_display, nullptr);
        g_display->SetMonitors({win::MonitorDesc{{0, 0, 3000, 2600}, {0, 0, 3000, 2600}, true, 96, u"\\\\.\\DISPLAY1"}});
        feedback::RegisterFeedbackClasses();
        feedback::RegisterFeedbackDesigns();
        vcl::InitForms();
    }
    void TearDown() override
    {
        feedback::StopProcessObjects();
        fs::remove_all(m_root);
    }

private:
    fs::path m_root;
};

[[maybe_unused]] ::testing::Environment* const g_program = ::testing::AddGlobalTestEnvironment(new ProgramStarted);

// The style's packages registered as the skin style registers them, every registry rebuilt.
void LoadStyle(const char* package)
{
    qv::UnloadSkinCache(true);
    qv::SkinFolder = rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/");
    qv::TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/public.rcc"), false);
    qv::TResource::Register(rtl::Utf8ToString(std::string(TSL_SKIN_DIR) + "/" + package), false);
    qv::ReloadSkinCache();
}

// Every name the pictures of the controls resolve while it is installed.
class RecordingResolver {
public:
    RecordingResolver() : m_previous(qv::QvgNameResolver)
    {
        qv::QvgNameResolver = qv::TQvgNameResolver::FromCallable([this](const String& name) -> qv::TQvGraphic* {
            Names.insert(rtl::StringToUtf8(name));
            return m_previous ? m_previous(name) : nullptr;
        });
    }
    ~RecordingResolver() { qv::QvgNameResolver = m_previous; }
    std::set<std::string> Names;

private:
    qv::TQvgNameResolver m_previous;
};

// Whether a skin line's path names something the object has: published properties down the
// path, the last one a property or a picture's text or data.
bool PathExists(rtl::TObject* object, const String& path)
{
    size_t from = 0;
    while (object) {
        const size_t dot = path.find(u'.', from);
        const String name = path.substr(from, dot == String::npos ? String::npos : dot - from);
        if (dot == String::npos) {
            if (rtl::GetPropInfo(object, name)) return true;
            return dynamic_cast<vcl::TPicture*>(object) && (name == u"Text" || name == u"Data");
        }
        const rtl::TPropInfo* prop = rtl::GetPropInfo(object, name);
        if (!prop) return false;
        try {
            object = rtl::GetObjectProp(object, prop);
        } catch (const std::exception&) {
            return false;
        }
        from = dot + 1;
    }
    return false;
}

// A value that names a skin colour ("text.cl_txt_normal").
bool NamesAColour(const String& value)
{
    const size_t dot = value.find(u'.');
    if (dot == String::npos || dot == 0 || dot + 1 == value.size()) return false;
    return std::all_of(value.begin(), value.end(),
                       [](char16_t c) { return c == u'.' || c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
}

// What the walk asked for and what of it is missing, as lines for a failure message.
struct WalkFindings {
    std::set<std::string> Sections, Colours, Pictures;
    std::set<std::string> Missing;
};

void CheckBindings(WalkFindings& found)
{
    for (qv::TQvSkinClass* b : qv::RegisteredSkinClasses()) {
        if (b->SkinClass().empty()) continue;
        const std::string id = rtl::StringToUtf8(b->OwnerClassName() + u"/" + b->SkinClass());
        found.Sections.insert(id);
        rtl::TStringList lines;
        if (!qv::CopySkinSection(b->OwnerClassName(), b->SkinClass(), lines)) {
            found.Missing.insert("section " + id);
            continue;
        }
        if (!b->LastFailedLine().empty()) found.Missing.insert(id + ": line failed: " + rtl::StringToUtf8(b->LastFailedLine()));
        for (int i = 0; i < lines.Count(); ++i) {
            const String line = lines.Strings(i);
            const size_t eq = line.find(u'=');
            const String key = line.substr(0, eq), value = eq == String::npos ? String() : line.substr(eq + 1);
            if (rtl::SameText(key, u"class") || rtl::SameText(key, u"parent")) continue;
            auto* owner = dynamic_cast<rtl::TObject*>(b->Owner());
            if (!PathExists(owner, key)) found.Missing.insert(id + ": no such key " + rtl::StringToUtf8(key));
            if (NamesAColour(value)) {
                found.Colours.insert(rtl::StringToUtf8(value));
                if (qv::TResource::GetColor(value, vcl::clNone, true) == vcl::clNone)
                    found.Missing.insert(id + ": colour " + rtl::StringToUtf8(value));
            }
        }
    }
}

void CheckPictures(const std::set<std::string>& names, WalkFindings& found)
{
    for (const std::string& n : names) {
        found.Pictures.insert(n);
        qv::TQvGraphic* g = qv::GetSkinGraphic(rtl::Utf8ToString(n));
        if (!g || g->Empty() || g->Width() <= 0 || g->Height() <= 0) found.Missing.insert("picture " + n);
    }
}

// The same by class, for sections of classes no walked control binds: published properties
// down the path, the last a property, or a picture's text or data.
bool ClassPathExists(const rtl::TClassInfo* info, const String& path)
{
    size_t from = 0;
    while (info) {
        const size_t dot = path.find(u'.', from);
        const String name = path.substr(from, dot == String::npos ? String::npos : dot - from);
        const rtl::TPropInfo* prop = rtl::GetPropInfo(info, name);
        if (dot == String::npos) {
            if (prop) return true;
            return info->InheritsFrom(vcl::TPicture::StaticClassInfo()) && (name == u"Text" || name == u"Data");
        }
        if (!prop || prop->Kind() != rtl::tkClass || !prop->PropType.ClassType) return false;
        info = prop->PropType.ClassType();
        from = dot + 1;
    }
    return false;
}

// [SECTION] the walk ------------------------------------------------------------------------------

constexpr int kNameW = 120, kColW = 150, kRowH = 58, kTop = 14, kRows = 16;


struct Walk {
    int S; // scale
    std::unique_ptr<vcl::TForm> Desk, Form, Dialog, Masked;
    ~Walk()
    {
        Pointer.reset();
        if (Menu) Menu->Hide();
        delete Menu;
        if (Hint) Hint->HideHint();
    }
    qv::TQvSkinMenu* Menu = nullptr;
    qv::TQvSkinHint* Hint = nullptr;
    int Row = 0;
    qv::TQvEdit* Focused = nullptr;
    vcl::TWinControl* Host = nullptr; // the window's background panel, as the program's windows have one
    std::unique_ptr<qv::TRotatePointer> Pointer; // goes before the form and its paint box

    int X(int col) const { return (kNameW + col * kColW) * S; }
    int Y() const { return (kTop + Row * kRowH) * S; }

    void Scale(vcl::TFont* f) { f->SetHeight(f->Height() * S); }
    void Scale(qv::TDesignRect* r) { r->SetValue(r->Left() * S, r->Top() * S, r->Right() * S, r->Bottom() * S); }

    void Name(const char16_t* text)
    {
        auto* l = new qv::TQvLabel(Form.get());
        l->SetParent(Host);
        l->AllSkin()->SetSkinClass(u"label_hint");
        Scale(l->Font());
        l->SetLeft(10 * S);
        l->SetTop(Y() + 10 * S);
        l->SetCaption(text);
    }

    TQvImageButton* Button(const char16_t* skin, int col, int w, int h, const char16_t* caption)
    {
        auto* b = new TQvImageButton(Form.get());
        b->SetParent(Host);
        b->AllSkin()->SetSkinClass(skin);
        Scale(b->Font());
        Scale(b->ImageOption());
        b->SetTextOffset(b->TextOffset() * S);
        b->SetTextRightMargin(b->TextRightMargin() * S);
        b->SetCheckBoxOffset(b->CheckBoxOffset() * S);
        b->SetBounds(X(col), Y(), w * S, h * S);
        b->SetCaption(caption);
        return b;
    }

    // One row of a button skin: normal, hover, pressed, disabled (and selected when it has one).
    void ButtonRow(const char16_t* name, const char16_t* skin, int w, int h, const char16_t* caption, bool selected = false)
    {
        Name(name);
        Button(skin, 0, w, h, caption);
        Button(skin, 1, w, h, caption)->Perform(win::CM_MOUSEENTER);
        TQvImageButton* down = Button(skin, 2, w, h, caption);
        down->Perform(win::CM_MOUSEENTER);
        down->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(w * S / 2, h * S / 2));
        Button(skin, 3, w, h, caption)->SetEnabled(false);
        if (selected) Button(skin, 4, w, h, caption)->SetButtonState(qv::ibsSelected);
        ++Row;
    }

    void CheckRow()
    {
        Name(u"check box");
        for (int col = 0; col < 4; ++col) {
            TQvImageButton* b = Button(u"btn_Check", col, 140, 24, u"Don't show again");
            b->SetShowCheckBox(true);
            b->SetTextOffset(24 * S);
            b->SetButtonCaptionAlignment(vcl::taLeftJustify);
            if (col == 1) b->Perform(win::CM_MOUSEENTER);
            if (col >= 2) b->SetChecked(true);
            if (col == 3) b->SetEnabled(false);
        }
        ++Row;
    }

    qv::TQvEdit* Edit(int col, const char16_t* text)
    {
        auto* e = new qv::TQvEdit(Form.get());
        e->SetParent(Host);
        e->AllSkin()->SetSkinClass(u"edit");
        Scale(e->Font());
        Scale(e->FontError());
        Scale(e->FontDisabled());
        Scale(e->ImageOption());
        e->SetTextLeftMargin(e->TextLeftMargin() * S);
        e->SetTextRightMargin(e->TextRightMargin() * S);
        e->SetBounds(X(col), Y(), 140 * S, 32 * S);
        e->SetTextHint(u"Email address");
        e->SetText(text);
        return e;
    }

    void EditRow()
    {
        Name(u"edit");
        Edit(0, u"");
        Edit(1, u"me@mail.com")->Perform(win::CM_MOUSEENTER);
        qv::TQvEdit* focused = Edit(2, u"me@mail.com");
        qv::TQvEdit* error = Edit(3, u"not an address");
        error->SetErrorMode(true);
        Edit(4, u"disabled")->SetEnabled(false);
        Focused = focused;
        ++Row;
    }

    void LabelRow()
    {
        Name(u"labels");
        const std::pair<const char16_t*, const char16_t*> labels[] = {
            {u"label_title", u"Feedback"}, {u"label", u"Request Type:"}, {u"label_link", u"Privacy Policy"},
            {u"label_hint", u"At least 20 characters"}};
        for (int col = 0; col < 4; ++col) {
            auto* l = new qv::TQvLabel(Form.get());
            l->SetParent(Host);
            l->AllSkin()->SetSkinClass(labels[col].first);
            Scale(l->Font());
            l->SetLeft(X(col));
            l->SetTop(Y() + 8 * S);
            l->SetCaption(labels[col].second);
            if (col == 2) l->Perform(win::CM_MOUSEENTER);
        }
        ++Row;
    }

    void ListRow()
    {
        Name(u"scroll bar, card");
        for (int col = 0; col < 2; ++col) {
            auto* bar = new qv::TQvScrollBarEx(Form.get());
            bar->SetKind(qv::sbVertical);
            bar->SetParent(Host);
            bar->AllSkin()->SetSkinClass(u"scrollbar");
            bar->SetBounds(X(0) + col * 40 * S, Y(), 8 * S, 96 * S);
            bar->SetMax(100);
            bar->SetPageSize(30);
            bar->SetPosition(col * 40);
            if (col == 1) bar->Perform(win::WM_MOUSEMOVE, 0, At(4 * S, 50 * S));
        }
        auto* card = new qv::TQvPanel(Form.get());
        card->SetParent(Host);
        card->AllSkin()->SetSkinClass(u"panel_card");
        card->SetBounds(X(3), Y(), 120 * S, 96 * S);
        auto* busy = new qv::TQvImage(Form.get());
        busy->SetParent(Host);
        busy->AllSkin()->SetSkinClass(u"busy_pointer");
        busy->SetBounds(X(4), Y() + 8 * S, 32 * S, 32 * S);
        // As the busy dialog has it: the picture hidden, the pointer turning on a paint box.
        auto* box = new vcl::TPaintBox(Form.get());
        box->SetParent(Host);
        box->SetBounds(X(4) + 48 * S, Y() + 8 * S, 32 * S, 32 * S);
        Pointer = std::make_unique<qv::TRotatePointer>(box, busy->Picture());
        Pointer->SetAngle(135);
        Row += 2;
    }

    // The list with a selected row (the test hovers another); the combo box's face normal, hot
    // and disabled, and one with its list open.
    void ListComboRows()
    {
        Name(u"list, combo");
        auto* list = new qv::TQvTreeView(Form.get());
        list->SetParent(Host);
        list->AllSkin()->SetSkinClass(u"list");
        Scale(list->AllSkinItem()->TextFont());
        list->SetItemHeight(32 * S);
        list->SetBounds(X(0), Y(), 140 * S, 96 * S);
        for (const char16_t* t : {u"I love it", u"Account issues", u"Others"}) list->AddChild(nullptr, -1)->SetCaption(t);
        list->Items()->GetItem(2)->SetSelected(true);
        List = list;
        for (int col = 1; col < 5; ++col) {
            auto* combo = new qv::TQvComboBox(Form.get());
            combo->SetParent(Host);
            combo->AllSkin()->SetSkinClass(u"combo");
            Scale(combo->Font());
            combo->SetItemHeight(combo->ItemHeight() * S);
            combo->SetComboboxHeight(combo->ComboboxHeight() * S);
            Scale(combo->BackgroundOption());
            combo->SetTextOffX(combo->TextOffX() * S);
            combo->SetBounds(X(col), Y(), 140 * S, 32 * S);
            for (const char16_t* t : {u"I love it", u"Account issues", u"Others"}) combo->Items()->Add(t);
            combo->SetItemIndex(0);
            if (col == 2) combo->ComboPanel()->Perform(win::CM_MOUSEENTER);
            if (col == 3) combo->SetEnabled(false);
            if (col == 4) Combo = combo;
        }
        Row += 3;
    }

    // The popup menu with a hovered row that opens its sub-menu, a disabled row and a
    // separator; the skinned hint shown at a label.
    void MenuHintRows()
    {
        Name(u"menu, hint");
        Menu = new qv::TQvSkinMenu(Form.get());
        Menu->AllSkin()->SetSkinClass(u"menu");
        // the other fonts follow the normal one's changes: each is set from its height as read
        const std::pair<qv::TQvFont*, int> fonts[] = {{Menu->FontNormal(), Menu->FontNormal()->Height()},
                                                      {Menu->FontHighLight(), Menu->FontHighLight()->Height()},
                                                      {Menu->FontDisabled(), Menu->FontDisabled()->Height()},
                                                      {Menu->FontShortcut(), Menu->FontShortcut()->Height()}};
        for (const auto& [f, h] : fonts) f->SetHeight(h * S);
        Menu->ItemHeight *= S;
        Menu->ItemRightMargin *= S;
        Menu->ItemPadding *= S;
        auto add = [&](const char16_t* caption, vcl::TMenuItem* parent = nullptr) {
            auto* it = new vcl::TMenuItem(Form.get());
            it->SetCaption(caption);
            (parent ? parent : Menu->Items())->Add(it);
            return it;
        };
        add(u"Add files...");
        vcl::TMenuItem* recent = add(u"Recent folders");
        add(u"Documents", recent);
        add(u"Pictures", recent);
        add(u"-");
        add(u"Remove All")->SetEnabled(false);

        auto* target = new qv::TQvLabel(Form.get());
        target->SetParent(Host);
        target->AllSkin()->SetSkinClass(u"label_link");
        Scale(target->Font());
        target->SetLeft(X(3));
        target->SetTop(Y() + 8 * S);
        target->SetCaption(u"Privacy Policy");
        Hint = new qv::TQvSkinHint(Form.get());
        Hint->AllSkin()->SetSkinClass(u"hint");
        Scale(Hint->Font());
        Scale(Hint->FontLink());
        Scale(Hint->BackgroundOption());
        Hint->SetMaxWidth(Hint->MaxWidth() * S);
        Hint->SetTextX(Hint->TextX() * S);
        Hint->SetTextY(Hint->TextY() * S);
        Hint->AlphaBlendAnimation = false;
        HintTarget = target;
        Row += 3;
    }

    // What opens over the windows: the combo's list, the menu with its hovered row and the hint.
    void OpenPopups()
    {
        Combo->SetDroppedDown(true);
        const win::POINT at = Host->ClientToScreen(win::POINT{X(0), (kTop + 13 * kRowH) * S});
        Menu->Popup(at.x, at.y);
        qv::TQvMenuCtrl* w = Menu->MainMenuWindow();
        const win::RECT r = w->GetItemRect(1);
        const win::POINT over = w->ClientToScreen(win::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        g_display->MouseMove(over.x, over.y);
        Pump();
        Hint->ShowHint(HintTarget, u"Read how we use <B>what you send</B>.");
        Pump();
    }

    qv::TQvComboBox* Combo = nullptr;
    qv::TQvTreeView* List = nullptr;
    vcl::TControl* HintTarget = nullptr;

    // The two skinned windows, each with its form skin, and a window under the mask.
    void Windows()
    {
        const int top = Y() + 10 * S;
        auto dialog = [&](const char16_t* skin, int x, int w, int h) {
            std::unique_ptr<vcl::TForm> f(new vcl::TForm(nullptr));
            f->SetBorderStyle(vcl::bsNone);
            f->SetBounds(x, top, w * S, h * S);
            f->SetColor(qv::TResource::GetColor(u"form.cl_tip_bg", vcl::clWhite, true));
            auto* skinPart = new qv::TQvFormSkin(f.get());
            skinPart->AllSkin()->SetSkinClass(skin);
            skinPart->InitSkin();
            auto* title = new qv::TQvLabel(f.get());
            title->SetParent(f.get());
            title->AllSkin()->SetSkinClass(u"label_title");
            Scale(title->Font());
            title->SetLeft(12 * S);
            title->SetTop(8 * S);
            title->SetCaption(skin);
            auto* close = new TQvImageButton(f.get());
            close->SetParent(f.get());
            close->AllSkin()->SetSkinClass(u"btn_WinClose");
            close->SetBounds(f->ClientWidth() - 41 * S, S, 40 * S, 30 * S);
            f->Show();
            return f;
        };
        Dialog = dialog(u"FormSkin_MsgBox", 40 * S, 340, 150);
        Masked = dialog(u"FormSkin_Tip", 440 * S, 340, 150);
        auto* mask = new qv::TQvMaskLayer(Masked.get());
        mask->AllSkin()->SetSkinClass(u"mask");
        mask->SetHostForm(Masked.get());
        mask->Show();
    }

    void Run()
    {
        // A light desk under the windows, as a desktop shows behind them.
        Desk.reset(new vcl::TForm(nullptr));
        Desk->SetBorderStyle(vcl::bsNone);
        Desk->SetColor(vcl::TColor(0xEBE7E5));
        Desk->SetBounds(0, (kTop + kRows * kRowH) * S, (kNameW + 5 * kColW + 10) * S, 180 * S);
        Desk->Show();
        Form.reset(new vcl::TForm(nullptr));
        Form->SetBorderStyle(vcl::bsNone);
        Form->SetColor(vcl::TColor(0xFAF8F7));
        Form->SetBounds(0, 0, (kNameW + 5 * kColW + 10) * S, (kTop + kRows * kRowH) * S);
        auto* panel = new qv::TQvPanel(Form.get());
        panel->SetParent(Form.get());
        panel->SetAlign(vcl::alClient);
        panel->SetColor(vcl::TColor(0xFAF8F7));
        Host = panel;
        ButtonRow(u"btn_blue", u"btn_blue", 110, 40, u"Send");
        ButtonRow(u"btn_Bule (wide)", u"btn_Bule", 140, 32, u"OK");
        ButtonRow(u"btn_Gray", u"btn_Gray", 100, 32, u"Cancel");
        ButtonRow(u"btn_WinClose", u"btn_WinClose", 40, 30, u"");
        ButtonRow(u"drop-down", u"btn_droplist", 140, 32, u"I love it", true);
        CheckRow();
        EditRow();
        LabelRow();
        ListRow();
        ListComboRows();
        MenuHintRows();
        Form->Show();
        Windows();
        // The main window active again, its field focused.
        Form->Show();
        Form->SetFocus();
        Focused->SetFocus();
        for (vcl::TForm* f : {Desk.get(), Form.get(), Dialog.get(), Masked.get()}) f->Repaint();
        Pump();
    }
};

struct Shot {
    int W = 0, H = 0;
    std::vector<uint32_t> Pixels; // 0xAARRGGBB
    uint32_t At(int x, int y) const { return Pixels[size_t(y) * W + x] & 0xFFFFFF; }
};

Shot Screen(int w, int h)
{
    const win::PixelImage img = g_display->Screenshot();
    Shot s;
    s.W = std::min(w, img.width);
    s.H = std::min(h, img.height);
    for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
            s.Pixels.push_back(img.At(x, y) | 0xFF000000u);
        }
    return s;
}

void SavePng(const Shot& s, const std::string& name)
{
    qv::TPngImagePtr png(qv::TPngImage::CreateARGB32(s.W, s.H));
    for (int y = 0; y < s.H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(png->GetScanline(y));
        for (int x = 0; x < s.W; ++x) row[x] = s.Pixels[size_t(y) * s.W + x];
    }
    const fs::path path = tsltest::ArtefactPath(name);
    const rtl::Bytes bytes = png->SaveToBytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The program's windows as it shows them, laid out on a desk: the feedback window, its message
// box and its busy dialog, on a normal screen at 1x and on a large one at 2x (where the program
// scales them itself and takes the large package). What they ask for goes into `found`.
Shot ProgramWindows(int scale, WalkFindings& found)
{
    const int s = scale;
    const win::RECT screen{0, 0, 1920 * s, 1080 * s};
    g_display->SetMonitors({win::MonitorDesc{screen, screen, true, 96, u"\\\\.\\DISPLAY1"}});
    feedback::SetProgramArguments({});
    foundation::SettingsData->CurLanguage = u"English";
    const int deskW = 1240 * s, deskH = 520 * s;
    auto desk = std::make_unique<vcl::TForm>(nullptr);
    desk->SetBorderStyle(vcl::bsNone);
    desk->SetColor(vcl::TColor(0xEBE7E5));
    desk->SetBounds(0, 0, deskW, deskH);
    desk->Show();
    Shot shot;
    {
        RecordingResolver recorder;
        std::unique_ptr<feedback::TFormFeedback> window(vcl::CreateForm<feedback::TFormFeedback>(nullptr));
        window->Show();
        window->SetBounds(40 * s, 40 * s, window->Width(), window->Height());
        EXPECT_EQ(foundation::GetDpiScale(), float(s)) << "the program scales itself on the large screen";
        auto* box = vcl::CreateForm<feedback::Tfrm_PublicMsg>(window.get());
        box->MsgTitle = window->lblTitle->Caption();
        box->MsgText = u"Thanks for your feedback. We will respond as soon as possible.";
        box->IconType = feedback::itOK;
        box->ButtonOk = foundation::LangStrings.Lan_ButtonOK;
        box->Show();
        box->timer_Focus->SetEnabled(false); // laid out beside the window, not centred over it
        const int right = window->Left() + window->Width() + 40 * s;
        box->SetBounds(right, 40 * s, box->Width(), box->Height());
        feedback::TFormLoading* busy = window->f_Loading;
        busy->lb_Title->SetCaption(u"Sending feedback...");
        busy->Show();
        busy->SetBounds(right, box->Top() + box->Height() + 40 * s, busy->Width(), busy->Height());
        for (vcl::TForm* f : {desk.get(), static_cast<vcl::TForm*>(window.get()), static_cast<vcl::TForm*>(box),
                              static_cast<vcl::TForm*>(busy)})
            f->Repaint();
        Pump();
        shot = Screen(deskW, deskH);
        // Each window stands whole on the desk, and its corners are rounded.
        for (vcl::TForm* f : {static_cast<vcl::TForm*>(window.get()), static_cast<vcl::TForm*>(box), static_cast<vcl::TForm*>(busy)}) {
            const win::RECT r = f->BoundsRect();
            EXPECT_LE(r.right, deskW);
            EXPECT_LE(r.bottom, deskH);
            EXPECT_NE(shot.At(r.left, r.top), 0xFFFFFFu) << rtl::StringToUtf8(f->Name());
        }
        // The feedback window and the message box stand on a soft shadow that fades out within
        // the frame, and the shadow window over them leaves their faces as they paint them.
        const uint32_t deskColour = 0xE5E7EB;
        for (vcl::TForm* f : {static_cast<vcl::TForm*>(window.get()), static_cast<vcl::TForm*>(box)}) {
            const win::RECT r = f->BoundsRect();
            const int midY = (r.top + r.bottom) / 2;
            const uint32_t near = shot.At(r.right + s, midY);
            for (int c = 0; c < 24; c += 8)
                EXPECT_LT((near >> c) & 0xFF, ((deskColour >> c) & 0xFF) - 8) << rtl::StringToUtf8(f->Name()) << std::hex << near;
            EXPECT_EQ(shot.At(r.right + 12 * s, midY), deskColour) << rtl::StringToUtf8(f->Name());
            EXPECT_EQ(shot.At(r.left + 5 * s, midY), 0xFFFFFFu) << rtl::StringToUtf8(f->Name());
        }
        CheckBindings(found);
        CheckPictures(recorder.Names, found);
        busy->Hide();
    }
    foundation::SetDpiScaled(false);
    return shot;
}

std::string Join(const std::set<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

TEST(SkinWalk, EveryControlFindsAllItAsksForInBothStylesAndTheSheetIsSaved)
{
    std::vector<Shot> shots;
    for (const auto& [package, scale] : {std::pair{"black.dll", 1}, std::pair{"black2.dll", 2}}) {
        SCOPED_TRACE(package);
        LoadStyle(package);
        WalkFindings found;
        {
            RecordingResolver recorder;
            Walk walk{scale};
            walk.Run();
            CheckBindings(found);
            // The rows above the popups as they are with the edit focused and the pointer over
            // the list's second row; then the popups open (the combo's list takes the focus, the
            // menu the pointer) and the rows below, but for the list, come from a second shot.
            const int w = (kNameW + 5 * kColW + 10) * scale, h = (kTop + kRows * kRowH + 180) * scale;
            const win::RECT list = walk.List->BoundsRect();
            g_display->MouseMove(list.left + 60 * scale, list.top + 48 * scale);
            Pump();
            Shot upper = Screen(w, h);
            walk.OpenPopups();
            const Shot popups = Screen(w, h);
            for (int y = (kTop + 10 * kRowH) * scale; y < upper.H; ++y)
                for (int x = 0; x < upper.W; ++x)
                    if (x < list.left || x >= list.right || y < list.top || y >= list.bottom)
                        upper.Pixels[size_t(y) * size_t(upper.W) + size_t(x)] = popups.Pixels[size_t(y) * size_t(upper.W) + size_t(x)];
            shots.push_back(std::move(upper));
            CheckPictures(recorder.Names, found);

            // The stretched blue face keeps its rounded corners at both scales: the corner pixel
            // shows the form, the face starts within the radius, the middle is the accent.
            const Shot& shot = shots.back();
            const int s = scale, x0 = walk.X(0), y0 = (kTop + kRowH) * s; // "btn_Bule (wide)", normal
            const int x1 = x0 + 140 * s - 1, y1 = y0 + 32 * s - 1;
            EXPECT_EQ(shot.At(x0, y0), 0xF7F8FAu);
            EXPECT_EQ(shot.At(x1, y1), 0xF7F8FAu);
            EXPECT_EQ(shot.At(x1, y0), 0xF7F8FAu);
            EXPECT_EQ(shot.At(x0 + 6 * s, y0 + 1), 0x2563EBu);
            EXPECT_EQ(shot.At(x1 - 6 * s, y1 - 1), 0x2563EBu);
            EXPECT_EQ(shot.At(x0 + 70 * s, y0 + 2 * s), 0x2563EBu) << "the stretched middle";
            // The list's selected row, the open combo list's hot row and the menu's hovered row
            // in the skin's colours.
            EXPECT_EQ(shot.At(list.right - 4 * s, list.top + 80 * s), 0xDBE7FEu) << "selected list row";
            EXPECT_EQ(shot.At(list.right - 4 * s, list.top + 48 * s), 0xEEF3FEu) << "hot list row";
            const win::RECT drop = walk.Combo->ListForm()->BoundsRect();
            EXPECT_EQ(shot.At(drop.right - 8 * s, drop.top + 12 * s), 0xEEF3FEu) << "hot combo row";
            qv::TQvMenuCtrl* menu = walk.Menu->MainMenuWindow();
            const win::RECT item = menu->GetItemRect(1);
            const win::POINT hot = menu->ClientToScreen(win::POINT{item.right - 4 * s, (item.top + item.bottom) / 2});
            EXPECT_EQ(shot.At(hot.x, hot.y), 0xEEF3FEu) << "hovered menu row";
            // The skinned windows have rounded corners: the corner shows what is behind them.
            for (vcl::TForm* f : {walk.Dialog.get(), walk.Masked.get()}) {
                const win::RECT r = f->BoundsRect();
                EXPECT_NE(shot.At(r.left, r.top), 0xFFFFFFu);
                EXPECT_NE(shot.At(r.right - 1, r.bottom - 1), 0xFFFFFFu);
                EXPECT_EQ(shot.At(r.left + 16 * s, r.bottom - 2), 0xFFFFFFu);
            }
        }
        // Everything the program's windows name, besides what the controls asked for.
        for (const char16_t* c : {u"form.cl_tip_bg", u"form.cl_tip_bdr", u"text.cl_txt_normal", u"text.cl_txt_hot",
                                  u"main.round_rect", u"menu.cl_bg", u"menu.cl_txt", u"combo.cl_bg", u"combo.cl_txt"})
            if (qv::TResource::GetColor(c, vcl::clNone, true) == vcl::clNone)
                found.Missing.insert("colour " + rtl::StringToUtf8(c));
        EXPECT_TRUE(found.Missing.empty()) << "missing in " << package << ":\n" << Join(found.Missing);
        // The walk reached every kind of skin class and the pictures of each state.
        EXPECT_GE(found.Sections.size(), 15u);
        for (const char* p : {"images/btn_blue_hover.png", "images/btn_blue_press.png", "images/btn_gray_disabled.png",
                              "images/textinput_error.png", "images/textinput_focus.png", "images/droplist_expand.png",
                              "images/checkbox_selected.png", "images/checkbox_selected_disabled.png",
                              "images/scrollbar_thumb_hover.png", "[img_loading]"})
            EXPECT_TRUE(found.Pictures.count(p)) << p << " was not asked for";
        qv::UnloadSkinCache(true);
    }
    // The program's windows below the controls, at both scales.
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        WalkFindings found;
        shots.push_back(ProgramWindows(scale, found));
        EXPECT_TRUE(found.Missing.empty()) << "missing for the windows at " << scale << "x:\n" << Join(found.Missing);
    }
    // The contact sheet: the controls at 1x and at 2x, then the windows at 1x and at 2x.
    ASSERT_EQ(shots.size(), 4u);
    Shot sheet;
    for (const Shot& s : shots) {
        sheet.W = std::max(sheet.W, s.W);
        sheet.H += s.H;
    }
    sheet.Pixels.assign(size_t(sheet.W) * sheet.H, 0xFFFFFFFFu);
    int top = 0;
    for (const Shot& s : shots) {
        for (int y = 0; y < s.H; ++y) std::copy_n(&s.Pixels[size_t(y) * s.W], s.W, &sheet.Pixels[size_t(top + y) * sheet.W]);
        top += s.H;
    }
    SavePng(sheet, "skin_controls_contact_sheet.png");
}

// Every section of the style names keys its class has, and its colours resolve.
TEST(SkinWalk, EverySectionOfBothStylesNamesKeysItsClassHas)
{
    const std::map<std::string, const rtl::TClassInfo*> classes = {
        {"TQvImageButton", TQvImageButton::StaticClassInfo()}, {"TQvEdit", qv::TQvEdit::StaticClassInfo()},
        {"TQvScrollBar", qv::TQvScrollBar::StaticClassInfo()}, {"TQvLabel", qv::TQvLabel::StaticClassInfo()},
        {"TQvPanel", qv::TQvPanel::StaticClassInfo()},         {"TQvTreeView", qv::TQvTreeView::StaticClassInfo()},
        {"TQvMaskLayer", qv::TQvMaskLayer::StaticClassInfo()}, {"TQvImage", qv::TQvImage::StaticClassInfo()},
        {"TQvFormSkin", qv::TQvFormSkin::StaticClassInfo()},   {"TQvComboBox", qv::TQvComboBox::StaticClassInfo()},
        {"TQvSkinHint", qv::TQvSkinHint::StaticClassInfo()},   {"TQvSkinMenu", qv::TQvSkinMenu::StaticClassInfo()}};
    for (const char* package : {"black.dll", "black2.dll"}) {
        SCOPED_TRACE(package);
        LoadStyle(package);
        std::set<std::string> missing, unchecked;
        for (int c = 0; c < qv::SkinSectionRegistry->Count(); ++c) {
            const String classKey = qv::SkinSectionRegistry->Strings(c);
            const auto known = classes.find(rtl::StringToUtf8(classKey));
            auto* sections = static_cast<qv::TStringValueList*>(qv::SkinSectionRegistry->Objects(c));
            for (int s = 0; s < sections->Count(); ++s) {
                const std::string id = rtl::StringToUtf8(classKey + u"/" + sections->Strings(s));
                if (known == classes.end()) {
                    unchecked.insert(rtl::StringToUtf8(classKey));
                    continue;
                }
                rtl::TStringList lines;
                ASSERT_TRUE(qv::CopySkinSection(classKey, sections->Strings(s), lines)) << id;
                for (int i = 0; i < lines.Count(); ++i) {
                    const String line = lines.Strings(i);
                    const size_t eq = line.find(u'=');
                    const String key = line.substr(0, eq), value = eq == String::npos ? String() : line.substr(eq + 1);
                    if (rtl::SameText(key, u"class") || rtl::SameText(key, u"parent")) continue;
                    if (!ClassPathExists(known->second, key)) missing.insert(id + ": no such key " + rtl::StringToUtf8(key));
                    if (NamesAColour(value) && qv::TResource::GetColor(value, vcl::clNone, true) == vcl::clNone)
                        missing.insert(id + ": colour " + rtl::StringToUtf8(value));
                }
            }
        }
        EXPECT_TRUE(missing.empty()) << Join(missing);
        // Besides those classes: the sections without a class ([validate]), colours and QVG texts.
        EXPECT_EQ(unchecked, (std::set<std::string>{"", "color", "image"}));
        qv::UnloadSkinCache(true);
    }
}

} // namespace
