/*
 * Implements copying between persistent objects and the ownership tree of components. Two sets of
 * links hold the state: m_owner with the owner's m_components, and the m_freeNotifies lists, which
 * are kept on both sides of a link. Insertion checks first, then links, then sends the news;
 * removal sends the news first and unlinks afterwards. Notification travels down the tree and may
 * change these lists while they are being walked, so the loops that send it or free components
 * look at the list afresh on each pass.
 */
#include "platform/rtl/Classes.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace rtl {

// --- TFiler --------------------------------------------------------------------------------------

std::vector<String> TFiler::ReadStringList() { throw EReadError(u"Invalid property value"); }
// A filer that does not override these two fails with an exception instead of silently losing the
// list.
void TFiler::WriteStringList(const std::vector<String>&) { throw EWriteError(u"Invalid property value"); }

// --- TPersistent --------------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source)
{
    // The roles turn round here: the source is asked to write itself into this object, so a class
    // can support copying from either side.
    if (Source) Source->AssignTo(this);
    else AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest)
{
    // Reached when neither class knows the other. The error is raised on the destination, so the
    // message names this object as the source.
    Dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* Source)
{
    const String source = Source ? Source->ClassName() : String(u"nil");
    throw EConvertError(Format(u"Cannot assign a %s to a %s", {source, ClassName()}));
}

// Recurses up the owners. An object of class TFont owned by a component named Button1 gives
// "Button1.TFont"; when the owner's path is empty, just "TFont".
String TPersistent::GetNamePath() const
{
    const TPersistent* owner = GetOwner();
    const String ownerPath = owner ? owner->GetNamePath() : String();
    return ownerPath.empty() ? ClassName() : ownerPath + u"." + ClassName();
}

// --- TComponent ---------------------------------------------------------------------------------

void TComponent::DescribeClass(TClassBuilder<TComponent>& c)
{
    c.Property(u"Name", &TComponent::Name, &TComponent::SetName).Stored(false);
    c.Property(u"Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Does nothing if a descendant's destructor already called it. Otherwise the virtual calls
    // made from here reach TComponent's own versions, as the derived parts are gone.
    BeforeDestruction();
    // Applies to a component deleted directly. One freed by its owner's DestroyComponents has no
    // owner any more at this point.
    if (m_owner) m_owner->RemoveComponent(this);
}

void TComponent::BeforeDestruction()
{
    if (m_destructionStarted) return;
    // Set before the work starts, so a call that comes back in during the notifications returns at
    // once.
    m_destructionStarted = true;
    Destroying();
    removeFreeNotifications();
    DestroyComponents();
}

void TComponent::Destroying()
{
    // Also ends the descent at a branch that is already marked.
    if (m_state.Contains(csDestroying)) return;
    m_state.Include(csDestroying);
    for (TComponent* c : m_components) c->Destroying();
}

void TComponent::removeFreeNotifications()
{
    // Each receiver normally drops the link in its Notification; one that does not (an override
    // that skips the base) is unlinked here, so the loop always ends.
    while (!m_freeNotifies.empty()) {
        TComponent* other = m_freeNotifies.back();
        other->Notification(this, opRemove);
        // The base Notification has already removed the link on both sides, so the last entry is
        // then another component or the list is empty. If it is still the same one, it is unlinked
        // by hand.
        if (!m_freeNotifies.empty() && m_freeNotifies.back() == other) RemoveFreeNotification(other);
    }
}

void TComponent::DestroyComponents()
{
    while (!m_components.empty()) {
        TComponent* instance = m_components.back();
        // A component that others watch leaves with the news (its siblings may hold it);
        // the others simply go.
        if (instance->m_state.Contains(csFreeNotification) ||
            (m_state.Contains(csDesigning) && m_state.Contains(csInline)))
            RemoveComponent(instance);
        else
            remove(instance);
        // The owner link is null by now, so the destructor does not call RemoveComponent on this
        // list again.
        delete instance;
    }
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return m_components[size_t(index)];
}

int TComponent::ComponentIndex() const
{
    if (!m_owner) return -1;
    auto& list = m_owner->m_components;
    auto it = std::find(list.begin(), list.end(), this);
    // The -1 for "no owner" is also given when the owner's list lacks this component.
    return it == list.end() ? -1 : int(it - list.begin());
}

void TComponent::SetComponentIndex(int index)
{
    if (!m_owner) return;
    auto& list = m_owner->m_components;
    const int current = ComponentIndex();
    if (current < 0) return;
    // Out-of-range positions are pulled to the nearest end, not refused.
    index = std::clamp(index, 0, int(list.size()) - 1);
    if (index == current) return;
    list.erase(list.begin() + current);
    // The index is the final position, counted after the removal: moving A to 2 in A, B, C, D
    // leaves B, C, D, and the insertion gives B, C, A, D.
    list.insert(list.begin() + index, this);
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent) return;
    if (AComponent->m_owner == this) return;
    // Both checks may throw, so they come before any change: a refused component stays with its
    // previous owner.
    ValidateInsert(AComponent);
    ValidateRename(AComponent, String(), AComponent->m_name);
    if (AComponent->m_owner) AComponent->m_owner->RemoveComponent(AComponent);
    insert(AComponent);
    // Design mode is only switched on here. Joining an owner that is not designing leaves the
    // component's own flag as it was.
    if (m_state.Contains(csDesigning)) AComponent->SetDesigning(true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->m_owner != this) return;
    // Sent while the component is still in the list, so it hears of its own removal too and its
    // owner can still be read.
    Notification(AComponent, opRemove);
    remove(AComponent);
}

void TComponent::insert(TComponent* component)
{
    m_components.push_back(component);
    component->m_owner = this;
}

void TComponent::remove(TComponent* component)
{
    // Unlinks without any news or checks. It does not free the component; that is up to the
    // caller.
    std::erase(m_components, component);
    component->m_owner = nullptr;
}

TComponent* TComponent::FindComponent(StringView AName) const
{
    if (AName.empty()) return nullptr;
    for (TComponent* c : m_components)
        if (SameText(c->m_name, AName)) return c;
    return nullptr;
}

bool TComponent::IsValidIdent(StringView ident)
{
    if (ident.empty()) return false;
    // ASCII letters only: "Edit_1" passes, "1Edit" fails on its first character, and accented
    // letters are refused.
    auto letter = [](Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    if (!letter(ident[0])) return false;
    for (Char c : ident)
        if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
    return true;
}

void TComponent::SetName(const String& NewName)
{
    if (m_name == NewName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError(Format(u"'%s' is not a valid component name", {NewName}));
    // The owner does the check because it knows the siblings. Without an owner the base check has
    // nothing to compare, but an override still gets called.
    if (m_owner) m_owner->ValidateRename(this, m_name, NewName);
    else ValidateRename(nullptr, m_name, NewName);
    m_name = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName)
{
    (void)CurName;
    // Also checked for a component that enters with its name (InsertComponent), so that two
    // components of one owner never share a name.
    if (!AComponent || NewName.empty()) return;
    TComponent* other = FindComponent(NewName);
    // Finding the component itself is allowed. As the search ignores case, this lets "button1" be
    // renamed to "Button1".
    if (other && other != AComponent) throw EComponentError(Format(u"A component named %s already exists", {NewName}));
}

void TComponent::SetDesigning(bool designing, bool setChildren)
{
    if (designing) m_state.Include(csDesigning);
    else m_state.Exclude(csDesigning);
    if (setChildren)
        for (TComponent* c : m_components) c->SetDesigning(designing, true);
}

void TComponent::SetSubComponent(bool isSubComponent)
{
    if (isSubComponent) m_style.Include(csSubComponent);
    else m_style.Exclude(csSubComponent);
}

void TComponent::Loaded() { m_state.Exclude(csLoading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // Drops the link on both sides before the news goes on; an insertion leaves links alone.
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    // Pass it on to every owned component, the last first; a component that goes away meanwhile
    // shortens the list, so the index is clamped each time.
    for (int i = ComponentCount() - 1; i >= 0; --i) {
        if (i >= ComponentCount()) {
            // The loop's own decrement follows, so the walk resumes at the last component. With i
            // = 3 and two components left, i becomes 2 and then 1.
            i = ComponentCount();
            continue;
        }
        m_components[size_t(i)]->Notification(AComponent, Operation);
    }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this) return;
    if (!m_owner || AComponent->m_owner != m_owner) {
        if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), AComponent) == m_freeNotifies.end()) {
            m_freeNotifies.push_back(AComponent);
            // The link is stored before this mutual call, which ends the recursion: the other side
            // adds this one and calls back, and the entry is then found.
            AComponent->FreeNotification(this);
        }
    }
    // Also set when both share an owner and no link is stored. DestroyComponents reads this flag
    // to decide whether the siblings must be told.
    m_state.Include(csFreeNotification);
}

void TComponent::LinkFreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this) return;
    if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), AComponent) == m_freeNotifies.end())
        m_freeNotifies.push_back(AComponent);
    // Each side is checked separately, so a repeated call adds no duplicates and a one-sided link
    // is completed.
    if (std::find(AComponent->m_freeNotifies.begin(), AComponent->m_freeNotifies.end(), this) == AComponent->m_freeNotifies.end())
        AComponent->m_freeNotifies.push_back(this);
    m_state.Include(csFreeNotification);
    AComponent->m_state.Include(csFreeNotification);
}

void TComponent::removeNotification(TComponent* component)
{
    // Only a list that held links and is now empty clears the flag: a link between components of
    // one owner is the flag alone.
    if (std::erase(m_freeNotifies, component) && m_freeNotifies.empty()) m_state.Exclude(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent) return;
    removeNotification(AComponent);
    // Works on both lists, so it does not matter which of the two components asks, and a missing
    // link is simply ignored.
    AComponent->removeNotification(this);
}

} // namespace rtl
