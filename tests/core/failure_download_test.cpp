// The failure table's rows for the download: the data connection, each WinInet
// step and the cache file refresh.
#include "tests/core/failure_table.h"
#include "tests/support/expected_texts.h"

namespace failure_table {
namespace {

// Each row starts from a cache file showing -5°C and a server offering 12°C, so the published line
// tells which file the pass used: kOldLine for the cache, kNewLine for the download. Rows that end
// in ExpectRefreshRefused share the same outcome and differ in the lines logged before the
// failure, which show how far the download got.
const FailureRow kRows[] = {
    // ---- Data connection ----
    {"ConnectionNotUp",
     "none: the Connection Manager reports status 0 (AutoConnect on)",
     {},
     kScheduledPass,
     [](FailureTableTest&) {
         gSettings.AutoConnect = 1;
         // Status 0 is a state of the device and not a refused call, so the row injects no fault
         // and the establish still yields a handle.
         device::SetConnectionStatus(0);
     },
     "the two lines; the download is still made and the handle released",
     [](FailureTableTest& t) {
         const size_t bytes = t.response.body.size();
         // The connection lines come between the pass's first line and the first download line,
         // because the connection is tried before WinInet is opened.
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered, kConnectionFailed, Expected(kConnectionStatusFormat, 0)},
                                       Downloaded(bytes),
                                       {kPassLeft}}));
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
         auto events = device::ConnectionEvents();
         // One establish and one release: a handle with a failed status must be released too, or
         // the connection request would stay open after the pass.
         ASSERT_EQ(events.size(), 2u);
         EXPECT_EQ(events[1].rfind("release ", 0), 0u);
     }},
    {"ConnectionEstablishFails",
     "ConnectionEstablish refused (AutoConnect on, exclusive)",
     {{"ConnectionEstablish", 1237, 1, false}},
     kScheduledPass,
     [](FailureTableTest&) {
         gSettings.AutoConnect = 1;
         // Selects the exclusive wording of the failure line; with 0 the plain one would be
         // logged.
         gSettings.ExclusiveConnect = 1;
     },
     "the exclusive failure line and status 0; the download is still made; no handle to release",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered, kExclusiveConnectionFailed, Expected(kConnectionStatusFormat, 0)},
                                       Downloaded(t.response.body.size()),
                                       {kPassLeft}}));
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
         // A refused establish is not recorded and gives no handle, so a release event here would
         // mean that the pass released something it never had.
         EXPECT_TRUE(device::ConnectionEvents().empty());
     }},

    // ---- HTTP download: each WinInet step ----
    {"InternetOpenFails",
     "InternetOpen refused",
     {{"InternetOpen", kAccessDenied, 1, false}},
     kScheduledPass,
     nullptr,
     "its line with the code; no request; the cache file as it was and the pass goes on with it",
     [](FailureTableTest& t) {
         // The opened line is missing because it is logged only after InternetOpen succeeds.
         ExpectRefreshRefused(t, {ErrorLogLine(kWinInetOpenFailed, kAccessDenied)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"InternetConnectFails",
     "InternetConnect refused",
     {{"InternetConnect", kNameNotResolved, 1, false}},
     kScheduledPass,
     nullptr,
     "its line with the code; no request; the cache file as it was",
     [](FailureTableTest& t) {
         // The host line is absent as well: it is logged once InternetConnect has succeeded, as
         // the next row's sequence shows.
         ExpectRefreshRefused(t, {kWinInetOpened, ErrorLogLine(kServerConnectFailed, kNameNotResolved)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"HttpOpenRequestFails",
     "HttpOpenRequest refused",
     {{"HttpOpenRequest", kAccessDenied, 1, false}},
     kScheduledPass,
     nullptr,
     "its line with the code after the host line; the cache file as it was",
     [](FailureTableTest& t) {
         // The path line follows a successful HttpOpenRequest, so a refusal stops the sequence at
         // the connected line.
         ExpectRefreshRefused(
             t, {kWinInetOpened, kHost, kServerConnected, ErrorLogLine(kRequestOpenFailed, kAccessDenied)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"HttpSendRequestFails",
     "HttpSendRequest refused",
     {{"HttpSendRequest", kCannotConnect, 1, false}},
     kScheduledPass,
     nullptr,
     "its line with the code after the path line; the cache file as it was",
     [](FailureTableTest& t) {
         // The request was built, so the path and ready lines are present, but the sent line is
         // not.
         ExpectRefreshRefused(t, {kWinInetOpened, kHost, kServerConnected, kUrlPath, kRequestReady,
                                  ErrorLogLine(kSendFailed, kCannotConnect)});
     }},
    {"HttpStatusUnknown",
     "HttpStatusCode refused",
     {{"HttpStatusCode", kAccessDenied, 1, false}},
     kScheduledPass,
     nullptr,
     "the status line with the code; the cache file as it was",
     [](FailureTableTest& t) {
         // The request has been sent and answered, yet without a status the body cannot be told
         // from an error page, so it must not reach the cache.
         ExpectRefreshRefused(t, Join({UntilSent(), {ErrorLogLine(kStatusUnknown, kAccessDenied)}}));
     }},
    {"InternetReadFileFails",
     "InternetReadFile refused",
     {{"InternetReadFile", kConnectionReset, 1, false}},
     kScheduledPass,
     nullptr,
     "the read line with the code and the count; the cache file as it was",
     [](FailureTableTest& t) {
         // The first read fails, so the byte count is 0. It is logged after the error line, and
         // the downloaded line is left out.
         ExpectRefreshRefused(
             t, Join({UntilSent(),
                      {ErrorLogLine(kDownloadReadFailed, kConnectionReset), Expected(kDownloadedBytesFormat, 0)}}));
     }},
    {"ServerAnswersNotFound",
     "none: the server answers 404 with a page",
     {},
     kScheduledPass,
     [](FailureTableTest& t) {
         // The 404 comes with a body that is not empty, so only the check of the status keeps the
         // page out of the cache file.
         t.response.status = 404;
         t.response.body = "<html>Not Found</html>";
     },
     "the status line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, Join({UntilSent(), {Expected(kStatusRejectedFormat, 404)}}));
     }},
    {"BodyTooLong",
     "none: the body is 10240 bytes, one more than fits",
     {},
     kScheduledPass,
     [](FailureTableTest& t) { t.response.body = std::string(10240, 'x'); },
     "the too-long line; the cache file as it was",
     [](FailureTableTest& t) {
         // The line names the limit, 10239, and not the size received. A body of 10240 bytes is
         // the shortest one refused.
         ExpectRefreshRefused(t, Join({UntilSent(), {Expected(kTooLongFormat, 10239)}}));
     }},
    {"BodyEmpty",
     "none: the server answers 200 with an empty body",
     {},
     kScheduledPass,
     [](FailureTableTest& t) { t.response.body.clear(); },
     "the download lines and the empty-file line; the cache file as it was",
     [](FailureTableTest& t) {
         // An empty answer passes the download as a success with 0 bytes and is turned down
         // afterwards, so both download lines come before the empty-file line.
         ExpectRefreshRefused(t, Join({Downloaded(0), {kEmptyBody}}));
     }},

    // ---- Cache file refresh ----
    {"TempFileNotCreatable",
     "FileOpen of City7.xml.tmp refused",
     {{"FileOpen@*.tmp", kAccessDenied, 1, false}},
     kScheduledPass,
     nullptr,
     "no download is attempted, no line of its own; the cache file as it was",
     [](FailureTableTest& t) {
         // The temporary file is opened before any WinInet call, so a refusal leaves no refresh
         // lines at all and the server sees no request.
         ExpectRefreshRefused(t, {});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"BodyWriteRefused",
     "FileWrite of the body to the temporary file refused",
     {{"FileWrite@*.tmp", kDiskFull, 1, false}},
     kScheduledPass,
     nullptr,
     "the write failure is logged and the cache file is not replaced; no temporary file left",
     [](FailureTableTest& t) {
         // The body is written after the download has finished, so its lines are all present
         // before the write error. ExpectRefreshRefused also checks that the partly made temporary
         // file is gone.
         ExpectRefreshRefused(t, Join({Downloaded(t.response.body.size()),
                                       {ErrorLogLine(Expected(kWriteFailedFormat, kTempPath), kDiskFull)}}));
     }},
    {"CopyFails",
     "FileCopy of the temporary file over the cache file refused",
     {{"FileCopy@*.tmp", kSharingViolation, 1, false}},
     kScheduledPass,
     PrepareLockScreen,
     "not logged; the pass reads and publishes the temporary file, clears its attributes and leaves it; the cache "
     "file keeps its content and archive bit",
     [](FailureTableTest& t) {
         // The sequence is that of a successful refresh: the failed copy adds no line, so only the
         // files show that it happened.
         EXPECT_EQ(t.LogLines(),
                   Join({{kPassEntered}, Downloaded(t.response.body.size()), {kReadingCache, kPublished, kPassLeft}}));
         // PrepareLockScreen set this value to "untouched" first, so the 12°C line can only come
         // from this pass reading the temporary file.
         EXPECT_EQ(t.UserWeather(), kNewLine);
         EXPECT_EQ(t.ReadBytes(kTempPath), t.response.body);
         // The attributes are cleared on the file that was read, here the temporary one. The cache
         // file was not read and keeps its archive bit.
         EXPECT_EQ(t.Attributes(kTempPath), 0u);
         ExpectCacheFileUntouched(t);
     }},

};

// RowName turns each row's name into the test's name, so names must be unique within this table
// and hold only characters that GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Download, FailureTableTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace failure_table
