// Command line dispatch of skybridge-device by its command table, help, and
// the small helpers that every command shares.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"
#include "tools/device/suggest.h"

namespace device_tool {

static const char kToolName[] = "skybridge-device";
// The device folder in use and what chose it, as the emulated device resolves it.
static std::string DeviceFolderText()
{
    std::filesystem::path folder;
    const char* how = "~/.local/state/skybridge/device, as neither SKYBRIDGE_DEVICE nor XDG_STATE_HOME is set";
    switch (device::ChosenRoot(&folder)) {
        case device::RootNamedBy::kDeviceVariable:
            how = "named by SKYBRIDGE_DEVICE";
            break;
        case device::RootNamedBy::kStateHome:
            how = "$XDG_STATE_HOME/skybridge/device, as SKYBRIDGE_DEVICE is not set";
            break;
        case device::RootNamedBy::kHome:
            break;
    }
    return "Device folder: " + folder.string() + " (" + how + ")\n";
}

// A usage error for a first word that is no subcommand of the command
// becomes one that names it and suggests the closest.
static void SuggestSubcommand(const Command& command, const Args& rest, std::string* error)
{
    if (rest.empty() || command.subcommands.empty() || error->find(": unknown ") != std::string::npos)
        return;
    const std::vector<std::string>& known = command.subcommands;
    if (std::find(known.begin(), known.end(), rest[0]) != known.end())
        return;
    UnknownWordError(command.name, "subcommand", rest[0], known, CommandUsage(command.name), error);
}

static int UnknownCommand(const std::string& name, std::string* error)
{
    *error = std::string(kToolName) + ": unknown " + UnknownWordText("command", name, CommandNames()) + " (" +
             kToolName + " help lists the commands)";
    return kExitUsage;
}

int HelpCommand(const Args& args, CommandIo& io, std::string* error)
{
    if (args.empty()) {
        io.out << ToolHelp() << DeviceFolderText();
        return kExitOk;
    }
    if (args.size() != 1)
        return UsageError(CommandUsage("help"), error);
    const Command* command = FindCommand(args[0]);
    if (!command)
        return UnknownCommand(args[0], error);
    io.out << CommandHelp(*command);
    return kExitOk;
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
    const std::string& name = args[0] == "--help" || args[0] == "-h" ? std::string("help") : args[0];
    Args rest(args.begin() + 1, args.end());
    CommandIo io{in, out, err};
    std::string error;
    const Command* command = FindCommand(name);
    int code = kExitOk;
    if (!command) {
        code = UnknownCommand(name, &error);
    } else if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        code = HelpCommand({name}, io, &error);
    } else {
        if (command->needsDevice)
            code = PrepareDevice(name, rest, &error);
        if (code == kExitOk)
            code = command->handler(rest, io, &error);
        if (code == kExitUsage)
            SuggestSubcommand(*command, rest, &error);
    }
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
