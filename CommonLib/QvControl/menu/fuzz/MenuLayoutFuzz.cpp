// Lays out and paints one menu level from fuzzed items: the input is a list of records (a flag
// byte, a shortcut of two bytes, a caption length and that many UTF-16 units) and a few menu
// settings from its first bytes. Beyond "no crash": the item rectangles stack inside the window,
// and the window stays inside the work area.
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "platform/backend/headless/HeadlessBackend.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace {
struct TReader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() { return n ? (--n, *p++) : 0; }
    bool Empty() const { return n == 0; }
};

vcl::TForm* Host()
{
    static vcl::TForm* form = [] {
        backend::InstallHeadlessBackend();
        vcl::InitForms();
        qv::InstallVclHooks();
        auto* f = new vcl::TForm(vcl::Application);
        f->SetBorderStyle(vcl::bsNone);
        f->SetBounds(0, 0, 200, 100);
        f->Show();
        return f;
    }();
    return form;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vcl::TForm* form = Host();
    TReader in{data, size};
    // one menu for the run: its top window is made once and kept, as a program's menu is
    static qv::TQvSkinMenu* menu = new qv::TQvSkinMenu(form);
    menu->Items()->Clear();
    menu->ItemHeight = in.Byte() % 48;
    menu->ItemBorderWidth = in.Byte() % 4;
    menu->ItemPadding = in.Byte() % 12;
    menu->MaxWidth = (in.Byte() % 4) * 100;
    menu->AllowScroll = in.Byte() & 1;
    vcl::TMenuItem* parent = menu->Items();
    for (int count = 0; !in.Empty() && count < 64; ++count) {
        const uint8_t flags = in.Byte();
        const uint16_t shortcut = uint16_t(in.Byte() | in.Byte() << 8);
        rtl::String caption;
        for (int len = in.Byte() % 40; len > 0 && !in.Empty(); --len) caption += char16_t(in.Byte() | in.Byte() << 8);
        auto* item = new vcl::TMenuItem(nullptr);
        item->SetCaption(flags & 0x80 ? rtl::String(u"-") : caption);
        item->SetChecked(flags & 1);
        item->SetEnabled(!(flags & 2));
        item->SetVisible(!(flags & 4));
        item->SetDefault(flags & 8);
        item->SetRadioItem(flags & 16);
        item->SetShortCut(shortcut);
        parent->Add(item);
        if (flags & 32) parent = item; // later items go one level down
        if ((flags & 64) && parent->Parent()) parent = parent->Parent();
    }
    menu->Popup(int(size % 1900), int((size * 7) % 1040));
    if (qv::TQvMenuCtrl* w = menu->MainMenuWindow(); w && w->Visible()) {
        vcl::Application->ProcessMessages();
        for (int i = 0; i + 1 < w->ItemCount(); ++i)
            if (w->GetItemRect(i).bottom > w->GetItemRect(i + 1).top) std::abort();
        win::RECT work{};
        win::SystemParametersInfoW(win::SPI_GETWORKAREA, 0, &work, 0);
        if (w->Top() < work.top || w->Top() + w->Height() > work.bottom + 1) std::abort();
        // hover every item once (sub-menus open and close)
        for (int i = 0; i < std::min(w->ItemCount(), 12); ++i) {
            const win::RECT r = w->GetItemRect(i);
            w->Perform(win::WM_MOUSEMOVE, 0, win::MAKELPARAM(uint16_t((r.left + r.right) / 2), uint16_t((r.top + r.bottom) / 2)));
        }
        vcl::Application->ProcessMessages();
    }
    menu->Hide();
    menu->Items()->Clear();
    vcl::Application->ProcessMessages(); // levels whose items went release themselves
    return 0;
}
