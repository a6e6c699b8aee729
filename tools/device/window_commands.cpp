// window: the device's top-level windows, which the program looks up (S2P is
// known by one).
#include <iostream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"

namespace device_tool {

static const std::string kWindowUsage = CommandUsage("window");

int WindowCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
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

}  // namespace device_tool
