// The skin texts without packages: colour values and sections, references, sections and their
// parents, wildcard patterns, package paths and the skin tick.
#include "CommonLib/QvControl/resource/tests/SkinFixture.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

using namespace skintest;
using qv::TColor;
using rtl::String;

namespace {

// Each string becomes one entry in the order given, and repeated names stay as separate entries,
// which the name index test below relies on.
std::unique_ptr<qv::TQvValueStrings> lines(std::initializer_list<const char16_t*> text)
{
    auto s = std::make_unique<qv::TQvValueStrings>();
    for (const char16_t* line : text) s->Add(line);
    return s;
}

// The registered value and tint flag of a colour name; value -1 when it is not registered.
std::pair<int64_t, bool> colour(const String& name)
{
    // An item can exist without being defined, so a negative NameIndex counts as not registered,
    // the same as a missing item. The value returned is BGR_org, the colour before any tint.
    const qv::PRccColorItem item = qv::FindColorItem(qv::ColorNameKey(name));
    if (!item || item->NameIndex < 0) return {-1, false};
    return {int64_t(item->BGR_org), item->CanTint};
}

// Keeps both colour lists locked for the whole test. The base class is built first and destroyed
// last, so the store is set up before the locks are taken and torn down only after they are
// released. The locks are released in reverse order.
struct ColourScope : StoreScope {
    ColourScope()
    {
        rtl::TMonitor::Enter(qv::ColorNameList);
        rtl::TMonitor::Enter(qv::ColorRegistry);
    }
    ~ColourScope()
    {
        rtl::TMonitor::Exit(qv::ColorRegistry);
        rtl::TMonitor::Exit(qv::ColorNameList);
    }
    // References found in the text pile up in the shared member instead of being resolved here, so
    // a test can parse several sections and then resolve them together. bgr is the byte order used
    // when the section has no type line of its own.
    void parse(const String& prefix, std::initializer_list<const char16_t*> text, bool bgr = false)
    {
        auto s = lines(text);
        qv::ParseColorSection(bgr, prefix, *s, references);
    }
    qv::TColorReferences references;
};

} // namespace

TEST(SkinColourValues, EachSyntaxReadsAsTheTableSays)
{
    // Expected colours are TColor values with red in the low byte. "#FF0000" gives 0x0000FF in
    // both orders because # digits are read red first, while "FF0000" follows the flag. In "256,
    // $10 ,1" the 256 keeps only its low byte, so red 0, green 0x10 and blue 1 make 0x011000. Tint
    // is 1 for #, 0 for & and -1 where the text does not say.
    struct Case {
        const char16_t* text;
        bool bgr;
        bool ok;
        uint32_t color;
        int tint;
    } cases[] = {
        {u"#FF0000", false, true, 0x0000FF, 1},   {u"#FF0000", true, true, 0x0000FF, 1},
        {u"&00FF80", false, true, 0x80FF00, 0},   {u"#40FF0000", false, true, 0x400000FF, 1},
        {u"$0000FF", false, true, 0x0000FF, -1},  {u"$0000FF", true, true, 0x0000FF, -1},
        {u"0,0,255", true, true, 0x0000FF, -1},   {u"255,0,0", false, true, 0x0000FF, -1},
        {u"256, $10 ,1", false, true, 0x011000, -1}, {u"FF0000", false, true, 0x0000FF, -1},
        {u"255", true, true, 0x0000FF, -1},       {u"$FF", true, true, 0xFF, -1},
        {u"FF0000", true, true, 0xFF0000, -1},    {u"red", false, false, 0, -1},
        {u"#FFF", false, false, 0, -1},           {u"1,2", false, false, 0, -1},
        {u"#GG0000", false, false, 0, -1},        {u"1.5,2,3", false, false, 0, -1},
    };
    for (const Case& c : cases) {
        TColor color = 0;
        // No case expects -2, so a successful parse that forgot to set the tint would show up.
        int tint = -2;
        const bool ok = qv::ParseSkinColorValue(c.text, c.bgr, color, tint);
        const String where = String(c.text) + (c.bgr ? u" BGR" : u" RGB");
        EXPECT_EQ(ok, c.ok) << rtl::StringToUtf8(where);
        // Colour and tint are compared only when the text was accepted, as they carry no promise
        // after a refusal.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(uint32_t(color), c.color) << rtl::StringToUtf8(where);
        EXPECT_EQ(tint, c.tint) << rtl::StringToUtf8(where);
    }
}

TEST(SkinColourSections, TypeTintAndValuesRegisterByFullName)
{
    ColourScope s;
    // The type line overrides the RGB default passed by parse, so 0,0,255 is read as blue, green,
    // red and gives pure red, 0x0000FF. Entries with an unreadable or empty value register
    // nothing.
    s.parse(u"text.", {u"type=BGR", u"class=color", u"a=0,0,255", u"b=#FF0000", u"c=$0000FF", u"bad=word", u"empty="});
    EXPECT_EQ(colour(u"text.a"), std::make_pair(int64_t(0x0000FF), false));
    EXPECT_EQ(colour(u"text.b"), std::make_pair(int64_t(0x0000FF), true));
    EXPECT_EQ(colour(u"TEXT.C"), std::make_pair(int64_t(0x0000FF), false));
    EXPECT_EQ(colour(u"text.bad").first, -1);
    EXPECT_EQ(colour(u"text.empty").first, -1);
    s.parse(u"tinted.", {u"tint=TRUE", u"a=0,0,255", u"n=&0000FF"});
    EXPECT_EQ(colour(u"tinted.a"), std::make_pair(int64_t(0xFF0000), true));
    EXPECT_EQ(colour(u"tinted.n").second, false);
    EXPECT_GE(qv::ColorNameList->IndexOfName(u"text.a"), 0);
}

TEST(SkinColourSections, ReferencesResolveInAnyOrderAndCyclesEndUnresolved)
{
    ColourScope s;
    TColor placeholder = 0;
    qv::SkinIdentToColor(u"form.asked", placeholder); // a name only a form knows
    // Here d points at a section parsed later, chain needs two steps, and x and cyc.y point at
    // each other. A # or & inside the brackets sets the tint of the new name, whatever its target
    // has.
    s.parse(u"first.", {u"d=[text.c]", u"e=[#text.c]", u"chain=[first.d]", u"lib=[clRed]", u"sys=[&clBtnFace]",
                        u"unknown=[text.none]", u"asked=[form.asked]", u"x=[cyc.y]", u"self=[first.self]"});
    s.parse(u"cyc.", {u"y=[first.x]"});
    s.parse(u"text.", {u"c=&00FF00"});
    // Must run after the last section is parsed, since a target may be defined in any of them. It
    // also empties the list of pending references.
    qv::ResolveColorReferences(s.references);
    EXPECT_EQ(colour(u"first.d"), std::make_pair(int64_t(0x00FF00), false));
    EXPECT_EQ(colour(u"first.e"), std::make_pair(int64_t(0x00FF00), true));
    EXPECT_EQ(colour(u"first.chain").first, 0x00FF00);
    EXPECT_EQ(colour(u"first.lib").first, 0x0000FF) << "a class-library name gives its colour, not black";
    // The button face colour depends on the system, so the expected value is computed and not
    // written out.
    EXPECT_EQ(colour(u"first.sys").first, int64_t(uint32_t(qv::SkinColorToRGB(TColor(0xFF00000F)))));
    EXPECT_EQ(colour(u"first.unknown").first, -1);
    // Asking for form.asked gave it an entry without a colour, so a reference to it takes the
    // unresolved colour. text.none was never asked for, and its reference registers nothing.
    EXPECT_EQ(colour(u"first.asked").first, int64_t(qv::kUnresolvedColor));
    // A cycle registers nothing: its names keep resolving to the unresolved colour.
    EXPECT_EQ(colour(u"first.x").first, -1);
    EXPECT_EQ(colour(u"cyc.y").first, -1);
    EXPECT_EQ(colour(u"first.self").first, -1);
    EXPECT_EQ(qv::SkinColorToRGB(qv::ColorNameKey(u"first.x")), qv::kUnresolvedColor);
    EXPECT_TRUE(s.references.empty());
}

TEST(SkinColourSections, AReferenceToANameStillBeingDefinedWaitsForIt)
{
    ColourScope s;
    TColor key = 0;
    // Leaves an entry for text.late that has no colour yet. a.early must not copy that state, but
    // wait until text.late has received its own value from text.real.
    qv::SkinIdentToColor(u"text.late", key); // a form asked for it before the skin defines it
    s.parse(u"text.", {u"late=[text.real]", u"real=#123456"});
    s.parse(u"a.", {u"early=[text.late]"}); // met first by the passes, which go from the last line
    qv::ResolveColorReferences(s.references);
    // #123456 is red 12, green 34, blue 56, which a TColor stores as 0x563412.
    EXPECT_EQ(colour(u"a.early").first, 0x563412);
}

TEST(SkinColourSections, TintFollowsTheTintColourAndClNoneRestores)
{
    ColourScope s;
    // The # makes a tintable and the & keeps b fixed, so the two show which colours a retint may
    // touch.
    s.parse(u"t.", {u"a=#808080", u"b=&808080"});
    qv::TintColor = 0x0000FF;
    qv::RetintSkinColors();
    // The items are looked up once and read again after the second retint, so retinting has to
    // update them in place.
    const qv::PRccColorItem a = qv::FindColorItem(qv::ColorNameKey(u"t.a"));
    const qv::PRccColorItem b = qv::FindColorItem(qv::ColorNameKey(u"t.b"));
    EXPECT_EQ(b->BGR, 0x808080u);
    qv::TintColor = vcl::clNone;
    qv::RetintSkinColors();
    EXPECT_EQ(a->BGR, 0x808080u);
}

TEST(SkinIniSections, ReadSkinSectionWalksTheSectionsOfAClass)
{
    StoreScope store;
    rtl::TStringList text;
    text.SetText(u"[a]\nclass=x\nk=1\n[b]\nclass=y\n[c]\nclass=X\nk=3\n");
    qv::SkinIni->SetStrings(text);
    rtl::TStringList sections, lines;
    // The first call gets a negative index and an empty section list, and fills the list itself.
    // Later calls go on from the index left by the one before.
    int index = -5;
    String cls = u"x", name;
    ASSERT_TRUE(qv::ReadSkinSection(index, lines, sections, cls, name));
    EXPECT_EQ(name, u"a");
    EXPECT_EQ(lines.Values(u"k"), u"1");
    // An empty name means "the next section of this class" and is filled in on return. A name left
    // over from the last call would ask for that one section instead.
    name.clear();
    ASSERT_TRUE(qv::ReadSkinSection(index, lines, sections, cls, name));
    EXPECT_EQ(name, u"c");
    // The class matches without regard to case, and the variable then takes the spelling found in
    // the text.
    EXPECT_EQ(cls, u"X");
    name.clear();
    EXPECT_FALSE(qv::ReadSkinSection(index, lines, sections, cls, name));
    // Section b exists but its class is y, so asking for it by name with class x fails.
    String wrong = u"x", given = u"b";
    EXPECT_FALSE(qv::ReadSkinSection(index, lines, sections, wrong, given));

    String list = u"a.ini|b.ini|", token;
    // The token ends before the first separator, which is removed along with it. Without a
    // separator the whole rest is the token and the list becomes empty.
    qv::NextListToken(list, u'|', token);
    EXPECT_EQ(token, u"a.ini");
    EXPECT_EQ(list, u"b.ini|");
    list = u"last";
    qv::NextListToken(list, u'|', token);
    EXPECT_EQ(token, u"last");
    EXPECT_TRUE(list.empty());
}

TEST(SkinValueStrings, TheNameIndexFollowsEveryChange)
{
    auto s = lines({u"a=1", u"B=2", u"plain", u"a=3"});
    EXPECT_EQ(s->IndexOfName(u"A"), 0) << "the first of a repeated name";
    EXPECT_EQ(s->IndexOfName(u"b"), 1);
    // A line without an equals sign is found by its whole text.
    EXPECT_EQ(s->IndexOfName(u"PLAIN"), 2);
    // IndexOf compares only the part before the equals sign, so the value "other" does not matter.
    EXPECT_EQ(s->IndexOf(u"b=other"), 1);
    s->Delete(0);
    // With the first line gone the list is B=2, plain, a=3, and the second a, hidden until now, is
    // found at its new place.
    EXPECT_EQ(s->IndexOfName(u"a"), 2);
    s->Put(0, u"c=4");
    EXPECT_EQ(s->IndexOfName(u"b"), -1);
    EXPECT_EQ(s->GetValue(u"c"), u"4");
    // Setting an empty value removes the line.
    s->SetValue(u"c", u"");
    EXPECT_EQ(s->IndexOfName(u"c"), -1);
}

TEST(SkinValueStrings, AncestorsLendTheirLinesAndCyclesEnd)
{
    auto base = lines({u"x=base", u"y=base", u"only=base"});
    auto mid = lines({u"y=mid", u"m=mid"});
    auto top = lines({u"x=top"});
    // Parent is a plain pointer; each list here is still owned by its own unique_ptr.
    mid->Parent = base.get();
    top->Parent = mid.get();
    EXPECT_EQ(top->GetValue(u"y"), u"mid");
    EXPECT_EQ(top->GetValue(u"only"), u"base");
    qv::TQvValueStrings out;
    top->AssignTo(&out);
    // The farthest ancestor comes first, without the lines a nearer list replaces: x=base and
    // y=base drop out and only=base stays.
    EXPECT_EQ(out.Text(), u"only=base\r\ny=mid\r\nm=mid\r\nx=top\r\n");
    rtl::TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetDuplicates(rtl::dupAccept);
    top->AssignTo(&sorted);
    // A sorted target receives every line of the chain, 3 + 2 + 1, with nothing replaced.
    EXPECT_EQ(sorted.Count(), 6);
    // A chain that comes back on itself (never linked by the reader) still ends.
    base->Parent = top.get();
    EXPECT_EQ(top->GetValue(u"nothing"), u"");
    // The walk from top visits mid and base and stops on meeting top again, which is not its own
    // ancestor.
    EXPECT_EQ(top->Ancestors().size(), 2u);
}

TEST(SkinPaths, WildcardsMatchLikeTheShellWithoutCase)
{
    // A star also crosses folder separators, both slashes are equal, *.* accepts names without a
    // dot, and square brackets are ordinary characters. The last pattern would take exponential
    // time in a matcher that retries every star.
    struct Case {
        const char16_t* path;
        const char16_t* pattern;
        bool match;
    } cases[] = {
        {u"images\\a.png", u"images\\*.png", true},  {u"IMAGES/A.PNG", u"images\\*.png", true},
        {u"images\\sub\\a.png", u"images\\*.png", true}, {u"images\\a.pngx", u"images\\*.png", false},
        {u"a.png", u"?.png", true},                    {u"ab.png", u"?.png", false},
        {u"x", u"*.txt; x", true},                     {u"x", u"*.txt;y", false},
        {u"noext", u"*.*", true},                      {u"[a].png", u"[a].png", true},
        {u"a", u"[a]", false},                         {u"", u"*", true},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::PathMatchSpec(c.path, c.pattern), c.match) << rtl::StringToUtf8(c.path) << " ~ " << rtl::StringToUtf8(c.pattern);
}

TEST(SkinPaths, TintPatternsDecideLineByLine)
{
    StoreScope store;
    // A line without a value counts as yes. logo.png and off.png also match the wildcard line
    // before their own, yet their false or 0 decides.
    auto patterns = lines({u"images\\*.png=1", u"images\\logo.png=false", u"icons\\*", u"icons\\off.png=0"});
    // The global only borrows the list, which is destroyed before the store, so it is set back to
    // null below.
    qv::TintPngPatterns = patterns.get();
    EXPECT_FALSE(qv::MatchTintPng(u"images\\logo.png"));
    EXPECT_TRUE(qv::MatchTintPng(u"images\\a.png"));
    EXPECT_TRUE(qv::MatchTintPng(u"icons\\a.png"));
    EXPECT_FALSE(qv::MatchTintPng(u"icons\\off.png"));
    EXPECT_FALSE(qv::MatchTintPng(u"other.png"));
    qv::TintPngPatterns = nullptr;
    EXPECT_FALSE(qv::MatchTintPng(u"images\\a.png"));
}

TEST(SkinPaths, SamePackagePathIgnoresExtensionCaseAndSeparators)
{
    // Two empty paths are the same, but an empty path never equals a real one.
    EXPECT_TRUE(qv::SamePackagePath(u"", u""));
    EXPECT_FALSE(qv::SamePackagePath(u"a.rcc", u""));
    EXPECT_TRUE(qv::SamePackagePath(u"/skins/Black.DLL", u"/SKINS/black.rcc"));
    EXPECT_TRUE(qv::SamePackagePath(u"c:\\skins\\black.rcc", u"c:/skins/black"));
    EXPECT_FALSE(qv::SamePackagePath(u"/skins/black.rcc", u"/skins/white.rcc"));
}

TEST(SkinTick, StampsStrictlyIncreaseWithinATickAndAcrossTheClockWrap)
{
    // Starts 16 ticks before a 32-bit clock wraps to zero.
    rtl::TFakeTickClock clock(0xFFFFFFF0u);
    const uint64_t t = qv::NewSkinTick();
    EXPECT_EQ(qv::NewSkinTick(), t + 1);
    EXPECT_EQ(qv::NewSkinTick(), t + 2);
    clock.Advance(1); // the clock catches up with a stamp handed out already
    EXPECT_EQ(qv::NewSkinTick(), t + 3);
    clock.Set(uint64_t(1) << 32 | 5); // the 32-bit clock wrapped to 5
    // The raw clock now reads less than before, but the stamp must still be larger than all
    // earlier ones.
    const uint64_t wrapped = qv::NewSkinTick();
    EXPECT_GT(wrapped, t + 3);
    clock.Advance(10);
    EXPECT_GT(qv::NewSkinTick(), wrapped);
}

TEST(SkinNumbers, ACommaLocaleChangesNoReadingAndNothingChangesTheLocale)
{
    // A locale whose decimal separator is a comma, made for the test (only its numbers).
    TempTree tree;
    std::ofstream(tree.root / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    const std::string make = "localedef -c -i '" + (tree.root / "comma.src").string() + "' -f UTF-8 '" +
                             (tree.root / "comma.UTF-8").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(make.c_str()); // warns (and says 1) about the categories left out
    // The output file decides, not the exit code, which is nonzero even when the locale was
    // written.
    if (!fs::exists(tree.root / "comma.UTF-8" / "LC_NUMERIC")) GTEST_SKIP() << "localedef is not available";
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", tree.root.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "comma.UTF-8")) GTEST_SKIP() << "the test locale cannot be set";

    StoreScope store;
    WritePackage(tree.root, "black", {{"main.ini", "[TQvPanel]\r\nclass=TQvPanel\r\nAlpha=1.5\r\n[pal]\r\nclass=color\r\nc=0,128,255\r\n"}}, true);
    qv::TResource::Register(tree.u("black.rcc"), false);
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "comma.UTF-8") << "the reader left the locale alone";
    // Red 0, green 128, blue 255 make 0xFF8000.
    EXPECT_EQ(qv::TResource::GetColor(u"pal.c", 0, true), 0xFF8000);
    qv::SkinIni->Clear();
    qv::LoadIniFromResource(*qv::SkinIni, u"main.ini");
    // A reader that follows the locale would stop at the dot and return 1.
    EXPECT_EQ(qv::SkinIni->ReadFloat(u"TQvPanel", u"Alpha", 0), 1.5);
    EXPECT_EQ(rtl::TryStrToFloat(u"1.5"), std::optional<double>(1.5));

    // The locale belongs to the whole process, so later tests would otherwise run with the comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    ::unsetenv("LOCPATH");
}
