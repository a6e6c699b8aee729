// reg import / reg export: the device registry to and from .reg text.
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"
#include "tools/device/file_access.h"
#include "tools/device/reg_file.h"

namespace device_tool {

static const std::string kImportUsage = CommandUsage("reg", "import");
static const std::string kExportUsage = CommandUsage("reg", "export");
static const std::string kRegUsage = CommandUsage("reg");

static int RegImport(const Args& args, std::istream& in, std::string* error)
{
    if (args.size() != 1)
        return UsageError(kImportUsage, error);
    std::string bytes;
    if (args[0] == "-") {
        std::ostringstream content;
        content << in.rdbuf();
        bytes = content.str();
    } else if (int read = ReadHostFile(args[0], &bytes, false)) {
        return Failure("reg import: cannot read " + args[0] + " (" + FileErrorText(read) + ")", error);
    }
    std::vector<device::RegEdit> edits;
    std::string parseError;
    if (!ParseRegFile(bytes, &edits, &parseError))
        return Failure("reg import: " + parseError, error);
    std::string applyError;
    if (!device::RegApply(edits, &applyError))
        return Failure(
            "reg import: " + (applyError.empty() ? std::string("the registry refused the edits") : applyError), error);
    return kExitOk;
}

static int RegExportCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (args.size() > 1)
        return UsageError(kExportUsage, error);
    std::string path;
    if (!args.empty()) {
        // A key of the wrong form is a usage error, as any value of the wrong form.
        HiveKeyResult parsed = ParseHiveKey(args[0], &path);
        if (parsed != kHiveKeyOk) {
            *error = (parsed == kHiveKeyOtherHive ? "reg export: key outside HKEY_CURRENT_USER: "
                                                  : "reg export: malformed key: ") +
                     args[0];
            return kExitUsage;
        }
    }
    std::optional<std::vector<device::RegKey>> keys = device::RegExport(path);
    if (!keys)
        return Failure("reg export: no such key: " + (args.empty() ? std::string(kHiveName) : args[0]), error);
    out << FormatRegExport(*keys);
    return kExitOk;
}

int RegCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::istream& in = io.in;
    std::ostream& out = io.out;
    if (args.empty())
        return UsageError(kRegUsage, error);
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "import")
        return RegImport(rest, in, error);
    if (args[0] == "export")
        return RegExportCommand(rest, out, error);
    return UsageError(kRegUsage, error);
}

}  // namespace device_tool
