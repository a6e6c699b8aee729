// Wakes a command when the device changes: the files of the device folder
// itself (its stores, fs/ coming or going) and the files directly in fs/
// (the event log), through inotify, so that a command that waits for the
// program sleeps until something happens instead of looking again and again.
#ifndef SKYBRIDGE_TOOLS_DEVICE_DEVICE_CHANGES_H
#define SKYBRIDGE_TOOLS_DEVICE_DEVICE_CHANGES_H

#include <filesystem>
#include <string>

#include "platform/linux/device_files.h"

namespace device_tool {

class DeviceChanges {
public:
    // Starts watching the device folder; false with *problem naming the cause.
    bool Open(std::string* problem);
    // Readable when a change is queued, for poll(2).
    int Descriptor() const { return watch_.get(); }
    // Takes what is queued, and watches fs/ again when it came back.
    void Take();
    const std::filesystem::path& Root() const { return root_; }

private:
    void WatchFileSystem();

    device::Descriptor watch_;
    std::filesystem::path root_;
    int fsWatch_ = -1;  // fs/, or -1 while it is not there
};

}  // namespace device_tool

#endif
