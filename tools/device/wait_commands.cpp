// wait: blocks until the program reaches a moment that a person, a script or
// a test waits for (the resident instance asleep, a number of passes over,
// the lock screen showing a text, a log line), or until the time-out. Woken
// by inotify on the device folder and fs/, it looks again only after a change.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

#include "tools/device/commands.h"
#include "tools/device/device_changes.h"
#include "tools/device/device_log.h"
#include "tools/device/file_access.h"
#include "tools/device/log_texts.h"
#include "tools/device/program_settings.h"
#include "tools/device/suggest.h"

namespace device_tool {

static const std::string kWaitUsage = CommandUsage("wait");
static const double kDefaultTimeoutSeconds = 60;

namespace {

// One moment to wait for. Look reads the device: kExitOk with *reached set, or
// kExitFailed with *error naming what could not be read. Standing tells where
// things stand, for the message when the time runs out.
struct Moment {
    std::string command;  // "wait sleeping"
    std::string goal;     // "the resident instance did not go to sleep"
    std::function<int(bool* reached, std::string* error)> look;
    std::function<std::string()> standing;
};

std::string WithoutLineEnd(const std::string& text)
{
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? text.substr(0, text.size() - 2) : text;
}

// The log's messages, or the failure to read it.
int LogMessages(const std::string& command, std::vector<std::string>* messages, std::string* error)
{
    if (int read = ReadLogMessages(messages))
        return Failure(command + ": cannot read " + DeviceLogPath().string() + " (" + FileErrorText(read) + ")", error);
    return kExitOk;
}

// The log's last message that is not empty; "" when there is none.
std::string LastMessage(const std::vector<std::string>& messages)
{
    auto last = std::find_if(messages.rbegin(), messages.rend(), [](const std::string& m) { return !m.empty(); });
    return last == messages.rend() ? std::string() : *last;
}

// Where the log stands: its last line in English, or why there is none.
std::string LogStanding()
{
    std::vector<std::string> messages;
    if (ReadLogMessages(&messages) != 0)
        return "the log cannot be read";
    std::string last = LastMessage(messages);
    if (last.empty()) {
        if (!ProgramSettings().Log)
            return std::string("there is no log: the program writes none while \"Log\" of HKEY_CURRENT_USER\\") +
                   RegName(kOwnKey) + " is not 1";
        return "there is no log yet";
    }
    return "the log's last line: " + EnglishMessage(last).value_or(last);
}

Moment Sleeping()
{
    Moment moment{"wait sleeping", "the resident instance did not go to sleep", nullptr, LogStanding};
    moment.look = [](bool* reached, std::string* error) {
        std::vector<std::string> messages;
        if (LogMessages("wait sleeping", &messages, error) != kExitOk)
            return kExitFailed;
        *reached = LastMessage(messages) == WithoutLineEnd(kSleepingMessage);
        return kExitOk;
    };
    return moment;
}

size_t PassesEnded(const std::vector<std::string>& messages)
{
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), std::string(kPassLeftMessage)));
}

Moment Passes(uint32_t count)
{
    Moment moment{"wait passes", std::to_string(count) + " update passes did not end", nullptr, nullptr};
    moment.look = [count](bool* reached, std::string* error) {
        std::vector<std::string> messages;
        if (LogMessages("wait passes", &messages, error) != kExitOk)
            return kExitFailed;
        *reached = PassesEnded(messages) >= count;
        return kExitOk;
    };
    moment.standing = [] {
        std::vector<std::string> messages;
        ReadLogMessages(&messages);
        return std::to_string(PassesEnded(messages)) + " ended; " + LogStanding();
    };
    return moment;
}

Moment LogLine(const std::string& text)
{
    Moment moment{"wait log", "no log line held \"" + text + "\"", nullptr, LogStanding};
    moment.look = [text](bool* reached, std::string* error) {
        std::vector<std::string> messages;
        if (LogMessages("wait log", &messages, error) != kExitOk)
            return kExitFailed;
        *reached = std::any_of(messages.begin(), messages.end(),
                               [&text](const std::string& m) { return m.find(text) != std::string::npos; });
        return kExitOk;
    };
    return moment;
}

Moment LockScreen(const std::string& text)
{
    Moment moment{"wait lockscreen", "the lock screen did not show \"" + text + "\"", nullptr, nullptr};
    moment.look = [text](bool* reached, std::string*) {
        std::optional<std::string> shown = LockScreenValue(kUserWeatherValue);
        *reached = shown && shown->find(text) != std::string::npos;
        return kExitOk;
    };
    moment.standing = [] {
        std::optional<std::string> shown = LockScreenValue(kUserWeatherValue);
        return shown ? "it shows \"" + *shown + "\"" : "it shows nothing: no " + RegName(kUserWeatherValue);
    };
    return moment;
}

// A number of seconds: decimal, not negative ("60", "0.5").
bool ParseSeconds(const std::string& text, double* seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value))
        return false;
    *seconds = value;
    return true;
}

std::string SecondsText(double seconds)
{
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

// Looks, then sleeps in poll(2) until the device changes or the time is up.
// What is queued is taken before each look, so that a change after the look
// wakes the next poll.
int AwaitMoment(const Moment& moment, double timeoutSeconds, std::string* error)
{
    DeviceChanges changes;
    std::string problem;
    if (!changes.Open(&problem))
        return Failure(moment.command + ": " + problem, error);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        changes.Take();
        bool reached = false;
        if (moment.look(&reached, error) != kExitOk)
            return kExitFailed;
        if (reached)
            return kExitOk;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Failure(moment.command + ": " + moment.goal + " within " + SecondsText(timeoutSeconds) + " (" +
                               moment.standing() + ")",
                           error);
        struct pollfd wait = {changes.Descriptor(), POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0 && errno != EINTR)
            return Failure(moment.command + ": waiting failed: " + strerror(errno), error);
    }
}

}  // namespace

int WaitCommand(const Args& args, CommandIo&, std::string* error)
{
    static const std::vector<std::string> kSubcommands = {"sleeping", "passes", "lockscreen", "log"};
    double timeout = kDefaultTimeoutSeconds;
    Args words;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--timeout") {
            if (i + 1 == args.size())
                return UsageError(std::string(kWaitUsage) + " (--timeout wants a number of seconds)", error);
            if (!ParseSeconds(args[++i], &timeout))
                return BadValueError("wait --timeout", args[i], "a number of seconds such as 60 or 0.5", kWaitUsage,
                                     error);
        } else if (args[i].compare(0, 2, "--") == 0) {
            return UnknownWordError("wait", "option", args[i], {"--timeout"}, kWaitUsage, error);
        } else {
            words.push_back(args[i]);  // a text may begin with "-" ("-5°C")
        }
    }
    if (words.empty())
        return UsageError(kWaitUsage, error);
    const std::string& what = words[0];
    if (std::find(kSubcommands.begin(), kSubcommands.end(), what) == kSubcommands.end())
        return UnknownWordError("wait", "subcommand", what, kSubcommands, kWaitUsage, error);
    if (what == "sleeping" && words.size() == 1)
        return AwaitMoment(Sleeping(), timeout, error);
    if (words.size() != 2)
        return UsageError(kWaitUsage, error);
    if (what == "passes") {
        uint32_t count = 0;
        if (!ParseUnsigned(words[1], &count))
            return BadValueError("wait passes", words[1], "a number of passes such as 2", kWaitUsage, error);
        return AwaitMoment(Passes(count), timeout, error);
    }
    if (what == "lockscreen")
        return AwaitMoment(LockScreen(words[1]), timeout, error);
    if (what == "log")
        return AwaitMoment(LogLine(words[1]), timeout, error);
    return UsageError(kWaitUsage, error);
}

}  // namespace device_tool
