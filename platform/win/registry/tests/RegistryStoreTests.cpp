/*
 * Runs the registry calls against real hive files in the fixture's temporary directory and checks
 * the status codes, sizes and stored data they give back. Small helpers write and read typed
 * values or create a key, so a test body reads as a sequence of registry operations. The first
 * tests stay in one process; the later ones fork children that compete for a key, get killed or
 * exit without closing their hives, and the parent then reads the result back. Children that
 * finish leave by _exit, so the removal of the shared directory stays with the parent.
 */
#include "platform/win/registry/tests/TempHives.h"
#include "platform/win/registry/Registry.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace win;
using rtl::String;

namespace {

namespace fs = std::filesystem;

// Gives these tests a suite name of their own; set-up and tear-down come from the shared fixture.
class RegistryStore : public win::testing::TempHivesTest {};

LSTATUS SetDword(HKEY key, const String& name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The size is in bytes and includes 2 for the UTF-16 terminator, so that readers can treat the
// stored data as a terminated string.
LSTATUS SetText(HKEY key, const String& name, const String& value)
{
    return RegSetValueEx(key, name, 0, REG_SZ, rtl::ByteData(value), DWORD(rtl::ByteLength(value) + 2));
}

// Uses EXPECT because gtest's fatal assertions need a function that returns void. After a failed
// query the test goes on with the value as it stands, so one missing value can be reported more
// than once.
DWORD GetDword(HKEY key, const String& name)
{
    DWORD value = 0, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    return value;
}

// Opens the key if it already exists, otherwise creates it. The caller owns the handle and has to
// close it. A failure is recorded with the path, but the test goes on.
HKEY Create(HKEY root, const String& path, REGSAM sam = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, u"", 0, sam, nullptr, &key, nullptr), ERROR_SUCCESS) << rtl::StringToUtf8(path);
    return key;
}

} // namespace

TEST_F(RegistryStore, TypedValuesAndNamesWithoutCase)
{
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Vexa\\Test", 0, u"", 0, KEY_ALL_ACCESS, nullptr, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(SetDword(key, u"Count", 7), ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, u"Zeta", u"last"), ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, u"", u"default"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"COUNT", 8), ERROR_SUCCESS) << "same value, other case";
    EXPECT_EQ(GetDword(key, u"count"), 8u);

    // Buffer sizes: a short buffer gives ERROR_MORE_DATA and the size needed.
    BYTE small[4];
    DWORD size = sizeof(small), type = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"zeta", nullptr, &type, small, &size), ERROR_MORE_DATA);
    // "last" is 4 UTF-16 units: 4 * 2 + 2 for the terminator = 10 bytes.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Values enumerate in creation order and keep their first spelling.
    std::vector<String> names;
    for (DWORD i = 0;; ++i) {
        rtl::Char name[64];
        // The count goes in as the buffer's capacity and comes out as the name's length, so it
        // must be set anew for each value.
        DWORD cch = 64;
        LSTATUS status = RegEnumValue(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        names.emplace_back(name, cch);
    }
    // Three names, not four: writing COUNT replaced the data of Count. The unnamed default value
    // is listed like the others, with an empty name.
    EXPECT_EQ(names, (std::vector<String>{u"Count", u"Zeta", u""}));

    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\vexa\\TEST", 0, u"", 0, KEY_READ, nullptr, &again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // The right is checked on the handle: the same write through key, opened with full access,
    // would succeed.
    EXPECT_EQ(SetDword(again, u"x", 1), ERROR_ACCESS_DENIED) << "opened for reading only";
    EXPECT_EQ(RegDeleteValue(key, u"ZETA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, u"zeta"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(RegistryStore, SubKeysEnumerateByNameAndDeleteOnlyWhenEmpty)
{
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Tree");
    // Created out of order on purpose, so that the name order expected below can't come from the
    // order of creation.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) RegCloseKey(Create(parent, name));
    RegCloseKey(Create(parent, u"Alpha\\Child"));
    std::vector<String> names;
    rtl::Char name[64];
    for (DWORD i = 0, cch = 64; RegEnumKeyEx(parent, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, cch = 64)
        names.emplace_back(name, cch);
    EXPECT_EQ(names, (std::vector<String>{u"Alpha", u"beta", u"gamma"}));
    DWORD subKeys = 0, maxLen = 0;
    EXPECT_EQ(RegQueryInfoKey(parent, nullptr, nullptr, nullptr, &subKeys, &maxLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Counted in characters without a terminator, the longest direct sub-keys being Alpha and
    // gamma.
    EXPECT_EQ(maxLen, 5u);

    EXPECT_EQ(RegDeleteKey(parent, u"alpha"), ERROR_ACCESS_DENIED) << "it has a sub-key";
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyEx(parent, u"ALPHA\\child", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    // The open handle doesn't prevent the deletion. It stays valid as a handle, but a write
    // through it reports the deleted key, and it still has to be closed.
    EXPECT_EQ(RegDeleteKey(parent, u"Alpha\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(child, u"x", 1), ERROR_KEY_DELETED);
    RegCloseKey(child);
    // The same call was refused above; it succeeds now that the only child is gone.
    EXPECT_EQ(RegDeleteKey(parent, u"Alpha"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(parent, u"Alpha", 0, KEY_READ, &child), ERROR_FILE_NOT_FOUND);
    RegCloseKey(parent);
}

TEST_F(RegistryStore, MachineHiveIsReadOnlyForTheProgram)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << "no file: empty";
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa", 0, u"", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_ACCESS_DENIED);

    RegSetMachineHiveWritable(true); // as an installer would
    key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa");
    SetText(key, u"Country", u"DE");
    RegCloseKey(key);
    // Written by its full redirected path, so that the 32-bit view further down has something
    // different from the plain key to find.
    key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Vexa");
    SetText(key, u"Country", u"FR");
    RegCloseKey(key);
    RegSetMachineHiveWritable(false);

    // With the hive read-only again, asking for write access already fails at the opening, before
    // any write is tried.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\vexa", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, u"Country", u"US"), ERROR_ACCESS_DENIED);
    BYTE data[16];
    DWORD size = sizeof(data);
    EXPECT_EQ(RegQueryValueEx(key, u"country", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    // The cast to a string relies on the terminator that SetText stored with the text.
    EXPECT_EQ(String(reinterpret_cast<const rtl::Char*>(data)), u"DE");
    RegCloseKey(key);

    // The 32-bit view sees the redirected sub-tree, the 64-bit view the tree itself.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa", 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    // The last query left the size of its result here, so the full capacity is put back.
    size = sizeof(data);
    EXPECT_EQ(RegQueryValueEx(key, u"Country", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(String(reinterpret_cast<const rtl::Char*>(data)), u"FR");
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexa", KEY_WOW64_64KEY, 0), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryStore, KeyRightsLimitTheOpeners)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Guarded");
    // The limit is kept with the key, not with this handle: it applies to the openings below,
    // after the handle is closed.
    ASSERT_EQ(RegSetKeyAllowedRights(key, KEY_QUERY_VALUE), ERROR_SUCCESS);
    RegCloseKey(key);
    // KEY_READ holds KEY_QUERY_VALUE and further rights. The opening is refused as a whole and not
    // cut down to the allowed part.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Guarded", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Guarded", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryStore, TwoProcessesWritingTheSameKey)
{
    // The key exists before the fork, so the children compete over values only. They open it in
    // another spelling, which must lead to the same key.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Shared"));
    constexpr int Writes = 150;
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < Writes; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\shared", 0, u"", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                // Each child writes 150 names of its own, such as w0_0 or w1_149, and both
                // overwrite Last. A comparison adds 1 for each failed write.
                failures += SetDword(key, u"w" + rtl::IntToStr(w) + u"_" + rtl::IntToStr(i), DWORD(i)) != ERROR_SUCCESS;
                failures += SetDword(key, u"Last", DWORD(w * 1000 + i)) != ERROR_SUCCESS;
                RegCloseKey(key);
            }
            // Returning from here would run the fixture's tear-down in the child and delete the
            // hives under the other processes.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in a child";
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    // 2 * 150 separate names plus the shared Last make 301; a lost update would leave fewer.
    EXPECT_EQ(values, DWORD(2 * Writes + 1));
    DWORD last = GetDword(key, u"last");
    // Either child may write last, but its final number must win: 149 from the first or 1149 from
    // the second.
    EXPECT_TRUE(last == Writes - 1 || last == 1000 + Writes - 1) << last;
    RegCloseKey(key);
}

TEST_F(RegistryStore, ProcessKilledInMidWriteLeavesTheLastCompleteWrite)
{
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Crash"));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With the read end closed here, the parent holds the only one.
        close(pipeFds[0]);
        HKEY key = nullptr;
        RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Crash", 0, KEY_ALL_ACCESS, &key);
        // At 256 KB the value is larger than SQLite's largest page of 64 KB, so a write spans
        // several pages and can be interrupted between them.
        std::vector<BYTE> blob(256 * 1024);
        for (uint32_t i = 1;; ++i) {
            // The low byte of the counter fills the blob and the first byte holds the high one.
            // For i = 300 that is 1 followed by 44s, read back below as 1 * 256 + 44 = 300.
            std::fill(blob.begin(), blob.end(), BYTE(i));
            blob[0] = BYTE(i >> 8);
            if (RegSetValueEx(key, u"Blob", 0, REG_BINARY, blob.data(), DWORD(blob.size())) == ERROR_SUCCESS)
                if (write(pipeFds[1], &i, sizeof(i)) != sizeof(i)) _exit(1);
        }
    }
    // The parent must give up its write end, or the read loop after the kill would never see the
    // end of the pipe.
    close(pipeFds[1]);
    uint32_t reported = 0, got = 0;
    while (reported < 20 && read(pipeFds[0], &got, sizeof(got)) == sizeof(got)) reported = got;
    // The child goes on writing until the signal lands, so the pipe is drained once it has been
    // reaped, to learn the last number it reported.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(pipeFds[0], &got, sizeof(got)) == sizeof(got)) reported = got;
    close(pipeFds[0]);

    // Drops the hives this process opened before the fork, so that the file is opened afresh for
    // the check and for the registry calls after it.
    RegCloseHives();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "user/HKEY_CURRENT_USER.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Crash", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<BYTE> blob(256 * 1024);
    DWORD size = DWORD(blob.size());
    ASSERT_EQ(RegQueryValueEx(key, u"Blob", nullptr, nullptr, blob.data(), &size), ERROR_SUCCESS);
    ASSERT_EQ(size, blob.size());
    const uint32_t found = uint32_t(blob[0]) << 8 | blob[1];
    // One more than reported is right too: the kill may fall after the value was committed but
    // before its number went into the pipe.
    EXPECT_TRUE(found == reported || found == reported + 1) << found << " after " << reported;
    // Starts at the second byte, as the first holds the counter's high part.
    EXPECT_TRUE(std::all_of(blob.begin() + 1, blob.end(), [&](BYTE b) { return b == blob[1]; })) << "a torn value";
    RegCloseKey(key);
}

// The program ends by _exit, after closing its hives, or is killed: either way the write-ahead log
// of the user's hive stays small over many runs, and every value survives.
TEST_F(RegistryStore, LogStaysSmallOverManyRuns)
{
    struct Case {
        const char* name;
        bool closeFirst;
        uintmax_t maxLog;
    };
    for (const Case& c : {Case{"killed", false, 320 * 1024}, Case{"closed", true, 0}}) {
        SCOPED_TRACE(c.name);
        const String keyPath = u"Software\\Runs\\" + rtl::Utf8ToString(c.name);
        RegCloseKey(Create(HKEY_CURRENT_USER, keyPath));
        // The parent must hold no connection during the runs: SQLite removes the log only when the
        // last connection closes, so an open one here would keep it alive in the "closed" case.
        RegCloseHives();
        constexpr int Runs = 300;
        for (int run = 0; run < Runs; ++run) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                HKEY key = nullptr;
                if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) _exit(1);
                // Each run adds one value and overwrites another, so both growth and replacement
                // pass through the log.
                const bool ok = SetDword(key, u"Run" + rtl::IntToStr(run), DWORD(run)) == ERROR_SUCCESS &&
                                SetText(key, u"Last", u"run " + rtl::IntToStr(run)) == ERROR_SUCCESS;
                if (c.closeFirst) RegCloseHives();
                // _exit runs no destructors or exit handlers, so without the call above the hives
                // are left just as a kill would leave them.
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
        }
        const fs::path wal = dir / "user/HKEY_CURRENT_USER.db-wal";
        if (c.closeFirst) {
            EXPECT_FALSE(fs::exists(wal)) << "the last close folds the log back and removes it";
        } else {
            // Guards the size check: without a log file, the "killed" case would prove nothing.
            ASSERT_TRUE(fs::exists(wal)) << "the killed runs were meant to leave their log behind";
            EXPECT_LT(fs::file_size(wal), c.maxLog) << "the log grows with every run";
        }

        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
        // Reads every run's value, in another case than it was written, so folding back the log
        // may not have dropped any.
        for (int run = 0; run < Runs; ++run) EXPECT_EQ(GetDword(key, u"run" + rtl::IntToStr(run)), DWORD(run));
        char16_t text[32] = {};
        DWORD size = sizeof(text);
        ASSERT_EQ(RegQueryValueEx(key, u"Last", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
        EXPECT_EQ(String(text), u"run " + rtl::IntToStr(Runs - 1));
        RegCloseKey(key);
    }
}
