// The emulated device's power manager: each request for unattended mode is
// recorded in the device's power events with the asking process, so that
// tests and skybridge-device can see that a scheduled start kept the device
// awake for its pass and let it sleep again.
#include <unistd.h>

#include <string>

#include "platform/linux/device.h"
#include "platform/platform.h"

void PlatUnattendedMode(bool on)
{
    device::RecordPowerEvent(std::string("unattended ") + (on ? "on" : "off") + " pid " + std::to_string(getpid()));
}
