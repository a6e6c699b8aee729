// The failure seam of the Linux backend: a test makes a chosen platform call
// fail (once, or from the Nth call on) with the error code the device would
// give. Also set from the environment, SKYBRIDGE_FAULTS="Call:code:nth[:always],...",
// so that end-to-end tests can fail calls inside a running program.
#ifndef SKYBRIDGE_PLATFORM_LINUX_FAULTS_H
#define SKYBRIDGE_PLATFORM_LINUX_FAULTS_H

#include <cstdint>
#include <string>

namespace faults {

// call is the platform function's name without "Plat" ("RegWriteDword",
// "FileOpen", "WatchOpen", "HttpSendRequest", ...). The nth call from now
// (1 = the next) fails, and with always every call after it too.
void Inject(const std::string& call, uint32_t errorCode, uint32_t nth = 1, bool always = false);
void Clear();

// Reads SKYBRIDGE_FAULTS again, adding its faults (first use does it by itself).
void ReadEnvironment();

// Used by the backend at the top of each call: true when this call must fail;
// the last error is then already set to the injected code.
bool Hit(const char* call);

}  // namespace faults

#endif
