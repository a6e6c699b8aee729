// The tool's reads and writes of files: the device's own reached inside fs/
// as the program reaches them (a link that leads out of it is refused), and
// every file written the way the program's copy writes one, beside the
// target and renamed over it, regular files only, so that a kill never
// leaves a cut or empty file and a FIFO never blocks the tool.
#ifndef SKYBRIDGE_TOOLS_DEVICE_FILE_ACCESS_H
#define SKYBRIDGE_TOOLS_DEVICE_FILE_ACCESS_H

#include <cstdint>
#include <string>

namespace device_tool {

// The results below: 0 on success, else an errno value or this one.
const int kNotARegularFile = -1;  // a folder, a FIFO or a device in the file's place

// A device file (a host path under fs/) whole. A file larger than maxBytes
// is not read and gives EFBIG; *fileSize (when given) is the file's size.
int ReadDeviceFile(const std::string& hostPath, std::string* bytes, uint64_t maxBytes = UINT64_MAX,
                   uint64_t* fileSize = nullptr);
// Replaces a device file (through a link that stays inside fs/) or makes it;
// an existing file keeps its permission bits.
int WriteDeviceFile(const std::string& hostPath, const std::string& bytes);
// Removes a device file that a command made; what is not there is no failure.
int RemoveDeviceFile(const std::string& hostPath);
// A host file that a person names (a .reg file, a log copied from a phone),
// whole; with regularOnly anything but a regular file is refused at once, else
// only a folder (a FIFO is read to its end).
int ReadHostFile(const std::string& hostPath, std::string* bytes, bool regularOnly = true);
// The same replacement for a file of the host outside the device (a page).
int WriteOutsideFile(const std::string& path, const std::string& bytes);

// True for the results that mean nothing is there.
bool IsMissing(int result);
// The cause of a result in words, for a message ("Permission denied",
// "a link there leads outside the device folder", "not a regular file").
std::string FileErrorText(int result);

}  // namespace device_tool

#endif
