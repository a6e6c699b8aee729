// Command line dispatch of skybridge-device and the small helpers that every
// command group shares.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/device/commands.h"

namespace device_tool {

static const char kToolName[] = "skybridge-device";
static const char kUsageText[] =
    "usage: skybridge-device COMMAND ...\n"
    "  reg import FILE|-            apply a .reg file (- reads standard input)\n"
    "  reg export [KEY]             print the hive or KEY in .reg form\n"
    "  log                          print the program's event log\n"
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
    "  weather set [--city ID] [--ansi] TAG=VALUE ... | weather show\n"
    "  lockscreen                   print what the lock screen shows\n"
    "  reset                        stop everything running on the device and empty it\n";

int UsageError(const std::string& usage, std::string* error)
{
    *error = std::string("usage: ") + kToolName + " " + usage;
    return kExitUsage;
}

int Failure(const std::string& message, std::string* error)
{
    *error = message;
    return kExitFailed;
}

bool ReadHostFile(const std::string& hostPath, std::string* bytes)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(hostPath, ignored))
        return false;
    std::ifstream file(hostPath, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return false;
    *bytes = content.str();
    return true;
}

bool WriteHostFile(const std::string& hostPath, const std::string& bytes)
{
    std::ofstream file(hostPath, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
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
        out << kUsageText;
        return kExitOk;
    }
    Args rest(args.begin() + 1, args.end());
    std::string error;
    static const char* const kDeviceCommands[] = {"reg",  "log",    "lockscreen", "runat", "clock",  "tz",
                                                  "boot", "window", "acp",        "net",   "weather"};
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
    else if (command == "weather")
        code = WeatherCommand(rest, out, &error);
    else {
        code = kExitUsage;
        error = std::string(kToolName) + ": unknown command \"" + command + "\" (try " + kToolName + " help)";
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
