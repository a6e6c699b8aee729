// Run-at-time requests and the wakers that carry them out.
#include "tests/device/device_test_support.h"

#include <algorithm>

namespace {

class RunAtTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        script = root.parent_path() / "program.sh";
        fired = root.parent_path() / "fired.txt";
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s %s\\n' \"$*\" \"$SKYBRIDGE_DEVICE\" >> '" << fired.string() << "'\n";
        out.close();
        chmod(script.c_str(), 0755);
        zoneScript = root.parent_path() / "zone.sh";
        std::ofstream zone(zoneScript);
        zone << "#!/bin/sh\nprintf '%s\\n' \"${TZ-unset}\" >> '" << fired.string() << "'\n";
        zone.close();
        chmod(zoneScript.c_str(), 0755);
    }
    int64_t LocalNow() { return backend::DeviceClockNow().localSeconds; }
    // The waker's pid, once it has written it down.
    pid_t WakerOf(const std::string& program)
    {
        pid_t pid = 0;
        Eventually([&] {
            backend::Statement query(backend::StateDb(), "SELECT waker_pid FROM run_at WHERE program = ?");
            query.Bind(1, program);
            pid = query.Step() ? static_cast<pid_t>(query.Int(0)) : 0;
            return pid > 0;
        });
        return pid;
    }
    std::string Fired() const
    {
        std::ifstream in(fired);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The request's waker, as it wrote itself down.
    device::Process Waker()
    {
        pid_t pid = WakerOf(script.string());
        return device::Process{pid, backend::StartTimeOf(pid)};
    }
    size_t FiredCount() const
    {
        std::string text = Fired();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // Every waker the requests name, and the given ones, have ended: nothing
    // is left that could start the program again.
    bool AllWakersEnded(const std::vector<device::Process>& others)
    {
        std::vector<device::Process> all = device::RunAtWakers();
        all.insert(all.end(), others.begin(), others.end());
        for (const device::Process& waker : all) {
            if (!backend::HasEnded(waker.pid, waker.startTime))
                return false;
        }
        return true;
    }
    // The request of a process that has ended, as the program leaves it.
    void RequestFromAnotherProcess(const std::filesystem::path& program, int64_t due)
    {
        ASSERT_EQ(RunInChild([&] {
                      PlatTime now;
                      PlatGetLocalTime(&now);  // the asker's own clock reading switches its TZ
                      return device::SetRunAt(program.string(), due) ? 0 : 1;
                  }),
                  0);
    }

    std::filesystem::path script;
    std::filesystem::path zoneScript;
    std::filesystem::path fired;
};

TEST_F(RunAtTest, FiresAtItsTimeAfterTheAskerHasEnded)
{
    int64_t due = LocalNow() + 2;
    EXPECT_EQ(RunInChild([&] { return device::SetRunAt(script.string(), due) ? 0 : 1; }), 0);
    auto pending = device::PendingRunAt();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->program, script.string());
    EXPECT_EQ(pending->when, due);
    ASSERT_TRUE(Eventually([&] { return !Fired().empty(); }));
    EXPECT_GE(LocalNow(), due);
    EXPECT_EQ(Fired(), "AppRunAtTime " + root.string() + "\n");
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(RunAtTest, APassedTimeFiresAtOnce)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() - 3600));
    EXPECT_TRUE(Eventually([&] { return !Fired().empty(); }, 20));
}

TEST_F(RunAtTest, ANewerRequestStopsTheOlderWakerAndRemovalTheLast)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 600));
    pid_t older = WakerOf(script.string());
    ASSERT_GT(older, 0);
    // Far enough ahead that it cannot come due while a loaded machine runs the test.
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 900));
    pid_t newer = WakerOf(script.string());
    EXPECT_NE(newer, older);
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(older); }));

    device::RemoveRunAt(script.string());
    EXPECT_FALSE(device::PendingRunAt().has_value());
    // The waker is what starts the program: once it has ended, nothing can fire.
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(newer); }));
    EXPECT_EQ(Fired(), "");
}

TEST_F(RunAtTest, TheWakerFollowsTheDeviceClock)
{
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 3600));
    WakerOf(script.string());
    device::SetClockOffsetSeconds(3600);
    EXPECT_TRUE(Eventually([&] { return !Fired().empty(); }, 20));
}

TEST_F(RunAtTest, PlatformRequestsUseTheDeviceLocalTime)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    PlatTime when = {2031, 7, 0, 15, 4, 30, 0, 0};
    std::u16string program = U16(script.string());
    ASSERT_TRUE(PlatRunAppAtTime(program.c_str(), &when));
    auto pending = device::PendingRunAt();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->when, 1941856200);  // 2031-07-15 04:30:00 as local seconds
    PlatTime invalid = {2031, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(PlatRunAppAtTime(program.c_str(), &invalid));
    EXPECT_EQ(device::PendingRunAt()->when, 1941856200);
    ASSERT_TRUE(PlatRunAppAtTime(program.c_str(), nullptr));
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(RunAtTest, FireStartsThePendingRequestAtOnce)
{
    EXPECT_EQ(device::FireRunAt(), -1);
    ASSERT_TRUE(device::SetRunAt(script.string(), LocalNow() + 600));
    pid_t waker = WakerOf(script.string());
    pid_t started = device::FireRunAt();
    ASSERT_GT(started, 0);
    int status = 0;
    waitpid(started, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Fired(), "AppRunAtTime " + root.string() + "\n");
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_TRUE(Eventually([&] { return ProcessEnded(waker); }));
}

// The started program looks the zone up in the device itself: it must find
// the host's zone in TZ, not the device zone the waker read the clock in.
TEST_F(RunAtTest, AStartedProgramFindsTheHostZoneNotTheDeviceZone)
{
    std::optional<std::string> host = device::HostZoneSetting();
    ASSERT_TRUE(device::SetTimeZone("Pacific/Kiritimati"));
    RequestFromAnotherProcess(zoneScript, LocalNow() - 60);
    ASSERT_TRUE(Eventually([&] { return FiredCount() == 1; }));
    EXPECT_EQ(Fired(), host.value_or("unset") + "\n");

    ASSERT_TRUE(device::SetRunAt(zoneScript.string(), LocalNow() + 600));
    pid_t started = device::FireRunAt();
    ASSERT_GT(started, 0);
    waitpid(started, nullptr, 0);
    EXPECT_EQ(Fired(), host.value_or("unset") + "\n" + host.value_or("unset") + "\n");
}

// A killed waker, or every waker lost with a host restart (a boot id that is
// no longer the host's): the next start on the device takes the request up,
// one whose time has passed starts at once, and it starts exactly once.
TEST_F(RunAtTest, ARequestWhoseWakerIsGoneIsTakenUpAgainAndFiresOnce)
{
    enum Loss { kKilled, kHostRestarted };
    for (Loss loss : {kKilled, kHostRestarted}) {
        SCOPED_TRACE(loss == kKilled ? "killed waker" : "host restarted");
        std::filesystem::remove(fired);
        device::SetClockOffsetSeconds(0);
        RequestFromAnotherProcess(script, LocalNow() + 600);
        device::Process lost = Waker();
        ASSERT_GT(lost.pid, 0);
        if (loss == kKilled) {
            kill(lost.pid, SIGKILL);
            ASSERT_TRUE(Eventually([&] { return backend::HasEnded(lost.pid, lost.startTime); }));
        } else {
            backend::Statement restart(backend::StateDb(), "UPDATE run_at SET waker_boot = 'an earlier boot'");
            ASSERT_TRUE(restart.Run());
        }
        // Its time passes while no waker carries it out.
        ASSERT_TRUE(device::SetClockOffsetSeconds(3600));
        ASSERT_TRUE(device::PendingRunAt().has_value());

        device::ResumeRunAt();
        ASSERT_TRUE(Eventually([&] { return FiredCount() >= 1; }));
        device::ResumeRunAt();  // the next start finds nothing left to take up
        EXPECT_TRUE(Eventually([&] { return AllWakersEnded({lost}); }));
        EXPECT_EQ(Fired(), "AppRunAtTime " + root.string() + "\n");
        EXPECT_FALSE(device::PendingRunAt().has_value());
    }
}

TEST_F(RunAtTest, ARequestWithALivingWakerIsLeftAlone)
{
    RequestFromAnotherProcess(script, LocalNow() + 600);
    device::Process waker = Waker();
    device::ResumeRunAt();
    EXPECT_EQ(Waker().pid, waker.pid);
    EXPECT_FALSE(backend::HasEnded(waker.pid, waker.startTime));
}

TEST_F(RunAtTest, AWakerWhoseDeviceFolderIsGoneEndsWithoutMakingItAgain)
{
    RequestFromAnotherProcess(script, LocalNow() + 600);
    device::Process waker = Waker();
    backend::CloseStores();
    std::filesystem::remove_all(root);
    EXPECT_TRUE(Eventually([&] { return backend::HasEnded(waker.pid, waker.startTime); }));
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(Fired(), "");
}

TEST_F(RunAtTest, ClearRemovesTheRequestAndStopsItsWaker)
{
    EXPECT_TRUE(device::ClearRunAt());  // none pending is no failure
    RequestFromAnotherProcess(script, LocalNow() + 600);
    device::Process waker = Waker();
    EXPECT_TRUE(device::ClearRunAt());
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_TRUE(Eventually([&] { return backend::HasEnded(waker.pid, waker.startTime); }));
    EXPECT_EQ(Fired(), "");
}

// The resident instance holds the registry and its named objects open; the
// waker its request's store. Reset stops both and leaves an empty folder.
TEST_F(RunAtTest, ResetStopsEverythingOnTheDeviceAndEmptiesIt)
{
    RequestFromAnotherProcess(script, LocalNow() + 600);
    device::Process waker = Waker();
    auto [resident, ready] = ForkHolder([] {
        device::RegCreateKey("Software\\orvex\\skybridge");
        return PlatMutexCreate(u"skybridge resident") != nullptr ? 'y' : 'n';
    });
    ASSERT_EQ(ready, 'y');
    device::Process holder{resident, backend::StartTimeOf(resident)};

    // A folder that holds anything else is no device folder: it is left as it is.
    std::ofstream(root / "notes.txt") << "mine";
    std::string error;
    EXPECT_FALSE(device::ResetDevice(&error));
    EXPECT_NE(error.find("notes.txt"), std::string::npos) << error;
    EXPECT_FALSE(backend::HasEnded(holder.pid, holder.startTime));
    std::filesystem::remove(root / "notes.txt");

    ASSERT_TRUE(device::ResetDevice(&error)) << error;
    EXPECT_TRUE(backend::HasEnded(holder.pid, holder.startTime));
    EXPECT_TRUE(backend::HasEnded(waker.pid, waker.startTime));
    waitpid(resident, nullptr, 0);
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_FALSE(device::PendingRunAt().has_value());  // the next use makes the device anew
    EXPECT_EQ(Fired(), "");
}

}  // namespace
