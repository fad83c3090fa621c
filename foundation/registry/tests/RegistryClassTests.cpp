/*
 * Exercises TRegistry end to end: values are written and read back, and keys are opened, listed,
 * moved and deleted through the class, with direct registry calls wherever the class cannot set up
 * or observe a state. The tests share the fixture's hives and the machine hive's writable switch,
 * which is turned on to plant keys and, where refusals are checked, off again before the object
 * under test opens them. Errors are compared as complete message texts, so a changed wording or
 * suffix fails here. A key left open changes what the next relative path means, which is why
 * CloseKey stands between many steps.
 */
#include "platform/win/registry/tests/TempHives.h"
#include "foundation/registry/RegistryClass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace foundation;
using namespace win;
using rtl::String;

namespace {

namespace fs = std::filesystem;

class RegistryClass : public win::testing::TempHivesTest {};

// Runs f and returns the text of the ERegistryException it raises. The fixed text at the end makes
// a call that raises nothing fail the comparison, and exceptions of other types pass through to
// the test framework.
std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return rtl::StringToUtf8(e.Message());
    }
    return "<no exception>";
}

} // namespace

TEST_F(RegistryClass, ValuesRoundTripWithTheirTypes)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Vexa Tessaly", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Vexa Tessaly");
    reg.WriteString(u"Name", u"Tessaly");
    reg.WriteExpandString(u"Path", u"%HOME%/x");
    reg.WriteInteger(u"Count", -5);
    reg.WriteBool(u"On", true);
    reg.WriteFloat(u"Ratio", 2.5);
    reg.WriteCurrency(u"Price", 12.3456);
    const uint8_t bytes[] = {1, 2};
    reg.WriteBinaryData(u"Raw", bytes, 2);

    EXPECT_EQ(reg.ReadString(u"name"), u"Tessaly");
    // The size is in bytes and counts the terminator: 7 characters and a zero make 8 UTF-16 units,
    // hence 16.
    EXPECT_EQ(reg.GetDataSize(u"Name"), 16);
    EXPECT_EQ(reg.GetDataSize(u"missing"), -1);
    EXPECT_EQ(reg.GetDataType(u"Path"), rdExpandString);
    EXPECT_EQ(reg.ReadString(u"Path"), u"%HOME%/x");
    // ReadInteger returns 64 bits, so the stored 32-bit FFFFFFFB has to be sign-extended; widened
    // without the sign it would read as 4294967291.
    EXPECT_EQ(reg.ReadInteger(u"Count"), -5);
    EXPECT_TRUE(reg.ReadBool(u"On"));
    EXPECT_EQ(reg.ReadFloat(u"Ratio"), 2.5);
    EXPECT_NEAR(reg.ReadCurrency(u"Price"), 12.3456, 1e-9);
    uint8_t back[2] = {};
    EXPECT_EQ(reg.ReadBinaryData(u"Raw", back, 2), 2);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(reg.ReadBinaryData(u"missing", back, 2), 0);
    // A buffer smaller than the value raises instead of receiving the first byte, whereas the
    // missing value above simply gives 0.
    EXPECT_EQ(Message([&] { reg.ReadBinaryData(u"Raw", back, 1); }), "Invalid data type for 'Raw'");
    // A float takes eight bytes, while Count holds a four-byte integer.
    EXPECT_EQ(Message([&] { reg.ReadFloat(u"Count"); }), "Invalid data type for 'Count'");
    EXPECT_EQ(Message([&] { reg.ReadString(u"Count"); }), "Invalid data type for 'Count'");

    // Text forms as in export files.
    reg.WriteInteger(u"Ten", 10);
    EXPECT_EQ(reg.GetDataAsString(u"Ten"), u"dword:0000000A");
    EXPECT_EQ(reg.GetDataAsString(u"Ten", false), u"10");
    EXPECT_EQ(reg.GetDataAsString(u"Count"), u"dword:FFFFFFFB");
    EXPECT_EQ(reg.GetDataAsString(u"Raw"), u"hex:01,02");
    EXPECT_EQ(reg.GetDataAsString(u"Raw", false), u"01,02");
    EXPECT_EQ(reg.GetDataAsString(u"Path"), u"%HOME%/x");
    // GetNewDataAsString gives an expandable string as its raw bytes, unlike GetDataAsString
    // above: "%" is 25 hex, followed by the zero high byte of its UTF-16 unit.
    EXPECT_EQ(reg.GetNewDataAsString(u"Path").substr(0, 10), u"hex:25,00,");
    EXPECT_EQ(reg.GetDataAsString(u"missing"), u"");

    rtl::TStringList names;
    reg.GetValueNames(names);
    // Seven values from the first block and Ten; the failed reads of "missing" must not have
    // created one.
    EXPECT_EQ(names.Count(), 8);
    reg.RenameValue(u"Name", u"Title");
    EXPECT_FALSE(reg.ValueExists(u"Name"));
    EXPECT_EQ(reg.ReadString(u"Title"), u"Tessaly");
    EXPECT_TRUE(reg.DeleteValue(u"title"));
}

TEST_F(RegistryClass, IntegersAndStringsAtTheirLimits)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Limits", true));
    const int64_t big = int64_t(1) << 40;
    // Written through the system call because WriteInteger takes only 32 bits, and 2^40 does not
    // fit in them.
    RegSetValueEx(reg.CurrentKey(), u"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8);
    EXPECT_EQ(reg.ReadInteger(u"Q"), big);
    reg.WriteString(u"S", u"12");
    // Text made of digits is not converted to a number. The suffix after the value's name tells
    // the two failures apart: a wrong type here, a value that cannot be queried on the next check.
    EXPECT_EQ(Message([&] { reg.ReadInteger(u"S"); }), "Invalid data type for 'S_type failed1'");
    EXPECT_EQ(Message([&] { reg.ReadInteger(u"none"); }), "Invalid data type for 'none_query Info failed2'");

    const String longText(5000, u'x');
    reg.WriteString(u"Long", longText);
    // ReadNewString answers empty for this long value although ReadString returns it whole, so the
    // two are not interchangeable.
    EXPECT_EQ(reg.ReadNewString(u"Long"), u"");
    EXPECT_EQ(reg.ReadString(u"Long"), longText);
    // The cap counts bytes: the long text takes 10002 with its terminator and is refused, while
    // "12" takes 6 and passes. A cap of 0, the default, means no limit.
    reg.SetLimitBufferSize(100);
    EXPECT_EQ(reg.ReadString(u"Long"), u"") << "larger than the cap";
    EXPECT_EQ(reg.ReadString(u"S"), u"12");
    reg.SetLimitBufferSize(0);

    rtl::TStringList items;
    reg.WriteMULTISZString(u"EmptyList", &items);
    // With no items only the final zero is written, one UTF-16 unit.
    EXPECT_EQ(reg.GetDataSize(u"EmptyList"), 2);
    EXPECT_TRUE(reg.GetNewDataType(u"EmptyList"));
    EXPECT_EQ(reg.ReadMULTISZString(u"EmptyList"), u"");
    items.Add(u"one");
    items.Add(u"two");
    reg.WriteMULTISZString(u"List", &items);
    // "one", zero, "two", zero and the final zero are 3+1+3+1+1 = 9 units, or 18 bytes.
    EXPECT_EQ(reg.GetDataSize(u"List"), 18);
    // ReadMULTISZString ends every item with a carriage return, the last one too, while
    // ReadNewString puts the visible text "#0" between items and nothing after the last.
    EXPECT_EQ(reg.ReadMULTISZString(u"List"), u"one\rtwo\r");
    EXPECT_EQ(reg.ReadNewString(u"List"), u"one#0two");
    EXPECT_EQ(reg.ReadMULTISZString(u"S"), u"");
    reg.WriteMULTISZString(u"Nothing", nullptr);
    EXPECT_FALSE(reg.ValueExists(u"Nothing"));
}

TEST_F(RegistryClass, ReadOnlyOpensFallBackToTheRightsGranted)
{
    TRegistry setup;
    ASSERT_TRUE(setup.OpenKey(u"Software\\QueryOnly", true));
    setup.WriteString(u"v", u"x");
    // Leaves the key only the query right, so both the full open and the first two attempts of
    // OpenKeyReadOnly are refused.
    ASSERT_EQ(RegSetKeyAllowedRights(setup.CurrentKey(), KEY_QUERY_VALUE), ERROR_SUCCESS);
    setup.CloseKey();

    TRegistry reg(KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    EXPECT_FALSE(reg.OpenKey(u"Software\\QueryOnly", false));
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\QueryOnly"));
    // Access is lowered to the rights that worked, and the view bit given to the constructor
    // survives the fallback.
    EXPECT_EQ(reg.Access(), KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    EXPECT_EQ(reg.ReadString(u"v"), u"x");
    EXPECT_FALSE(reg.OpenKeyReadOnly(u"Software\\Missing"));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\QueryOnly") << "a failed open changes nothing";

    // The machine hive: readable, never writable.
    RegSetMachineHiveWritable(true);
    TRegistry installer;
    installer.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(installer.OpenKey(u"SOFTWARE\\Vexa", true));
    installer.WriteString(u"Country", u"DE");
    installer.CloseKey();
    RegSetMachineHiveWritable(false);
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.OpenKey(u"SOFTWARE\\Vexa", false));
    ASSERT_TRUE(machine.OpenKeyReadOnly(u"SOFTWARE\\Vexa"));
    EXPECT_EQ(machine.Access(), KEY_READ);
    EXPECT_EQ(machine.ReadString(u"Country"), u"DE");
    // The key is open with read rights only, so the failure appears at the write and names the
    // value; creating a key fails with the path as passed, leading "\" included.
    EXPECT_EQ(Message([&] { machine.WriteString(u"Country", u"US"); }), "Failed to set data for 'Country'");
    EXPECT_EQ(Message([&] { machine.CreateKey(u"\\SOFTWARE\\New"); }), "Failed to create key \\SOFTWARE\\New");
}

TEST_F(RegistryClass, ViewsAndTheRedirectionKey)
{
    RegSetMachineHiveWritable(true);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.CreateKey(u"SOFTWARE\\Vexa");
    reg.CreateKey(u"SOFTWARE\\Wow6432Node\\Vexa");
    reg.CreateKey(u"SOFTWARE\\Wow6432Node\\Vexa\\Deep");
    // Spells the redirection key in another letter case; the list expected below holds neither
    // spelling.
    reg.CreateKey(u"SOFTWARE\\wow6432NODE\\Other");
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"SOFTWARE"));
    rtl::TStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names.ToVector(), (std::vector<String>{u"Vexa"}));

    TRegistry view64(KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    view64.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(view64.DeleteKey(u"SOFTWARE\\Vexa"));
    EXPECT_FALSE(view64.KeyExists(u"SOFTWARE\\Vexa"));
    TRegistry view32(KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    view32.SetRootKey(HKEY_LOCAL_MACHINE);
    // The same path names another key in this view: it leads to SOFTWARE\Wow6432Node\Vexa, which
    // the deletion through the 64-bit view must not touch.
    EXPECT_TRUE(view32.KeyExists(u"SOFTWARE\\Vexa")) << "the 32-bit view's key stays";
    EXPECT_TRUE(view32.DeleteKey(u"SOFTWARE\\Vexa")) << "with its sub-keys";
    EXPECT_FALSE(view32.KeyExists(u"SOFTWARE\\Vexa"));
}

TEST_F(RegistryClass, MoveKeyCopiesTheTreeWithTheClassTypes)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\From", true));
    reg.WriteString(u"", u"default");
    reg.WriteString(u"Text", u"t");
    reg.WriteInteger(u"Num", 3);
    const int64_t q = 77;
    RegSetValueEx(reg.CurrentKey(), u"Quad", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8);
    // Without this the next path would be resolved below Software\From, since keys without a
    // leading "\" are relative to the open key.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(u"Software\\From\\Child\\Grandchild", true));
    reg.WriteString(u"Leaf", u"l");
    reg.CloseKey();
    reg.CreateKey(u"Software\\Taken");

    reg.MoveKey(u"Software\\From", u"Software\\Taken", true);
    EXPECT_TRUE(reg.KeyExists(u"Software\\From")) << "onto an existing key: nothing happens";

    reg.MoveKey(u"Software\\From", u"Software\\To", true);
    EXPECT_FALSE(reg.KeyExists(u"Software\\From"));
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\To"));
    EXPECT_EQ(reg.ReadString(u""), u"default");
    EXPECT_EQ(reg.ReadString(u"Text"), u"t");
    EXPECT_EQ(reg.ReadInteger(u"Num"), 3);
    // Starts at a value other than REG_NONE, so the check proves that the query filled it in.
    DWORD type = 99;
    RegQueryValueEx(reg.CurrentKey(), u"Quad", nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(type, REG_NONE) << "types without a class name arrive untyped";
    // Only the type is lost in the move. The eight bytes arrive unchanged, 77 being 4D hex with
    // the lowest byte first.
    EXPECT_EQ(reg.GetDataAsString(u"Quad"), u"hex:4D,00,00,00,00,00,00,00");
    EXPECT_TRUE(reg.HasSubKeys());
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"Child\\Grandchild"));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\To\\Child\\Grandchild");
    EXPECT_EQ(reg.ReadString(u"Leaf"), u"l");
}

// Moving a key into its own tree would copy it into itself without end; a move that cannot
// create its destination raises and keeps no handle open (the leak checker sees it).
TEST_F(RegistryClass, MoveKeyRefusesItsOwnTreeAndFailsCleanly)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Loop", true));
    reg.WriteString(u"v", u"1");
    reg.CloseKey();
    // The destination differs in case from the source, so the test for a key's own tree has to
    // compare folded names.
    reg.MoveKey(u"Software\\Loop", u"Software\\loop\\Inner", true);
    EXPECT_TRUE(reg.KeyExists(u"Software\\Loop"));
    EXPECT_FALSE(reg.KeyExists(u"Software\\Loop\\Inner"));
    ASSERT_TRUE(reg.OpenKey(u"Software", false));
    // Here the source is relative to the open key and the destination starts at the root; both
    // must be brought to full paths before they can be compared.
    reg.MoveKey(u"Loop", u"\\Software\\Loop\\Inner", false);
    EXPECT_FALSE(reg.KeyExists(u"Loop\\Inner"));
    // Paths have to be compared by whole key names: LOOPED is not below LOOP, though a plain text
    // prefix test would say so.
    reg.MoveKey(u"Loop", u"Looped", true) ; // a sibling whose name begins alike is fine
    EXPECT_TRUE(reg.KeyExists(u"Looped"));
    reg.CloseKey();

    RegSetMachineHiveWritable(true);
    {
        TRegistry installer;
        installer.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(installer.OpenKey(u"SOFTWARE\\Vexa", true));
        installer.WriteString(u"v", u"1");
    }
    RegSetMachineHiveWritable(false);
    // Read rights are enough to reach the source, so the move gets as far as creating its
    // destination and fails there.
    TRegistry machine(KEY_READ);
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(Message([&] { machine.MoveKey(u"SOFTWARE\\Vexa", u"SOFTWARE\\Moved", false); }),
              "Failed to create key SOFTWARE\\Moved");
    EXPECT_EQ(machine.CurrentKey(), nullptr);
}

TEST_F(RegistryClass, HiveFilesAreNotAvailable)
{
    TRegistry reg;
    EXPECT_FALSE(reg.RegistryConnect(u"\\\\other"));
    EXPECT_FALSE(reg.SaveKey(u"Software", u"/tmp/x"));
    EXPECT_FALSE(reg.LoadKey(u"Software", u"/tmp/x"));
    // A missing key gives an empty text here instead of an exception.
    EXPECT_EQ(reg.RedReadBinaryData(HKEY_CURRENT_USER, u"Nothing", u"v"), u"");
}

// A crafted hive: a chain of 50,000 keys below "Software\\Deep", written into the database itself.
TEST_F(RegistryClass, DeepKeyChainsAreWalkedWithoutExhaustingTheStack)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.CreateKey(u"Software\\Deep"));
        ASSERT_TRUE(reg.CreateKey(u"Software\\Deep\\Shallow\\Leaf"));
        ASSERT_TRUE(reg.CreateKey(u"Software\\Shallow\\A\\B"));
    }
    // The script changes the database from another process, so the hives are closed first; the
    // block above has already ended the object that used them.
    RegCloseHives();
    const fs::path script = dir / "deepen.py";
    // The temporary stream is destroyed at the end of this statement, which closes the script
    // before python3 runs it. Each inserted row becomes the parent of the next, giving one chain
    // instead of 50,000 siblings.
    std::ofstream(script) << "import sqlite3, sys\n"
                             "db = sqlite3.connect(sys.argv[1])\n"
                             "(parent,) = db.execute(\"SELECT k.id FROM keys k JOIN keys p ON k.parent = p.id "
                             "WHERE k.folded = 'DEEP' AND p.folded = 'SOFTWARE'\").fetchone()\n"
                             "for i in range(50000):\n"
                             "    parent = db.execute('INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)',"
                             " (parent, 'k', 'K')).lastrowid\n"
                             "db.commit()\n";
    const std::string command =
        "python3 '" + script.string() + "' '" + (dir / "user" / "HKEY_CURRENT_USER.db").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    TRegistry reg;
    reg.MoveKey(u"Software\\Deep", u"Software\\Moved", true);
    EXPECT_TRUE(reg.KeyExists(u"Software\\Deep")) << "a tree not copied whole keeps its source";
    // Reaching the depth limit in one branch must not stop the copying of its siblings.
    EXPECT_TRUE(reg.KeyExists(u"Software\\Moved\\Shallow\\Leaf"));
    EXPECT_TRUE(reg.KeyExists(u"Software\\Moved\\k\\k\\k"));
    EXPECT_FALSE(reg.DeleteKey(u"Software\\Deep"));
    EXPECT_TRUE(reg.KeyExists(u"Software\\Deep\\k")) << "the chain stays where it is too deep";
    // A deletion that answers False has still removed the branches within the limit.
    EXPECT_FALSE(reg.KeyExists(u"Software\\Deep\\Shallow"));
    // The copy was cut at the depth limit, so deletion can reach all of it and succeeds where the
    // source could not be removed.
    EXPECT_TRUE(reg.DeleteKey(u"Software\\Moved"));
    EXPECT_FALSE(reg.KeyExists(u"Software\\Moved"));
    EXPECT_TRUE(reg.DeleteKey(u"Software\\Shallow"));
    EXPECT_FALSE(reg.KeyExists(u"Software\\Shallow"));
}
