/*
 * Checks the published-property tables of classes and the functions that read and write properties
 * by name. The demo classes form a chain in which each DescribeClass lists just the members its
 * own class adds or redeclares, and a class's table joins these with the inherited ones. The tests
 * write through a name, as a number, text, set, object or event, and compare with the C++ member,
 * or go the other way round. Further tests cover error messages, stored and default values,
 * enumeration and set texts, and events bound to published methods.
 */
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include "platform/rtl/tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace demo {

enum TAlign { alNone, alTop, alBottom, alClient };
RTL_ENUM(TAlign, alNone, alTop, alBottom, alClient)
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
RTL_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = Set<TAnchorKind>;
enum TShade : int32_t {}; // a number type of its own, without element names
enum class TMode { Plain = 2, Fancy = 5 }; // scoped, with values of its own
RTL_ENUM(TMode, TMode::Plain, TMode::Fancy)

class TFontLike : public TPersistent {
    RTL_CLASS(TFontLike, TPersistent)
public:
    // Default(9) only describes the value and does not set it, so the member initializer has to
    // say 9 as well.
    static void DescribeClass(TClassBuilder<TFontLike>& c) { c.Field(u"Size", &TFontLike::size).Default(9); }
    int size = 9;
};

class TBase : public TComponent {
    RTL_CLASS(TBase, TComponent)
public:
    explicit TBase(TComponent* owner) : TComponent(owner) {}
    ~TBase() override { delete m_font; }
    static void DescribeClass(TClassBuilder<TBase>& c)
    {
        // The type name TColor replaces that of int. It is the key under which colour identifiers
        // are registered and the name shown in type errors.
        c.Property(u"Color", &TBase::Color, &TBase::SetColor).TypeName(u"TColor").Default(0xFFFFFF);
        c.Property(u"Align", &TBase::Align, &TBase::SetAlign).Default(alNone);
        c.Field(u"Anchors", &TBase::anchors).Default(TAnchors{akLeft, akTop});
        c.Field(u"Caption", &TBase::caption);
        c.Field(u"Visible", &TBase::visible).Default(true);
        c.Property(u"Font", &TBase::Font, &TBase::SetFont);
        c.Event(u"OnClick", &TBase::OnClick);
    }
    int Color() const { return m_color; }
    // The counter lets a test prove that a refused value never got as far as the setter.
    void SetColor(int c) { m_color = c; ++colorWrites; }
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign a) { m_align = a; }
    TFontLike* Font() const { return m_font; }
    // The pointer is not taken over: m_font stays this object's own, and null sets the size back
    // to 9.
    void SetFont(TFontLike* f) { m_font->size = f ? f->size : 9; } // assigns, as the class library's setters do

    TAnchors anchors{akLeft, akTop};
    String caption;
    bool visible = true;
    int colorWrites = 0;
    TNotifyEvent OnClick;

private:
    int m_color = 0xFFFFFF;
    TAlign m_align = alNone;
    TFontLike* m_font = new TFontLike;
};

class TMiddle : public TBase {
    RTL_CLASS(TMiddle, TBase)
public:
    using TBase::TBase;
    static void DescribeClass(TClassBuilder<TMiddle>& c)
    {
        // An index property through callables, and Visible published again with another default.
        c.Property(u"PadLeft", [](TMiddle& m) { return m.pads[0]; }, [](TMiddle& m, int v) { m.pads[0] = v; }).Default(1);
        c.Field(u"Visible", &TMiddle::visible).Default(false);
        c.Field(u"Ratio", &TMiddle::ratio);
        // BigStored is asked for each query, so Big counts as stored just while it is not 0.
        c.Field(u"Big", &TMiddle::big).Stored(&TMiddle::BigStored);
    }
    bool BigStored() const { return big != 0; }
    int pads[4] = {1, 1, 1, 1};
    double ratio = 0.5;
    int64_t big = 0;
};

class TLeaf : public TMiddle {
    RTL_CLASS(TLeaf, TMiddle)
public:
    using TMiddle::TMiddle;
    static void DescribeClass(TClassBuilder<TLeaf>& c)
    {
        c.Field(u"Letter", &TLeaf::letter);
        c.Field(u"Mode", &TLeaf::mode).Default(TMode::Plain);
        c.Property(u"Count", &TLeaf::Count); // read-only
        c.Field(u"Buddy", &TLeaf::buddy);
        c.Field(u"Shade", &TLeaf::shade);
        // Publishing the methods is what allows an event to be bound by the text "btnSendClick"
        // and a bound method to be turned back into its name.
        c.Method<&TLeaf::btnSendClick>(u"btnSendClick");
        c.Method<&TLeaf::Other>(u"Other");
    }
    int Count() const { return 42; }
    void btnSendClick(TObject*) { ++clicks; }
    void Other(TObject*) {}
    Char letter = u'x';
    TMode mode = TMode::Plain;
    // Not owned: a reference to a component that somebody else frees.
    TBase* buddy = nullptr;
    TShade shade{};
    int clicks = 0;
};

// A class that publishes nothing of its own answers with its parent's table.
class TLeafChild : public TLeaf {
public:
    using TLeaf::TLeaf;
};

// Many properties, one described twice by the class itself.
class TWide : public TFontLike {
    RTL_CLASS(TWide, TFontLike)
public:
    static void DescribeClass(TClassBuilder<TWide>& c)
    {
        // All entries share one field, as the tests look at the table and not at values. "p7" and
        // "size" differ from P7 and the inherited Size only in case, so they replace those entries
        // and the total stays 1 + 200.
        for (int i = 0; i < 200; ++i) c.Field(u"P" + IntToStr(i), &TWide::value).Default(i);
        c.Field(u"p7", &TWide::value).Default(-7);
        c.Field(u"size", &TWide::value).Default(-9);
    }
    int value = 0;
};

using rtl_test::messageOf;

} // namespace demo

using namespace demo;

TEST(TypInfo, PropertyListInheritsInDeclaredOrderWithRedeclarationsInPlace)
{
    TLeaf leaf(nullptr);
    std::vector<String> names;
    for (const TPropInfo* p : GetPropList(&leaf)) names.push_back(p->Name);
    // Inherited entries come first, starting with TComponent's Name and Tag. Visible appears once,
    // in the place TBase gave it, although TMiddle describes it again.
    const std::vector<String> expected = {u"Name", u"Tag", u"Color", u"Align", u"Anchors", u"Caption", u"Visible",
                                          u"Font", u"OnClick", u"PadLeft", u"Ratio", u"Big", u"Letter", u"Mode",
                                          u"Count", u"Buddy", u"Shade"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(GetPropInfo(&leaf, u"visible")->Default, 0);         // TMiddle's redeclaration
    EXPECT_EQ(GetPropInfo(TBase::StaticClassInfo(), u"Visible")->Default, 1); // TBase keeps its own
    EXPECT_EQ(GetPropInfo(&leaf, u"visible")->DeclaringClass, TMiddle::StaticClassInfo());
    EXPECT_EQ(GetPropInfo(&leaf, u"Nope"), nullptr);

    // Without an RTL_CLASS of its own the class shares TLeaf's table, yet ClassName still gives
    // the real class.
    TLeafChild child(nullptr);
    EXPECT_EQ(child.ClassInfo(), TLeaf::StaticClassInfo());
    EXPECT_EQ(child.ClassName(), u"TLeafChild");
    EXPECT_NE(GetPropInfo(&child, u"PADLEFT"), nullptr);
}

TEST(TypInfo, ManyPropertiesFoundByNameInAnyCaseAndListedInOrder)
{
    const TClassInfo* info = TWide::StaticClassInfo();
    const auto& props = info->Properties();
    // Asserted because the checks below index the list.
    ASSERT_EQ(props.size(), 201u); // Size, then P0..P199
    // The later description brings its own spelling and default but keeps position 0. TFontLike's
    // own table is untouched and still says 9.
    EXPECT_EQ(props[0]->Name, u"size");
    EXPECT_EQ(props[0]->Default, -9);
    EXPECT_EQ(GetPropInfo(TFontLike::StaticClassInfo(), u"SIZE")->Default, 9);
    for (size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(props[i]->Index, int(i));
        EXPECT_EQ(info->FindProperty(UpperCase(props[i]->Name)), props[i]);
        EXPECT_EQ(info->FindProperty(LowerCase(props[i]->Name)), props[i]);
    }
    // Size is at 0 and P0 at 1, so P7 is at 8.
    EXPECT_EQ(props[8]->Name, u"p7"); // the later description, in the first one's place
    EXPECT_EQ(props[8]->Default, -7);
    EXPECT_EQ(props[9]->Name, u"P8");
    EXPECT_EQ(info->FindProperty(u"P200"), nullptr);
    // The trailing blank counts: names are not trimmed.
    EXPECT_EQ(info->FindProperty(u"P1 "), nullptr);
}

TEST(TypInfo, EveryKindByNameThroughTwoLevelsOfInheritance)
{
    TLeaf leaf(nullptr);
    // Through a TObject pointer the static type says nothing about the properties, so each one has
    // to be found at run time.
    TObject* o = &leaf;
    SetOrdProp(o, u"color", 0x123456);       // TBase, integer
    EXPECT_EQ(leaf.Color(), 0x123456);
    SetEnumProp(o, u"ALIGN", u"alclient");    // TBase, enumeration by name in any case
    EXPECT_EQ(leaf.Align(), alClient);
    EXPECT_EQ(GetEnumProp(o, u"Align"), u"alClient");
    SetSetProp(o, u"Anchors", u"[akRight, akBottom]");
    EXPECT_EQ(leaf.anchors, (TAnchors{akRight, akBottom}));
    EXPECT_EQ(GetSetProp(o, u"Anchors"), u"[akRight,akBottom]");
    SetStrProp(o, u"Caption", u"Send \u00E9");
    EXPECT_EQ(GetStrProp(o, u"caption"), u"Send \u00E9");
    SetEnumProp(o, u"Visible", u"FALSE");     // bool as the Boolean enumeration
    EXPECT_FALSE(leaf.visible);
    SetOrdProp(o, u"PadLeft", 7);             // TMiddle, index property
    EXPECT_EQ(leaf.pads[0], 7);
    SetFloatProp(o, u"Ratio", 2.25);
    EXPECT_EQ(GetFloatProp(o, u"Ratio"), 2.25);
    // 2 to the power 40 does not fit in 32 bits, so a narrowing step anywhere on the way would
    // show.
    SetInt64Prop(o, u"Big", INT64_C(1) << 40);
    EXPECT_EQ(GetInt64Prop(o, u"Big"), INT64_C(1) << 40);
    SetOrdProp(o, u"Letter", u'Z');           // TLeaf, wide char
    EXPECT_EQ(leaf.letter, u'Z');
    SetEnumProp(o, u"Mode", u"Fancy");        // scoped enumeration with its own values
    EXPECT_EQ(leaf.mode, TMode::Fancy);
    // The ordinal is the declared value 5, not the element's position 1.
    EXPECT_EQ(GetOrdProp(o, u"Mode"), 5);
    EXPECT_EQ(GetOrdProp(o, u"Count"), 42);
    EXPECT_EQ(GetPropInfo(o, u"Font")->PropType.Kind, tkClass);
    auto* font = dynamic_cast<TFontLike*>(GetObjectProp(o, u"Font"));
    ASSERT_NE(font, nullptr);
    // The object returned is the one the leaf holds, so the change shows through leaf.Font().
    SetOrdProp(font, u"Size", 12);            // a nested persistent object, as Font.Size
    EXPECT_EQ(leaf.Font()->size, 12);
    SetPropValue(o, u"Shade", u"$FF00FF");   // an enum type without names is a number
    EXPECT_EQ(leaf.shade, TShade(0xFF00FF));
    EXPECT_EQ(GetPropInfo(o, u"Shade")->PropType.Name, u"TShade");
    SetOrdProp(o, u"Tag", 99);                // TComponent
    EXPECT_EQ(leaf.Tag(), 99);
}

TEST(TypInfo, FailuresNameTheProblemAndLeaveTheValue)
{
    TLeaf leaf(nullptr);
    // One leaf serves all cases, and its values are checked after the last one. Align 9 is beyond
    // the last ordinal, 3. Mode 3 lies between the declared 2 and 5 but names no element, so a
    // mere range check would let it pass.
    struct Case {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { SetOrdProp(&leaf, u"Nope", 1); }, "Unknown property: Nope"},
        {[&] { SetOrdProp(&leaf, u"Count", 1); }, "Property Count is read-only"},
        {[&] { SetStrProp(&leaf, u"Color", u"x"); }, "Invalid property type: TColor"},
        {[&] { SetEnumProp(&leaf, u"Align", u"alMiddle"); }, "Invalid property element: alMiddle"},
        {[&] { SetOrdProp(&leaf, u"Align", 9); }, "Invalid property value"},
        {[&] { SetOrdProp(&leaf, u"Mode", 3); }, "Invalid property value"},
        {[&] { SetSetProp(&leaf, u"Anchors", u"[akLeft,akUp]"); }, "Invalid property element: akUp"},
        {[&] { SetSetProp(&leaf, u"Anchors", u"[akLeft"); }, "Invalid property element: [akLeft"},
        {[&] { SetPropValue(&leaf, u"Color", u"blue"); }, "'blue' is not a valid integer value"},
        {[&] { SetPropValue(&leaf, u"Ratio", u"1,5"); }, "'1,5' is not a valid floating point value"},
        {[&] { TFontLike alien; SetObjectProp(&leaf, u"Buddy", &alien); }, "Invalid property value"},
        {[&] { SetPropValue(&leaf, u"OnClick", u"NoSuchHandler"); }, "Invalid event handler: NoSuchHandler"},
    };
    for (const auto& c : cases) EXPECT_EQ(messageOf(c.action), c.message);
    EXPECT_EQ(leaf.Align(), alNone);
    EXPECT_EQ(leaf.mode, TMode::Plain);
    // "[akLeft,akUp]" begins with a valid element, yet the set is unchanged: the text is accepted
    // as a whole or not at all.
    EXPECT_EQ(leaf.anchors, (TAnchors{akLeft, akTop}));
    EXPECT_EQ(leaf.colorWrites, 0);
    EXPECT_EQ(leaf.buddy, nullptr);
}

TEST(TypInfo, ValuesAsTextForEveryKind)
{
    // Registers for TColor one function from identifier to value and one back. Each returns false
    // for what it does not know, and the property then falls back to plain numbers, as the row
    // giving 65280 shows.
    RegisterIntegerConsts(
        u"TColor",
        [](StringView ident, int64_t& v) {
            if (!SameText(ident, u"clRed")) return false;
            v = 0x0000FF;
            return true;
        },
        [](int64_t v, String& ident) {
            if (v != 0x0000FF) return false;
            ident = u"clRed";
            return true;
        });
    // The form owns both components, so they are freed with it and need no delete.
    TComponent form(nullptr);
    auto* leaf = new TLeaf(&form);
    auto* buddy = new TBase(&form);
    buddy->SetName(u"Panel1");
    // Each row writes `in` and expects `out` when read back. $00FF00 is hexadecimal for 65280, and
    // 255 comes back as clRed because it equals 0x0000FF. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so Big must not pass through floating point. Letter keeps the first
    // character, and sets come back in ordinal order.
    struct Case {
        const char16_t* prop;
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"Color", u"$00FF00", u"65280"},
        {u"Color", u"clRed", u"clRed"},
        {u"Color", u"255", u"clRed"},
        {u"Tag", u"-12", u"-12"},
        {u"Align", u"alTop", u"alTop"},
        {u"Align", u"2", u"alBottom"}, // an ordinal that names an element
        {u"Visible", u"true", u"True"},
        {u"Anchors", u"akBottom,akLeft", u"[akLeft,akBottom]"},
        {u"Anchors", u"[]", u"[]"},
        {u"Caption", u"  kept as is ", u"  kept as is "},
        {u"Ratio", u"1.5", u"1.5"},
        {u"Big", u"9007199254740993", u"9007199254740993"},
        {u"Letter", u"Qrs", u"Q"},
        {u"Letter", u"", u""},
        {u"Buddy", u"panel1", u"Panel1"},
        {u"Buddy", u"nil", u""},
        {u"OnClick", u"btnSendClick", u"btnSendClick"},
        {u"OnClick", u"", u""},
    };
    for (const auto& c : cases) {
        SetPropValue(leaf, c.prop, c.in);
        EXPECT_EQ(GetPropValue(leaf, c.prop), c.out) << StringToUtf8(c.prop) << "=" << StringToUtf8(c.in);
    }
}

TEST(TypInfo, StoredAndDefaults)
{
    TLeaf leaf(nullptr);
    // Big is still 0 here, so BigStored answers false.
    EXPECT_FALSE(IsStoredProp(&leaf, u"Big"));
    leaf.big = 1;
    EXPECT_TRUE(IsStoredProp(&leaf, u"Big"));
    EXPECT_FALSE(IsStoredProp(&leaf, u"Name"));
    EXPECT_TRUE(IsStoredProp(&leaf, u"Caption"));
    auto isDefault = [&](const char16_t* name) { return IsDefaultPropValue(&leaf, GetPropInfo(&leaf, name)); };
    EXPECT_TRUE(isDefault(u"Anchors"));
    EXPECT_FALSE(isDefault(u"Visible")); // TMiddle says False is the default; the field is true
    // Caption has no declared default either, but an empty string counts as one, unlike a
    // character.
    EXPECT_TRUE(isDefault(u"Caption"));
    EXPECT_FALSE(isDefault(u"Letter"));  // no default declared: always written
    leaf.anchors.Include(akRight);
    EXPECT_FALSE(isDefault(u"Anchors"));
}

TEST(EnumAndSetNames, ConvertBothWays)
{
    const TEnumInfo& anchors = EnumInfoOf<TAnchorKind>();
    EXPECT_EQ(GetEnumName(anchors, 2), u"akRight");
    // An ordinal without an element gives an empty name, and an unknown name gives -1; neither
    // raises an exception.
    EXPECT_EQ(GetEnumName(anchors, 9), u"");
    EXPECT_EQ(GetEnumValue(anchors, u"AKTOP"), 1);
    EXPECT_EQ(GetEnumValue(anchors, u"akNowhere"), -1);
    EXPECT_EQ(GetEnumName(EnumInfoOf<TMode>(), 5), u"Fancy");
    // Bit n stands for the element with ordinal n, so akLeft (0) and akBottom (3) give 0b1001.
    // Blanks, missing brackets and repeated elements are accepted in the text; `back` is in
    // ordinal order, bracketed and without blanks.
    struct Case {
        const char16_t* text;
        uint64_t bits;
        const char16_t* back;
    } cases[] = {
        {u"[akLeft,akTop]", 0b0011, u"[akLeft,akTop]"},
        {u" akBottom , akLeft ", 0b1001, u"[akLeft,akBottom]"},
        {u"[ ]", 0, u"[]"},
        {u"", 0, u"[]"},
        {u"[akTop,akTop]", 0b0010, u"[akTop]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToSet(anchors, c.text), c.bits) << StringToUtf8(c.text);
        EXPECT_EQ(SetToString(anchors, c.bits), c.back);
    }
    // The last argument leaves out the brackets. Bits 0 and 2 are akLeft and akRight.
    EXPECT_EQ(SetToString(anchors, 0b0101, false), u"akLeft,akRight");
}

TEST(Events, BoundByNameSavedRestoredAndCompared)
{
    // Ownership runs from owner to form to button, so destroying the local object frees all three.
    TComponent owner(nullptr);
    auto* form = new TLeaf(&owner);
    auto* button = new TBase(form);

    // A form file's "OnClick = btnSendClick": the handler is looked up on the button's owner.
    SetPropValue(button, u"OnClick", u"btnSendClick");
    ASSERT_TRUE(button->OnClick);
    button->OnClick(button);
    EXPECT_EQ(form->clicks, 1);
    EXPECT_TRUE(button->OnClick == Bind<&TLeaf::btnSendClick>(form)); // the same as binding in code
    EXPECT_EQ(GetPropValue(button, u"OnClick"), u"btnSendClick");
    EXPECT_EQ(MethodName(form, MethodAddress(form, u"OTHER")), u"Other");

    // Saved, replaced and put back, through the property as well as directly.
    TNotifyEvent saved = button->OnClick;
    // The same handler is kept in two ways: typed in `saved` and in the untyped form the property
    // functions use. Both must be able to restore it.
    TMethod savedMethod = GetMethodProp(button, u"OnClick");
    int lambdaCalls = 0;
    SetMethodProp(button, u"OnClick", MethodOf(TNotifyEvent::FromCallable([&](TObject*) { ++lambdaCalls; })));
    EXPECT_FALSE(button->OnClick == saved);
    button->OnClick(button); // the callable lives on in the event though its first holder is gone
    EXPECT_EQ(lambdaCalls, 1);
    EXPECT_EQ(GetPropValue(button, u"OnClick"), u""); // no published method behind it
    SetMethodProp(button, u"OnClick", savedMethod);
    EXPECT_TRUE(button->OnClick == saved);
    button->OnClick = nullptr;
    EXPECT_FALSE(button->OnClick);
    button->OnClick = saved;
    button->OnClick(button);
    EXPECT_EQ(form->clicks, 2);

    // A method of another signature is refused.
    using TOtherEvent = Event<void(int)>;
    TMethod wrong = MethodOf(TOtherEvent::FromCallable([](int) {}));
    // The signature is checked before anything is stored, so the old handler is still bound
    // afterwards.
    EXPECT_THROW(SetMethodProp(button, u"OnClick", wrong), EPropertyError);
    EXPECT_TRUE(button->OnClick == saved);
}
