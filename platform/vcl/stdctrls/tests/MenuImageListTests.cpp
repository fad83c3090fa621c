// Menu items tell their menu of changes; shortcut texts; image lists with a count of their own,
// drawing styles and change links.

#include "platform/vcl/stdctrls/StdCtrls.h"

#include "platform/backend/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

TEST(MenuItems, ChangesReachTheMenuWithTheSourceAndWhetherItemsCameOrWent)
{
    TPopupMenu menu(nullptr);
    std::vector<std::pair<TMenuItem*, bool>> changes;
    menu.OnChange = decltype(menu.OnChange)::FromCallable([&](rtl::TObject* s, TMenuItem* source, bool rebuild) {
        EXPECT_EQ(s, &menu);
        changes.emplace_back(source, rebuild);
    });
    auto* item = new TMenuItem(&menu);
    menu.Items()->Add(item);
    auto* sub = new TMenuItem(&menu);
    item->Add(sub);
    sub->SetCaption(u"Open");
    sub->SetCaption(u"Open"); // unchanged: no notice
    sub->SetShortCut(ShortCut('O', {ssCtrl}));
    sub->SetDefault(true);
    sub->SetEnabled(false);
    // The notice names the parent whose list shrank, not the sub-item that left it.
    item->Remove(sub);
    sub->SetCaption(u"Loose"); // in no menu now
    delete sub;
    // Seven notices in order: the root gains item, item gains sub, then caption, shortcut, default
    // and enabled give one each, and last item loses sub. The repeated caption stops at the
    // equality check in change(), and the caption set after Remove finds no menu to tell.
    const std::vector<std::pair<TMenuItem*, bool>> expected{
        {menu.Items(), true}, {item, true}, {sub, false}, {sub, false}, {sub, false}, {sub, false}, {item, true}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(item->GetParentMenu(), &menu);
}

TEST(MenuItems, AutoCheckTogglesOnClick)
{
    // The item has neither owner nor menu, so the toggle has to work without a menu to notify.
    TMenuItem item(nullptr);
    item.SetAutoCheck(true);
    item.Click();
    EXPECT_TRUE(item.Checked());
    item.Click();
    EXPECT_FALSE(item.Checked());
}

TEST(MenuItems, ShortCutTexts)
{
    struct Case { TShortCut sc; const char16_t* text; };
    // ShortCut('A', {ssShift, ssCtrl}) is 0x41 | 0x2000 | 0x4000 = 0x6041. Key 0xFF has no name,
    // so its text is empty and even the "Ctrl+" is dropped.
    const Case cases[] = {
        {ShortCut('A', {ssShift, ssCtrl}), u"Shift+Ctrl+A"}, {ShortCut(0x74, {}), u"F5"},
        {ShortCut(0x2E, {ssAlt}), u"Alt+Del"},               {ShortCut(0x0D, {ssCtrl}), u"Ctrl+Enter"},
        {ShortCut('7', {}), u"7"},                             {ShortCut(0xFF, {ssCtrl}), u""},
        {scNone, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortCutToText(c.sc), String(c.text)) << std::hex << c.sc;
}

// Claims seven images while storing none, so a range check against the stored images instead of
// GetCount() would refuse every index. DoDraw records the call instead of painting, and Touch
// makes the protected Change reachable.
class TCountedList : public TCustomImageList {
public:
    TCountedList() : TCustomImageList(nullptr) {}
    int GetCount() const override { return 7; }
    void Touch() { Change(); }
    mutable std::vector<std::pair<int, win::UINT>> drawn;

protected:
    void DoDraw(int index, TCanvas*, int, int, win::UINT style, bool) override { drawn.emplace_back(index, style); }
};

TEST(ImageLists, CountDrawingAndChangeLinksGoThroughTheVirtualSteps)
{
    static backend::HeadlessBackend* display = backend::InstallHeadlessBackend();
    (void)display;
    TCountedList list;
    EXPECT_EQ(list.Count(), 7);
    TBitmap target(8, 8);
    // Index 3 lies within 0..6, and the style has to arrive in DoDraw unaltered although the image
    // is drawn disabled.
    list.Draw(target.Canvas(), 0, 0, 3, ILD_BLEND50, false);
    list.Draw(target.Canvas(), 0, 0, 7); // out of range: not drawn
    ASSERT_EQ(list.drawn.size(), 1u);
    EXPECT_EQ(list.drawn[0], (std::pair<int, win::UINT>{3, ILD_BLEND50}));
    int told = 0, events = 0;
    list.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++events; });
    {
        TChangeLink link;
        // Counts a notice only when the sender is the list itself, not the link.
        link.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { told += s == &list; });
        list.RegisterChanges(&link);
        list.Touch();
        EXPECT_EQ(told, 1);
    } // the link goes and leaves the list
    list.Touch();
    EXPECT_EQ(told, 1);
    // One event for each Touch; registering the link and its going fire none.
    EXPECT_EQ(events, 2);
    // The opposite order of destruction: declared outside the block, the link is still alive when
    // its list goes, which must reset Sender.
    TChangeLink outlives;
    {
        TCountedList gone;
        gone.RegisterChanges(&outlives);
    }
    EXPECT_EQ(outlives.Sender(), nullptr);
    EXPECT_EQ(list.ColorDepth(), cdDefault);
}

} // namespace
