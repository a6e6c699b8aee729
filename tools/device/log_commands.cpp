// log, log --english, log --follow: the program's event log (UTF-16LE) read
// back for people and tests, in UTF-8, as it stands or in English; --follow
// goes on with each line as it is written, woken by inotify, until SIGINT or
// SIGTERM. log [--english] FILE reads a log copied from a phone instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/device.h"
#include "tools/device/commands.h"
#include "tools/device/log_texts.h"
#include "tools/device/suggest.h"
#include "tools/device/text_convert.h"

namespace device_tool {

static const char kLogFileName[] = "skybridge.txt";
static const char kFileSystemFolder[] = "fs";
static const char kLogUsage[] = "log [--english] [--follow] | log [--english] FILE";
static const char kByteOrderMark[] = "\xFF\xFE";

namespace {

// Turns UTF-16LE log bytes into printed lines: CR LF becomes LF, and with
// english each line is translated.
class LogPrinter {
public:
    explicit LogPrinter(bool english) : english_(english) {}

    // bytes: whole UTF-16 units. False when they are not UTF-16 text.
    bool Print(const std::string& bytes, std::ostream& out)
    {
        std::string text;
        if (!Utf16LeToUtf8(bytes, &text))
            return false;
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
        return true;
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

// A descriptor closed on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Follows the log: what is there, then every line as it is completed. The
// device root is watched for fs/ to appear, fs/ for the log to change.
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
        FileDescriptor watch(inotify_init1(IN_CLOEXEC));
        if (signalFd.get() < 0 || watch.get() < 0)
            return Failure(std::string("log --follow: cannot wait for changes: ") + strerror(errno), error);
        root_ = device::Root();
        rootWatch_ = inotify_add_watch(watch.get(), root_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        if (rootWatch_ < 0)
            return Failure("log --follow: cannot watch the device folder " + root_.string() + ": " + strerror(errno),
                           error);
        WatchFileSystem(watch.get());
        if (!PrintNew(error))
            return kExitFailed;
        for (;;) {
            struct pollfd waits[2] = {{signalFd.get(), POLLIN, 0}, {watch.get(), POLLIN, 0}};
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
                TakeEvents(watch.get());
                if (!PrintNew(error))
                    return kExitFailed;
            }
        }
    }

    void WatchFileSystem(int watch)
    {
        if (fsWatch_ >= 0)
            return;
        const uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        fsWatch_ = inotify_add_watch(watch, (root_ / kFileSystemFolder).c_str(), events);
    }

    void TakeEvents(int watch)
    {
        alignas(struct inotify_event) char buffer[4096];
        ssize_t length = read(watch, buffer, sizeof buffer);
        for (ssize_t offset = 0; offset < length;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            if (event->wd == fsWatch_ && (event->mask & IN_IGNORED))
                fsWatch_ = -1;  // fs/ went away; the root's watch sees it come back
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
        WatchFileSystem(watch);
    }

    // Prints the lines completed since the last call; starts over when the
    // log was replaced or cut short.
    bool PrintNew(std::string* error)
    {
        // O_NONBLOCK: a FIFO in the log's place must not block the open; it is no log.
        FileDescriptor file(
            open((root_ / kFileSystemFolder / kLogFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat status;
        if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return true;  // no log yet
        if (status.st_ino != inode_ || static_cast<uint64_t>(status.st_size) < offset_) {
            inode_ = status.st_ino;
            offset_ = 0;
            printer_.Restart();
        }
        std::string bytes;
        char chunk[65536];
        ssize_t got;
        while ((got = pread(file.get(), chunk, sizeof chunk, static_cast<off_t>(offset_ + bytes.size()))) > 0)
            bytes.append(chunk, static_cast<size_t>(got));
        size_t skip = offset_ == 0 && bytes.compare(0, 2, kByteOrderMark) == 0 ? 2 : 0;
        size_t complete = CompleteLinesLength(bytes.substr(skip));
        if (complete == 0) {
            offset_ += skip;
            return true;
        }
        if (!printer_.Print(bytes.substr(skip, complete), out_)) {
            Failure("log --follow: the log is not UTF-16LE text", error);
            return false;
        }
        out_.flush();
        offset_ += skip + complete;
        return true;
    }

    LogPrinter printer_;
    std::ostream& out_;
    std::filesystem::path root_;
    int rootWatch_ = -1;
    int fsWatch_ = -1;
    ino_t inode_ = 0;
    uint64_t offset_ = 0;  // bytes of the log already printed
};

}  // namespace

// The whole log in bytes as the program writes it, printed.
static int PrintLog(std::string bytes, bool english, std::ostream& out, std::string* error)
{
    if (bytes.compare(0, 2, kByteOrderMark) == 0)
        bytes.erase(0, 2);
    if (bytes.size() % 2 != 0)
        bytes.pop_back();  // a line being written this moment
    if (!LogPrinter(english).Print(bytes, out))
        return Failure("log: the log is not UTF-16LE text", error);
    return kExitOk;
}

int LogCommand(const Args& args, std::ostream& out, std::string* error)
{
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
        if (!ReadHostFile((device::Root() / kFileSystemFolder / kLogFileName).string(), &bytes))
            return kExitOk;  // no log yet
    } else if (!ReadHostFile(file, &bytes)) {
        // No such file, and a slip for an option ("english"): the option is suggested.
        if (!ClosestWord(file, kOptions).empty())
            return UnknownWordError("log", "word", file, kOptions, kLogUsage, error);
        return Failure("log: cannot read " + file, error);
    }
    return PrintLog(bytes, english, out, error);
}

}  // namespace device_tool
