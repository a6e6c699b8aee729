// Paths of the device's file system resolved inside fs/, and the one-step
// replacement of a file that the backend's copy and the tool's writes share.
// A path is opened with openat2(RESOLVE_BENEATH) from fs/; where that refuses
// (an absolute link, which may still lead to another place in fs/) or the
// kernel lacks it, each component is opened on its own with O_NOFOLLOW and
// each link read and followed only while it stays inside fs/.
#include "platform/linux/device_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "platform/linux/device.h"

namespace {

using device::Descriptor;

const int kMaxLinks = 40;  // as the kernel's own limit
const int kResolveInside = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

std::filesystem::path FsFolder() { return device::Root() / "fs"; }

// The components of path below top; false when path does not lie under top.
bool ComponentsBelow(const std::filesystem::path& path, const std::filesystem::path& top,
                     std::vector<std::string>* below)
{
    auto part = path.begin();
    for (const std::filesystem::path& topPart : top) {
        if (part == path.end() || *part != topPart)
            return false;
        ++part;
    }
    below->clear();
    for (; part != path.end(); ++part) {
        if (!part->empty())
            below->push_back(part->string());
    }
    return true;
}

std::string Joined(const std::vector<std::string>& components)
{
    std::string joined;
    for (const std::string& component : components)
        joined += (joined.empty() ? "" : "/") + component;
    return joined.empty() ? std::string(".") : joined;
}

// The components of an absolute link target below fs/, as fs/ is named or
// as it lies on the disk; false when the target leads elsewhere.
bool AbsoluteTargetInside(const std::string& target, const std::filesystem::path& top, std::vector<std::string>* below)
{
    if (ComponentsBelow(target, top, below))
        return true;
    std::error_code error;
    std::filesystem::path onDisk = std::filesystem::canonical(top, error);
    return !error && ComponentsBelow(target, onDisk, below);
}

bool ReadLinkAt(int folder, const std::string& name, std::string* target)
{
    char buffer[4096];
    ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    target->assign(buffer, static_cast<size_t>(length));
    return true;
}

// The slow way, one component at a time: every folder opened with
// O_NOFOLLOW, so that nothing is followed that was not read as a link here,
// and every link's target walked from where it lies, never above fs/.
int OpenByComponents(int fsFd, const std::filesystem::path& top, const std::vector<std::string>& below, int flags,
                     mode_t mode)
{
    std::vector<Descriptor> folders;  // the folders walked into below fs/
    std::deque<std::string> pending(below.begin(), below.end());
    int links = 0;
    auto current = [&] { return folders.empty() ? fsFd : folders.back().get(); };
    while (true) {
        if (pending.empty())
            return openat(current(), ".", flags, mode);  // the path ended on a folder ("." or "..")
        std::string name = pending.front();
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (folders.empty()) {
                errno = EXDEV;
                return -1;
            }
            folders.pop_back();
            continue;
        }
        struct stat status;
        if (fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            std::string target;
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return -1;
            }
            if (!ReadLinkAt(current(), name, &target))
                return -1;
            std::vector<std::string> parts;
            if (target[0] == '/') {
                if (!AbsoluteTargetInside(target, top, &parts)) {
                    errno = EXDEV;
                    return -1;
                }
                folders.clear();
            } else {
                ComponentsBelow(target, std::filesystem::path(), &parts);
            }
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (pending.empty())
            return openat(current(), name.c_str(), flags | O_NOFOLLOW, mode);
        int folder = openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return -1;
        folders.emplace_back(folder);
    }
}

// The folder's lock, the one that the backend's writers take while they open
// a file: held while a beside file is made and locked, while one takes its
// file's name, and while stale ones are looked for.
class FolderLock {
public:
    explicit FolderLock(int folder) : fd_(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (fd_.Ok() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {}
    }

private:
    Descriptor fd_;
};

// Removes the beside files of folder whose writers have gone: a writer holds
// its beside file's lock until the rename, so a lock that can be taken is
// one that nobody holds. Called with the folder's lock held.
void RemoveStaleBesideFiles(int folder)
{
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!list) {
        if (listed >= 0)
            close(listed);
        return;
    }
    std::vector<std::string> candidates;
    while (const struct dirent* entry = readdir(list)) {
        if (device::IsBesideName(entry->d_name))
            candidates.push_back(entry->d_name);
    }
    closedir(list);
    for (const std::string& name : candidates) {
        Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status;
        if (file.Ok() && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(folder, name.c_str(), 0);
    }
}

}  // namespace

namespace device {

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int Descriptor::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int OpenInside(const std::filesystem::path& path, int flags, mode_t mode)
{
    const std::filesystem::path top = FsFolder();
    std::vector<std::string> below;
    if (!ComponentsBelow(path, top, &below)) {
        errno = EXDEV;
        return -1;
    }
    Descriptor fs(open(top.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fs.Ok())
        return -1;
    flags |= O_CLOEXEC;
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = kResolveInside;
    const std::string relative = Joined(below);
    long fd = syscall(SYS_openat2, fs.get(), relative.c_str(), &how, sizeof how);
    if (fd >= 0)
        return static_cast<int>(fd);
    // EXDEV may be an absolute link that leads inside after all; ENOSYS and
    // EPERM (a filter) stand for a kernel that does not give openat2.
    if (errno != EXDEV && errno != ENOSYS && errno != EPERM)
        return -1;
    return OpenByComponents(fs.get(), top, below, flags, mode);
}

bool StatInside(const std::filesystem::path& path, struct stat* status)
{
    Descriptor file(OpenInside(path, O_PATH));
    return file.Ok() && fstat(file.get(), status) == 0;
}

std::optional<Entry> OpenEntry(const std::filesystem::path& path, bool followLink)
{
    Descriptor folder(OpenInside(path.parent_path(), O_PATH | O_DIRECTORY));
    if (!folder.Ok())
        return std::nullopt;
    std::string name = path.filename().string();
    struct stat status;
    if (followLink && fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
        Descriptor file(OpenInside(path, O_PATH));
        if (!file.Ok())
            return std::nullopt;
        // Where the link led: the file's own place, as its descriptor names it.
        std::error_code linkError;
        std::error_code topError;
        std::filesystem::path place = std::filesystem::read_symlink(DescriptorPath(file.get()), linkError);
        std::filesystem::path top = std::filesystem::canonical(FsFolder(), topError);
        std::vector<std::string> below;
        if (linkError || topError || !ComponentsBelow(place, top, &below) || below.empty()) {
            errno = EXDEV;
            return std::nullopt;
        }
        std::filesystem::path inside = FsFolder();
        for (const std::string& component : below)
            inside /= component;
        return OpenEntry(inside, false);
    }
    return Entry{std::move(folder), name};
}

bool MakeFoldersInside(const std::filesystem::path& folder, std::filesystem::path* topMade)
{
    if (topMade)
        topMade->clear();
    const std::filesystem::path top = FsFolder();
    std::vector<std::string> below;
    if (!ComponentsBelow(folder, top, &below)) {
        errno = EXDEV;
        return false;
    }
    std::filesystem::path made = top;
    for (const std::string& component : below) {
        made /= component;
        struct stat status;
        if (!StatInside(made, &status)) {
            if (errno != ENOENT)
                return false;
            std::optional<Entry> entry = OpenEntry(made, false);
            if (!entry || (mkdirat(entry->folder.get(), entry->name.c_str(), 0755) != 0 && errno != EEXIST))
                return false;
            if (topMade && topMade->empty())
                *topMade = made;
            if (!StatInside(made, &status))
                return false;
        }
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool IsBesideName(const std::string& name)
{
    const std::string suffix = ".copy";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t digitsEnd = name.size() - suffix.size();
    size_t dot = name.rfind('.', digitsEnd - 1);
    return dot != std::string::npos && dot > 0 && dot + 1 < digitsEnd &&
           name.find_first_not_of("0123456789", dot + 1) == digitsEnd;
}

Replacement::Replacement(int folder, const std::string& name, mode_t mode)
    : folder_(folder), name_(name), beside_(name + "." + std::to_string(getpid()) + ".copy")
{
    FolderLock lock(folder);
    RemoveStaleBesideFiles(folder);
    Descriptor file(openat(folder, beside_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.Ok()) {
        error_ = errno;
        return;
    }
    created_ = true;
    while (flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {}
    file_ = std::move(file);
}

Replacement::~Replacement()
{
    // The beside file goes while its writer still holds it.
    if (created_ && !committed_)
        unlinkat(folder_, beside_.c_str(), 0);
}

bool Replacement::Write(const char* data, size_t bytes)
{
    for (size_t done = 0; done < bytes;) {
        ssize_t put = write(file_.get(), data + done, bytes - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            error_ = errno;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool Replacement::Commit(const struct timespec* times)
{
    if (!file_.Ok())
        return false;
    FolderLock lock(folder_);
    if (close(file_.Release()) != 0 || renameat(folder_, beside_.c_str(), folder_, name_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    committed_ = true;
    utimensat(folder_, name_.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

}  // namespace device
