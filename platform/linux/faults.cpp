// The failure seam: injected failures of platform calls, from a test or
// from SKYBRIDGE_FAULTS in the environment, counted per call name.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/faults.h"

namespace {

struct Fault {
    std::string call;
    uint32_t errorCode;
    uint32_t nth;     // the nth matching call from the injection fails
    bool always;      // and every one after it
    uint32_t calls;   // matching calls so far
};

std::vector<Fault> faultList;
bool environmentRead = false;

}  // namespace

namespace faults {

// SKYBRIDGE_FAULTS="Call:code:nth[:always],..."; malformed entries are skipped.
void ReadEnvironment()
{
    environmentRead = true;
    const char* text = getenv("SKYBRIDGE_FAULTS");
    if (!text)
        return;
    std::string all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        std::string entry = all.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        size_t fieldStart = 0;
        while (fieldStart <= entry.size()) {
            size_t fieldEnd = entry.find(':', fieldStart);
            if (fieldEnd == std::string::npos)
                fieldEnd = entry.size();
            fields.push_back(entry.substr(fieldStart, fieldEnd - fieldStart));
            fieldStart = fieldEnd + 1;
        }
        if (fields.size() < 2 || fields.size() > 4 || fields[0].empty())
            continue;
        char* rest = nullptr;
        unsigned long code = strtoul(fields[1].c_str(), &rest, 10);
        if (*rest)
            continue;
        unsigned long nth = 1;
        if (fields.size() >= 3) {
            nth = strtoul(fields[2].c_str(), &rest, 10);
            if (*rest || nth == 0)
                continue;
        }
        if (fields.size() == 4 && fields[3] != "always")
            continue;
        faultList.push_back(Fault{fields[0], static_cast<uint32_t>(code), static_cast<uint32_t>(nth),
                                  fields.size() == 4, 0});
    }
}

void Inject(const std::string& call, uint32_t errorCode, uint32_t nth, bool always)
{
    if (!environmentRead)
        ReadEnvironment();
    faultList.push_back(Fault{call, errorCode, nth == 0 ? 1 : nth, always, 0});
}

void Clear()
{
    environmentRead = true;  // a test's own faults replace the environment's
    faultList.clear();
}

bool Hit(const char* call)
{
    if (!environmentRead)
        ReadEnvironment();
    bool fails = false;
    uint32_t errorCode = 0;
    for (size_t i = 0; i < faultList.size();) {
        Fault& fault = faultList[i];
        if (fault.call != call) {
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

}  // namespace faults
