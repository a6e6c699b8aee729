#include "net/connection.h"
void FillConnectionRequest(ConnectionRequest*, uint32_t) {}
PlatHandle EstablishDataConnection(int32_t) { return 0; }
void ReleaseDataConnection(PlatHandle) {}
