// One synchronous HTTP GET through WinInet, imported by name from wininet.dll
// as on the phone. The core makes the calls in its own order and logs them.
#include <windows.h>
#include <wininet.h>

#include "platform/platform.h"

namespace {

HINTERNET AsInternet(PlatHandle handle) { return static_cast<HINTERNET>(handle); }

}  // namespace

PlatHandle PlatInternetOpen(const Unit* agent) { return InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, 0, 0, 0); }

PlatHandle PlatInternetConnect(PlatHandle root, const Unit* host, uint16_t port, const Unit* user, const Unit* password)
{
    return InternetConnectW(AsInternet(root), host, port, user, password, INTERNET_SERVICE_HTTP, 0, 0);
}

PlatHandle PlatHttpOpenRequest(PlatHandle connection, const Unit* verb, const Unit* path, uint32_t flags)
{
    return HttpOpenRequestW(AsInternet(connection), verb, path, 0, 0, 0, flags, 0);
}

bool PlatHttpSendRequest(PlatHandle request) { return HttpSendRequestW(AsInternet(request), 0, 0, 0, 0) != FALSE; }

bool PlatHttpStatusCode(PlatHandle request, uint32_t* status)
{
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!HttpQueryInfoW(AsInternet(request), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, 0)) {
        return false;
    }
    *status = code;
    return true;
}

bool PlatInternetReadFile(PlatHandle request, void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    DWORD done = 0;
    BOOL ok = InternetReadFile(AsInternet(request), buffer, bytes, &done);
    *bytesRead = done;
    return ok != FALSE;
}

void PlatInternetCloseHandle(PlatHandle handle) { InternetCloseHandle(AsInternet(handle)); }
