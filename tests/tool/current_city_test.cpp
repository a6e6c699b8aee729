// The current city as the weather stand-in names it and as the program reads
// it, over the registry values where a copy of the program's rule would drift:
// an index past the end of "Order", an index stored short, an over-long
// "Order". weather show names the program's city, and weather set works on it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "tools/device/commands.h"

namespace {

class CurrentCityTest : public DeviceTest {
protected:
    // The city a program started now reads; nullopt when "Order" names none.
    static std::optional<int32_t> ProgramCity()
    {
        ResetWeatherApplicationSettings();
        if (!LoadWeatherApplicationSettings())
            return std::nullopt;
        return CurrentCityId;
    }

    // Runs the tool; its output, else its error, in *text.
    static int Tool(const device_tool::Args& args, std::string* text)
    {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        int status = device_tool::RunDeviceTool(args, in, out, err);
        *text = status == device_tool::kExitOk ? out.str() : err.str();
        return status;
    }
};

std::vector<uint32_t> Cities(uint32_t count)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(100 + i);
    return ids;
}

TEST_F(CurrentCityTest, TheToolNamesTheCityTheProgramReads)
{
    const std::vector<uint8_t> kNoIndex;  // "Current City Index" missing
    const struct {
        const char* what;
        std::vector<uint8_t> index;  // the stored bytes of "Current City Index"
        std::vector<uint32_t> order;
        std::optional<int32_t> city;  // what the program reads
    } cases[] = {
        {"the entry at the index", {1, 0, 0, 0}, {10, 20, 30}, 20},
        {"the first entry", {0, 0, 0, 0}, {10, 20, 30}, 10},
        {"no index reads as the first entry", kNoIndex, {10, 20, 30}, 10},
        {"the last entry of a full order", {63, 0, 0, 0}, Cities(64), 163},
        {"an index past the end of Order names none", {3, 0, 0, 0}, {10, 20, 30}, std::nullopt},
        {"an index beyond the 64 entries reads as the first", {70, 0, 0, 0}, {10, 20}, 10},
        {"an index in one byte, zero-extended", {2}, {10, 20, 30}, 30},
        {"an index in two bytes, zero-extended", {1, 0}, {10, 20, 30}, 20},
        {"an Order over 256 bytes names none", {0, 0, 0, 0}, Cities(65), std::nullopt},
        {"no Order names none", {0, 0, 0, 0}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(device::RegDeleteKey("Software\\Spb Software House"));
        ASSERT_TRUE(SetUpWeatherKeys("\\My Storage\\Cache\\", 1));
        if (c.index.empty()) {
            ASSERT_TRUE(device::RegDeleteValue(kWeatherSettingsKey, "Current City Index"));
        } else {
            device::RegValue index = DwordValue("Current City Index", 0);
            index.data = c.index;
            ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, index));
        }
        if (c.order.empty())
            ASSERT_TRUE(device::RegDeleteValue(kWeatherCitiesKey, "Order"));
        else
            ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue(c.order)));
        std::string index;
        for (uint32_t id : c.order) {
            const std::string file = "city" + std::to_string(id) + ".xml";
            index += file + "|City|" + std::to_string(id) + "|0|u\r\n";
            WriteUtf16("\\My Storage\\Cache\\CurrentWeather\\" + file, "<sky_icon>3</sky_icon>\r\n");
        }
        WriteUtf16("\\My Storage\\Cache\\CurrentWeather\\index.dat", index);
        ASSERT_EQ(ProgramCity(), c.city);

        std::string shown;
        const int showStatus = Tool({"weather", "show"}, &shown);
        if (c.city) {
            EXPECT_EQ(showStatus, device_tool::kExitOk);
            EXPECT_EQ(shown.substr(0, shown.find('\n')), "City: " + std::to_string(*c.city));
        } else {
            EXPECT_EQ(showStatus, device_tool::kExitFailed);
            EXPECT_NE(shown.find("weather show: no current city"), std::string::npos) << shown;
        }

        // weather set works on the program's city; with none it makes city 1
        // the current one, which the program then reads.
        std::string set;
        const int setStatus = Tool({"weather", "set", "sky_icon=5"}, &set);
        if (c.order.size() > 64) {
            EXPECT_EQ(setStatus, device_tool::kExitFailed);
            EXPECT_NE(set.find("more than the 64 the program reads"), std::string::npos) << set;
            EXPECT_EQ(ProgramCity(), c.city);
            continue;
        }
        EXPECT_EQ(setStatus, device_tool::kExitOk) << set;
        EXPECT_EQ(ProgramCity(), c.city ? *c.city : 1);
        ASSERT_EQ(Tool({"weather", "show"}, &shown), device_tool::kExitOk);
        EXPECT_NE(shown.find("\nsky_icon=5\n"), std::string::npos) << shown;
    }
}

}  // namespace
