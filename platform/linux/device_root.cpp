// The device folder: where it lies, making it on first use, telling why it
// cannot be used, and mapping device paths into its fs/ folder. A folder
// that holds anything a device folder does not is never made into one.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

const char* const kFsFolder = "fs";
const char* const kSyncFolder = "sync";

// What a device folder holds; anything else means the folder is not one (a
// mistyped SKYBRIDGE_DEVICE, a home folder), and it is left alone.
const char* const kDeviceEntries[] = {"fs",
                                      "sync",
                                      "registry.db",
                                      "state.db",
                                      "registry.db-journal",
                                      "state.db-journal",
                                      "registry.db-wal",
                                      "state.db-wal",
                                      "registry.db-shm",
                                      "state.db-shm"};

bool createMissing = true;   // cleared for processes that must not make a device anew
bool foreignFolder = false;  // the folder last resolved holds what no device folder holds
const int64_t kRootRecheckMs = 20;
int64_t registrySeenMs = 0;  // when Root() last saw the device's registry; 0: look again

bool IsFolder(const std::filesystem::path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

namespace backend {

uint64_t rootGeneration = 0;

bool CreatesMissingDevice() { return createMissing && !foreignFolder; }

void ForgetRootCheck() { registrySeenMs = 0; }

std::optional<std::filesystem::path> MapPath(const Unit* devicePath)
{
    if (!devicePath) {
        SetLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    auto path = device::HostPath(std::u16string(devicePath));
    if (!path)
        SetLastError(kErrorPathNotFound);
    return path;
}

}  // namespace backend

namespace device {

RootNamedBy ChosenRoot(std::filesystem::path* folder)
{
    RootNamedBy namedBy = RootNamedBy::kHome;
    std::filesystem::path root;
    const char* state = getenv("XDG_STATE_HOME");
    if (const char* named = getenv("SKYBRIDGE_DEVICE"); named && *named) {
        root = named;
        namedBy = RootNamedBy::kDeviceVariable;
    } else if (state && *state) {
        root = std::filesystem::path(state) / "skybridge" / "device";
        namedBy = RootNamedBy::kStateHome;
    } else {
        const char* home = getenv("HOME");
        root = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "skybridge" / "device";
    }
    std::error_code ignored;
    root = std::filesystem::absolute(root, ignored).lexically_normal();
    if (!root.empty() && root.filename().empty())
        root = root.parent_path();  // no trailing separator
    *folder = root;
    return namedBy;
}

std::filesystem::path Root()
{
    const char* named = getenv("SKYBRIDGE_DEVICE");
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    // Every platform call asks for the root: answer from the last resolution
    // while the environment names the same folder and its registry is there.
    static std::string lastKey;
    static std::filesystem::path lastRoot;
    static std::string lastRegistry;
    std::string key = std::string(named ? named : "") + '\0' + (state ? state : "") + '\0' + (home ? home : "");
    struct stat existing;
    if (!lastRoot.empty() && key == lastKey) {
        // A pass asks a dozen times within a few microseconds: the registry
        // seen there less than kRootRecheckMs ago is taken as still there.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        int64_t nowMs = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
        if (nowMs >= registrySeenMs && nowMs - registrySeenMs < kRootRecheckMs)
            return lastRoot;
        if (stat(lastRegistry.c_str(), &existing) == 0) {
            registrySeenMs = nowMs;
            return lastRoot;
        }
    }

    std::filesystem::path root;
    ChosenRoot(&root);
    std::error_code ignored;
    foreignFolder = device::ForeignEntry(root).has_value();
    if (createMissing && !foreignFolder) {
        if (stat(root.c_str(), &existing) != 0) {
            std::filesystem::create_directories(root.parent_path(), ignored);
            mkdir(root.c_str(), 0700);
        }
        if (stat((root / kFsFolder).c_str(), &existing) != 0)
            mkdir((root / kFsFolder).c_str(), 0755);
        if (stat((root / kSyncFolder).c_str(), &existing) != 0)
            mkdir((root / kSyncFolder).c_str(), 0700);
        if (stat((root / "registry.db").c_str(), &existing) != 0)
            backend::OpenRegistry(root);  // creates the empty registry
    }
    lastKey = key;
    lastRoot = root;
    lastRegistry = (root / "registry.db").string();
    registrySeenMs = 0;
    ++backend::rootGeneration;
    return root;
}

void UseExistingDeviceOnly(bool existingOnly) { createMissing = !existingOnly; }

std::optional<std::string> ForeignEntry(const std::filesystem::path& folder)
{
    DIR* list = opendir(folder.c_str());
    if (!list)
        return std::nullopt;
    std::vector<std::string> foreign;
    while (const struct dirent* entry = readdir(list)) {
        std::string name = entry->d_name;
        bool known = name == "." || name == ".." ||
                     std::any_of(std::begin(kDeviceEntries), std::end(kDeviceEntries),
                                 [&](const char* device) { return name == device; });
        if (!known)
            foreign.push_back(name);
    }
    closedir(list);
    if (foreign.empty())
        return std::nullopt;
    return *std::min_element(foreign.begin(), foreign.end());
}

std::string ForeignFolderProblem()
{
    std::filesystem::path root = Root();
    std::optional<std::string> entry = ForeignEntry(root);
    if (!entry)
        return std::string();
    return "device folder " + root.string() + ": holds \"" + *entry + "\", which no device folder holds";
}

std::string DeviceProblem()
{
    std::filesystem::path root = Root();
    std::string where = "device folder " + root.string() + ": ";
    struct stat status;
    if (stat(root.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return where + "cannot be reached (" + strerror(errno) + ")";
        // Root() could not make it; once more, for the reason.
        std::error_code made;
        std::filesystem::create_directories(root, made);
        return where + "cannot be made (" + (made ? made.message() : std::string("it vanished")) + ")";
    }
    if (!S_ISDIR(status.st_mode))
        return where + "is not a folder";
    if (access(root.c_str(), R_OK | W_OK | X_OK) != 0)
        return where + "cannot be written (" + strerror(errno) + ")";
    std::string foreign = ForeignFolderProblem();
    if (!foreign.empty())
        return foreign;
    for (const char* folder : {kFsFolder, kSyncFolder}) {
        if (!IsFolder(root / folder))
            return where + folder + " is not a folder";
    }
    std::string store = backend::StoreProblem();
    return store.empty() ? std::string() : where + store;
}

std::optional<std::filesystem::path> HostPath(const std::u16string& devicePath)
{
    std::filesystem::path path = Root() / kFsFolder;
    std::string text = ToUtf8(devicePath);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = text.size();
        std::string component = text.substr(start, end - start);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            path /= component;
        start = end + 1;
    }
    return path;
}

}  // namespace device
