// The tool's file reads and writes over the backend's helpers in
// platform/linux/device_files.h, which the program's own file calls use.
#include "tools/device/file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/linux/device_files.h"

namespace device_tool {

namespace {

// Replaces name in folder with bytes, keeping the old file's permission bits.
int Replace(int folder, const std::string& name, const std::string& bytes)
{
    mode_t mode = 0666;
    struct stat existing;
    if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode))
            return kNotARegularFile;
        mode = existing.st_mode & 0777;
    }
    device::Replacement file(folder, name, mode);
    if (!file.Ok() || !file.Write(bytes.data(), bytes.size()) || !file.Commit(nullptr))
        return file.Error() ? file.Error() : EIO;
    return 0;
}

// The rest of an open file, up to maxBytes.
int ReadToEnd(int file, std::string* bytes, uint64_t maxBytes)
{
    std::string content;
    char chunk[65536];
    while (true) {
        ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        content.append(chunk, static_cast<size_t>(got));
        if (content.size() > maxBytes)
            return EFBIG;  // it grew meanwhile
    }
    *bytes = std::move(content);
    return 0;
}

}  // namespace

int ReadDeviceFile(const std::string& hostPath, std::string* bytes, uint64_t maxBytes, uint64_t* fileSize)
{
    // O_NONBLOCK: a FIFO in the file's place must not block the open; it is no file.
    device::Descriptor file(device::OpenInside(hostPath, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!file.Ok())
        return errno;
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return kNotARegularFile;
    if (fileSize)
        *fileSize = static_cast<uint64_t>(status.st_size);
    if (static_cast<uint64_t>(status.st_size) > maxBytes)
        return EFBIG;
    return ReadToEnd(file.get(), bytes, maxBytes);
}

int ReadHostFile(const std::string& hostPath, std::string* bytes, bool regularOnly)
{
    // A FIFO where a regular file must be would block the open: O_NONBLOCK.
    device::Descriptor file(open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
    if (!file.Ok())
        return errno;
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (regularOnly && !S_ISREG(status.st_mode))
        return kNotARegularFile;
    return ReadToEnd(file.get(), bytes, UINT64_MAX);
}

int WriteDeviceFile(const std::string& hostPath, const std::string& bytes)
{
    std::optional<device::Entry> entry = device::OpenEntry(hostPath, true);
    if (!entry)
        return errno;
    return Replace(entry->folder.get(), entry->name, bytes);
}

int RemoveDeviceFile(const std::string& hostPath)
{
    std::optional<device::Entry> entry = device::OpenEntry(hostPath, false);
    if (!entry)
        return IsMissing(errno) ? 0 : errno;
    if (unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int WriteOutsideFile(const std::string& path, const std::string& bytes)
{
    // A link in the page's place is written through, to the file it names.
    std::error_code error;
    std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error)
        return error.value();
    device::Descriptor folder(open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Ok())
        return errno;
    return Replace(folder.get(), target.filename().string(), bytes);
}

bool IsMissing(int result) { return result == ENOENT || result == ENOTDIR; }

std::string FileErrorText(int result)
{
    if (result == kNotARegularFile)
        return "not a regular file";
    if (result == EXDEV)
        return "a link there leads outside the device folder";
    return strerror(result);
}

}  // namespace device_tool
