#include "CommonLib/QvControl/forms/FormWndList.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>

namespace qv {

namespace {
vcl::TControl* AsControl(rtl::TComponent* c)
{
    auto* control = dynamic_cast<vcl::TControl*>(c);
    if (!control) throw rtl::EInvalidCast(u"Invalid class typecast");
    return control;
}
} // namespace

TQvFormWndList::TQvFormWndList(rtl::TComponent* AOwner) : rtl::TComponent(nullptr)
{
    vcl::TControl* control = AsControl(AOwner);
    SetName(kName);
    FOwner = control;
    control->InsertComponent(this);
}

TQvFormWndList::~TQvFormWndList()
{
    BeforeDestruction(); // hook owners hear of the end while the list is whole
    // The control frees its components while it is still whole: its procedure goes back now.
    Unhook();
}

TQvFormWndList* TQvFormWndList::Find(const vcl::TControl* Control)
{
    return Control ? dynamic_cast<TQvFormWndList*>(Control->FindComponent(kName)) : nullptr;
}

TQvFormWndList* TQvFormWndList::FindOrCreate(vcl::TControl* Control)
{
    if (!Control) return nullptr;
    if (TQvFormWndList* list = Find(Control)) return list;
    return new TQvFormWndList(Control);
}

void TQvFormWndList::Unhook()
{
    if (FOwner && FOldWndProc) FOwner->WindowProc = FOldWndProc;
    for (const THook& h : m_hooks)
        if (h.Component) RemoveFreeNotification(h.Component);
    m_hooks.clear();
    FOldWndProc = nullptr;
    FOwner = nullptr;
}

void TQvFormWndList::AddHook(const TWndMethod& NewHook, rtl::TComponent* HookComponent)
{
    if (!NewHook || !FOwner) return;
    for (const THook& h : m_hooks)
        if (h.Method == NewHook) return;
    if (!FOldWndProc) {
        FOldWndProc = FOwner->WindowProc;
        FOwner->WindowProc = rtl::Bind<&TQvFormWndList::ChainWndProc>(this);
    }
    m_hooks.push_back({NewHook, HookComponent});
    if (HookComponent) FreeNotification(HookComponent);
}

void TQvFormWndList::DeleteAt(size_t Index)
{
    // A running dispatch at or after the removed hook steps back one place, so its next
    // CallNextHook reaches the hook that followed it.
    for (int& now : m_dispatch)
        if (now >= 0 && int(Index) <= now) --now;
    rtl::TComponent* component = m_hooks[Index].Component;
    m_hooks.erase(m_hooks.begin() + std::ptrdiff_t(Index));
    if (component && std::none_of(m_hooks.begin(), m_hooks.end(), [&](const THook& h) { return h.Component == component; }))
        RemoveFreeNotification(component);
}

void TQvFormWndList::RemoveHook(const TWndMethod& CurHook)
{
    if (!CurHook || !FOwner) return;
    for (size_t i = m_hooks.size(); i-- > 0;)
        if (m_hooks[i].Method == CurHook) DeleteAt(i);
}

void TQvFormWndList::CallHook(size_t Index, vcl::TMessage& Msg)
{
    const TWndMethod hook = m_hooks[Index].Method; // a copy: the hook may remove itself
    hook(Msg);
}

void TQvFormWndList::ChainWndProc(vcl::TMessage& Msg)
{
    if (!FOldWndProc) return;
    if (m_hooks.empty()) {
        const TWndMethod old = FOldWndProc;
        old(Msg);
        return;
    }
    m_dispatch.push_back(0);
    struct TPop {
        std::vector<int>& stack;
        ~TPop() { stack.pop_back(); }
    } pop{m_dispatch};
    CallHook(0, Msg);
}

void TQvFormWndList::CallNextHook(vcl::TMessage& Msg)
{
    if (!FOldWndProc) return;
    if (m_dispatch.empty()) { // outside a dispatch: straight to the previous procedure
        const TWndMethod old = FOldWndProc;
        old(Msg);
        return;
    }
    int& now = m_dispatch.back();
    ++now;
    if (now >= 0 && now < int(m_hooks.size()) && m_hooks[size_t(now)].Method) {
        CallHook(size_t(now), Msg);
        return;
    }
    now = -1;
    const TWndMethod old = FOldWndProc;
    old(Msg);
}

void TQvFormWndList::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove || !AComponent) return;
    if (AComponent == FOwner) {
        Unhook();
        return;
    }
    // A freed component's hooks must never be called again.
    for (size_t i = m_hooks.size(); i-- > 0;)
        if (m_hooks[i].Component == AComponent) DeleteAt(i);
}

} // namespace qv
