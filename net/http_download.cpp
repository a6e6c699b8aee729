// One HTTP GET through the platform's WinInet calls into the caller's byte
// buffer: open, connect, open the request, send, read until the body ends or
// the buffer is full, and close the handles newest first. Every step is logged.
// Only a whole 2xx body that fits the buffer with its terminator counts.
#include "net/http_download.h"

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"

namespace {

const uint16_t kHttpPort = 80;
// INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE: always from the server, never into the cache
const uint32_t kRequestFlags = 0x84000000u;
const uint32_t kMessageCapacity = 128;

const Unit kAgent[] = SB_TEXT("VOLTANE");
const Unit kVerb[] = SB_TEXT("GET");

void LogFormatted(const Unit* format, uint32_t value)
{
    Unit message[kMessageCapacity];
    TextFormat(message, kMessageCapacity, format, value);
    LogMessage(message);
}

void LogTotal(uint32_t received)
{
    Unit message[kMessageCapacity];
    TextFormat(message, kMessageCapacity, kLogTotalFormat, static_cast<int32_t>(received));
    LogMessage(message);
}

bool IsSuccessStatus(uint32_t status) { return status >= 200 && status <= 299; }

enum ReadOutcome {
    kBodyComplete,    // the body ended inside the buffer
    kBodyReadFailed,  // a read failed (or the buffer has no room beside its terminator)
    kBodyTooLong      // the body goes on past the buffer
};

// Reads the body into buffer[0 .. capacity - 2]; *received counts what arrived.
// Once the buffer is full, one byte more is asked for to learn whether the body ended.
ReadOutcome ReadBody(PlatHandle request, uint8_t* buffer, uint32_t capacity, uint32_t* received, uint32_t* error)
{
    *received = 0;
    if (capacity < 2) {
        *error = PlatGetLastError();
        return kBodyReadFailed;
    }
    for (;;) {
        uint32_t bytesRead = 0;
        if (!PlatInternetReadFile(request, buffer + *received, capacity - *received - 1, &bytesRead)) {
            *error = PlatGetLastError();
            return kBodyReadFailed;
        }
        if (bytesRead == 0)
            return kBodyComplete;
        *received += bytesRead;
        if (capacity - *received <= 1)
            break;
    }
    uint8_t probe = 0;
    uint32_t probeRead = 0;
    if (!PlatInternetReadFile(request, &probe, 1, &probeRead)) {
        *error = PlatGetLastError();
        return kBodyReadFailed;
    }
    return probeRead == 0 ? kBodyComplete : kBodyTooLong;
}

// Everything after a successful send: the status check and the read loop.
bool ReceiveBody(PlatHandle request, uint8_t* buffer, uint32_t* inOutLength)
{
    uint32_t status = 0;
    if (!PlatHttpStatusCode(request, &status)) {
        uint32_t error = PlatGetLastError();
        LogError(kLogStatusUnknown, error);
        return false;
    }
    if (!IsSuccessStatus(status)) {
        LogFormatted(kLogStatusRejectedFormat, status);
        return false;
    }

    uint32_t capacity = *inOutLength;
    uint32_t received = 0;
    uint32_t error = 0;
    ReadOutcome outcome = ReadBody(request, buffer, capacity, &received, &error);
    if (outcome == kBodyComplete) {
        LogMessage(kLogDownloaded);
        LogTotal(received);
    } else if (outcome == kBodyReadFailed) {
        LogError(kLogDownloadReadFailed, error);
        LogTotal(received);
    } else {
        LogFormatted(kLogTooLongFormat, capacity - 1);
    }
    if (capacity > 0)
        buffer[received] = 0;
    *inOutLength = received;
    return outcome == kBodyComplete;
}

}  // namespace

bool HttpGetToBuffer(const Unit* host, const Unit* user, const Unit* password, const Unit* path, uint8_t* buffer,
                     uint32_t* inOutLength)
{
    PlatHandle root = PlatInternetOpen(kAgent);
    if (root == 0) {
        uint32_t error = PlatGetLastError();
        LogError(kLogWinInetOpenFailed, error);
        return false;
    }
    LogMessage(kLogWinInetOpened);

    PlatHandle connection = PlatInternetConnect(root, host, kHttpPort, user, password);
    if (connection == 0) {
        uint32_t error = PlatGetLastError();
        LogError(kLogServerConnectFailed, error);
        PlatInternetCloseHandle(root);
        return false;
    }
    LogMessage(host);
    LogMessage(kLogServerConnected);

    PlatHandle request = PlatHttpOpenRequest(connection, kVerb, path, kRequestFlags);
    if (request == 0) {
        uint32_t error = PlatGetLastError();
        LogError(kLogRequestOpenFailed, error);
        PlatInternetCloseHandle(connection);
        PlatInternetCloseHandle(root);
        return false;
    }
    LogMessage(path);
    LogMessage(kLogRequestReady);

    bool received = false;
    if (!PlatHttpSendRequest(request)) {
        uint32_t error = PlatGetLastError();
        LogError(kLogSendFailed, error);
    } else {
        LogMessage(kLogSent);
        received = ReceiveBody(request, buffer, inOutLength);
    }
    PlatInternetCloseHandle(request);
    PlatInternetCloseHandle(connection);
    PlatInternetCloseHandle(root);
    return received;
}
