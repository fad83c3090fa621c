// The per-thread message queue: sent messages (also across threads), posted messages, input,
// WM_QUIT, WM_PAINT and WM_TIMER in the platform's order of retrieval; the message loops; timers;
// the default window procedure and the system move loop.

#include "platform/win/user/UserImpl.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

// [SECTION] clock, threads and queues -----------------------------------------------------------------
// The run-time library's clock, so that tests that drive time drive timers and message times too.
uint64_t NowMs() { return rtl::GetTickCount64(); }

// Asks the kernel for the thread id once per thread and keeps it. The value is the key of
// State().queues and is compared with a window's threadId to decide whether a call is local.
DWORD CurrentThreadKey()
{
    thread_local DWORD id = DWORD(syscall(SYS_gettid));
    return id;
}

ThreadQueue::ThreadQueue()
{
    // Non-blocking matters: DrainWake reads until a read fails, and would hang on an empty counter
    // otherwise. If the call fails, wakeFd is negative; Wake and DrainWake then skip it and poll
    // ignores it.
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    last.time = 0;
}

ThreadQueue::~ThreadQueue()
{
    if (wakeFd >= 0) close(wakeFd);
}

void ThreadQueue::Wake()
{
    // The first waker to turn wakePending on does the write; later ones skip the system call until
    // DrainWake clears the flag. Ten posts to a sleeping thread therefore cost one write. Queue
    // the work before calling this, or the woken thread may scan too early and find nothing.
    if (wakeFd >= 0 && !wakePending.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
    changed.notify_all();
}

namespace {

// Thread-local owner of the thread's queue; its destructor runs at thread exit. The registry holds
// weak references, but windows and senders may hold the queue longer, so alive tells them that
// nobody reads it any more.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue) return;
        std::deque<SentMessage*> pending;
        {
            // Clearing alive and taking the sent list under one lock leaves no gap: SendMessageW
            // tests alive under the same lock, so a message is either in pending and answered
            // below, or refused there.
            std::lock_guard<std::mutex> l(queue->mutex);
            queue->alive = false;
            pending.swap(queue->sent);
        }
        // senders waiting on this thread get 0; a sender may return (and its message go away)
        // as soon as it sees done, so done is set under the sender's lock and last
        for (SentMessage* s : pending) {
            // Copied first because s lives on the sender's stack and may vanish once done is set,
            // while the queue is still needed for Wake.
            std::shared_ptr<ThreadQueue> sender = s->sender;
            {
                std::lock_guard<std::mutex> l(sender->mutex);
                s->result = 0;
                s->done = true;
            }
            sender->Wake();
        }
        Lock lock(State().mutex);
        State().queues.erase(queue->threadId);
    }
};

// A range of 0 to 0 means no filter. Otherwise both ends are included, so WM_PAINT passes for lo =
// hi = WM_PAINT.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

bool WindowMatches(HWND msgWnd, HWND filter)
{
    // Three kinds of filter: null takes everything, -1 takes only messages without a window, and a
    // handle takes that window and its descendants.
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgWnd == nullptr;
    return msgWnd == filter || IsChild(filter, msgWnd);
}

void DrainWake(ThreadQueue& q)
{
    // One successful read resets the eventfd counter to zero, so the next read fails and ends the
    // loop. The flag must be cleared after reading: cleared before, a wake in between could have
    // its write swallowed here while the flag stayed set, and later wakes would write nothing.
    uint64_t v;
    while (q.wakeFd >= 0 && read(q.wakeFd, &v, sizeof v) > 0) {
    }
    // a wake from here on writes again; one that came in between finds its work in the rescan
    // that follows every drain
    q.wakePending.store(false);
}

bool IsBackendThread()
{
    // Display events are pumped, waited for and flushed on this one thread only; other threads
    // with queues skip those steps.
    return State().backend && State().backendThread == std::this_thread::get_id();
}

// Sent messages from other threads, handled on this one.
void ProcessSent(ThreadQueue& q)
{
    // Takes one message per round and calls the procedure without the lock, because the procedure
    // may send, post or run a loop of its own. Such a nested loop comes back here and carries on
    // with the messages still queued.
    for (;;) {
        SentMessage* s = nullptr;
        {
            std::lock_guard<std::mutex> l(q.mutex);
            if (q.sent.empty()) return;
            s = q.sent.front();
            q.sent.pop_front();
        }
        LRESULT r = CallProc(s->hwnd, s->message, s->wParam, s->lParam);
        // The sender's queue is copied before done is set: from then on SendMessageW may return
        // and take s with it. Its mutex guards result and done, so the sender sees both together.
        std::shared_ptr<ThreadQueue> sender = s->sender;
        {
            std::lock_guard<std::mutex> l(sender->mutex);
            s->result = r;
            s->done = true;
        }
        sender->Wake();
    }
}

// Depth-first, parents before their children: the first visible window of this thread that
// needs painting.
HWND FindPaintWindow(HWND w, DWORD thread, HWND filter)
{
    WindowObject* o = Live(w);
    // A hidden or minimised window ends the search for its whole subtree, since its children
    // cannot be seen either.
    if (!o || !(o->style & WS_VISIBLE) || o->iconic) return nullptr;
    // The thread is tested only for the match itself, so children belonging to this thread are
    // still found below a parent of another thread. internalPaint asks for WM_PAINT even with an
    // empty update region.
    if (o->threadId == thread && (!o->update.IsEmpty() || o->internalPaint) && WindowMatches(w, filter)) return w;
    for (HWND c : o->children)
        if (HWND h = FindPaintWindow(c, thread, filter)) return h;
    return nullptr;
}

HWND NextPaint(DWORD thread, HWND filter)
{
    // WM_PAINT is not stored in a queue but derived from the windows' state on each call.
    // Retrieving it changes nothing there, so the same window is returned again until painting
    // clears its update region.
    Lock lock(State().mutex);
    for (HWND t : State().topLevels)
        if (HWND h = FindPaintWindow(t, thread, filter)) return h;
    return nullptr;
}

void Stamp(ThreadQueue& q, const MSG& m)
{
    // Keeps the message for GetMessageTime and GetMessagePos. The key state below changes as
    // messages are retrieved, not when the keys move, so a thread sees a state that fits the
    // message it is handling.
    q.last = m;
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
        const UINT vk = UINT(m.wParam) & 0xFF;
        // Bit 31 of a key message's lParam is the transition state: 1 when the key is being
        // released.
        const bool up = (m.lParam >> 31) & 1;
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
            auto set = [&](UINT k) {
                if (up) {
                    q.keyState[k] &= BYTE(~0x80);
                } else {
                    // The low bit flips only when the key was up, so auto-repeat leaves it alone.
                    // From 0x00 a press gives 0x81, repeats keep 0x81, release gives 0x01, the
                    // next press 0x80 and its release 0x00.
                    if (!(q.keyState[k] & 0x80)) q.keyState[k] ^= 0x01; // toggles on each press
                    q.keyState[k] |= 0x80;
                }
            };
            set(vk);
            // Code that asks for the plain modifier must also see the left and right keys, so the
            // sided code updates both entries.
            if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
            if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
            if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
        }
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
        // Wheel messages hold the rotation in the high word and the button flags in the low word;
        // the other mouse messages use wParam for the flags alone.
        const WPARAM keys = (m.message == WM_MOUSEWHEEL || m.message == WM_MOUSEHWHEEL) ? LOWORD(m.wParam) : m.wParam;
        auto put = [&](UINT vk, WPARAM mk) {
            // Button state is taken from the flags each mouse message carries, so it corrects
            // itself even if a button message was not seen. The toggle bit is preserved.
            q.keyState[vk] = BYTE((q.keyState[vk] & 0x01) | ((keys & mk) ? 0x80 : 0));
        };
        put(VK_LBUTTON, MK_LBUTTON);
        put(VK_RBUTTON, MK_RBUTTON);
        put(VK_MBUTTON, MK_MBUTTON);
    }
}

// One step of retrieval; false when nothing is there.
bool Fetch(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove)
{
    // Pumping comes before the scan, so that whatever it queues can be returned by this same call.
    if (IsBackendThread()) State().backend->PumpEvents();
    // work other threads queued for the main thread (Synchronize, Queue) runs in its loop
    if (q.isMain) rtl::CheckSynchronize(0);
    // Runs before q.mutex is taken, since it locks that mutex itself. Sent messages are handled
    // whatever the filter says, and also when the caller only peeks.
    ProcessSent(q);
    {
        std::unique_lock<std::mutex> l(q.mutex);
        // Posted messages go before input, and each list is searched from its oldest entry.
        // Messages that fail the filter stay in place for a later call.
        for (auto* list : {&q.posted, &q.input}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (!WindowMatches(it->msg.hwnd, filter) || !InRange(it->msg.message, lo, hi)) continue;
                *out = it->msg;
                if (remove) {
                    // Copied because erase destroys the entry. The lock is then released before
                    // the hooks run, and before the recursive call, which locks the same
                    // non-recursive mutex again.
                    const rtl::String text = it->text;
                    list->erase(it);
                    l.unlock();
                    if (KeyboardHooksDrop(*out)) {
                        // dropped with the characters it would type; the key state still follows it
                        const MSG last = q.last;
                        Stamp(q, *out);
                        q.last = last;
                        // A dropped key must not look like an empty queue, so retrieval starts
                        // again from the top for the next message.
                        return Fetch(q, out, filter, lo, hi, remove);
                    }
                    if (out->message == WM_KEYDOWN || out->message == WM_SYSKEYDOWN) {
                        // TranslateMessage later compares its argument with this copy to learn
                        // whether lastKeyText belongs to it.
                        q.lastKey = *out;
                        q.lastKeyText = text;
                    }
                    if (out->message == WM_IME_COMPOSITION) q.compositionText = text;
                    Stamp(q, *out);
                }
                return true;
            }
        }
        // WM_QUIT is a flag, reported only when no posted or input message matches, so messages
        // queued before or after PostQuitMessage still come first. The filter is not applied to
        // it, and a peek without removal leaves the flag set.
        if (q.quit) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = WPARAM(q.quitCode);
            out->time = DWORD(NowMs());
            if (remove) q.quit = false;
            return true;
        }
    }
    // The queue lock has ended with the block above, so it is not held while NextPaint takes the
    // state lock. Painting thus waits until posted messages, input and quit are dealt with.
    if (InRange(WM_PAINT, lo, hi)) {
        if (HWND h = NextPaint(q.threadId, filter)) {
            *out = MSG{};
            out->hwnd = h;
            out->message = WM_PAINT;
            out->time = DWORD(NowMs());
            out->pt = State().cursorPos;
            if (remove) q.last = *out;
            return true;
        }
    }
    if (InRange(WM_TIMER, lo, hi)) {
        std::lock_guard<std::mutex> l(q.mutex);
        const uint64_t now = NowMs();
        TimerRecord* best = nullptr;
        // Picks the timer that has been due longest, so a fast timer cannot starve a slow one.
        // With due times 100 and 90 at time 120, the second goes first; on a tie the earlier entry
        // in the list wins.
        for (TimerRecord& t : q.timers)
            if (t.due <= now && WindowMatches(t.hwnd, filter) && (!best || t.due < best->due)) best = &t;
        if (best) {
            *out = MSG{};
            out->hwnd = best->hwnd;
            out->message = WM_TIMER;
            out->wParam = best->id;
            // The procedure travels in lParam, and DispatchMessageW compares it with the live
            // timer before calling anything.
            out->lParam = best->Procedure();
            out->time = DWORD(now);
            out->pt = State().cursorPos;
            if (remove) {
                // The next period counts from now, so missed periods merge into one message:
                // interval 100, due at 1000, retrieved at 1350 gives a single WM_TIMER and a new
                // due time of 1450.
                best->due = now + best->interval;
                q.last = *out;
            }
            return true;
        }
    }
    // nothing left to do: what was drawn goes to the screen
    if (!filter && lo == 0 && hi == 0 && IsBackendThread()) State().backend->FlushPresents();
    return false;
}

void WaitForWork(ThreadQueue& q, int maxWaitMs)
{
    // A negative limit means no limit; the nearest timer may shorten it. This only sleeps and
    // returns no message, so the caller has to scan the queue again afterwards.
    int timeout = maxWaitMs;
    {
        std::lock_guard<std::mutex> l(q.mutex);
        // Work added after this check is not slept through: its Wake makes wakeFd readable, so the
        // poll below returns at once.
        if (!q.posted.empty() || !q.input.empty() || !q.sent.empty() || q.quit) return;
        const uint64_t now = NowMs();
        for (const TimerRecord& t : q.timers) {
            // An overdue timer gives 0, which makes poll return immediately. With no limit, timers
            // due in 20 and 50 ms give a timeout of 20.
            const int64_t d = t.due > now ? int64_t(t.due - now) : 0;
            if (timeout < 0 || d < timeout) timeout = int(d);
        }
    }
    pollfd fds[2];
    int n = 0;
    fds[n++] = {q.wakeFd, POLLIN, 0};
    if (IsBackendThread()) {
        int fd = State().backend->EventFd();
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    }
    // Fetch flushes only for unfiltered retrieval, so a filtered wait would otherwise sleep with
    // drawing still held back.
    if (IsBackendThread()) State().backend->FlushPresents();
    poll(fds, nfds_t(n), timeout);
    DrainWake(q);
}

} // namespace

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    thread_local QueueHolder holder;
    // The queue is made on the thread's first call. Its id and main-thread flag are filled in
    // before it is registered, because other threads can find it from then on.
    if (!holder.queue) {
        holder.queue = std::make_shared<ThreadQueue>();
        holder.queue->threadId = CurrentThreadKey();
        holder.queue->isMain = rtl::IsMainThread();
        {
            Lock lock(State().mutex);
            State().queues[holder.queue->threadId] = holder.queue;
        }
        if (holder.queue->isMain) {
            // a loop waiting for messages wakes when work for the main thread is queued
            // (a WM_NULL, so that GetMessage returns and a modal loop looks at its condition)
            rtl::SetWakeMainThread([] { PostThreadMessageW(rtl::MainThreadID(), WM_NULL, 0, 0); });
        }
    }
    return holder.queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId)
{
    Lock lock(State().mutex);
    auto it = State().queues.find(threadId);
    // The registry does not keep queues alive. Null comes back both for a thread that has never
    // made a queue and for one whose queue is gone.
    return it == State().queues.end() ? nullptr : it->second.lock();
}

// The queue and thread of a live window, read under the state lock: callers on other threads
// must not touch the object itself, which its own thread may be destroying meanwhile.
bool WindowQueue(HWND hwnd, std::shared_ptr<ThreadQueue>& queue, DWORD& thread)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return false;
    // The shared pointer keeps the queue itself valid after the lock is released, but its thread
    // may still end, which is why senders and posters test alive before adding to it.
    queue = w->queue;
    thread = w->threadId;
    return queue != nullptr;
}

void RemoveWindowMessages(HWND hwnd)
{
    // The handle is used directly as the object, with no Live check, so the object must still
    // exist here. Sent messages are left in place because their senders are waiting for an answer.
    WindowObject* w = hwnd;
    if (!w || !w->queue) return;
    std::lock_guard<std::mutex> l(w->queue->mutex);
    for (auto* list : {&w->queue->posted, &w->queue->input})
        list->erase(std::remove_if(list->begin(), list->end(), [&](const QueuedMessage& m) { return m.msg.hwnd == hwnd; }),
                    list->end());
}

namespace {

// A message stamped with the time and the cursor position of now.
QueuedMessage Queued(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QueuedMessage m;
    m.msg.hwnd = hwnd;
    m.msg.message = msg;
    m.msg.wParam = wParam;
    m.msg.lParam = lParam;
    m.msg.time = DWORD(NowMs());
    m.msg.pt = State().cursorPos;
    return m;
}

} // namespace

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const rtl::String& text)
{
    std::shared_ptr<ThreadQueue> q;
    DWORD thread = 0;
    // Input for a window that is gone, or has no queue, is dropped silently.
    if (!WindowQueue(hwnd, q, thread)) return;
    QueuedMessage m = Queued(hwnd, msg, wParam, lParam);
    // The text a key types travels with its message; Fetch hands it on as lastKeyText, or as
    // compositionText for WM_IME_COMPOSITION.
    m.text = text;
    {
        std::lock_guard<std::mutex> l(q->mutex);
        q->input.push_back(std::move(m));
    }
    q->Wake();
}

// [SECTION] sending and posting --------------------------------------------------------------------
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> target;
    DWORD thread = 0;
    if (!WindowQueue(hwnd, target, thread)) return 0;
    // Within one thread the procedure is called directly, ahead of anything waiting in the queue.
    if (thread == CurrentThreadKey()) return CallProc(hwnd, msg, wParam, lParam);

    // Another thread's window: the message waits in that thread's queue; meanwhile this thread
    // handles messages sent to it, so two threads sending to each other do not block.
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    // Lives on this stack frame while the other thread holds its address. Once it is queued, this
    // function must not return before done is set.
    SentMessage s;
    s.hwnd = hwnd;
    s.message = msg;
    s.wParam = wParam;
    s.lParam = lParam;
    s.sender = self;
    {
        std::lock_guard<std::mutex> l(target->mutex);
        // Tested under the lock that QueueHolder uses when the thread ends; a message added after
        // that would wait forever.
        if (!target->alive) return 0;
        target->sent.push_back(&s);
    }
    target->Wake();
    for (;;) {
        ProcessSent(*self);
        {
            std::lock_guard<std::mutex> l(self->mutex);
            if (s.done) return s.result;
        }
        pollfd fd{self->wakeFd, POLLIN, 0};
        // The 50 ms limit makes the loop look at done again even without a wake. Draining may also
        // consume wakes meant for posted messages; those are still found, since WaitForWork checks
        // the lists before it sleeps.
        poll(&fd, 1, 50);
        DrainWake(*self);
    }
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> q;
    if (!hwnd) {
        q = CurrentQueue();
    } else {
        DWORD thread = 0;
        if (!WindowQueue(hwnd, q, thread)) {
            // A window of another process: the display carries the message there.
            uint64_t foreignId = 0;
            {
                Lock lock(State().mutex);
                WindowObject* w = LiveAny(hwnd);
                if (!w || !w->foreign) return FALSE;
                // The id is copied out so that the backend is called without the state lock.
                foreignId = w->foreignId;
            }
            DisplayBackend* b = GetDisplayBackend();
            return b && b->PostForeignMessage(foreignId, msg, wParam, lParam) ? TRUE : FALSE;
        }
    }
    QueuedMessage m = Queued(hwnd, msg, wParam, lParam);
    {
        std::lock_guard<std::mutex> l(q->mutex);
        if (!q->alive) return FALSE;
        q->posted.push_back(std::move(m));
    }
    q->Wake();
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The calling thread gets a queue made if it has none; another thread must already have one,
    // otherwise the post fails.
    std::shared_ptr<ThreadQueue> q = threadId == CurrentThreadKey() ? CurrentQueue() : QueueOf(threadId);
    if (!q) return FALSE;
    QueuedMessage m;
    m.msg.message = msg;
    m.msg.wParam = wParam;
    m.msg.lParam = lParam;
    m.msg.time = DWORD(NowMs());
    {
        std::lock_guard<std::mutex> l(q->mutex);
        if (!q->alive) return FALSE;
        q->posted.push_back(std::move(m));
    }
    q->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    {
        std::lock_guard<std::mutex> l(q->mutex);
        // A flag rather than a queued message: calling with 1 and then 2 before retrieval yields
        // one WM_QUIT with code 2.
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

// [SECTION] retrieving and dispatching -------------------------------------------------------------
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags)
{
    if (!msg) return FALSE;
    // The value -1 is a filter for messages without a window, not a handle, so it is exempt from
    // the Live check.
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Live(hwnd)) return FALSE;
    auto q = CurrentQueue();
    if (!Fetch(*q, msg, hwnd, lo, hi, flags & PM_REMOVE)) return FALSE;
    RunGetMessageHooks(msg, flags & PM_REMOVE);
    return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi)
{
    // The BOOL has three values: -1 for bad arguments, 0 for WM_QUIT and 1 for other messages. A
    // loop that tests only for nonzero would take -1 as a message.
    if (!msg) return -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Live(hwnd)) return -1;
    auto q = CurrentQueue();
    for (;;) {
        if (Fetch(*q, msg, hwnd, lo, hi, true)) {
            RunGetMessageHooks(msg, true);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForWork(*q, -1);
    }
}

BOOL WaitMessage()
{
    auto q = CurrentQueue();
    MSG m;
    // Looks without removing, so the message stays for the caller's next retrieval; sent messages
    // are nevertheless handled on the way. After a wait, TRUE does not promise a message, only
    // that something ended the wait.
    if (Fetch(*q, &m, nullptr, 0, 0, false)) return TRUE;
    WaitForWork(*q, -1);
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    auto q = CurrentQueue();
    const MSG& k = q->lastKey;
    // No keyboard layout is consulted: the characters came with the input. Comparing the fields
    // ensures they are used only for the key message retrieved last, not for an older or made-up
    // one.
    if (k.hwnd != msg->hwnd || k.message != msg->message || k.wParam != msg->wParam || k.lParam != msg->lParam ||
        k.time != msg->time || q->lastKeyText.empty())
        return FALSE;
    const UINT charMsg = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    std::vector<QueuedMessage> chars;
    // One message per UTF-16 unit, so a character outside the basic plane arrives as two, high
    // surrogate first. Each keeps the key's window, lParam, time and position.
    for (char16_t c : q->lastKeyText) {
        QueuedMessage m;
        m.msg = *msg;
        m.msg.message = charMsg;
        m.msg.wParam = WPARAM(c);
        chars.push_back(m);
    }
    // Cleared so that translating the same key message twice does not type its characters twice.
    q->lastKeyText.clear();
    {
        std::lock_guard<std::mutex> l(q->mutex);
        // the characters come before anything posted later, as the platform's translation does
        q->posted.insert(q->posted.begin(), chars.begin(), chars.end());
    }
    q->Wake();
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // only a timer that still exists calls its procedure
        // (copied under the lock: the procedure may kill its timer, or free its context)
        auto q = CurrentQueue();
        TimerRecord found;
        {
            std::lock_guard<std::mutex> l(q->mutex);
            // The procedure is compared as well as the window and id, so a message retrieved
            // before the timer was given another procedure calls neither. Without a match found
            // stays empty and nothing runs.
            for (const TimerRecord& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.Procedure() == msg->lParam) found = t;
        }
        if (found.contextProc) found.contextProc(found.context, found.id, msg->time);
        else if (found.proc) found.proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    WindowObject* w = Live(msg->hwnd);
    // A window procedure runs only on the thread that owns the window, so a message for another
    // thread's window is ignored here.
    if (!w || w->threadId != CurrentThreadKey()) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() { return CurrentQueue()->last.time; }

DWORD GetMessagePos()
{
    const POINT p = CurrentQueue()->last.pt;
    // Each coordinate keeps its low 16 bits. On a screen left of the origin x = -5 becomes 0xFFFB,
    // so callers must read the halves back as signed.
    return MAKELONG(WORD(p.x), WORD(p.y));
}

DWORD GetQueueStatus(UINT)
{
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> l(q->mutex);
    // Counts posted messages and input; quit, painting and due timers are not part of the number.
    return DWORD(q->posted.size() + q->input.size());
}

int RunMessageLoop()
{
    MSG m;
    for (;;) {
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        // On WM_QUIT wParam holds the code given to PostQuitMessage, which becomes the loop's
        // result.
        if (r == 0) return int(m.wParam);
        if (r < 0) return -1;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

bool RunModalLoop(const std::function<bool()>& done)
{
    MSG m;
    // The condition is looked at only between messages. Whoever makes it true while the loop
    // sleeps must also cause a message, for which WM_NULL is enough.
    while (!done()) {
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r <= 0) {
            // Retrieval has cleared the quit flag, so it is set again for the loop outside this
            // one. False tells the caller that the condition was not what ended the loop.
            if (r == 0) PostQuitMessage(int(m.wParam)); // the outer loops end too
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

// [SECTION] timers -----------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    // Shared by all threads, so ids handed out to windowless timers differ between threads too;
    // the first is 0x7F01.
    static std::atomic<UINT_PTR> nextThreadTimer{0x7F00};
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        DWORD thread = 0;
        if (!WindowQueue(hwnd, q, thread) || thread != CurrentThreadKey()) return 0;
    } else {
        q = CurrentQueue();
    }
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> l(q->mutex);
    for (TimerRecord& t : q->timers) {
        // Setting an existing timer again restarts it with the new interval. A windowless request
        // with id 0 never matches, so two such calls create two timers.
        if (t.hwnd == hwnd && (hwnd || id) && t.id == id) {
            t.interval = elapse;
            t.proc = proc;
            t.due = NowMs() + elapse;
            return hwnd ? (id ? id : 1) : id;
        }
    }
    TimerRecord t;
    t.hwnd = hwnd;
    t.id = hwnd ? id : ++nextThreadTimer;
    t.interval = elapse;
    t.proc = proc;
    t.due = NowMs() + elapse;
    q->timers.push_back(t);
    q->Wake();
    // Zero means failure to the caller, so a window timer with id 0 reports 1.
    return hwnd ? (id ? id : 1) : t.id;
}

UINT_PTR SetContextTimer(UINT elapse, TIMERCONTEXTPROC proc, void* context)
{
    if (!proc) return 0;
    const UINT_PTR id = SetTimer(nullptr, 0, elapse, nullptr);
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> l(q->mutex);
    // The context is attached in a second step, after SetTimer has released the lock. The timer
    // cannot fire in between, because WM_TIMER is made only when this same thread retrieves
    // messages.
    for (TimerRecord& t : q->timers)
        if (!t.hwnd && t.id == id) {
            t.contextProc = proc;
            t.context = context;
        }
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        DWORD thread = 0;
        if (!WindowQueue(hwnd, q, thread)) return FALSE;
    } else {
        q = CurrentQueue();
    }
    std::lock_guard<std::mutex> l(q->mutex);
    // Removing the record is enough: WM_TIMER is made from it at retrieval, so none is left in the
    // queue. One already retrieved with a procedure finds no match in DispatchMessageW.
    auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const TimerRecord& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}

void KillWindowTimers(HWND hwnd)
{
    // As in RemoveWindowMessages, the object is used without a Live check and must still exist.
    WindowObject* w = hwnd;
    if (!w || !w->queue) return;
    std::lock_guard<std::mutex> l(w->queue->mutex);
    auto& t = w->queue->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const TimerRecord& r) { return r.hwnd == hwnd; }), t.end());
}

// [SECTION] the default window procedure ------------------------------------------------------
namespace {

LRESULT DefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    WindowObject* w = Live(hwnd);
    if (!w) return FALSE;
    // The parent is asked first and may settle the cursor for its children; through this default
    // handling the question climbs the parent chain.
    if (w->parent && SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
    // Hit codes can be negative, so the low word is sign-extended: 0xFFFE becomes -2 (HTERROR)
    // instead of 65534.
    const int hit = int(int16_t(LOWORD(uintptr_t(lParam))));
    if (hit == HTCLIENT) {
        if (HCURSOR c = w->cls->wc.hCursor) {
            SetCursor(c);
            return TRUE;
        }
        return FALSE;
    }
    SetCursor(StandardCursor(IDC_ARROW));
    return FALSE;
}

void EraseWithClassBrush(HWND hwnd, HDC dc, LRESULT& result)
{
    WindowObject* w = Live(hwnd);
    if (!w) return;
    HBRUSH brush = w->cls->wc.hbrBackground;
    if (!brush) return;
    const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // A class may give a system colour index plus one instead of a brush. COLOR_WINDOW is 5, so
    // the value 6 selects system colour 5; the plus one keeps index 0 apart from a null brush.
    if (v <= uintptr_t(COLOR_ENDCOLORS) + 1) brush = GetSysColorBrush(int(v) - 1);
    if (!brush) return;
    RECT r;
    GetClipBox(dc, &r);
    FillRect(dc, &r, brush);
    // Set only after filling. The earlier returns leave the caller's 0, which reports that the
    // background was not erased.
    result = 1;
}

// WM_PRINT: the DC's origin is the window's corner; the client area and the children are drawn
// at their places inside it, each with its own clip.
void DefPrint(HWND hwnd, HDC dc, LPARAM flags)
{
    WindowObject* w = Live(hwnd);
    if (!w || !dc) return;
    if ((flags & PRF_CHECKVISIBLE) && !(w->style & WS_VISIBLE)) return;
    // Copied because the messages sent below may resize or destroy the window; Live is asked again
    // before each later step.
    const RECT client = w->client;
    const int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, client.left, client.top, nullptr);
    IntersectClipRect(dc, 0, 0, client.Width(), client.Height());
    if (flags & PRF_ERASEBKGND) SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(dc), 0);
    if ((flags & PRF_CLIENT) && Live(hwnd)) SendMessageW(hwnd, WM_PRINTCLIENT, WPARAM(dc), flags);
    if ((flags & PRF_CHILDREN) && Live(hwnd)) {
        std::vector<HWND> kids;
        {
            Lock lock(State().mutex);
            // A copy, since printing a child runs its procedure, which may change the list. Each
            // child is checked again when its turn comes.
            kids = w->children;
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) { // bottom first
            WindowObject* k = Live(*it);
            if (!k || !(k->style & WS_VISIBLE)) continue;
            const int s = SaveDC(dc);
            // The origin is already at the client corner and a child's rect is relative to it:
            // with client.left 4 and a child at 10, the child prints 14 from the window's corner.
            OffsetViewportOrgEx(dc, k->rect.left, k->rect.top, nullptr);
            IntersectClipRect(dc, 0, 0, k->rect.Width(), k->rect.Height());
            // Visibility was tested just above, so the flag is removed for the children.
            SendMessageW(*it, WM_PRINT, WPARAM(dc), flags & ~PRF_CHECKVISIBLE);
            RestoreDC(dc, s);
        }
    }
    RestoreDC(dc, saved);
}

} // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: return 0;
    case WM_IME_COMPOSITION: DefaultComposition(hwnd, lParam); return 0;
    case WM_NCHITTEST: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT r = RectOnScreen(hwnd);
        // Right and bottom are exclusive: in a window from 0 to 100, x = 99 is inside and x = 100
        // is not.
        if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return HTNOWHERE;
        const POINT c = ClientOriginOnScreen(hwnd);
        if (p.x >= c.x && p.y >= c.y && p.x < c.x + w->client.Width() && p.y < c.y + w->client.Height()) return HTCLIENT;
        return HTBORDER;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The empty paint validates the update region. Without it NextPaint would return this
        // window again and again.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        LRESULT r = 0;
        EraseWithClassBrush(hwnd, reinterpret_cast<HDC>(wParam), r);
        return r;
    }
    case WM_PRINT: return DefPrint(hwnd, reinterpret_cast<HDC>(wParam), lParam), 0;
    case WM_SETREDRAW:
        w->redrawOff = !wParam;
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
        w->text = lParam ? rtl::String(reinterpret_cast<const char16_t*>(lParam)) : rtl::String();
        Sync(hwnd, SYNC_TEXT);
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char16_t*>(lParam);
        if (!buf || wParam == 0) return 0;
        // wParam counts the terminator too: "Hello" with room for 4 copies "Hel" and a zero, and
        // returns 3.
        const size_t n = std::min(w->text.size(), size_t(wParam) - 1);
        std::copy_n(w->text.data(), n, buf);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_WINDOWPOSCHANGED: {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        if (!(wp->flags & 0x1000 /* client did not move */))
            SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
        // The WM_MOVE handler may have destroyed the window, so Live is asked before w is read
        // again.
        if (Live(hwnd) && !(wp->flags & 0x0800 /* client did not change size */)) {
            const WPARAM kind = w->iconic ? SIZE_MINIMIZED : w->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
            SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(w->client.Width(), w->client.Height()));
        }
        return 0;
    }
    case WM_SHOWWINDOW:
        // An owned popup follows its owner's minimising and restoring.
        if (lParam == SW_PARENTCLOSING && !wParam && (w->style & WS_VISIBLE)) {
            // Marks a popup that was visible when its owner was minimised. One that was already
            // hidden is not marked, and so does not appear when the owner is restored.
            w->hiddenWithOwner = true;
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (lParam == SW_PARENTOPENING && wParam && w->hiddenWithOwner) {
            w->hiddenWithOwner = false;
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits can carry a hit code and are masked off: SC_MOVE | HTCAPTION is 0xF012
        // and becomes 0xF010, SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_MOVE: RunMoveLoop(hwnd); return 0;
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
        }
    case WM_NCLBUTTONDOWN:
        if (wParam == WPARAM(HTCAPTION)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        // VK_F1 + 3 is F4, and bit 29 of lParam says that Alt is held; F10 also arrives as
        // WM_SYSKEYDOWN, without that bit.
        if (wParam == VK_F1 + 3 && ((lParam >> 29) & 1)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_MOUSEACTIVATE:
        if (w->parent) {
            // A nonzero answer from the parent wins, so a parent can keep a click on its child
            // from activating the window.
            if (LRESULT r = SendMessageW(w->parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
        }
        return MA_ACTIVATE;
    case WM_SETCURSOR: return DefSetCursor(hwnd, wParam, lParam);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // An unhandled wheel message climbs from parent to parent until a procedure handles it or
        // the top is reached.
        if (w->parent) return SendMessageW(w->parent, msg, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        // The high word is nonzero when the window is minimised; focus is not moved then.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
        return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CANCELMODE:
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    default: return 0;
    }
}

// [SECTION] the system move loop ---------------------------------------------------------------
// Follows the mouse while the left button is down: the window moves by the distance the cursor
// travelled from where the button went down; Escape puts it back, Enter or the release ends it.
void RunMoveLoop(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    if (!w) return;
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return; // nothing to follow
    HWND top = RootOf(hwnd);
    // For a top-level window the backend may take over the whole move; the loop below runs only if
    // it declines or the window is a child.
    if (hwnd == top)
        if (DisplayBackend* b = GetDisplayBackend(); b && b->BeginSystemMove(hwnd, State().cursorPos)) return;

    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Positions are computed from these two fixed values, not from the last step, so changes made
    // by a WM_MOVING handler do not add up. With start.left 100 and anchor.x 250, a cursor at 265
    // puts the left edge at 115.
    const RECT start = w->rect;
    const POINT anchor = State().cursorPos;
    SetCapture(hwnd);
    bool restore = false;
    auto moveTo = [&](POINT p) {
        RECT r = start;
        const int dx = p.x - anchor.x, dy = p.y - anchor.y;
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        // The handler receives the address of r and may change it before it is applied. Only left
        // and top are used afterwards.
        SendMessageW(hwnd, WM_MOVING, 0, LPARAM(&r));
        SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    MSG m;
    for (;;) {
        // Handlers run during the loop and may destroy the window or take the capture; either one
        // ends the move where it stands.
        if (!Live(hwnd) || GetCapture() != hwnd) break;
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r <= 0) {
            if (r == 0) PostQuitMessage(int(m.wParam));
            break;
        }
        if (m.message == WM_MOUSEMOVE) {
            moveTo(m.pt);
            continue;
        }
        if (m.message == WM_LBUTTONUP) {
            // The release may lie further on than the last mouse move, so the window is placed
            // once more.
            moveTo(m.pt);
            break;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            restore = true;
            break;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) break;
        if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) || (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST))
            continue; // the loop owns the mouse and the keyboard
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (Live(hwnd)) {
        // Only Escape sets restore. The other ways out leave the window at its last position, and
        // a window that still exists gets the WM_EXITSIZEMOVE that pairs with WM_ENTERSIZEMOVE.
        if (restore) SetWindowPos(hwnd, nullptr, start.left, start.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (GetCapture() == hwnd) ReleaseCapture();
        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
    }
}

} // namespace win
