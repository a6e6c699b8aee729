// Wake-up scheduling: the one pending run-at-time request of the program, and
// the file-time arithmetic it needs. Each request or removal writes one line.
#include "schedule/wakeup.h"

#include "log/event_log.h"
#include "platform/text.h"
#include "settings/settings.h"

bool bootGuard = false;

static const Unit kRestartInLine[] = SB_TEXT("Перезапуск обновления через %d секунд______");
static const Unit kNextUpdateLine[] = SB_TEXT("Запуск следующего обновления в %02d:%02d");
static const Unit kCancelLine[] = SB_TEXT("Удаление отложенного запуска");

const uint32_t kProgramPathCapacity = 2048;  // units; the same buffer then holds the log line
const uint64_t kUnitsPerSecond = 10000000;   // 100-ns units
const int64_t kBootGuardUnits = 3000000000LL;  // 300 seconds
const int64_t kBootGuardRetrySeconds = 300;

static uint64_t FileTimeUnits(const PlatFileTime& time)
{
    return static_cast<uint64_t>(time.high) << 32 | time.low;
}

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

void ScheduleRunIn(int64_t seconds)
{
    PlatTime when;
    PlatGetLocalTime(&when);
    AddSeconds(&when, seconds);
    Unit buffer[kProgramPathCapacity];
    if (!PlatGetProgramPath(buffer, kProgramPathCapacity))
        buffer[0] = 0;
    PlatRunAppAtTime(buffer, &when);
    TextFormat(buffer, kProgramPathCapacity, kRestartInLine, static_cast<int32_t>(seconds));
    LogMessage(buffer);
}

void ScheduleRunAt(PlatTime* target, int64_t offsetSeconds)
{
    AddSeconds(target, offsetSeconds);
    Unit buffer[kProgramPathCapacity];
    if (!PlatGetProgramPath(buffer, kProgramPathCapacity))
        buffer[0] = 0;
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
    PlatRunAppAtTime(buffer, target);
    TextFormat(buffer, kProgramPathCapacity, kNextUpdateLine, target->hour, target->minute);
    LogMessage(buffer);
}

void CancelScheduledRun()
{
    Unit buffer[kProgramPathCapacity];
    if (!PlatGetProgramPath(buffer, kProgramPathCapacity))
        buffer[0] = 0;
    PlatRunAppAtTime(buffer, 0);
    LogMessage(kCancelLine);
}
