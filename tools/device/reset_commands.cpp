// reset: every program of the device stopped and the device emptied.
#include "platform/linux/device.h"
#include "tools/device/commands.h"

namespace device_tool {

int ResetCommand(const Args& args, CommandIo&, std::string* error)
{
    if (!args.empty())
        return UsageError("reset", error);
    std::string problem;
    if (!device::ResetDevice(&problem))
        return Failure("reset: " + problem, error);
    return kExitOk;
}

}  // namespace device_tool
