// Message hooks: one chain per thread and kind, newest first. A handle carries its sequence
// number and kind, so CallNextHookEx still finds the rest of the chain after the hook that calls
// it has been removed, and no record outlives its removal.

#include "platform/win/user/UserImpl.h"

#include <atomic>

namespace win {

namespace {

struct HookRecord {
    uint64_t seq = 0;
    int kind = 0;
    DWORD thread = 0;
    HOOKPROC proc = nullptr;
};

std::mutex g_hookMutex;
std::vector<HookRecord> g_hooks; // in order of installation
uint64_t g_nextSeq = 1;
std::atomic<int> g_hookCount{0};

constexpr uintptr_t kKindBits = 4;

HHOOK HandleOf(uint64_t seq, int kind) { return reinterpret_cast<HHOOK>(uintptr_t((seq << kKindBits) | uintptr_t(kind))); }
uint64_t SeqOf(HHOOK h) { return uint64_t(reinterpret_cast<uintptr_t>(h) >> kKindBits); }
int KindOf(HHOOK h) { return int(reinterpret_cast<uintptr_t>(h) & ((uintptr_t(1) << kKindBits) - 1)); }

bool KnownKind(int kind) { return kind == WH_KEYBOARD || kind == WH_GETMESSAGE; }

// The newest hook of the calling thread's chain of kind older than `below` (0: the newest).
bool NextHook(int kind, uint64_t below, HookRecord& out)
{
    const DWORD thread = CurrentThreadKey();
    std::lock_guard<std::mutex> l(g_hookMutex);
    for (auto it = g_hooks.rbegin(); it != g_hooks.rend(); ++it) {
        if (it->kind != kind || it->thread != thread) continue;
        if (below != 0 && it->seq >= below) continue;
        out = *it;
        return true;
    }
    return false;
}

LRESULT RunChain(int kind, int code, WPARAM wParam, LPARAM lParam)
{
    if (g_hookCount.load(std::memory_order_acquire) == 0) return 0;
    HookRecord r;
    if (!NextHook(kind, 0, r)) return 0;
    return r.proc(code, wParam, lParam);
}

} // namespace

DWORD GetCurrentThreadId() { return CurrentThreadKey(); }

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (!proc || !KnownKind(idHook)) return nullptr;
    HookRecord r;
    r.kind = idHook;
    r.proc = proc;
    r.thread = threadId ? threadId : CurrentThreadKey();
    std::lock_guard<std::mutex> l(g_hookMutex);
    r.seq = g_nextSeq++;
    g_hooks.push_back(r);
    g_hookCount.fetch_add(1, std::memory_order_release);
    return HandleOf(r.seq, r.kind);
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    if (!hook) return FALSE;
    std::lock_guard<std::mutex> l(g_hookMutex);
    const uint64_t seq = SeqOf(hook);
    for (auto it = g_hooks.begin(); it != g_hooks.end(); ++it) {
        if (it->seq != seq || it->kind != KindOf(hook)) continue;
        g_hooks.erase(it);
        g_hookCount.fetch_sub(1, std::memory_order_release);
        return TRUE;
    }
    return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (!hook || !KnownKind(KindOf(hook))) return 0;
    HookRecord r;
    if (!NextHook(KindOf(hook), SeqOf(hook), r)) return 0;
    return r.proc(code, wParam, lParam);
}

void RunGetMessageHooks(MSG* msg, bool removed)
{
    RunChain(WH_GETMESSAGE, HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
}

bool KeyboardHooksDrop(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN && msg.message != WM_SYSKEYUP)
        return false;
    return RunChain(WH_KEYBOARD, HC_ACTION, msg.wParam, msg.lParam) != 0;
}

} // namespace win
