#include "tests/support/test_device.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"
#include "update/update_pass.h"

std::string Utf16LeBytes(const std::u16string& text, bool withMark)
{
    std::string bytes = withMark ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string Utf16LeBytes(const std::string& utf8, bool withMark) { return Utf16LeBytes(U16(utf8), withMark); }

std::u16string Utf16LeUnits(const std::string& bytes)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return units;
}

void DeviceTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "skybridge-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = std::filesystem::path(pattern) / "device";
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);
    faults::Clear();
    ResetSettings();
    gSettings.Log = 1;
    bootGuard = false;
    lastCacheWriteTime.low = 0;
    lastCacheWriteTime.high = 0;
}

void DeviceTest::TearDown()
{
    faults::Clear();
    if (auto pending = device::PendingRunAt())
        device::RemoveRunAt(pending->program);
    std::error_code ignored;
    std::filesystem::remove_all(root.parent_path(), ignored);
}

std::filesystem::path DeviceTest::HostPath(const std::string& devicePath) const
{
    auto path = device::HostPath(U16(devicePath));
    EXPECT_TRUE(path.has_value()) << devicePath;
    return path.value_or(root / "invalid");
}

void DeviceTest::WriteBytes(const std::string& devicePath, const std::string& bytes) const
{
    auto path = HostPath(devicePath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void DeviceTest::WriteUtf16(const std::string& devicePath, const std::string& utf8, bool withMark) const
{
    WriteBytes(devicePath, Utf16LeBytes(utf8, withMark));
}

std::string DeviceTest::ReadBytes(const std::string& devicePath) const
{
    std::ifstream in(HostPath(devicePath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void DeviceTest::UseCity(const std::string& cacheFolder, int32_t cityId) const
{
    TextCopy(CacheFolder, kCacheFolderCapacity, U16(cacheFolder).c_str());
    CurrentCityId = cityId;
}

std::vector<std::string> DeviceTest::LogLines() const
{
    std::u16string text = Utf16LeUnits(ReadBytes("skybridge.txt"));
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(start, end - start);
        // "DD.MM.YYYY HH:MM:SS " is 20 units
        if (line.size() >= 20 && line[2] == '.' && line[5] == '.' && line[10] == ' ' && line[13] == ':')
            line.erase(0, 20);
        lines.push_back(U8(line));
        start = end + 2;
    }
    return lines;
}
