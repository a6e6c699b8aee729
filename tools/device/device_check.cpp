// What happens before a command touches the device: the device folder and
// its stores are checked, so that a command fails with the reason instead of
// printing empty results, and a pending request whose waker is gone is taken
// up again, as at every start on the device.
#include "platform/linux/device.h"
#include "tools/device/commands.h"

namespace device_tool {

int PrepareDevice(const std::string& command, const Args& args, std::string* error)
{
    std::string problem = device::DeviceProblem();
    if (!problem.empty())
        return Failure(problem, error);
    // The commands that fire or remove the request would only race a new waker.
    bool takesRequest = command == "runat" && args.size() == 1 && (args[0] == "fire" || args[0] == "clear");
    if (!takesRequest)
        device::ResumeRunAt();
    return kExitOk;
}

}  // namespace device_tool
