#include "net/http_download.h"
bool HttpGetToBuffer(const Unit*, const Unit*, const Unit*, const Unit*, uint8_t*, uint32_t*) { return false; }
