// The failure seam of the Linux backend: a test makes a chosen platform call
// fail (once, or from the Nth call on) with the error code the device would
// give. A fault names its call and may aim at one path or name:
//
//   "FileWrite"              every write counts
//   "FileWrite@*.tmp"        only writes to a file whose device path ends ".tmp"
//   "RegReadValue@Order"     only reads of the value "Order"
//
// The pattern after "@" is a glob (* and ?, no escapes, case ignored as on
// Windows) matched against the whole of the call's target: the device path
// for the file calls (for FileSeekEnd, FileSize, FileRead and FileWrite the
// path the file was opened by; FileCopy matches either of its paths), the
// folder for WatchOpen, the subkey for RegOpenKey and RegCreateKey, the value
// name for the value calls, the object name for MutexCreate and EventCreate,
// the host for InternetConnect, the URL path for HttpOpenRequest, the agent
// for InternetOpen, the program path for RunAppAtTime, the class or the title
// for WindowExists. The Nth call counts only the calls the fault aims at, so a
// call of another target (a log line written in front, say) cannot move it.
//
// The seam cannot miss: a call name that the backend does not check, or a
// pattern for a call without a target, stops the process with a message
// (a test then fails), and a fault that never failed a call is reported by
// Unspent().
//
// SKYBRIDGE_FAULTS sets faults inside a running program:
//
//   SKYBRIDGE_FAULTS="Call[@PATTERN]:code[:nth[:always]],..."
//   e.g. SKYBRIDGE_FAULTS="FileCopy:5:1,FileWrite@*.tmp:112"
//
// (a pattern holds no ":" or ","). An entry that does not parse or names an
// unknown call makes the program print one line on standard error and exit
// with code 2, before it does anything else.
//
// A new platform call joins the seam with one row in kCalls (faults.cpp),
// its name and what its pattern matches, and one line at the top of the call:
//   if (faults::Hit("Name"))              return ...;   // a call without a target
//   if (faults::Hit("Name", path))        return ...;   // a device path or name (const Unit*)
//   if (faults::Hit("Name", fileHandle))  return ...;   // a file handle: the path it was opened by
#ifndef SKYBRIDGE_PLATFORM_LINUX_FAULTS_H
#define SKYBRIDGE_PLATFORM_LINUX_FAULTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace faults {

// call is the platform function's name without "Plat" ("RegWriteDword",
// "FileOpen", "WatchOpen", "HttpSendRequest", ...), optionally with "@PATTERN".
// The nth aimed-at call from now (1 = the next) fails, and with always every
// one after it too. An unknown call stops the process with a message.
void Inject(const std::string& call, uint32_t errorCode, uint32_t nth = 1, bool always = false);
void Clear();

// The injected faults that have not failed a call yet, as "Call[@PATTERN]:code:nth".
std::vector<std::string> Unspent();

// Reads SKYBRIDGE_FAULTS again, adding its faults (first use does it by
// itself). Returns the error of the first bad entry, and then adds none;
// empty when all is well.
std::string ReadEnvironment();
// The same for a program's start: a bad entry is one line on standard error
// and exit code 2.
void ReadEnvironmentOrExit();

// Used by the backend at the top of each call: true when this call must fail;
// the last error is then already set to the injected code.
bool Hit(const char* call);
bool Hit(const char* call, const Unit* target, const Unit* otherTarget = nullptr);
bool Hit(const char* call, PlatHandle file);

// How many Hits this process has made: every platform call that can fail
// makes one first, so two counts one apart tell that no such call came between.
uint64_t Calls();

}  // namespace faults

#endif
