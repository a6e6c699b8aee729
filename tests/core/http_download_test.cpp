// One HTTP GET into a buffer, against a loopback server: the logged steps and
// their order, what the server received, the body's size limits, error
// responses, cut and reset bodies, unreachable and unknown hosts, and a
// failure injected at each WinInet step.
#include <gtest/gtest.h>

#include "net/http_download.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/linux/http.h"
#include "tests/support/expected_texts.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_device.h"

namespace {

// Runs HttpGetToBuffer against a local server and compares the log, the returned length, the
// buffer and the requests that the server recorded. Serve starts the server and routes the test
// host to it; Get performs one download and checks for overruns and open handles each time. The
// length goes in as the capacity and comes out as the bytes kept, so a length still equal to the
// capacity means that the call failed before reading. Tests that loop remove the log file before
// each case, because they compare the whole log.
const char kHost[] = "weather.test";
const char kPath[] = "/cache/7.xml?city=7&u=c";
const uint32_t kCapacity = 10240;
// Differs from the terminating 0 and from the letters in the bodies, so a byte that was left alone
// can be told from one that was written.
const uint8_t kUntouched = 0xAB;

// The host and the path are logged as lines of their own. The test of unreachable servers relies
// on the host being at index 1 and the sent line being last.
const std::vector<std::string> kLinesUntilSent = {
    kWinInetOpened, kHost, kServerConnected, kPath, kRequestReady, kSent,
};

std::vector<std::string> LinesUntilSentThen(std::vector<std::string> tail)
{
    std::vector<std::string> lines = kLinesUntilSent;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

struct Download {
    bool ok = false;
    uint32_t length = 0;
    std::vector<uint8_t> buffer;
    // The length is clamped to the buffer, so a wrong length from the download shows up as a
    // failed comparison instead of a read past the end.
    std::string Body() const
    {
        return std::string(buffer.begin(), buffer.begin() + std::min<size_t>(length, buffer.size()));
    }
};

class HttpDownloadTest : public DeviceTest {
protected:
    void Serve(const TestHttpResponse& response)
    {
        ASSERT_TRUE(server.Start(response));
        // The client is given the host name and the route leads it to the loopback address, so the
        // Host header can be checked against the name.
        device::SetRoute({kHost, server.Address()});
    }

    Download Get(uint32_t capacity = kCapacity, const std::string& host = kHost)
    {
        Download download;
        // The extra byte is not counted in the length passed on. Even with capacity 0 the buffer
        // has one element, so buffer[0] can be read.
        download.buffer.assign(capacity + 1, kUntouched);  // one guard byte past the capacity
        download.length = capacity;
        download.ok = HttpGetToBuffer(U16(host).c_str(), SB_TEXT(""), SB_TEXT(""), U16(kPath).c_str(),
                                      download.buffer.data(), &download.length);
        EXPECT_EQ(download.buffer[capacity], kUntouched) << "written past the capacity";
        // Checked here, after successful and failed downloads alike, so each test also covers the
        // closing of handles on its own path.
        EXPECT_EQ(http::OpenHandleCount(), 0u) << "a WinInet handle was left open";
        return download;
    }

    TestHttpServer server;
};

TEST_F(HttpDownloadTest, SuccessLogsEveryStepInOrderAndSendsOnePlainGet)
{
    Serve({200, "<temp_c>-5</temp_c>"});
    Download download = Get();

    EXPECT_TRUE(download.ok);
    // The body has 8 + 2 + 9 = 19 characters, so the terminator checked below is at index 19.
    EXPECT_EQ(download.length, 19u);
    EXPECT_EQ(download.Body(), "<temp_c>-5</temp_c>");
    EXPECT_EQ(download.buffer[19], 0);
    EXPECT_EQ(LogLines(), LinesUntilSentThen({kDownloaded, Expected(kDownloadedBytesFormat, 19)}));

    std::vector<RecordedHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedHttpRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kPath);
    EXPECT_EQ(request.bodyBytes, 0u);
    ASSERT_NE(request.Header("User-Agent"), nullptr);
    EXPECT_EQ(*request.Header("User-Agent"), "VOLTANE");
    ASSERT_NE(request.Header("Host"), nullptr);
    EXPECT_EQ(*request.Header("Host"), kHost);
    // Host and User-Agent are the whole permitted set; a client that starts to add an Accept or
    // Cookie header fails here.
    for (const auto& header : request.headers)
        EXPECT_TRUE(header.first == "Host" || header.first == "User-Agent") << "extra header " << header.first;
}

TEST_F(HttpDownloadTest, OnlyABodyThatFitsBesideTheTerminatorSucceeds)
{
    struct Case {
        size_t bodyBytes;
        bool ok;
        std::vector<std::string> tail;
    };
    // One byte of the 10240 is kept for the terminator, so 10239 bytes fit and 10240 do not. The
    // too-long line names that limit and not the body's size, which is why the last two cases
    // expect the same text.
    const Case cases[] = {
        {0, true, {kDownloaded, Expected(kDownloadedBytesFormat, 0)}},
        {kCapacity - 1, true, {kDownloaded, Expected(kDownloadedBytesFormat, 10239)}},
        {kCapacity, false, {Expected(kTooLongFormat, 10239)}},
        {3 * kCapacity, false, {Expected(kTooLongFormat, 10239)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyBytes);
        std::filesystem::remove(HostPath("skybridge.txt"));
        std::string body(c.bodyBytes, 'x');
        // A running alphabet shows up a chunk that was stored twice or at the wrong place, which a
        // body of equal letters would hide.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        Serve({200, body});
        Download download = Get();
        EXPECT_EQ(download.ok, c.ok);
        EXPECT_EQ(LogLines(), LinesUntilSentThen(c.tail));
        // For the body of 30720 bytes this gives 10239: the download fails, but the part that
        // fitted stays in the buffer with its terminator.
        size_t kept = std::min<size_t>(c.bodyBytes, kCapacity - 1);
        EXPECT_EQ(download.length, kept);
        EXPECT_EQ(download.Body(), body.substr(0, kept));
        EXPECT_EQ(download.buffer[kept], 0);
    }
}

TEST_F(HttpDownloadTest, AnErrorResponseIsNoDownloadAndLeavesTheBufferAlone)
{
    for (int status : {404, 301, 500}) {
        SCOPED_TRACE(status);
        std::filesystem::remove(HostPath("skybridge.txt"));
        Serve({status, "<html>Not here</html>"});
        Download download = Get();
        EXPECT_FALSE(download.ok);
        // The status is judged before any read, so the length is still the capacity and the error
        // page does not reach the buffer.
        EXPECT_EQ(download.length, kCapacity);
        EXPECT_EQ(download.buffer[0], kUntouched);
        EXPECT_EQ(LogLines(), LinesUntilSentThen({Expected(kStatusRejectedFormat, static_cast<unsigned>(status))}));
        EXPECT_EQ(server.Requests().size(), 1u) << "a redirect is not followed";
    }
}

TEST_F(HttpDownloadTest, ABodyCutByTheServerFailsTheReadAfterTheBytesThatCame)
{
    struct Case {
        bool reset;
        uint32_t code;
    };
    for (Case c : {Case{false, http::kErrorConnectionAborted}, Case{true, http::kErrorConnectionReset}}) {
        SCOPED_TRACE(c.reset);
        std::filesystem::remove(HostPath("skybridge.txt"));
        // The response has a body of 100 bytes, of which the server sends 40 before it closes or
        // resets the connection. The 40 are kept and terminated although the download fails.
        Serve({200, std::string(100, 'w'), 40, c.reset});
        Download download = Get();
        EXPECT_FALSE(download.ok);
        EXPECT_EQ(LogLines(), LinesUntilSentThen(
                                  {ErrorLogLine(kDownloadReadFailed, c.code), Expected(kDownloadedBytesFormat, 40)}));
        EXPECT_EQ(download.length, 40u);
        EXPECT_EQ(download.Body(), std::string(40, 'w'));
        EXPECT_EQ(download.buffer[40], 0);
    }
}

// In WinInet, InternetConnect prepares a handle for HTTP without contacting the server. An
// unreachable host therefore still logs the connected line, and the error appears at the send.
TEST_F(HttpDownloadTest, UnreachableServersFailAtTheSend)
{
    struct Case {
        std::string host;
        std::string route;  // empty: none
        uint32_t code;
    };
    const Case cases[] = {
        {kHost, "127.0.0.1:" + std::to_string(UnusedLoopbackPort()), http::kErrorCannotConnect},
        {"nosuchhost.invalid", "", http::kErrorNameNotResolved},
        {"weather.test:8080", "", http::kErrorNameNotResolved},  // the port stays part of the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::filesystem::remove(HostPath("skybridge.txt"));
        if (!c.route.empty())
            device::SetRoute({c.host, c.route});
        Download download = Get(kCapacity, c.host);
        EXPECT_FALSE(download.ok);
        EXPECT_EQ(download.length, kCapacity);
        EXPECT_EQ(download.buffer[0], kUntouched);
        // Drops the sent line from the six, leaving five; the case's host then replaces the
        // second, and the send failure becomes the sixth.
        std::vector<std::string> expected(kLinesUntilSent.begin(), kLinesUntilSent.end() - 1);
        expected[1] = c.host;
        expected.push_back(ErrorLogLine(kSendFailed, c.code));
        EXPECT_EQ(LogLines(), expected);
    }
}

TEST_F(HttpDownloadTest, ACapacityBelowTwoReadsNothing)
{
    Serve({200, "abc"});
    // Works as a tripwire: the code 4321 would appear in the log if a read were made, and the loop
    // checks that it does not.
    faults::Inject("InternetReadFile", 4321);  // a read would fail with this code
    for (uint32_t capacity : {1u, 0u}) {
        SCOPED_TRACE(capacity);
        std::filesystem::remove(HostPath("skybridge.txt"));
        Download download = Get(capacity);
        EXPECT_FALSE(download.ok);
        EXPECT_EQ(download.length, 0u);
        // Capacity 1 has room for the terminator alone, so the first byte becomes 0. With capacity
        // 0 this element is the guard byte and must stay as it was.
        EXPECT_EQ(download.buffer[0], capacity == 1 ? 0 : kUntouched);
        std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), kLinesUntilSent.size() + 2);
        // rfind with position 0 tests for a prefix. The code after the bracket is left open, and
        // the next check rules out just the injected one.
        EXPECT_EQ(lines[kLinesUntilSent.size()].rfind(std::string(kDownloadReadFailed) + " [", 0), 0u);
        EXPECT_NE(lines[kLinesUntilSent.size()], ErrorLogLine(kDownloadReadFailed, 4321)) << "a read was made";
        EXPECT_EQ(lines.back(), Expected(kDownloadedBytesFormat, 0));
    }
}

TEST_F(HttpDownloadTest, AFailedStepLogsItsLineWithTheCodeAndClosesWhatWasOpen)
{
    const uint32_t code = 4321;
    const std::string readFailed = ErrorLogLine(kDownloadReadFailed, code);
    struct Case {
        const char* call;
        uint32_t nth;
        std::vector<std::string> lines;
        uint32_t length;  // afterwards
    };
    // A failure before the first read leaves the length at the capacity; a failed read sets it to
    // the bytes received so far. With "hello", the first read brings all 5 bytes and the second,
    // which would report the end, fails, so the whole body is there and the download still counts
    // as failed.
    const Case cases[] = {
        {"InternetOpen", 1, {ErrorLogLine(kWinInetOpenFailed, code)}, kCapacity},
        {"InternetConnect", 1, {kWinInetOpened, ErrorLogLine(kServerConnectFailed, code)}, kCapacity},
        {"HttpOpenRequest",
         1,
         {kWinInetOpened, kHost, kServerConnected, ErrorLogLine(kRequestOpenFailed, code)},
         kCapacity},
        {"HttpSendRequest",
         1,
         {kWinInetOpened, kHost, kServerConnected, kPath, kRequestReady, ErrorLogLine(kSendFailed, code)},
         kCapacity},
        {"HttpStatusCode", 1, LinesUntilSentThen({ErrorLogLine(kStatusUnknown, code)}), kCapacity},
        {"InternetReadFile", 1, LinesUntilSentThen({readFailed, Expected(kDownloadedBytesFormat, 0)}), 0},
        {"InternetReadFile", 2, LinesUntilSentThen({readFailed, Expected(kDownloadedBytesFormat, 5)}), 5},
    };
    Serve({200, "hello"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        std::filesystem::remove(HostPath("skybridge.txt"));
        faults::Inject(c.call, code, c.nth);
        Download download = Get();
        // Faults are cleared after each case, so one that was not reached cannot fail a call in
        // the next case.
        faults::Clear();
        EXPECT_FALSE(download.ok);
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(download.length, c.length);
        // Untouched when no read was tried, 0 when the first read failed and just the terminator
        // was written, and the h of "hello" when the second read failed.
        uint8_t expectedFirst = c.length == kCapacity ? kUntouched : (c.length == 0 ? 0 : 'h');
        EXPECT_EQ(download.buffer[0], expectedFirst);
        // At a length equal to the capacity, this index would be the guard byte, which holds no
        // terminator.
        if (c.length < kCapacity) {
            EXPECT_EQ(download.buffer[c.length], 0);
        }
    }
}

}  // namespace
