"""wininet.dll's synchronous HTTP, to loopback addresses only: a host's port
goes where the device's routes send it ("HOST:PORT" -> "ADDRESS:PORT"),
else to the host itself when it is a loopback address. The request goes out
at HttpSendRequestW, as WinInet's does; failures report WinInet's codes."""

import http.client
import ipaddress
import socket

from ce_api import ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, FAIL_FALSE, FAIL_NULL, WININET

INTERNET_SERVICE_HTTP = 3
INTERNET_DEFAULT_HTTP_PORT = 80
INTERNET_FLAG_RELOAD = 0x80000000
HTTP_QUERY_STATUS_CODE = 19
HTTP_QUERY_FLAG_NUMBER = 0x20000000
ERROR_INTERNET_TIMEOUT = 12002
ERROR_INTERNET_NAME_NOT_RESOLVED = 12007
ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019
ERROR_INTERNET_CANNOT_CONNECT = 12029
ERROR_INTERNET_CONNECTION_ABORTED = 12030
ERROR_INTERNET_CONNECTION_RESET = 12031
ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152
SOCKET_TIMEOUT_SECONDS = 30


class Internet:
    """What InternetOpenW gives: the root of the handles below it."""

    def __init__(self, user_agent):
        self.user_agent = user_agent


class Connection:
    def __init__(self, internet, host, port):
        self.internet = internet
        self.host = host
        self.port = port


class Request:
    def __init__(self, connection, verb, path, flags):
        self.connection = connection
        self.verb = verb
        self.path = path
        self.flags = flags
        self.client = None
        self.response = None

    def close(self):
        if self.client is not None:
            self.client.close()
            self.client = None


def destination(p, host, port):
    """Where a host's port goes: (address, port), or None when it cannot be resolved here."""
    route = p.device.settings()["routes"].get("%s:%d" % (host.lower(), port))
    if route:
        address, _, routed_port = route.rpartition(":")
        return address, int(routed_port)
    try:
        if ipaddress.ip_address(host).is_loopback:
            return host, port
    except ValueError:
        pass
    return None


@WININET.serves("InternetOpenW", "siiii", FAIL_NULL)
def InternetOpenW(p, user_agent, access_type, proxy, bypass, flags):
    return p.new_handle(Internet(p.wide_string(user_agent) or ""))


@WININET.serves("InternetConnectW", "isissiii", FAIL_NULL)
def InternetConnectW(p, internet_handle, server, port, user, password, service, flags, context):
    internet = p.handle(internet_handle, Internet)
    if internet is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if service != INTERNET_SERVICE_HTTP:
        p.stop("InternetConnectW for service %d is not served (HTTP only)" % service)
    host = p.wide_string(server)
    if not host:
        return p.fail(ERROR_INVALID_PARAMETER)
    return p.new_handle(Connection(internet, host, port or INTERNET_DEFAULT_HTTP_PORT))


@WININET.serves("HttpOpenRequestW", "isssssii", FAIL_NULL)
def HttpOpenRequestW(p, connection_handle, verb, path, version, referrer, accept_types, flags, context):
    connection = p.handle(connection_handle, Connection)
    if connection is None:
        return p.fail(ERROR_INVALID_HANDLE)
    return p.new_handle(Request(connection, p.wide_string(verb) or "GET", p.wide_string(path) or "/", flags))


@WININET.serves("HttpSendRequestW", "isiii", FAIL_FALSE)
def HttpSendRequestW(p, request_handle, headers, headers_length, optional, optional_length):
    request = p.handle(request_handle, Request)
    if request is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if headers or optional:
        p.stop("HttpSendRequestW with headers or a body is not served")
    connection = request.connection
    target = destination(p, connection.host, connection.port)
    if target is None:
        return p.fail(ERROR_INTERNET_NAME_NOT_RESOLVED)
    request.close()
    client = http.client.HTTPConnection(target[0], target[1], timeout=SOCKET_TIMEOUT_SECONDS)
    try:
        client.connect()
    except socket.timeout:
        client.close()
        return p.fail(ERROR_INTERNET_TIMEOUT)
    except OSError:
        client.close()
        return p.fail(ERROR_INTERNET_CANNOT_CONNECT)
    host = connection.host if connection.port == INTERNET_DEFAULT_HTTP_PORT else "%s:%d" % (
        connection.host, connection.port)
    try:
        client.putrequest(request.verb, request.path, skip_host=True, skip_accept_encoding=True)
        client.putheader("Accept", "*/*")
        client.putheader("User-Agent", connection.internet.user_agent)
        client.putheader("Host", host)
        if request.flags & INTERNET_FLAG_RELOAD:
            client.putheader("Pragma", "no-cache")
        client.endheaders()
        request.response = client.getresponse()
    except socket.timeout:
        client.close()
        return p.fail(ERROR_INTERNET_TIMEOUT)
    except ConnectionResetError:
        client.close()
        return p.fail(ERROR_INTERNET_CONNECTION_RESET)
    except (http.client.HTTPException, OSError):
        client.close()
        return p.fail(ERROR_HTTP_INVALID_SERVER_RESPONSE)
    request.client = client
    return 1


@WININET.serves("HttpQueryInfoW", "iiiii", FAIL_FALSE)
def HttpQueryInfoW(p, request_handle, level, buffer, length_address, index_address):
    request = p.handle(request_handle, Request)
    if request is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if level & 0xFFFF != HTTP_QUERY_STATUS_CODE:
        p.stop("HttpQueryInfoW for information %d is not served (the status code only)" % (level & 0xFFFF))
    if request.response is None:
        return p.fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE)
    room = p.read_u32(length_address)
    if level & HTTP_QUERY_FLAG_NUMBER:
        if room < 4:
            p.write_u32(length_address, 4)
            return p.fail(122)
        p.write_u32(buffer, request.response.status)
        p.write_u32(length_address, 4)
        return 1
    text = str(request.response.status)
    if room < 2 * (len(text) + 1):
        p.write_u32(length_address, 2 * (len(text) + 1))
        return p.fail(122)
    p.write_wide(buffer, text)
    p.write_u32(length_address, 2 * len(text))
    return 1


@WININET.serves("InternetReadFile", "iiii", FAIL_FALSE)
def InternetReadFile(p, request_handle, buffer, size, read_address):
    request = p.handle(request_handle, Request)
    if request is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if request.response is None:
        return p.fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE)
    try:
        data = request.response.read(size)
    except http.client.IncompleteRead as cut:
        p.write_bytes(buffer, cut.partial)
        p.write_u32(read_address, len(cut.partial))
        return p.fail(ERROR_INTERNET_CONNECTION_ABORTED)
    except ConnectionResetError:
        return p.fail(ERROR_INTERNET_CONNECTION_RESET)
    except socket.timeout:
        return p.fail(ERROR_INTERNET_TIMEOUT)
    except OSError:
        return p.fail(ERROR_INTERNET_CONNECTION_ABORTED)
    p.write_bytes(buffer, data)
    p.write_u32(read_address, len(data))
    return 1


@WININET.serves("InternetCloseHandle", "i", FAIL_FALSE)
def InternetCloseHandle(p, handle):
    thing = p.handles.get(handle)
    if not isinstance(thing, (Internet, Connection, Request)):
        return p.fail(ERROR_INVALID_HANDLE)
    if isinstance(thing, Request):
        thing.close()
    del p.handles[handle]
    return 1
