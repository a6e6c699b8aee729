// The look-ups of the services that only Windows CE has, or that not every CE
// has, shared by run_at.cpp, power.cpp, sync.cpp and connection_manager.cpp.
// They are looked up at run time, so that one executable starts on every
// phone and on desktop Windows; where a service is missing, no request is made.
#include <windows.h>

#include "platform/win32/backend.h"

namespace backend {

namespace {

const wchar_t kCoreLibrary[] = L"coredll.dll";
const wchar_t kCellCoreLibrary[] = L"cellcore.dll";
const char kRunAppAtTimeName[] = "CeRunAppAtTime";
#ifdef _WIN32_WCE
const char kOpenEventName[] = "OpenEventW";
#endif
const char kPowerPolicyNotifyName[] = "PowerPolicyNotify";
const WORD kEstablishConnectionSyncOrdinal = 130;
const WORD kReleaseConnectionOrdinal = 122;

AnyFunction FindOrdinal(HMODULE library, WORD ordinal)
{
#ifdef _WIN32_WCE
    return reinterpret_cast<AnyFunction>(GetProcAddressW(library, MAKEINTRESOURCEW(ordinal)));
#else
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
#endif
}

// Loaded once and never freed: a connection handle must be released through
// the library that made it.
CeServices gCeServices = {false, 0, 0, 0, 0, 0};

}  // namespace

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

}  // namespace backend
