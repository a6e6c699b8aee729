// The emulated device's Connection Manager: a synchronous establish reports
// the device's connection status and hands out a handle; each establish and
// each release is recorded in the device's connection events for tests.
#include <atomic>
#include <cstring>
#include <string>

#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/platform.h"

namespace {

const uint32_t kRequestSize = 64;
const size_t kExclusiveOffset = 16;                                        // fifth 32-bit word
const size_t kDestinationOffset = 24;                                      // the GUID after six words
const int32_t kResultOk = 0;                                               // S_OK
const int32_t kResultInvalidArgument = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG
const int32_t kResultFailed = static_cast<int32_t>(0x80004005u);           // E_FAIL

// The Internet destination network {436EF144-B4FB-4863-A041-8F905A62C572}, as its bytes lie in memory.
const uint8_t kInternetDestination[16] = {
    0x44, 0xF1, 0x6E, 0x43, 0xFB, 0xB4, 0x63, 0x48, 0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72,
};

uint32_t WordAt(const uint8_t* bytes, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof(word));
    return word;
}

// Handles are numbers, unique within the process, never 0.
std::atomic<uintptr_t> gNextHandle{1};

}  // namespace

int32_t PlatConnectionEstablish(const void* request, PlatHandle* handle, uint32_t timeoutMs, uint32_t* status)
{
    if (faults::Hit("ConnectionEstablish"))
        return kResultFailed;
    const uint8_t* bytes = static_cast<const uint8_t*>(request);
    if (bytes == nullptr || handle == nullptr || status == nullptr || WordAt(bytes, 0) != kRequestSize ||
        std::memcmp(bytes + kDestinationOffset, kInternetDestination, sizeof(kInternetDestination)) != 0)
        return kResultInvalidArgument;

    uintptr_t id = gNextHandle++;
    *handle = reinterpret_cast<PlatHandle>(id);
    *status = device::ConnectionStatus();
    device::RecordConnectionEvent("establish " + std::to_string(id) + " status " + std::to_string(*status) +
                                  " timeout " + std::to_string(timeoutMs) + " exclusive " +
                                  std::to_string(WordAt(bytes, kExclusiveOffset)));
    return kResultOk;
}

void PlatConnectionRelease(PlatHandle handle)
{
    if (faults::Hit("ConnectionRelease"))
        return;
    device::RecordConnectionEvent("release " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
}
