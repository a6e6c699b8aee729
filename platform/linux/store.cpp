// The SQLite stores of the device folder: one connection per store, process
// and device, with the tables created on first use, and the small statement
// and transaction wrappers the backend writes its queries with.
#include <malloc.h>
#include <map>
#include <vector>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

const int kBusyTimeoutMs = 30000;  // writers of other processes finish long before
const int64_t kStateRecheckMs = 20;

const char* const kRegistrySchema =
    // Names compare with SQLite's NOCASE, which folds ASCII letters only;
    // the names the device meets are ASCII.
    "CREATE TABLE IF NOT EXISTS keys (path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_values (key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (key, name));";

const char* const kStateSchema =
    "CREATE TABLE IF NOT EXISTS device (name TEXT PRIMARY KEY, value);"
    "CREATE TABLE IF NOT EXISTS windows (id INTEGER PRIMARY KEY, class_name TEXT NOT NULL, title TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS routes (host TEXT PRIMARY KEY COLLATE NOCASE, address TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS connection_events (id INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS power_events (id INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS run_at (program TEXT PRIMARY KEY, due INTEGER NOT NULL, token TEXT NOT NULL,"
    " waker_pid INTEGER NOT NULL DEFAULT 0, waker_start INTEGER NOT NULL DEFAULT 0,"
    " waker_boot TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS archive_cleared (path TEXT PRIMARY KEY, dev INTEGER NOT NULL, ino INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, size INTEGER NOT NULL);";

// One cached connection per store. A forked child must not use the
// connection of its parent: it forgets it (without closing) and opens its own.
struct CachedDb {
    sqlite3* db = nullptr;
    std::string file;
    pid_t owner = 0;
    dev_t device = 0;         // the file's identity, so that a store deleted and
    ino_t inode = 0;          // made anew under the same name is opened anew
    uint64_t generation = 0;  // backend::rootGeneration when last checked
};

void ForgetConnection(sqlite3* db, bool finalize);

// A connection this process opened is closed. One inherited from the parent
// of a fork belongs to the parent: closing it here could roll back or touch
// the parent's transaction and journal, so it is set aside, never used again.
void DropConnection(sqlite3* db, bool owned)
{
    static std::vector<sqlite3*> inherited;
    ForgetConnection(db, owned);
    if (owned)
        sqlite3_close_v2(db);
    else
        inherited.push_back(db);
}

// Why the last store could not be opened, for the device check.
std::string lastOpenError;

// Columns added to state.db since its first form: a device folder made before
// has the tables without them.
bool UpgradeState(sqlite3* db)
{
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('run_at') WHERE name = 'waker_boot'", -1, &query,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(query);
        return false;
    }
    int result = sqlite3_step(query);
    sqlite3_finalize(query);
    if (result == SQLITE_ROW)
        return true;
    return sqlite3_exec(db, "ALTER TABLE run_at ADD COLUMN waker_boot TEXT NOT NULL DEFAULT ''", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

sqlite3* Open(CachedDb& cache, const std::filesystem::path& file, const char* schema, bool durable,
              bool (*upgrade)(sqlite3*) = nullptr)
{
    pid_t self = getpid();
    if (cache.db && cache.owner == self && cache.generation == backend::rootGeneration && cache.file == file.string())
        return cache.db;
    struct stat existing;
    bool exists = stat(file.c_str(), &existing) == 0;
    if (cache.db && cache.owner == self && cache.file == file.string() && exists && existing.st_dev == cache.device &&
        existing.st_ino == cache.inode) {
        cache.generation = backend::rootGeneration;
        return cache.db;
    }
    if (cache.db)
        DropConnection(cache.db, cache.owner == self);
    cache.db = nullptr;
    sqlite3* db = nullptr;
    // A process that must not make a device anew opens only stores that are there.
    int flags = SQLITE_OPEN_READWRITE | (backend::CreatesMissingDevice() ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        lastOpenError = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The emulation's own bookkeeping (clock, archive bits, requests) needs no
    // flush to the disk at every commit; the registry keeps SQLite's default.
    // It also keeps its journal file between commits instead of making it anew.
    if (!durable)
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=PERSIST", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK || (upgrade && !upgrade(db))) {
        lastOpenError = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return nullptr;
    }
    cache.db = db;
    cache.file = file.string();
    cache.owner = self;
    cache.generation = backend::rootGeneration;
    if (stat(file.c_str(), &existing) == 0) {
        cache.device = existing.st_dev;
        cache.inode = existing.st_ino;
    }
    return db;
}

CachedDb registryCache;
CachedDb stateCache;

// The connection as this process last opened or checked it, while
// device::Root() has resolved nothing anew since: the folder is the same, so
// is the store. Spares a pass's many calls the store's path.
sqlite3* CurrentConnection(const CachedDb& cache)
{
    return cache.db && cache.generation == backend::rootGeneration && cache.owner == getpid() ? cache.db : nullptr;
}

// Prepared statements, kept per connection and query text: the program asks
// the same few queries on every pass, and preparing them costs more than
// running them. A statement in use is not lent out twice.
struct CachedStatement {
    sqlite3_stmt* statement = nullptr;
    bool inUse = false;
};
std::map<std::pair<sqlite3*, std::string>, CachedStatement> statementCache;

// The device table is read on every clock reading; its rows are kept here
// until this process writes one or a change committed by any connection
// shows in SQLite's data_version, which is asked at most every 20 ms.
struct StateValueCache {
    sqlite3* db = nullptr;
    int64_t dataVersion = -1;
    int64_t checkedMs = 0;  // when data_version was last asked (monotonic)
    std::map<std::string, std::optional<std::string>> values;
};
StateValueCache stateValueCache;

// Drops what is cached for a connection that goes away: its prepared
// statements (finalized only when this process owns them) and the state rows
// read through it, since a new connection may come at the same address.
void ForgetConnection(sqlite3* db, bool finalize)
{
    if (stateValueCache.db == db) {
        stateValueCache.db = nullptr;
        stateValueCache.values.clear();
    }
    for (auto entry = statementCache.begin(); entry != statementCache.end();) {
        if (entry->first.first == db) {
            if (finalize)
                sqlite3_finalize(entry->second.statement);
            entry = statementCache.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace

namespace backend {

sqlite3* OpenRegistry(const std::filesystem::path& root)
{
    return Open(registryCache, root / "registry.db", kRegistrySchema, true);
}

sqlite3* RegistryDb()
{
    std::filesystem::path root = device::Root();
    sqlite3* db = CurrentConnection(registryCache);
    return db ? db : OpenRegistry(root);
}

void CloseStores()
{
    for (CachedDb* cache : {&registryCache, &stateCache}) {
        if (!cache->db)
            continue;
        DropConnection(cache->db, cache->owner == getpid());
        *cache = CachedDb();
    }
}

void ReleaseIdleMemory()
{
    for (CachedDb* cache : {&registryCache, &stateCache}) {
        if (cache->db && cache->owner == getpid())
            sqlite3_db_release_memory(cache->db);
    }
    malloc_trim(0);
}

sqlite3* StateDb()
{
    std::filesystem::path root = device::Root();
    sqlite3* db = CurrentConnection(stateCache);
    return db ? db : Open(stateCache, root / "state.db", kStateSchema, false, UpgradeState);
}

std::string StoreProblem()
{
    const struct {
        const char* file;
        sqlite3* (*open)();
    } stores[] = {{"registry.db", RegistryDb}, {"state.db", StateDb}};
    for (const auto& store : stores) {
        lastOpenError.clear();
        sqlite3* db = store.open();
        if (!db)
            return std::string(store.file) + " cannot be opened (" + lastOpenError + ")";
        Statement check(db, "PRAGMA quick_check");
        if (!check.Step())
            return std::string(store.file) + " cannot be read (" + sqlite3_errmsg(db) + ")";
        if (check.Text(0) != "ok")
            return std::string(store.file) + " is damaged (" + check.Text(0) + ")";
        if (sqlite3_db_readonly(db, "main") == 1)
            return std::string(store.file) + " cannot be written";
    }
    return std::string();
}

Statement::Statement(sqlite3* db, const char* sql)
{
    if (!db)
        return;
    CachedStatement& slot = statementCache[{db, sql}];
    if (slot.statement && !slot.inUse) {
        statement_ = slot.statement;
        slot.inUse = true;
        cached_ = true;
        return;
    }
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
        statement_ = nullptr;
        return;
    }
    if (!slot.statement) {
        slot.statement = statement_;
        slot.inUse = true;
        cached_ = true;
    }
}

Statement::~Statement()
{
    if (!cached_) {
        sqlite3_finalize(statement_);
        return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    sqlite3* db = sqlite3_db_handle(statement_);
    auto slot = statementCache.find({db, std::string(sqlite3_sql(statement_))});
    if (slot != statementCache.end())
        slot->second.inUse = false;
}

Statement& Statement::Bind(int index, const std::string& text)
{
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int index, int64_t number)
{
    sqlite3_bind_int64(statement_, index, number);
    return *this;
}

Statement& Statement::BindDouble(int index, double number)
{
    sqlite3_bind_double(statement_, index, number);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t bytes)
{
    sqlite3_bind_blob(statement_, index, bytes ? data : "", static_cast<int>(bytes), SQLITE_TRANSIENT);
    return *this;
}

bool Statement::Step()
{
    if (!statement_)
        return false;
    lastResult_ = sqlite3_step(statement_);
    return lastResult_ == SQLITE_ROW;
}

bool Statement::Run()
{
    if (!statement_)
        return false;
    while (Step()) {}
    return lastResult_ == SQLITE_DONE;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::Double(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::Text(int column) const
{
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column))
                : std::string();
}

std::string Statement::Blob(int column) const
{
    const void* data = sqlite3_column_blob(statement_, column);
    return data ? std::string(static_cast<const char*>(data), sqlite3_column_bytes(statement_, column)) : std::string();
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

WriteTransaction::WriteTransaction(sqlite3* db) : db_(db)
{
    begun_ = db && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

WriteTransaction::~WriteTransaction()
{
    if (begun_ && !done_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool WriteTransaction::Commit()
{
    if (!begun_ || done_)
        return false;
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
}

namespace {

int64_t DataVersion(sqlite3* db)
{
    Statement query(db, "PRAGMA data_version");
    return query.Step() ? query.Int(0) : -1;
}

}  // namespace

std::optional<std::string> StateValue(const std::string& name)
{
    sqlite3* db = StateDb();
    StateValueCache& cache = stateValueCache;
    // A change by another process is seen within kStateRecheckMs; the clock is
    // read several times in every pass, and each look at the store takes its locks.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    int64_t nowMs = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    if (cache.db != db || nowMs - cache.checkedMs >= kStateRecheckMs || nowMs < cache.checkedMs) {
        int64_t version = DataVersion(db);
        if (cache.db != db || cache.dataVersion != version || version < 0) {
            cache.values.clear();
            cache.db = db;
            cache.dataVersion = version;
        }
        cache.checkedMs = nowMs;
    }
    auto known = cache.values.find(name);
    if (known != cache.values.end())
        return known->second;
    Statement query(db, "SELECT value FROM device WHERE name = ?");
    query.Bind(1, name);
    std::optional<std::string> value;
    if (query.Step() && !query.IsNull(0))
        value = query.Text(0);
    cache.values[name] = value;
    return value;
}

void ForgetStateValues()
{
    stateValueCache.db = nullptr;
    stateValueCache.values.clear();
}

bool SetStateValue(const std::string& name, const std::string& value)
{
    stateValueCache.values.clear();
    Statement update(StateDb(), "INSERT OR REPLACE INTO device (name, value) VALUES (?, ?)");
    return update.Bind(1, name).Bind(2, value).Run();
}

}  // namespace backend
