// The Connection Manager (cellcore.dll, by ordinal), looked up at run time: a
// synchronous establish and the release of its handle. Without it a request
// counts as not connected.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace {

// Reported when there is no Connection Manager to ask:
// CONNMGR_STATUS_NOPATHTODESTINATION, so the request counts as not connected.
const DWORD kNoConnectionManagerStatus = 0x24;
// What the status slot holds when the establish call leaves none: CONNMGR_STATUS_UNKNOWN.
const DWORD kUnknownConnectionStatus = 0;
// Result of an establish call that could not be made: E_NOTIMPL.
const LONG kNotImplemented = static_cast<LONG>(0x80004001L);

}  // namespace

int32_t PlatConnectionEstablish(const void* request, PlatHandle* handle, uint32_t timeoutMs, uint32_t* status)
{
    backend::EstablishConnectionFunction establish = backend::Services().establishConnection;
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

void PlatConnectionRelease(PlatHandle handle)
{
    backend::ReleaseConnectionFunction release = backend::Services().releaseConnection;
    if (release != 0)
        release(handle, 0);
}
