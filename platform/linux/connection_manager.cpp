// Temporary stand-ins for the Connection Manager calls, so the tree links until they are written.
#include "platform/platform.h"

int32_t PlatConnectionEstablish(const void*, PlatHandle* handle, uint32_t, uint32_t* status)
{
    if (handle)
        *handle = 0;
    if (status)
        *status = 0;
    return -1;
}
void PlatConnectionRelease(PlatHandle) {}
