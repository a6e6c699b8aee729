// Waitable objects of the device: the folder watch (inotify), the named
// mutex and the named manual-reset event shared by every process of the
// device (flock on files in sync/), the two-handle wait and handle closing.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/device_files.h"
#include "platform/linux/faults.h"

namespace {

using backend::Handle;

const uint32_t kWatchEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folders above the watched one, up to the device's file system root:
// moving or deleting one of them takes the watched folder from its name too.
const uint32_t kAncestorEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The watched folder (or one above it) deleted, moved, replaced or unmounted.
const uint32_t kFolderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
const uint32_t kEventStateEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
const char kEventSet = '1';
const char kEventClear = '0';

// An object name as a file name: letters, digits and ._- stay, every other
// byte of its UTF-8 form becomes %XX.
std::string FileNameOf(const Unit* name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char byte : device::ToUtf8(name)) {
        if (isalnum(byte) || byte == '.' || byte == '_' || byte == '-') {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

int OpenSyncFile(const std::string& fileName)
{
    std::filesystem::path path = device::Root() / "sync" / fileName;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        backend::SetLastErrorFromErrno(errno, path);
    return fd;
}

int LockFully(int fd, int operation)
{
    int result;
    while ((result = flock(fd, operation)) != 0 && errno == EINTR) {}
    return result;
}

bool EventIsSet(const Handle* event)
{
    char state = kEventClear;
    return pread(event->stateFd, &state, 1, 0) == 1 && state == kEventSet;
}

// Reads what the watch has queued; true when a file of the folder changed
// its contents or attributes, or when the folder no longer stands under its
// name (deleted, moved, replaced), so that the watcher looks at the name
// anew. A link count falling as a file is deleted also counts as an
// attribute change for inotify: such events, and attribute changes of the
// folder itself, do not wake.
bool WatchReportsChange(Handle* watch, const std::filesystem::path& folder)
{
    alignas(struct inotify_event) char buffer[4096];
    while (true) {
        ssize_t got = read(watch->fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return watch->signalled;
        for (ssize_t offset = 0; offset < got;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += sizeof(struct inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | kFolderGoneEvents)) {
                watch->signalled = true;
            } else if (event->len > 0 && (event->mask & IN_MODIFY)) {
                watch->signalled = true;
            } else if (event->len > 0 && (event->mask & IN_ATTRIB)) {
                struct stat status;
                if (lstat((folder / event->name).c_str(), &status) == 0 && status.st_nlink > 0)
                    watch->signalled = true;
            }
        }
    }
}

// A closed watch leaves its inotify instance here for the next one: closing
// an instance waits for a grace period of the kernel (up to tens of
// milliseconds, on the way from a change to its pass), removing its watches
// does not. The instance belongs to the process that made it; a forked
// child shares its parent's and so never takes it.
struct SpareInstance {
    int fd = -1;
    pid_t owner = 0;
};
SpareInstance spareInstance;

// The spare instance emptied of what its last watch left queued (the
// removals' IN_IGNORED, changes not yet read), or a new one.
int TakeWatchInstance()
{
    int fd = spareInstance.fd;
    bool own = spareInstance.owner == getpid();
    spareInstance.fd = -1;
    if (fd >= 0 && own) {
        backend::Drain(fd);
        return fd;
    }
    if (fd >= 0)
        close(fd);  // this process's copy of the parent's: the parent's instance lives on
    return inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
}

// Keeps the instance of a closing watch, its watches removed, unless one is
// kept already (then FreeHandle closes it).
void KeepWatchInstance(Handle* watch)
{
    if (spareInstance.fd >= 0 && spareInstance.owner == getpid())
        return;
    for (int descriptor : watch->watches)
        inotify_rm_watch(watch->fd, descriptor);  // one the kernel removed with its folder fails: no matter
    if (spareInstance.fd >= 0)
        close(spareInstance.fd);
    spareInstance.fd = watch->fd;
    spareInstance.owner = getpid();
    watch->fd = -1;
}

}  // namespace

namespace backend {

void Drain(int fd)
{
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {}
}

void CloseSpareWatchInstance()
{
    if (spareInstance.fd >= 0)
        close(spareInstance.fd);
    spareInstance.fd = -1;
}

Handle* AsHandle(PlatHandle handle, Handle::Kind kind)
{
    Handle* object = static_cast<Handle*>(handle);
    if (!object || object->kind != kind) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return object;
}

void FreeHandle(Handle* handle)
{
    if (handle->watchFd >= 0)
        close(handle->watchFd);
    if (handle->stateFd >= 0)
        close(handle->stateFd);
    if (handle->fd >= 0)
        close(handle->fd);
    handle->kind = static_cast<Handle::Kind>(0);
    delete handle;
}

}  // namespace backend

PlatHandle PlatWatchOpen(const Unit* folder)
{
    if (faults::Hit("WatchOpen", folder))
        return 0;
    auto hostPath = backend::MapPath(folder);
    if (!hostPath)
        return 0;
    // The folder as reached inside fs/; the watches are put on it, not on its name.
    device::Descriptor opened(device::OpenInside(*hostPath, O_PATH));
    struct stat status;
    if (!opened.Ok() || fstat(opened.get(), &status) != 0) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return 0;
    }
    if (!S_ISDIR(status.st_mode)) {
        backend::SetLastError(backend::kErrorPathNotFound);
        return 0;
    }
    int fd = TakeWatchInstance();
    if (fd < 0) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return 0;
    }
    Handle* watch = new Handle;
    watch->kind = Handle::kWatch;
    watch->fd = fd;
    watch->folder = *hostPath;
    int descriptor = inotify_add_watch(fd, device::DescriptorPath(opened.get()).c_str(), kWatchEvents);
    if (descriptor < 0) {
        int error = errno;
        PlatWatchClose(watch);
        backend::SetLastErrorFromErrno(error, *hostPath);
        return 0;
    }
    watch->watches.push_back(descriptor);
    std::filesystem::path top = device::Root() / "fs";
    for (std::filesystem::path above = *hostPath; above != top && above.has_relative_path();) {
        above = above.parent_path();
        device::Descriptor ancestor(device::OpenInside(above, O_PATH | O_DIRECTORY));
        // Should one fail, the folder's own watch stands.
        if (ancestor.Ok() &&
            (descriptor = inotify_add_watch(fd, device::DescriptorPath(ancestor.get()).c_str(), kAncestorEvents)) >= 0)
            watch->watches.push_back(descriptor);
    }
    return watch;
}

void PlatWatchClose(PlatHandle watch)
{
    Handle* handle = backend::AsHandle(watch, Handle::kWatch);
    if (!handle)
        return;
    KeepWatchInstance(handle);
    backend::FreeHandle(handle);
}

PlatHandle PlatMutexCreate(const Unit* name)
{
    if (faults::Hit("MutexCreate", name))
        return 0;
    int fd;
    if (name && *name) {
        fd = OpenSyncFile("mutex-" + FileNameOf(name));
    } else {
        fd = open((device::Root() / "sync").c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);  // unnamed: its own
        if (fd < 0)
            backend::SetLastErrorFromErrno(errno, device::Root() / "sync" / "x");
    }
    if (fd < 0)
        return 0;
    Handle* mutex = new Handle;
    mutex->kind = Handle::kMutex;
    mutex->fd = fd;
    return mutex;
}

bool PlatMutexWait(PlatHandle mutex)
{
    if (faults::Hit("MutexWait"))
        return false;
    Handle* handle = backend::AsHandle(mutex, Handle::kMutex);
    if (!handle)
        return false;
    if (LockFully(handle->fd, LOCK_EX) != 0) {
        backend::SetLastError(backend::kErrorInvalidHandle);
        return false;
    }
    return true;
}

bool PlatMutexTryWait(PlatHandle mutex)
{
    if (faults::Hit("MutexTryWait"))
        return false;
    Handle* handle = backend::AsHandle(mutex, Handle::kMutex);
    int result = -1;
    while (handle && (result = flock(handle->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    return handle && result == 0;
}

void PlatMutexRelease(PlatHandle mutex)
{
    if (Handle* handle = backend::AsHandle(mutex, Handle::kMutex))
        flock(handle->fd, LOCK_UN);
}

// A process holds an event's name while it holds a shared lock on the
// event's file; the name exists while some process can hold such a lock and
// nobody could take it exclusively. sync/.lock keeps creators and openers apart.
namespace {

// Attaches a handle to the event whose lock file fd is: a shared lock on it,
// its state file and a watch on that state. Closes fd on failure.
Handle* AttachEvent(const std::string& fileName, int fd)
{
    LockFully(fd, LOCK_SH);
    std::filesystem::path statePath = device::Root() / "sync" / (fileName + ".state");
    int stateFd = OpenSyncFile(fileName + ".state");
    // The watch is added before anyone looks at the state, so that no set is missed.
    int watchFd = stateFd >= 0 ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    if (watchFd < 0 || inotify_add_watch(watchFd, statePath.c_str(), kEventStateEvents) < 0) {
        if (stateFd >= 0)
            backend::SetLastErrorFromErrno(errno, statePath);
        if (watchFd >= 0)
            close(watchFd);
        if (stateFd >= 0)
            close(stateFd);
        close(fd);
        return nullptr;
    }
    Handle* event = new Handle;
    event->kind = Handle::kEvent;
    event->fd = fd;
    event->stateFd = stateFd;
    event->watchFd = watchFd;
    return event;
}

// The creator that can lock the event's file exclusively is the only holder,
// so the name is new: it clears the state.
bool ClearEventState(const std::string& fileName)
{
    int stateFd = OpenSyncFile(fileName + ".state");
    if (stateFd < 0)
        return false;
    char clear = kEventClear;
    bool cleared = pwrite(stateFd, &clear, 1, 0) == 1 && ftruncate(stateFd, 1) == 0;
    if (!cleared)
        backend::SetLastErrorFromErrno(errno, device::Root() / "sync" / fileName);
    close(stateFd);
    return cleared;
}

// Creates the event (mayCreate) or only opens an existing one. *existed tells
// whether the name existed already.
Handle* CreateOrOpenEvent(const Unit* name, bool mayCreate, bool* existed)
{
    *existed = false;
    if (!name || !*name) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return nullptr;
    }
    std::string fileName = "event-" + FileNameOf(name);
    int creators = OpenSyncFile(".lock");
    if (creators < 0)
        return nullptr;
    LockFully(creators, LOCK_EX);
    Handle* event = nullptr;
    int fd = OpenSyncFile(fileName);
    if (fd >= 0) {
        *existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!*existed && !mayCreate) {
            close(fd);
            backend::SetLastError(backend::kErrorFileNotFound);
        } else if (!*existed && !ClearEventState(fileName)) {
            close(fd);
        } else {
            event = AttachEvent(fileName, fd);
        }
    }
    close(creators);
    return event;
}

}  // namespace

PlatHandle PlatEventCreate(const Unit* name, bool* existed)
{
    bool nameExisted = false;
    if (existed)
        *existed = false;
    if (faults::Hit("EventCreate", name))
        return 0;
    Handle* event = CreateOrOpenEvent(name, true, &nameExisted);
    if (!event)
        return 0;
    if (existed)
        *existed = nameExisted;
    backend::SetLastError(nameExisted ? kPlatErrorAlreadyExists : 0);
    return event;
}

PlatHandle PlatEventOpen(const Unit* name)
{
    if (faults::Hit("EventOpen", name))
        return 0;
    bool existed = false;
    return CreateOrOpenEvent(name, false, &existed);
}

bool PlatEventIsSet(PlatHandle event)
{
    Handle* handle = backend::AsHandle(event, Handle::kEvent);
    return handle && EventIsSet(handle);
}

void PlatEventSet(PlatHandle event)
{
    if (faults::Hit("EventSet"))
        return;
    Handle* handle = backend::AsHandle(event, Handle::kEvent);
    if (!handle)
        return;
    char set = kEventSet;
    if (pwrite(handle->stateFd, &set, 1, 0) != 1)
        backend::SetLastError(backend::kErrorAccessDenied);
}

int PlatWaitTwo(PlatHandle first, PlatHandle second)
{
    if (faults::Hit("WaitTwo"))
        return -1;
    Handle* handles[2] = {static_cast<Handle*>(first), static_cast<Handle*>(second)};
    struct pollfd waits[2];
    for (int i = 0; i < 2; ++i) {
        Handle* handle = handles[i];
        if (!handle || (handle->kind != Handle::kWatch && handle->kind != Handle::kEvent)) {
            backend::SetLastError(backend::kErrorInvalidHandle);
            return -1;
        }
        waits[i].fd = handle->kind == Handle::kWatch ? handle->fd : handle->watchFd;
        waits[i].events = POLLIN;
    }
    backend::ReleaseIdleMemory();  // the process may sleep for hours
    // No time-out: the loop turns only when one of the descriptors has news.
    while (true) {
        for (int i = 0; i < 2; ++i) {
            Handle* handle = handles[i];
            bool ready;
            if (handle->kind == Handle::kWatch) {
                ready = WatchReportsChange(handle, handle->folder);
            } else {
                backend::Drain(handle->watchFd);  // before the look at the state: a later set wakes the poll
                ready = EventIsSet(handle);
            }
            if (ready)
                return i;
        }
        waits[0].revents = waits[1].revents = 0;
        if (poll(waits, 2, -1) < 0 && errno != EINTR) {
            backend::SetLastError(backend::kErrorInvalidHandle);
            return -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (waits[i].revents & (POLLERR | POLLNVAL)) {
                backend::SetLastError(backend::kErrorInvalidHandle);
                return -1;
            }
        }
    }
}

void PlatCloseHandle(PlatHandle handle)
{
    Handle* object = static_cast<Handle*>(handle);
    if (!object || (object->kind != Handle::kFile && object->kind != Handle::kWatch && object->kind != Handle::kMutex &&
                    object->kind != Handle::kEvent)) {
        backend::SetLastError(backend::kErrorInvalidHandle);
        return;
    }
    backend::FreeHandle(object);
}
