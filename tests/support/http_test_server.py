#!/usr/bin/env python3
"""A small HTTP server on loopback for the network tests: serves one chosen
response (status, body, optionally cut or reset mid-body) to every request
and records what each request carried.

Run as a program (the unit tests do): it prints its port on the first line
of standard output and serves until it is terminated. Imported (the
end-to-end tests do): TestHttpServer runs it on a thread.
"""

import argparse
import http.server
import socket
import struct
import sys
import threading
import time


class Response:
    """What the server answers: status, body, and how the body ends."""

    def __init__(self, status=200, body=b"", cut_after=None, reset=False):
        self.status = status
        self.body = body
        self.cut_after = cut_after  # send only this many body bytes, then close
        self.reset = reset          # end a cut body with a TCP reset, not a close


class RecordedRequest:
    def __init__(self, method, path, version, headers, body):
        self.method = method
        self.path = path
        self.version = version
        self.headers = headers  # (name, value) pairs in the order received
        self.body = body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.server.record(RecordedRequest(self.command, self.path, self.request_version,
                                           list(self.headers.items()), body))
        response = self.server.response
        self.close_connection = True
        self.send_response(response.status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(response.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if response.cut_after is None:
            self.wfile.write(response.body)
            return
        self.wfile.write(response.body[:response.cut_after])
        self.wfile.flush()
        if response.reset:
            time.sleep(0.2)  # let the client take the bytes before the reset discards them
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    do_GET = _serve
    do_POST = _serve
    do_HEAD = _serve


class _Server(http.server.HTTPServer):
    def __init__(self, address, response, on_request):
        super().__init__(address, _Handler)
        self.response = response
        self.on_request = on_request

    def record(self, request):
        self.on_request(request)

    def handle_error(self, request, client_address):
        pass  # a reset connection is part of the test


class TestHttpServer:
    """The server on a thread, for tests in Python. Change .response at will."""

    def __init__(self, response=None, on_request=None):
        """on_request, when given, is called with each request before it is answered."""
        self.response = response or Response()
        self.requests = []
        self._on_request = on_request
        self._server = None
        self._thread = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._server.server_address[1]

    def start(self):
        self._server = _Server(("127.0.0.1", 0), self.response, self._record)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def _record(self, request):
        self.requests.append(request)
        if self._on_request:
            self._on_request(request)

    def set_response(self, response):
        self.response = response
        self._server.response = response

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


def _write_record(out, request):
    out.write("REQUEST %s %s %s\n" % (request.method, request.path, request.version))
    for name, value in request.headers:
        out.write("HEADER %s: %s\n" % (name, value))
    out.write("BODY %d\n" % len(request.body))
    out.write("END\n")
    out.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body-file", help="file whose bytes are the body (default: empty)")
    parser.add_argument("--cut-after", type=int, help="send only this many body bytes, then close")
    parser.add_argument("--reset", action="store_true", help="end the cut body with a TCP reset")
    parser.add_argument("--record", help="append each request to this file")
    args = parser.parse_args()

    body = b""
    if args.body_file:
        with open(args.body_file, "rb") as f:
            body = f.read()
    response = Response(args.status, body, args.cut_after, args.reset)
    record = open(args.record, "a", encoding="utf-8") if args.record else None

    def on_request(request):
        if record:
            _write_record(record, request)

    server = _Server(("127.0.0.1", 0), response, on_request)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
