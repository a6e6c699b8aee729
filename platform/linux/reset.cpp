// Resetting the device: every process that runs on it is stopped (it holds
// one of the device's stores or named objects open, or is a request's waker)
// and the device folder is emptied, so that the next use makes it anew.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <system_error>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

const int kStopRounds = 5;       // a waker may start the program while it is being stopped
const int kPoliteWaitMs = 5000;  // for SIGTERM, before SIGKILL
const int kForcedWaitMs = 5000;

// True when target is the store or named object of the device at root.
bool IsDeviceFile(const std::string& target, const std::string& root)
{
    if (target.compare(0, root.size() + 1, root + "/") != 0)
        return false;
    std::string rest = target.substr(root.size() + 1);
    return rest.compare(0, 5, "sync/") == 0 || rest.compare(0, 11, "registry.db") == 0 ||
           rest.compare(0, 8, "state.db") == 0;
}

// Processes other than this one that hold a store or named object of the device open.
std::set<int> ProcessesUsing(const std::filesystem::path& root)
{
    // The descriptors' targets are canonical paths: so is what they are compared with.
    std::error_code canonicalError;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(root, canonicalError);
    const std::string rootText = (canonicalError ? root : canonical).string();
    std::set<int> pids;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int pid = atoi(name.c_str());
        if (pid == getpid())
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            if (!linkError && IsDeviceFile(target, rootText)) {
                pids.insert(pid);
                break;
            }
        }
    }
    return pids;
}

// Signals every process and waits, at most waitMs in all, until each has ended.
void SignalAndWait(const std::vector<device::Process>& processes, int signal, int waitMs)
{
    for (const device::Process& process : processes) {
        if (backend::StartTimeOf(process.pid) == process.startTime)
            kill(process.pid, signal);
    }
    const int stepMs = 10;
    for (int waited = 0; waited < waitMs; waited += stepMs) {
        bool allEnded = true;
        for (const device::Process& process : processes)
            allEnded = allEnded && backend::HasEnded(process.pid, process.startTime);
        if (allEnded)
            return;
        poll(nullptr, 0, stepMs);
    }
}

}  // namespace

namespace device {

bool ResetDevice(std::string* error)
{
    // Reset makes nothing: a missing folder stays missing.
    struct CreationOff {
        bool before = backend::CreatesMissingDevice();
        CreationOff() { UseExistingDeviceOnly(true); }
        ~CreationOff() { UseExistingDeviceOnly(before); }
    } creationOff;
    std::filesystem::path root = Root();
    std::string where = "device folder " + root.string() + ": ";
    // The folder as every other command takes it, a link to it included.
    struct stat status;
    if (stat(root.c_str(), &status) != 0)
        return true;  // nothing there to empty
    if (!S_ISDIR(status.st_mode)) {
        *error = where + "is not a folder";
        return false;
    }
    if (access(root.c_str(), R_OK | W_OK | X_OK) != 0) {
        *error = where + "cannot be written (" + strerror(errno) + ")";
        return false;
    }
    std::string foreign = ForeignFolderProblem();
    if (!foreign.empty()) {
        *error = foreign + "; nothing was changed";
        return false;
    }
    std::error_code listError;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(root, listError))
        entries.push_back(entry.path());
    if (listError) {
        *error = where + "cannot be read (" + listError.message() + ")";
        return false;
    }

    for (int round = 0; round < kStopRounds; ++round) {
        std::vector<Process> running;
        for (const Process& waker : RunAtWakers()) {
            if (waker.pid != getpid() && !backend::HasEnded(waker.pid, waker.startTime))
                running.push_back(waker);
        }
        for (int pid : ProcessesUsing(root))
            running.push_back(Process{pid, backend::StartTimeOf(pid)});
        if (running.empty())
            break;
        SignalAndWait(running, SIGTERM, kPoliteWaitMs);
        SignalAndWait(running, SIGKILL, kForcedWaitMs);
    }

    backend::CloseStores();
    for (const std::filesystem::path& entry : entries) {
        std::error_code removeError;
        std::filesystem::remove_all(entry, removeError);
        if (removeError) {
            *error = where + "cannot remove " + entry.filename().string() + " (" + removeError.message() + ")";
            backend::ForgetRootCheck();
            return false;
        }
    }
    backend::ForgetRootCheck();  // the next use makes the device anew
    return true;
}

}  // namespace device
