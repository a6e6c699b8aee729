// The device registry (HKEY_CURRENT_USER) in registry.db: the device calls
// of the tool and the Plat registry calls of the program over one store.
// Every change runs in one write transaction, so that several processes may
// change the registry at once; the reads through open keys share one read
// transaction.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

using backend::Statement;
using backend::WriteTransaction;

// Stores keys as full paths in the table keys and their values in reg_values, and reaches both
// through two sets of calls. Paths are first normalized, and StoredKey then finds the spelling
// under which the key is kept. The device calls take a path each time, while the Plat calls open
// or create a key, pass its handle to reads and writes, and close it at the end. Changes go
// through the helpers ending in In, which neither open nor commit a transaction: their callers do
// both, and a change counts only once Commit succeeds.
const uint32_t kKeyTag = 0x53424b31;

// An open key is only a remembered path; it holds no row or lock in the database. The key can
// therefore be deleted while handles to it are open, and each write looks it up again.
struct KeyHandle {
    uint32_t tag = kKeyTag;
    std::string path;  // as stored
};

// While this process holds open keys, what it reads through them comes from
// one read transaction: begun by the first look, ended when the last key
// closes or before any write (a connection holds one transaction at a time).
// A wake's settings then take the store's locks once per key rather than once
// per value. Writers of other processes wait for it as for any reader, so the
// program holds its keys only while it reads and writes them.
int openKeys = 0;                 // key handles of this process not yet closed
sqlite3* sharedReadDb = nullptr;  // the connection that began the shared read, if one did

sqlite3* SharedReadRegistry()
{
    sqlite3* db = backend::RegistryDb();
    if (db && openKeys > 0 && sqlite3_get_autocommit(db) &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        sharedReadDb = db;
    return db;
}

// Ends the shared read when this connection holds it; one opened since
// (another device folder, a forked child) never began it.
void EndSharedRead(sqlite3* db)
{
    if (db && db == sharedReadDb && !sqlite3_get_autocommit(db) &&
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sharedReadDb = nullptr;
}

// The registry, ready for a write transaction of its own.
sqlite3* WritableRegistry()
{
    sqlite3* db = backend::RegistryDb();
    EndSharedRead(db);
    return db;
}

PlatKey NewKeyHandle(const std::string& storedPath)
{
    KeyHandle* handle = new KeyHandle;
    handle->path = storedPath;
    return handle;
}

// A closed key, or an open that found none, gives its count back.
void KeyNotOpened()
{
    if (--openKeys == 0)
        EndSharedRead(backend::RegistryDb());
}

// Splits at backslashes and drops empty parts, so leading, doubled and trailing backslashes do not
// matter. An empty path, or one of backslashes alone, gives no parts.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        // Without a further backslash the part runs to the end of the path, and start then becomes
        // size + 1, which ends the loop.
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "\A\\B\" -> "A\B"; "" is the hive itself.
std::string Normalize(const std::string& path)
{
    std::string joined;
    for (const std::string& part : Components(path)) {
        if (!joined.empty())
            joined += '\\';
        joined += part;
    }
    return joined;
}

// The stored spelling of a key, nullopt when it does not exist.
std::optional<std::string> StoredKey(sqlite3* db, const std::string& normalized)
{
    // The hive has no row in keys, yet it exists at all times, even after everything was deleted.
    if (normalized.empty())
        return std::string();
    Statement query(db, "SELECT path FROM keys WHERE path = ?");
    query.Bind(1, normalized);
    if (!query.Step())
        return std::nullopt;
    return query.Text(0);
}

// Creates the key and its parents; the caller holds a write transaction.
std::optional<std::string> CreateKeyIn(sqlite3* db, const std::string& path)
{
    std::string prefix;
    for (const std::string& part : Components(path)) {
        if (!prefix.empty())
            prefix += '\\';
        prefix += part;
        // For "A\B\C" this inserts "A", "A\B" and "A\B\C" in turn. A row that is already there is
        // left alone, which is why the result is read back with StoredKey instead of returning
        // prefix.
        Statement insert(db, "INSERT OR IGNORE INTO keys (path) VALUES (?)");
        if (!insert.Bind(1, prefix).Run())
            return std::nullopt;
    }
    return StoredKey(db, prefix);
}

// Deletes the key, its subkeys and their values; the caller holds a write transaction.
bool DeleteKeyIn(sqlite3* db, const std::string& normalized)
{
    if (normalized.empty()) {
        Statement values(db, "DELETE FROM reg_values");
        Statement keys(db, "DELETE FROM keys");
        return values.Run() && keys.Run();
    }
    // A key's subkeys are the paths from "KEY\" up to, not including, "KEY]"
    // (']' is the byte after the backslash) in the NOCASE order of the
    // columns: a range that their index answers, so that a deletion costs the
    // rows it deletes rather than a scan of the whole registry.
    Statement values(db, "DELETE FROM reg_values WHERE key = ?1 OR (key >= ?1 || '\\' AND key < ?1 || ']')");
    Statement keys(db, "DELETE FROM keys WHERE path = ?1 OR (path >= ?1 || '\\' AND path < ?1 || ']')");
    return values.Bind(1, normalized).Run() && keys.Bind(1, normalized).Run();
}

// Does not check that the key exists; callers pass what StoredKey returned. Overwriting replaces
// type and data only, so the value keeps the spelling of its name from the first write.
bool SetValueIn(sqlite3* db, const std::string& storedKey, const device::RegValue& value)
{
    Statement upsert(db,
                     "INSERT INTO reg_values (key, name, type, data) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    return upsert.Bind(1, storedKey)
        .Bind(2, value.name)
        .Bind(3, static_cast<int64_t>(value.type))
        .BindBlob(4, value.data.data(), value.data.size())
        .Run();
}

std::optional<device::RegValue> ValueOf(sqlite3* db, const std::string& key, const std::string& name)
{
    Statement query(db, "SELECT name, type, data FROM reg_values WHERE key = ? AND name = ?");
    query.Bind(1, key).Bind(2, name);
    if (!query.Step())
        return std::nullopt;
    device::RegValue value;
    value.name = query.Text(0);
    value.type = static_cast<uint32_t>(query.Int(1));
    std::string data = query.Blob(2);
    value.data.assign(data.begin(), data.end());
    return value;
}

bool DeleteValueIn(sqlite3* db, const std::string& storedKey, const std::string& name)
{
    Statement remove(db, "DELETE FROM reg_values WHERE key = ? AND name = ?");
    return remove.Bind(1, storedKey).Bind(2, name).Run();
}

// An empty result does not tell a key without values from a key that does not exist.
std::vector<device::RegValue> ValuesOf(sqlite3* db, const std::string& storedKey)
{
    std::vector<device::RegValue> values;
    Statement query(db, "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY name COLLATE NOCASE");
    query.Bind(1, storedKey);
    while (query.Step()) {
        device::RegValue value;
        value.name = query.Text(0);
        value.type = static_cast<uint32_t>(query.Int(1));
        std::string data = query.Blob(2);
        value.data.assign(data.begin(), data.end());
        values.push_back(value);
    }
    return values;
}

// Keys in tree order: component by component, without regard to case.
bool KeyOrder(const std::string& a, const std::string& b)
{
    // Comparing whole strings would put "A-C" before "A\B", because "-" sorts before the
    // backslash, and so part A from its subkey. By components, "A" is compared with "A-C" and
    // comes first.
    std::vector<std::string> left = Components(a), right = Components(b);
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        int order = strcasecmp(left[i].c_str(), right[i].c_str());
        if (order != 0)
            return order < 0;
    }
    // All shared components are equal, so the shorter path, the parent, goes before its subkeys.
    return left.size() < right.size();
}

// Sets the last error itself, so callers just return on null.
KeyHandle* AsKey(PlatKey key)
{
    KeyHandle* handle = static_cast<KeyHandle*>(key);
    if (!handle || handle->tag != kKeyTag) {
        backend::SetLastError(backend::kErrorInvalidHandle);
        return nullptr;
    }
    return handle;
}

// A null name and an empty one are the same: the unnamed value of a key or, where a key path is
// expected, the hive.
std::string NameOf(const Unit* name) { return name ? device::ToUtf8(name) : std::string(); }

bool WriteValue(PlatKey key, const Unit* name, uint32_t type, const void* data, uint32_t bytes)
{
    KeyHandle* handle = AsKey(key);
    if (!handle)
        return false;
    device::RegValue value;
    value.name = NameOf(name);
    value.type = type;
    value.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    if (!transaction.Ok()) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    auto storedKey = StoredKey(db, handle->path);
    if (!storedKey) {
        backend::SetLastError(backend::kErrorFileNotFound);  // the key was deleted meanwhile
        return false;
    }
    if (!SetValueIn(db, *storedKey, value) || !transaction.Commit()) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    return true;
}

}  // namespace

namespace device {

bool RegKeyExists(const std::string& path) { return StoredKey(backend::RegistryDb(), Normalize(path)).has_value(); }

bool RegCreateKey(const std::string& path)
{
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    return transaction.Ok() && CreateKeyIn(db, Normalize(path)) && transaction.Commit();
}

bool RegDeleteKey(const std::string& path)
{
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    return transaction.Ok() && DeleteKeyIn(db, Normalize(path)) && transaction.Commit();
}

std::optional<RegValue> RegGetValue(const std::string& path, const std::string& name)
{
    return ValueOf(backend::RegistryDb(), Normalize(path), name);
}

bool RegSetValue(const std::string& path, const RegValue& value)
{
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    if (!transaction.Ok())
        return false;
    auto storedKey = StoredKey(db, Normalize(path));
    return storedKey && SetValueIn(db, *storedKey, value) && transaction.Commit();
}

bool RegDeleteValue(const std::string& path, const std::string& name)
{
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    return transaction.Ok() && DeleteValueIn(db, Normalize(path), name) && transaction.Commit();
}

std::optional<std::vector<RegKey>> RegExport(const std::string& path)
{
    sqlite3* db = backend::RegistryDb();
    std::string normalized = Normalize(path);
    auto storedKey = StoredKey(db, normalized);
    if (!storedKey)
        return std::nullopt;
    std::vector<std::string> paths;
    if (normalized.empty()) {
        if (!ValuesOf(db, "").empty())
            paths.push_back("");  // values of the hive itself
        Statement query(db, "SELECT path FROM keys");
        while (query.Step())
            paths.push_back(query.Text(0));
    } else {
        // The key and its subkeys, as DeleteKeyIn finds them.
        Statement query(db, "SELECT path FROM keys WHERE path = ?1 OR (path >= ?1 || '\\' AND path < ?1 || ']')");
        query.Bind(1, normalized);
        while (query.Step())
            paths.push_back(query.Text(0));
    }
    std::sort(paths.begin(), paths.end(), KeyOrder);
    std::vector<RegKey> keys;
    for (const std::string& keyPath : paths)
        keys.push_back(RegKey{keyPath, ValuesOf(db, keyPath)});
    return keys;
}

bool RegApply(const std::vector<RegEdit>& edits, std::string* error)
{
    sqlite3* db = WritableRegistry();
    WriteTransaction transaction(db);
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!transaction.Ok())
        return fail("the registry cannot be written");
    for (const RegEdit& edit : edits) {
        std::string key = Normalize(edit.key);
        bool done = false;
        switch (edit.kind) {
            case RegEdit::kCreateKey:
                done = CreateKeyIn(db, key).has_value();
                break;
            case RegEdit::kDeleteKey:
                done = DeleteKeyIn(db, key);
                break;
            case RegEdit::kSetValue: {
                auto storedKey = StoredKey(db, key);
                if (!storedKey)
                    return fail("key " + edit.key + " does not exist");
                done = SetValueIn(db, *storedKey, edit.value);
                break;
            }
            case RegEdit::kDeleteValue: {
                auto storedKey = StoredKey(db, key);
                done = !storedKey || DeleteValueIn(db, *storedKey, edit.value.name);
                break;
            }
        }
        if (!done)
            return fail("the registry cannot be written");
    }
    if (!transaction.Commit())
        return fail("the registry cannot be written");
    return true;
}

}  // namespace device

PlatKey PlatRegOpenKey(const Unit* subKey)
{
    if (faults::Hit("RegOpenKey", subKey))
        return 0;
    ++openKeys;
    auto storedKey = StoredKey(SharedReadRegistry(), Normalize(NameOf(subKey)));
    if (!storedKey) {
        KeyNotOpened();
        backend::SetLastError(backend::kErrorFileNotFound);
        return 0;
    }
    return NewKeyHandle(*storedKey);
}

// An existing key opens without a write, as on the device, so that a registry
// that cannot be written still yields its values; only a missing key is made.
PlatKey PlatRegCreateKey(const Unit* subKey)
{
    if (faults::Hit("RegCreateKey", subKey))
        return 0;
    std::string path = Normalize(NameOf(subKey));
    ++openKeys;
    std::optional<std::string> storedKey = StoredKey(SharedReadRegistry(), path);
    if (!storedKey) {
        sqlite3* db = WritableRegistry();
        WriteTransaction transaction(db);
        if (transaction.Ok())
            storedKey = CreateKeyIn(db, path);
        if (!storedKey || !transaction.Commit()) {
            KeyNotOpened();
            backend::SetLastError(backend::kErrorAccessDenied);
            return 0;
        }
    }
    return NewKeyHandle(*storedKey);
}

bool PlatRegReadValue(PlatKey key, const Unit* name, void* buffer, uint32_t* inOutBytes)
{
    if (faults::Hit("RegReadValue", name))
        return false;
    KeyHandle* handle = AsKey(key);
    if (!handle)
        return false;
    if (!inOutBytes) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    auto value = ValueOf(SharedReadRegistry(), handle->path, NameOf(name));
    if (!value) {
        backend::SetLastError(backend::kErrorFileNotFound);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(value->data.size());
    if (size > *inOutBytes || (!buffer && size > 0)) {
        *inOutBytes = size;
        backend::SetLastError(backend::kErrorMoreData);
        return false;
    }
    if (size > 0)
        memcpy(buffer, value->data.data(), size);
    *inOutBytes = size;
    return true;
}

bool PlatRegWriteDword(PlatKey key, const Unit* name, uint32_t value)
{
    if (faults::Hit("RegWriteDword", name))
        return false;
    // Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteValue(key, name, kPlatRegDword, bytes, sizeof bytes);
}

// The length is in bytes, two for each Unit, and is stored as given: a terminator is kept only if
// the caller counts it, so "ab" with its terminator is 6. Null text with 0 bytes stores an empty
// string value.
bool PlatRegWriteString(PlatKey key, const Unit* name, const Unit* text, uint32_t bytes)
{
    if (faults::Hit("RegWriteString", name))
        return false;
    if (!text && bytes > 0) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    return WriteValue(key, name, kPlatRegSz, text, bytes);
}

void PlatRegCloseKey(PlatKey key)
{
    KeyHandle* handle = AsKey(key);
    if (!handle)
        return;
    handle->tag = 0;
    delete handle;
    KeyNotOpened();
}
