// The core system services of the device over direct Win32 calls: registry,
// files, folder watch, synchronisation, clock, the program's path, message box,
// window lookup, text conversion and error texts. Windows CE has every one of
// these calls, so the same code serves the phone and desktop Windows.
#include <windows.h>

#include "platform/platform.h"
#include "platform/text.h"

#ifdef _WIN32_WCE
// In coredll.dll and its import library since Windows CE 1.01, though the
// toolchain's headers do not declare it.
extern "C" BOOL WINAPI DeleteAndRenameFile(LPCWSTR destinationFile, LPCWSTR sourceFile);
#endif

namespace {

HANDLE AsHandle(PlatHandle handle) { return static_cast<HANDLE>(handle); }
HKEY AsKey(PlatKey key) { return static_cast<HKEY>(key); }

// Win32 reports a failed file or notification handle as INVALID_HANDLE_VALUE,
// the platform interface as 0.
PlatHandle FromFileHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    return handle;
}

DWORD CreationDisposition(PlatDisposition disposition)
{
    switch (disposition) {
        case kPlatCreateNew:
            return CREATE_NEW;
        case kPlatCreateAlways:
            return CREATE_ALWAYS;
        case kPlatOpenExisting:
            break;
    }
    return OPEN_EXISTING;
}

// PlatTime has SYSTEMTIME's layout; copied field by field all the same, so
// that nothing depends on the two records staying alike.
void ToSystemTime(const PlatTime* in, SYSTEMTIME* out)
{
    out->wYear = in->year;
    out->wMonth = in->month;
    out->wDayOfWeek = in->dayOfWeek;
    out->wDay = in->day;
    out->wHour = in->hour;
    out->wMinute = in->minute;
    out->wSecond = in->second;
    out->wMilliseconds = in->millisecond;
}

void FromSystemTime(const SYSTEMTIME* in, PlatTime* out)
{
    out->year = in->wYear;
    out->month = in->wMonth;
    out->dayOfWeek = in->wDayOfWeek;
    out->day = in->wDay;
    out->hour = in->wHour;
    out->minute = in->wMinute;
    out->second = in->wSecond;
    out->millisecond = in->wMilliseconds;
}

void ToFileTime(const PlatFileTime* in, FILETIME* out)
{
    out->dwLowDateTime = in->low;
    out->dwHighDateTime = in->high;
}

void FromFileTime(const FILETIME* in, PlatFileTime* out)
{
    out->low = in->dwLowDateTime;
    out->high = in->dwHighDateTime;
}

const DWORD kWatchFilter = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE;  // 0x14
// From the system table, inserts ignored, no line breaks added (0x12FF).
const DWORD kErrorTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
#ifdef _WIN32_WCE
const REGSAM kKeyAccess = 0;  // Windows CE takes no access mask
#else
const REGSAM kKeyAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;
#endif

// The copy over a file is made under this name beside it first, so that a
// copy that fails or is cut off midway never touches the file itself. As long
// as the download's own ".tmp", so a name that fits for one fits for the other.
const wchar_t kStagingSuffix[] = L".new";
#ifdef _WIN32_WCE
const wchar_t kAsideSuffix[] = L".old";  // the old file's name while the new one moves in
#endif
const uint32_t kStagingPathCapacity = MAX_PATH + 8;  // units; longer paths fail on both systems

// Puts the whole file staged beside target in target's place. A failure
// leaves target as it was.
bool ReplaceWithStaged(const wchar_t* staged, const wchar_t* target)
{
#ifdef _WIN32_WCE
    // Windows CE has neither MoveFileEx nor ReplaceFile. DeleteAndRenameFile
    // replaces the content of an existing file in one step and changes neither
    // file when it fails, but only in the object store.
    if (DeleteAndRenameFile(target, staged)) {
        // New content means a set archive bit, whatever this step kept.
        DWORD attributes = GetFileAttributesW(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_ARCHIVE) == 0)
            SetFileAttributesW(target, attributes | FILE_ATTRIBUTE_ARCHIVE);
        return true;
    }
    // Another file system, or no target yet: MoveFile takes only a free name,
    // so the old file steps aside first and comes back when the new one cannot
    // take its place. Only a process cut off between the two moves leaves the
    // target missing under its name (never cut), the old file beside it.
    wchar_t aside[kStagingPathCapacity];
    if (!TextCopy(aside, kStagingPathCapacity, target) || !TextAppend(aside, kStagingPathCapacity, kAsideSuffix)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const bool hadTarget = GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
    if (hadTarget) {
        DeleteFileW(aside);  // left by an earlier copy that was cut off here
        if (!MoveFileW(target, aside))
            return false;
    }
    if (MoveFileW(staged, target)) {
        if (hadTarget)
            DeleteFileW(aside);
        return true;
    }
    const DWORD error = GetLastError();
    if (hadTarget)
        MoveFileW(aside, target);
    SetLastError(error);
    return false;
#else
    return MoveFileExW(staged, target, MOVEFILE_REPLACE_EXISTING) != FALSE;
#endif
}

}  // namespace

// ---- Registry ------------------------------------------------------------------

PlatKey PlatRegOpenKey(const Unit* subKey)
{
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, kKeyAccess, &key) != ERROR_SUCCESS)
        return 0;
    return key;
}

PlatKey PlatRegCreateKey(const Unit* subKey)
{
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, 0, REG_OPTION_NON_VOLATILE, kKeyAccess, 0, &key, &disposition) !=
        ERROR_SUCCESS) {
        return 0;
    }
    return key;
}

bool PlatRegReadValue(PlatKey key, const Unit* name, void* buffer, uint32_t* inOutBytes)
{
    DWORD type = 0;
    DWORD bytes = *inOutBytes;
    if (RegQueryValueExW(AsKey(key), name, 0, &type, static_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
        return false;
    }
    *inOutBytes = bytes;
    return true;
}

bool PlatRegWriteDword(PlatKey key, const Unit* name, uint32_t value)
{
    DWORD data = value;
    return RegSetValueExW(AsKey(key), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}

bool PlatRegWriteString(PlatKey key, const Unit* name, const Unit* text, uint32_t bytes)
{
    return RegSetValueExW(AsKey(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

void PlatRegCloseKey(PlatKey key) { RegCloseKey(AsKey(key)); }

// ---- Files -----------------------------------------------------------------------

PlatHandle PlatFileOpen(const Unit* path, uint32_t access, uint32_t share, PlatDisposition disposition)
{
    DWORD desiredAccess = 0;
    if (access & kPlatAccessRead)
        desiredAccess |= GENERIC_READ;
    if (access & kPlatAccessWrite)
        desiredAccess |= GENERIC_WRITE;
    DWORD shareMode = 0;
    if (share & kPlatShareRead)
        shareMode |= FILE_SHARE_READ;
    if (share & kPlatShareWrite)
        shareMode |= FILE_SHARE_WRITE;
    return FromFileHandle(
        CreateFileW(path, desiredAccess, shareMode, 0, CreationDisposition(disposition), FILE_ATTRIBUTE_NORMAL, 0));
}

bool PlatFileSeekEnd(PlatHandle file)
{
    return SetFilePointer(AsHandle(file), 0, 0, FILE_END) != INVALID_SET_FILE_POINTER;
}

bool PlatFileSize(PlatHandle file, uint32_t* sizeLow)
{
    DWORD size = GetFileSize(AsHandle(file), 0);
    // INVALID_FILE_SIZE is also the low half of a real size; the last error tells.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    *sizeLow = size;
    return true;
}

bool PlatFileRead(PlatHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    DWORD done = 0;
    BOOL ok = ReadFile(AsHandle(file), buffer, bytes, &done, 0);
    *bytesRead = done;
    return ok != FALSE;
}

bool PlatFileWrite(PlatHandle file, const void* data, uint32_t bytes, uint32_t* bytesWritten)
{
    DWORD done = 0;
    BOOL ok = WriteFile(AsHandle(file), data, bytes, &done, 0);
    *bytesWritten = done;
    return ok != FALSE;
}

// CopyFile writes over its target in place, and neither the CE nor the
// desktop documentation says what a copy that fails midway leaves there: by
// then the old content is gone. So the copy goes to a staging name beside the
// target, and only a whole copy takes the target's place.
bool PlatFileCopy(const Unit* from, const Unit* to)
{
    wchar_t staging[kStagingPathCapacity];
    if (!TextCopy(staging, kStagingPathCapacity, to) || !TextAppend(staging, kStagingPathCapacity, kStagingSuffix)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (CopyFileW(from, staging, FALSE) && ReplaceWithStaged(staging, to))
        return true;
    const DWORD error = GetLastError();
    DeleteFileW(staging);
    SetLastError(error);
    return false;
}

bool PlatFileDelete(const Unit* path) { return DeleteFileW(path) != FALSE; }

uint32_t PlatFileGetAttributes(const Unit* path) { return GetFileAttributesW(path); }

// FILE_ATTRIBUTE_NORMAL is the value both systems document for "no other
// attributes"; it clears the archive bit.
bool PlatFileClearAttributes(const Unit* path) { return SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) != FALSE; }

bool PlatFileFindWriteTime(const Unit* path, PlatFileTime* writeTime)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FromFileTime(&found.ftLastWriteTime, writeTime);
    FindClose(search);
    return true;
}

// ---- Folder watch ----------------------------------------------------------------

PlatHandle PlatWatchOpen(const Unit* folder)
{
    HANDLE watch = FindFirstChangeNotificationW(folder, FALSE, kWatchFilter);
    if (watch == 0)
        return 0;
    return FromFileHandle(watch);
}

void PlatWatchClose(PlatHandle watch) { FindCloseChangeNotification(AsHandle(watch)); }

// ---- Synchronisation ---------------------------------------------------------------

PlatHandle PlatMutexCreate(const Unit* name) { return CreateMutexW(0, FALSE, name); }

bool PlatMutexWait(PlatHandle mutex)
{
    // An abandoned mutex (its owner died holding it) is owned by this thread now.
    DWORD result = WaitForSingleObject(AsHandle(mutex), INFINITE);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

bool PlatMutexTryWait(PlatHandle mutex)
{
    DWORD result = WaitForSingleObject(AsHandle(mutex), 0);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void PlatMutexRelease(PlatHandle mutex) { ReleaseMutex(AsHandle(mutex)); }

PlatHandle PlatEventCreate(const Unit* name, bool* existed)
{
    // Only a name that existed sets the last error; start from a clear one.
    SetLastError(0);
    HANDLE event = CreateEventW(0, TRUE, FALSE, name);
    *existed = event != 0 && GetLastError() == ERROR_ALREADY_EXISTS;
    return event;
}

void PlatEventSet(PlatHandle event) { SetEvent(AsHandle(event)); }

bool PlatEventIsSet(PlatHandle event) { return WaitForSingleObject(AsHandle(event), 0) == WAIT_OBJECT_0; }

int PlatWaitTwo(PlatHandle first, PlatHandle second)
{
    HANDLE handles[2] = {AsHandle(first), AsHandle(second)};
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0)
        return 0;
    if (result == WAIT_OBJECT_0 + 1)
        return 1;
    // Neither a change notification nor an event can be abandoned; should one
    // be reported, it still names the handle that ended the wait.
    if (result == WAIT_ABANDONED_0)
        return 0;
    if (result == WAIT_ABANDONED_0 + 1)
        return 1;
    return -1;
}

void PlatSleep(uint32_t milliseconds) { Sleep(milliseconds); }

void PlatCloseHandle(PlatHandle handle) { CloseHandle(AsHandle(handle)); }

// ---- Clock -------------------------------------------------------------------------

void PlatGetLocalTime(PlatTime* now)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    FromSystemTime(&local, now);
}

bool PlatTimeToFileTime(const PlatTime* time, PlatFileTime* fileTime)
{
    SYSTEMTIME calendar;
    ToSystemTime(time, &calendar);
    FILETIME converted;
    if (!SystemTimeToFileTime(&calendar, &converted))
        return false;
    FromFileTime(&converted, fileTime);
    return true;
}

bool PlatFileTimeToTime(const PlatFileTime* fileTime, PlatTime* time)
{
    FILETIME source;
    ToFileTime(fileTime, &source);
    SYSTEMTIME calendar;
    if (!FileTimeToSystemTime(&source, &calendar))
        return false;
    FromSystemTime(&calendar, time);
    return true;
}

bool PlatFileTimeToLocal(const PlatFileTime* utc, PlatFileTime* local)
{
    FILETIME source;
    ToFileTime(utc, &source);
    FILETIME converted;
    if (!FileTimeToLocalFileTime(&source, &converted))
        return false;
    FromFileTime(&converted, local);
    return true;
}

uint32_t PlatTickCount() { return GetTickCount(); }

// ---- The program itself --------------------------------------------------------------

bool PlatGetProgramPath(Unit* buffer, uint32_t capacity)
{
    if (capacity == 0)
        return false;
    DWORD length = GetModuleFileNameW(0, buffer, capacity);
    if (length == 0 || length >= capacity) {
        // Cut paths are not terminated on every Windows version.
        buffer[capacity - 1] = 0;
        return false;
    }
    return true;
}

// ---- User interface ----------------------------------------------------------------

void PlatMessageBox(const Unit* text, const Unit* caption) { MessageBoxW(0, text, caption, MB_OK); }

bool PlatWindowExists(const Unit* className, const Unit* title) { return FindWindowW(className, title) != 0; }

// ---- Text and errors -----------------------------------------------------------------

uint32_t PlatAnsiToText(const char* bytes, Unit* out, uint32_t capacity)
{
    if (capacity == 0 || capacity > 0x7FFFFFFFu)
        return 0;
    int units = MultiByteToWideChar(CP_ACP, 0, bytes, -1, out, static_cast<int>(capacity));
    return units > 0 ? static_cast<uint32_t>(units) : 0;
}

uint32_t PlatErrorText(uint32_t code, Unit* out, uint32_t capacity)
{
    if (capacity == 0)
        return 0;
    return FormatMessageW(kErrorTextFlags, 0, code, 0, out, capacity, 0);
}

uint32_t PlatGetLastError() { return GetLastError(); }
