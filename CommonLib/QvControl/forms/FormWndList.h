#pragma once
// A chain of window-procedure hooks on one control. Several independent objects may each see the
// messages of a control (in practice a top-level form) without replacing its window procedure in
// turn: the control's WindowProc is replaced once by the list's own procedure, which runs the
// hooks in the order they were added; each hook passes the message on with CallNextHook, or ends
// the chain for that message. After the last hook the message reaches the window procedure the
// control had before the first hook.
//
// One list per control: owned by it and named "QvFormWndList" (FindOrCreate finds it by that
// name). Hooks of a component are dropped when that component is freed. Main thread only.

#include "platform/vcl/controls/Controls.h"

#include <vector>

namespace qv {

class TQvFormWndList : public rtl::TComponent {
    RTL_CLASS(TQvFormWndList, rtl::TComponent)
public:
    using TWndMethod = vcl::TControl::TWndMethod;
    static constexpr const char16_t* kName = u"QvFormWndList";

    // AOwner is the control to hook (EInvalidCast for any other class). Nothing is hooked yet.
    explicit TQvFormWndList(rtl::TComponent* AOwner);
    ~TQvFormWndList() override;
    // The control's list, made when it has none (nil for nil).
    static TQvFormWndList* FindOrCreate(vcl::TControl* Control);
    static TQvFormWndList* Find(const vcl::TControl* Control);

    // Appends a hook (no duplicates: same object and method). HookComponent, when given, is the
    // component the hook belongs to: its hooks go when it is freed.
    void AddHook(const TWndMethod& NewHook, rtl::TComponent* HookComponent = nullptr);
    void RemoveHook(const TWndMethod& CurHook);
    // Called by a hook from inside its handling of Msg: the next hook, after the last one the
    // control's previous window procedure.
    void CallNextHook(vcl::TMessage& Msg);

    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    vcl::TControl* Control() const { return FOwner; }
    // The hook running now (-1: none); for a nested message, the innermost dispatch's.
    int NowProc() const { return m_dispatch.empty() ? -1 : m_dispatch.back(); }
    int HookCount() const { return int(m_hooks.size()); }
    const TWndMethod& OldWndProc() const { return FOldWndProc; }

private:
    struct THook {
        TWndMethod Method;
        rtl::TComponent* Component;
    };
    void ChainWndProc(vcl::TMessage& Msg);
    void CallHook(size_t Index, vcl::TMessage& Msg);
    void DeleteAt(size_t Index);
    void Unhook();

    vcl::TControl* FOwner = nullptr;
    TWndMethod FOldWndProc;
    std::vector<THook> m_hooks;
    // The index of each running dispatch, the innermost last (a hook may send the control a
    // message of its own); a removal adjusts every one of them.
    std::vector<int> m_dispatch;
};

} // namespace qv
