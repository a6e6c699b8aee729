// PlatWindowExists: a top-level window looked up by class name and title.
#include <windows.h>

#include "platform/platform.h"

bool PlatWindowExists(const Unit* className, const Unit* title) { return FindWindowW(className, title) != 0; }
