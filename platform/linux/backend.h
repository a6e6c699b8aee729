// Pieces shared by the files of the Linux backend: the last error, the
// handle objects behind PlatHandle, the SQLite stores of the device folder,
// the device clock's arithmetic and the bounded text copy. Each section names
// the file that defines it. Not seen by the core or the tool.
#ifndef SKYBRIDGE_PLATFORM_LINUX_BACKEND_H
#define SKYBRIDGE_PLATFORM_LINUX_BACKEND_H

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backend {

// Win32 error codes the backend reports.
const uint32_t kErrorFileNotFound = 2;
const uint32_t kErrorPathNotFound = 3;
const uint32_t kErrorTooManyOpenFiles = 4;
const uint32_t kErrorAccessDenied = 5;
const uint32_t kErrorInvalidHandle = 6;
const uint32_t kErrorNotEnoughMemory = 8;
const uint32_t kErrorSharingViolation = 32;
const uint32_t kErrorFileExists = 80;
const uint32_t kErrorInvalidParameter = 87;
const uint32_t kErrorDiskFull = 112;
const uint32_t kErrorInsufficientBuffer = 122;
const uint32_t kErrorMoreData = 234;

// ---- last_error.cpp ---------------------------------------------------------
// The process-wide last error that PlatGetLastError returns.
void SetLastError(uint32_t code);
uint32_t LastError();
// Sets the last error from errno; ENOENT becomes 2, or 3 when the folder of
// path is missing too.
void SetLastErrorFromErrno(int error, const std::filesystem::path& path);

// ---- sync.cpp ---------------------------------------------------------------
// What a PlatHandle points to. The tag lets every call check that it got a
// handle of the right kind.
struct Handle {
    enum Kind : uint32_t { kFile = 0x53424631, kWatch, kMutex, kEvent } kind;
    int fd = -1;                   // the file, the inotify instance, the lock file
    int stateFd = -1;              // event: its state file
    int watchFd = -1;              // event: inotify instance watching the state file
    bool signalled = false;        // watch: a change has been seen (it stays seen)
    std::filesystem::path folder;  // watch: the host folder
    std::vector<int> watches;      // watch: descriptors of the folder's watch and those above it
    std::u16string path;           // file: the device path it was opened by (the failure seam aims by it)
};
Handle* AsHandle(PlatHandle handle, Handle::Kind kind);  // 0 (last error 6) when not of kind
void FreeHandle(Handle* handle);                         // closes its descriptors
void Drain(int fd);  // reads a non-blocking inotify instance empty, without looking at its events
// Closes the inotify instance that closed watches leave for the next one
// (see PlatWatchClose), so that a process ends with no descriptor of it.
void CloseSpareWatchInstance();

// ---- store.cpp --------------------------------------------------------------
// The two SQLite stores of the current device, opened once per process and
// device (reopened when SKYBRIDGE_DEVICE names another folder), with their
// tables created. Several processes use them at once: rollback journal and a
// busy timeout, and writers start with BEGIN IMMEDIATE.
sqlite3* RegistryDb();
sqlite3* StateDb();
sqlite3* OpenRegistry(const std::filesystem::path& root);  // for Root(), which makes the empty registry
// Why a store of the device cannot be used ("registry.db is damaged (...)"),
// "" when both open, pass SQLite's quick check and can be written.
std::string StoreProblem();

// Closes this process's store connections, so that the program ends with no
// descriptor or cache of them left; they reopen on the next use.
void CloseStores();

// Before a process sleeps in its wait: the stores' cached pages go, and the
// heap gives its free memory back to the system. The connections and their
// prepared statements stay: a wake does not open and prepare them anew.
void ReleaseIdleMemory();

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return statement_ != nullptr; }
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, int64_t number);
    Statement& BindDouble(int index, double number);
    Statement& BindBlob(int index, const void* data, size_t bytes);
    bool Step();  // true while a row is ready
    bool Run();   // steps to the end; true on success
    int64_t Int(int column) const;
    double Double(int column) const;
    std::string Text(int column) const;
    std::string Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    bool cached_ = false;  // borrowed from the connection's statement cache
    int lastResult_ = SQLITE_OK;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when not committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    bool Ok() const { return begun_; }
    bool Commit();

private:
    sqlite3* db_;
    bool begun_ = false;
    bool done_ = false;
};

// The value of one row of the state's device table. Rows are kept for 20 ms
// and while no connection has committed a change to the store.
std::optional<std::string> StateValue(const std::string& name);
// Makes the next StateValue look at the store again, for a waker that was
// just told the store changed.
void ForgetStateValues();
bool SetStateValue(const std::string& name, const std::string& value);

// ---- device_root.cpp --------------------------------------------------------
// Counts the times device::Root() resolved the device folder anew; while it
// stands still, the folder and its stores are the ones last seen.
extern uint64_t rootGeneration;
// The next Root() looks at the device folder again, however recently it did
// (after the folder was emptied, for one).
void ForgetRootCheck();
// False once device::UseExistingDeviceOnly() was called: nothing of a missing
// device folder is made, and stores that are not there are not created.
bool CreatesMissingDevice();
// A device path from the core as a host path; sets the last error (3) and
// gives nullopt when it cannot be mapped.
std::optional<std::filesystem::path> MapPath(const Unit* devicePath);

// ---- clock.cpp --------------------------------------------------------------
// Device local time now: the host clock plus the device clock offset, as
// UTC (for zone lookups) and as local seconds since 1970 in the device zone.
struct DeviceNow {
    struct timespec utc;
    int64_t localSeconds;
};
DeviceNow DeviceClockNow();
// The first device UTC second from fromUtc on at which the device's local time
// reaches localSeconds. One change of the zone's offset in between is taken
// into account; with more, the answer may come early, never late by more than
// the last change.
int64_t FirstUtcReaching(int64_t localSeconds, int64_t fromUtc);

// The fields as the platform's conversion accepts them (day of week not looked at).
bool IsValidTime(const PlatTime& time);

// Calendar <-> seconds since 1970 with no zone (days from civil).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);

// ---- processes.cpp ----------------------------------------------------------------
// The kernel's start time of a process (clock ticks since boot), 0 when it is
// gone: with the pid it names one process, even once pids are used again.
int64_t StartTimeOf(int pid);
// True when the process is gone, a zombie, or another one now has its pid.
bool HasEnded(int pid, int64_t startTime);

// ---- text_conversion.cpp ----------------------------------------------------
// Copies text and its terminator into out; the units copied without the
// terminator, 0 (last error 122) when they do not fit.
uint32_t CopyText(const std::u16string& text, Unit* out, uint32_t capacity);

}  // namespace backend

#endif
