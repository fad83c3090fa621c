// Window scroll bars as records kept with the window: range, page and position, nothing drawn.

#include "platform/win/user/UserImpl.h"

#include <algorithm>

namespace win {

namespace {
using Record = WindowObject::ScrollRecord;

// The result points into the window object, so callers take the state lock first and keep it while
// they use the record.
Record* BarOf(WindowObject* w, int bar)
{
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    return &w->scrollBars[bar];
}

bool HasBarStyle(const WindowObject* w, int bar) { return (w->style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0; }

// The position a bar may take: from nMin up to the last one that still shows a whole page.
int ClampPos(const Record& r, int pos)
{
    // With range 0..99 and page 10 the last position is 99 - 9 = 90; page 0 counts like page 1 and
    // allows 99.
    const int last = r.max - std::max(int(r.page) - 1, 0);
    return std::max(r.min, std::min(pos, std::max(r.min, last)));
}
} // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL)
{
    Lock lock(State().mutex);
    Record* r = BarOf(Live(hwnd), bar);
    if (!r || !info) return 0;
    r->set = true;
    if (info->fMask & SIF_RANGE) {
        r->min = info->nMin;
        r->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) r->page = info->nPage;
    const unsigned span = unsigned(int64_t(r->max) - r->min + 1);
    // A page of 150 over 0..99 is stored as 100, which leaves nMin as the only position.
    r->page = std::min(r->page, span);
    if (info->fMask & SIF_POS) r->pos = info->nPos;
    // Done even without SIF_POS, since a new range or page can strand the old position: at 90 in
    // 0..99, a page of 20 pulls it back to 80.
    r->pos = ClampPos(*r, r->pos);
    r->trackPos = r->pos;
    return r->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    Record* r = BarOf(w, bar);
    // Set does not look at the style, so values stored before the window has the bar become
    // readable once the style is on.
    if (!r || !info || !r->set || !HasBarStyle(w, bar)) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = r->min;
        info->nMax = r->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = r->page;
    if (info->fMask & SIF_POS) info->nPos = r->pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = r->trackPos;
    return TRUE;
}

BOOL GetScrollBarInfo(HWND hwnd, LONG objectId, SCROLLBARINFO* info)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    const int bar = objectId == OBJID_HSCROLL ? SB_HORZ : objectId == OBJID_VSCROLL ? SB_VERT : -1;
    Record* r = BarOf(w, bar);
    if (!r || !info) return FALSE;
    *info = SCROLLBARINFO{};
    if (!HasBarStyle(w, bar)) info->rgstate[0] |= STATE_SYSTEM_INVISIBLE;
    // An unset record holds 0..0 with page 0, and 1 <= 0 fails, hence the separate test of set.
    if (!r->set || int64_t(r->max) - r->min + 1 <= int64_t(r->page)) info->rgstate[0] |= STATE_SYSTEM_UNAVAILABLE;
    return TRUE;
}

} // namespace win
