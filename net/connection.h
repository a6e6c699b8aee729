// The data connection: brought up through the Connection Manager before a
// download when AutoConnect is on, and given back afterwards.
#ifndef SKYBRIDGE_NET_CONNECTION_H
#define SKYBRIDGE_NET_CONNECTION_H

#include "platform/platform.h"

// The Connection Manager's request record: 64 bytes of 32-bit little-endian
// words and one GUID, the same on every build.
struct ConnectionRequest {
    uint32_t size;                  // 64
    uint32_t validParameters;       // 1: only the destination network is given
    uint32_t flags;                 // 0
    uint32_t priority;              // 0x200, high-priority background
    uint32_t exclusive;             // ExclusiveConnect, 0 or 1
    uint32_t disabled;              // 0
    uint8_t destination[16];        // Internet destination network GUID, platform layout
    uint32_t notifyWindow;          // 0
    uint32_t notifyMessage;         // 0
    uint32_t notifyParameter;       // 0
    uint32_t maxCost;               // 0
    uint32_t minReceiveBandwidth;   // 0
    uint32_t maxConnectionLatency;  // 0
};

void FillConnectionRequest(ConnectionRequest* request, uint32_t exclusive);

// Returns the handle the Connection Manager left (0 if none), connected or not.
PlatHandle EstablishDataConnection(int32_t timeoutSeconds);
void ReleaseDataConnection(PlatHandle handle);

#endif
