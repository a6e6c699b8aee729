// The emulated device's WinInet: the WinInet error codes that its HTTP calls
// report, and a count of open handles for tests.
#ifndef SKYBRIDGE_PLATFORM_LINUX_HTTP_H
#define SKYBRIDGE_PLATFORM_LINUX_HTTP_H

#include <cstddef>
#include <cstdint>

namespace http {

// What LoadLibrary reports when the HTTP library cannot be loaded.
const uint32_t kErrorModuleNotFound = 126;     // ERROR_MOD_NOT_FOUND
const uint32_t kErrorProcedureNotFound = 127;  // ERROR_PROC_NOT_FOUND

// WinInet error codes the emulated calls report.
const uint32_t kErrorTimeout = 12002;                // ERROR_INTERNET_TIMEOUT
const uint32_t kErrorInternal = 12004;               // ERROR_INTERNET_INTERNAL_ERROR
const uint32_t kErrorInvalidUrl = 12005;             // ERROR_INTERNET_INVALID_URL
const uint32_t kErrorNameNotResolved = 12007;        // ERROR_INTERNET_NAME_NOT_RESOLVED
const uint32_t kErrorIncorrectHandleType = 12018;    // ERROR_INTERNET_INCORRECT_HANDLE_TYPE
const uint32_t kErrorIncorrectHandleState = 12019;   // ERROR_INTERNET_INCORRECT_HANDLE_STATE
const uint32_t kErrorCannotConnect = 12029;          // ERROR_INTERNET_CANNOT_CONNECT
const uint32_t kErrorConnectionAborted = 12030;      // ERROR_INTERNET_CONNECTION_ABORTED
const uint32_t kErrorConnectionReset = 12031;        // ERROR_INTERNET_CONNECTION_RESET
const uint32_t kErrorInvalidServerResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE

// Root, connection and request handles of this process not yet closed, so
// that tests can check that every path closes what it opened.
size_t OpenHandleCount();

}  // namespace http

#endif
