// Files of the device by full path, with the share modes the program relies
// on (flock between writers) and the archive attribute: set on any write by
// any program, cleared by setting the attributes to 0. Only regular files are
// files: a FIFO, a device node or a link to one is refused before it is opened.
// Every path is reached inside fs/ (device_files.h): a link that leads out of
// it is refused as a file that cannot be opened.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/device_files.h"
#include "platform/linux/faults.h"

namespace {

using backend::Handle;
using backend::Statement;

const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeDirectory = 0x10;
const int64_t kSecondsFrom1601To1970 = 11644473600LL;
const uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// The record of a cleared archive bit, kept on the host file itself.
const char kAttributesXattr[] = "user.skybridge.attributes";
const size_t kRecordCapacity = 96;

int64_t Nanoseconds(const struct timespec& moment) { return moment.tv_sec * 1000000000LL + moment.tv_nsec; }

// What identifies the contents of a file as the program last cleared its
// attributes: inode, size and modification time. Every write moves the
// modification time (and a replaced file has another inode); a change of
// permissions, a rename or the record itself moves only the change time,
// which therefore is not part of it.
size_t FormatRecord(const struct stat& status, char* record)
{
    int length = snprintf(record, kRecordCapacity, "attributes=0 ino=%llu size=%lld mtime=%lld",
                          static_cast<unsigned long long>(status.st_ino), static_cast<long long>(status.st_size),
                          static_cast<long long>(Nanoseconds(status.st_mtim)));
    return length > 0 ? static_cast<size_t>(length) : 0;
}

bool HasNoXattrs(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Where the host file system keeps no extended attributes, the record lies
// in the device state instead, under the file's path.
bool StoredRecordMatches(const std::filesystem::path& path, const struct stat& status)
{
    Statement query(
        backend::StateDb(),
        "SELECT 1 FROM archive_cleared WHERE path = ? AND dev = ? AND ino = ? AND mtime_ns = ? AND size = ?");
    query.Bind(1, path.string())
        .Bind(2, static_cast<int64_t>(status.st_dev))
        .Bind(3, static_cast<int64_t>(status.st_ino))
        .Bind(4, Nanoseconds(status.st_mtim))
        .Bind(5, static_cast<int64_t>(status.st_size));
    return query.Step();
}

bool StoreRecord(const std::filesystem::path& path, const struct stat& status)
{
    // ctime_ns is no longer compared; the column stays for stores made before.
    Statement record(backend::StateDb(),
                     "INSERT OR REPLACE INTO archive_cleared (path, dev, ino, mtime_ns, ctime_ns, size) "
                     "VALUES (?, ?, ?, ?, 0, ?)");
    return record.Bind(1, path.string())
        .Bind(2, static_cast<int64_t>(status.st_dev))
        .Bind(3, static_cast<int64_t>(status.st_ino))
        .Bind(4, Nanoseconds(status.st_mtim))
        .Bind(5, static_cast<int64_t>(status.st_size))
        .Run();
}

// The archive bit of a regular file (file, a descriptor of it, found at
// path) is clear while its record still names the file's present contents.
bool ArchiveCleared(int file, const std::filesystem::path& path, const struct stat& status)
{
    char expected[kRecordCapacity];
    char found[kRecordCapacity];
    size_t length = FormatRecord(status, expected);
    ssize_t got = getxattr(device::DescriptorPath(file).c_str(), kAttributesXattr, found, sizeof found);
    if (got >= 0)
        return static_cast<size_t>(got) == length && memcmp(found, expected, length) == 0;
    return HasNoXattrs(errno) && StoredRecordMatches(path, status);
}

// File times come from the kernel's coarse clock: waits (a tick at most) until
// that clock has passed the modification time just recorded, so that a write
// right after the clearing is sure to get a later time. A time ahead of the
// clock by more than a tick (set by a program) needs no wait: a write gets
// the present time, which differs from it.
void WaitPastWriteTime(const struct timespec& writeTime)
{
    const int64_t kTickNs = 20000000;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        int64_t ahead = Nanoseconds(writeTime) - Nanoseconds(now);
        if (ahead < 0 || ahead > kTickNs)
            return;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The status that PlatFileGetAttributes read last, for a PlatFileFindWriteTime
// of the same file that comes right after it, with no platform call between:
// the process has seen nothing since that could tell the two reads apart, so
// the second one is spared (an update pass asks both of its city's file).
struct LastAttributesStatus {
    std::filesystem::path hostPath;
    struct stat status;
    uint64_t call = 0;  // faults::Calls() as the attributes were read; 0: none
};
LastAttributesStatus lastAttributesStatus;

// The first entry of path's folder that matches its last component
// (Windows-style * and ?), in name order: its status, false when none.
bool StatFirstMatch(const std::filesystem::path& path, struct stat* status)
{
    std::string pattern = path.filename().string();
    if (!HasWildcard(pattern))
        return device::StatInside(path, status);
    int listed = device::OpenInside(path.parent_path(), O_RDONLY | O_DIRECTORY);
    DIR* list = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!list) {
        if (listed >= 0)
            close(listed);
        return false;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(list)) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0)
            names.push_back(entry->d_name);
    }
    closedir(list);
    if (names.empty())
        return false;
    return device::StatInside(path.parent_path() / *std::min_element(names.begin(), names.end()), status);
}

// Held by a writer while it opens a file and takes its lock, so that no other
// writer finds a file just created by CreateNew before its creator holds it:
// on the device, creating a file and taking its share mode are one step.
class FolderOpenLock {
public:
    explicit FolderOpenLock(const std::filesystem::path& folder)
        : fd_(device::OpenInside(folder, O_RDONLY | O_DIRECTORY))
    {
        // Without the folder the file's own open fails and reports why.
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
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

// What a device path names, as a descriptor (O_PATH) with its status, and
// its host path; sets the last error and gives nullopt when the path cannot
// be mapped or nothing is there.
std::optional<device::Descriptor> OpenDevicePath(const Unit* path, std::filesystem::path* hostPath, struct stat* status)
{
    auto mapped = backend::MapPath(path);
    if (!mapped)
        return std::nullopt;
    *hostPath = *mapped;
    device::Descriptor file(device::OpenInside(*mapped, O_PATH));
    if (!file.Ok() || fstat(file.get(), status) != 0) {
        backend::SetLastErrorFromErrno(errno, *mapped);
        return std::nullopt;
    }
    return file;
}

// Opens an existing host file only when it is a regular one (also through a
// link inside fs/): anything else is refused as a file that cannot be
// opened, before any open that could wait (a FIFO) or act (a device node).
// The open itself does not wait either, should the name be replaced meanwhile.
int OpenRegularFile(const std::filesystem::path& path, int flags, struct stat* status)
{
    if (device::StatInside(path, status) && !S_ISREG(status->st_mode)) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return -1;
    }
    int fd = device::OpenInside(path, flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        backend::SetLastErrorFromErrno(errno, path);
        return -1;
    }
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        close(fd);
        backend::SetLastError(backend::kErrorAccessDenied);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t bytes)
{
    for (size_t done = 0; done < bytes;) {
        ssize_t put = write(fd, data + done, bytes - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Copies every byte of in to out; on failure the last error tells why. The
// failure seam's "FileCopyWrite" stands for a disk that fills up halfway
// through a write of the copy.
bool CopyContents(int in, int out, const std::filesystem::path& outPath)
{
    char buffer[65536];
    while (true) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            backend::SetLastError(backend::kErrorAccessDenied);
            return false;
        }
        if (got == 0)
            return true;
        if (faults::Hit("FileCopyWrite")) {
            uint32_t injected = backend::LastError();
            if (WriteAll(out, buffer, static_cast<size_t>(got) / 2))
                backend::SetLastError(injected);
            else
                backend::SetLastErrorFromErrno(errno, outPath);
            return false;
        }
        if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
            backend::SetLastErrorFromErrno(errno, outPath);
            return false;
        }
    }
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
    int flags = writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == kPlatCreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == kPlatCreateAlways)
        flags |= O_CREAT;  // emptied below, once the share check has passed
    std::optional<FolderOpenLock> folderLock;
    if (writes)
        folderLock.emplace(hostPath->parent_path());
    struct stat status;
    int fd = OpenRegularFile(*hostPath, flags, &status);
    if (fd < 0)
        return 0;
    // Writers exclude each other unless both share writing; readers take no
    // lock, as the program's readers share reading and writing.
    if (writes && flock(fd, ((share & kPlatShareWrite) ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        backend::SetLastErrorFromErrno(error, *hostPath);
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

// The copy writes a file of its own beside the target and renames it over
// the target only once every byte is there (device::Replacement), so that a
// failure or the end of the process midway leaves the target whole. A link
// in the target's place is written through, as an open for writing does,
// while it leads to a file inside fs/. Like the device's copy it keeps the
// source's write time, set once the copy has the target's name: that change
// of the target wakes a watch of its folder, as the device's copy does by
// writing the target.
bool PlatFileCopy(const Unit* from, const Unit* to)
{
    if (faults::Hit("FileCopy", from, to))
        return false;
    auto source = backend::MapPath(from);
    auto target = backend::MapPath(to);
    if (!source || !target)
        return false;
    struct stat status;
    int in = OpenRegularFile(*source, O_RDONLY, &status);
    if (in < 0)
        return false;
    std::optional<device::Entry> entry = device::OpenEntry(*target, true);
    struct stat existing;
    bool refused = entry && fstatat(entry->folder.get(), entry->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                   (!S_ISREG(existing.st_mode) || !(existing.st_mode & S_IWUSR));  // not a file, or a read-only one
    if (!entry || refused) {
        int error = entry ? EACCES : errno;
        close(in);
        backend::SetLastErrorFromErrno(error, *target);
        return false;
    }
    device::Replacement out(entry->folder.get(), entry->name, status.st_mode & 0777);
    if (!out.Ok()) {
        close(in);
        backend::SetLastErrorFromErrno(out.Error(), *target);
        return false;
    }
    bool copied = CopyContents(in, out.Fd(), *target);
    close(in);
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (copied && !out.Commit(times)) {
        backend::SetLastErrorFromErrno(out.Error(), *target);
        copied = false;
    }
    return copied;
}

bool PlatFileDelete(const Unit* path)
{
    if (faults::Hit("FileDelete", path))
        return false;
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return false;
    std::optional<device::Entry> entry = device::OpenEntry(*hostPath, false);
    if (!entry) {
        backend::SetLastErrorFromErrno(errno, *hostPath);
        return false;
    }
    // As on the device, a read-only file (no write permission) is not deleted.
    struct stat status;
    if (fstatat(entry->folder.get(), entry->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR)) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    if (unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0) {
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
    std::filesystem::path hostPath;
    std::optional<device::Descriptor> file = OpenDevicePath(path, &hostPath, &status);
    if (!file)
        return kPlatInvalidAttributes;
    lastAttributesStatus.hostPath = hostPath;
    lastAttributesStatus.status = status;
    lastAttributesStatus.call = faults::Calls();
    uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode))
        attributes |= kAttributeDirectory;
    else if (!S_ISREG(status.st_mode) || !ArchiveCleared(file->get(), hostPath, status))
        attributes |= kPlatAttributeArchive;
    if (!(status.st_mode & S_IWUSR))
        attributes |= kAttributeReadOnly;
    return attributes;
}

// One record on the file: an extended attribute where the host file system
// has them (setting it is one call), else a row of the device state.
bool PlatFileClearAttributes(const Unit* path)
{
    if (faults::Hit("FileClearAttributes", path))
        return false;
    struct stat status;
    std::filesystem::path hostPath;
    std::optional<device::Descriptor> file = OpenDevicePath(path, &hostPath, &status);
    if (!file)
        return false;
    if (S_ISDIR(status.st_mode))
        return true;  // a folder keeps its directory attribute
    if (!S_ISREG(status.st_mode)) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    // The calls below reach the file opened above, never a name looked up again.
    const std::string reached = device::DescriptorPath(file->get());
    // No read-only bit: the file becomes writable. That moves only the change
    // time, which the record leaves out.
    if (!(status.st_mode & S_IWUSR) && chmod(reached.c_str(), (status.st_mode | S_IWUSR) & 07777) != 0) {
        backend::SetLastErrorFromErrno(errno, hostPath);
        return false;
    }
    char record[kRecordCapacity];
    size_t length = FormatRecord(status, record);
    if (setxattr(reached.c_str(), kAttributesXattr, record, length, 0) != 0) {
        int error = errno;
        if (!HasNoXattrs(error)) {
            backend::SetLastErrorFromErrno(error, hostPath);
            return false;
        }
        if (!StoreRecord(hostPath, status)) {
            backend::SetLastError(backend::kErrorAccessDenied);
            return false;
        }
    }
    WaitPastWriteTime(status.st_mtim);
    return true;
}

// The host's modification time moved by the device clock offset: the device
// reads its file times in its own time.
bool PlatFileFindWriteTime(const Unit* path, PlatFileTime* writeTime)
{
    if (faults::Hit("FileFindWriteTime", path))
        return false;
    auto hostPath = backend::MapPath(path);
    if (!hostPath)
        return false;
    struct stat status;
    const LastAttributesStatus& last = lastAttributesStatus;
    if (last.call != 0 && faults::Calls() == last.call + 1 && last.hostPath == *hostPath &&
        !HasWildcard(hostPath->filename().string())) {
        status = last.status;
    } else if (!StatFirstMatch(*hostPath, &status)) {
        backend::SetLastErrorFromErrno(ENOENT, *hostPath);
        return false;
    }
    if (writeTime) {
        int64_t seconds = status.st_mtim.tv_sec + device::ClockOffsetSeconds() + kSecondsFrom1601To1970;
        uint64_t units = seconds < 0 ? 0
                                     : static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
                                           static_cast<uint64_t>(status.st_mtim.tv_nsec / 100);
        writeTime->low = static_cast<uint32_t>(units);
        writeTime->high = static_cast<uint32_t>(units >> 32);
    }
    return true;
}
