// The device clock: local time as the host clock moved by the device's
// offset, in the device's zone, and the one switch of the C library's zone
// that the backend and the tool share; the calendar and file-time
// conversions; the uptime from the device's boot moment; sleeping.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

const int64_t kUnitsPerSecond = 10000000;  // file time counts 100 ns
const int64_t kSecondsFrom1601To1970 = 11644473600LL;
const uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;  // as the platform accepts

uint64_t Join(const PlatFileTime& time) { return (static_cast<uint64_t>(time.high) << 32) | time.low; }

void Split(uint64_t value, PlatFileTime* time)
{
    time->low = static_cast<uint32_t>(value);
    time->high = static_cast<uint32_t>(value >> 32);
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int64_t year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// TZ as the process found it: what "the host's zone" means in this process.
struct HostZone {
    bool saved = false;
    std::optional<std::string> setting;
};

const HostZone& FoundHostZone()
{
    static HostZone host;
    if (!host.saved) {
        if (const char* current = getenv("TZ"))
            host.setting = std::string(current);
        host.saved = true;
    }
    return host;
}

// Sets TZ to setting (unset for nullopt) unless it holds that already.
void SwitchZone(const std::optional<std::string>& setting)
{
    const char* current = getenv("TZ");
    bool already = setting ? current != nullptr && *setting == current : current == nullptr;
    if (already)
        return;
    if (setting)
        setenv("TZ", setting->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The device zone's offset from UTC at the instant utcSeconds, in seconds.
long ZoneOffsetAt(time_t utcSeconds)
{
    device::DeviceZone zone;
    struct tm local;
    if (!localtime_r(&utcSeconds, &local))
        return 0;
    return local.tm_gmtoff;
}

}  // namespace

namespace device {

DeviceZone::DeviceZone()
{
    // TZ stays switched between uses: glibc reads a zone's rules anew at every
    // change of TZ, and the clock is read several times in every pass.
    const HostZone& host = FoundHostZone();  // before the first switch, whatever the device zone
    std::string zone = TimeZone();
    SwitchZone(zone.empty() ? host.setting : std::optional<std::string>(zone));
}

std::optional<std::string> HostZoneSetting() { return FoundHostZone().setting; }

void RestoreHostZone() { SwitchZone(FoundHostZone().setting); }

}  // namespace device

namespace backend {

DeviceNow DeviceClockNow()
{
    DeviceNow now;
    clock_gettime(CLOCK_REALTIME, &now.utc);
    now.utc.tv_sec += device::ClockOffsetSeconds();
    now.localSeconds = now.utc.tv_sec + ZoneOffsetAt(now.utc.tv_sec);
    return now;
}

int64_t FirstUtcReaching(int64_t localSeconds, int64_t fromUtc)
{
    long offsetNow = ZoneOffsetAt(fromUtc);
    int64_t guess = localSeconds - offsetNow;
    if (guess <= fromUtc)
        return fromUtc;
    long offsetThen = ZoneOffsetAt(guess);
    if (offsetThen == offsetNow)
        return guess;
    // The zone's offset changes in between: find the first second of the new one.
    int64_t before = fromUtc;
    int64_t after = guess;
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (ZoneOffsetAt(middle) == offsetNow)
            before = middle;
        else
            after = middle;
    }
    return std::max(after, localSeconds - offsetThen);
}

bool IsValidTime(const PlatTime& time)
{
    return time.year >= 1601 && time.year <= 30827 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
           time.day <= DaysInMonth(time.year, time.month) && time.hour < 24 && time.minute < 60 && time.second < 60 &&
           time.millisecond < 1000;
}

// Howard Hinnant's days-from-civil, days relative to 1970-01-01.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

}  // namespace backend

void PlatGetLocalTime(PlatTime* now)
{
    if (!now)
        return;
    backend::DeviceNow clock = backend::DeviceClockNow();
    int64_t days = clock.localSeconds >= 0 ? clock.localSeconds / 86400 : (clock.localSeconds - 86399) / 86400;
    int64_t secondOfDay = clock.localSeconds - days * 86400;
    int64_t year;
    unsigned month, day;
    backend::CivilFromDays(days, &year, &month, &day);
    now->year = static_cast<uint16_t>(year);
    now->month = static_cast<uint16_t>(month);
    now->day = static_cast<uint16_t>(day);
    now->dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    now->hour = static_cast<uint16_t>(secondOfDay / 3600);
    now->minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    now->second = static_cast<uint16_t>(secondOfDay % 60);
    now->millisecond = static_cast<uint16_t>(clock.utc.tv_nsec / 1000000);
}

bool PlatTimeToFileTime(const PlatTime* time, PlatFileTime* fileTime)
{
    if (faults::Hit("TimeToFileTime"))
        return false;
    if (!time || !fileTime || !backend::IsValidTime(*time)) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    int64_t days = backend::DaysFromCivil(time->year, time->month, time->day) - backend::DaysFromCivil(1601, 1, 1);
    int64_t seconds = days * 86400 + time->hour * 3600 + time->minute * 60 + time->second;
    Split(static_cast<uint64_t>(seconds * kUnitsPerSecond + time->millisecond * 10000LL), fileTime);
    return true;
}

bool PlatFileTimeToTime(const PlatFileTime* fileTime, PlatTime* time)
{
    if (faults::Hit("FileTimeToTime"))
        return false;
    if (!fileTime || !time || Join(*fileTime) > kLargestFileTime) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    uint64_t units = Join(*fileTime);
    int64_t days = static_cast<int64_t>(units / (86400ULL * kUnitsPerSecond));
    uint64_t unitsOfDay = units % (86400ULL * kUnitsPerSecond);
    int64_t year;
    unsigned month, day;
    backend::CivilFromDays(days + backend::DaysFromCivil(1601, 1, 1), &year, &month, &day);
    time->year = static_cast<uint16_t>(year);
    time->month = static_cast<uint16_t>(month);
    time->day = static_cast<uint16_t>(day);
    time->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    time->hour = static_cast<uint16_t>(unitsOfDay / (3600ULL * kUnitsPerSecond));
    time->minute = static_cast<uint16_t>(unitsOfDay / (60ULL * kUnitsPerSecond) % 60);
    time->second = static_cast<uint16_t>(unitsOfDay / kUnitsPerSecond % 60);
    time->millisecond = static_cast<uint16_t>(unitsOfDay / 10000 % 1000);
    return true;
}

bool PlatFileTimeToLocal(const PlatFileTime* utc, PlatFileTime* local)
{
    if (faults::Hit("FileTimeToLocal"))
        return false;
    if (!utc || !local) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    uint64_t units = Join(*utc);
    time_t utcSeconds = static_cast<time_t>(units / kUnitsPerSecond) - kSecondsFrom1601To1970;
    int64_t localUnits = static_cast<int64_t>(units) + static_cast<int64_t>(ZoneOffsetAt(utcSeconds)) * kUnitsPerSecond;
    if (localUnits < 0 || units > kLargestFileTime) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    Split(static_cast<uint64_t>(localUnits), local);
    return true;
}

uint32_t PlatTickCount()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    double uptime = now.tv_sec + now.tv_nsec / 1e9 - device::BootMoment();
    return static_cast<uint32_t>(static_cast<int64_t>(uptime * 1000.0));
}

void PlatSleep(uint32_t milliseconds)
{
    struct timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {}
}
