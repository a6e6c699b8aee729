// Fuzz target: composing the lock screen's weather line (ComposeWeatherLine)
// over any conditions record and any display settings, compared piece by
// piece with the line the composition rules give; the line always starts
// with "C|" and stays terminated within its fixed buffer.
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "lockscreen/weather_line.h"
#include "settings/settings.h"

namespace {

// Each input becomes a set of display flags, a conditions record and two times; ComposeWeatherLine
// runs once on them and its output is compared with a second build of the same line. FuzzFlag and
// FuzzField draw the values, ModelLine rebuilds the text with Number and Clock, and the closing
// checks compare the text, the icon code and the record itself. ModelLine takes the flags from the
// global gSettings, so they must stay unchanged between the call and the comparison.
std::u16string Number(int64_t value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The leading space is part of the result, so 7 and 5 give " 07:05". Numbers are padded but not
// cut: an hour of 65535 keeps its five digits.
std::u16string Clock(uint32_t hour, uint32_t minute)
{
    std::u16string text = u" ";
    text += (hour < 10 ? u"0" : u"") + Number(hour) + u":";
    text += (minute < 10 ? u"0" : u"") + Number(minute);
    return text;
}

// Cases 2 and 3 share the default, so about half the draws go to FuzzInt32, a quarter are absent
// and a quarter are small numbers of either sign.
int32_t FuzzField(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return kAbsent;
        case 1:
            return input.ConsumeIntegralInRange<int32_t>(-40, 40);
        default:
            return FuzzInt32(input);
    }
}

uint32_t FuzzFlag(FuzzedDataProvider& input)
{
    // Flags are held as 0 or 1; any other value reads as on.
    return input.ConsumeIntegralInRange<int>(0, 15) == 0 ? input.ConsumeIntegral<uint32_t>() : input.ConsumeBool();
}

// The line as the composition rules build it.
std::u16string ModelLine(const CurrentConditions& c, const PlatFileTime& written, const PlatTime* observed,
                         int32_t* iconCode)
{
    const Settings& s = gSettings;
    // The literals are split because a hex escape takes in every hex digit after it: C and F are
    // hex digits and would become part of the character code.
    const std::u16string unit = s.UseCelsius ? u"\x00B0"
                                               u"C"
                                             : u"\x00B0"
                                               u"F";
    std::u16string line;
    *iconCode = 0;
    // Either field missing drops both, whatever ShowIcon says, and leaves the icon code at 0. The
    // unit is still appended, giving "N/A" followed by the degree sign and letter.
    if (c.temperature == kAbsent || c.skyIcon == kAbsent) {
        line = u"C|-1|N/A";
    } else {
        *iconCode = c.skyIcon >= 0 && c.skyIcon <= 30 ? SkyIconTable[c.skyIcon] : 0;
        line = u"C|" + (s.ShowIcon ? Number(*iconCode) : u"-1") + u"|" + Number(c.temperature);
    }
    line += unit;
    const bool windSpeed = s.ShowWind && c.windSpeed != kAbsent;
    const bool windChill = s.ShowWindChill && c.windChill != kAbsent;
    // One pair of brackets serves both values, and the comma appears only when both are shown:
    // speed 5 and chill -3 in Celsius give " [ 5 m/s , -3°C ]".
    if (windSpeed || windChill) {
        line += u" [ ";
        if (windSpeed)
            line += Number(c.windSpeed) + u" m/s";
        if (windChill)
            line += (windSpeed ? u" , " : u"") + Number(c.windChill) + unit;
        line += u" ]";
    }
    // The dew point is nested here, so it disappears along with the humidity even when its own
    // flag is on.
    if (s.ShowHumidity && c.humidity != kAbsent) {
        line += u" " + Number(c.humidity) + u"%";
        if (s.ShowDewPoint && c.dewPoint != kAbsent)
            line += u" [ " + Number(c.dewPoint) + unit + u" ]";
    }
    // Zero, not kAbsent, is what hides the pressure.
    if (s.ShowPressure && c.pressure != 0)
        line += u" " + Number(c.pressure);
    if (s.ShowLastUpdateTime) {
        PlatTime time = {0, 0, 0, 0, 0, 0, 0, 0};
        PlatFileTimeToTime(&written, &time);
        line += Clock(time.hour, time.minute);
    }
    if (s.ShowObservationTime && observed != nullptr)
        line += Clock(observed->hour, observed->minute);
    return line;
}

}  // namespace

// libFuzzer calls this once before the first input, so all inputs in the process share this setup.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Settings outlive a run, so they are reset first; otherwise a result could depend on earlier
    // inputs and a failure might not reproduce alone.
    ResetSettings();
    gSettings.Log = 0;
    gSettings.UseCelsius = FuzzFlag(input);
    gSettings.ShowIcon = FuzzFlag(input);
    gSettings.ShowWind = FuzzFlag(input);
    gSettings.ShowWindChill = FuzzFlag(input);
    gSettings.ShowHumidity = FuzzFlag(input);
    gSettings.ShowDewPoint = FuzzFlag(input);
    gSettings.ShowPressure = FuzzFlag(input);
    gSettings.ShowLastUpdateTime = FuzzFlag(input);
    gSettings.ShowObservationTime = FuzzFlag(input);

    CurrentConditions conditions;
    ResetConditions(&conditions);
    conditions.temperature = FuzzField(input);
    conditions.dewPoint = FuzzField(input);
    conditions.windChill = FuzzField(input);
    conditions.windSpeed = FuzzField(input);
    conditions.pressure = input.ConsumeBool() ? 0 : FuzzField(input);
    conditions.humidity = FuzzField(input);
    // The narrow range goes just past both ends of the icon codes 0 to 30 that ModelLine looks up
    // in the table.
    conditions.skyIcon = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-2, 33) : FuzzField(input);
    // One unit is held back for the terminator written below. ModelLine ignores this text, so it
    // must not influence the line.
    const std::u16string observationText = FuzzTextUpTo(input, u"2024 0915", kObservationTimeCapacity - 1);
    for (size_t i = 0; i < observationText.size(); ++i)
        conditions.observationTime[i] = observationText[i];
    conditions.observationTime[observationText.size()] = 0;

    PlatFileTime written;
    written.low = input.ConsumeIntegral<uint32_t>();
    written.high = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0x01D0'0000, 0x01E0'0000)
                                       : input.ConsumeIntegral<uint32_t>();
    PlatTime observed = {};
    observed.hour =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<uint16_t>(0, 23) : input.ConsumeIntegral<uint16_t>();
    observed.minute =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<uint16_t>(0, 59) : input.ConsumeIntegral<uint16_t>();
    const bool hasObserved = input.ConsumeBool();

    Guarded<Unit[kWeatherLineCapacity]> line;
    // A nonzero fill keeps leftover zeros from passing for a terminator that was not written.
    for (uint32_t i = 0; i < kWeatherLineCapacity; ++i)
        line.value[i] = 0xBEEF;
    // A start value other than 0 exposes a call that leaves the code unwritten when 0 is expected.
    int32_t iconCode = -12345;
    // The model works from this copy, so a change made to the record by the call cannot alter the
    // expected line as well.
    const CurrentConditions before = conditions;
    ComposeWeatherLine(&conditions, &written, hasObserved ? &observed : nullptr, line.value, &iconCode);

    FUZZ_CHECK(line.Intact(), "the weather line was written outside its buffer");
    FUZZ_CHECK(TerminatedWithin(line.value, kWeatherLineCapacity), "the weather line is not terminated");
    const std::u16string composed = BufferText(line.value, kWeatherLineCapacity);
    FUZZ_CHECK(composed.compare(0, 2, u"C|") == 0, "the weather line does not start with C|");
    int32_t expectedIcon = 0;
    const std::u16string expected = ModelLine(before, written, hasObserved ? &observed : nullptr, &expectedIcon);
    FUZZ_CHECK(composed == expected, "the weather line differs from its pieces");
    FUZZ_CHECK(iconCode == expectedIcon, "the icon code differs from the sky icon table");
    FUZZ_CHECK(memcmp(&before, &conditions, sizeof before) == 0, "the conditions record was changed");
    return 0;
}
