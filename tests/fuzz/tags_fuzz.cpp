// Fuzz target: the tag reader of the current-conditions file: one tag line
// (ReadTagLine), a whole text (ParseConditions, and HoldsKnownTag, which the
// refresh uses to refuse a body without weather) and the file itself through
// the loader (ReadCurrentConditions on a temporary device). Each is compared
// with a model of the line rules; the record's text field stays terminated
// within its capacity and nothing is written outside the record.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "cache/conditions.h"
#include "tests/fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

const std::u16string kAlphabet = u"<>/ _tempcdwinhlsky_oabrvfu0123456789-+\t\r\n";
const std::u16string kConditionsFile = u"\\Cache\\conditions.xml";

const char16_t* const kTagWords[] = {
    u"temp_c",   u"dewpoint_c",  u"windchill_c",       u"temp_f",   u"dewpoint_f",       u"windchill_f",
    u"wind_mps", u"pressure_mm", u"relative_humidity", u"sky_icon", u"observation_time", u"temp_C"};

// Text drawn from the input, with whole tag lines mixed in so that the known
// names are met often.
std::u16string FuzzConditionsText(FuzzedDataProvider& input, size_t maxUnits)
{
    std::u16string text;
    while (text.size() < maxUnits && input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                text += u"<";
                text += input.PickValueInArray(kTagWords);
                text += u">";
                break;
            case 1:
                text += input.PickValueInArray({u"</", u"\r\n", u"\n", u"\r", u"  <", u"<>", u"-12", u"2024 0915"});
                break;
            default:
                text += FuzzText(input, kAlphabet, input.ConsumeIntegralInRange<size_t>(1, 40));
                break;
        }
    }
    return text;
}

struct ModelTag {
    bool found = false;
    size_t nameStart = 0, nameEnd = 0, valueStart = 0, valueEnd = 0;  // positions in the line
};

// The tag rules for one line: after leading blanks "<", a name of at least
// one unit up to ">", a non-empty value up to the next "<".
ModelTag ModelReadTag(const std::u16string& line)
{
    ModelTag tag;
    size_t at = 0;
    while (at < line.size() && line[at] == ' ')
        ++at;
    if (at >= line.size() || line[at] != '<' || at + 1 >= line.size())
        return tag;
    size_t close = line.find(u'>', at + 2);
    if (close == std::u16string::npos)
        return tag;
    size_t open = line.find(u'<', close + 1);
    if (open == std::u16string::npos || open == close + 1)
        return tag;
    tag.found = true;
    tag.nameStart = at + 1;
    tag.nameEnd = close;
    tag.valueStart = close + 1;
    tag.valueEnd = open;
    return tag;
}

// What the file's text gives the record, the last tag of each name winning.
// cutOrDropped marks an observation time too long for its field, which may be
// dropped or cut.
void ModelParse(const std::u16string& text, bool useCelsius, CurrentConditions* c, bool* tooLongTime)
{
    *tooLongTime = false;
    for (const std::u16string& line : ModelLines(UpToZero(text))) {
        ModelTag tag = ModelReadTag(line);
        if (!tag.found)
            continue;
        const std::u16string name = line.substr(tag.nameStart, tag.nameEnd - tag.nameStart);
        const std::u16string value = line.substr(tag.valueStart, tag.valueEnd - tag.valueStart);
        const int32_t number = ModelTextToLong(value);
        if (name == (useCelsius ? u"temp_c" : u"temp_f"))
            c->temperature = number;
        else if (name == (useCelsius ? u"dewpoint_c" : u"dewpoint_f"))
            c->dewPoint = number;
        else if (name == (useCelsius ? u"windchill_c" : u"windchill_f"))
            c->windChill = number;
        else if (name == u"wind_mps")
            c->windSpeed = number;
        else if (name == u"pressure_mm")
            c->pressure = number;
        else if (name == u"relative_humidity")
            c->humidity = number;
        else if (name == u"sky_icon")
            c->skyIcon = number;
        else if (name == u"observation_time") {
            if (value.size() < kObservationTimeCapacity) {
                std::copy(value.begin(), value.end(), c->observationTime);
                c->observationTime[value.size()] = 0;
                *tooLongTime = false;
            } else {
                *tooLongTime = true;
            }
        }
    }
}

// Whether a line of the text is a tag line with a name the reader knows.
bool ModelHoldsKnownTag(const std::u16string& text)
{
    for (const std::u16string& line : ModelLines(UpToZero(text))) {
        ModelTag tag = ModelReadTag(line);
        if (!tag.found)
            continue;
        const std::u16string name = line.substr(tag.nameStart, tag.nameEnd - tag.nameStart);
        // Every tag word but the last, "temp_C", which differs from a known name in case only.
        if (std::find(std::begin(kTagWords), std::end(kTagWords) - 1, name) != std::end(kTagWords) - 1)
            return true;
    }
    return false;
}

void CheckRecord(const Guarded<CurrentConditions>& read, const CurrentConditions& expected, bool tooLongTime)
{
    const CurrentConditions& c = read.value;
    FUZZ_CHECK(read.Intact(), "the conditions were written outside their record");
    FUZZ_CHECK(TerminatedWithin(c.observationTime, kObservationTimeCapacity),
               "observationTime is not terminated within its field");
    FUZZ_CHECK(c.temperature == expected.temperature && c.dewPoint == expected.dewPoint &&
                   c.windChill == expected.windChill && c.windSpeed == expected.windSpeed &&
                   c.pressure == expected.pressure && c.humidity == expected.humidity && c.skyIcon == expected.skyIcon,
               "a numeric field differs from the file's last tag");
    const std::u16string time = BufferText(c.observationTime, kObservationTimeCapacity);
    const std::u16string want = BufferText(expected.observationTime, kObservationTimeCapacity);
    // A value too long for the field is dropped (the earlier value stays) or
    // cut to the field; anything else is the last value read.
    if (!tooLongTime)
        FUZZ_CHECK(time == want, "observationTime differs from the file's last value");
    else
        FUZZ_CHECK(time == want || time.size() == kObservationTimeCapacity - 1, "a long observation time overran");
}

void FuzzTagLine(FuzzedDataProvider& input)
{
    std::u16string line = UpToZero(FuzzConditionsText(input, 400));
    HeapUnits units(line);
    Unit* name = nullptr;
    Unit* value = nullptr;
    const bool found = ReadTagLine(units.data(), &name, &value);
    const ModelTag tag = ModelReadTag(line);
    FUZZ_CHECK(found == tag.found, "ReadTagLine differs from the tag rules");
    if (!found) {
        FUZZ_CHECK(BufferText(units.data(), units.size()) == line, "a line without a tag was changed");
        return;
    }
    FUZZ_CHECK(name == units.data() + tag.nameStart && value == units.data() + tag.valueStart,
               "name or value not where the tag rules put them");
    FUZZ_CHECK(units.data()[tag.nameEnd] == 0 && units.data()[tag.valueEnd] == 0, "name or value not cut");
    for (size_t i = 0; i < line.size(); ++i)
        if (i != tag.nameEnd && i != tag.valueEnd)
            FUZZ_CHECK(units.data()[i] == line[i], "ReadTagLine changed other units of the line");
}

void FuzzWholeText(FuzzedDataProvider& input, bool throughFile)
{
    const bool useCelsius = input.ConsumeBool();
    Guarded<CurrentConditions> read;
    CurrentConditions& c = read.value;
    ResetConditions(&c);
    if (!throughFile && input.ConsumeBool()) {
        // Fields that meet no tag keep whatever they held.
        c.temperature = FuzzInt32(input);
        c.windSpeed = FuzzInt32(input);
        c.pressure = FuzzInt32(input);
        const std::u16string earlier = FuzzTextUpTo(input, u"2024 0915", kObservationTimeCapacity - 1);
        std::copy(earlier.begin(), earlier.end(), c.observationTime);
        c.observationTime[earlier.size()] = 0;
    }
    CurrentConditions expected;
    memcpy(&expected, &c, sizeof expected);
    const std::u16string text = FuzzConditionsText(input, 3000);
    bool tooLongTime = false;

    if (throughFile) {
        gSettings.UseCelsius = useCelsius;
        WriteDeviceFile(kConditionsFile, Utf16FileBytes(text));
        HeapUnits path(kConditionsFile);
        FUZZ_CHECK(ReadCurrentConditions(path.data(), &c), "a readable conditions file was not read");
        // The byte-order mark loads as a blank, which the first line skips.
        ModelParse(u" " + text, useCelsius, &expected, &tooLongTime);
    } else {
        HeapUnits units(text);
        ParseConditions(units.data(), useCelsius, &c);
        ModelParse(text, useCelsius, &expected, &tooLongTime);
        HeapUnits again(text);
        FUZZ_CHECK(HoldsKnownTag(again.data()) == ModelHoldsKnownTag(text),
                   "HoldsKnownTag differs from the tag rules and the known names");
    }
    CheckRecord(read, expected, tooLongTime);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryDevice();
    MakeDeviceFolder(u"\\Cache");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
            FuzzTagLine(input);
            break;
        case 5:
            FuzzWholeText(input, true);
            break;
        default:
            FuzzWholeText(input, false);
            break;
    }
    return 0;
}
