// One HTTP GET into a caller's byte buffer, every step logged.
#ifndef SKYBRIDGE_NET_HTTP_DOWNLOAD_H
#define SKYBRIDGE_NET_HTTP_DOWNLOAD_H

#include "platform/platform.h"

// inOutLength: the buffer's capacity on entry, the bytes received on the read outcomes.
bool HttpGetToBuffer(const Unit* host, const Unit* user, const Unit* password, const Unit* path, uint8_t* buffer,
                     uint32_t* inOutLength);

#endif
