// The checks behind LocalTimeProblem, one cause each.
#include "tools/device/local_time_check.h"

#include <cstdlib>

namespace device_tool {

static const int kEarliestYear = 1970;  // the device's clock is host time moved by an offset from 1970 on
static const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};

static bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

static int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string LocalTimeProblem(const std::string& text)
{
    static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
    bool formed = text.size() == sizeof kPattern - 1;
    for (size_t i = 0; formed && i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        formed = kPattern[i] == 'd' ? digit : text[i] == kPattern[i];
    }
    const std::string quoted = ": " + text;
    if (!formed)
        return "not a time of the form \"YYYY-MM-DD HH:MM:SS\"" + quoted;
    auto field = [&text](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (month < 1 || month > 12)
        return "there is no month " + std::to_string(month) + " (months run from 01 to 12)" + quoted;
    if (day < 1 || day > DaysInMonth(year, month)) {
        std::string date = std::to_string(day) + " " + kMonthNames[month - 1];
        if (month == 2 && day == 29)
            return "29 February " + std::to_string(year) + " does not exist (" + std::to_string(year) +
                   " is not a leap year)" + quoted;
        std::string monthYear = std::string(kMonthNames[month - 1]) + (month == 2 ? " " + std::to_string(year) : "");
        return date + " does not exist (" + monthYear + " has " + std::to_string(DaysInMonth(year, month)) + " days)" +
               quoted;
    }
    if (hour > 23)
        return "there is no hour " + std::to_string(hour) + " (hours run from 00 to 23)" + quoted;
    if (minute > 59 || second > 59)
        return std::string("there is no ") +
               (minute > 59 ? "minute " + std::to_string(minute) : "second " + std::to_string(second)) +
               " (they run from 00 to 59)" + quoted;
    if (year < kEarliestYear)
        return "the device's clock cannot be set before 1970 (it runs from 1970-01-01 00:00:00 on)" + quoted;
    return std::string();
}

}  // namespace device_tool
