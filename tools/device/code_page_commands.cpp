// acp: the device's ANSI code page, by which the program reads single-byte
// cache files.
#include <iostream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"

namespace device_tool {

static const std::string kAcpUsage = CommandUsage("acp");

int AcpCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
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

}  // namespace device_tool
