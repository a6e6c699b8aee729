// log, log --english, log --follow: the program's event log (UTF-16LE) read
// back for people and tests, in UTF-8, as it stands or in English; --follow
// goes on with each line as it is written, woken by inotify, until SIGINT or
// SIGTERM. log [--english] FILE reads a log copied from a phone instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/device.h"
#include "platform/linux/device_files.h"
#include "tools/device/commands.h"
#include "tools/device/device_changes.h"
#include "tools/device/device_log.h"
#include "tools/device/file_access.h"
#include "tools/device/log_texts.h"
#include "tools/device/suggest.h"
#include "tools/device/text_convert.h"

namespace device_tool {

static const std::string kLogUsage = CommandUsage("log");
static const char kByteOrderMark[] = "\xFF\xFE";

namespace {

// Turns UTF-16LE log bytes into printed lines: CR LF becomes LF, and with
// english each line is translated. A unit that is not valid UTF-16 (a lone
// surrogate) shows as U+FFFD, and the rest of its line and of the log as
// they stand.
class LogPrinter {
public:
    explicit LogPrinter(bool english) : english_(english) {}

    // bytes: whole UTF-16 units.
    void Print(const std::string& bytes, std::ostream& out)
    {
        std::string text = Utf16LeToReadableUtf8(bytes);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            bool complete = end != std::string::npos;
            std::string line = text.substr(start, complete ? end - start : std::string::npos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out << (english_ ? translator_.Line(line) : line);
            if (complete)
                out << '\n';
            start = complete ? end + 1 : text.size();
        }
    }

    void Restart() { translator_ = LogTranslator(); }

private:
    bool english_;
    LogTranslator translator_;
};

// The byte count of text up to and including its last LF unit (0 when none),
// looked for at even offsets only.
size_t CompleteLinesLength(const std::string& bytes)
{
    for (size_t i = bytes.size() & ~static_cast<size_t>(1); i >= 2; i -= 2) {
        if (bytes[i - 2] == '\n' && bytes[i - 1] == '\0')
            return i;
    }
    return 0;
}

using FileDescriptor = device::Descriptor;

// The failure of a log that is there but cannot be read, naming the cause.
int LogUnreadable(const char* command, const std::filesystem::path& log, int cause, std::string* error)
{
    return Failure(std::string(command) + ": cannot read " + log.string() + " (" + FileErrorText(cause) + ")", error);
}

// Follows the log: what is there, then every line as it is completed, looked
// for again after each change of the device.
class LogFollower {
public:
    LogFollower(bool english, std::ostream& out) : printer_(english), out_(out) {}

    int Run(std::string* error)
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigset_t saved;
        if (sigprocmask(SIG_BLOCK, &signals, &saved) != 0)
            return Failure(std::string("log --follow: cannot block SIGINT and SIGTERM: ") + strerror(errno), error);
        int code = Follow(signals, error);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        return code;
    }

private:
    int Follow(const sigset_t& signals, std::string* error)
    {
        FileDescriptor signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
        if (signalFd.get() < 0)
            return Failure(std::string("log --follow: cannot wait for changes: ") + strerror(errno), error);
        DeviceChanges changes;
        std::string problem;
        if (!changes.Open(&problem))
            return Failure("log --follow: " + problem, error);
        if (!PrintNew(error))
            return kExitFailed;
        for (;;) {
            struct pollfd waits[2] = {{signalFd.get(), POLLIN, 0}, {changes.Descriptor(), POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return Failure(std::string("log --follow: waiting failed: ") + strerror(errno), error);
            }
            if (waits[0].revents & POLLIN) {
                // Interrupted: the end the user asked for. Taking the signal here
                // keeps it from ending the process once it is unblocked again.
                struct signalfd_siginfo taken;
                while (read(signalFd.get(), &taken, sizeof taken) < 0 && errno == EINTR) {}
                return kExitOk;
            }
            if (waits[1].revents & POLLIN) {
                changes.Take();
                if (!PrintNew(error))
                    return kExitFailed;
            }
        }
    }

    // True when file (with its status) is the log printed so far: the same
    // file, which the descriptor held keeps from giving its inode number to
    // another, still holding the bytes last printed where they were printed.
    bool IsLogSoFar(int file, const struct stat& status)
    {
        struct stat held;
        if (!log_.Ok() || fstat(log_.get(), &held) != 0 || held.st_dev != status.st_dev ||
            held.st_ino != status.st_ino || static_cast<uint64_t>(status.st_size) < offset_)
            return false;
        std::string now(printedTail_.size(), '\0');
        off_t at = static_cast<off_t>(offset_ - printedTail_.size());
        return pread(file, &now[0], now.size(), at) == static_cast<ssize_t>(now.size()) && now == printedTail_;
    }

    // Prints the lines completed since the last call; starts over when the
    // log was replaced (by another file or by other bytes) or cut short.
    bool PrintNew(std::string* error)
    {
        const std::filesystem::path path = DeviceLogPath();
        // O_NONBLOCK: a FIFO in the log's place must not block the open; it is no log.
        FileDescriptor file(device::OpenInside(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
        struct stat status;
        if (!file.Ok() && !IsMissing(errno)) {
            LogUnreadable("log --follow", path, errno, error);
            return false;
        }
        if (!file.Ok() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return true;  // no log yet
        if (!IsLogSoFar(file.get(), status)) {
            offset_ = 0;
            printedTail_.clear();
            printer_.Restart();
        }
        std::string bytes;
        char chunk[65536];
        ssize_t got;
        while ((got = pread(file.get(), chunk, sizeof chunk, static_cast<off_t>(offset_ + bytes.size()))) > 0)
            bytes.append(chunk, static_cast<size_t>(got));
        if (got < 0) {
            LogUnreadable("log --follow", path, errno, error);
            return false;
        }
        log_ = std::move(file);
        size_t skip = offset_ == 0 && bytes.compare(0, 2, kByteOrderMark) == 0 ? 2 : 0;
        size_t complete = CompleteLinesLength(bytes.substr(skip));
        size_t taken = skip + complete;
        if (taken == 0)
            return true;
        printer_.Print(bytes.substr(skip, complete), out_);
        out_.flush();
        offset_ += taken;
        std::string tail = printedTail_ + bytes.substr(0, taken);
        printedTail_ = tail.substr(tail.size() > kTailKept ? tail.size() - kTailKept : 0);
        return true;
    }

    static const size_t kTailKept = 64;  // bytes before the offset that must stay as printed

    LogPrinter printer_;
    std::ostream& out_;
    FileDescriptor log_;       // the log printed so far, held open
    uint64_t offset_ = 0;      // bytes of the log already printed
    std::string printedTail_;  // its last bytes before offset_, up to kTailKept
};

}  // namespace

// The whole log in bytes as the program writes it, printed.
static int PrintLog(std::string bytes, bool english, std::ostream& out)
{
    if (bytes.compare(0, 2, kByteOrderMark) == 0)
        bytes.erase(0, 2);
    if (bytes.size() % 2 != 0)
        bytes.pop_back();  // a line being written this moment
    LogPrinter(english).Print(bytes, out);
    return kExitOk;
}

int LogCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    static const std::vector<std::string> kOptions = {"--english", "--follow"};
    bool english = false;
    bool follow = false;
    std::string file;
    for (const std::string& arg : args) {
        if (arg == "--english")
            english = true;
        else if (arg == "--follow")
            follow = true;
        else if (arg.compare(0, 1, "-") == 0 || !file.empty())
            return UnknownWordError("log", arg.compare(0, 1, "-") == 0 ? "option" : "word", arg, kOptions, kLogUsage,
                                    error);
        else
            file = arg;
    }
    if (follow && !file.empty())
        return UsageError(kLogUsage, error);
    if (follow)
        return LogFollower(english, out).Run(error);
    std::string bytes;
    if (file.empty()) {
        const std::filesystem::path log = DeviceLogPath();
        int read = ReadDeviceFile(log.string(), &bytes);
        if (IsMissing(read) || read == kNotARegularFile)
            return kExitOk;  // no log yet; a FIFO in its place is none either
        if (read != 0)
            return LogUnreadable("log", log, read, error);
    } else if (int read = ReadHostFile(file, &bytes)) {
        // No such file, and a slip for an option ("english"): the option is suggested.
        if (IsMissing(read) && !ClosestWord(file, kOptions).empty())
            return UnknownWordError("log", "word", file, kOptions, kLogUsage, error);
        return Failure("log: cannot read " + file + " (" + FileErrorText(read) + ")", error);
    }
    return PrintLog(bytes, english, out);
}

}  // namespace device_tool
