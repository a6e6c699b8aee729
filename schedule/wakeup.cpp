// Wake-up scheduling: the one pending run-at-time request of the program, and
// the file-time arithmetic it needs. Each request or removal writes one line.
#include "schedule/wakeup.h"

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "settings/settings.h"

bool bootGuard = false;

const uint32_t kProgramPathCapacity = 2048;    // units; the same buffer then holds the log line
const uint64_t kUnitsPerSecond = 10000000;     // 100-ns units
const int64_t kBootGuardUnits = 3000000000LL;  // 300 seconds
const int64_t kBootGuardRetrySeconds = 300;

static uint64_t FileTimeUnits(const PlatFileTime& time) { return static_cast<uint64_t>(time.high) << 32 | time.low; }

// A calendar time as a count of units; an unconvertible time counts as 0.
static uint64_t CalendarUnits(const PlatTime* time)
{
    PlatFileTime fileTime = {0, 0};
    if (!PlatTimeToFileTime(time, &fileTime))
        return 0;
    return FileTimeUnits(fileTime);
}

void AddSeconds(PlatTime* time, int64_t seconds)
{
    PlatFileTime fileTime;
    if (!PlatTimeToFileTime(time, &fileTime))
        return;  // a time the platform rejects stays as it is
    // Unsigned arithmetic: a negative count moves the time back, and nothing overflows.
    uint64_t units = FileTimeUnits(fileTime) + static_cast<uint64_t>(seconds) * kUnitsPerSecond;
    fileTime.low = static_cast<uint32_t>(units);
    fileTime.high = static_cast<uint32_t>(units >> 32);
    PlatFileTimeToTime(&fileTime, time);
}

int64_t TimeDifference(const PlatTime* a, const PlatTime* b)
{
    return static_cast<int64_t>(CalendarUnits(a) - CalendarUnits(b));
}

// The program's path, then the log line, in static storage off the device's
// page-grown stack. Each process has one thread, and every user below fills
// it, uses it and is done with it before it calls another.
static Unit sPathAndLine[kProgramPathCapacity];

// The program's own path in sPathAndLine; empty when the platform cannot tell it.
static Unit* ProgramPath()
{
    if (!PlatGetProgramPath(sPathAndLine, kProgramPathCapacity))
        sPathAndLine[0] = 0;
    return sPathAndLine;
}

void ScheduleRunIn(int64_t seconds)
{
    PlatTime when;
    PlatGetLocalTime(&when);
    AddSeconds(&when, seconds);
    PlatRunAppAtTime(ProgramPath(), &when);
    TextFormat(sPathAndLine, kProgramPathCapacity, kLogRestartInFormat, static_cast<int32_t>(seconds));
    LogMessage(sPathAndLine);
}

void ScheduleRunAt(PlatTime* target, int64_t offsetSeconds)
{
    AddSeconds(target, offsetSeconds);
    if (bootGuard && gSettings.AutoUpdate) {
        // Shortly after the device starts, give it five minutes before the next start.
        PlatTime now;
        PlatGetLocalTime(&now);
        bool tooSoon = TimeDifference(target, &now) < kBootGuardUnits;
        bootGuard = false;
        if (tooSoon) {
            ScheduleRunIn(kBootGuardRetrySeconds);
            return;
        }
    }
    PlatRunAppAtTime(ProgramPath(), target);
    TextFormat(sPathAndLine, kProgramPathCapacity, kLogNextUpdateAtFormat, target->hour, target->minute);
    LogMessage(sPathAndLine);
}

void CancelScheduledRun()
{
    PlatRunAppAtTime(ProgramPath(), 0);
    LogMessage(kLogCancelled);
}
