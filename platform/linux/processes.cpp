// Processes of the host, named exactly: a pid with the kernel's start time of
// the process, so that a pid used again by another process is not mistaken.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/linux/backend.h"

namespace {

// The fields of /proc/PID/stat after the command name, "" when pid is gone.
// The file is opened relative to /proc, so that every process reads the
// kernel's own record, its own included: a user-mode emulator (the ARM test
// run's) answers a path "/proc/<own pid>/stat" with a record of its own making.
std::string StatFields(int pid)
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return std::string();
    int fd = openat(proc, (std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    close(proc);
    if (fd < 0)
        return std::string();
    char buffer[1024];
    ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0)
        return std::string();
    std::string line(buffer, static_cast<size_t>(got));
    size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 > line.size() ? std::string() : line.substr(end + 2);
}

}  // namespace

namespace backend {

int64_t StartTimeOf(int pid)
{
    std::istringstream fields(StatFields(pid));
    std::string field;
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 22)
            return strtoll(field.c_str(), nullptr, 10);
    }
    return 0;
}

bool HasEnded(int pid, int64_t startTime)
{
    std::string fields = StatFields(pid);
    if (fields.empty())
        return true;
    if (fields[0] == 'Z' || fields[0] == 'X')
        return true;
    return StartTimeOf(pid) != startTime;
}

}  // namespace backend
