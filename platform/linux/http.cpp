// Temporary stand-ins for the HTTP calls, so the tree links until they are written.
#include "platform/platform.h"

PlatHandle PlatInternetOpen(const Unit*) { return 0; }
PlatHandle PlatInternetConnect(PlatHandle, const Unit*, uint16_t, const Unit*, const Unit*) { return 0; }
PlatHandle PlatHttpOpenRequest(PlatHandle, const Unit*, const Unit*, uint32_t) { return 0; }
bool PlatHttpSendRequest(PlatHandle) { return false; }
bool PlatHttpStatusCode(PlatHandle, uint32_t*) { return false; }
bool PlatInternetReadFile(PlatHandle, void*, uint32_t, uint32_t*) { return false; }
void PlatInternetCloseHandle(PlatHandle) {}
