#pragma once
// Method-pointer events: an object and one of its member functions, as the component model's
// events are. They can be copied, compared, saved and put back, and are nil until assigned.
//
//   OnClick = rtl::Bind<&TFormFeedback::btnSendClick>(this);
//   TNotifyEvent saved = button->OnClick;  ...  button->OnClick = saved;
//   if (OnChange) OnChange(this);
//
// A handler may also be a plain function or a lambda (tests, glue code); two such events compare
// equal only when they are copies of one another.

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace rtl {

class TObject;

template<class Signature> class Event;

template<class R, class... Args>
class Event<R(Args...)> {
public:
    using Thunk = R (*)(void* object, Args... args);

    Event() = default;
    Event(std::nullptr_t) {}
    Event(void* object, Thunk thunk) : m_object(object), m_thunk(thunk) {}
    // The same with the owner of a callable's state (what KeepAlive() gives back).
    Event(void* object, Thunk thunk, std::shared_ptr<void> keepAlive)
        : m_object(object), m_thunk(thunk), m_keepAlive(std::move(keepAlive)) {}

    // A free function or any callable (kept alive by the event and its copies).
    template<class F, class = std::enable_if_t<std::is_invocable_r_v<R, F, Args...> && !std::is_same_v<std::decay_t<F>, Event>>>
    static Event FromCallable(F&& callable)
    {
        auto holder = std::make_shared<std::function<R(Args...)>>(std::forward<F>(callable));
        Event event(holder.get(), [](void* object, Args... args) -> R {
            return (*static_cast<std::function<R(Args...)>*>(object))(std::forward<Args>(args)...);
        });
        event.m_keepAlive = std::move(holder);
        return event;
    }

    explicit operator bool() const { return m_thunk != nullptr; }
    bool Assigned() const { return m_thunk != nullptr; }

    R operator()(Args... args) const { return m_thunk(m_object, std::forward<Args>(args)...); }

    // The object the handler belongs to (nil for free callables' bookkeeping objects).
    void* Data() const { return m_object; }
    Thunk Code() const { return m_thunk; }
    // What keeps a callable alive (empty for member functions); run-time type information carries
    // it along when an event is read and written through its property.
    const std::shared_ptr<void>& KeepAlive() const { return m_keepAlive; }

    friend bool operator==(const Event& a, const Event& b) { return a.m_object == b.m_object && a.m_thunk == b.m_thunk; }
    friend bool operator==(const Event& a, std::nullptr_t) { return !a.m_thunk; }

private:
    void* m_object = nullptr;
    Thunk m_thunk = nullptr;
    std::shared_ptr<void> m_keepAlive;
};

namespace detail {
template<class M> struct MemberTraits;
template<class C, class R, class... A> struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Signature = R(A...);
};
template<class C, class R, class... A> struct MemberTraits<R (C::*)(A...) const> {
    using Class = const C;
    using Signature = R(A...);
};
} // namespace detail

// Binds a member function to an object. Each (object, method) pair gives one identity, so events
// bound to the same method of the same object compare equal.
template<auto Method>
auto Bind(typename detail::MemberTraits<decltype(Method)>::Class* object)
{
    using Traits = detail::MemberTraits<decltype(Method)>;
    return [&]<class R, class... A>(R (*)(A...)) {
        return Event<R(A...)>(const_cast<void*>(static_cast<const void*>(object)), [](void* self, A... args) -> R {
            return (static_cast<typename Traits::Class*>(self)->*Method)(std::forward<A>(args)...);
        });
    }(static_cast<typename Traits::Signature*>(nullptr));
}

// The class library's standard event.
using TNotifyEvent = Event<void(TObject* Sender)>;

} // namespace rtl
