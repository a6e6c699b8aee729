// Command line dispatch of skybridge-device and the small helpers that every
// command group shares.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/device/commands.h"
#include "tools/device/suggest.h"

namespace device_tool {

static const char kToolName[] = "skybridge-device";
static const char kUsageText[] =
    "usage: skybridge-device COMMAND ...\n"
    "  reg import FILE|-            apply a .reg file (- reads standard input)\n"
    "  reg export [KEY]             print the hive or KEY in .reg form\n"
    "  log [--english] [--follow]   print the program's event log (in English; and as it grows)\n"
    "  log [--english] FILE         print a log copied from a phone (in English)\n"
    "  runat                        print the pending run-at-time request\n"
    "  runat fire                   start the pending request now and wait for it\n"
    "  runat clear                  remove the pending request and stop its waker\n"
    "  clock                        print the device's local time\n"
    "  clock set \"YYYY-MM-DD HH:MM:SS\" | clock host\n"
    "  tz | tz ZONE | tz host       show or set the device's time zone\n"
    "  boot                         the device starts now\n"
    "  window add|remove CLASS TITLE | window list\n"
    "  acp | acp N                  show or set the ANSI code page\n"
    "  net route [HOST [ADDRESS:PORT|-]]  HTTP routes\n"
    "  net status [N]               connection status\n"
    "  net events                   Connection Manager activity\n"
    "  power                        unattended-mode requests, oldest first\n"
    "  weather set [--city ID] [--ansi] [--replace] TAG=VALUE ...\n"
    "                               set tags of the city's file (--replace: only these)\n"
    "  weather show | weather tags  the city's file; the tags the program reads\n"
    "  lockscreen                   print what the lock screen shows\n"
    "  lockscreen --html FILE | --png FILE   picture it as a page, or as an image\n"
    "  wait sleeping | wait passes N | wait lockscreen TEXT | wait log TEXT  [--timeout S]\n"
    "                               until the resident instance sleeps, N passes ended, the lock\n"
    "                               screen's line holds TEXT, a log line holds TEXT (default 60 s)\n"
    "  reset                        stop everything running on the device and empty it\n"
    "Exit status: 0 done, 1 could not be done, 2 usage error.\n";

// The top-level commands, and the subcommands of those that have them, for the
// suggestion after a misspelt word.
static const std::vector<std::string> kCommandNames = {"reg",   "log",     "lockscreen", "runat", "clock",
                                                       "tz",    "boot",    "window",     "acp",   "net",
                                                       "power", "weather", "wait",       "reset", "help"};
static const struct {
    const char* command;
    std::vector<std::string> subcommands;
} kSubcommands[] = {
    {"reg", {"import", "export"}},
    {"runat", {"fire", "clear"}},
    {"clock", {"set", "host"}},
    {"window", {"add", "remove", "list"}},
    {"net", {"route", "status", "events"}},
    {"weather", {"set", "show", "tags"}},
    {"wait", {"sleeping", "passes", "lockscreen", "log"}},
};

// The device folder in use and what chose it, as the emulated device resolves it.
static std::string DeviceFolderText()
{
    const char* named = getenv("SKYBRIDGE_DEVICE");
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    std::filesystem::path folder;
    std::string how;
    if (named && *named) {
        folder = named;
        how = "named by SKYBRIDGE_DEVICE";
    } else if (state && *state) {
        folder = std::filesystem::path(state) / "skybridge" / "device";
        how = "$XDG_STATE_HOME/skybridge/device, as SKYBRIDGE_DEVICE is not set";
    } else {
        folder = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "skybridge" / "device";
        how = "~/.local/state/skybridge/device, as neither SKYBRIDGE_DEVICE nor XDG_STATE_HOME is set";
    }
    std::error_code ignored;
    folder = std::filesystem::absolute(folder, ignored).lexically_normal();
    if (!folder.empty() && folder.filename().empty())
        folder = folder.parent_path();
    return "Device folder: " + folder.string() + " (" + how + ")\n";
}

// A usage error for a first word that is no subcommand of the group becomes
// one that names it and suggests the closest.
static void SuggestSubcommand(const std::string& command, const Args& rest, std::string* error)
{
    if (rest.empty() || error->find(": unknown ") != std::string::npos)
        return;
    for (const auto& group : kSubcommands) {
        if (command != group.command)
            continue;
        if (std::find(group.subcommands.begin(), group.subcommands.end(), rest[0]) != group.subcommands.end())
            return;
        std::string usage = error->compare(0, 7, "usage: ") == 0 ? error->substr(7) : command;
        std::string tool = std::string(kToolName) + " ";
        if (usage.compare(0, tool.size(), tool) == 0)
            usage.erase(0, tool.size());
        UnknownWordError(command, "subcommand", rest[0], group.subcommands, usage, error);
    }
}

int UsageError(const std::string& usage, std::string* error)
{
    *error = std::string("usage: ") + kToolName + " " + usage;
    return kExitUsage;
}

int BadValueError(const std::string& prefix, const std::string& value, const std::string& expected,
                  const std::string& usage, std::string* error)
{
    *error = prefix + ": \"" + value + "\" is not " + expected + "; usage: " + kToolName + " " + usage;
    return kExitUsage;
}

int Failure(const std::string& message, std::string* error)
{
    *error = message;
    return kExitFailed;
}

int StateRefused(const std::string& command, std::string* error)
{
    return Failure(command + ": the device's state cannot be written", error);
}

bool ParseUnsigned(const std::string& text, uint32_t* number)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    *number = static_cast<uint32_t>(value);
    return true;
}

int RunDeviceTool(const Args& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        err << "usage: " << kToolName << " COMMAND ... (" << kToolName << " help lists the commands)" << std::endl;
        return kExitUsage;
    }
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
        out << kUsageText << DeviceFolderText();
        return kExitOk;
    }
    Args rest(args.begin() + 1, args.end());
    std::string error;
    static const char* const kDeviceCommands[] = {"reg",    "log", "lockscreen", "runat", "clock",   "tz",  "boot",
                                                  "window", "acp", "net",        "power", "weather", "wait"};
    int code = kExitOk;
    for (const char* known : kDeviceCommands) {
        if (command == known)
            code = PrepareDevice(command, rest, &error);
    }
    if (code != kExitOk) {
        // the device cannot be used: error says why
    } else if (command == "reset")
        code = ResetCommand(rest, out, &error);
    else if (command == "reg")
        code = RegCommand(rest, in, out, &error);
    else if (command == "log")
        code = LogCommand(rest, out, &error);
    else if (command == "lockscreen")
        code = LockscreenCommand(rest, out, &error);
    else if (command == "runat")
        code = RunAtCommand(rest, out, &error);
    else if (command == "clock")
        code = ClockCommand(rest, out, &error);
    else if (command == "tz")
        code = TzCommand(rest, out, &error);
    else if (command == "boot")
        code = BootCommand(rest, out, &error);
    else if (command == "window")
        code = WindowCommand(rest, out, &error);
    else if (command == "acp")
        code = AcpCommand(rest, out, &error);
    else if (command == "net")
        code = NetCommand(rest, out, &error);
    else if (command == "power")
        code = PowerCommand(rest, out, &error);
    else if (command == "weather")
        code = WeatherCommand(rest, out, err, &error);
    else if (command == "wait")
        code = WaitCommand(rest, out, &error);
    else {
        code = kExitUsage;
        error = std::string(kToolName) + ": unknown " + UnknownWordText("command", command, kCommandNames) + " (" +
                kToolName + " help lists the commands)";
    }
    if (code == kExitUsage)
        SuggestSubcommand(command, rest, &error);
    out.flush();
    if (code != kExitOk) {
        // One line, whatever the message held.
        for (char& c : error) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        err << error << std::endl;
    }
    return code;
}

}  // namespace device_tool
