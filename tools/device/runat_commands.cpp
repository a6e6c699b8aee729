// runat: the pending run-at-time request, starting it ahead of its time, and
// removing it.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/device/commands.h"
#include "platform/linux/device.h"
#include "tools/device/device_time.h"

namespace device_tool {

static const std::string kRunAtUsage = CommandUsage("runat");

// Waits for the end of a process that FireRunAt started: reaped when it is our
// child, else watched through a pidfd (the device may start it detached).
static void WaitForProgram(int pid)
{
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid || errno != ECHILD)
        return;
#ifdef SYS_pidfd_open
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd watch = {pidfd, POLLIN, 0};
        while (poll(&watch, 1, -1) < 0 && errno == EINTR) {}
        close(pidfd);
        return;
    }
#endif
    // No pidfd: look every few milliseconds whether it still exists.
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (kill(pid, 0) == 0 || errno == EPERM)
        nanosleep(&pause, nullptr);
}

int RunAtCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    if (args.empty()) {
        std::optional<device::RunAtRequest> request = device::PendingRunAt();
        if (!request)
            return kExitOk;
        // The request's time counts device-local seconds as if they were UTC.
        time_t when = static_cast<time_t>(request->when);
        struct tm fields;
        if (gmtime_r(&when, &fields) == nullptr)
            return Failure("runat: the request's time cannot be shown", error);
        out << FormatLocalTime(fields) << " " << request->program << "\n";
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == "fire") {
        int pid = device::FireRunAt();
        if (pid < 0)
            return Failure("runat fire: no run-at-time request is pending", error);
        WaitForProgram(pid);
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == "clear") {
        if (!device::ClearRunAt())
            return StateRefused("runat clear", error);
        return kExitOk;
    }
    return UsageError(kRunAtUsage, error);
}

}  // namespace device_tool
