// Reading the device's event log for the commands that look at its lines.
#include "tools/device/device_log.h"

#include "log/event_log.h"
#include "platform/linux/device.h"
#include "tools/device/file_access.h"
#include "tools/device/log_texts.h"
#include "tools/device/text_convert.h"

namespace device_tool {

// The program's log lies in the device's root folder, fs/ on the host.
std::filesystem::path DeviceLogPath() { return device::HostPath(kLogFileName).value(); }

std::filesystem::path DeviceFileSystemFolder() { return DeviceLogPath().parent_path(); }

int ReadLogMessages(std::vector<std::string>* messages)
{
    messages->clear();
    std::string bytes;
    int read = ReadDeviceFile(DeviceLogPath().string(), &bytes);
    if (IsMissing(read) || read == kNotARegularFile)
        return 0;  // no log yet; a FIFO in its place is none either
    if (read != 0)
        return read;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        bytes.erase(0, 2);
    bytes.resize(bytes.size() & ~static_cast<size_t>(1));
    std::string text = Utf16LeToReadableUtf8(bytes);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        messages->push_back(LogMessageOf(line));
    }
    return 0;
}

}  // namespace device_tool
