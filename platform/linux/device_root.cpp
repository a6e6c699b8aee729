// The device folder and its paths: where the device lies, how a device path
// maps into fs/, the text conversions and the process-wide last error.
#include <errno.h>
#include <iconv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

uint32_t lastError = 0;
const int64_t kRootRecheckMs = 20;

std::filesystem::path DefaultRoot()
{
    if (const char* state = getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "skybridge" / "device";
    const char* home = getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "skybridge" / "device";
}

}  // namespace

namespace backend {

uint64_t rootGeneration = 0;

void SetLastError(uint32_t code) { lastError = code; }

uint32_t LastError() { return lastError; }

void SetLastErrorFromErrno(int error, const std::filesystem::path& path)
{
    switch (error) {
    case ENOENT: {
        struct stat folder;
        bool folderExists = stat(path.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
        SetLastError(folderExists ? kErrorFileNotFound : kErrorPathNotFound);
        break;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        SetLastError(kErrorPathNotFound);
        break;
    case EEXIST:
        SetLastError(kErrorFileExists);
        break;
    case EMFILE:
    case ENFILE:
        SetLastError(kErrorTooManyOpenFiles);
        break;
    case ENOMEM:
        SetLastError(kErrorNotEnoughMemory);
        break;
    case ENOSPC:
    case EDQUOT:
        SetLastError(kErrorDiskFull);
        break;
    case EWOULDBLOCK:
        SetLastError(kErrorSharingViolation);
        break;
    case EINVAL:
    case EBADF:
        SetLastError(kErrorInvalidParameter);
        break;
    default:  // EACCES, EPERM, EISDIR, EROFS, ...
        SetLastError(kErrorAccessDenied);
        break;
    }
}

// The converters of the few encoding pairs in use, each opened once per
// process (a path or a registry name is converted on nearly every platform
// call) and put back to its initial state before each use. Sets kept to
// false for a converter beyond the table's room, which the caller closes.
iconv_t ConverterFor(const char* from, const char* to, bool* kept)
{
    struct Opened {
        std::string from, to;
        iconv_t converter;
    };
    static Opened opened[8];
    static size_t count = 0;
    *kept = true;
    for (size_t i = 0; i < count; ++i) {
        if (opened[i].from == from && opened[i].to == to) {
            iconv(opened[i].converter, nullptr, nullptr, nullptr, nullptr);
            return opened[i].converter;
        }
    }
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1) || count == sizeof opened / sizeof opened[0])
        *kept = false;
    else
        opened[count++] = Opened{from, to, converter};
    return converter;
}

std::optional<std::string> Convert(const char* from, const char* to, const std::string& bytes,
                                   const std::string& substitute, size_t badUnit)
{
    bool kept = false;
    iconv_t converter = ConverterFor(from, to, &kept);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    bool failed = false;
    while (true) {
        char* outPos = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = inLeft > 0 ? iconv(converter, &in, &inLeft, &outPos, &outLeft)
                                   : iconv(converter, nullptr, nullptr, &outPos, &outLeft);
        out.append(buffer, outPos - buffer);
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG)
            continue;
        if ((errno == EILSEQ || errno == EINVAL) && !substitute.empty()) {
            size_t skip = inLeft < badUnit ? inLeft : badUnit;
            out += substitute;  // one unit that cannot be read; go on after it
            in += skip;
            inLeft -= skip;
            continue;
        }
        failed = true;
        break;
    }
    if (!kept)
        iconv_close(converter);
    if (failed)
        return std::nullopt;
    return out;
}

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
    static int64_t registrySeenMs = 0;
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

    std::filesystem::path root = named && *named ? std::filesystem::path(named) : DefaultRoot();
    std::error_code ignored;
    root = std::filesystem::absolute(root, ignored).lexically_normal();
    if (!root.empty() && root.filename().empty())
        root = root.parent_path();  // no trailing separator
    if (stat(root.c_str(), &existing) != 0) {
        std::filesystem::create_directories(root.parent_path(), ignored);
        mkdir(root.c_str(), 0700);
    }
    if (stat((root / "fs").c_str(), &existing) != 0)
        mkdir((root / "fs").c_str(), 0755);
    if (stat((root / "sync").c_str(), &existing) != 0)
        mkdir((root / "sync").c_str(), 0700);
    if (stat((root / "registry.db").c_str(), &existing) != 0)
        backend::OpenRegistry(root);  // creates the empty registry
    lastKey = key;
    lastRoot = root;
    lastRegistry = (root / "registry.db").string();
    registrySeenMs = 0;
    ++backend::rootGeneration;
    return root;
}

std::optional<std::filesystem::path> HostPath(const std::u16string& devicePath)
{
    std::filesystem::path path = Root() / "fs";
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

std::string ToUtf8(const std::u16string& text)
{
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    return backend::Convert("UTF-16LE", "UTF-8", bytes, "\xEF\xBF\xBD", 2).value_or(std::string());
}

std::u16string ToUtf16(const std::string& utf8)
{
    std::string bytes = backend::Convert("UTF-8", "UTF-16LE", utf8, std::string("\xFD\xFF", 2)).value_or(std::string());
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

}  // namespace device
