// The process-wide last error that PlatGetLastError returns, and the mapping
// of host errno values onto the Win32 codes the device reports.
#include <errno.h>
#include <sys/stat.h>

#include "platform/linux/backend.h"

namespace {

// Keeps one error code for the whole process and turns errno values into such codes. A failing
// call stores its code through SetLastError, directly or by way of SetLastErrorFromErrno, and
// PlatGetLastError hands it out. Nothing here resets the code, so it means something only right
// after a call that reported failure.
uint32_t lastError = 0;

}  // namespace

namespace backend {

void SetLastError(uint32_t code) { lastError = code; }

uint32_t LastError() { return lastError; }

void SetLastErrorFromErrno(int error, const std::filesystem::path& path)
{
    switch (error) {
        // ENOENT does not tell which part of the path is missing, so the parent is looked up: a
        // missing file in an existing folder gives kErrorFileNotFound, a missing folder
        // kErrorPathNotFound.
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
        // What a non-blocking flock returns while another holder has the lock.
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

}  // namespace backend

uint32_t PlatGetLastError() { return backend::LastError(); }
