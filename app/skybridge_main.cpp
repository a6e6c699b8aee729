// The program entry: start-up, the scheduled mode (one pass, then end) and the
// resident mode (first pass, then a pass after each change in the cache
// folder until a second resident start asks it to quit).
#include "app/skybridge_main.h"

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"
#include "update/update_pass.h"

static const Unit kScheduledCommandLine[] = SB_TEXT("AppRunAtTime");
static const Unit kMutexName[] = SB_TEXT("DADODODEREROMUTEX");
static const Unit kQuitEventName[] = SB_TEXT("SKYBRIDGEQuitEvent");
static const Unit kClosedText[] = SB_TEXT("DADODODERERO closed");
static const Unit kClosedCaption[] = SB_TEXT("DADODODERERO");

const uint32_t kBootGuardSeconds = 180;
const int64_t kFallbackStartSeconds = 900;
const int kWakeByWatch = 0;
const int kWakeByQuit = 1;

// The mutex serialises passes between processes. Should the platform fail to
// create it, the instance goes on unserialised rather than not at all.
static void TakeMutex(PlatHandle mutex)
{
    if (mutex != 0)
        PlatMutexWait(mutex);
}

// Takes the mutex; true when another instance held it at that moment, that
// is, when a scheduled pass ran while this instance waited.
static bool TakeMutexAfterOthers(PlatHandle mutex)
{
    if (mutex == 0 || PlatMutexTryWait(mutex))
        return false;
    PlatMutexWait(mutex);
    return true;
}

static void ReleaseMutex(PlatHandle mutex)
{
    if (mutex != 0)
        PlatMutexRelease(mutex);
}

static void CloseMutex(PlatHandle mutex)
{
    if (mutex != 0)
        PlatCloseHandle(mutex);
}

bool IsScheduledCommandLine(const Unit* commandLine) { return TextEqual(commandLine, kScheduledCommandLine); }

// Whether the user stopped the resident instance whose quit event this is
// (0 when none ran as this instance started).
static bool StopRequested(PlatHandle quitEvent) { return quitEvent != 0 && PlatEventIsSet(quitEvent); }

// Keeps a device that woke for this start awake until it ends. The quit
// event of a resident instance, held across the mutex wait, tells whether
// the user stopped the program meanwhile: then this start makes no request
// and runs no pass, so that nothing it would ask for outlives the stop.
static void RunScheduledMode(PlatHandle mutex)
{
    PlatUnattendedMode(true);
    LogMessage(kLogUpdateStarted);
    PlatHandle quitEvent = PlatEventOpen(kQuitEventName);
    TakeMutex(mutex);
    bool stopped = StopRequested(quitEvent);
    if (quitEvent != 0)
        PlatCloseHandle(quitEvent);  // at once: the name must not outlive its resident instance
    if (!stopped) {
        // The fallback start stands unless the pass requests a start of its own.
        ScheduleRunIn(kFallbackStartSeconds);
        RunUpdatePass(false, true);
    }
    LogMessage(kLogUpdateFinished);
    ReleaseMutex(mutex);
    PlatUnattendedMode(false);
}

// Sleeps until the cache folder changes or the quit event is set; a change
// leads, under the mutex, to fresh settings, the change delay and a pass.
// The stopping start removed the pending request before it set the event, so
// a quit removes it again only when a pass may have made a new one since:
// this instance's, when the stop came during its wake, or a scheduled
// instance's that held the mutex when the quit woke this one.
static void RunWatchLoop(PlatHandle mutex, PlatHandle quitEvent)
{
    bool stoppedDuringPass = StopRequested(quitEvent);  // the first pass has just ended
    PlatHandle watch = PlatWatchOpen(CacheFolder);
    while (watch != 0) {
        LogMessage(kLogSleeping);
        int wake = PlatWaitTwo(watch, quitEvent);
        bool scheduledPassRan = TakeMutexAfterOthers(mutex);
        LoadSettings();
        LogMessage(kLogWoke);
        PlatWatchClose(watch);
        watch = 0;
        if (wake == kWakeByQuit) {
            if (stoppedDuringPass || scheduledPassRan)
                CancelScheduledRun();
            ReleaseMutex(mutex);
            return;
        }
        // A failed wait runs the pass at once.
        if (wake == kWakeByWatch)
            PlatSleep(static_cast<uint32_t>(Settings::ChangeDelay) * 1000);
        RunUpdatePass(false, false);
        stoppedDuringPass = StopRequested(quitEvent);
        ReleaseMutex(mutex);
        watch = PlatWatchOpen(CacheFolder);
    }
    // The watch cannot be armed: the instance ends and keeps its request,
    // unless the user stopped it while its last pass ran.
    if (stoppedDuringPass)
        CancelScheduledRun();
}

// Closes the mutex handle on every path; the closing instance does so before its message box.
static void RunResidentMode(PlatHandle mutex)
{
    LogMessage(kLogProgramStarted);
    CancelScheduledRun();
    bool existed = false;
    PlatHandle quitEvent = PlatEventCreate(kQuitEventName, &existed);
    if (quitEvent == 0) {
        CloseMutex(mutex);
        return;
    }
    if (existed) {
        // A resident instance runs: this start is the request to end it.
        LogMessage(kLogUnloadRequested);
        PlatEventSet(quitEvent);
        PlatCloseHandle(quitEvent);
        CloseMutex(mutex);
        PlatMessageBox(kClosedText, kClosedCaption);
        return;
    }
    RunUpdatePass(true, false);
    RunWatchLoop(mutex, quitEvent);
    LogMessage(kLogProgramExit);
    PlatCloseHandle(quitEvent);
    CloseMutex(mutex);
}

int SkybridgeMain(const Unit* commandLine)
{
    LoadSettings();
    bootGuard = PlatTickCount() / 1000 < kBootGuardSeconds;
    PlatHandle mutex = PlatMutexCreate(kMutexName);
    if (IsScheduledCommandLine(commandLine)) {
        RunScheduledMode(mutex);
        CloseMutex(mutex);
    } else {
        RunResidentMode(mutex);
    }
    return 0;
}
