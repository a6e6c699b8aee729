// Named event and mutex, shared by every process of the device.
#include "tests/device/device_test_support.h"

namespace {

TEST_F(LinuxDeviceTest, EventNameExistsWhileAnyProcessHoldsIt)
{
    bool existed = true;
    PlatHandle event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(RunInChild([] {
                  bool seen = false;
                  PlatHandle again = PlatEventCreate(u"SKYBRIDGEQuitEvent", &seen);
                  return again && seen && PlatGetLastError() == kPlatErrorAlreadyExists ? 0 : 1;
              }),
              0);
    PlatEventSet(event);
    PlatCloseHandle(event);

    // A holder that dies without closing lets go of the name, and the next
    // creator finds the event clear again.
    auto [holder, answer] = ForkHolder([] {
        bool seen = true;
        PlatHandle held = PlatEventCreate(u"SKYBRIDGEQuitEvent", &seen);
        if (held)
            PlatEventSet(held);
        return seen ? 'e' : 'n';
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(answer, 'n');
    event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(existed);
    PlatCloseHandle(event);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    event = PlatEventCreate(u"SKYBRIDGEQuitEvent", &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(PlatGetLastError(), 0u);
    bool otherExisted = true;
    PlatHandle other = PlatEventCreate(u"Other", &otherExisted);
    ASSERT_NE(other, nullptr);
    PlatEventSet(other);
    EXPECT_EQ(PlatWaitTwo(event, other), 1);  // the new generation is clear
    PlatCloseHandle(other);
    PlatCloseHandle(event);
}

TEST_F(LinuxDeviceTest, MutexOfADeadHolderCanBeTaken)
{
    PlatHandle mutex = PlatMutexCreate(u"DADODODEREROMUTEX");
    ASSERT_NE(mutex, nullptr);
    auto [holder, answer] = ForkHolder([] {
        PlatHandle own = PlatMutexCreate(u"DADODODEREROMUTEX");
        return own && PlatMutexWait(own) ? 'y' : 'n';
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(answer, 'y');
    // While the child holds it, no other opener gets it.
    int probe = open((root / "sync" / "mutex-DADODODEREROMUTEX").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(PlatMutexWait(mutex));
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);  // now ours
    PlatMutexRelease(mutex);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    PlatCloseHandle(mutex);
}

}  // namespace
