// net and power: the HTTP routes, connection status and Connection Manager
// activity the program meets, and the unattended-mode requests it makes.
#include <iostream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"

namespace device_tool {

static const std::string kNetUsage = CommandUsage("net");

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

int NetCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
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

int PowerCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    if (!args.empty())
        return UsageError("power", error);
    for (const std::string& event : device::PowerEvents())
        out << event << "\n";
    return kExitOk;
}

}  // namespace device_tool
