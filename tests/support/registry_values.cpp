// Registry values as the emulated device stores them: little-endian numbers and
// UTF-16LE text, built from and read back to what tests write and compare.
#include "tests/support/registry_values.h"

#include "tests/support/test_device.h"

namespace {

// Converts between plain test values and the raw bytes of registry values. The builders fill in
// name, type and data, with AppendLittleEndian serving both single numbers and lists; RegUnits and
// RegText go the other way. SetUpWeatherKeys combines the builders to write the keys a test needs
// before it runs the program.
const uint32_t kRegSz = 1;
const uint32_t kRegBinary = 3;
const uint32_t kRegDword = 4;

// Shifting fixes the byte order whatever the host's own: 0x01020304 is appended as 04 03 02 01.
void AppendLittleEndian(uint32_t number, std::vector<uint8_t>* data)
{
    for (int i = 0; i < 4; ++i)
        data->push_back(static_cast<uint8_t>(number >> (8 * i)));
}

}  // namespace

device::RegValue DwordValue(const std::string& name, uint32_t value)
{
    device::RegValue v;
    v.name = name;
    v.type = kRegDword;
    AppendLittleEndian(value, &v.data);
    return v;
}

device::RegValue TextValue(const std::string& name, const std::string& utf8, bool terminated)
{
    std::u16string text = U16(utf8);
    // The terminator counts towards the data size: "AB" takes six bytes with it and four without.
    if (terminated)
        text.push_back(0);
    const std::string bytes = Utf16LeBytes(text, false);
    device::RegValue v;
    v.name = name;
    v.type = kRegSz;
    v.data.assign(bytes.begin(), bytes.end());
    return v;
}

device::RegValue OrderValue(const std::vector<uint32_t>& ids)
{
    device::RegValue v;
    v.name = "Order";
    v.type = kRegBinary;
    for (uint32_t id : ids)
        AppendLittleEndian(id, &v.data);
    return v;
}

std::u16string RegUnits(const device::RegValue& value)
{
    return Utf16LeUnits(std::string(value.data.begin(), value.data.end()));
}

// Passing c_str() ends the text at the first zero unit, and supplies one when the stored data has
// none.
std::string RegText(const std::string& key, const std::string& name)
{
    auto value = device::RegGetValue(key, name);
    if (!value)
        return "<missing>";
    return U8(RegUnits(*value).c_str());
}

// The chain stops at the first failure, and whatever was written before it stays.
bool SetUpWeatherKeys(const std::string& cacheDir, uint32_t cityId)
{
    return device::RegCreateKey(kWeatherSettingsKey) &&
           device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", cacheDir)) &&
           device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 0)) &&
           device::RegCreateKey(kWeatherCitiesKey) && device::RegSetValue(kWeatherCitiesKey, OrderValue({cityId})) &&
           device::RegCreateKey(kLockScreenKey);
}
