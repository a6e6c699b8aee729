// The emulated device's WinInet, over libcurl. Opening the root, the
// connection and the request only builds objects; the send makes the one
// plain-HTTP GET and holds the response body in memory, and the reads hand
// it out. curl's failures become the WinInet codes, at the step where
// WinInet reports them. A route of the device sends a host's port 80 elsewhere.
// libcurl, and the many libraries it pulls in, is loaded by the first root
// opened: only a start that downloads maps it, never the idle resident instance.
#include "platform/linux/http.h"

#include <curl/curl.h>  // the types and constants; the functions come through dlsym
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/platform.h"

namespace {

const uint16_t kDefaultHttpPort = 80;
const long kTransferTimeoutMs = 30000;  // connect and whole transfer
const size_t kBodyLimit = 1024 * 1024;  // the program reads 10 KiB; more is never needed

enum class Kind { kRoot, kConnection, kRequest };

struct InternetObject {
    explicit InternetObject(Kind k) : kind(k) {}
    virtual ~InternetObject() = default;
    Kind kind;
};

struct Root : InternetObject {
    Root() : InternetObject(Kind::kRoot) {}
    std::string agent;
};

struct Connection : InternetObject {
    Connection() : InternetObject(Kind::kConnection) {}
    std::string agent;  // the root's, so that the root may close first
    std::string host;   // as the program named it
    uint16_t port = kDefaultHttpPort;
    std::string user;
    std::string password;
};

struct Request : InternetObject {
    Request() : InternetObject(Kind::kRequest) {}
    Connection server;  // a copy: the connection may close first
    std::string verb;
    std::string path;
    uint32_t flags = 0;  // reload / no cache write: curl keeps no cache, so both always hold
    bool sent = false;
    long status = 0;
    std::string body;
    size_t readOffset = 0;
    uint32_t bodyError = 0;  // reported by the read after the last byte received; 0 when the body is whole
    bool bodyLimitHit = false;
};

// Live handles, so that a stale or foreign handle is refused, not followed.
std::mutex gHandlesLock;
std::set<InternetObject*> gHandles;

PlatHandle Register(InternetObject* object)
{
    std::lock_guard<std::mutex> lock(gHandlesLock);
    gHandles.insert(object);
    return object;
}

// The live object behind handle when it is of kind; else sets the last error.
template <typename T>
T* Lookup(PlatHandle handle, Kind kind)
{
    InternetObject* object = static_cast<InternetObject*>(handle);
    {
        std::lock_guard<std::mutex> lock(gHandlesLock);
        if (handle == nullptr || gHandles.count(object) == 0) {
            backend::SetLastError(backend::kErrorInvalidHandle);
            return nullptr;
        }
    }
    if (object->kind != kind) {
        backend::SetLastError(http::kErrorIncorrectHandleType);
        return nullptr;
    }
    return static_cast<T*>(object);
}

std::string Utf8(const Unit* text) { return text ? device::ToUtf8(std::u16string(text)) : std::string(); }

bool SameHostName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The device's route for host's port, as ADDRESS:PORT; empty when there is none.
std::string RouteFor(const std::string& host, uint16_t port)
{
    if (port != kDefaultHttpPort)
        return {};
    for (const device::Route& route : device::Routes())
        if (SameHostName(route.host, host))
            return route.address;
    return {};
}

// A name curl can take as the host part of a URL as it stands. Anything else
// (a ":8080" kept in the host text, blanks, an empty name) is no host name:
// it cannot resolve, and reaches a server only through a route.
bool IsPlainHostName(const std::string& host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* context)
{
    Request* request = static_cast<Request*>(context);
    size_t bytes = size * count;
    size_t room = kBodyLimit - request->body.size();
    if (bytes > room) {
        request->body.append(data, room);
        request->bodyLimitHit = true;
        return 0;  // stops the transfer
    }
    request->body.append(data, bytes);
    return bytes;
}

// The libcurl functions this file calls, looked up once in the loaded library.
struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* curl);
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
    void (*easyCleanup)(CURL* curl);
    curl_slist* (*slistAppend)(curl_slist* list, const char* text);
    void (*slistFreeAll)(curl_slist* list);
};

const char kCurlSoname[] = "libcurl.so.4";

template <typename Function>
bool LookUp(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// Loads libcurl on first use and keeps it for the life of the process
// (libcurl and its TLS libraries are not made to be unloaded). Null, with the
// error LoadLibrary gives, when the library or one of its functions is missing,
// and with WinInet's internal error when the library cannot start.
const CurlLibrary* Curl()
{
    static std::once_flag once;
    static CurlLibrary curl;
    static uint32_t loadError = 0;
    std::call_once(once, [] {
        void* library = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            loadError = http::kErrorModuleNotFound;
            return;
        }
        bool found = LookUp(library, "curl_global_init", &curl.globalInit) &&
                     LookUp(library, "curl_easy_init", &curl.easyInit) &&
                     LookUp(library, "curl_easy_setopt", &curl.easySetopt) &&
                     LookUp(library, "curl_easy_perform", &curl.easyPerform) &&
                     LookUp(library, "curl_easy_getinfo", &curl.easyGetinfo) &&
                     LookUp(library, "curl_easy_cleanup", &curl.easyCleanup) &&
                     LookUp(library, "curl_slist_append", &curl.slistAppend) &&
                     LookUp(library, "curl_slist_free_all", &curl.slistFreeAll);
        if (!found) {
            dlclose(library);
            loadError = http::kErrorProcedureNotFound;
            return;
        }
        if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            loadError = http::kErrorInternal;
    });
    if (loadError != 0) {
        backend::SetLastError(loadError);
        return nullptr;
    }
    return &curl;
}

uint32_t InternetErrorFor(CURLcode result, long osErrno)
{
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return http::kErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return http::kErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return http::kErrorTimeout;
        case CURLE_URL_MALFORMAT:
            return http::kErrorInvalidUrl;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return http::kErrorInvalidServerResponse;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return osErrno == ECONNRESET ? http::kErrorConnectionReset : http::kErrorConnectionAborted;
        default:
            return http::kErrorInternal;
    }
}

// Makes the request's one exchange with the server. False, with the last
// error set, when no response arrived; a body cut after the response began
// still succeeds here, and its reads report the cut.
bool Perform(Request* request)
{
    const CurlLibrary* curlLibrary = Curl();
    if (curlLibrary == nullptr)
        return false;
    const CurlLibrary& lib = *curlLibrary;
    const Connection& server = request->server;
    std::string route = RouteFor(server.host, server.port);
    std::string url;
    curl_slist* headers = lib.slistAppend(nullptr, "Accept:");  // no headers beyond what HTTP needs
    std::string connectTo;
    curl_slist* connectToList = nullptr;
    if (IsPlainHostName(server.host)) {
        url = "http://" + server.host;
        if (server.port != kDefaultHttpPort)
            url += ":" + std::to_string(server.port);
        if (!route.empty()) {
            connectTo = server.host + ":" + std::to_string(server.port) + ":" + route;
            connectToList = lib.slistAppend(nullptr, connectTo.c_str());
        }
    } else if (!route.empty()) {
        // The host text is not a URL host: aim the URL at the route and name the host as the program did.
        url = "http://" + route;
        headers = lib.slistAppend(headers, ("Host: " + server.host).c_str());
    } else {
        lib.slistFreeAll(headers);
        backend::SetLastError(http::kErrorNameNotResolved);
        return false;
    }
    url += request->path;

    CURL* curl = lib.easyInit();
    if (curl == nullptr) {
        lib.slistFreeAll(connectToList);
        lib.slistFreeAll(headers);
        backend::SetLastError(backend::kErrorNotEnoughMemory);
        return false;
    }
    lib.easySetopt(curl, CURLOPT_URL, url.c_str());
    lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    lib.easySetopt(curl, CURLOPT_PATH_AS_IS, 1L);
    lib.easySetopt(curl, CURLOPT_PROXY, "");  // the device has no proxy configured
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // one GET: a redirect is the response
    lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    lib.easySetopt(curl, CURLOPT_USERAGENT, server.agent.c_str());
    lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    if (connectToList != nullptr)
        lib.easySetopt(curl, CURLOPT_CONNECT_TO, connectToList);
    if (request->verb == "GET")
        lib.easySetopt(curl, CURLOPT_HTTPGET, 1L);
    else
        lib.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
    if (!server.user.empty()) {
        lib.easySetopt(curl, CURLOPT_USERNAME, server.user.c_str());
        lib.easySetopt(curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBody);
    lib.easySetopt(curl, CURLOPT_WRITEDATA, request);

    CURLcode result = lib.easyPerform(curl);
    long status = 0;
    long osErrno = 0;
    lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib.easyGetinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    lib.easyCleanup(curl);
    lib.slistFreeAll(connectToList);
    lib.slistFreeAll(headers);

    if (result != CURLE_OK && status == 0) {
        backend::SetLastError(InternetErrorFor(result, osErrno));
        return false;
    }
    request->sent = true;
    request->status = status;
    if (request->bodyLimitHit)
        request->bodyError = http::kErrorConnectionAborted;
    else if (result != CURLE_OK)
        request->bodyError = InternetErrorFor(result, osErrno);
    return true;
}

}  // namespace

namespace http {

size_t OpenHandleCount()
{
    std::lock_guard<std::mutex> lock(gHandlesLock);
    return gHandles.size();
}

}  // namespace http

PlatHandle PlatInternetOpen(const Unit* agent)
{
    if (faults::Hit("InternetOpen", agent))
        return nullptr;
    if (Curl() == nullptr)
        return nullptr;  // as InternetOpen fails when WinInet cannot start
    Root* root = new Root;
    root->agent = Utf8(agent);
    return Register(root);
}

PlatHandle PlatInternetConnect(PlatHandle rootHandle, const Unit* host, uint16_t port, const Unit* user,
                               const Unit* password)
{
    if (faults::Hit("InternetConnect", host))
        return nullptr;
    Root* root = Lookup<Root>(rootHandle, Kind::kRoot);
    if (root == nullptr)
        return nullptr;
    if (host == nullptr) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return nullptr;
    }
    Connection* connection = new Connection;
    connection->agent = root->agent;
    connection->host = Utf8(host);
    connection->port = port == 0 ? kDefaultHttpPort : port;
    connection->user = Utf8(user);
    connection->password = Utf8(password);
    return Register(connection);
}

PlatHandle PlatHttpOpenRequest(PlatHandle connectionHandle, const Unit* verb, const Unit* path, uint32_t flags)
{
    if (faults::Hit("HttpOpenRequest", path))
        return nullptr;
    Connection* connection = Lookup<Connection>(connectionHandle, Kind::kConnection);
    if (connection == nullptr)
        return nullptr;
    Request* request = new Request;
    request->server = *connection;
    request->verb = verb ? Utf8(verb) : "GET";
    request->path = path ? Utf8(path) : "/";
    if (request->path.empty() || request->path[0] != '/')
        request->path.insert(0, "/");
    request->flags = flags;
    return Register(request);
}

bool PlatHttpSendRequest(PlatHandle requestHandle)
{
    if (faults::Hit("HttpSendRequest"))
        return false;
    Request* request = Lookup<Request>(requestHandle, Kind::kRequest);
    if (request == nullptr)
        return false;
    if (request->sent) {
        backend::SetLastError(http::kErrorIncorrectHandleState);
        return false;
    }
    return Perform(request);
}

bool PlatHttpStatusCode(PlatHandle requestHandle, uint32_t* status)
{
    if (faults::Hit("HttpStatusCode"))
        return false;
    Request* request = Lookup<Request>(requestHandle, Kind::kRequest);
    if (request == nullptr)
        return false;
    if (!request->sent) {
        backend::SetLastError(http::kErrorIncorrectHandleState);
        return false;
    }
    *status = static_cast<uint32_t>(request->status);
    return true;
}

bool PlatInternetReadFile(PlatHandle requestHandle, void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    if (faults::Hit("InternetReadFile"))
        return false;
    Request* request = Lookup<Request>(requestHandle, Kind::kRequest);
    if (request == nullptr)
        return false;
    if (bytesRead == nullptr || (buffer == nullptr && bytes > 0)) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return false;
    }
    if (!request->sent) {
        backend::SetLastError(http::kErrorIncorrectHandleState);
        return false;
    }
    size_t count = std::min<size_t>(bytes, request->body.size() - request->readOffset);
    if (count == 0 && bytes > 0 && request->bodyError != 0) {
        *bytesRead = 0;
        backend::SetLastError(request->bodyError);
        return false;
    }
    if (count > 0)
        std::memcpy(buffer, request->body.data() + request->readOffset, count);
    request->readOffset += count;
    *bytesRead = static_cast<uint32_t>(count);
    return true;
}

void PlatInternetCloseHandle(PlatHandle handle)
{
    faults::Hit("InternetCloseHandle");  // a failing close still frees the handle: nothing may leak
    InternetObject* object = static_cast<InternetObject*>(handle);
    {
        std::lock_guard<std::mutex> lock(gHandlesLock);
        if (handle == nullptr || gHandles.erase(object) == 0) {
            backend::SetLastError(backend::kErrorInvalidHandle);
            return;
        }
    }
    delete object;
}
