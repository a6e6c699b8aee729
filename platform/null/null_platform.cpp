// The null platform: every call of platform/platform.h, for the programs that
// link the core's pure parts (its parsers, text and calendar rules) without a
// device, as the fuzz targets and the parsers' table tests do. None of them
// reaches a platform call; one that does names the call and aborts, so that a
// parser that starts doing I/O is found at once instead of answered with
// made-up results.
#include <stdio.h>
#include <stdlib.h>

#include "platform/platform.h"

namespace {

[[noreturn]] void Unserved(const char* call)
{
    fprintf(stderr, "null platform: %s was called; this program links no device\n", call);
    abort();
}

}  // namespace

PlatKey PlatRegOpenKey(const Unit*) { Unserved("PlatRegOpenKey"); }
PlatKey PlatRegCreateKey(const Unit*) { Unserved("PlatRegCreateKey"); }
bool PlatRegReadValue(PlatKey, const Unit*, void*, uint32_t*) { Unserved("PlatRegReadValue"); }
bool PlatRegWriteDword(PlatKey, const Unit*, uint32_t) { Unserved("PlatRegWriteDword"); }
bool PlatRegWriteString(PlatKey, const Unit*, const Unit*, uint32_t) { Unserved("PlatRegWriteString"); }
void PlatRegCloseKey(PlatKey) { Unserved("PlatRegCloseKey"); }
PlatHandle PlatFileOpen(const Unit*, uint32_t, uint32_t, PlatDisposition) { Unserved("PlatFileOpen"); }
bool PlatFileSeekEnd(PlatHandle) { Unserved("PlatFileSeekEnd"); }
bool PlatFileSize(PlatHandle, uint32_t*) { Unserved("PlatFileSize"); }
bool PlatFileRead(PlatHandle, void*, uint32_t, uint32_t*) { Unserved("PlatFileRead"); }
bool PlatFileWrite(PlatHandle, const void*, uint32_t, uint32_t*) { Unserved("PlatFileWrite"); }
bool PlatFileCopy(const Unit*, const Unit*) { Unserved("PlatFileCopy"); }
bool PlatFileDelete(const Unit*) { Unserved("PlatFileDelete"); }
uint32_t PlatFileGetAttributes(const Unit*) { Unserved("PlatFileGetAttributes"); }
bool PlatFileClearAttributes(const Unit*) { Unserved("PlatFileClearAttributes"); }
bool PlatFileFindWriteTime(const Unit*, PlatFileTime*) { Unserved("PlatFileFindWriteTime"); }
PlatHandle PlatWatchOpen(const Unit*) { Unserved("PlatWatchOpen"); }
void PlatWatchClose(PlatHandle) { Unserved("PlatWatchClose"); }
PlatHandle PlatMutexCreate(const Unit*) { Unserved("PlatMutexCreate"); }
bool PlatMutexWait(PlatHandle) { Unserved("PlatMutexWait"); }
bool PlatMutexTryWait(PlatHandle) { Unserved("PlatMutexTryWait"); }
void PlatMutexRelease(PlatHandle) { Unserved("PlatMutexRelease"); }
PlatHandle PlatEventCreate(const Unit*, bool*) { Unserved("PlatEventCreate"); }
PlatHandle PlatEventOpen(const Unit*) { Unserved("PlatEventOpen"); }
void PlatEventSet(PlatHandle) { Unserved("PlatEventSet"); }
bool PlatEventIsSet(PlatHandle) { Unserved("PlatEventIsSet"); }
int PlatWaitTwo(PlatHandle, PlatHandle) { Unserved("PlatWaitTwo"); }
void PlatSleep(uint32_t) { Unserved("PlatSleep"); }
void PlatCloseHandle(PlatHandle) { Unserved("PlatCloseHandle"); }
void PlatGetLocalTime(PlatTime*) { Unserved("PlatGetLocalTime"); }
bool PlatTimeToFileTime(const PlatTime*, PlatFileTime*) { Unserved("PlatTimeToFileTime"); }
bool PlatFileTimeToTime(const PlatFileTime*, PlatTime*) { Unserved("PlatFileTimeToTime"); }
bool PlatFileTimeToLocal(const PlatFileTime*, PlatFileTime*) { Unserved("PlatFileTimeToLocal"); }
uint32_t PlatTickCount() { Unserved("PlatTickCount"); }
bool PlatRunAppAtTime(const Unit*, const PlatTime*) { Unserved("PlatRunAppAtTime"); }
bool PlatGetProgramPath(Unit*, uint32_t) { Unserved("PlatGetProgramPath"); }
void PlatUnattendedMode(bool) { Unserved("PlatUnattendedMode"); }
void PlatMessageBox(const Unit*, const Unit*) { Unserved("PlatMessageBox"); }
bool PlatWindowExists(const Unit*, const Unit*) { Unserved("PlatWindowExists"); }
uint32_t PlatAnsiToText(const char*, Unit*, uint32_t) { Unserved("PlatAnsiToText"); }
uint32_t PlatErrorText(uint32_t, Unit*, uint32_t) { Unserved("PlatErrorText"); }
uint32_t PlatGetLastError() { Unserved("PlatGetLastError"); }
int32_t PlatConnectionEstablish(const void*, PlatHandle*, uint32_t, uint32_t*) { Unserved("PlatConnectionEstablish"); }
void PlatConnectionRelease(PlatHandle) { Unserved("PlatConnectionRelease"); }
PlatHandle PlatInternetOpen(const Unit*) { Unserved("PlatInternetOpen"); }
PlatHandle PlatInternetConnect(PlatHandle, const Unit*, uint16_t, const Unit*, const Unit*)
{
    Unserved("PlatInternetConnect");
}

PlatHandle PlatHttpOpenRequest(PlatHandle, const Unit*, const Unit*, uint32_t) { Unserved("PlatHttpOpenRequest"); }
bool PlatHttpSendRequest(PlatHandle) { Unserved("PlatHttpSendRequest"); }
bool PlatHttpStatusCode(PlatHandle, uint32_t*) { Unserved("PlatHttpStatusCode"); }
bool PlatInternetReadFile(PlatHandle, void*, uint32_t, uint32_t*) { Unserved("PlatInternetReadFile"); }
void PlatInternetCloseHandle(PlatHandle) { Unserved("PlatInternetCloseHandle"); }
