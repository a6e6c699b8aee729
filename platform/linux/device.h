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
//        waker_start INTEGER, waker_boot TEXT)  -- due: device local seconds since
//        1970; the waker starts the program only while its token is still the
//        row's; pid, kernel start time and host boot id name the waker exactly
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

// ---- The device folder (device_root.cpp) ------------------------------------
// The device folder, created (mode 0700, with an empty registry) when missing.
// The environment is looked at on every call, so tests may switch devices;
// the folder is resolved anew when it names another one or the registry is gone.
std::filesystem::path Root();
// Which rule of the layout above names the device folder.
enum class RootNamedBy { kDeviceVariable, kStateHome, kHome };
// The device folder the environment names (absolute, normalized, without a
// trailing separator) and the rule that named it; makes nothing.
RootNamedBy ChosenRoot(std::filesystem::path* folder);
// From now on this process makes nothing of a missing device folder (a waker
// whose device was deleted ends instead of bringing it back); false undoes it.
void UseExistingDeviceOnly(bool existingOnly = true);
// Why the device folder or one of its stores cannot be used, as one line that
// names the folder ("device folder /x: is not a folder"); "" when all is well.
std::string DeviceProblem();
// The first entry (in name order) of folder that no device folder holds;
// nullopt when it holds none or cannot be listed.
std::optional<std::string> ForeignEntry(const std::filesystem::path& folder);
// Why the device folder is no device folder at all, naming it and the entry
// ("device folder /x: holds "photos", which no device folder holds"); ""
// when it is one, empty or missing. Such a folder is never made into a device.
std::string ForeignFolderProblem();

// A device path ("\My Storage\x.txt", or a bare name lying in fs/) as a host
// path under fs/. Fails for paths that would leave fs/ (".." components).
std::optional<std::filesystem::path> HostPath(const std::u16string& devicePath);

// ---- Text (text_conversion.cpp, code_page.cpp) ------------------------------
// Converts bytes between iconv encodings; each unit of badUnit bytes that
// cannot be converted becomes substitute (in the target encoding), when one
// is given, else the conversion fails.
std::optional<std::string> Convert(const char* from, const char* to, const std::string& bytes,
                                   const std::string& substitute = std::string(), size_t badUnit = 1);
// UTF-8 <-> UTF-16; what does not convert becomes U+FFFD.
std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& utf8);
// The iconv name of a Windows code page ("CP1251", "UTF-8" for 65001, ...).
std::string CodePageName(uint32_t codePage);
uint32_t AnsiCodePage();                        // the device's, default 1252
bool IsConvertibleCodePage(uint32_t codePage);  // iconv can convert it
bool SetAnsiCodePage(uint32_t codePage);        // false when iconv cannot convert it or the store refuses

// ---- Registry (registry.cpp) ------------------------------------------------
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
bool RegSetValue(const std::string& path, const RegValue& value);       // the key must exist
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

// ---- Clock, time zone, boot (device_state.cpp, clock.cpp) -------------------
// Device local time = host clock + offset, in the device's zone. Setters give
// false when the store refuses the change.
int64_t ClockOffsetSeconds();
bool SetClockOffsetSeconds(int64_t offset);
std::string TimeZone();                         // IANA name; "" follows the host
bool IsKnownTimeZone(const std::string& zone);  // "" (the host's) or a compiled zone of the host
std::vector<std::string> KnownTimeZones();      // every compiled zone of the host, in name order
bool SetTimeZone(const std::string& zone);      // "" follows the host; false for an unknown zone or a refusal
// Host UTC time of the device's boot moment, in seconds (fractional).
double BootMoment();
bool SetBootMoment(double hostSeconds);

// While one lives, the C library's local time functions use the device's zone
// (the processes are single-threaded); TZ stays switched afterwards.
class DeviceZone {
public:
    DeviceZone();
    DeviceZone(const DeviceZone&) = delete;
    DeviceZone& operator=(const DeviceZone&) = delete;
};
// TZ as this process found it (nullopt: unset), which is what "the host's
// zone" means here; DeviceZone may have changed TZ since.
std::optional<std::string> HostZoneSetting();
// TZ back as the process found it: a program started from here must find
// the host's zone, not the device zone of the moment.
void RestoreHostZone();

// ---- Windows (windows.cpp) --------------------------------------------------
struct Window {
    std::string className;
    std::string title;
};
std::vector<Window> Windows();
bool AddWindow(const Window& window);
bool RemoveWindow(const Window& window);  // false when no such window

// ---- Network (device_state.cpp) ---------------------------------------------
struct Route {
    std::string host;     // as the program names it
    std::string address;  // ADDRESS:PORT that its port 80 goes to
};
std::vector<Route> Routes();
bool SetRoute(const Route& route);
bool RemoveRoute(const std::string& host);
uint32_t ConnectionStatus();  // default 16, connected
bool SetConnectionStatus(uint32_t status);
// Connection Manager activity: one line per establish or release, for tests.
void RecordConnectionEvent(const std::string& event);
std::vector<std::string> ConnectionEvents();
// Unattended-mode requests ("unattended on pid N", "unattended off pid N"), oldest first.
void RecordPowerEvent(const std::string& event);
std::vector<std::string> PowerEvents();

// ---- Run-at-time requests (run_at.cpp) --------------------------------------
struct RunAtRequest {
    std::string program;  // host path of the program
    int64_t when;         // device local time, seconds since 1970 in the device's zone
};
std::optional<RunAtRequest> PendingRunAt();
// Replaces the pending request of program and starts a detached waker for it;
// the waker of an earlier request stops.
bool SetRunAt(const std::string& program, int64_t when);
void RemoveRunAt(const std::string& program);
// Removes every pending request and stops their wakers; false when the store
// refused.
bool ClearRunAt();
// Takes the pending request away and starts "PROGRAM AppRunAtTime" at once;
// returns the child's pid, or -1 when none is pending.
int FireRunAt();
// Starts a waker for every pending request that has none (its waker was
// killed, or the host started anew since); a request whose time has passed
// then starts at once. Every start of the program and of the tool calls it.
void ResumeRunAt();
// The pid and kernel start time of every waker the requests name, living or not.
struct Process {
    int pid;
    int64_t startTime;
};
std::vector<Process> RunAtWakers();

// ---- Reset (reset.cpp) ------------------------------------------------------
// Stops every process that runs on the device (the resident instance, a
// scheduled start, the wakers) and empties the device folder. Refuses, with
// *error set, a folder that holds anything a device folder does not.
bool ResetDevice(std::string* error);

}  // namespace device

#endif
