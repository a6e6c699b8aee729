// The commands of skybridge-device, one function per command group, so that
// tests can run them in-process. Each takes the words after the group's name
// and returns an exit code; on failure *error holds the one-line message.
#ifndef SKYBRIDGE_TOOLS_DEVICE_COMMANDS_H
#define SKYBRIDGE_TOOLS_DEVICE_COMMANDS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace device_tool {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

typedef std::vector<std::string> Args;

int RegCommand(const Args& args, std::istream& in, std::ostream& out, std::string* error);
int LogCommand(const Args& args, std::ostream& out, std::string* error);
int LockscreenCommand(const Args& args, std::ostream& out, std::string* error);
int RunAtCommand(const Args& args, std::ostream& out, std::string* error);
int ClockCommand(const Args& args, std::ostream& out, std::string* error);
int TzCommand(const Args& args, std::ostream& out, std::string* error);
int BootCommand(const Args& args, std::ostream& out, std::string* error);
int WindowCommand(const Args& args, std::ostream& out, std::string* error);
int AcpCommand(const Args& args, std::ostream& out, std::string* error);
int NetCommand(const Args& args, std::ostream& out, std::string* error);
int PowerCommand(const Args& args, std::ostream& out, std::string* error);
int WeatherCommand(const Args& args, std::ostream& out, std::string* error);
// The same, with warnings (a tag that the program does not read) on err; the
// form above writes them to standard error.
int WeatherCommand(const Args& args, std::ostream& out, std::ostream& err, std::string* error);
int WaitCommand(const Args& args, std::ostream& out, std::string* error);
int ResetCommand(const Args& args, std::ostream& out, std::string* error);

// Before any command but reset: kExitFailed with the one-line reason when the
// device folder or a store cannot be used; else takes up pending requests
// that lost their waker (not for runat fire and runat clear).
int PrepareDevice(const std::string& command, const Args& args, std::string* error);

// The whole tool: args are the command line without the program name. Prints
// a failure's message as one line on err.
int RunDeviceTool(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);

// Sets *error to "usage: skybridge-device USAGE" and returns kExitUsage.
int UsageError(const std::string& usage, std::string* error);
// A value of the wrong form: sets *error to `PREFIX: "VALUE" is not EXPECTED;
// usage: skybridge-device USAGE` and returns kExitUsage.
int BadValueError(const std::string& prefix, const std::string& value, const std::string& expected,
                  const std::string& usage, std::string* error);
// Sets *error to message and returns kExitFailed.
int Failure(const std::string& message, std::string* error);
// The failure of command when the device's state store refuses a write.
int StateRefused(const std::string& command, std::string* error);

// Strict decimal number (no sign, no blanks) that fits 32 bits.
bool ParseUnsigned(const std::string& text, uint32_t* number);

}  // namespace device_tool

#endif
