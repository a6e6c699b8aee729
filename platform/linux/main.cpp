// The host build's entry point: the arguments joined by single blanks, as the
// device hands the program its command line, then the shared program entry.
// Faults asked for in SKYBRIDGE_FAULTS are read first: a bad entry ends the
// program with code 2 before it touches the device.
// A folder that is no device folder is refused, never made into one. Then,
// like every start on the device, it takes up a pending request whose waker
// is gone.
#include <cstdio>
#include <string>

#include "app/skybridge_main.h"
#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

int main(int argc, char** argv)
{
    faults::ReadEnvironmentOrExit();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    std::string foreign = device::ForeignFolderProblem();
    if (!foreign.empty()) {
        fprintf(stderr, "skybridge: %s\n", foreign.c_str());
        return 1;
    }
    device::ResumeRunAt();
    std::u16string text = device::ToUtf16(commandLine);
    int result = SkybridgeMain(text.c_str());
    backend::CloseStores();
    backend::CloseSpareWatchInstance();
    return result;
}
