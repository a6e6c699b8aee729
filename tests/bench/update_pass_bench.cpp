// One update pass on an emulated device (an index of 64 cities, a typical
// current-conditions file, the lock screen key present) against the floor of
// its own I/O: reading the same two files, clearing the attributes of one and
// writing one registry value through the platform calls, with nothing parsed,
// composed or tested in between. Each comes twice: with the value written
// unchanged from the last one (the registry store then commits nothing), and
// with a value that changes on every pass, as in a real publish (a committed
// write). The device folder lies in $TMPDIR, so that one run measures one file
// system. This file also holds the benchmark program's main.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/device.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/test_device.h"
#include "update/update_pass.h"

namespace {

const int kCityCount = 64;
const int kCurrentCity = 64;  // the last line: the whole index is walked
const char kLockScreenKey[] = "Software\\Z_U\\S2U2";

void WriteUtf16File(const std::filesystem::path& path, const std::string& utf8)
{
    std::filesystem::create_directories(path.parent_path());
    std::u16string text = U16(utf8);
    std::string bytes("\xFF\xFE", 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string TypicalConditions()
{
    return "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
           "<current_observation>\r\n"
           "  <location>Saint Petersburg</location>\r\n"
           "  <station_id>26063</station_id>\r\n"
           "  <observation_time>20100305 1430</observation_time>\r\n"
           "  <weather>Light snow</weather>\r\n"
           "  <temp_c>-5</temp_c>\r\n"
           "  <temp_f>23</temp_f>\r\n"
           "  <relative_humidity>80</relative_humidity>\r\n"
           "  <wind_dir>NW</wind_dir>\r\n"
           "  <wind_degrees>315</wind_degrees>\r\n"
           "  <wind_mps>3</wind_mps>\r\n"
           "  <wind_mph>7</wind_mph>\r\n"
           "  <pressure_mm>745</pressure_mm>\r\n"
           "  <pressure_mb>993</pressure_mb>\r\n"
           "  <dewpoint_c>-7</dewpoint_c>\r\n"
           "  <dewpoint_f>19</dewpoint_f>\r\n"
           "  <windchill_c>-9</windchill_c>\r\n"
           "  <windchill_f>16</windchill_f>\r\n"
           "  <visibility_km>4</visibility_km>\r\n"
           "  <sky_icon>9</sky_icon>\r\n"
           "</current_observation>\r\n";
}

// A device folder of its own for the whole run, removed at the end.
class BenchDevice {
public:
    BenchDevice()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "skybridge-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        folder = pattern;
        setenv("SKYBRIDGE_DEVICE", (folder / "device").c_str(), 1);
        ResetSettings();  // Log off, as by default
        TextCopy(CacheFolder, kCacheFolderCapacity, U16("\\Cache").c_str());
        CurrentCityId = kCurrentCity;

        std::string index;
        for (int city = 1; city <= kCityCount; ++city) {
            std::string id = std::to_string(city);
            index += "City" + id + ".xml|City " + id + "|" + id + "|0|http://weather.example/city/" + id + "\r\n";
        }
        WriteUtf16File(HostPath("\\Cache\\index.dat"), index);
        WriteUtf16File(HostPath("\\Cache\\City64.xml"), TypicalConditions());
        device::RegCreateKey(kLockScreenKey);
    }
    ~BenchDevice()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path HostPath(const std::string& devicePath) const
    {
        return device::HostPath(U16(devicePath)).value();
    }

private:
    std::filesystem::path folder;
};

BenchDevice& Device()
{
    static BenchDevice device;
    return device;
}

// A startup pass skips the archive test, and a write time of 0 makes every
// pass read, clear the attributes and publish. With changing, every other
// pass shows the last-update time too, so that the published line changes.
void UpdatePass(benchmark::State& state, bool changing)
{
    Device();
    device::RegDeleteValue(kLockScreenKey, "UserWeather");
    bool showTime = gSettings.ShowLastUpdateTime != 0;
    for (auto _ : state) {
        lastCacheWriteTime.low = 0;
        lastCacheWriteTime.high = 0;
        if (changing)
            gSettings.ShowLastUpdateTime = (showTime = !showTime) ? 1 : 0;
        RunUpdatePass(true, false);
    }
    if (!device::RegGetValue(kLockScreenKey, "UserWeather"))
        state.SkipWithError("the pass did not publish");
}

void BM_UpdatePass(benchmark::State& state) { UpdatePass(state, false); }
BENCHMARK(BM_UpdatePass)->Unit(benchmark::kMicrosecond);

void BM_UpdatePassChangingValue(benchmark::State& state) { UpdatePass(state, true); }
BENCHMARK(BM_UpdatePassChangingValue)->Unit(benchmark::kMicrosecond);

void ReadWholeFile(const std::u16string& path, unsigned char* buffer, uint32_t capacity)
{
    PlatHandle file = PlatFileOpen(path.c_str(), kPlatAccessRead, kPlatShareRead | kPlatShareWrite, kPlatOpenExisting);
    uint32_t size = 0;
    uint32_t read = 0;
    if (file == 0 || !PlatFileSize(file, &size) || size > capacity || !PlatFileRead(file, buffer, size, &read))
        abort();
    PlatCloseHandle(file);
    benchmark::DoNotOptimize(buffer);
}

// The floor's platform calls; with changing, the value written alternates
// between two lines.
void Floor(benchmark::State& state, bool changing)
{
    Device();
    const std::u16string indexPath = U16("\\Cache\\index.dat");
    const std::u16string cachePath = U16("\\Cache\\City64.xml");
    const std::u16string keyName = U16("Software\\Z_U\\S2U2");
    const std::u16string valueName = U16("UserWeather");
    const std::u16string lines[2] = {U16("C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]"),
                                     U16("C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 14:30")};
    static unsigned char buffer[65536];
    int next = 0;
    for (auto _ : state) {
        ReadWholeFile(indexPath, buffer, sizeof(buffer));
        ReadWholeFile(cachePath, buffer, sizeof(buffer));
        PlatFileClearAttributes(cachePath.c_str());
        PlatKey key = PlatRegOpenKey(keyName.c_str());
        if (key == 0)
            abort();
        const std::u16string& line = lines[next];
        if (changing)
            next = 1 - next;
        PlatRegWriteString(key, valueName.c_str(), line.c_str(), static_cast<uint32_t>((line.size() + 1) * 2));
        PlatRegCloseKey(key);
    }
}

void BM_FloorUnchangedValue(benchmark::State& state) { Floor(state, false); }
BENCHMARK(BM_FloorUnchangedValue)->Unit(benchmark::kMicrosecond);

void BM_FloorChangingValue(benchmark::State& state) { Floor(state, true); }
BENCHMARK(BM_FloorChangingValue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
