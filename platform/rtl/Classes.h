#pragma once
// Persistent objects and components, as the component model has them.
//
// TPersistent copies itself with Assign (which falls back on the source's AssignTo and fails for
// unrelated classes). TComponent adds ownership: an owner frees what it owns, names are unique
// among the components of one owner, and components hear of each other's insertion and removal
// through Notification. Free notifications link components of different owners so that each
// learns when the other is freed.
//
// Destruction, in this order: the component and everything it owns are marked csDestroying; the
// components linked by free notification get Notification(this, opRemove); the owned components
// are freed, the last first; the component leaves its owner (whose other components hear of it).
// A class whose owned components still use it while they go (a form, a windowed control) calls
// BeforeDestruction() at the start of its own destructor, while its fields are still there.

#include "platform/rtl/Streams.h"
#include "platform/rtl/TypInfo.h"

#include <functional>
#include <vector>

namespace rtl {

class TComponent;
class TPersistent;

// The component stream's hook for data that is no published property ("Strings" of a string
// list, a picture's "Data"). The form-file reader and writer derive from it.
class TFiler : public TObject {
public:
    using TFilerProc = std::function<void(TFiler& filer)>;
    // Offers a named piece of data: the reader calls `read` when the stream holds it, the writer
    // calls `write` when `hasData`.
    virtual void DefineProperty(const String& name, TFilerProc read, TFilerProc write, bool hasData) = 0;
    // The same for raw bytes: `read` gets a stream over the stored bytes, `write` fills one.
    using TStreamProc = std::function<void(TStream& stream)>;
    virtual void DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool hasData) = 0;
    // True for a reader; the name of the stored property it is reading ("" for a writer), so an
    // object can choose among the forms its data may be stored in.
    virtual bool IsReader() const { return false; }
    virtual String PropertyBeingRead() const { return {}; }
    // The object the one being written is compared with (inherited designs); nil when none.
    virtual TPersistent* Ancestor() const { return nullptr; }
    // A list of strings as the value of a defined property, in its read and write callbacks
    // (EReadError "Invalid property value" when the stored value is no list of strings).
    virtual std::vector<String> ReadStringList();
    virtual void WriteStringList(const std::vector<String>& lines);
};

class TPersistent : public TObject {
    RTL_CLASS(TPersistent, TObject)
public:
    // Copies `Source` into this object. The base asks the source (AssignTo); when neither knows
    // the other, EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(TPersistent* Source);
    // The object that owns this one in the component stream's sense (nil for free objects).
    virtual TPersistent* GetOwner() const { return nullptr; }
    // "Form1.Button1.Font" style path, for messages and designers.
    virtual String GetNamePath() const;
    // Data kept in the component stream beside the published properties.
    virtual void DefineProperties(TFiler& Filer) { (void)Filer; }

protected:
    virtual void AssignTo(TPersistent* Dest);
    [[noreturn]] void AssignError(TPersistent* Source);
};

enum TComponentStateFlag {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance,
};
RTL_ENUM(TComponentStateFlag, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating,
         csFixups, csFreeNotification, csInline, csDesignInstance)
using TComponentState = Set<TComponentStateFlag>;

enum TComponentStyleFlag { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
RTL_ENUM(TComponentStyleFlag, csInheritable, csCheckPropAvail, csSubComponent, csTransient)
using TComponentStyle = Set<TComponentStyleFlag>;

enum TOperation { opInsert, opRemove };
RTL_ENUM(TOperation, opInsert, opRemove)

class TComponent : public TPersistent {
    RTL_CLASS(TComponent, TPersistent)
public:
    // Joins `AOwner` (when given), which frees this component with itself.
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    static void DescribeClass(TClassBuilder<TComponent>& c);

    // --- Ownership.
    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return int(m_components.size()); }
    TComponent* Components(int index) const; // EListError for a bad index
    int ComponentIndex() const;
    void SetComponentIndex(int index);
    // Takes `AComponent` into this owner (out of its previous one): checks its name, tells every
    // component here (opInsert), and passes csDesigning on.
    void InsertComponent(TComponent* AComponent);
    // Lets `AComponent` go without freeing it; every component here hears of it (opRemove).
    void RemoveComponent(TComponent* AComponent);
    // The owned component of that name (any case), or nullptr; an empty name finds nothing.
    TComponent* FindComponent(StringView AName) const;
    // Frees every owned component, the last first.
    void DestroyComponents();

    // --- Name and tag.
    const String& Name() const { return m_name; }
    // A valid identifier (or empty), unique among the owner's components: EComponentError
    // "'%s' is not a valid component name" / "A component named %s already exists".
    virtual void SetName(const String& NewName);
    intptr_t Tag() const { return m_tag; }
    void SetTag(intptr_t tag) { m_tag = tag; }
    String GetNamePath() const override { return m_name; }
    TPersistent* GetOwner() const override { return m_owner; }

    // --- State.
    TComponentState ComponentState() const { return m_state; }
    TComponentStyle ComponentStyle() const { return m_style; }
    bool IsLoading() const { return m_state.Contains(csLoading); }
    bool IsDesigning() const { return m_state.Contains(csDesigning); }
    bool IsDestroying() const { return m_state.Contains(csDestroying); }
    // For the form-file reader and the designer: csLoading, csReading, csWriting, csUpdating...
    void IncludeState(TComponentStateFlag flag) { m_state.Include(flag); }
    void ExcludeState(TComponentStateFlag flag) { m_state.Exclude(flag); }
    void SetDesigning(bool designing, bool setChildren = true);
    // A sub-component is streamed as part of its owner's properties.
    void SetSubComponent(bool isSubComponent);
    void IncludeStyle(TComponentStyleFlag flag) { m_style.Include(flag); }
    void ExcludeStyle(TComponentStyleFlag flag) { m_style.Exclude(flag); }

    // Called once all components of a form file have been read: leaves csLoading.
    virtual void Loaded();
    // The form writer writes the component's properties through this; a component may change
    // what is written around the call (and put things back afterwards).
    virtual void WriteState(const std::function<void()>& WriteProperties) { WriteProperties(); }
    // Marks this component and everything it owns csDestroying.
    void Destroying();
    // The first steps of destruction (free notifications, then the owned components), for a
    // descendant that needs them done while its own fields are still alive. Runs once.
    void BeforeDestruction();

    // --- Notifications.
    // `AComponent` joined (opInsert) or is leaving (opRemove) this owner or a free-notification
    // link. The base drops a free-notification link to a leaving component and passes the news on
    // to every owned component. Overrides clear their references and call the base.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Asks to be told (Notification opRemove) when `AComponent` is freed, and tells it in turn.
    // Between components of one owner no link is needed: the owner tells them.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);
    // FreeNotification that links the two also when they share an owner (for a component that
    // walks its FreeNotifies to find who depends on it).
    void LinkFreeNotification(TComponent* AComponent);
    // The components this one tells when it is freed.
    const std::vector<TComponent*>& FreeNotifies() const { return m_freeNotifies; }

    // Letters, digits and "_", not starting with a digit.
    static bool IsValidIdent(StringView ident);

protected:
    // Refuses a new name that another component of this owner already has.
    virtual void ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName);
    virtual void ValidateInsert(TComponent* AComponent) { (void)AComponent; }

private:
    void insert(TComponent* component);
    void remove(TComponent* component);
    void removeNotification(TComponent* component);
    void removeFreeNotifications();

    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
    std::vector<TComponent*> m_freeNotifies;
    String m_name;
    intptr_t m_tag = 0;
    TComponentState m_state;
    TComponentStyle m_style;
    bool m_destructionStarted = false;
};

} // namespace rtl
