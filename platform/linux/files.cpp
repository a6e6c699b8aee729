// Files of the device by full path, with the share modes the program relies
// on (flock between writers) and the archive attribute: set on any write by
// any program, cleared by setting the attributes to 0.
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

using backend::Handle;
using backend::Statement;

const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeDirectory = 0x10;
const int64_t kSecondsFrom1601To1970 = 11644473600LL;

int64_t Nanoseconds(const struct timespec& moment) { return moment.tv_sec * 1000000000LL + moment.tv_nsec; }

// The archive bit of a file is clear while its status still equals the one
// recorded when the program cleared its attributes; any write since changes
// the modification and change times (and often the size).
bool ArchiveCleared(const std::filesystem::path& path, const struct stat& status)
{
    Statement query(backend::StateDb(),
                    "SELECT 1 FROM archive_cleared WHERE path = ? AND dev = ? AND ino = ? AND mtime_ns = ? "
                    "AND ctime_ns = ? AND size = ?");
    query.Bind(1, path.string())
        .Bind(2, static_cast<int64_t>(status.st_dev))
        .Bind(3, static_cast<int64_t>(status.st_ino))
        .Bind(4, Nanoseconds(status.st_mtim))
        .Bind(5, Nanoseconds(status.st_ctim))
        .Bind(6, static_cast<int64_t>(status.st_size));
    return query.Step();
}

// File times come from the kernel's coarse clock: waits (a tick at most) until
// that clock has passed the change time just recorded, so that a write right
// after the clearing is sure to get a later time.
void WaitPastChangeTime(const struct timespec& changeTime)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (Nanoseconds(now) > Nanoseconds(changeTime))
            return;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The first entry of path's folder that matches its last component
// (Windows-style * and ?), in name order.
std::optional<std::filesystem::path> FirstMatch(const std::filesystem::path& path)
{
    std::string pattern = path.filename().string();
    if (!HasWildcard(pattern)) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            return std::nullopt;
        return path;
    }
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
            names.push_back(name);
    }
    if (names.empty())
        return std::nullopt;
    return path.parent_path() / *std::min_element(names.begin(), names.end());
}

// Held by a writer while it opens a file and takes its lock, so that no other
// writer finds a file just created by CreateNew before its creator holds it:
// on the device, creating a file and taking its share mode are one step.
class FolderOpenLock {
public:
    explicit FolderOpenLock(const std::filesystem::path& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Without the folder the file's own open fails and reports why.
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderOpenLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderOpenLock(const FolderOpenLock&) = delete;
    FolderOpenLock& operator=(const FolderOpenLock&) = delete;

private:
    int fd_;
};

Handle* NewFileHandle(int fd, const Unit* path)
{
    Handle* handle = new Handle;
    handle->kind = Handle::kFile;
    handle->fd = fd;
    handle->path = path;
    return handle;
}

// The host path of a device path and its status; sets the last error and
// gives nullopt when the path cannot be mapped or the file is not there.
std::optional<std::filesystem::path> StatDevicePath(const Unit* path, struct stat* status)
{
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return std::nullopt;
    if (stat(hostPath->c_str(), status) != 0) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return std::nullopt;
    }
    return hostPath;
}

}  // namespace

PlatHandle PlatFileOpen(const Unit* path, uint32_t access, uint32_t share, PlatDisposition disposition)
{
    if (faults::Hit("FileOpen", path))
        return 0;
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return 0;
    bool reads = (access & kPlatAccessRead) != 0;
    bool writes = (access & kPlatAccessWrite) != 0;
    int flags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
    if (disposition == kPlatCreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == kPlatCreateAlways)
        flags |= O_CREAT;  // emptied below, once the share check has passed
    std::optional<FolderOpenLock> folderLock;
    if (writes)
        folderLock.emplace(hostPath->parent_path());
    int fd = open(hostPath->c_str(), flags, 0666);
    if (fd < 0) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return 0;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        backend::SetLastError(backend::kErrorAccessDenied);
        return 0;
    }
    // Writers exclude each other unless both share writing; readers take no
    // lock, as the program's readers share reading and writing.
    if (writes && flock(fd, ((share & kPlatShareWrite) ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        backend::SetLastErrorFromErrno(error == EWOULDBLOCK ? EWOULDBLOCK : error, *hostPath);
        return 0;
    }
    if (disposition == kPlatCreateAlways && status.st_size > 0 && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        backend::SetLastErrorFromErrno(error, *hostPath);
        return 0;
    }
    return NewFileHandle(fd, path);
}

bool PlatFileSeekEnd(PlatHandle file)
{
    if (faults::Hit("FileSeekEnd", file))
        return false;
    Handle* handle = backend::AsHandle(file, Handle::kFile);
    if (!handle)
        return false;
    if (lseek(handle->fd, 0, SEEK_END) < 0) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    return true;
}

bool PlatFileSize(PlatHandle file, uint32_t* sizeLow)
{
    if (faults::Hit("FileSize", file))
        return false;
    Handle* handle = backend::AsHandle(file, Handle::kFile);
    if (!handle)
        return false;
    struct stat status;
    if (!sizeLow || fstat(handle->fd, &status) != 0) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    *sizeLow = static_cast<uint32_t>(status.st_size);
    return true;
}

bool PlatFileRead(PlatHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (faults::Hit("FileRead", file))
        return false;
    Handle* handle = backend::AsHandle(file, Handle::kFile);
    if (!handle)
        return false;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t got = read(handle->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            backend::SetLastError(errno == EBADF ? backend::kErrorAccessDenied : backend::kErrorInvalidParameter);
            return false;
        }
        if (got == 0)
            break;  // end of file
        done += static_cast<uint32_t>(got);
    }
    if (bytesRead)
        *bytesRead = done;
    return true;
}

bool PlatFileWrite(PlatHandle file, const void* data, uint32_t bytes, uint32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (faults::Hit("FileWrite", file))
        return false;
    Handle* handle = backend::AsHandle(file, Handle::kFile);
    if (!handle)
        return false;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t put = write(handle->fd, static_cast<const char*>(data) + done, bytes - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            backend::SetLastErrorFromErrno(errno == EBADF ? EACCES : errno, std::filesystem::path());
            if (bytesWritten)
                *bytesWritten = done;
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return true;
}

bool PlatFileCopy(const Unit* from, const Unit* to)
{
    if (faults::Hit("FileCopy", from, to))
        return false;
    auto source = backend::MapPath(from);
    auto target = backend::MapPath(to);
    if (!source || !target)
        return false;
    int in = open(source->c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        backend::SetLastErrorFromErrno(errno, *source);
        return false;
    }
    struct stat status;
    if (fstat(in, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(in);
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    int out = open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        close(in);
        backend::SetLastErrorFromErrno(error, *target);
        return false;
    }
    char buffer[65536];
    bool copied = true;
    while (copied) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer + done, got - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                backend::SetLastErrorFromErrno(errno, *target);
                copied = false;
                break;
            }
            done += put;
        }
        if (!copied)
            break;
    }
    if (close(out) != 0 && copied) {
        backend::SetLastErrorFromErrno(errno, *target);
        copied = false;
    }
    close(in);
    return copied;
}

bool PlatFileDelete(const Unit* path)
{
    if (faults::Hit("FileDelete", path))
        return false;
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return false;
    if (unlink(hostPath->c_str()) != 0) {
        backend::SetLastErrorFromErrno(errno == EISDIR ? EACCES : errno, *hostPath);
        return false;
    }
    Statement forget(backend::StateDb(), "DELETE FROM archive_cleared WHERE path = ?");
    forget.Bind(1, hostPath->string()).Run();
    return true;
}

uint32_t PlatFileGetAttributes(const Unit* path)
{
    if (faults::Hit("FileGetAttributes", path))
        return kPlatInvalidAttributes;
    struct stat status;
    auto hostPath = StatDevicePath(path, &status);
    if (!hostPath)
        return kPlatInvalidAttributes;
    uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode))
        attributes |= kAttributeDirectory;
    else if (!ArchiveCleared(*hostPath, status))
        attributes |= kPlatAttributeArchive;
    if (!(status.st_mode & S_IWUSR))
        attributes |= kAttributeReadOnly;
    return attributes;
}

bool PlatFileClearAttributes(const Unit* path)
{
    if (faults::Hit("FileClearAttributes", path))
        return false;
    struct stat status;
    auto hostPath = StatDevicePath(path, &status);
    if (!hostPath)
        return false;
    if (S_ISDIR(status.st_mode))
        return true;  // a folder keeps its directory attribute
    // No read-only bit: the file becomes writable. The record is taken after
    // the change of mode, which itself moves the change time.
    if (!(status.st_mode & S_IWUSR) &&
        (chmod(hostPath->c_str(), (status.st_mode | S_IWUSR) & 07777) != 0 || stat(hostPath->c_str(), &status) != 0)) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return false;
    }
    Statement record(backend::StateDb(),
                     "INSERT OR REPLACE INTO archive_cleared (path, dev, ino, mtime_ns, ctime_ns, size) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    bool recorded = record.Bind(1, hostPath->string())
                        .Bind(2, static_cast<int64_t>(status.st_dev))
                        .Bind(3, static_cast<int64_t>(status.st_ino))
                        .Bind(4, Nanoseconds(status.st_mtim))
                        .Bind(5, Nanoseconds(status.st_ctim))
                        .Bind(6, static_cast<int64_t>(status.st_size))
                        .Run();
    if (!recorded) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    WaitPastChangeTime(status.st_ctim);
    return true;
}

bool PlatFileFindWriteTime(const Unit* path, PlatFileTime* writeTime)
{
    if (faults::Hit("FileFindWriteTime", path))
        return false;
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return false;
    auto found = FirstMatch(*hostPath);
    struct stat status;
    if (!found || stat(found->c_str(), &status) != 0) {
        backend::SetLastErrorFromErrno(ENOENT, *hostPath);
        return false;
    }
    if (writeTime) {
        uint64_t units = static_cast<uint64_t>(status.st_mtim.tv_sec + kSecondsFrom1601To1970) * 10000000ULL +
                         static_cast<uint64_t>(status.st_mtim.tv_nsec / 100);
        writeTime->low = static_cast<uint32_t>(units);
        writeTime->high = static_cast<uint32_t>(units >> 32);
    }
    return true;
}
