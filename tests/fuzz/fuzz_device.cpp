// The fuzz targets' temporary device (fuzz_support.h): only the targets that
// read files through the platform link it, with the Linux backend; the others
// link the null platform instead.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::filesystem::path gDeviceParent;

void RemoveTemporaryDevice()
{
    std::error_code ignored;
    std::filesystem::remove_all(gDeviceParent, ignored);
}

}  // namespace

void UseTemporaryDevice()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/skybridge-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        FuzzFail(__FILE__, __LINE__, "cannot make the temporary device folder");
    gDeviceParent = pattern;
    atexit(RemoveTemporaryDevice);
    setenv("SKYBRIDGE_DEVICE", (gDeviceParent / "device").c_str(), 1);
    device::Root();
    faults::Clear();
    ResetSettings();
    gSettings.Log = 0;
    // A retry request would start a waker process for every input; none is wanted.
    faults::Inject("RunAppAtTime", 5, 1, true);
}

void MakeDeviceFolder(const std::u16string& devicePath)
{
    auto hostPath = device::HostPath(devicePath);
    if (!hostPath)
        FuzzFail(__FILE__, __LINE__, "device path outside the device");
    std::error_code ignored;
    std::filesystem::create_directories(*hostPath, ignored);
}

void WriteDeviceFile(const std::u16string& devicePath, const std::string& bytes)
{
    auto hostPath = device::HostPath(devicePath);
    if (!hostPath)
        FuzzFail(__FILE__, __LINE__, "device path outside the device");
    std::ofstream out(*hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        FuzzFail(__FILE__, __LINE__, "cannot write the input file on the device");
}
