// The services that only Windows CE has, or that not every CE has: run-at-time
// requests and unattended mode (coredll.dll), opening a named event on CE, and
// the Connection Manager (cellcore.dll, by ordinal). They are looked up at run
// time, so that one executable starts on every phone and on desktop Windows;
// where a service is missing, no request is made.
#include <windows.h>

#include "platform/platform.h"

namespace {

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

const wchar_t kCoreLibrary[] = L"coredll.dll";
const wchar_t kCellCoreLibrary[] = L"cellcore.dll";
const char kRunAppAtTimeName[] = "CeRunAppAtTime";
#ifdef _WIN32_WCE
const char kOpenEventName[] = "OpenEventW";
#endif
const char kPowerPolicyNotifyName[] = "PowerPolicyNotify";
const DWORD kUnattendedModeMessage = 0x0003;  // PPN_UNATTENDEDMODE
const WORD kEstablishConnectionSyncOrdinal = 130;
const WORD kReleaseConnectionOrdinal = 122;

// Reported when there is no Connection Manager to ask:
// CONNMGR_STATUS_NOPATHTODESTINATION, so the request counts as not connected.
const DWORD kNoConnectionManagerStatus = 0x24;
// What the status slot holds when the establish call leaves none: CONNMGR_STATUS_UNKNOWN.
const DWORD kUnknownConnectionStatus = 0;
// Result of an establish call that could not be made: E_NOTIMPL.
const LONG kNotImplemented = static_cast<LONG>(0x80004001L);

typedef void (*AnyFunction)(void);

// An export by name or by ordinal. Windows CE names exports in UTF-16.
AnyFunction FindExport(HMODULE library, const char* name, const wchar_t* wideName)
{
#ifdef _WIN32_WCE
    (void)name;
    return reinterpret_cast<AnyFunction>(GetProcAddressW(library, wideName));
#else
    (void)wideName;
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, name));
#endif
}

AnyFunction FindOrdinal(HMODULE library, WORD ordinal)
{
#ifdef _WIN32_WCE
    return reinterpret_cast<AnyFunction>(GetProcAddressW(library, MAKEINTRESOURCEW(ordinal)));
#else
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
#endif
}

// The libraries are loaded on first use and stay loaded for the life of the
// process: a connection handle must be released through the library that made it.
struct CeServices {
    bool lookedUp;
    RunAppAtTimeFunction runAppAtTime;
    EstablishConnectionFunction establishConnection;
    ReleaseConnectionFunction releaseConnection;
    OpenEventFunction openEvent;
    PowerPolicyNotifyFunction powerPolicyNotify;
};

CeServices gCeServices = {false, 0, 0, 0, 0, 0};

const CeServices& Services()
{
    if (gCeServices.lookedUp)
        return gCeServices;
    gCeServices.lookedUp = true;
    HMODULE core = LoadLibraryW(kCoreLibrary);
    if (core != 0) {
        gCeServices.runAppAtTime =
            reinterpret_cast<RunAppAtTimeFunction>(FindExport(core, kRunAppAtTimeName, L"CeRunAppAtTime"));
        gCeServices.powerPolicyNotify =
            reinterpret_cast<PowerPolicyNotifyFunction>(FindExport(core, kPowerPolicyNotifyName, L"PowerPolicyNotify"));
#ifdef _WIN32_WCE
        gCeServices.openEvent = reinterpret_cast<OpenEventFunction>(FindExport(core, kOpenEventName, L"OpenEventW"));
#endif
    }
    HMODULE cellCore = LoadLibraryW(kCellCoreLibrary);
    if (cellCore != 0) {
        gCeServices.establishConnection =
            reinterpret_cast<EstablishConnectionFunction>(FindOrdinal(cellCore, kEstablishConnectionSyncOrdinal));
        gCeServices.releaseConnection =
            reinterpret_cast<ReleaseConnectionFunction>(FindOrdinal(cellCore, kReleaseConnectionOrdinal));
    }
    return gCeServices;
}

}  // namespace

bool PlatRunAppAtTime(const Unit* path, const PlatTime* when)
{
    RunAppAtTimeFunction runAppAtTime = Services().runAppAtTime;
    if (runAppAtTime == 0)
        return false;
    if (when == 0)
        return runAppAtTime(path, 0) != FALSE;
    SYSTEMTIME time;
    time.wYear = when->year;
    time.wMonth = when->month;
    time.wDayOfWeek = when->dayOfWeek;
    time.wDay = when->day;
    time.wHour = when->hour;
    time.wMinute = when->minute;
    time.wSecond = when->second;
    time.wMilliseconds = when->millisecond;
    return runAppAtTime(path, &time) != FALSE;
}

int32_t PlatConnectionEstablish(const void* request, PlatHandle* handle, uint32_t timeoutMs, uint32_t* status)
{
    EstablishConnectionFunction establish = Services().establishConnection;
    if (establish == 0) {
        *status = kNoConnectionManagerStatus;
        return kNotImplemented;
    }
    HANDLE connection = *handle;
    DWORD connectionStatus = kUnknownConnectionStatus;
    LONG result = establish(request, &connection, timeoutMs, &connectionStatus);
    *handle = connection;
    *status = connectionStatus;
    return result;
}

PlatHandle PlatEventOpen(const Unit* name)
{
#ifdef _WIN32_WCE
    // CE documents EVENT_ALL_ACCESS as the only access; a CE without the call opens nothing.
    OpenEventFunction openEvent = Services().openEvent;
    return openEvent != 0 ? openEvent(EVENT_ALL_ACCESS, FALSE, name) : 0;
#else
    return OpenEventW(SYNCHRONIZE, FALSE, name);
#endif
}

void PlatUnattendedMode(bool on)
{
    PowerPolicyNotifyFunction notify = Services().powerPolicyNotify;
    if (notify != 0)
        notify(kUnattendedModeMessage, on ? TRUE : FALSE);
}

void PlatConnectionRelease(PlatHandle handle)
{
    ReleaseConnectionFunction release = Services().releaseConnection;
    if (release != 0)
        release(handle, 0);
}
