// PlatGetProgramPath: the running executable's host path, which is also the
// path its run-at-time requests are made for.
#include <unistd.h>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

bool PlatGetProgramPath(Unit* buffer, uint32_t capacity)
{
    if (faults::Hit("GetProgramPath"))
        return false;
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) {
        backend::SetLastError(backend::kErrorFileNotFound);
        return false;
    }
    std::u16string text = device::ToUtf16(std::string(path, static_cast<size_t>(length)));
    if (text.empty()) {
        backend::SetLastError(backend::kErrorInsufficientBuffer);
        return false;
    }
    return backend::CopyText(text, buffer, capacity) > 0;
}
