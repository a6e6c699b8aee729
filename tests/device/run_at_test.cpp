// Run-at-time requests and the wakers that carry them out.
#include "tests/device/device_test_support.h"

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

    std::filesystem::path script;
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

}  // namespace
