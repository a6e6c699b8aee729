// Files by full path: opening with the share modes the program relies on,
// reading, writing, the attributes and the last write time, and the copy that
// only puts a whole file in its target's place. Windows CE has every call but
// the last step of that copy, which it makes its own way.
#include <windows.h>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/backend.h"

#ifdef _WIN32_WCE
// In coredll.dll and its import library since Windows CE 1.01, though the
// toolchain's headers do not declare it.
extern "C" BOOL WINAPI DeleteAndRenameFile(LPCWSTR destinationFile, LPCWSTR sourceFile);
#endif

namespace {

using backend::AsHandle;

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
    return backend::FromFileHandle(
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
    backend::FromFileTime(&found.ftLastWriteTime, writeTime);
    FindClose(search);
    return true;
}
