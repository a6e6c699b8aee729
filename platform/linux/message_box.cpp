// PlatMessageBox: caption and text on standard error; the box waits for
// Enter only when standard input is a terminal, so that scripts never hang.
#include <unistd.h>

#include <cstdio>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

void PlatMessageBox(const Unit* text, const Unit* caption)
{
    std::string line = (caption ? device::ToUtf8(caption) : std::string("Error")) + ": " +
                       (text ? device::ToUtf8(text) : std::string());
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        fprintf(stderr, "(press Enter)\n");
        int c;
        while ((c = getchar()) != EOF && c != '\n') {}
    }
}
