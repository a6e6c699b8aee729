// Pieces shared by the files of the Win32 backend: the handle casts, the
// time records' conversions and the Windows CE services looked up at run
// time. Each section names the file that defines it. Not seen by the core.
#ifndef SKYBRIDGE_PLATFORM_WIN32_BACKEND_H
#define SKYBRIDGE_PLATFORM_WIN32_BACKEND_H

#include <windows.h>

#include "platform/platform.h"

namespace backend {

inline HANDLE AsHandle(PlatHandle handle) { return static_cast<HANDLE>(handle); }

// Win32 reports a failed file or notification handle as INVALID_HANDLE_VALUE,
// the platform interface as 0.
inline PlatHandle FromFileHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    return handle;
}

// ---- clock.cpp --------------------------------------------------------------
// PlatTime has SYSTEMTIME's layout; copied field by field all the same, so
// that nothing depends on the two records staying alike.
void ToSystemTime(const PlatTime* in, SYSTEMTIME* out);
void FromSystemTime(const SYSTEMTIME* in, PlatTime* out);
void ToFileTime(const PlatFileTime* in, FILETIME* out);
void FromFileTime(const FILETIME* in, PlatFileTime* out);

// ---- ce_services.cpp --------------------------------------------------------
// BOOL CeRunAppAtTime(LPCWSTR appName, SYSTEMTIME* time): time 0 removes the request.
typedef BOOL(WINAPI* RunAppAtTimeFunction)(const wchar_t* appName, SYSTEMTIME* time);
// HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO*, HANDLE*, DWORD timeoutMs, DWORD* status)
typedef LONG(WINAPI* EstablishConnectionFunction)(const void* request, HANDLE* connection, DWORD timeoutMs,
                                                  DWORD* status);
// HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache)
typedef LONG(WINAPI* ReleaseConnectionFunction)(HANDLE connection, LONG cache);
// HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name): documented from Windows CE 5.0 on.
typedef HANDLE(WINAPI* OpenEventFunction)(DWORD access, BOOL inherit, const wchar_t* name);
// DWORD PowerPolicyNotify(DWORD message, DWORD data): Windows Mobile 5 and later.
typedef DWORD(WINAPI* PowerPolicyNotifyFunction)(DWORD message, DWORD data);

typedef void (*AnyFunction)(void);

// An export by name, 0 when the library has none. Windows CE names exports in
// UTF-16, desktop Windows in bytes: both spellings are given.
AnyFunction FindExport(HMODULE library, const char* name, const wchar_t* wideName);

// The services that only Windows CE has, or not every CE has; a missing one is 0.
struct CeServices {
    bool lookedUp;
    RunAppAtTimeFunction runAppAtTime;                // coredll.dll
    EstablishConnectionFunction establishConnection;  // cellcore.dll, by ordinal
    ReleaseConnectionFunction releaseConnection;      // cellcore.dll, by ordinal
    OpenEventFunction openEvent;                      // coredll.dll, CE only
    PowerPolicyNotifyFunction powerPolicyNotify;      // coredll.dll
};

// Looks the services up on first use; the libraries stay loaded for the life
// of the process.
const CeServices& Services();

}  // namespace backend

#endif
