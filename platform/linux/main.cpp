// The host build's entry point: the arguments joined by single blanks, as the
// device hands the program its command line, then the shared program entry.
// Like every start on the device, it first takes up a pending request whose
// waker is gone.
#include <string>

#include "app/skybridge_main.h"
#include "platform/linux/backend.h"
#include "platform/linux/device.h"

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    device::ResumeRunAt();
    std::u16string text = device::ToUtf16(commandLine);
    int result = SkybridgeMain(text.c_str());
    backend::CloseStores();
    return result;
}
