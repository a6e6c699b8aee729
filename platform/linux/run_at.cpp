// Run-at-time requests: one pending request per program in state.db, and a
// detached waker process per request that starts "PROGRAM AppRunAtTime" at
// the device local time, also after the asking process has ended. A request
// whose waker is gone (killed, or lost with a host restart) gets a new one at
// the next start of the program or the tool.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

using backend::Statement;
using backend::WriteTransaction;

const char* const kScheduledCommandLine = "AppRunAtTime";
const double kLongestNap = 60.0;  // seconds; without a timer, a waker looks at the clock this often

// The host's boot id: a pid and start time name the same process only within one boot.
const std::string& HostBootId()
{
    static std::string bootId;
    if (bootId.empty()) {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        if (!std::getline(file, bootId) || bootId.empty())
            bootId = "unknown";
    }
    return bootId;
}

// The waker a request row names, as it wrote itself down.
struct Waker {
    int64_t pid = 0;
    int64_t startTime = 0;
    std::string bootId;
};

bool IsRunning(const Waker& waker)
{
    return waker.pid > 0 && waker.startTime != 0 && waker.bootId == HostBootId() &&
           !backend::HasEnded(static_cast<int>(waker.pid), waker.startTime);
}

void StopWaker(const Waker& waker)
{
    if (IsRunning(waker))
        kill(static_cast<pid_t>(waker.pid), SIGTERM);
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
    device::RestoreHostZone();  // the program looks the device zone up itself
    execl(program.c_str(), program.c_str(), kScheduledCommandLine, static_cast<char*>(nullptr));
    _exit(127);
}

// Leaves nothing of the asking process behind: its descriptors closed, the
// standard streams on /dev/null, no signal blocked or ignored.
void CutLooseFromAsker()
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
}

// Arms timer to expire at the host's clock reading hostSeconds; a change of
// the host clock ends the wait too (the read then fails with ECANCELED).
bool ArmTimerAt(int timer, int64_t hostSeconds)
{
    struct itimerspec expiry = {};
    expiry.it_value.tv_sec = static_cast<time_t>(hostSeconds);
    return timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) == 0;
}

// Sleeps, without polling, until the timer expires, the host clock is set or
// state.db changes; then empties both, so that the next wait blocks again.
void WaitForTimerOrChange(int timer, int stateChanges)
{
    struct pollfd waits[2] = {{timer, POLLIN, 0}, {stateChanges, POLLIN, 0}};
    while (poll(waits, stateChanges >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {}
    uint64_t expirations;
    while (read(timer, &expirations, sizeof expirations) < 0 && errno == EINTR) {}
    if (stateChanges >= 0)
        backend::Drain(stateChanges);
}

// Without a timer: a nap of at most a minute, or until state.db changes.
void Nap(double seconds, int stateChanges)
{
    double nap = seconds < kLongestNap ? seconds : kLongestNap;
    if (stateChanges >= 0) {
        struct pollfd change = {stateChanges, POLLIN, 0};
        poll(&change, 1, static_cast<int>(nap * 1000.0) + 1);
        backend::Drain(stateChanges);
        return;
    }
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(nap);
    pause.tv_nsec = static_cast<long>((nap - static_cast<double>(pause.tv_sec)) * 1e9);
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

// The waker: sleeps until its request's time and starts the program once the
// request is due and still the pending one. It wakes only when there is news:
// the time has come, the host clock was set, or state.db changed (a new clock
// offset or zone, the request replaced, written by another process; what it
// does itself with state.db is reading, which raises no event). Any other
// outcome ends it quietly; so does the device folder going away, which it
// never makes anew.
[[noreturn]] void RunWaker(const std::string& program, const std::string& token, const std::filesystem::path& root)
{
    setenv("SKYBRIDGE_DEVICE", root.c_str(), 1);
    device::UseExistingDeviceOnly();

    // Unlinking state.db shows as an attribute change (its link count) on the watch.
    int stateChanges = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (stateChanges >= 0) {
        inotify_add_watch(stateChanges, (root / "state.db").c_str(), IN_MODIFY | IN_ATTRIB);
        inotify_add_watch(stateChanges, root.c_str(), IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);

    {
        Statement claim(backend::StateDb(),
                        "UPDATE run_at SET waker_pid = ?, waker_start = ?, waker_boot = ? "
                        "WHERE program = ? AND token = ?");
        claim.Bind(1, static_cast<int64_t>(getpid()))
            .Bind(2, backend::StartTimeOf(getpid()))
            .Bind(3, HostBootId())
            .Bind(4, program)
            .Bind(5, token)
            .Run();
    }

    while (true) {
        struct stat folder;
        if (stat(root.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            _exit(0);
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
        int64_t hostDue = backend::FirstUtcReaching(due, now.utc.tv_sec) - device::ClockOffsetSeconds();
        // No store stays open across the wait: an open state.db would keep its
        // folder alive, and the folder's deletion unnoticed, until it ends.
        backend::CloseStores();
        if (timer >= 0 && ArmTimerAt(timer, hostDue))
            WaitForTimerOrChange(timer, stateChanges);
        else
            Nap(remaining, stateChanges);
    }
}

// Starts the waker detached: its own session, reparented away from the asker.
// With startNow, the detached process starts the program at once instead.
bool StartWaker(const std::string& program, const std::string& token, bool startNow = false)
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
        CutLooseFromAsker();
        if (startNow)
            StartProgram(program, root);
        RunWaker(program, token, root);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {}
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
    Waker waker;
    {
        Statement query(db, program.empty() ? "SELECT program, waker_pid, waker_start, waker_boot FROM run_at "
                                              "ORDER BY due, program LIMIT 1"
                                            : "SELECT program, waker_pid, waker_start, waker_boot FROM run_at "
                                              "WHERE program = ?");
        if (!program.empty())
            query.Bind(1, program);
        if (!query.Step())
            return std::nullopt;
        taken = query.Text(0);
        waker = Waker{query.Int(1), query.Int(2), query.Text(3)};
    }
    Statement remove(db, "DELETE FROM run_at WHERE program = ?");
    if (!remove.Bind(1, taken).Run() || !transaction.Commit())
        return std::nullopt;
    StopWaker(waker);
    return taken;
}

struct Request {
    std::string program;
    int64_t due;
    std::string token;
    Waker waker;
};

std::vector<Request> Requests()
{
    std::vector<Request> requests;
    Statement query(backend::StateDb(), "SELECT program, due, token, waker_pid, waker_start, waker_boot FROM run_at");
    while (query.Step())
        requests.push_back(
            Request{query.Text(0), query.Int(1), query.Text(2), Waker{query.Int(3), query.Int(4), query.Text(5)}});
    return requests;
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
    Waker waker;
    {
        WriteTransaction transaction(db);
        if (!transaction.Ok())
            return false;
        {
            Statement query(db, "SELECT waker_pid, waker_start, waker_boot FROM run_at WHERE program = ?");
            query.Bind(1, program);
            if (query.Step())
                waker = Waker{query.Int(0), query.Int(1), query.Text(2)};
        }
        Statement replace(db, "INSERT OR REPLACE INTO run_at (program, due, token) VALUES (?, ?, ?)");
        if (!replace.Bind(1, program).Bind(2, when).Bind(3, token).Run() || !transaction.Commit())
            return false;
    }
    // Once the request is replaced the old waker can no longer start the
    // program; stopping it only saves its last nap.
    StopWaker(waker);
    return StartWaker(program, token);
}

void RemoveRunAt(const std::string& program)
{
    if (!program.empty())
        TakeRequest(program);
}

bool ClearRunAt()
{
    std::vector<Request> requests = Requests();
    Statement remove(backend::StateDb(), "DELETE FROM run_at");
    if (!remove.Run())
        return false;
    for (const Request& request : requests)
        StopWaker(request.waker);
    return true;
}

void ResumeRunAt()
{
    sqlite3* db = backend::StateDb();
    for (const Request& request : Requests()) {
        if (IsRunning(request.waker))
            continue;
        // Of two processes that take the request up at once, only the one
        // whose change lands acts; a waker of the old token that still runs
        // somewhere finds its request gone and ends.
        if (request.due <= backend::DeviceClockNow().localSeconds) {
            // Overdue: taken and started here, before this process goes on
            // to make or remove requests of its own.
            Statement take(db, "DELETE FROM run_at WHERE program = ? AND token = ?");
            if (take.Bind(1, request.program).Bind(2, request.token).Run() && sqlite3_changes(db) == 1)
                StartWaker(request.program, std::string(), true);
            continue;
        }
        std::string token = NewToken();
        Statement renew(db,
                        "UPDATE run_at SET token = ?, waker_pid = 0, waker_start = 0, waker_boot = '' "
                        "WHERE program = ? AND token = ?");
        if (renew.Bind(1, token).Bind(2, request.program).Bind(3, request.token).Run() && sqlite3_changes(db) == 1)
            StartWaker(request.program, token);
    }
}

std::vector<Process> RunAtWakers()
{
    std::vector<Process> wakers;
    for (const Request& request : Requests()) {
        if (request.waker.pid > 0 && request.waker.bootId == HostBootId())
            wakers.push_back(Process{static_cast<int>(request.waker.pid), request.waker.startTime});
    }
    return wakers;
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
