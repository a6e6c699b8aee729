// Waitable objects: the folder watch (a change notification), the named
// mutex and the named manual-reset event, the wait on two handles and
// handle closing. Opening an existing event is a CE run-time look-up.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace {

using backend::AsHandle;

const DWORD kWatchFilter = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE;  // 0x14

}  // namespace

PlatHandle PlatWatchOpen(const Unit* folder)
{
    HANDLE watch = FindFirstChangeNotificationW(folder, FALSE, kWatchFilter);
    if (watch == 0)
        return 0;
    return backend::FromFileHandle(watch);
}

void PlatWatchClose(PlatHandle watch) { FindCloseChangeNotification(AsHandle(watch)); }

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

PlatHandle PlatEventOpen(const Unit* name)
{
#ifdef _WIN32_WCE
    // CE documents EVENT_ALL_ACCESS as the only access; a CE without the call opens nothing.
    backend::OpenEventFunction openEvent = backend::Services().openEvent;
    return openEvent != 0 ? openEvent(EVENT_ALL_ACCESS, FALSE, name) : 0;
#else
    return OpenEventW(SYNCHRONIZE, FALSE, name);
#endif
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

void PlatCloseHandle(PlatHandle handle) { CloseHandle(AsHandle(handle)); }
