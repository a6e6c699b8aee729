// Test support: the loopback HTTP server of http_test_server.py, run as a
// child process for one test, with one chosen response and a record of the
// requests it received.
#ifndef SKYBRIDGE_TESTS_SUPPORT_HTTP_TEST_SERVER_H
#define SKYBRIDGE_TESTS_SUPPORT_HTTP_TEST_SERVER_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct TestHttpResponse {
    int status = 200;
    std::string body;
    int cutAfter = -1;   // >= 0: only this many body bytes, then the connection ends
    bool reset = false;  // the cut ends with a TCP reset instead of a close
};

struct RecordedHttpRequest {
    std::string method;
    std::string target;  // path with its query, as sent
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t bodyBytes = 0;

    const std::string* Header(const std::string& name) const;  // case-insensitive; nullptr when absent
};

class TestHttpServer {
public:
    TestHttpServer() = default;
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;
    ~TestHttpServer();

    // Starts the server on 127.0.0.1 with an ephemeral port; false when it did not come up.
    bool Start(const TestHttpResponse& response);
    void Stop();
    uint16_t Port() const { return port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    std::vector<RecordedHttpRequest> Requests() const;

private:
    pid_t child = -1;
    uint16_t port = 0;
    std::filesystem::path folder;  // body and record files
};

// A loopback port on which nothing listens (bound once, then closed).
uint16_t UnusedLoopbackPort();

// The event log line that LogError writes for text and code (timestamp cut off).
std::string ErrorLogLine(const std::string& text, uint32_t code);

#endif
