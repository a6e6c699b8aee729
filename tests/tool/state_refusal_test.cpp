// The device tool's commands that change the device's state, when the state
// store refuses the write: each names the store, not the value it was given,
// while a value the device does not know is still named as such.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <string>

#include "platform/linux/backend.h"
#include "tools/device/commands.h"
#include "tests/support/test_device.h"

namespace {

using device_tool::Args;

class StateRefusalTest : public DeviceTest {
protected:
    // The backend's own connection to the state store turns read-only, as a
    // store on a full or read-only disk refuses every write.
    static void RefuseStateWrites(bool refuse)
    {
        ASSERT_EQ(sqlite3_exec(backend::StateDb(), refuse ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
};

TEST_F(StateRefusalTest, EachCommandNamesTheCauseOfItsRefusal)
{
    using Command = device_tool::CommandHandler;
    const struct {
        const char* name;
        Command command;
        Args args;
        std::string message;
        int code = device_tool::kExitFailed;
    } cases[] = {
        {"tz", device_tool::TzCommand, {"UTC"}, "tz: the device's state cannot be written"},
        {"tz", device_tool::TzCommand, {"host"}, "tz: the device's state cannot be written"},
        {"tz",
         device_tool::TzCommand,
         {"Mars/Olympus"},
         "tz: unknown time zone \"Mars/Olympus\"; usage: skybridge-device tz | tz ZONE | tz host",
         device_tool::kExitUsage},
        {"acp", device_tool::AcpCommand, {"1251"}, "acp: the device's state cannot be written"},
        {"acp", device_tool::AcpCommand, {"99999"}, "acp: code page 99999 cannot be converted"},
        {"clock", device_tool::ClockCommand, {"host"}, "clock host: the device's state cannot be written"},
        {"boot", device_tool::BootCommand, {}, "boot: the device's state cannot be written"},
    };
    RefuseStateWrites(true);
    for (const auto& c : cases) {
        std::istringstream in;
        std::ostringstream out;
        device_tool::CommandIo io{in, out, out};
        std::string error;
        EXPECT_EQ(c.command(c.args, io, &error), c.code) << c.name;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(out.str(), "");
    }
    RefuseStateWrites(false);

    std::istringstream in;
    std::ostringstream out;
    device_tool::CommandIo io{in, out, out};
    std::string error;
    EXPECT_EQ(device_tool::TzCommand({"UTC"}, io, &error), device_tool::kExitOk) << error;
    EXPECT_EQ(device_tool::AcpCommand({"1251"}, io, &error), device_tool::kExitOk) << error;
}

}  // namespace
