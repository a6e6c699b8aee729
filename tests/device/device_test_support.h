// Helpers shared by the emulated device's tests: child processes, waits and
// the file-time arithmetic the backend's clock tests check.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "tests/support/test_device.h"

#include <string>
#include <utility>

// Runs body in a forked child; its result is the child's exit code.
inline int RunInChild(const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a forked child as another user than root, who may write
// everywhere: as the unprivileged "nobody" when the tests run as root, else
// as the tests' own user. 2 when the child cannot become that user.
inline int RunInChildAsUser(const std::function<int()>& body)
{
    const uid_t kNobody = 65534;
    bool asRoot = geteuid() == 0;
    return RunInChild([&] {
        if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            return 2;
        return body();
    });
}

inline double HostNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Polls condition every 10 ms for at most seconds; only tests wait like this.
inline bool Eventually(const std::function<bool()>& condition, double seconds = 30)
{
    for (double waited = 0; waited < seconds; waited += 0.01) {
        if (condition())
            return true;
        usleep(10000);
    }
    return condition();
}

// Forks a child that runs hold, reports its one-byte answer, and then keeps
// whatever it holds until it is killed. Gives the child's pid and its answer.
inline std::pair<pid_t, char> ForkHolder(const std::function<char()>& hold)
{
    int ready[2];
    if (pipe(ready) != 0)
        return {-1, 0};
    fflush(nullptr);
    pid_t holder = fork();
    if (holder == 0) {
        char byte = hold();
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1)
        byte = 0;
    close(ready[0]);
    return {holder, byte};
}

// True when pid no longer runs (gone, or a zombie nobody reaped yet).
inline bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && (line[end + 2] == 'Z' || line[end + 2] == 'X');
}

inline uint64_t Join(const PlatFileTime& time) { return (static_cast<uint64_t>(time.high) << 32) | time.low; }

inline PlatFileTime Split(uint64_t value)
{
    PlatFileTime time;
    time.low = static_cast<uint32_t>(value);
    time.high = static_cast<uint32_t>(value >> 32);
    return time;
}

inline constexpr uint64_t kUnitsPerSecond = 10000000ULL;

// The file time of a UTC calendar moment.
inline uint64_t FileTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute)
{
    PlatTime time = {year, month, 0, day, hour, minute, 0, 0};
    PlatFileTime fileTime;
    EXPECT_TRUE(PlatTimeToFileTime(&time, &fileTime));
    return Join(fileTime);
}

class LinuxDeviceTest : public DeviceTest {};
