// The data connection: the Connection Manager's request bytes, the lines
// logged for each connection status, and the establish and release that the
// emulated device records.
#include <gtest/gtest.h>

#include <cstring>

#include "net/connection.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

// Returns the filled request as raw memory, so the tests check the layout that the platform sees
// and not the named fields. A byte that FillConnectionRequest skips stays 0xCC and fails the
// comparison, even where zero was wanted.
std::vector<uint8_t> RequestBytes(uint32_t exclusive)
{
    ConnectionRequest request;
    std::memset(&request, 0xCC, sizeof(request));  // every byte must be written
    FillConnectionRequest(&request, exclusive);
    std::vector<uint8_t> bytes(sizeof(request));
    std::memcpy(bytes.data(), &request, sizeof(request));
    return bytes;
}

TEST(ConnectionRequestBytes, AreTheSixtyFourBytesOfTheRecord)
{
    for (uint32_t exclusive : {0u, 1u}) {
        SCOPED_TRACE(exclusive);
        // Integers are little-endian, so priority 0x200 is stored as 00 02 00 00. In the GUID the
        // first three groups are byte-swapped (436EF144 becomes 44 F1 6E 43) and the last two
        // groups keep their written order.
        std::vector<uint8_t> expected = {
            64,
            0,
            0,
            0,  // size
            1,
            0,
            0,
            0,  // valid parameters: destination only
            0,
            0,
            0,
            0,  // flags
            0x00,
            0x02,
            0,
            0,  // priority 0x200
            static_cast<uint8_t>(exclusive),
            0,
            0,
            0,  // exclusive
            0,
            0,
            0,
            0,  // disabled
            // {436EF144-B4FB-4863-A041-8F905A62C572}
            0x44,
            0xF1,
            0x6E,
            0x43,
            0xFB,
            0xB4,
            0x63,
            0x48,
            0xA0,
            0x41,
            0x8F,
            0x90,
            0x5A,
            0x62,
            0xC5,
            0x72,
        };
        // The list covers 40 bytes, six 4-byte fields and the 16-byte GUID, so this adds 24 zero
        // bytes to reach 64.
        expected.resize(64, 0);  // notification window .. maximum latency
        EXPECT_EQ(RequestBytes(exclusive), expected);
    }
}

// Offset 16 is the low byte of the exclusive field, after four 4-byte fields. The input 7 must be
// stored as 1, not copied through.
TEST(ConnectionRequestBytes, ExclusiveIsZeroOrOne) { EXPECT_EQ(RequestBytes(7)[16], 1); }

class DataConnectionTest : public DeviceTest {};

TEST_F(DataConnectionTest, ConnectedStatusLogsOneLineAndTheReleaseIsRecorded)
{
    PlatHandle handle = EstablishDataConnection(Settings::ConnectTimeout);
    ASSERT_NE(handle, nullptr);
    ReleaseDataConnection(handle);

    EXPECT_EQ(LogLines(), std::vector<std::string>{kConnectionUp});
    // The device names a connection by its handle value in decimal. Building both events from one
    // id proves that the handle released is the one that was established.
    std::string id = std::to_string(reinterpret_cast<uintptr_t>(handle));
    EXPECT_EQ(device::ConnectionEvents(),
              (std::vector<std::string>{"establish " + id + " status 16 timeout 40000 exclusive 0", "release " + id}));
}

TEST_F(DataConnectionTest, OtherStatusesLogTheFailureAndTheStatusAndStillGiveTheHandle)
{
    struct Case {
        uint32_t status;
        uint32_t exclusive;
        std::vector<std::string> lines;
    };
    // The exclusive flag selects the first line and the status fills the second. The status is
    // printed as a signed decimal: 0x10003 gives 65539 and 0xFFFFFFFF gives -1.
    const Case cases[] = {
        {0, 1, {kExclusiveConnectionFailed, Expected(kConnectionStatusFormat, 0)}},
        {0, 0, {kConnectionFailed, Expected(kConnectionStatusFormat, 0)}},
        {0x10003, 0, {kConnectionFailed, Expected(kConnectionStatusFormat, 65539)}},
        {0xFFFFFFFFu, 1, {kExclusiveConnectionFailed, Expected(kConnectionStatusFormat, -1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The log is appended to, so it is removed before each case; otherwise LogLines would also
        // return the lines of the cases before.
        std::filesystem::remove(HostPath("skybridge.txt"));
        device::SetConnectionStatus(c.status);
        gSettings.ExclusiveConnect = c.exclusive;
        PlatHandle handle = EstablishDataConnection(Settings::ConnectTimeout);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(LogLines(), c.lines);
        // The events are read before the release, so the last one is this case's establish even
        // though earlier cases have left theirs in the list.
        std::vector<std::string> events = device::ConnectionEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().find(" exclusive " + std::to_string(c.exclusive)), std::string::npos) << events.back();
        ReleaseDataConnection(handle);
    }
}

TEST_F(DataConnectionTest, TimeoutReachesTheConnectionManagerInMilliseconds)
{
    ReleaseDataConnection(EstablishDataConnection(7));
    std::vector<std::string> events = device::ConnectionEvents();
    ASSERT_FALSE(events.empty());
    // The argument is in seconds: 7 becomes 7000. The spaces around the number keep a longer value
    // such as 70000 from matching.
    EXPECT_NE(events.front().find(" timeout 7000 "), std::string::npos) << events.front();
}

TEST_F(DataConnectionTest, AConnectionManagerThatLeavesNothingCountsAsNotConnected)
{
    // Here the call itself is refused, unlike a connection that exists with a bad status. The
    // result is a null handle, a logged status of 0 and no recorded event.
    faults::Inject("ConnectionEstablish", 1237);
    EXPECT_EQ(EstablishDataConnection(Settings::ConnectTimeout), nullptr);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kConnectionFailed, Expected(kConnectionStatusFormat, 0)}));
    EXPECT_TRUE(device::ConnectionEvents().empty());
}

}  // namespace
