// Processes of the host, named exactly: a pid with the kernel's start time of
// the process, so that a pid used again by another process is not mistaken.
#include <fstream>
#include <sstream>

#include "platform/linux/backend.h"

namespace {

// The fields of /proc/PID/stat after the command name, "" when pid is gone.
std::string StatFields(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::string();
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
