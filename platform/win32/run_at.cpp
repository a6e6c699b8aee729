// PlatRunAppAtTime: CE's run-at-time request (CeRunAppAtTime in coredll.dll),
// looked up at run time; where the call is missing, no request is made.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

bool PlatRunAppAtTime(const Unit* path, const PlatTime* when)
{
    backend::RunAppAtTimeFunction runAppAtTime = backend::Services().runAppAtTime;
    if (runAppAtTime == 0)
        return false;
    if (when == 0)
        return runAppAtTime(path, 0) != FALSE;
    SYSTEMTIME time;
    backend::ToSystemTime(when, &time);
    return runAppAtTime(path, &time) != FALSE;
}
