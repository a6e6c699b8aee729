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

// What a command reads and writes: standard input, its output, and its
// warnings (a failure's message goes to *error instead).
struct CommandIo {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Every command's handler: the words after the command's name, the streams,
// and *error for the one-line message of a failure; returns the exit code.
typedef int (*CommandHandler)(const Args& args, CommandIo& io, std::string* error);

int RegCommand(const Args& args, CommandIo& io, std::string* error);
int LogCommand(const Args& args, CommandIo& io, std::string* error);
int LockscreenCommand(const Args& args, CommandIo& io, std::string* error);
int RunAtCommand(const Args& args, CommandIo& io, std::string* error);
int ClockCommand(const Args& args, CommandIo& io, std::string* error);
int TzCommand(const Args& args, CommandIo& io, std::string* error);
int BootCommand(const Args& args, CommandIo& io, std::string* error);
int WindowCommand(const Args& args, CommandIo& io, std::string* error);
int AcpCommand(const Args& args, CommandIo& io, std::string* error);
int NetCommand(const Args& args, CommandIo& io, std::string* error);
int PowerCommand(const Args& args, CommandIo& io, std::string* error);
int WeatherCommand(const Args& args, CommandIo& io, std::string* error);
int WaitCommand(const Args& args, CommandIo& io, std::string* error);
int ResetCommand(const Args& args, CommandIo& io, std::string* error);
int HelpCommand(const Args& args, CommandIo& io, std::string* error);

// One way of calling a command: its words after the name, and what it does.
struct CommandForm {
    const char* arguments;  // "import FILE|-"; "" for the command alone
    const char* help;       // one line
};

// The one table of commands, from which dispatch, help, the suggestions for
// a misspelt word and the usage lines all come.
struct Command {
    const char* name;
    const char* summary;                   // one line: what the command is for
    std::vector<std::string> subcommands;  // the first words that name a subcommand; empty when none
    std::vector<CommandForm> forms;
    bool needsDevice;  // the device checked, and lost requests taken up, before it runs
    CommandHandler handler;
};
const std::vector<Command>& CommandTable();
// nullptr for a name that is no command.
const Command* FindCommand(const std::string& name);
std::vector<std::string> CommandNames();
// The usage of a command, its forms joined ("reg import FILE|- | reg export
// [KEY]"), or of the forms of one subcommand.
std::string CommandUsage(const std::string& name, const std::string& subcommand = std::string());
// The help of one command: its summary and forms, one a line.
std::string CommandHelp(const Command& command);
// The help of them all, with the exit statuses.
std::string ToolHelp();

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
