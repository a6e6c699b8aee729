// The data connection: the Connection Manager's request record for the
// Internet destination network, its synchronous establish (logging whether
// the connection came up) and its release.
#include "net/connection.h"

#include <string.h>

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "settings/settings.h"

// The record must be 64 bytes on every build: a negative array size stops the compile.
typedef char ConnectionRequestIs64Bytes[sizeof(ConnectionRequest) == 64 ? 1 : -1];

namespace {

const uint32_t kRequestSize = 64;
const uint32_t kValidDestination = 1;  // only the destination network field is given
const uint32_t kPriorityHighBackground = 0x200;
const uint32_t kStatusConnected = 16;
const uint32_t kMillisecondsPerSecond = 1000;
const uint32_t kStatusLineCapacity = 64;

// {436EF144-B4FB-4863-A041-8F905A62C572}, the Internet destination network:
// the first three groups little-endian, the last eight bytes in order.
const uint8_t kInternetDestination[16] = {
    0x44, 0xF1, 0x6E, 0x43, 0xFB, 0xB4, 0x63, 0x48, 0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72,
};

}  // namespace

void FillConnectionRequest(ConnectionRequest* request, uint32_t exclusive)
{
    memset(request, 0, sizeof(*request));
    request->size = kRequestSize;
    request->validParameters = kValidDestination;
    request->priority = kPriorityHighBackground;
    request->exclusive = exclusive ? 1 : 0;
    memcpy(request->destination, kInternetDestination, sizeof(kInternetDestination));
}

PlatHandle EstablishDataConnection(int32_t timeoutSeconds)
{
    ConnectionRequest request;
    FillConnectionRequest(&request, gSettings.ExclusiveConnect);
    PlatHandle handle = 0;
    uint32_t status = 0;  // not connected, when the Connection Manager leaves none
    uint32_t timeoutMs = static_cast<uint32_t>(timeoutSeconds) * kMillisecondsPerSecond;
    PlatConnectionEstablish(&request, &handle, timeoutMs, &status);
    if (status == kStatusConnected) {
        LogMessage(kLogConnectionUp);
    } else {
        LogMessage(request.exclusive ? kLogExclusiveConnectionFailed : kLogConnectionFailed);
        Unit statusLine[kStatusLineCapacity];
        TextFormat(statusLine, kStatusLineCapacity, kLogConnectionStatusFormat, static_cast<int32_t>(status));
        LogMessage(statusLine);
    }
    return handle;
}

void ReleaseDataConnection(PlatHandle handle) { PlatConnectionRelease(handle); }
