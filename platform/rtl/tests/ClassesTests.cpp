/*
 * Tests how components own, name, notify and free one another, how persistent objects copy across
 * types, and how classes are registered and named. The notification tests use components that
 * append their destruction and the notifications they receive to a vector held by the test, so the
 * order of events is compared as a list of strings. Expected failures are compared by exception
 * text through messageOf, which yields "<no exception>" when nothing is thrown. Owned components
 * are made with plain new and left to their owner, so locals act as the roots that free them.
 */
#include "platform/rtl/Classes.h"

#include "platform/rtl/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace rtl;

namespace {

// A component that writes what happens to it into a shared log.
class TLogged : public TComponent {
    RTL_CLASS(TLogged, TComponent)
public:
    TLogged(TComponent* owner, const String& name, std::vector<std::string>* log) : TComponent(owner), m_log(log)
    {
        // Runs after the base constructor has already taken the owner, so anything logged about
        // this component before this point shows an empty name. Tests therefore clear the log once
        // construction is over.
        SetName(name);
    }
    // Leaves m_log null, which turns logging off while the watched pointer is still maintained.
    explicit TLogged(TComponent* owner) : TComponent(owner) {}
    ~TLogged() override
    {
        // This body runs before the TComponent destructor, so "~name" comes ahead of the removal
        // notices sent from there, and the name is still readable.
        if (m_log) m_log->push_back("~" + StringToUtf8(Name()));
    }
    void Notification(TComponent* c, TOperation op) override
    {
        // When c is being destroyed its derived part may already be gone, so only TComponent
        // members are used on it here.
        if (m_log)
            m_log->push_back(StringToUtf8(Name()) + (op == opInsert ? " insert " : " remove ") + StringToUtf8(c->Name()) +
                             (c->IsDestroying() ? " (destroying)" : ""));
        if (c == watched && op == opRemove) watched = nullptr;
        // The base call is what drops the free-notification link on this side; an override that
        // skips it keeps the link.
        TComponent::Notification(c, op);
    }
    TComponent* watched = nullptr;
    // Not owned. The vector must outlive the component, because the destructor writes to it.
    std::vector<std::string>* m_log = nullptr;
};

using rtl_test::messageOf;

} // namespace

TEST(Component, OwnerFreesOwnedLastFirstAfterFreeNotifications)
{
    // Declared before x and y, so it is destroyed after them and can still take their "~Y" and
    // "~X" entries.
    std::vector<std::string> log;
    auto* owner = new TLogged(nullptr, u"O", &log);
    auto* a = new TLogged(owner, u"A", &log);
    auto* b = new TLogged(owner, u"B", &log);
    new TLogged(owner, u"C", &log);
    TLogged x(nullptr, u"X", &log); // watches B from outside the owner
    TLogged y(nullptr, u"Y", &log); // watches the owner
    x.FreeNotification(b);
    y.FreeNotification(owner);
    x.watched = b;
    (void)a;
    log.clear();

    delete owner;

    // No line begins with "O remove": once ~TLogged has run for the owner, virtual calls on it
    // reach TComponent's Notification, which does not log. B does log its own removal, because its
    // owner announces that before B's destructor starts.
    const std::vector<std::string> expected = {
        "~O",                         // the owner's own destructor body runs first (C++ order)
        "Y remove O (destroying)",    // then its free notifications
        "~C",                         // owned components, the last first; C is watched by nobody: it just goes
        "B remove B (destroying)",    // B is watched: its owner announces its removal to every owned one
        "A remove B (destroying)",
        "~B",
        "X remove B (destroying)",    // B's own free notifications
        "~A",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(x.watched, nullptr);
    // The link is held on both sides, so B's end must also clear it from x; with no links left,
    // the state flag goes too.
    EXPECT_TRUE(x.FreeNotifies().empty());
    EXPECT_TRUE(y.FreeNotifies().empty());
    EXPECT_FALSE(x.ComponentState().Contains(csFreeNotification));
}

TEST(Component, SiblingsHearOfInsertAndDirectFree)
{
    std::vector<std::string> log;
    TLogged owner(nullptr, u"O", &log);
    new TLogged(&owner, u"A", &log);
    log.clear();
    // Made without an owner so that it has its name before the insertion is announced.
    auto* b = new TLogged(nullptr, u"B", &log);
    owner.InsertComponent(b);
    EXPECT_EQ(log, (std::vector<std::string>{"O insert B", "B insert B", "A insert B"}));
    EXPECT_EQ(b->Owner(), &owner);
    EXPECT_EQ(b->ComponentIndex(), 1);

    log.clear();
    delete b;
    // B is missing from the receivers here, unlike on insertion, because its logging part is
    // already destroyed when the notices go out.
    EXPECT_EQ(log, (std::vector<std::string>{"~B", "O remove B (destroying)", "A remove B (destroying)"}));
    EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Component, FreeNotificationClearsReferencesAcrossOwners)
{
    TComponent formA(nullptr), formB(nullptr);
    auto* holder = new TLogged(&formA);
    auto* target = new TLogged(&formB);
    holder->watched = target;
    holder->FreeNotification(target);
    EXPECT_EQ(target->FreeNotifies(), std::vector<TComponent*>{holder}); // mutual
    delete target;
    EXPECT_EQ(holder->watched, nullptr);
    EXPECT_TRUE(holder->FreeNotifies().empty());

    // A withdrawn link is silent.
    auto* other = new TLogged(&formB);
    holder->watched = other;
    holder->FreeNotification(other);
    holder->RemoveFreeNotification(other);
    delete other;
    // Only the pointer value is compared; the component itself is gone.
    EXPECT_EQ(holder->watched, other); // not told
}

TEST(Component, ReceiverThatSkipsTheBaseDoesNotHangDestruction)
{
    class TDeaf : public TComponent {
    public:
        using TComponent::TComponent;
        // Leaves out the base call on purpose, so the link to the dying component is not dropped
        // by the receiver.
        void Notification(TComponent*, TOperation) override {}
    };
    TDeaf deaf(nullptr);
    auto* loud = new TComponent(nullptr);
    deaf.FreeNotification(loud);
    delete loud; // must end although deaf never drops the link
    EXPECT_TRUE(deaf.FreeNotifies().empty());
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner)
{
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName(u"btnSend");
    b->SetName(u"");          // many components may be unnamed
    new TComponent(&owner);
    struct Case {
        String name;
        std::string error;
    } cases[] = {
        {u"BTNSEND", "A component named BTNSEND already exists"},
        {u"1abc", "'1abc' is not a valid component name"},
        {u"a b", "'a b' is not a valid component name"},
        {u"a-b", "'a-b' is not a valid component name"},
        {u"_ok9", "<no exception>"},
    };
    // The cases run in order on the same component. The first clashes with btnSend because names
    // are compared without regard to case; only the last is accepted.
    for (const auto& c : cases) EXPECT_EQ(messageOf([&] { b->SetName(c.name); }), c.error) << StringToUtf8(c.name);
    EXPECT_EQ(b->Name(), u"_ok9");
    a->SetName(u"BtnSend"); // its own name in another case is no clash
    EXPECT_EQ(owner.FindComponent(u"BTNSEND"), a);
    // An unnamed component is present, yet an empty name must not find it.
    EXPECT_EQ(owner.FindComponent(u""), nullptr);

    // A component that enters with a taken name is refused and stays where it was.
    TComponent stranger(nullptr);
    // Without an owner there is nothing to clash with, so the name is accepted here and refused
    // only at insertion.
    stranger.SetName(u"btnsend");
    EXPECT_EQ(messageOf([&] { owner.InsertComponent(&stranger); }), "A component named btnsend already exists");
    EXPECT_EQ(stranger.Owner(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 3);
}

TEST(Component, StateLoadingDesigningAndMoves)
{
    TComponent owner(nullptr);
    auto* child = new TComponent(&owner);
    owner.SetDesigning(true);
    EXPECT_TRUE(child->IsDesigning());
    auto* late = new TComponent(&owner);
    EXPECT_TRUE(late->IsDesigning()); // passed on when inserted

    late->IncludeState(csLoading);
    late->Loaded();
    EXPECT_FALSE(late->IsLoading());

    late->SetComponentIndex(0);
    EXPECT_EQ(owner.Components(0), late);
    EXPECT_EQ(messageOf([&] { owner.Components(5); }), "List index out of bounds (5)");

    // Moving a component to another owner takes it out of the first.
    TComponent second(nullptr);
    // Leaves only late in the first owner, so DestroyComponents below frees that one and child
    // lives on in second.
    second.InsertComponent(child);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(child->Owner(), &second);
    owner.DestroyComponents();
    EXPECT_EQ(owner.ComponentCount(), 0);
}

namespace {

class TPoint2 : public TPersistent {
    RTL_CLASS(TPoint2, TPersistent)
public:
    int x = 0, y = 0;
    void Assign(TPersistent* source) override
    {
        if (auto* p = dynamic_cast<TPoint2*>(source)) {
            x = p->x;
            y = p->y;
            return;
        }
        // Reached for foreign types and also for nil, since dynamic_cast of a null pointer gives
        // null. The base then asks the source to copy itself through AssignTo.
        TPersistent::Assign(source);
    }
};

// Knows how to put itself into a TPoint2, which does not know it.
class TPolar : public TPersistent {
    RTL_CLASS(TPolar, TPersistent)
public:
    int r = 5;

protected:
    void AssignTo(TPersistent* dest) override
    {
        // With p.Assign(&polar), TPoint2 fails to recognise the source and control arrives here
        // with p as dest: x becomes 5 and y becomes 0, replacing 3 and 4.
        if (auto* p = dynamic_cast<TPoint2*>(dest)) {
            p->x = r;
            p->y = 0;
            return;
        }
        TPersistent::AssignTo(dest);
    }
};

class TNamedThing : public TComponent {
    RTL_CLASS(TNamedThing, TComponent)
public:
    using TComponent::TComponent;
};

class TAbstractThing : public TComponent {
    RTL_CLASS(TAbstractThing, TComponent)
public:
    using TComponent::TComponent;
    // Makes the class impossible to instantiate, so it can be registered and found but not
    // created.
    virtual void Pure() = 0;
};

} // namespace

TEST(Persistent, AssignFallsBackOnTheSourceAndFailsForStrangers)
{
    TPoint2 p, q;
    q.x = 3;
    q.y = 4;
    p.Assign(&q);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    TPolar polar;
    p.Assign(&polar);
    EXPECT_EQ(p.x, 5);
    // Neither side helps: TPolar has no Assign of its own and TPoint2 no AssignTo, so the base
    // raises the error, naming the source first.
    EXPECT_EQ(messageOf([&] { polar.Assign(&p); }), "Cannot assign a TPoint2 to a TPolar");
    EXPECT_EQ(messageOf([&] { p.Assign(nullptr); }), "Cannot assign a nil to a TPoint2");
}

TEST(ClassRegistry, CreatesComponentsByClassName)
{
    RegisterClasses<TNamedThing, TAbstractThing>();
    RegisterClass<TNamedThing>(); // twice is fine
    TComponent owner(nullptr);
    // The lookup ignores case. FindClass throws for an unknown name, where GetClass returns null.
    const TClassInfo* info = FindClass(u"tnamedthing");
    ASSERT_EQ(info, TNamedThing::StaticClassInfo());
    TObject* made = info->Create(&owner);
    ASSERT_NE(dynamic_cast<TNamedThing*>(made), nullptr);
    EXPECT_EQ(static_cast<TComponent*>(static_cast<TNamedThing*>(made))->Owner(), &owner);
    EXPECT_TRUE(made->InheritsFromName(u"TComponent"));
    EXPECT_TRUE(info->InheritsFrom(TPersistent::StaticClassInfo()));
    EXPECT_EQ(GetClass(u"TNope"), nullptr);
    EXPECT_EQ(messageOf([] { FindClass(u"TNope"); }), "Class TNope not found");
    EXPECT_FALSE(FindClass(u"TAbstractThing")->CanCreate());
    EXPECT_THROW(FindClass(u"TAbstractThing")->Create(&owner), EInvalidOperation);
    UnRegisterClass(TAbstractThing::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TAbstractThing"), nullptr);
}

struct TTopLevel : rtl::TObject {};
template <int N>
struct TTopTemplate {};
namespace {
struct THidden {};
} // namespace
namespace classnames {
struct TPlain : rtl::TObject {};
template <typename T>
struct TBoxOf : rtl::TObject {
    // Its full name has the form classnames::TBoxOf<int>::TItem; cutting at the first "<" leaves
    // classnames::TBoxOf, so the result is TBoxOf and not TItem.
    struct TItem {};
};
namespace inner {
struct TNested : rtl::TObject {};
enum class TKind2 { a };
} // namespace inner
} // namespace classnames

TEST(ClassName, TheLastPlainIdentifierOfTheTypeTheSameEveryTimeAndFromEveryThread)
{
    const std::pair<const std::type_info*, String> cases[] = {
        {&typeid(classnames::TPlain), u"TPlain"},
        {&typeid(classnames::TBoxOf<std::vector<int>>), u"TBoxOf"},
        {&typeid(classnames::inner::TNested), u"TNested"},
        {&typeid(int), u"int"},
        {&typeid(TTopLevel), u"TTopLevel"},
        {&typeid(TTopTemplate<12>), u"TTopTemplate"},
        {&typeid(THidden), u"THidden"},
        {&typeid(classnames::TBoxOf<int>::TItem), u"TBoxOf"}, // the name up to the first template arguments
        {&typeid(classnames::inner::TKind2), u"TKind2"},
        {&typeid(std::string), u"basic_string"},
        {&typeid(std::vector<int>), u"vector"},
        {&typeid(int*), u"int*"},
    };
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // The threads start before this test has looked up any name, so first lookups can overlap.
    // Four threads, 50 rounds and 12 cases make 2400 comparisons, with mismatches only counted.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                for (const auto& [type, name] : cases) wrong += ClassNameOf(*type) != name;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Repeated on one thread so that a failure shows which name is wrong, which the count cannot.
    for (const auto& [type, name] : cases) EXPECT_EQ(ClassNameOf(*type), name);
    classnames::inner::TNested object;
    EXPECT_EQ(object.ClassName(), u"TNested");
}
