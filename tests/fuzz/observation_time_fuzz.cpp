// Fuzz target: the observation-time reader (ParseObservationTime) and the
// calendar check behind it. The text comes from the weather application's
// cache file. A parsed time is always a real calendar moment; a text without
// a space leaves the time untouched; the day of week is never written.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "schedule/next_update.h"

namespace {

// Feeds random times to IsValidCalendarTime and random texts to ParseObservationTime, and compares
// both with models written here. A text is judged in stages: whether it has a space, whether its
// parts have the right lengths, then what its numbers give. Texts made only of digits around the
// space are checked again by PlainDigits, which does not use the number reader of the main model.
// Expected times begin as copies of the start value, so a field that should stay untouched is
// compared as well.
bool ModelLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool ModelValid(const PlatTime& time)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12)
        return false;
    // The month range is checked first because it indexes the table. February has 29 days in 2024
    // and 2000, but 28 in 2100.
    int days = kDays[time.month - 1] + (time.month == 2 && ModelLeapYear(time.year) ? 1 : 0);
    return time.day >= 1 && time.day <= days && time.hour < 24 && time.minute < 60 && time.second < 60 &&
           time.millisecond < 1000;
}

// A byte comparison covers dayOfWeek too, so both sides must carry the same one.
bool SameTime(const PlatTime& a, const PlatTime& b) { return memcmp(&a, &b, sizeof a) == 0; }

// "YYYYMMDD HHMM" of plain digits, read digit by digit; minutes carry into the hour.
bool PlainDigits(const std::u16string& text, PlatTime* time)
{
    if (text.size() != 13 || text[8] != ' ')
        return false;
    int value[12];
    // i walks the 13 units and j the 12 digits, since position 8 is the space.
    for (int i = 0, j = 0; i < 13; ++i) {
        if (i == 8)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return false;
        value[j++] = text[i] - '0';
    }
    // "1275" is 12 * 60 + 75 = 795 minutes, which becomes 13:15. "2360" becomes 24:00, which
    // ModelValid then rejects.
    int minutes = (value[8] * 10 + value[9]) * 60 + value[10] * 10 + value[11];
    time->year = static_cast<uint16_t>(value[0] * 1000 + value[1] * 100 + value[2] * 10 + value[3]);
    time->month = static_cast<uint16_t>(value[4] * 10 + value[5]);
    time->day = static_cast<uint16_t>(value[6] * 10 + value[7]);
    time->hour = static_cast<uint16_t>(minutes / 60);
    time->minute = static_cast<uint16_t>(minutes % 60);
    time->second = 0;
    time->millisecond = 0;
    return true;
}

PlatTime FuzzTime(FuzzedDataProvider& input)
{
    PlatTime time;
    time.year =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<uint16_t>(1599, 2401) : input.ConsumeIntegral<uint16_t>();
    // The ranges here run just past the valid ones, so both sides of each limit are met.
    time.month = input.ConsumeIntegralInRange<uint16_t>(0, 13);
    time.dayOfWeek = input.ConsumeIntegral<uint16_t>();
    time.day = input.ConsumeIntegralInRange<uint16_t>(0, 32);
    time.hour = input.ConsumeIntegralInRange<uint16_t>(0, 25);
    time.minute = input.ConsumeIntegralInRange<uint16_t>(0, 61);
    time.second = input.ConsumeIntegralInRange<uint16_t>(0, 61);
    time.millisecond = input.ConsumeIntegralInRange<uint16_t>(0, 1001);
    if (input.ConsumeBool())
        time.year = input.PickValueInArray<uint16_t>({1600, 1601, 1900, 2000, 2023, 2024, 2100, 30827, 30828});
    return time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const PlatTime probe = FuzzTime(input);
    FUZZ_CHECK(IsValidCalendarTime(&probe) == ModelValid(probe), "IsValidCalendarTime differs from the calendar");

    // The start value is random and need not be a valid time; it only shows which fields were
    // written.
    PlatTime start = FuzzTime(input);
    // The text is cut at its first zero so that the model and the parser, which gets a terminated
    // buffer, see the same units.
    const std::u16string text = UpToZero(FuzzText(input, u"0123456789 2019 -+\t", 300));
    HeapUnits units(text);
    Guarded<PlatTime> utc;
    utc.value = start;
    const ObservationTimeForm form = ParseObservationTime(units.data(), &utc.value);
    FUZZ_CHECK(utc.Intact(), "ParseObservationTime wrote outside the time");
    FUZZ_CHECK(form == kObservationMissing || form == kObservationMalformed || form == kObservationParsed,
               "an unknown form");
    FUZZ_CHECK(utc.value.dayOfWeek == start.dayOfWeek, "the day of week was written");
    const size_t space = text.find(u' ');
    if (space == std::u16string::npos) {
        FUZZ_CHECK(form == kObservationMissing, "a text without a space was not missing");
        FUZZ_CHECK(SameTime(utc.value, start), "a missing time changed the fields");
        return 0;
    }
    FUZZ_CHECK(form != kObservationMissing, "a text with a space was called missing");
    // The first space decides: eight units before it and four after. Those four may still hold
    // signs or further blanks, which the number reader handles.
    if (space != 8 || text.size() - space - 1 != 4) {
        FUZZ_CHECK(form == kObservationMalformed, "wrong part lengths were accepted");
        return 0;
    }
    // Each part as its leading decimal number: date, hours, minutes.
    const int32_t date = ModelTextToLong(text.substr(0, 8));
    // Only the sum counts, not each part: hours "-1" with minutes "75" give 15, read as 00:15.
    const int32_t total = ModelTextToLong(text.substr(9, 2)) * 60 + ModelTextToLong(text.substr(11, 2));
    // 20240229 splits into 2024, 2 and 29.
    const int32_t fields[5] = {date / 10000, (date / 100) % 100, date % 100, total / 60, total % 60};
    bool anyNegative = false;
    // Signs are checked before the casts, which would turn -1 into 65535. Division truncates
    // toward zero, so a total of -5 shows its sign only in the minutes.
    for (int32_t field : fields)
        anyNegative = anyNegative || field < 0;
    PlatTime read = start;
    read.year = static_cast<uint16_t>(fields[0]);
    read.month = static_cast<uint16_t>(fields[1]);
    read.day = static_cast<uint16_t>(fields[2]);
    read.hour = static_cast<uint16_t>(fields[3]);
    read.minute = static_cast<uint16_t>(fields[4]);
    read.second = 0;
    read.millisecond = 0;
    const bool usable = !anyNegative && ModelValid(read);
    FUZZ_CHECK(form == (usable ? kObservationParsed : kObservationMalformed), "the parts read as the wrong form");
    // For a malformed text the time's fields are not compared, apart from the day of week above.
    if (usable)
        FUZZ_CHECK(SameTime(utc.value, read), "the parts read as another moment");
    if (form == kObservationParsed) {
        FUZZ_CHECK(ModelValid(utc.value) && utc.value.second == 0 && utc.value.millisecond == 0,
                   "a parsed time is no real calendar moment");
    }
    PlatTime plain = start;
    if (PlainDigits(text, &plain)) {
        FUZZ_CHECK(form == (ModelValid(plain) ? kObservationParsed : kObservationMalformed),
                   "a digit-only time read as the wrong form");
        if (form == kObservationParsed)
            FUZZ_CHECK(SameTime(utc.value, plain), "a digit-only time read as another moment");
    }
    return 0;
}
