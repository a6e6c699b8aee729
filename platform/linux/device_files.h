// The device's files as the backend and the tool both reach them: every path
// is resolved from fs/ and kept inside it, and a file is replaced in one step.
// A phone's file system has no links, so a link under fs/ is followed only
// while it leads to another place in fs/; one that leads out of it (or a path
// that would climb out) fails with EXDEV, which the backend reports as a file
// that cannot be opened (last error 5) and the tool names as such.
#ifndef SKYBRIDGE_PLATFORM_LINUX_DEVICE_FILES_H
#define SKYBRIDGE_PLATFORM_LINUX_DEVICE_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace device {

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool Ok() const { return fd_ >= 0; }
    int Release();  // gives up the descriptor without closing it

private:
    int fd_;
};

// ---- Paths kept inside fs/ --------------------------------------------------
// Each path is a host path under the device's fs/ folder, as HostPath gives.

// open(2) of path with flags (mode with O_CREAT), resolved inside fs/; -1
// with errno set. O_CLOEXEC is always added.
int OpenInside(const std::filesystem::path& path, int flags, mode_t mode = 0);
// The status of what path names, a link inside fs/ followed; false with errno set.
bool StatInside(const std::filesystem::path& path, struct stat* status);

// An entry of a folder: the folder, opened inside fs/ (O_PATH), and the
// entry's name in it, for the calls that act on the name itself (create,
// rename, delete, lstat) rather than on where a link there leads.
struct Entry {
    Descriptor folder;
    std::string name;
};
// The entry that path names. With followLink a link in its place is followed
// to the existing file it leads to inside fs/, and that file's entry given.
// nullopt with errno set.
std::optional<Entry> OpenEntry(const std::filesystem::path& path, bool followLink);
// Makes folder and the missing folders above it, each inside fs/; *topMade
// (when given) is the highest folder made, empty when none was. False with
// errno set.
bool MakeFoldersInside(const std::filesystem::path& folder, std::filesystem::path* topMade = nullptr);

// The name under which path calls (chmod, extended attributes, inotify)
// reach the file that fd stands for, links not followed again: /proc/self/fd/N.
std::string DescriptorPath(int fd);

// ---- Replacing a file in one step -------------------------------------------
// The new contents go to NAME.<pid>.copy beside the file, which takes the
// file's name by a rename once complete: a failure or a kill midway leaves
// the old file whole. The writer holds a lock on its beside file from its
// creation to its rename (the folder's lock keeps the two steps together),
// and every replacement first removes the beside files in the folder that
// no writer holds, so that none outlives its writer.
class Replacement {
public:
    // Opens the beside file of name in folder (any descriptor of it, O_PATH
    // too) for writing, with the given permission bits.
    Replacement(int folder, const std::string& name, mode_t mode);
    ~Replacement();  // removes the beside file unless committed
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    bool Ok() const { return file_.Ok(); }
    int Error() const { return error_; }  // errno of the failure
    int Fd() const { return file_.get(); }
    // Writes all of bytes; false (Error() set) on failure.
    bool Write(const char* data, size_t bytes);
    // Renames the beside file over the name, then gives it times (the access
    // and modification times as utimensat takes them; nullptr: now), which
    // a watch of the folder sees as a change of the file. False with Error() set.
    bool Commit(const struct timespec* times);
    std::string BesideName() const { return beside_; }

private:
    int folder_;
    std::string name_;
    std::string beside_;
    Descriptor file_;
    int error_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

// True when name is the beside file of a replacement ("NAME.<digits>.copy").
bool IsBesideName(const std::string& name);

}  // namespace device

#endif
