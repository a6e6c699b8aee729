// The table of skybridge-device's commands, and the help and usage lines
// made from it.
#include <algorithm>
#include <sstream>

#include "tools/device/commands.h"

namespace device_tool {

static const char kToolName[] = "skybridge-device";
static const size_t kHelpColumn = 31;  // where a form's help begins in the list

const std::vector<Command>& CommandTable()
{
    static const std::vector<Command> commands = {
        {"reg",
         "the device registry (HKEY_CURRENT_USER) to and from .reg text",
         {"import", "export"},
         {{"import FILE|-", "apply a .reg file (- reads standard input)"},
          {"export [KEY]", "print the hive or KEY in .reg form"}},
         true,
         RegCommand},
        {"log",
         "the program's event log, in UTF-8",
         {},
         {{"[--english] [--follow]", "print the program's event log (in English; and as it grows)"},
          {"[--english] FILE", "print a log copied from a phone (in English)"}},
         true,
         LogCommand},
        {"wait",
         "waits, without looking again on its own, for a moment of the program; exit 1 when the time runs out",
         {"sleeping", "passes", "lockscreen", "log"},
         {{"sleeping [--timeout S]", "until the resident instance sleeps (default time-out 60 s)"},
          {"passes N [--timeout S]", "until the log shows N update passes ended"},
          {"lockscreen TEXT [--timeout S]", "until the lock screen's weather line holds TEXT"},
          {"log TEXT [--timeout S]", "until a line of the log holds TEXT"}},
         true,
         WaitCommand},
        {"runat",
         "the pending run-at-time request",
         {"fire", "clear"},
         {{"", "print the pending run-at-time request"},
          {"fire", "start the pending request now and wait for it"},
          {"clear", "remove the pending request and stop its waker"}},
         true,
         RunAtCommand},
        {"clock",
         "the device's local time",
         {"set", "host"},
         {{"", "print the device's local time"},
          {"set \"YYYY-MM-DD HH:MM:SS\"", "set it; it runs on from there"},
          {"host", "go back to the host's clock"}},
         true,
         ClockCommand},
        {"tz",
         "the device's time zone",
         {},
         {{"", "print the device's time zone"},
          {"ZONE", "set it: an IANA name such as Europe/Moscow"},
          {"host", "follow the host's zone"}},
         true,
         TzCommand},
        {"boot", "the device's boot moment", {}, {{"", "the device starts now"}}, true, BootCommand},
        {"window",
         "the device's top-level windows",
         {"add", "remove", "list"},
         {{"add CLASS TITLE", "add a window"}, {"remove CLASS TITLE", "remove it"}, {"list", "list the windows"}},
         true,
         WindowCommand},
        {"acp",
         "the device's ANSI code page",
         {},
         {{"", "print the ANSI code page"}, {"N", "set it (1251, 65001, ...)"}},
         true,
         AcpCommand},
        {"net",
         "the device's network as the program sees it",
         {"route", "status", "events"},
         {{"route [HOST [ADDRESS:PORT|-]]", "HTTP routes: list them, send HOST's port 80 on, remove"},
          {"status [N]", "the connection status a connection request reports"},
          {"events", "Connection Manager activity"}},
         true,
         NetCommand},
        {"power",
         "the device's power requests",
         {},
         {{"", "unattended-mode requests, oldest first"}},
         true,
         PowerCommand},
        {"weather",
         "the stand-in for the weather application",
         {"set", "show", "tags"},
         {{"set [--city ID] [--ansi] [--replace] TAG=VALUE ...", "set tags of the city's file (--replace: only these)"},
          {"show", "the current city, its file and its tags"},
          {"tags", "the tags the program reads, with meaning and unit"}},
         true,
         WeatherCommand},
        {"lockscreen",
         "what the lock screen shows",
         {},
         {{"", "print what the lock screen shows"},
          {"--html FILE", "picture it as a page"},
          {"--png FILE", "picture it as an image, through a headless browser"}},
         true,
         LockscreenCommand},
        {"reset",
         "stops every program of the device and empties it",
         {},
         {{"", "stop everything running on the device and empty it"}},
         false,
         ResetCommand},
        {"help",
         "the commands",
         {},
         {{"[COMMAND]", "list the commands, or one command's forms (also COMMAND --help)"}},
         false,
         HelpCommand},
    };
    return commands;
}

const Command* FindCommand(const std::string& name)
{
    for (const Command& command : CommandTable()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::vector<std::string> CommandNames()
{
    std::vector<std::string> names;
    for (const Command& command : CommandTable())
        names.push_back(command.name);
    return names;
}

// "NAME ARGUMENTS", or "NAME" for a form of the command alone.
static std::string FormText(const Command& command, const CommandForm& form)
{
    return *form.arguments ? std::string(command.name) + " " + form.arguments : std::string(command.name);
}

// Whether a form belongs to subcommand: its arguments begin with that word.
static bool FormOf(const CommandForm& form, const std::string& subcommand)
{
    std::string arguments = form.arguments;
    return arguments.compare(0, subcommand.size(), subcommand) == 0 &&
           (arguments.size() == subcommand.size() || arguments[subcommand.size()] == ' ');
}

std::string CommandUsage(const std::string& name, const std::string& subcommand)
{
    const Command* command = FindCommand(name);
    if (!command)
        return name;
    std::string usage;
    for (const CommandForm& form : command->forms) {
        if (!subcommand.empty() && !FormOf(form, subcommand))
            continue;
        usage += (usage.empty() ? "" : " | ") + FormText(*command, form);
    }
    return usage;
}

// A form and its help on one line, the help moved to a line of its own when
// the form reaches its column.
static std::string FormLine(const Command& command, const CommandForm& form)
{
    std::string text = "  " + FormText(command, form);
    if (text.size() + 1 > kHelpColumn)
        text += "\n" + std::string(kHelpColumn, ' ');
    else
        text += std::string(kHelpColumn - text.size(), ' ');
    return text + form.help + "\n";
}

std::string CommandHelp(const Command& command)
{
    std::string text = std::string(kToolName) + " " + command.name + ": " + command.summary + "\n";
    for (const CommandForm& form : command.forms)
        text += FormLine(command, form);
    return text;
}

std::string ToolHelp()
{
    std::string text = std::string("usage: ") + kToolName + " COMMAND ...\n";
    for (const Command& command : CommandTable()) {
        for (const CommandForm& form : command.forms)
            text += FormLine(command, form);
    }
    return text + "Exit status: 0 done, 1 could not be done, 2 usage error.\n";
}

}  // namespace device_tool
