// The failure seam: injected failures of platform calls, from a test or
// from SKYBRIDGE_FAULTS in the environment, counted per call name and target.
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

// Every platform call that checks the seam, and what a fault's pattern is
// matched against (nullptr: the call has no target, a fault aims by count only).
struct CallInfo {
    const char* name;
    const char* target;
};

const CallInfo kCalls[] = {
    // files.cpp
    {"FileOpen", "the device path"},
    {"FileSeekEnd", "the device path the file was opened by"},
    {"FileSize", "the device path the file was opened by"},
    {"FileRead", "the device path the file was opened by"},
    {"FileWrite", "the device path the file was opened by"},
    {"FileCopy", "either device path"},
    {"FileCopyWrite", nullptr},  // a write of the copy, which stops halfway
    {"FileDelete", "the device path"},
    {"FileGetAttributes", "the device path"},
    {"FileClearAttributes", "the device path"},
    {"FileFindWriteTime", "the device path"},
    // registry.cpp
    {"RegOpenKey", "the subkey"},
    {"RegCreateKey", "the subkey"},
    {"RegReadValue", "the value name"},
    {"RegWriteDword", "the value name"},
    {"RegWriteString", "the value name"},
    // sync.cpp
    {"WatchOpen", "the folder"},
    {"MutexCreate", "the mutex name"},
    {"MutexWait", nullptr},
    {"MutexTryWait", nullptr},
    {"EventCreate", "the event name"},
    {"EventOpen", "the event name"},
    {"EventSet", nullptr},
    {"WaitTwo", nullptr},
    // clock.cpp
    {"TimeToFileTime", nullptr},
    {"FileTimeToTime", nullptr},
    {"FileTimeToLocal", nullptr},
    // run_at.cpp
    {"RunAppAtTime", "the program path"},
    // program_path.cpp, windows.cpp, code_page.cpp, error_text.cpp
    {"GetProgramPath", nullptr},
    {"WindowExists", "the class or the title"},
    {"AnsiToText", nullptr},
    {"ErrorText", nullptr},
    // connection_manager.cpp
    {"ConnectionEstablish", nullptr},
    {"ConnectionRelease", nullptr},
    // http.cpp
    {"InternetOpen", "the agent"},
    {"InternetConnect", "the host"},
    {"HttpOpenRequest", "the URL path"},
    {"HttpSendRequest", nullptr},
    {"HttpStatusCode", nullptr},
    {"InternetReadFile", nullptr},
    {"InternetCloseHandle", nullptr},
};

const CallInfo* FindCall(const char* name)
{
    for (const CallInfo& info : kCalls) {
        if (strcmp(info.name, name) == 0)
            return &info;
    }
    return nullptr;
}

struct Fault {
    std::string call;
    std::string pattern;  // empty: every call of the name counts
    uint32_t errorCode;
    uint32_t nth;    // the nth aimed-at call from the injection fails
    bool always;     // and every one after it
    uint32_t calls;  // aimed-at calls so far

    std::string Text() const
    {
        return call + (pattern.empty() ? "" : "@" + pattern) + ":" + std::to_string(errorCode) + ":" +
               std::to_string(nth) + (always ? ":always" : "");
    }
};

std::vector<Fault> faultList;
bool environmentRead = false;

[[noreturn]] void Stop(const std::string& message)
{
    fprintf(stderr, "failure seam: %s\n", message.c_str());
    fflush(stderr);
    abort();
}

// "Call" or "Call@PATTERN" into fault; the error, or empty.
std::string ParseCall(const std::string& text, Fault* fault)
{
    size_t at = text.find('@');
    fault->call = text.substr(0, at);
    fault->pattern = at == std::string::npos ? std::string() : text.substr(at + 1);
    const CallInfo* info = FindCall(fault->call.c_str());
    if (!info)
        return "unknown platform call \"" + fault->call + "\"";
    if (at != std::string::npos && fault->pattern.empty())
        return "an empty pattern after \"" + fault->call + "@\"";
    if (!fault->pattern.empty() && !info->target)
        return "\"" + fault->call + "\" has no target to match \"" + fault->pattern + "\" against";
    return std::string();
}

bool ParseNumber(const std::string& text, unsigned long* number)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = strtoul(text.c_str(), nullptr, 10);
    return true;
}

// One SKYBRIDGE_FAULTS entry, Call[@PATTERN]:code[:nth[:always]]; the error, or empty.
std::string ParseEntry(const std::string& entry, Fault* fault)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t end = entry.find(':', start);
        fields.push_back(entry.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (fields.size() < 2 || fields.size() > 4)
        return "\"" + entry + "\" is not Call[@PATTERN]:code[:nth[:always]]";
    std::string error = ParseCall(fields[0], fault);
    if (!error.empty())
        return error;
    unsigned long code = 0;
    unsigned long nth = 1;
    if (!ParseNumber(fields[1], &code))
        return "\"" + entry + "\": the error code is not a number";
    if (fields.size() >= 3 && (!ParseNumber(fields[2], &nth) || nth == 0))
        return "\"" + entry + "\": the call count is not a number from 1";
    if (fields.size() == 4 && fields[3] != "always")
        return "\"" + entry + "\": the last field can only be \"always\"";
    fault->errorCode = static_cast<uint32_t>(code);
    fault->nth = static_cast<uint32_t>(nth);
    fault->always = fields.size() == 4;
    fault->calls = 0;
    return std::string();
}

bool Matches(const std::string& pattern, const Unit* target)
{
    if (!target)
        return false;
    std::string text = device::ToUtf8(target);
    return fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

uint64_t callCount = 0;  // the Hits of this process so far

// The decision behind every Hit: withTarget tells which form the call site uses.
bool Decide(const char* call, bool withTarget, const Unit* target, const Unit* otherTarget)
{
    ++callCount;
    const CallInfo* info = FindCall(call);
    if (!info)
        Stop(std::string("the backend checks \"") + call + "\", which the list of calls in faults.cpp lacks");
    if ((info->target != nullptr) != withTarget)
        Stop(std::string("\"") + call + "\" is checked " + (withTarget ? "with" : "without") +
             " a target, unlike its row in faults.cpp");
    if (!environmentRead)
        faults::ReadEnvironmentOrExit();
    bool fails = false;
    uint32_t errorCode = 0;
    for (size_t i = 0; i < faultList.size();) {
        Fault& fault = faultList[i];
        if (fault.call != call ||
            (!fault.pattern.empty() && !Matches(fault.pattern, target) && !Matches(fault.pattern, otherTarget))) {
            ++i;
            continue;
        }
        ++fault.calls;
        if (fault.calls == fault.nth || (fault.always && fault.calls > fault.nth)) {
            fails = true;
            errorCode = fault.errorCode;
        }
        if (!fault.always && fault.calls >= fault.nth)
            faultList.erase(faultList.begin() + static_cast<long>(i));
        else
            ++i;
    }
    if (fails)
        backend::SetLastError(errorCode);
    return fails;
}

}  // namespace

namespace faults {

std::string ReadEnvironment()
{
    environmentRead = true;
    const char* text = getenv("SKYBRIDGE_FAULTS");
    if (!text)
        return std::string();
    std::string all(text);
    std::vector<Fault> parsed;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        std::string entry = all.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        Fault fault;
        std::string error = ParseEntry(entry, &fault);
        if (!error.empty())
            return "SKYBRIDGE_FAULTS: " + error;
        parsed.push_back(fault);
    }
    faultList.insert(faultList.end(), parsed.begin(), parsed.end());
    return std::string();
}

void ReadEnvironmentOrExit()
{
    std::string error = ReadEnvironment();
    if (error.empty())
        return;
    fprintf(stderr, "%s\n", error.c_str());
    exit(2);
}

void Inject(const std::string& call, uint32_t errorCode, uint32_t nth, bool always)
{
    if (!environmentRead)
        ReadEnvironmentOrExit();
    Fault fault;
    std::string error = ParseCall(call, &fault);
    if (!error.empty())
        Stop("cannot inject a fault: " + error);
    fault.errorCode = errorCode;
    fault.nth = nth == 0 ? 1 : nth;
    fault.always = always;
    fault.calls = 0;
    faultList.push_back(fault);
}

void Clear()
{
    environmentRead = true;  // a test's own faults replace the environment's
    faultList.clear();
}

std::vector<std::string> Unspent()
{
    std::vector<std::string> unspent;
    for (const Fault& fault : faultList) {
        if (fault.calls < fault.nth)
            unspent.push_back(fault.Text());
    }
    return unspent;
}

uint64_t Calls() { return callCount; }

bool Hit(const char* call) { return Decide(call, false, nullptr, nullptr); }

bool Hit(const char* call, const Unit* target, const Unit* otherTarget)
{
    return Decide(call, true, target, otherTarget);
}

bool Hit(const char* call, PlatHandle file)
{
    const backend::Handle* handle = static_cast<const backend::Handle*>(file);
    const Unit* path = handle && handle->kind == backend::Handle::kFile ? handle->path.c_str() : nullptr;
    return Decide(call, true, path, nullptr);
}

}  // namespace faults
