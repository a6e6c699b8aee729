// weather set / weather show / weather tags: the stand-in for the weather
// application. It keeps that application's registry keys, its cache index and
// the current city's conditions file the way the program expects to find them,
// each file written in one step and only inside the device.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tools/device/commands.h"
#include "platform/linux/device.h"
#include "platform/linux/device_files.h"
#include "cache/text_file.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tools/device/file_access.h"
#include "tools/device/program_settings.h"
#include "tools/device/suggest.h"
#include "tools/device/text_convert.h"
#include "tools/device/weather_cache.h"
#include "tools/device/weather_tags.h"

namespace device_tool {

static const std::string kWeatherUsage = CommandUsage("weather");
static const std::string kSetUsage = CommandUsage("weather", "set");
static const char kIndexFileName[] = "index.dat";
static const char kByteOrderMark[] = "\xFF\xFE";
static const uint32_t kDefaultCity = 1;
static const size_t kMaxCities = 64;  // the program reads no "Order" of more identifiers

// The highest key of path (a key path below HKEY_CURRENT_USER) that does not
// exist yet, or "" when path exists.
static std::string TopMissingKey(const std::string& path)
{
    // Tests ever longer prefixes, parents first. For "A\\B\\C" with only "A" present it asks for
    // "A", then returns "A\\B". At the last part find gives npos, and substr then yields the whole
    // path.
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!device::RegKeyExists(prefix))
            return prefix;
        if (end == std::string::npos)
            return std::string();
    }
}

// The edits that put back what edits would change, in the order to apply them.
static std::vector<device::RegEdit> UndoEdits(const std::vector<device::RegEdit>& edits)
{
    std::vector<device::RegEdit> undo;
    for (const device::RegEdit& edit : edits) {
        if (edit.kind == device::RegEdit::kCreateKey) {
            // Looks at the registry as it is now, so the undo list has to be built before the
            // edits are applied.
            std::string missing = TopMissingKey(edit.key);
            // Two new keys can share a missing parent, as Settings and Cities do when the
            // application's key is absent; that parent is then listed for deletion once.
            bool listed =
                std::any_of(undo.begin(), undo.end(), [&](const device::RegEdit& done) { return done.key == missing; });
            if (!missing.empty() && !listed)
                undo.push_back(device::RegEdit{device::RegEdit::kDeleteKey, missing, {}});
        } else if (edit.kind == device::RegEdit::kSetValue) {
            // An old value goes back whole, with its type and data. Where there was none, the undo
            // deletes the value by name.
            if (std::optional<device::RegValue> old = device::RegGetValue(edit.key, edit.value.name)) {
                undo.push_back(device::RegEdit{device::RegEdit::kSetValue, edit.key, *old});
            } else {
                device::RegValue name;
                name.name = edit.value.name;
                undo.push_back(device::RegEdit{device::RegEdit::kDeleteValue, edit.key, name});
            }
        }
    }
    // Undoing runs backwards: values are put back or deleted first, and the keys created before
    // them go last. In the forward order a value edit would come after its key had been deleted.
    std::reverse(undo.begin(), undo.end());
    return undo;
}

// A device file as it was before the command, to be put back when a later
// step fails: its bytes written again, or the file removed when there was
// none. Problem() is the cause (file_access.h) when a file is there that
// cannot be read, which a command then does not replace either.
class SavedFile {
public:
    explicit SavedFile(const std::string& path) : hostPath(path)
    {
        int result = ReadDeviceFile(hostPath, &bytes);
        missing = IsMissing(result);
        problem = missing ? 0 : result;
    }

    bool Read() const { return !missing && problem == 0; }
    int Problem() const { return problem; }
    const std::string& Bytes() const { return bytes; }

    void Restore() const
    {
        if (Read())
            WriteDeviceFile(hostPath, bytes);
        else if (missing)
            RemoveDeviceFile(hostPath);
    }

private:
    std::string hostPath;
    bool missing = false;
    int problem = 0;
    std::string bytes;
};

// The caller must make sure that four bytes exist at offset. Bytes 2A 01 00 00 give 0x12A, that is
// 298. The top byte is widened to unsigned before its shift, because a byte of 0x80 or more
// shifted by 24 does not fit a signed int.
static uint32_t LittleEndian32(const std::vector<uint8_t>& data, size_t offset)
{
    return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
           (static_cast<uint32_t>(data[offset + 3]) << 24);
}

static void AppendLittleEndian32(std::vector<uint8_t>* data, uint32_t number)
{
    // Lowest byte first, the reverse of LittleEndian32: 298 is stored as 2A 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        data->push_back(static_cast<uint8_t>(number >> shift));
}

// What a program started now reads of the weather application, by the core's
// own LoadWeatherApplicationSettings: the cache folder, and the current city
// (nullopt when "Order" names none, which leaves the program's city as it was).
struct ProgramReading {
    std::string cacheFolder;  // a device path
    std::optional<uint32_t> city;
};

static ProgramReading ReadAsTheProgram()
{
    // The core's state is process-wide; a process that also runs the core
    // (the tests) finds it as it was.
    const std::u16string heldFolder(CacheFolder);
    const int32_t heldCity = CurrentCityId;
    ResetWeatherApplicationSettings();
    ProgramReading reading;
    if (LoadWeatherApplicationSettings())
        reading.city = static_cast<uint32_t>(CurrentCityId);
    reading.cacheFolder = device::ToUtf8(CacheFolder);
    TextCopy(CacheFolder, kCacheFolderCapacity, heldFolder.c_str());
    CurrentCityId = heldCity;
    return reading;
}

// Every whole entry of "Order" as stored, for weather set to extend.
static std::vector<uint32_t> StoredOrder()
{
    std::vector<uint32_t> order;
    if (std::optional<device::RegValue> stored =
            device::RegGetValue(RegName(kWeatherCitiesKey), RegName(kOrderValue))) {
        for (size_t offset = 0; offset + 4 <= stored->data.size(); offset += 4)
            order.push_back(LittleEndian32(stored->data, offset));
    }
    return order;
}

static bool CacheDirStored()
{
    std::optional<device::RegValue> cacheDir =
        device::RegGetValue(RegName(kWeatherSettingsKey), RegName(kCacheDirValue));
    return cacheDir && !RegDataText(cacheDir->data).empty();
}

static bool HasByteOrderMark(const std::string& bytes)
{
    return ::HasByteOrderMark(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()));
}

// A cache file's text in UTF-8 as the program reads it (the core's
// DecodeTextFile); false when it does not decode or holds units that are no
// UTF-16. Where the tool parts from the program: it drops the blank that
// stands for the byte-order mark, so that a rewritten file keeps its first line.
static bool DecodeCacheText(const std::string& bytes, std::string* utf8)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    unsigned char* buffer = static_cast<unsigned char*>(malloc(bytes.size() + 2));
    if (buffer == nullptr)
        return false;
    std::copy(bytes.begin(), bytes.end(), buffer);
    buffer[size] = 0;
    buffer[size + 1] = 0;
    Unit* text = DecodeTextFile(buffer, size);
    if (text == nullptr)
        return false;
    const std::u16string units(text + (HasByteOrderMark(bytes) ? 1 : 0));
    FreeTextFile(text);
    std::string utf16le;
    for (char16_t unit : units) {
        utf16le.push_back(static_cast<char>(unit & 0xFF));
        utf16le.push_back(static_cast<char>(unit >> 8));
    }
    return Utf16LeToUtf8(utf16le, utf8);
}

// Gives nothing when the device path has no place on the host; callers must test for that before
// they use the path.
static std::optional<std::string> HostPathOf(const std::string& devicePath)
{
    std::optional<std::filesystem::path> path = device::HostPath(ToDeviceText(devicePath));
    if (!path)
        return std::nullopt;
    return path->string();
}

// An optional sign and at least one digit, nothing else.
static bool IsWholeNumber(const std::string& text)
{
    size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos;
}

// The warning for a numeric tag's value that is no whole number, or one too
// large for the program's, naming what the program reads instead (by the
// core's own TextToLong); "" for a whole number.
static std::string NumberWarning(const WeatherTag& tag)
{
    const std::string& value = tag.second;
    if (value.empty())
        return std::string();  // no tag at all for the program: the field stays unread
    std::u16string units = ToDeviceText(value);
    const int32_t read = TextToLong(units.c_str());
    errno = 0;
    if (IsWholeNumber(value) && std::strtoll(value.c_str(), nullptr, 10) == read && errno == 0)
        return std::string();
    return "weather set: warning: " + tag.first + "=" + value +
           " is not a whole number such as 12 or -5: the program reads it as " + std::to_string(read) +
           "; written all the same";
}

// The warning for a tag that the program will not take from the file as the
// device is set up now, or not as given; "" for a tag it reads.
static std::string TagWarning(const WeatherTag& named, bool useCelsius)
{
    const std::string& name = named.first;
    const ProgramTag* tag = FindProgramTag(name);
    if (!tag)
        return "weather set: warning: the program does not read the " +
               UnknownWordText("tag", name, ProgramTagNames()) +
               "; written all the same (skybridge-device weather tags lists the tags it reads)";
    if (!ReadsTag(*tag, useCelsius))
        return std::string("weather set: warning: the program reads \"") + tag->name + "\" only when UseCelsius is " +
               (useCelsius ? "off" : "on") + ", and it is " + (useCelsius ? "on" : "off") + "; written all the same";
    if (tag->numeric)
        return NumberWarning(named);
    return std::string();
}

// What weather set was asked for.
struct SetRequest {
    std::optional<uint32_t> city;  // --city; else the current one
    bool ansi = false;             // the city's file in the ANSI code page, not UTF-16
    bool replace = false;          // a new file, not the old one's other tags kept
    std::vector<WeatherTag> tags;
};

static int ParseSet(const Args& args, SetRequest* request, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--city") {
            uint32_t city = 0;
            if (i + 1 >= args.size())
                return UsageError(kSetUsage, error);
            if (!ParseUnsigned(args[i + 1], &city))
                return UsageError(
                    kSetUsage + std::string(" (--city takes a city identifier, a number: ") + args[i + 1] + ")", error);
            request->city = city;
            ++i;
        } else if (args[i] == "--ansi") {
            request->ansi = true;
        } else if (args[i] == "--replace") {
            request->replace = true;
        } else if (args[i].compare(0, 2, "--") == 0) {
            return UnknownWordError("weather set", "option", args[i], {"--city", "--ansi", "--replace"}, kSetUsage,
                                    error);
        } else {
            WeatherTag tag;
            if (!ParseTagArgument(args[i], &tag))
                return UsageError(
                    kSetUsage + std::string(" (not a TAG=VALUE pair that fits one tag line: ") + args[i] + ")", error);
            request->tags.push_back(tag);
        }
    }
    if (request->tags.empty())
        return UsageError(kSetUsage + std::string(" (no TAG=VALUE pair given)"), error);
    return kExitOk;
}

// Everything weather set changes, worked out before anything changes.
struct SetPlan {
    std::string cacheFolder;
    std::string indexDevicePath;
    std::string indexHostPath;
    std::optional<SavedFile> oldIndex;
    std::string indexAppend;  // bytes added to index.dat, in its own encoding; "" when it has the city
    std::string conditionsDevicePath;
    std::string conditionsHostPath;
    std::string conditions;              // the city's file, as written
    std::vector<device::RegEdit> edits;  // the weather application's keys, in one transaction
    std::vector<std::string> warnings;   // tags the program will not read as given
};

// The city, its place in "Order" and the registry edits that make it the current one.
static int PlanCity(const SetRequest& request, const ProgramReading& reading, uint32_t* city, SetPlan* plan,
                    std::string* error)
{
    // Where the stand-in parts from the program: with no current city it
    // makes one, kDefaultCity, where the program would keep the city it had.
    *city = request.city ? *request.city : reading.city.value_or(kDefaultCity);
    const std::vector<uint32_t> storedOrder = StoredOrder();
    if (storedOrder.size() > kMaxCities)
        return Failure("weather set: \"Order\" holds " + std::to_string(storedOrder.size()) +
                           " cities, more than the 64 the program reads, so it takes no current city from it",
                       error);
    std::vector<uint32_t> order = storedOrder;
    const size_t position = std::find(order.begin(), order.end(), *city) - order.begin();
    if (position == order.size()) {
        if (order.size() >= kMaxCities)
            return Failure("weather set: the city order is full (64 cities)", error);
        order.push_back(*city);
    }
    const std::string settingsKey = RegName(kWeatherSettingsKey);
    const std::string citiesKey = RegName(kWeatherCitiesKey);
    plan->edits.push_back(device::RegEdit{device::RegEdit::kCreateKey, settingsKey, {}});
    plan->edits.push_back(device::RegEdit{device::RegEdit::kCreateKey, citiesKey, {}});
    if (!CacheDirStored()) {
        device::RegValue cacheDir;
        cacheDir.name = RegName(kCacheDirValue);
        cacheDir.type = kPlatRegSz;
        RegSzData(device::ToUtf8(kDefaultCacheDir), &cacheDir.data);
        plan->edits.push_back(device::RegEdit{device::RegEdit::kSetValue, settingsKey, cacheDir});
    }
    device::RegValue index;
    index.name = RegName(kCurrentCityIndexValue);
    index.type = kPlatRegDword;
    AppendLittleEndian32(&index.data, static_cast<uint32_t>(position));
    plan->edits.push_back(device::RegEdit{device::RegEdit::kSetValue, settingsKey, index});
    if (order != storedOrder || !device::RegGetValue(citiesKey, RegName(kOrderValue))) {
        device::RegValue orderValue;
        orderValue.name = RegName(kOrderValue);
        orderValue.type = kPlatRegBinary;
        for (uint32_t id : order)
            AppendLittleEndian32(&orderValue.data, id);
        plan->edits.push_back(device::RegEdit{device::RegEdit::kSetValue, citiesKey, orderValue});
    }
    return kExitOk;
}

// The city's line of index.dat, added when it has none; *fileName is the city's file.
static int PlanIndex(uint32_t city, SetPlan* plan, std::string* fileName, std::string* error)
{
    plan->indexDevicePath = plan->cacheFolder + "\\" + kIndexFileName;
    std::optional<std::string> indexHostPath = HostPathOf(plan->indexDevicePath);
    if (!indexHostPath)
        return Failure("weather set: the cache folder lies outside the device: " + plan->cacheFolder, error);
    plan->indexHostPath = *indexHostPath;
    const SavedFile& oldIndex = plan->oldIndex.emplace(plan->indexHostPath);
    if (oldIndex.Problem())
        return Failure(
            "weather set: cannot write " + plan->indexDevicePath + " (" + FileErrorText(oldIndex.Problem()) + ")",
            error);
    const bool indexExists = oldIndex.Read();
    std::string indexText;
    if (indexExists && !DecodeCacheText(oldIndex.Bytes(), &indexText))
        return Failure("weather set: " + plan->indexDevicePath + " cannot be read as text", error);
    if (FindIndexFileName(indexText, city, fileName))
        return kExitOk;
    std::string line = IndexLineFor(city);
    FindIndexFileName(line, city, fileName);
    if (!indexText.empty() && indexText.back() != '\r' && indexText.back() != '\n')
        line = "\r\n" + line;
    line += "\r\n";
    const bool utf16 = !indexExists || HasByteOrderMark(oldIndex.Bytes());
    const bool converted =
        utf16 ? Utf8ToUtf16Le(line, &plan->indexAppend)
              : ConvertText(line, "UTF-8", CodePageCharset(device::AnsiCodePage()).c_str(), &plan->indexAppend);
    if (!converted)
        return Failure("weather set: the index line cannot be written", error);
    if (!indexExists)
        plan->indexAppend = kByteOrderMark + plan->indexAppend;
    return kExitOk;
}

// The city's file: the tags merged into the old one unless --replace, in its encoding.
static int PlanConditions(const SetRequest& request, const std::string& fileName, SetPlan* plan, std::string* error)
{
    plan->conditionsDevicePath = plan->cacheFolder + "\\" + fileName;
    std::optional<std::string> conditionsHostPath = HostPathOf(plan->conditionsDevicePath);
    if (!conditionsHostPath)
        return Failure("weather set: the city's file lies outside the device: " + plan->conditionsDevicePath, error);
    plan->conditionsHostPath = *conditionsHostPath;
    std::string conditionsText = ConditionsText(request.tags);
    SavedFile oldConditions(plan->conditionsHostPath);
    if (oldConditions.Problem())
        return Failure("weather set: cannot write " + plan->conditionsDevicePath + " (" +
                           FileErrorText(oldConditions.Problem()) + ")",
                       error);
    if (!request.replace && oldConditions.Read()) {
        std::string oldText;
        if (!DecodeCacheText(oldConditions.Bytes(), &oldText))
            return Failure("weather set: " + plan->conditionsDevicePath +
                               " cannot be read as text to keep its other tags (--replace writes a new file)",
                           error);
        conditionsText = MergeConditions(oldText, request.tags);
    }
    if (request.ansi) {
        uint32_t codePage = device::AnsiCodePage();
        if (!ConvertText(conditionsText, "UTF-8", CodePageCharset(codePage).c_str(), &plan->conditions))
            return Failure("weather set: the tags cannot be written in code page " + std::to_string(codePage), error);
    } else {
        if (!Utf8ToUtf16Le(conditionsText, &plan->conditions))
            return Failure("weather set: the tags are not valid UTF-8", error);
        plan->conditions = kByteOrderMark + plan->conditions;
    }
    const bool useCelsius = ProgramSettings().UseCelsius != 0;
    for (const WeatherTag& tag : request.tags) {
        std::string warning = TagWarning(tag, useCelsius);
        if (!warning.empty() &&
            std::find(plan->warnings.begin(), plan->warnings.end(), warning) == plan->warnings.end())
            plan->warnings.push_back(warning);
    }
    return kExitOk;
}

static int PlanSet(const SetRequest& request, SetPlan* plan, std::string* error)
{
    const ProgramReading reading = ReadAsTheProgram();
    plan->cacheFolder = reading.cacheFolder;
    uint32_t city = 0;
    std::string fileName;
    if (int status = PlanCity(request, reading, &city, plan, error))
        return status;
    if (int status = PlanIndex(city, plan, &fileName, error))
        return status;
    return PlanConditions(request, fileName, plan, error);
}

// What an apply has changed so far.
struct SetChanges {
    std::vector<std::filesystem::path> newFolders;
    std::vector<device::RegEdit> undo;  // the edits that put the registry back
    bool registryChanged = false;
    bool indexChanged = false;
};

// Puts back what the steps of an apply changed: the index, the registry and the folders it made.
static void PutBack(const SetPlan& plan, const SetChanges& changes)
{
    if (changes.indexChanged)
        plan.oldIndex->Restore();
    std::string ignored;
    if (changes.registryChanged)
        device::RegApply(changes.undo, &ignored);
    std::error_code notRemoved;
    for (const std::filesystem::path& folder : changes.newFolders)
        std::filesystem::remove_all(folder, notRemoved);
}

// The folders, the registry in one transaction, then the files; the conditions
// file last, as its rewrite is what wakes the program. A step that fails puts
// back what the steps before it changed.
static int ApplySet(const SetPlan& plan, std::string* error)
{
    SetChanges changes;
    changes.undo = UndoEdits(plan.edits);
    auto fail = [&](const std::string& message) {
        PutBack(plan, changes);
        return Failure("weather set: " + message, error);
    };
    for (const std::string& path : {plan.indexHostPath, plan.conditionsHostPath}) {
        std::filesystem::path made;
        bool folderMade = device::MakeFoldersInside(std::filesystem::path(path).parent_path(), &made);
        int folderError = errno;
        if (!made.empty())
            changes.newFolders.push_back(made);
        if (!folderMade)
            return fail("cannot create the cache folder " + plan.cacheFolder + " (" + FileErrorText(folderError) + ")");
    }
    std::string applyError;
    if (!device::RegApply(plan.edits, &applyError))
        return fail("the registry refused the edits" + (applyError.empty() ? std::string() : ": " + applyError));
    changes.registryChanged = true;
    if (!plan.indexAppend.empty()) {
        changes.indexChanged = true;
        if (int written = WriteDeviceFile(plan.indexHostPath, plan.oldIndex->Bytes() + plan.indexAppend))
            return fail("cannot write " + plan.indexDevicePath + " (" + FileErrorText(written) + ")");
    }
    // Written in one step, a failed write leaves the city's file as it was.
    if (int written = WriteDeviceFile(plan.conditionsHostPath, plan.conditions))
        return fail("cannot write " + plan.conditionsDevicePath + " (" + FileErrorText(written) + ")");
    return kExitOk;
}

static int WeatherSet(const Args& args, std::ostream& err, std::string* error)
{
    SetRequest request;
    if (int status = ParseSet(args, &request, error))
        return status;
    SetPlan plan;
    if (int status = PlanSet(request, &plan, error))
        return status;
    if (int status = ApplySet(plan, error))
        return status;
    for (const std::string& warning : plan.warnings)
        err << warning << "\n";
    return kExitOk;
}

static int WeatherShow(std::ostream& out, std::string* error)
{
    const ProgramReading reading = ReadAsTheProgram();
    const std::optional<uint32_t>& city = reading.city;
    if (!city)
        return Failure(
            "weather show: no current city (the weather application's \"Order\" is missing, over 64 "
            "cities or holds no entry at \"Current City Index\")",
            error);
    const std::string& cacheFolder = reading.cacheFolder;
    std::string indexDevicePath = cacheFolder + "\\" + kIndexFileName;
    std::optional<std::string> indexHostPath = HostPathOf(indexDevicePath);
    std::string bytes;
    std::string indexText;
    if (!indexHostPath || ReadDeviceFile(*indexHostPath, &bytes) != 0 || !DecodeCacheText(bytes, &indexText))
        return Failure("weather show: cannot read " + indexDevicePath, error);
    std::string fileName;
    if (!FindIndexFileName(indexText, *city, &fileName))
        return Failure("weather show: " + indexDevicePath + " has no line for city " + std::to_string(*city), error);
    std::string conditionsDevicePath = cacheFolder + "\\" + fileName;
    std::optional<std::string> conditionsHostPath = HostPathOf(conditionsDevicePath);
    std::string conditionsText;
    if (!conditionsHostPath || ReadDeviceFile(*conditionsHostPath, &bytes) != 0 ||
        !DecodeCacheText(bytes, &conditionsText))
        return Failure("weather show: cannot read " + conditionsDevicePath, error);
    out << "City: " << *city << "\n"
        << "File: " << conditionsDevicePath << "\n";
    for (const WeatherTag& tag : ConditionsTags(conditionsText))
        out << tag.first << "=" << tag.second << "\n";
    return kExitOk;
}

static const char* ReadWhenText(ProgramTag::ReadWhen when)
{
    // There is no default label, so a compiler can warn when a new enumerator is not handled; such
    // a value would read "always".
    switch (when) {
        case ProgramTag::kCelsius:
            return "UseCelsius on";
        case ProgramTag::kFahrenheit:
            return "UseCelsius off";
        case ProgramTag::kAlways:
            break;
    }
    return "always";
}

static int WeatherTags(std::ostream& out)
{
    const bool useCelsius = ProgramSettings().UseCelsius != 0;
    out << "Tags the program reads, one <TAG>VALUE</TAG> per line of the city's file; numbers are read\n"
           "as whole numbers up to the first character that is not a digit (-3.5 reads as -3).\n\n";
    char row[256];
    snprintf(row, sizeof row, "%-18s %-15s %-22s %s\n", "TAG", "READ WHEN", "UNIT", "MEANING");
    out << row;
    for (const ProgramTag& tag : ProgramTags()) {
        // The unit may hold "°" (two bytes, one column): pad by hand.
        std::string unit = tag.unit;
        size_t columns = 0;
        for (unsigned char c : unit)
            columns += (c & 0xC0) != 0x80;
        unit += std::string(columns < 22 ? 22 - columns : 0, ' ');
        snprintf(row, sizeof row, "%-18s %-15s ", tag.name.c_str(), ReadWhenText(tag.readWhen));
        out << row << unit << " " << tag.meaning << "\n";
    }
    out << "\nUseCelsius is " << (useCelsius ? "on" : "off") << " on this device: the " << (useCelsius ? "_c" : "_f")
        << " temperatures are read, the " << (useCelsius ? "_f" : "_c") << " ones are passed over.\n";
    return kExitOk;
}

int WeatherCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    std::ostream& err = io.err;
    if (args.empty())
        return UsageError(kWeatherUsage, error);
    if (args[0] == "set")
        return WeatherSet(Args(args.begin() + 1, args.end()), err, error);
    if (args[0] == "show" && args.size() == 1)
        return WeatherShow(out, error);
    if (args[0] == "tags" && args.size() == 1)
        return WeatherTags(out);
    if (args[0] != "set" && args[0] != "show" && args[0] != "tags")
        return UnknownWordError("weather", "subcommand", args[0], {"set", "show", "tags"}, kWeatherUsage, error);
    return UsageError(kWeatherUsage, error);
}

}  // namespace device_tool
