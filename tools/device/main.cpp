// skybridge-device: looks at the emulated device ($SKYBRIDGE_DEVICE) and
// changes it; the commands themselves live in the tool library.
#include <iostream>

#include "tools/device/commands.h"

int main(int argc, char** argv)
{
    device_tool::Args args(argv + 1, argv + argc);
    return device_tool::RunDeviceTool(args, std::cin, std::cout, std::cerr);
}
