// window, acp, net and power: the device services that the program looks up or asks for.
#include <iostream>

#include "tools/device/commands.h"
#include "platform/linux/device.h"

namespace device_tool {

static const char kWindowUsage[] = "window add CLASS TITLE | window remove CLASS TITLE | window list";
static const char kAcpUsage[] = "acp | acp N";
static const char kNetUsage[] = "net route [HOST [ADDRESS:PORT|-]] | net status [N] | net events";

int WindowCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (args.size() == 1 && args[0] == "list") {
        for (const device::Window& window : device::Windows())
            out << window.className << "\t" << window.title << "\n";
        return kExitOk;
    }
    if (args.size() == 3 && args[0] == "add") {
        if (!device::AddWindow(device::Window{args[1], args[2]}))
            return StateRefused("window add", error);
        return kExitOk;
    }
    if (args.size() == 3 && args[0] == "remove") {
        if (!device::RemoveWindow(device::Window{args[1], args[2]}))
            return Failure("window remove: no window of class \"" + args[1] + "\" titled \"" + args[2] + "\"", error);
        return kExitOk;
    }
    return UsageError(kWindowUsage, error);
}

int AcpCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (args.empty()) {
        out << device::AnsiCodePage() << "\n";
        return kExitOk;
    }
    uint32_t codePage = 0;
    if (args.size() != 1)
        return UsageError(kAcpUsage, error);
    if (!ParseUnsigned(args[0], &codePage))
        return BadValueError("acp", args[0], "a code page number such as 1251", kAcpUsage, error);
    if (!device::IsConvertibleCodePage(codePage))
        return Failure("acp: code page " + args[0] + " cannot be converted", error);
    if (!device::SetAnsiCodePage(codePage))
        return StateRefused("acp", error);
    return kExitOk;
}

// ADDRESS:PORT with a non-empty address and a port from 1 to 65535.
static bool ValidRouteTarget(const std::string& target)
{
    size_t colon = target.rfind(':');
    uint32_t port = 0;
    return colon != std::string::npos && colon > 0 && ParseUnsigned(target.substr(colon + 1), &port) && port >= 1 &&
           port <= 65535;
}

static int RouteCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (args.empty()) {
        for (const device::Route& route : device::Routes())
            out << route.host << " " << route.address << "\n";
        return kExitOk;
    }
    if (args.size() != 2 || args[0].empty())
        return UsageError(kNetUsage, error);
    if (args[1] == "-") {
        if (!device::RemoveRoute(args[0]))
            return Failure("net route: no route for " + args[0], error);
        return kExitOk;
    }
    if (!ValidRouteTarget(args[1]))
        return BadValueError("net route", args[1], "ADDRESS:PORT with a port from 1 to 65535", kNetUsage, error);
    if (!device::SetRoute(device::Route{args[0], args[1]}))
        return StateRefused("net route", error);
    return kExitOk;
}

int NetCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (args.empty())
        return UsageError(kNetUsage, error);
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "route")
        return RouteCommand(rest, out, error);
    if (args[0] == "status") {
        if (rest.empty()) {
            out << device::ConnectionStatus() << "\n";
            return kExitOk;
        }
        uint32_t status = 0;
        if (rest.size() != 1)
            return UsageError(kNetUsage, error);
        if (!ParseUnsigned(rest[0], &status))
            return BadValueError("net status", rest[0], "a connection status such as 16 (connected) or 0", kNetUsage,
                                 error);
        if (!device::SetConnectionStatus(status))
            return StateRefused("net status", error);
        return kExitOk;
    }
    if (args[0] == "events" && rest.empty()) {
        for (const std::string& event : device::ConnectionEvents())
            out << event << "\n";
        return kExitOk;
    }
    return UsageError(kNetUsage, error);
}

int PowerCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (!args.empty())
        return UsageError("power", error);
    for (const std::string& event : device::PowerEvents())
        out << event << "\n";
    return kExitOk;
}

}  // namespace device_tool
