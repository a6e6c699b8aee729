// PlatUnattendedMode: the power manager's unattended mode (PowerPolicyNotify
// in coredll.dll, Windows Mobile 5 and later), so that the device stays awake
// through a scheduled pass; where the call is missing, nothing is asked.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace {

const DWORD kUnattendedModeMessage = 0x0003;  // PPN_UNATTENDEDMODE

}  // namespace

void PlatUnattendedMode(bool on)
{
    backend::PowerPolicyNotifyFunction notify = backend::Services().powerPolicyNotify;
    if (notify != 0)
        notify(kUnattendedModeMessage, on ? TRUE : FALSE);
}
