// The program's event log on the device, as the tool finds and reads it: the
// file the program appends to, and its complete lines as messages.
#ifndef SKYBRIDGE_TOOLS_DEVICE_DEVICE_LOG_H
#define SKYBRIDGE_TOOLS_DEVICE_DEVICE_LOG_H

#include <filesystem>
#include <string>
#include <vector>

namespace device_tool {

// The log's host path: the program's bare file name, which the device puts in fs/.
std::filesystem::path DeviceLogPath();
// The folder it lies in, fs/.
std::filesystem::path DeviceFileSystemFolder();

// The log's complete lines in UTF-8, each without its stamp, in order (a
// line still being written is left out). 0 also when there is no log yet;
// else the read's result, as file_access.h gives it.
int ReadLogMessages(std::vector<std::string>* messages);

}  // namespace device_tool

#endif
