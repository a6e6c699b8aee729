// Run-at-time requests: one pending request per program in state.db, and a
// detached waker process per request that starts "PROGRAM AppRunAtTime" at
// the device local time, also after the asking process has ended.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

using backend::Statement;
using backend::WriteTransaction;

const char* const kScheduledCommandLine = "AppRunAtTime";
const double kLongestNap = 60.0;  // seconds; a waker looks at the clock this often

// The kernel's start time of a process (clock ticks since boot), 0 when it
// is gone: with the pid it names one process, even once pids are reused.
int64_t StartTimeOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return 0;
    size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 22)
            return strtoll(field.c_str(), nullptr, 10);
    }
    return 0;
}

void StopWaker(int64_t pid, int64_t startTime)
{
    if (pid > 0 && startTime != 0 && StartTimeOf(static_cast<pid_t>(pid)) == startTime)
        kill(static_cast<pid_t>(pid), SIGTERM);
}

std::string NewToken()
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random));
    return text;
}

void CloseInheritedDescriptors()
{
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
    long highest = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (highest > 0 ? highest : 1024); ++fd)
        close(static_cast<int>(fd));
}

[[noreturn]] void StartProgram(const std::string& program, const std::filesystem::path& root)
{
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);
    execl(program.c_str(), program.c_str(), kScheduledCommandLine, static_cast<char*>(nullptr));
    _exit(127);
}

// The waker: sleeps towards the request's time in naps, and starts the
// program once its request is due and still the pending one. Any change of
// state.db (a new clock offset or zone, the request replaced) ends a nap
// early, and no nap is longer than a minute. Any other outcome ends it quietly.
[[noreturn]] void RunWaker(const std::string& program, const std::string& token, const std::filesystem::path& root)
{
    CloseInheritedDescriptors();
    int devNull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        dup2(devNull, fd);
    if (devNull > 2)
        close(devNull);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);

    int stateChanges = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (stateChanges >= 0)
        inotify_add_watch(stateChanges, (root / "state.db").c_str(), IN_MODIFY | IN_CLOSE_WRITE);

    Statement claim(backend::StateDb(),
                    "UPDATE run_at SET waker_pid = ?, waker_start = ? WHERE program = ? AND token = ?");
    claim.Bind(1, static_cast<int64_t>(getpid())).Bind(2, StartTimeOf(getpid())).Bind(3, program).Bind(4, token).Run();

    while (true) {
        backend::ForgetStateValues();  // a clock or zone change may be what woke it
        int64_t due;
        {
            Statement query(backend::StateDb(), "SELECT due FROM run_at WHERE program = ? AND token = ?");
            query.Bind(1, program).Bind(2, token);
            if (!query.Step())
                _exit(0);  // replaced or removed
            due = query.Int(0);
        }
        backend::DeviceNow now = backend::DeviceClockNow();
        double remaining = static_cast<double>(due - now.localSeconds) - now.utc.tv_nsec / 1e9;
        if (remaining <= 0) {
            sqlite3* db = backend::StateDb();
            WriteTransaction transaction(db);
            Statement take(db, "DELETE FROM run_at WHERE program = ? AND token = ?");
            if (!transaction.Ok() || !take.Bind(1, program).Bind(2, token).Run() || sqlite3_changes(db) != 1 ||
                !transaction.Commit())
                _exit(0);
            StartProgram(program, root);
        }
        double nap = remaining < kLongestNap ? remaining : kLongestNap;
        if (stateChanges >= 0) {
            struct pollfd change = {stateChanges, POLLIN, 0};
            int napMs = static_cast<int>(nap * 1000.0) + 1;
            poll(&change, 1, napMs);
            char drained[4096];
            while (read(stateChanges, drained, sizeof drained) > 0) {
            }
        } else {
            struct timespec pause;
            pause.tv_sec = static_cast<time_t>(nap);
            pause.tv_nsec = static_cast<long>((nap - static_cast<double>(pause.tv_sec)) * 1e9);
            while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
    }
}

// Starts the waker detached: its own session, reparented away from the asker.
bool StartWaker(const std::string& program, const std::string& token)
{
    std::filesystem::path root = device::Root();
    fflush(nullptr);
    pid_t first = fork();
    if (first < 0)
        return false;
    if (first == 0) {
        setsid();
        pid_t second = fork();
        if (second != 0)
            _exit(second < 0 ? 1 : 0);
        RunWaker(program, token, root);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Removes the request of program (or the first pending one, when program is
// empty) in one transaction and stops its waker. Returns the program.
std::optional<std::string> TakeRequest(const std::string& program)
{
    sqlite3* db = backend::StateDb();
    WriteTransaction transaction(db);
    if (!transaction.Ok())
        return std::nullopt;
    std::string taken;
    int64_t wakerPid = 0, wakerStart = 0;
    {
        Statement query(db, program.empty()
                                ? "SELECT program, waker_pid, waker_start FROM run_at ORDER BY due, program LIMIT 1"
                                : "SELECT program, waker_pid, waker_start FROM run_at WHERE program = ?");
        if (!program.empty())
            query.Bind(1, program);
        if (!query.Step())
            return std::nullopt;
        taken = query.Text(0);
        wakerPid = query.Int(1);
        wakerStart = query.Int(2);
    }
    Statement remove(db, "DELETE FROM run_at WHERE program = ?");
    if (!remove.Bind(1, taken).Run() || !transaction.Commit())
        return std::nullopt;
    StopWaker(wakerPid, wakerStart);
    return taken;
}

}  // namespace

namespace device {

std::optional<RunAtRequest> PendingRunAt()
{
    Statement query(backend::StateDb(), "SELECT program, due FROM run_at ORDER BY due, program LIMIT 1");
    if (!query.Step())
        return std::nullopt;
    return RunAtRequest{query.Text(0), query.Int(1)};
}

bool SetRunAt(const std::string& program, int64_t when)
{
    sqlite3* db = backend::StateDb();
    std::string token = NewToken();
    int64_t wakerPid = 0, wakerStart = 0;
    {
        WriteTransaction transaction(db);
        if (!transaction.Ok())
            return false;
        {
            Statement query(db, "SELECT waker_pid, waker_start FROM run_at WHERE program = ?");
            query.Bind(1, program);
            if (query.Step()) {
                wakerPid = query.Int(0);
                wakerStart = query.Int(1);
            }
        }
        Statement replace(db, "INSERT OR REPLACE INTO run_at (program, due, token) VALUES (?, ?, ?)");
        if (!replace.Bind(1, program).Bind(2, when).Bind(3, token).Run() || !transaction.Commit())
            return false;
    }
    // Once the request is replaced the old waker can no longer start the
    // program; stopping it only saves its last nap.
    StopWaker(wakerPid, wakerStart);
    return StartWaker(program, token);
}

void RemoveRunAt(const std::string& program)
{
    if (!program.empty())
        TakeRequest(program);
}

int FireRunAt()
{
    auto program = TakeRequest(std::string());
    if (!program)
        return -1;
    std::filesystem::path root = device::Root();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        StartProgram(*program, root);
    return child < 0 ? -1 : child;
}

}  // namespace device

bool PlatRunAppAtTime(const Unit* path, const PlatTime* when)
{
    if (faults::Hit("RunAppAtTime", path))
        return false;
    if (!path || !*path) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    std::string program = device::ToUtf8(path);
    if (!when) {
        device::RemoveRunAt(program);
        return true;
    }
    if (!backend::IsValidTime(*when)) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    int64_t localSeconds = backend::DaysFromCivil(when->year, when->month, when->day) * 86400 + when->hour * 3600 +
                           when->minute * 60 + when->second;
    if (!device::SetRunAt(program, localSeconds)) {
        backend::SetLastError(backend::kErrorAccessDenied);
        return false;
    }
    return true;
}
