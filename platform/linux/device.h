// The emulated device on a Linux host: its folder, registry and the state of
// its platform services. The platform backend and the skybridge-device tool
// both work through this interface, so that they agree on every file.
//
// Layout of the device folder ($SKYBRIDGE_DEVICE, else
// $XDG_STATE_HOME/skybridge/device, else ~/.local/state/skybridge/device):
//   fs/          the device's file system root
//   registry.db  HKEY_CURRENT_USER (SQLite)
//   state.db     clock, time zone, boot moment, code page, windows, routes,
//                connection status, run-at-time requests, archive bits of
//                files on file systems without extended attributes (SQLite)
//   sync/        lock files behind the named mutexes and events
//
// Both stores use SQLite's rollback journal with a busy timeout; writers
// begin with BEGIN IMMEDIATE, so several processes may write at once.
// registry.db:
//   keys (path TEXT PRIMARY KEY COLLATE NOCASE)  -- "Software\orvex", ...; every
//        parent has its own row; the hive itself ("") has none
//   reg_values (key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type INTEGER,
//        data BLOB, PRIMARY KEY (key, name))  -- REG_SZ data: UTF-16LE with terminator
//   NOCASE folds ASCII letters only.
// state.db:
//   device (name TEXT PRIMARY KEY, value)  -- one row per setting, absent = default:
//        clock_offset (seconds), time_zone (IANA name, "" = host),
//        boot_moment (host UTC seconds, fractional; absent = the host's boot),
//        ansi_code_page (default 1252), connection_status (default 16)
//   windows (id INTEGER PRIMARY KEY, class_name TEXT, title TEXT)
//   routes (host TEXT PRIMARY KEY COLLATE NOCASE, address TEXT)  -- "ADDRESS:PORT"
//   connection_events (id INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT)
//   run_at (program TEXT PRIMARY KEY, due INTEGER, token TEXT, waker_pid INTEGER,
//        waker_start INTEGER)  -- due: device local seconds since 1970; the waker
//        starts the program only while its token is still the row's
//   archive_cleared (path TEXT PRIMARY KEY, dev, ino, mtime_ns, ctime_ns, size)
//        -- only where the host file system keeps no extended attributes: the
//        file's identity recorded when the program set the attributes to 0
//        (ctime_ns unused). Elsewhere that record is the file's own extended
//        attribute user.skybridge.attributes ("attributes=0 ino=N size=N
//        mtime=NS"). The archive bit is clear while the record names the
//        file's present inode, size and modification time.
#ifndef SKYBRIDGE_PLATFORM_LINUX_DEVICE_H
#define SKYBRIDGE_PLATFORM_LINUX_DEVICE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The device folder, created (mode 0700, with an empty registry) when missing.
// Resolved from the environment on every call, so tests may switch devices.
std::filesystem::path Root();

// A device path ("\My Storage\x.txt", or a bare name lying in fs/) as a host
// path under fs/. Fails for paths that would leave fs/ (".." components).
std::optional<std::filesystem::path> HostPath(const std::u16string& devicePath);

// UTF-8 <-> UTF-16 conversions (iconv).
std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& utf8);

// ---- Registry (HKEY_CURRENT_USER) --------------------------------------------
// Key paths are relative to the hive, separated by backslashes; names compare
// without regard to case. Safe under several processes at once.
struct RegValue {
    std::string name;           // "" is the default value
    uint32_t type = 0;          // REG_SZ 1, REG_BINARY 3, REG_DWORD 4, ...
    std::vector<uint8_t> data;  // raw bytes (REG_SZ: UTF-16LE with terminator)
};
struct RegKey {
    std::string path;              // as stored, original case
    std::vector<RegValue> values;  // in name order
};

bool RegKeyExists(const std::string& path);
bool RegCreateKey(const std::string& path);  // with its parents
bool RegDeleteKey(const std::string& path);  // with its subkeys; true when it did not exist
std::optional<RegValue> RegGetValue(const std::string& path, const std::string& name);
bool RegSetValue(const std::string& path, const RegValue& value);  // the key must exist
bool RegDeleteValue(const std::string& path, const std::string& name);  // true also when it did not exist
// path ("" for the whole hive) and its subkeys, in key order; nullopt when missing.
std::optional<std::vector<RegKey>> RegExport(const std::string& path);

// One registry edit of an import: all edits apply in one transaction or none.
struct RegEdit {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
    std::string key;
    RegValue value;  // kSetValue: name, type, data; kDeleteValue: name
};
bool RegApply(const std::vector<RegEdit>& edits, std::string* error);

// ---- Clock, time zone, boot --------------------------------------------------
// Device local time = host clock + offset, in the device's zone.
int64_t ClockOffsetSeconds();
void SetClockOffsetSeconds(int64_t offset);
std::string TimeZone();                  // IANA name; "" follows the host
bool SetTimeZone(const std::string& zone);  // "" follows the host; false for an unknown zone
// Host UTC time of the device's boot moment, in seconds (fractional).
double BootMoment();
void SetBootMoment(double hostSeconds);

// ---- ANSI code page ------------------------------------------------------------
uint32_t AnsiCodePage();          // default 1252
bool SetAnsiCodePage(uint32_t codePage);  // false when iconv cannot convert it

// ---- Windows -------------------------------------------------------------------
struct Window {
    std::string className;
    std::string title;
};
std::vector<Window> Windows();
void AddWindow(const Window& window);
bool RemoveWindow(const Window& window);  // false when no such window

// ---- Network -------------------------------------------------------------------
struct Route {
    std::string host;     // as the program names it
    std::string address;  // ADDRESS:PORT that its port 80 goes to
};
std::vector<Route> Routes();
void SetRoute(const Route& route);
bool RemoveRoute(const std::string& host);
uint32_t ConnectionStatus();  // default 16, connected
void SetConnectionStatus(uint32_t status);
// Connection Manager activity: one line per establish or release, for tests.
void RecordConnectionEvent(const std::string& event);
std::vector<std::string> ConnectionEvents();

// ---- Run-at-time requests ------------------------------------------------------
struct RunAtRequest {
    std::string program;  // host path of the program
    int64_t when;         // device local time, seconds since 1970 in the device's zone
};
std::optional<RunAtRequest> PendingRunAt();
// Replaces the pending request of program and starts a detached waker for it;
// the waker of an earlier request stops.
bool SetRunAt(const std::string& program, int64_t when);
void RemoveRunAt(const std::string& program);
// Takes the pending request away and starts "PROGRAM AppRunAtTime" at once;
// returns the child's pid, or -1 when none is pending.
int FireRunAt();

}  // namespace device

#endif
