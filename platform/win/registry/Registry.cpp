/*
 * Keeps a tree of keys and typed values in SQLite databases, one per hive, and answers the
 * registry calls from it. Resolve turns a handle into a hive, a row id and a path; GetHive finds
 * or opens that hive's connection, and the work then runs in one transaction under the hive's
 * mutex. Opening and creating go through OpenOrCreate, while reads, writes, enumerations and
 * deletions are bodies handed to OnKey. Handles hold no connection, so a hive can be closed and
 * opened again beneath them. A body that returns an error has its changes rolled back.
 */
#include "platform/win/registry/Registry.h"

#include "platform/rtl/SysUtils.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace win {

using rtl::String;
using rtl::StringView;

namespace {

enum class HiveKind { User, Machine };

// Row 1 is inserted by Schema with parent 0 and an empty name; path walks start from it and
// DeleteLeaf refuses to remove it.
constexpr int64_t RootId = 1;
constexpr int BusyTimeoutMs = 10000;
// The comparison in OpenHive is strict: a log of exactly 262144 bytes is left as it is, one byte
// more gets it folded back.
constexpr off_t MaxLogBytes = 256 * 1024;
// Both view bits at once (0x0100 and 0x0200). They choose a sub-tree and are not rights, so they
// must be masked out before rights are compared.
constexpr REGSAM ViewBits = KEY_WOW64_RES;

struct Hive {
    std::string path;
    sqlite3* db = nullptr; // null: an empty hive (a machine hive without its file)
    // The process that opened the connection. GetHive and the destructor compare it with getpid()
    // to recognise a connection inherited across a fork.
    pid_t pid = 0;
    // The mode the hive was opened in; when it no longer agrees with g_machineWritable, GetHive
    // opens the hive anew.
    bool readOnly = false;
    // Held for the whole transaction of a call: the threads share one connection, and a connection
    // can have only one transaction open at a time.
    std::recursive_mutex mutex;

    Hive() = default;
    // A copy would share the connection and close it a second time.
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;
    // The process's own connection closes with it (also at the process's end); one inherited
    // across a fork is the parent's and is never handed here (see GetHive).
    ~Hive()
    {
        if (db && pid == getpid()) sqlite3_close(db);
    }
};

} // namespace
} // namespace win

// A handle: the key's row in its hive, the rights it was opened with and its path from the root.
struct win::RegKeyObject {
    // The kind rather than a pointer to the Hive, because GetHive may replace the Hive object
    // between two calls on the same handle.
    HiveKind hive;
    // Row id in the keys table, or -1 for a key that BaseId must look up by its path on each call
    // (HKEY_CLASSES_ROOT).
    int64_t id;
    // As the opener asked for it, view bits included; Rights strips those before a check.
    REGSAM access;
    // Names from the hive's root down, including an inserted "Wow6432Node". ViewPath needs them to
    // tell whether the key lies at or below SOFTWARE.
    std::vector<String> path;
};

namespace win {
namespace {

// Guards the map and g_machineWritable. GetHive also opens databases while holding it, so two
// threads cannot open the same hive twice.
std::mutex g_hivesMutex;
std::map<HiveKind, std::unique_ptr<Hive>> g_hives;
bool g_machineWritable = false;

// An unset variable and an empty one give the same empty string, so both lead to the caller's
// default.
String Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? rtl::Utf8ToString(value) : String();
}

// Reads the environment afresh each time, which is how GetHive notices a changed folder. With only
// HOME=/home/u set, the user hive is /home/u/.local/share/Vexa/registry/HKEY_CURRENT_USER.db.
String HivePath(HiveKind kind)
{
    if (kind == HiveKind::User) {
        String dir = Env("TSL_REGISTRY_DIR");
        if (dir.empty()) {
            String data = Env("XDG_DATA_HOME");
            if (data.empty()) data = rtl::PathCombine(Env("HOME"), u".local/share");
            dir = rtl::PathCombine(data, u"Vexa/registry");
        }
        return rtl::PathCombine(dir, u"HKEY_CURRENT_USER.db");
    }
    String dir = Env("TSL_REGISTRY_MACHINE_DIR");
    if (dir.empty()) dir = u"/var/lib/vexa/registry";
    return rtl::PathCombine(dir, u"HKEY_LOCAL_MACHINE.db");
}

bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs at each writable open, so every statement must do no harm when repeated. The UNIQUE pairs
// keep names that differ only in case from existing twice under one key, and RegSetValueEx's ON
// CONFLICT relies on the one in vals. The default of allowed, 983103, is 0xF003F, the same as
// KEY_ALL_ACCESS.
const char* const Schema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
    " class TEXT NOT NULL DEFAULT '', allowed INTEGER NOT NULL DEFAULT 983103, last_write INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, folded));"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(1, 0, '', '');";

// Opens (or creates) the database of a hive; a hive that cannot be opened stays empty.
void OpenHive(Hive& hive, HiveKind kind)
{
    hive.path = rtl::ToSysPath(HivePath(kind));
    hive.pid = getpid();
    hive.readOnly = kind == HiveKind::Machine && !g_machineWritable;
    // A read-only open never creates the folder, the file or the tables; a missing file leaves db
    // null, which callers treat as an empty hive.
    if (hive.readOnly) {
        struct stat st {};
        if (stat(hive.path.c_str(), &st) != 0) return;
        if (sqlite3_open_v2(hive.path.c_str(), &hive.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a connection even when the open fails, and it has to be
            // closed all the same.
            sqlite3_close(hive.db);
            hive.db = nullptr;
            return;
        }
        sqlite3_busy_timeout(hive.db, BusyTimeoutMs);
        return;
    }
    String folder = rtl::ExtractFileDir(rtl::Utf8ToString(hive.path));
    if (!rtl::DirectoryExists(folder)) {
        rtl::ForceDirectories(folder);
        // Only a folder made here gets its mode set; an existing one keeps its own. The user's
        // hive is private to the user, the machine's can be read by everyone.
        chmod(rtl::ToSysPath(folder).c_str(), kind == HiveKind::User ? 0700 : 0755);
    }
    if (sqlite3_open_v2(hive.path.c_str(), &hive.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(hive.db);
        hive.db = nullptr;
        return;
    }
    sqlite3_busy_timeout(hive.db, BusyTimeoutMs);
    // The per-user hive is shared by the user's processes: WAL lets readers go on during a write.
    // The machine hive keeps a plain journal so that read-only openers need no side files.
    Exec(hive.db, kind == HiveKind::User ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(hive.db, "PRAGMA journal_size_limit=65536");
    // In WAL mode this syncs at checkpoints instead of at each commit: a power failure may lose
    // the latest commits but does not damage the database.
    Exec(hive.db, "PRAGMA synchronous=NORMAL");
    // IMMEDIATE takes the write lock before the tables are looked at, so processes that start
    // together set up the store one after the other. If a step fails, the hive stays empty instead
    // of half made.
    if (!Exec(hive.db, "BEGIN IMMEDIATE") || !Exec(hive.db, Schema) || !Exec(hive.db, "COMMIT")) {
        Exec(hive.db, "ROLLBACK");
        sqlite3_close(hive.db);
        hive.db = nullptr;
        return;
    }
    // A process that ends by _exit or is killed never folds the log back into the database, every
    // open reads all of the log again, and a later process cannot reuse the log's space (it does
    // not know what the ended one folded back). So once the log has grown past a bound, the open
    // folds it back and empties it; never waiting for another process here (it is done later).
    // The program's normal end closes its hives (RegCloseHives), which folds the log back too.
    struct stat log {};
    if (kind == HiveKind::User && stat((hive.path + "-wal").c_str(), &log) == 0 && log.st_size > MaxLogBytes) {
        sqlite3_busy_timeout(hive.db, 0);
        Exec(hive.db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_busy_timeout(hive.db, BusyTimeoutMs);
    }
}

// The hive's current database, opened again when the environment names another file or the
// process was forked (a connection must never cross a fork).
Hive& GetHive(HiveKind kind)
{
    std::lock_guard<std::mutex> guard(g_hivesMutex);
    // The first use of a kind creates a null slot here, which passes both checks below and gets a
    // new Hive.
    auto& slot = g_hives[kind];
    const std::string path = rtl::ToSysPath(HivePath(kind));
    const bool readOnly = kind == HiveKind::Machine && !g_machineWritable;
    // A hive without a database is kept as well: a machine file that appears later is seen only
    // after RegCloseHives or a change of path, mode or process.
    if (slot && slot->pid == getpid() && slot->path == path && slot->readOnly == readOnly) return *slot;
    if (slot && slot->pid == getpid()) {
        slot.reset(); // closes its connection
    } else if (slot) {
        (void)slot.release(); // inherited across fork: leave the parent's connection alone
    }
    slot = std::make_unique<Hive>();
    OpenHive(*slot, kind);
    return *slot;
}

// A prepared statement with bound parameters.
class Stmt {
public:
    // A failed prepare leaves a null statement. SQLite's bind calls only return an error for it
    // and Step gives SQLITE_ERROR, so callers can chain the binds and check the result of Step
    // alone.
    Stmt(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    // Finalizing null does nothing. A statement must be gone before its connection closes, since
    // sqlite3_close refuses while one is left.
    ~Stmt() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_stmt != nullptr; }
    // Each Bind fills the next parameter, counting from 1, so the order of the calls must follow
    // ?1, ?2 and so on in the SQL.
    Stmt& Bind(int64_t v)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, v);
        return *this;
    }
    Stmt& Bind(const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy; callers pass temporaries such as
        // Folded(name) that are gone before Step runs.
        sqlite3_bind_text(m_stmt, ++m_index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(const void* data, size_t size)
    {
        // A null pointer would bind SQL NULL, which the NOT NULL data column rejects; the "" with
        // size 0 stores an empty blob instead.
        sqlite3_bind_blob(m_stmt, ++m_index, size ? data : "", int(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    // Columns may be read only after Step has returned SQLITE_ROW.
    int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    String Text(int col)
    {
        // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
        // A NULL column becomes an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? rtl::Utf8ToString(std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, col)))) : String();
    }
    rtl::Bytes Blob(int col)
    {
        // For an empty blob SQLite gives a null pointer and a count of 0, which makes an empty
        // range.
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, col));
        return rtl::Bytes(p, p + sqlite3_column_bytes(m_stmt, col));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
};

// One transaction; rolled back unless committed.
class Transaction {
public:
    // A writer takes the write lock at the start, so waiting for another process happens here and
    // not halfway through the changes. A reader's plain BEGIN lets its statements all see the same
    // state of the database.
    Transaction(sqlite3* db, bool write) : m_db(db)
    {
        m_open = Exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        // Reads end this way too; they have changed nothing, so rolling back loses nothing.
        if (m_open) Exec(m_db, "ROLLBACK");
    }
    bool ok() const { return m_open; }
    bool Commit()
    {
        if (!m_open) return false;
        m_open = false;
        return Exec(m_db, "COMMIT");
    }

private:
    sqlite3* m_db;
    bool m_open;
};

// The form in which names are compared: "Run" and "RUN" give the same text. It is stored in the
// folded columns, so changing the folding would make existing rows impossible to find.
std::string Folded(StringView name) { return rtl::StringToUtf8(rtl::AnsiUpperCase(name)); }

// FILETIME counts steps of 100 nanoseconds from 1601, and one millisecond is 10000 of them; the
// constant is the distance from 1601 to 1970. One second after the start of 1970 gives
// 116444736010000000.
int64_t NowFileTime()
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms * 10000 + 116444736000000000LL;
}

// Splits the value into its lower and upper 32 bits: 0x100000002 becomes low 2 and high 1.
FILETIME ToFileTime(int64_t value)
{
    return FILETIME{DWORD(uint64_t(value)), DWORD(uint64_t(value) >> 32)};
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter, and an
// empty path gives no parts, which means the key itself.
std::vector<String> SplitPath(StringView path)
{
    std::vector<String> parts;
    for (String& part : rtl::SplitString(path, u"\\"))
        if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// A resolved handle: the predefined keys become objects of their own for the call.
struct Resolved {
    RegKeyObject key{};
    bool valid = false;
};

// The predefined handles are fixed numbers, not addresses, so they must be compared before
// anything is dereferenced. Null and HKEY_USERS come back with valid false. KEY_ALL_ACCESS on the
// predefined keys does not open the machine hive for writing: CanWrite is checked separately.
Resolved Resolve(HKEY hKey)
{
    Resolved r;
    if (hKey == HKEY_CURRENT_USER) {
        r.key = {HiveKind::User, RootId, KEY_ALL_ACCESS, {}};
    } else if (hKey == HKEY_LOCAL_MACHINE) {
        r.key = {HiveKind::Machine, RootId, KEY_ALL_ACCESS, {}};
    } else if (hKey == HKEY_CLASSES_ROOT) {
        // The id is -1 because "SOFTWARE\Classes" is an ordinary key whose row may be absent or
        // have any id.
        r.key = {HiveKind::Machine, -1, KEY_ALL_ACCESS, {u"SOFTWARE", u"Classes"}};
    } else if (hKey && hKey != HKEY_USERS) {
        // Any other value is taken as a pointer, so it must come from OpenOrCreate and not have
        // been closed yet.
        r.key = *hKey;
    } else {
        return r;
    }
    r.valid = true;
    return r;
}

// At most one row can match, because (parent, folded) is unique.
std::optional<int64_t> ChildId(sqlite3* db, int64_t parent, const String& name)
{
    Stmt q(db, "SELECT id FROM keys WHERE parent=?1 AND folded=?2");
    if (q.Bind(parent).Bind(Folded(name)).Step() != SQLITE_ROW) return std::nullopt;
    return q.Int(0);
}

bool KeyAlive(sqlite3* db, int64_t id)
{
    Stmt q(db, "SELECT 1 FROM keys WHERE id=?1");
    return q.Bind(id).Step() == SQLITE_ROW;
}

// The id of the base key of a call (HKEY_CLASSES_ROOT is found by its path); nullopt when the
// key no longer exists.
std::optional<int64_t> BaseId(sqlite3* db, const RegKeyObject& key)
{
    // An ordinary handle only needs its row to exist still. For -1 the walk looks up SOFTWARE
    // under row 1 and then Classes under the row found; callers report a gap as
    // ERROR_FILE_NOT_FOUND instead of ERROR_KEY_DELETED.
    if (key.id != -1) return KeyAlive(db, key.id) ? std::optional<int64_t>(key.id) : std::nullopt;
    int64_t id = RootId;
    for (const String& part : key.path) {
        auto child = ChildId(db, id, part);
        if (!child) return std::nullopt;
        id = *child;
    }
    return id;
}

// The sub-key path of a call, with the 32-bit view's redirection under the machine's SOFTWARE.
std::vector<String> ViewPath(const RegKeyObject& base, StringView subKey, REGSAM view)
{
    std::vector<String> parts = SplitPath(subKey);
    // A handle two or more levels deep already has its place inside or outside the 32-bit sub-tree
    // in its path, so nothing is inserted below it. HKEY_CLASSES_ROOT is not redirected either.
    if (base.hive != HiveKind::Machine || !(view & KEY_WOW64_32KEY) || base.id == -1 || base.path.size() > 1) return parts;
    std::vector<String> full = base.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty() || !rtl::AnsiSameText(full[0], u"SOFTWARE")) return parts;
    // The caller has named the sub-tree already; inserting it again would double it.
    if (full.size() >= 2 && rtl::AnsiSameText(full[1], u"Wow6432Node")) return parts;
    // From the root, "SOFTWARE\App" has position 1 and becomes "SOFTWARE\Wow6432Node\App". From a
    // handle on SOFTWARE, "App" has position 0 and becomes "Wow6432Node\App".
    const size_t at = 1 - base.path.size(); // where "Wow6432Node" goes in `parts`
    parts.insert(parts.begin() + ptrdiff_t(at), u"Wow6432Node");
    return parts;
}

// For example 0x20219, KEY_READ with the 32-bit view, becomes 0x20019.
REGSAM Rights(REGSAM sam) { return sam & ~ViewBits; }

bool CanWrite(const Hive& hive) { return hive.db && !hive.readOnly; }

// Opens or creates the key; the heart of RegOpenKeyEx and RegCreateKeyEx.
LSTATUS OpenOrCreate(HKEY hKey, StringView subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved base = Resolve(hKey);
    if (!base.valid) return ERROR_INVALID_HANDLE;
    Hive& hive = GetHive(base.key.hive);
    std::lock_guard<std::recursive_mutex> guard(hive.mutex);
    if (!hive.db) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // Creating in a hive that cannot be written still begins a read, because the key may exist
    // already and then only needs opening.
    Transaction tx(hive.db, create && CanWrite(hive));
    if (!tx.ok()) return ERROR_BADDB;
    auto baseId = BaseId(hive.db, base.key);
    if (!baseId) return base.key.id == -1 ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;

    std::vector<String> parts = ViewPath(base.key, subKey, sam);
    std::vector<String> path = base.key.path;
    int64_t id = *baseId;
    bool created = false;
    for (const String& part : parts) {
        // Recorded for found and created parts alike, so that the new handle carries its whole
        // path.
        path.push_back(part);
        if (auto child = ChildId(hive.db, id, part)) {
            id = *child;
            continue;
        }
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (!CanWrite(hive)) return ERROR_ACCESS_DENIED;
        Stmt insert(hive.db, "INSERT INTO keys(parent, name, folded, last_write) VALUES(?1, ?2, ?3, ?4)");
        if (insert.Bind(id).Bind(rtl::StringToUtf8(part)).Bind(Folded(part)).Bind(NowFileTime()).Step() != SQLITE_DONE)
            return ERROR_CANTWRITE;
        // This is our own row: hive.mutex keeps other threads from inserting on the shared
        // connection in between.
        id = sqlite3_last_insert_rowid(hive.db);
        created = true;
    }
    Stmt rights(hive.db, "SELECT allowed FROM keys WHERE id=?1");
    REGSAM allowed = rights.Bind(id).Step() == SQLITE_ROW ? REGSAM(rights.Int(0)) : KEY_ALL_ACCESS;
    // KEY_READ is the most a read-only hive grants. Asking for KEY_ALL_ACCESS leaves 0xD0026
    // outside it and is refused, not silently reduced.
    if (hive.readOnly) allowed &= KEY_READ;
    // Returning from here, or from a failed insert, rolls back the keys created along the path as
    // well.
    if (Rights(sam) & ~allowed) return ERROR_ACCESS_DENIED;
    if (created && !tx.Commit()) return ERROR_CANTWRITE;
    *result = new RegKeyObject{base.key.hive, id, sam, std::move(path)};
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Runs `body` on the key of a handle inside a transaction of the hive; checks the rights the
// call needs and that the key still exists.
template<class Body> LSTATUS OnKey(HKEY hKey, REGSAM needed, bool write, Body body)
{
    Resolved base = Resolve(hKey);
    if (!base.valid) return ERROR_INVALID_HANDLE;
    Hive& hive = GetHive(base.key.hive);
    std::lock_guard<std::recursive_mutex> guard(hive.mutex);
    if (!hive.db) return write ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (write && !CanWrite(hive)) return ERROR_ACCESS_DENIED;
    // Every needed right must be there, not just one of them; a needed of 0 lets any handle
    // through.
    if ((Rights(base.key.access) & needed) != needed) return ERROR_ACCESS_DENIED;
    Transaction tx(hive.db, write);
    if (!tx.ok()) return ERROR_BADDB;
    auto id = BaseId(hive.db, base.key);
    if (!id) return base.key.id == -1 ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    LSTATUS status = body(hive.db, *id);
    // The body has returned, so its statements are finalized before the commit. Any status other
    // than success, ERROR_MORE_DATA included, skips the commit.
    if (status == ERROR_SUCCESS && write && !tx.Commit()) return ERROR_CANTWRITE;
    return status;
}

void Touch(sqlite3* db, int64_t id)
{
    Stmt q(db, "UPDATE keys SET last_write=?1 WHERE id=?2");
    q.Bind(NowFileTime()).Bind(id).Step();
}

// On input the count includes room for the terminating zero; on success it comes back without it,
// on ERROR_MORE_DATA with it. "Run" with a count of 3 gives back 4 and the error; with 4 it is
// copied and gives back 3. A null buffer counts as too small.
LSTATUS CopyName(const String& name, rtl::Char* buffer, DWORD* cch)
{
    if (!cch) return ERROR_INVALID_PARAMETER;
    if (!buffer || *cch < name.size() + 1) {
        *cch = DWORD(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(rtl::Char));
    buffer[name.size()] = 0;
    *cch = DWORD(name.size());
    return ERROR_SUCCESS;
}

// Unlike CopyName, a null buffer is a success that reports the size. Ten bytes of data with room
// for four set the count to 10 and copy nothing. Without a count, only a call without a buffer is
// accepted.
LSTATUS CopyData(const rtl::Bytes& data, BYTE* buffer, DWORD* cb)
{
    if (!cb) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD size = DWORD(data.size());
    if (!buffer) {
        *cb = size;
        return ERROR_SUCCESS;
    }
    if (*cb < size) {
        *cb = size;
        return ERROR_MORE_DATA;
    }
    // Empty data may have a null pointer, which memcpy must not be given.
    if (size) std::memcpy(buffer, data.data(), size);
    *cb = size;
    return ERROR_SUCCESS;
}

// Deletes a key that has no sub-keys, with its values.
LSTATUS DeleteLeaf(sqlite3* db, int64_t id)
{
    if (id == RootId) return ERROR_ACCESS_DENIED;
    Stmt children(db, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
    if (children.Bind(id).Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    // The tables are not tied by a foreign key, so the values have to be deleted explicitly or
    // their rows would stay behind. Both deletions belong to the caller's transaction.
    Stmt values(db, "DELETE FROM vals WHERE key=?1");
    Stmt key(db, "DELETE FROM keys WHERE id=?1");
    if (values.Bind(id).Step() != SQLITE_DONE || key.Bind(id).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

LSTATUS DeleteKeyInView(HKEY hKey, StringView subKey, REGSAM view)
{
    Resolved base = Resolve(hKey);
    if (!base.valid) return ERROR_INVALID_HANDLE;
    std::vector<String> parts = ViewPath(base.key, subKey, view);
    // No right of the handle is asked for; what decides is DELETE_RIGHT in the allowed rights of
    // the key being deleted. An empty sub-key path makes that the handle's own key.
    return OnKey(hKey, 0, true, [&](sqlite3* db, int64_t id) -> LSTATUS {
        for (const String& part : parts) {
            auto child = ChildId(db, id, part);
            if (!child) return ERROR_FILE_NOT_FOUND;
            id = *child;
        }
        Stmt rights(db, "SELECT allowed FROM keys WHERE id=?1");
        if (rights.Bind(id).Step() == SQLITE_ROW && !(REGSAM(rights.Int(0)) & DELETE_RIGHT)) return ERROR_ACCESS_DENIED;
        return DeleteLeaf(db, id);
    });
}

} // namespace

LSTATUS RegOpenKeyEx(HKEY hKey, StringView lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult)
{
    return OpenOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LSTATUS RegCreateKeyEx(HKEY hKey, StringView lpSubKey, DWORD, StringView, DWORD, REGSAM samDesired, void*, HKEY* phkResult,
                       DWORD* lpdwDisposition)
{
    return OpenOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LSTATUS RegCloseKey(HKEY hKey)
{
    Resolved r = Resolve(hKey);
    if (!r.valid) return ERROR_INVALID_HANDLE;
    // The predefined handles were never allocated, so closing them does nothing and they stay
    // usable.
    if (hKey != HKEY_CURRENT_USER && hKey != HKEY_LOCAL_MACHINE && hKey != HKEY_CLASSES_ROOT) delete hKey;
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY hKey)
{
    // Every call commits its own transaction: there is nothing left to flush.
    return Resolve(hKey).valid ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueEx(HKEY hKey, StringView lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    return OnKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LSTATUS {
        Stmt q(db, "SELECT type, data FROM vals WHERE key=?1 AND folded=?2");
        if (q.Bind(id).Bind(Folded(lpValueName)).Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
        // Set before the data is copied, so the caller learns the type even when its buffer is too
        // small.
        if (lpType) *lpType = DWORD(q.Int(0));
        return CopyData(q.Blob(1), lpData, lpcbData);
    });
}

LSTATUS RegSetValueEx(HKEY hKey, StringView lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    // Null data with a size of 0 is accepted and stores an empty value.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return OnKey(hKey, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LSTATUS {
        // An update keeps the value's place in the enumeration order.
        Stmt q(db, "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
        // On a conflict only type and data change, so the value keeps the spelling it was first
        // created with.
        q.Bind(id).Bind(rtl::StringToUtf8(lpValueName)).Bind(Folded(lpValueName)).Bind(int64_t(dwType)).BindBlob(lpData, cbData);
        if (q.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        Touch(db, id);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY hKey, StringView lpValueName)
{
    return OnKey(hKey, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LSTATUS {
        Stmt q(db, "DELETE FROM vals WHERE key=?1 AND folded=?2");
        if (q.Bind(id).Bind(Folded(lpValueName)).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        // Deleting nothing also ends in SQLITE_DONE, so the row count tells whether the value
        // existed. It must be read before Touch, whose UPDATE replaces it.
        if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
        Touch(db, id);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKey(HKEY hKey, StringView lpSubKey)
{
    return DeleteKeyInView(hKey, lpSubKey, 0);
}

LSTATUS RegDeleteKeyEx(HKEY hKey, StringView lpSubKey, REGSAM samDesired, DWORD)
{
    // Bits other than the view are dropped.
    return DeleteKeyInView(hKey, lpSubKey, samDesired & ViewBits);
}

LSTATUS RegEnumKeyEx(HKEY hKey, DWORD dwIndex, rtl::Char* lpName, DWORD* lpcchName, DWORD*, rtl::Char* lpClass, DWORD* lpcchClass,
                     FILETIME* lpftLastWriteTime)
{
    return OnKey(hKey, KEY_ENUMERATE_SUB_KEYS, false, [&](sqlite3* db, int64_t id) -> LSTATUS {
        // The index is a position in the current sorted list, not a fixed number. With a, b and c,
        // deleting index 0 moves c to index 1, so a loop that deletes as it goes should keep
        // asking for index 0 or run backwards.
        Stmt q(db, "SELECT name, class, last_write FROM keys WHERE parent=?1 ORDER BY folded LIMIT 1 OFFSET ?2");
        if (q.Bind(id).Bind(int64_t(dwIndex)).Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(q.Int(2));
        if (lpcchClass) {
            LSTATUS status = CopyName(q.Text(1), lpClass, lpcchClass);
            if (status != ERROR_SUCCESS) return status;
        }
        return CopyName(q.Text(0), lpName, lpcchName);
    });
}

LSTATUS RegEnumValue(HKEY hKey, DWORD dwIndex, rtl::Char* lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData)
{
    return OnKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LSTATUS {
        // The rowid follows creation and survives an update of the value.
        Stmt q(db, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
        if (q.Bind(id).Bind(int64_t(dwIndex)).Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        // The name goes first, and if it does not fit, type and data are left untouched. If only
        // the data does not fit, the name's count has already been replaced by its length, so the
        // caller must set it again before retrying.
        LSTATUS status = CopyName(q.Text(0), lpValueName, lpcchValueName);
        if (status != ERROR_SUCCESS) return status;
        if (lpType) *lpType = DWORD(q.Int(1));
        return CopyData(q.Blob(2), lpData, lpcbData);
    });
}

LSTATUS RegQueryInfoKey(HKEY hKey, rtl::Char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen,
                        DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                        DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime)
{
    return OnKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LSTATUS {
        // The maxima start at 0, which is what a key without sub-keys or values reports.
        DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0;
        Stmt keys(db, "SELECT name, class FROM keys WHERE parent=?1");
        keys.Bind(id);
        while (keys.Step() == SQLITE_ROW) {
            ++subKeys;
            maxSubKey = std::max(maxSubKey, DWORD(keys.Text(0).size()));
            maxClass = std::max(maxClass, DWORD(keys.Text(1).size()));
        }
        Stmt vals(db, "SELECT name, length(data) FROM vals WHERE key=?1");
        vals.Bind(id);
        while (vals.Step() == SQLITE_ROW) {
            ++values;
            maxName = std::max(maxName, DWORD(vals.Text(0).size()));
            maxData = std::max(maxData, DWORD(vals.Int(1)));
        }
        Stmt self(db, "SELECT class, last_write FROM keys WHERE id=?1");
        if (self.Bind(id).Step() != SQLITE_ROW) return ERROR_KEY_DELETED;
        if (lpcchClass) CopyName(self.Text(0), lpClass, lpcchClass);
        if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(self.Int(1));
        if (lpcSubKeys) *lpcSubKeys = subKeys;
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = maxClass;
        if (lpcValues) *lpcValues = values;
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegConnectRegistry(StringView, HKEY, HKEY* phkResult)
{
    if (phkResult) *phkResult = nullptr;
    return ERROR_CALL_NOT_IMPLEMENTED;
}
LSTATUS RegLoadKey(HKEY, StringView, StringView) { return ERROR_CALL_NOT_IMPLEMENTED; }
LSTATUS RegUnLoadKey(HKEY, StringView) { return ERROR_CALL_NOT_IMPLEMENTED; }
LSTATUS RegRestoreKey(HKEY, StringView, DWORD) { return ERROR_CALL_NOT_IMPLEMENTED; }
LSTATUS RegReplaceKey(HKEY, StringView, StringView, StringView) { return ERROR_CALL_NOT_IMPLEMENTED; }
LSTATUS RegSaveKey(HKEY, StringView, void*) { return ERROR_CALL_NOT_IMPLEMENTED; }

// Takes effect at the next call on the machine hive: GetHive sees the different mode and opens the
// database again, which on a writable open also creates a missing folder and file.
void RegSetMachineHiveWritable(bool writable)
{
    std::lock_guard<std::mutex> guard(g_hivesMutex);
    g_machineWritable = writable;
}

// The limit is stored with the key and applied by later opens and deletions; handles that are
// already open keep their rights. For a machine key the hive must have been made writable first.
LSTATUS RegSetKeyAllowedRights(HKEY hKey, REGSAM allowed)
{
    return OnKey(hKey, 0, true, [&](sqlite3* db, int64_t id) -> LSTATUS {
        Stmt q(db, "UPDATE keys SET allowed=?1 WHERE id=?2");
        return q.Bind(int64_t(allowed)).Bind(id).Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

void RegCloseHives()
{
    std::lock_guard<std::mutex> guard(g_hivesMutex);
    for (auto& [kind, hive] : g_hives) {
        if (!hive) continue;
        if (hive->pid != getpid()) (void)hive.release(); // the parent's connection: left alone
    }
    // Destroying the remaining hives closes their connections. Open handles stay allocated and
    // still have to be closed with RegCloseKey.
    g_hives.clear();
}

} // namespace win
