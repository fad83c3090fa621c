// The scroll-bar records of windows: range, page and position clamped as a bar takes them, and the
// bar's availability.

#include "platform/win/user/tests/TestWindows.h"

using namespace win;
using namespace wintest;

namespace {

class ScrollRecords : public WindowTest {};

TEST_F(ScrollRecords, SetClampsAndGetReadsBackOnlyBarsTheWindowHas)
{
    HWND top = Popup(0, 0, 100, 100);
    HWND w = Child(top, 0, 0, 50, 50, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    SCROLLINFO get;
    get.fMask = SIF_ALL;
    EXPECT_FALSE(GetScrollInfo(w, SB_VERT, &get)); // never set

    struct Case {
        int min, max;
        UINT page;
        int pos;
        int wantMax;
        UINT wantPage;
        int wantPos;
    };
    const Case cases[] = {
        {0, 99, 10, 45, 99, 10, 45},
        {0, 99, 10, 95, 99, 10, 90},   // the last whole page
        {0, 99, 0, 150, 99, 0, 99},    // no page: up to max
        {5, 2, 0, 0, 5, 0, 5},         // max raised to min; pos up to min
        {0, 9, 40, 3, 9, 10, 0},       // page cut to the range
    };
    for (const Case& c : cases) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = c.min;
        si.nMax = c.max;
        si.nPage = c.page;
        si.nPos = c.pos;
        EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), c.wantPos) << c.min << ".." << c.max;
        ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &get));
        EXPECT_EQ(get.nMin, c.min);
        EXPECT_EQ(get.nMax, c.wantMax);
        EXPECT_EQ(get.nPage, c.wantPage);
        EXPECT_EQ(get.nPos, c.wantPos);
    }
    // a position alone keeps range and page
    SCROLLINFO pos;
    pos.fMask = SIF_POS;
    pos.nPos = 4;
    SetScrollInfo(w, SB_HORZ, &pos, FALSE);
    EXPECT_FALSE(GetScrollInfo(w, SB_HORZ, &get)); // no WS_HSCROLL
    DestroyWindow(top);
}

TEST_F(ScrollRecords, BarInfoReportsInvisibleAndUnavailableBars)
{
    HWND top = Popup(0, 0, 100, 100);
    HWND w = Child(top, 0, 0, 50, 50, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    SCROLLBARINFO bi;
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_HSCROLL, &bi));
    EXPECT_TRUE(bi.rgstate[0] & STATE_SYSTEM_INVISIBLE);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 4;
    si.nPage = 5; // the whole range in one page
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bi));
    EXPECT_EQ(bi.rgstate[0], STATE_SYSTEM_UNAVAILABLE);
    si.nMax = 20;
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bi));
    EXPECT_EQ(bi.rgstate[0], 0u);
    EXPECT_FALSE(GetScrollBarInfo(w, 0, &bi));
    EXPECT_EQ(GetSystemMetrics(SM_CYVTHUMB), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CXHSCROLL), 17);
    DestroyWindow(top);
}

} // namespace
