// The resident mode's watch loop: the program entry runs in a child process,
// as the phone starts it, while the test changes the cache folder, and a
// second child stops it, as a second start would, during the pause after
// that change. The program is single-threaded, and its buffers and the
// device's caches are never shared between threads, so neither runs on a
// thread of the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/skybridge_main.h"
#include "platform/linux/device.h"
#include "schedule/wakeup.h"
#include "tests/support/device_clock.h"
#include "tests/support/expected_texts.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "tests/support/weather_files.h"

namespace {

using Lines = std::vector<std::string>;

const char kIndexPath[] = "\\Cache\\CurrentWeather\\index.dat";
const char kCachePath[] = "\\Cache\\CurrentWeather\\City7.xml";
const char kQuitEventName[] = "SKYBRIDGEQuitEvent";

// An observation time of now, as the weather application writes it ("YYYYMMDD HHMM", UTC):
// the next start it gives lies an hour ahead, so no request comes due while the test runs.
std::string ObservedNow()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d %H%M", &utc);
    return text;
}

class ResidentModeTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        device::SetClockOffsetSeconds(0);
        // AutoUpdate: every pass asks for the next start, so a pass after the stop would leave one.
        ASSERT_TRUE(device::RegCreateKey(kOwnKey));
        ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("Log", 1)));
        ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("AutoUpdate", 1)));
        ASSERT_TRUE(SetUpWeatherKeys("\\Cache", 7));
        WriteBytes(kIndexPath, Utf16LeBytes("City7.xml|x|7|y|http://weather.example/city/7\r\n"));
        WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5, ObservedNow())));
    }

    // Waits, generously, until the log holds count lines equal to line.
    void WaitForLogLine(const std::string& line, size_t count = 1)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            Lines lines = LogLines();
            if (static_cast<size_t>(std::count(lines.begin(), lines.end(), line)) >= count)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the log never showed " << line;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What a second resident start does to the running one: remove the
    // pending request, then set the quit event.
    static void Stop()
    {
        fflush(nullptr);
        pid_t stopper = fork();
        if (stopper == 0) {
            CancelScheduledRun();
            bool existed = false;
            PlatHandle quit = PlatEventCreate(U16(kQuitEventName).c_str(), &existed);
            if (quit)
                PlatEventSet(quit);
            PlatCloseHandle(quit);
            _exit(quit && existed ? 0 : 1);
        }
        ASSERT_GT(stopper, 0);
        int status = 0;
        waitpid(stopper, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no resident instance held the quit event";
    }
};

// A resident start of the program in a child process; a test that fails
// before the instance ends kills it rather than leave it running.
class ResidentInstance {
public:
    ResidentInstance()
    {
        fflush(nullptr);
        pid = fork();
        if (pid == 0)
            _exit(SkybridgeMain(U16("").c_str()));
    }
    ~ResidentInstance()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ResidentInstance(const ResidentInstance&) = delete;
    ResidentInstance& operator=(const ResidentInstance&) = delete;

    bool Started() const { return pid > 0; }

    // Waits for the instance to end; its exit code, or -1 when it was killed.
    int Wait()
    {
        int status = 0;
        pid_t ended = waitpid(pid, &status, 0);
        pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
};

TEST_F(ResidentModeTest, AStopDuringThePauseLeavesNoStartPending)
{
    ResidentInstance resident;
    ASSERT_TRUE(resident.Started());
    WaitForLogLine(kSleeping);
    WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(3, ObservedNow())));
    WaitForLogLine(kWoke);
    Stop();  // inside the 8-second pause: the pass after it still runs
    EXPECT_EQ(resident.Wait(), 0);

    Lines lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPassEntered), 2) << "the pass after the pause ran";
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{kWoke, kCancelled, kProgramExit, ""}));
    EXPECT_EQ(SecondsUntilPending(), -1);
}

}  // namespace
