// The failure table: runs every row of failure_*_test.cpp, and the failures
// that need more than a row.
#include "tests/core/failure_table.h"
#include "tests/support/expected_texts.h"

namespace failure_table {
namespace {

TEST_P(FailureTableTest, KeepsItsPromise)
{
    const FailureRow& row = GetParam();
    SCOPED_TRACE(std::string("failure: ") + row.failure + "; promise: " + row.promise);
    if (row.prepare) {
        row.prepare(*this);
        if (IsSkipped() || HasFatalFailure())
            return;
    }
    for (const InjectedFault& fault : row.faults)
        faults::Inject(fault.call, fault.code, fault.nth, fault.always);
    testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    Run(row.scenario);
    auto elapsed = std::chrono::steady_clock::now() - started;
    std::string stderrText = testing::internal::GetCapturedStderr();
    // Every fault the row injected has failed its call: none aimed at a call
    // that the scenario never makes.
    EXPECT_EQ(faults::Unspent(), std::vector<std::string>{});
    faults::Clear();  // the checks' own platform calls must not meet a fault left unspent

    // The program goes on: the scenario came back, and no run of it here is a
    // closing instance, so no message box was shown.
    EXPECT_EQ(stderrText.find(kClosedMessage), std::string::npos) << stderrText;
    if (row.scenario == kResidentStart) {
        // A wake by a failed wait runs its pass at once, without the 8-second pause.
        EXPECT_LT(elapsed, std::chrono::seconds(6));
    }
    Lines lines = LogLines();
    if (row.scenario == kStartupPass || row.scenario == kWatchPass || row.scenario == kScheduledPass) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), kPassEntered);
        EXPECT_EQ(lines.back(), kPassLeft);
    }
    row.check(*this);
}

// Another program holds the log open for writing during a whole pass: every
// line is dropped, the file is left intact, and the pass still publishes.
TEST_F(FailureTableTest, LogHeldByAnotherWriterKeepsThePassGoing)
{
    WriteBytes(kLogPath, Utf16LeBytes("earlier line\r\n"));
    const std::string before = ReadBytes(kLogPath);
    PlatHandle holder = PlatFileOpen(U16(kLogPath).c_str(), kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(holder, nullptr);
    RunUpdatePass(true, false);
    PlatCloseHandle(holder);
    EXPECT_EQ(ReadBytes(kLogPath), before);
    EXPECT_EQ(UserWeather(), kOldLine);
}

}  // namespace
}  // namespace failure_table
