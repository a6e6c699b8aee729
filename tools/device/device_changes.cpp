// The inotify watch behind log --follow and wait.
#include "tools/device/device_changes.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/device.h"
#include "tools/device/device_log.h"

namespace device_tool {

// A store is written in place and beside it (its journal comes and goes);
// fs/ may be made after the watch begins.
static const uint32_t kRootEvents =
    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
static const uint32_t kFileSystemEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                          IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool DeviceChanges::Open(std::string* problem)
{
    watch_ = device::Descriptor(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch_.Ok()) {
        *problem = std::string("cannot wait for changes: ") + strerror(errno);
        return false;
    }
    root_ = device::Root();
    if (inotify_add_watch(watch_.get(), root_.c_str(), kRootEvents) < 0) {
        *problem = "cannot watch the device folder " + root_.string() + ": " + strerror(errno);
        return false;
    }
    WatchFileSystem();
    return true;
}

void DeviceChanges::WatchFileSystem()
{
    if (fsWatch_ < 0)
        fsWatch_ = inotify_add_watch(watch_.get(), DeviceFileSystemFolder().c_str(), kFileSystemEvents);
}

void DeviceChanges::Take()
{
    alignas(struct inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(watch_.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            if (event->wd == fsWatch_ && (event->mask & IN_IGNORED))
                fsWatch_ = -1;  // fs/ went away; the root's watch sees it come back
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    WatchFileSystem();
}

}  // namespace device_tool
