// Fuzz target: the cache index line walk: one line (ParseIndexLine), a whole
// index text (FindCityInIndex) and the lookup through the file
// (FindCityCache on a temporary device, with cache folders up to and past
// the 260-unit paths). Each is compared with a model of the index rules; the
// entry's fileName and url stay terminated within their fields.
#include <cstring>

#include "cache/city_cache.h"
#include "tests/fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

const std::u16string kAlphabet = u"|||| 7 12-+abc.\t\r\n\\/:*?\"<>x0";
// Nested folders "\C\d\d...": cache folders of every even length up to past
// the path capacity, each holding a written index.
const size_t kMaxFolderDepth = (kCacheFolderCapacity - 3) / 2;  // the longest folder that fits CacheFolder

struct ModelEntry {
    bool matched = false;
    std::u16string fileName;
    std::u16string url;
};

bool ModelPlainName(const std::u16string& name)
{
    if (name.empty())
        return false;
    bool onlyDotsAndBlanks = true;
    for (char16_t unit : name) {
        if (unit < 0x20 || std::u16string(u"\\/:*?\"<>").find(unit) != std::u16string::npos)
            return false;
        if (unit != '.' && unit != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

// One line by the index rules: leading blanks skipped; the name up to the
// first bar; from the end the URL, an unused field, then the identifier.
ModelEntry ModelLine(const std::u16string& whole, int32_t cityId)
{
    ModelEntry entry;
    size_t start = whole.find_first_not_of(u' ');
    if (start == std::u16string::npos)
        return entry;
    const std::u16string line = whole.substr(start);
    const size_t firstBar = line.find(u'|');
    if (firstBar == std::u16string::npos)
        return entry;
    std::vector<size_t> bars;
    for (size_t i = firstBar + 1; i < line.size(); ++i)
        if (line[i] == '|')
            bars.push_back(i);
    if (bars.size() < 3)
        return entry;
    const size_t urlBar = bars[bars.size() - 1];
    const size_t identifierBar = bars[bars.size() - 3];
    if (ModelTextToLong(line.substr(identifierBar + 1)) != cityId)
        return entry;
    const std::u16string name = line.substr(0, firstBar);
    const std::u16string url = line.substr(urlBar + 1);
    if (name.size() >= kFileNameCapacity || url.size() >= kUrlCapacity || !ModelPlainName(name))
        return entry;
    entry.matched = true;
    entry.fileName = name;
    entry.url = url;
    return entry;
}

ModelEntry ModelWalk(const std::u16string& text, int32_t cityId)
{
    for (const std::u16string& line : ModelLines(UpToZero(text))) {
        ModelEntry entry = ModelLine(line, cityId);
        if (entry.matched)
            return entry;
    }
    return ModelEntry();
}

void CheckEntry(const Guarded<CityCacheEntry>& entry, const std::u16string& fileName, const std::u16string& url)
{
    FUZZ_CHECK(entry.Intact(), "the entry was written outside its record");
    FUZZ_CHECK(TerminatedWithin(entry.value.fileName, kFileNameCapacity), "fileName is not terminated in its field");
    FUZZ_CHECK(TerminatedWithin(entry.value.url, kUrlCapacity), "url is not terminated in its field");
    FUZZ_CHECK(BufferText(entry.value.url, kUrlCapacity) == url, "url differs from the index rules");
    if (!url.empty())
        FUZZ_CHECK(BufferText(entry.value.fileName, kFileNameCapacity) == fileName,
                   "fileName differs from the index rules");
}

// A field of a few units, or of a length right around capacity.
std::u16string FieldOfLength(FuzzedDataProvider& input, const std::u16string& alphabet, Unit pad, uint32_t capacity)
{
    std::u16string field = FuzzText(input, alphabet, input.ConsumeIntegralInRange<size_t>(0, 6));
    if (input.ConsumeBool()) {
        const size_t length = capacity - 2 + input.ConsumeIntegralInRange<size_t>(0, 3);
        field.resize(length, pad);
    }
    return field;
}

// Index text with whole fields and whole lines mixed in, so that lines with
// four bars and the city's identifier are met often, with names and URLs of
// every length around their capacities.
std::u16string FuzzIndexText(FuzzedDataProvider& input, int32_t cityId, size_t maxUnits)
{
    std::u16string text;
    while (text.size() < maxUnits && input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                text += input.PickValueInArray(
                    {u"city.xml|", u"|7|x|http://h/p", u"\r\n", u"|||", u"..|", u" 7", u"\n", u"\r"});
                break;
            case 1: {
                const std::string id = std::to_string(cityId);
                text += FieldOfLength(input, u"  c.xml:", u'n', kFileNameCapacity);
                text += u"|" + FuzzText(input, u"ab|", 3) + u"|";
                text +=
                    FuzzText(input, u" \t+-0", 1) + std::u16string(id.begin(), id.end()) + FuzzText(input, u"x ", 1);
                text += u"|" + FuzzText(input, u"u", 2) + u"|";
                text += FieldOfLength(input, u"http://host/path?q ", u'p', kUrlCapacity);
                text += input.PickValueInArray({u"\r\n", u"\n", u"\r", u""});
                break;
            }
            default:
                text += FuzzText(input, kAlphabet, input.ConsumeIntegralInRange<size_t>(1, 64));
                break;
        }
    }
    return text;
}

std::u16string CacheFolderOfDepth(size_t depth)
{
    std::u16string folder = u"\\C";
    for (size_t i = 0; i < depth; ++i)
        folder += u"\\d";
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryDevice();
    MakeDeviceFolder(CacheFolderOfDepth(kMaxFolderDepth));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 5);
    const int32_t cityId = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-1, 12) : FuzzInt32(input);
    Guarded<CityCacheEntry> entry;
    memset(entry.value.fileName, 0x5A, sizeof entry.value.fileName);
    memset(entry.value.url, 0x5A, sizeof entry.value.url);

    if (mode <= 1) {
        const std::u16string line = UpToZero(FuzzIndexText(input, cityId, 6000));
        HeapUnits units(line);
        const bool matched = ParseIndexLine(units.data(), cityId, &entry.value);
        const ModelEntry model = ModelLine(line, cityId);
        FUZZ_CHECK(matched == model.matched, "ParseIndexLine differs from the index rules");
        FUZZ_CHECK(entry.Intact(), "the entry was written outside its record");
        if (matched) {
            FUZZ_CHECK(TerminatedWithin(entry.value.fileName, kFileNameCapacity) &&
                           TerminatedWithin(entry.value.url, kUrlCapacity),
                       "a matched entry is not terminated in its fields");
            FUZZ_CHECK(BufferText(entry.value.fileName, kFileNameCapacity) == model.fileName &&
                           BufferText(entry.value.url, kUrlCapacity) == model.url,
                       "a matched entry differs from the index rules");
        }
        FUZZ_CHECK(BufferText(units.data(), units.size()) == line, "ParseIndexLine changed its line");
        return 0;
    }

    const std::u16string text = FuzzIndexText(input, cityId, 8000);
    if (mode <= 4) {
        HeapUnits units(text);
        const bool found = FindCityInIndex(units.data(), cityId, &entry.value);
        const ModelEntry model = ModelWalk(text, cityId);
        FUZZ_CHECK(found == !model.url.empty(), "FindCityInIndex's result differs from the index rules");
        CheckEntry(entry, model.fileName, model.url);
        return 0;
    }

    // Through the file, from a cache folder of the chosen depth.
    const size_t depth = input.ConsumeIntegralInRange<size_t>(0, kMaxFolderDepth);
    const std::u16string folder = CacheFolderOfDepth(depth);
    WriteDeviceFile(folder + u"\\index.dat", Utf16FileBytes(text));
    std::copy(folder.begin(), folder.end(), CacheFolder);
    CacheFolder[folder.size()] = 0;
    CurrentCityId = cityId;
    const bool found = FindCityCache(&entry.value);
    ModelEntry model;
    if (folder.size() + 10 <= kPathCapacity - 1)  // "\index.dat" fits the path
        model = ModelWalk(u" " + text, cityId);   // the byte-order mark loads as a blank
    if (!model.url.empty() && folder.size() + 1 + model.fileName.size() > kPathCapacity - 1)
        model.url.clear();  // the cache file's path would not fit
    FUZZ_CHECK(found == !model.url.empty(), "FindCityCache's result differs from the index rules");
    CheckEntry(entry, model.fileName, model.url);
    return 0;
}
