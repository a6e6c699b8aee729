// The device services that the core relies on, as free functions.
// The core includes only this header (and platform/text.h); each backend
// (platform/win32, platform/linux) implements all of it, and the build picks one.
// The shapes follow the Win32/Windows CE calls they stand for, so that the
// Win32 backend is a thin layer of direct calls.
#ifndef SKYBRIDGE_PLATFORM_PLATFORM_H
#define SKYBRIDGE_PLATFORM_PLATFORM_H

#include "platform_types.h"  // Unit, SB_TEXT, fixed-width integers; one per backend

typedef void* PlatHandle;  // file, watch, mutex, event, connection or WinInet handle; 0 = none
typedef void* PlatKey;     // open registry key under HKEY_CURRENT_USER; 0 = none

// Calendar time, field for field the platform's SYSTEMTIME.
struct PlatTime {
    uint16_t year;
    uint16_t month;      // 1..12
    uint16_t dayOfWeek;  // 0 = Sunday
    uint16_t day;        // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// 64-bit count of 100-ns units since 1601-01-01, as two halves (FILETIME).
struct PlatFileTime {
    uint32_t low;
    uint32_t high;
};

// Error codes the core names.
const uint32_t kPlatErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

// ---- Registry, under HKEY_CURRENT_USER -------------------------------------
const uint32_t kPlatRegSz = 1;      // REG_SZ
const uint32_t kPlatRegBinary = 3;  // REG_BINARY
const uint32_t kPlatRegDword = 4;   // REG_DWORD

PlatKey PlatRegOpenKey(const Unit* subKey);    // open only; 0 when missing
PlatKey PlatRegCreateKey(const Unit* subKey);  // open, creating it (and parents) when missing
// Reads a value's bytes into buffer. Fails when the value is missing or larger
// than *inOutBytes; on success *inOutBytes is the size read. The type is not reported.
bool PlatRegReadValue(PlatKey key, const Unit* name, void* buffer, uint32_t* inOutBytes);
bool PlatRegWriteDword(PlatKey key, const Unit* name, uint32_t value);
// text with its terminator; bytes = (units + 1) * 2
bool PlatRegWriteString(PlatKey key, const Unit* name, const Unit* text, uint32_t bytes);
void PlatRegCloseKey(PlatKey key);

// ---- Files, by full path -----------------------------------------------------
const uint32_t kPlatAccessRead = 1;   // GENERIC_READ
const uint32_t kPlatAccessWrite = 2;  // GENERIC_WRITE
const uint32_t kPlatShareRead = 1;    // FILE_SHARE_READ
const uint32_t kPlatShareWrite = 2;   // FILE_SHARE_WRITE
enum PlatDisposition {
    kPlatOpenExisting,  // only an existing file
    kPlatCreateNew,     // only a new file
    kPlatCreateAlways   // create, or empty an existing one
};
const uint32_t kPlatInvalidAttributes = 0xFFFFFFFFu;
const uint32_t kPlatAttributeArchive = 0x20;

PlatHandle PlatFileOpen(const Unit* path, uint32_t access, uint32_t share, PlatDisposition disposition);
bool PlatFileSeekEnd(PlatHandle file);
bool PlatFileSize(PlatHandle file, uint32_t* sizeLow);  // low 32 bits; false when the query fails
bool PlatFileRead(PlatHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead);
bool PlatFileWrite(PlatHandle file, const void* data, uint32_t bytes, uint32_t* bytesWritten);
bool PlatFileCopy(const Unit* from, const Unit* to);  // replaces an existing target
bool PlatFileDelete(const Unit* path);
uint32_t PlatFileGetAttributes(const Unit* path);  // kPlatInvalidAttributes on failure
bool PlatFileClearAttributes(const Unit* path);    // clears every attribute, archive and read-only included
// Last-write time (UTC) of the first file matching path; false when none matches.
bool PlatFileFindWriteTime(const Unit* path, PlatFileTime* writeTime);

// ---- Folder watch ------------------------------------------------------------
// Change notification on one folder, no subfolders, for changes of attributes
// and last-write times (filter 0x14). Waitable with PlatWaitTwo; 0 on failure.
PlatHandle PlatWatchOpen(const Unit* folder);
void PlatWatchClose(PlatHandle watch);

// ---- Synchronisation -----------------------------------------------------------
PlatHandle PlatMutexCreate(const Unit* name);  // named, not owned at creation; 0 on failure
bool PlatMutexWait(PlatHandle mutex);          // waits forever for ownership
bool PlatMutexTryWait(PlatHandle mutex);       // takes ownership only when nobody holds it; never waits
void PlatMutexRelease(PlatHandle mutex);
// Named manual-reset event, clear when created. *existed tells whether the name
// existed already (the last error is then kPlatErrorAlreadyExists). 0 on failure.
PlatHandle PlatEventCreate(const Unit* name, bool* existed);
// Opens the named event only when some process holds it; 0 when the name does
// not exist or the platform cannot open named events.
PlatHandle PlatEventOpen(const Unit* name);
void PlatEventSet(PlatHandle event);
bool PlatEventIsSet(PlatHandle event);  // looks without waiting
// Waits forever until either handle fires: 0 for the first, 1 for the second,
// -1 when the wait fails.
int PlatWaitTwo(PlatHandle first, PlatHandle second);
void PlatSleep(uint32_t milliseconds);
void PlatCloseHandle(PlatHandle handle);  // file, mutex or event

// ---- Clock -------------------------------------------------------------------
void PlatGetLocalTime(PlatTime* now);
bool PlatTimeToFileTime(const PlatTime* time, PlatFileTime* fileTime);
bool PlatFileTimeToTime(const PlatFileTime* fileTime, PlatTime* time);
bool PlatFileTimeToLocal(const PlatFileTime* utc, PlatFileTime* local);
uint32_t PlatTickCount();  // milliseconds since the system started, wrapping

// ---- Run-at-time requests and the program itself -----------------------------
// Asks the system to start path with the command line "AppRunAtTime" at the
// local time when; when is 0 removes the pending request of path.
bool PlatRunAppAtTime(const Unit* path, const PlatTime* when);
bool PlatGetProgramPath(Unit* buffer, uint32_t capacity);  // full path, terminated

// ---- Power -------------------------------------------------------------------
// Unattended mode keeps a device that woke for a scheduled start running, with
// its screen off, until the program says it is done (PPN_UNATTENDEDMODE). The
// requests are counted by the system: each on is followed by one off.
// Nothing happens where the system has no such mode.
void PlatUnattendedMode(bool on);

// ---- User interface ------------------------------------------------------------
void PlatMessageBox(const Unit* text, const Unit* caption);  // OK button only, no owner
bool PlatWindowExists(const Unit* className, const Unit* title);

// ---- Text and errors -----------------------------------------------------------
// Converts zero-terminated bytes of the ANSI code page, terminator included.
// Returns the units written (terminator included), 0 on failure.
uint32_t PlatAnsiToText(const char* bytes, Unit* out, uint32_t capacity);
// The system's text for an error code, without line breaks added (flags 0x12FF).
// Writes a terminated text; returns its units (terminator not counted), 0 when there is none.
uint32_t PlatErrorText(uint32_t code, Unit* out, uint32_t capacity);
uint32_t PlatGetLastError();

// ---- Connection Manager --------------------------------------------------------
// Synchronous establish: request is the 64-byte connection request; the handle
// and status slots receive what the Connection Manager leaves there. The
// result code is returned but not examined by the core.
int32_t PlatConnectionEstablish(const void* request, PlatHandle* handle, uint32_t timeoutMs, uint32_t* status);
void PlatConnectionRelease(PlatHandle handle);

// ---- HTTP (WinInet) ------------------------------------------------------------
PlatHandle PlatInternetOpen(const Unit* agent);  // preconfigured proxy, synchronous
PlatHandle PlatInternetConnect(PlatHandle root, const Unit* host, uint16_t port, const Unit* user,
                               const Unit* password);  // HTTP service
PlatHandle PlatHttpOpenRequest(PlatHandle connection, const Unit* verb, const Unit* path, uint32_t flags);
bool PlatHttpSendRequest(PlatHandle request);  // no headers, no body
bool PlatHttpStatusCode(PlatHandle request, uint32_t* status);
bool PlatInternetReadFile(PlatHandle request, void* buffer, uint32_t bytes, uint32_t* bytesRead);
void PlatInternetCloseHandle(PlatHandle handle);

#endif
