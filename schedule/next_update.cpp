// The next update time: the UTC observation time of the data just published,
// turned into device local time, plus one hour plus UpdateDelay minutes. With
// AutoUpdate on it becomes the program's pending start; an observation time
// that cannot be used leads to a new attempt in 900 seconds instead.
#include "schedule/next_update.h"

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"

static const int64_t kRetrySeconds = 900;

static const uint32_t kDatePartLength = 8;
static const uint32_t kTimePartLength = 4;
static const uint32_t kLogTextCapacity = 128;

ObservationTimeForm ParseObservationTime(const Unit* observationTime, PlatTime* utc)
{
    const Unit* space = TextFind(observationTime, ' ');
    if (space == 0)
        return kObservationMissing;
    const uint32_t dateLength = static_cast<uint32_t>(space - observationTime);
    const Unit* timePart = space + 1;
    if (TextLength(timePart) != kTimePartLength || dateLength != kDatePartLength)
        return kObservationMalformed;

    Unit datePart[kDatePartLength + 1];
    Unit hoursPart[3];
    TextCopyCount(datePart, kDatePartLength + 1, observationTime, kDatePartLength);
    TextCopyCount(hoursPart, 3, timePart, 2);
    const int32_t date = TextToLong(datePart);
    const int32_t hours = TextToLong(hoursPart);
    const int32_t minutes = TextToLong(timePart + 2);

    // Each part holds at most four digits with a sign, so none of this overflows.
    const int32_t total = hours * 60 + minutes;
    const int32_t year = date / 10000;
    const int32_t month = (date / 100) % 100;
    const int32_t day = date % 100;
    const int32_t hour = total / 60;
    const int32_t minute = total % 60;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0)
        return kObservationMalformed;
    utc->year = static_cast<uint16_t>(year);
    utc->month = static_cast<uint16_t>(month);
    utc->day = static_cast<uint16_t>(day);
    utc->hour = static_cast<uint16_t>(hour);
    utc->minute = static_cast<uint16_t>(minute);
    utc->second = 0;
    utc->millisecond = 0;
    return IsValidCalendarTime(utc) ? kObservationParsed : kObservationMalformed;
}

static bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidCalendarTime(const PlatTime* time)
{
    static const uint16_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time->year < 1601 || time->year > 30827 || time->month < 1 || time->month > 12)
        return false;
    uint16_t days = kDaysInMonth[time->month - 1];
    if (time->month == 2 && IsLeapYear(time->year))
        days = 29;
    return time->day >= 1 && time->day <= days && time->hour < 24 && time->minute < 60 && time->second < 60 &&
           time->millisecond < 1000;
}

// The UTC calendar time as local time, through file times; false when the
// platform refuses a conversion.
static bool UtcToLocal(const PlatTime* utc, PlatTime* local)
{
    PlatFileTime utcFileTime;
    PlatFileTime localFileTime;
    return PlatTimeToFileTime(utc, &utcFileTime) && PlatFileTimeToLocal(&utcFileTime, &localFileTime) &&
           PlatFileTimeToTime(&localFileTime, local);
}

static void LogCalendarTime(const Unit* format, const PlatTime* time)
{
    Unit text[kLogTextCapacity];
    TextFormat(text, kLogTextCapacity, format, static_cast<int32_t>(time->year), static_cast<int32_t>(time->month),
               static_cast<int32_t>(time->day), static_cast<int32_t>(time->hour), static_cast<int32_t>(time->minute));
    LogMessage(text);
}

bool ComputeNextUpdate(const Unit* observationTime, bool startup, bool scheduledRun, PlatTime* localObservationTime)
{
    PlatTime now;
    PlatGetLocalTime(&now);

    PlatTime utc = now;  // the day of week is that of now; the conversion sets the real one
    PlatTime local;
    ObservationTimeForm form = ParseObservationTime(observationTime, &utc);
    if (form == kObservationParsed && !UtcToLocal(&utc, &local))
        form = kObservationMalformed;
    if (form != kObservationParsed) {
        LogMessage(form == kObservationMissing ? kLogObservationMissing : kLogObservationMalformed);
        ScheduleRunIn(kRetrySeconds);
        return false;
    }

    // UpdateDelay is stored as the user wrote it; the sums wrap as the device's
    // 32-bit arithmetic does instead of overflowing.
    const int32_t delayMinutes = static_cast<int32_t>(static_cast<uint32_t>(gSettings.UpdateDelay) + 60u);
    const int32_t delaySeconds = static_cast<int32_t>(static_cast<uint32_t>(delayMinutes) * 60u);
    PlatTime next = local;
    AddSeconds(&next, static_cast<int64_t>(delaySeconds));

    if (gSettings.AutoUpdate && !scheduledRun) {
        LogCalendarTime(kLogLocalObservationFormat, &local);
        Unit delayText[kLogTextCapacity];
        TextFormat(delayText, kLogTextCapacity, kLogUpdateDelayFormat, delayMinutes / 60, delayMinutes % 60);
        LogMessage(delayText);
        LogCalendarTime(kLogNextUpdateTimeFormat, &next);
        if (startup) {
            ScheduleRunAt(&next, 0);
        } else if (TimeDifference(&next, &now) > 0) {
            ScheduleRunAt(&next, 0);
        } else {
            LogMessage(kLogNextUpdatePassed);
            ScheduleRunIn(kRetrySeconds);
        }
    }
    *localObservationTime = local;
    return true;
}
