// The failure table's rows for the program entry and its run modes.
#include "tests/core/failure_table.h"

namespace failure_table {
namespace {

// These rows go through SkybridgeMain, and Run expects it to return 0 each time. A resident start
// keeps waiting and running passes, so each such row needs a fault that ends it; without one the
// test would not return.
const FailureRow kRows[] = {
    // ---- Program entry and run modes ----
    {"QuitEventNotCreatable",
     "EventCreate of SKYBRIDGEQuitEvent refused",
     {{"EventCreate@SKYBRIDGEQuitEvent", kAccessDenied, 1, false}},
     kResidentStart,
     PrepareLockScreen,
     "the instance ends with 0: no pass, no message box",
     [](FailureTableTest& t) {
         // The quit event is created before the first pass, so the log stops after the two start
         // lines and the lock screen keeps the values set by the row.
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled}));
         ExpectLockScreenUntouched(t);
         t.ExpectNothingPending();
     }},
    {"WatchFailsAtFirstArm",
     "WatchOpen of the cache folder refused at the first arm",
     {{"WatchOpen", kFileNotFound, 1, false}},
     kResidentStart,
     nullptr,
     "the first pass has run; the exit line; the instance ends",
     [](FailureTableTest& t) {
         // The watch is armed only after the first pass, so a refused arm cannot cost that pass.
         // The empty string is the blank line that follows the exit line.
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled, kPassEntered, kReadingCache, kPublished, kPassLeft,
                                        kProgramExit, ""}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"WaitFailsThenWatchFailsAfterThePass",
     "WaitTwo refused once, then WatchOpen refused when re-armed after that pass",
     {{"WaitTwo", kInvalidHandle, 1, false}, {"WatchOpen", kAccessDenied, 2, false}},
     kResidentStart,
     nullptr,
     "the failed wait is a wake without the pause: settings read, a pass; the failed re-arm ends the instance",
     [](FailureTableTest& t) {
         // WatchOpen fails on its second call, so the first arm succeeds and the loop reaches the
         // failing wait. The second pass finds the cache unchanged since the first and publishes
         // nothing, and then the re-arm fails.
         EXPECT_EQ(t.LogLines(),
                   (Lines{kProgramStart, kCancelled, kPassEntered, kReadingCache, kPublished, kPassLeft, kSleeping, "",
                          kWoke, kPassEntered, kNothingToUpdate, kPassLeft, kProgramExit, ""}));
     }},
    {"MutexNotCreatableScheduled",
     "MutexCreate refused in a scheduled start",
     {{"MutexCreate", kAccessDenied, 1, false}},
     kScheduledStart,
     nullptr,
     "the start goes on unserialised: its fallback start, its pass (which replaces the cache) and its last line",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kUpdateStarted, kRetry900, kPassEntered},
                                       Downloaded(t.response.body.size()),
                                       {kPassLeft, kUpdateFinished, ""}}));
         // The fallback start is requested before the pass and is still pending after it. The
         // check allows 3 seconds either way for the time the run takes.
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
     }},
    {"MutexNotCreatableResident",
     "MutexCreate refused in a resident start (the watch then refused too, to end it)",
     {{"MutexCreate", kAccessDenied, 1, false}, {"WatchOpen", kAccessDenied, 1, false}},
     kResidentStart,
     nullptr,
     "the resident instance still runs its first pass and ends normally",
     [](FailureTableTest& t) {
         // The same lines as when only the watch fails, so the missing mutex leaves no trace in
         // the log.
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled, kPassEntered, kReadingCache, kPublished, kPassLeft,
                                        kProgramExit, ""}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Program, FailureTableTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace failure_table
