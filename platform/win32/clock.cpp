// The clock: local time, the calendar and file-time conversions, the tick
// count and sleeping, and the conversions between the platform's time
// records and Win32's that the other files share.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace backend {

void ToSystemTime(const PlatTime* in, SYSTEMTIME* out)
{
    out->wYear = in->year;
    out->wMonth = in->month;
    out->wDayOfWeek = in->dayOfWeek;
    out->wDay = in->day;
    out->wHour = in->hour;
    out->wMinute = in->minute;
    out->wSecond = in->second;
    out->wMilliseconds = in->millisecond;
}

void FromSystemTime(const SYSTEMTIME* in, PlatTime* out)
{
    out->year = in->wYear;
    out->month = in->wMonth;
    out->dayOfWeek = in->wDayOfWeek;
    out->day = in->wDay;
    out->hour = in->wHour;
    out->minute = in->wMinute;
    out->second = in->wSecond;
    out->millisecond = in->wMilliseconds;
}

void ToFileTime(const PlatFileTime* in, FILETIME* out)
{
    out->dwLowDateTime = in->low;
    out->dwHighDateTime = in->high;
}

void FromFileTime(const FILETIME* in, PlatFileTime* out)
{
    out->low = in->dwLowDateTime;
    out->high = in->dwHighDateTime;
}

}  // namespace backend

void PlatGetLocalTime(PlatTime* now)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    backend::FromSystemTime(&local, now);
}

bool PlatTimeToFileTime(const PlatTime* time, PlatFileTime* fileTime)
{
    SYSTEMTIME calendar;
    backend::ToSystemTime(time, &calendar);
    FILETIME converted;
    if (!SystemTimeToFileTime(&calendar, &converted))
        return false;
    backend::FromFileTime(&converted, fileTime);
    return true;
}

bool PlatFileTimeToTime(const PlatFileTime* fileTime, PlatTime* time)
{
    FILETIME source;
    backend::ToFileTime(fileTime, &source);
    SYSTEMTIME calendar;
    if (!FileTimeToSystemTime(&source, &calendar))
        return false;
    backend::FromSystemTime(&calendar, time);
    return true;
}

bool PlatFileTimeToLocal(const PlatFileTime* utc, PlatFileTime* local)
{
    FILETIME source;
    backend::ToFileTime(utc, &source);
    FILETIME converted;
    if (!FileTimeToLocalFileTime(&source, &converted))
        return false;
    backend::FromFileTime(&converted, local);
    return true;
}

uint32_t PlatTickCount() { return GetTickCount(); }

void PlatSleep(uint32_t milliseconds) { Sleep(milliseconds); }
