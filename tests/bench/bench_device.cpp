#include "tests/bench/bench_device.h"

#include <stdlib.h>

#include <fstream>

#include "platform/linux/device.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"

namespace {

const char kCacheDir[] = "\\Weather";  // CacheFolder becomes \Weather\CurrentWeather

void WriteUtf16File(const std::filesystem::path& path, const std::string& utf8)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Utf16LeBytes(utf8);
}

std::string TypicalConditions(int temperature)
{
    return "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
           "<current_observation>\r\n"
           "  <location>Saint Petersburg</location>\r\n"
           "  <station_id>26063</station_id>\r\n"
           "  <observation_time>20100305 1430</observation_time>\r\n"
           "  <weather>Light snow</weather>\r\n"
           "  <temp_c>" +
           std::to_string(temperature) +
           "</temp_c>\r\n"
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

}  // namespace

BenchDevice::BenchDevice()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "skybridge-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        abort();
    folder = pattern;
    setenv("SKYBRIDGE_DEVICE", (folder / "device").c_str(), 1);
    if (!SetUpWeatherKeys(kCacheDir, kBenchCurrentCity))
        abort();
    ResetSettings();
    LoadSettings();  // writes the own values' defaults, Log off among them

    std::string index;
    for (int city = 1; city <= kBenchCityCount; ++city) {
        std::string id = std::to_string(city);
        index += "City" + id + ".xml|City " + id + "|" + id + "|0|http://weather.example/city/" + id + "\r\n";
    }
    WriteUtf16File(HostPath(U8(IndexPath())), index);
    WriteConditions(-5);
}

BenchDevice::~BenchDevice()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::filesystem::path BenchDevice::HostPath(const std::string& devicePath) const
{
    return device::HostPath(U16(devicePath)).value();
}

std::u16string BenchDevice::IndexPath() const { return std::u16string(CacheFolder) + u"\\index.dat"; }

std::u16string BenchDevice::CityPath() const
{
    return std::u16string(CacheFolder) + u"\\City" + U16(std::to_string(kBenchCurrentCity)) + u".xml";
}

void BenchDevice::WriteConditions(int temperature) const
{
    WriteUtf16File(HostPath(U8(CityPath())), TypicalConditions(temperature));
}

BenchDevice& Device()
{
    static BenchDevice device;
    return device;
}
