// Temporary stand-ins for backend calls not yet written, so the tree links.
#include "device.h"
#include "faults.h"
#include "platform/platform.h"

namespace device {
std::filesystem::path Root() { return {}; }
std::optional<std::filesystem::path> HostPath(const std::u16string&) { return std::nullopt; }
std::string ToUtf8(const std::u16string& text) { std::string s; for (char16_t c : text) s += static_cast<char>(c); return s; }
std::u16string ToUtf16(const std::string& utf8) { std::u16string s; for (char c : utf8) s += static_cast<char16_t>(static_cast<unsigned char>(c)); return s; }
bool RegKeyExists(const std::string&) { return false; }
bool RegCreateKey(const std::string&) { return false; }
bool RegDeleteKey(const std::string&) { return false; }
std::optional<RegValue> RegGetValue(const std::string&, const std::string&) { return std::nullopt; }
bool RegSetValue(const std::string&, const RegValue&) { return false; }
bool RegDeleteValue(const std::string&, const std::string&) { return false; }
std::optional<std::vector<RegKey>> RegExport(const std::string&) { return std::nullopt; }
bool RegApply(const std::vector<RegEdit>&, std::string*) { return false; }
int64_t ClockOffsetSeconds() { return 0; }
void SetClockOffsetSeconds(int64_t) {}
std::string TimeZone() { return {}; }
bool SetTimeZone(const std::string&) { return false; }
double BootMoment() { return 0; }
void SetBootMoment(double) {}
uint32_t AnsiCodePage() { return 1252; }
bool SetAnsiCodePage(uint32_t) { return false; }
std::vector<Window> Windows() { return {}; }
void AddWindow(const Window&) {}
bool RemoveWindow(const Window&) { return false; }
std::vector<Route> Routes() { return {}; }
void SetRoute(const Route&) {}
bool RemoveRoute(const std::string&) { return false; }
uint32_t ConnectionStatus() { return 16; }
void SetConnectionStatus(uint32_t) {}
void RecordConnectionEvent(const std::string&) {}
std::vector<std::string> ConnectionEvents() { return {}; }
std::optional<RunAtRequest> PendingRunAt() { return std::nullopt; }
bool SetRunAt(const std::string&, int64_t) { return false; }
void RemoveRunAt(const std::string&) {}
int FireRunAt() { return -1; }
}  // namespace device

namespace faults {
void Inject(const std::string&, uint32_t, uint32_t, bool) {}
void Clear() {}
bool Hit(const char*) { return false; }
}  // namespace faults

PlatKey PlatRegOpenKey(const Unit*) { return 0; }
PlatKey PlatRegCreateKey(const Unit*) { return 0; }
bool PlatRegReadValue(PlatKey, const Unit*, void*, uint32_t*) { return false; }
bool PlatRegWriteDword(PlatKey, const Unit*, uint32_t) { return false; }
bool PlatRegWriteString(PlatKey, const Unit*, const Unit*, uint32_t) { return false; }
void PlatRegCloseKey(PlatKey) {}
PlatHandle PlatFileOpen(const Unit*, uint32_t, uint32_t, PlatDisposition) { return 0; }
bool PlatFileSeekEnd(PlatHandle) { return false; }
bool PlatFileSize(PlatHandle, uint32_t*) { return false; }
bool PlatFileRead(PlatHandle, void*, uint32_t, uint32_t*) { return false; }
bool PlatFileWrite(PlatHandle, const void*, uint32_t, uint32_t*) { return false; }
bool PlatFileCopy(const Unit*, const Unit*) { return false; }
bool PlatFileDelete(const Unit*) { return false; }
uint32_t PlatFileGetAttributes(const Unit*) { return kPlatInvalidAttributes; }
bool PlatFileClearAttributes(const Unit*) { return false; }
bool PlatFileFindWriteTime(const Unit*, PlatFileTime*) { return false; }
PlatHandle PlatWatchOpen(const Unit*) { return 0; }
void PlatWatchClose(PlatHandle) {}
PlatHandle PlatMutexCreate(const Unit*) { return 0; }
bool PlatMutexWait(PlatHandle) { return false; }
void PlatMutexRelease(PlatHandle) {}
PlatHandle PlatEventCreate(const Unit*, bool* existed) { if (existed) *existed = false; return 0; }
void PlatEventSet(PlatHandle) {}
int PlatWaitTwo(PlatHandle, PlatHandle) { return -1; }
void PlatSleep(uint32_t) {}
void PlatCloseHandle(PlatHandle) {}
void PlatGetLocalTime(PlatTime* now) { *now = PlatTime(); }
bool PlatTimeToFileTime(const PlatTime*, PlatFileTime*) { return false; }
bool PlatFileTimeToTime(const PlatFileTime*, PlatTime*) { return false; }
bool PlatFileTimeToLocal(const PlatFileTime*, PlatFileTime*) { return false; }
uint32_t PlatTickCount() { return 0; }
bool PlatRunAppAtTime(const Unit*, const PlatTime*) { return false; }
bool PlatGetProgramPath(Unit*, uint32_t) { return false; }
void PlatMessageBox(const Unit*, const Unit*) {}
bool PlatWindowExists(const Unit*, const Unit*) { return false; }
uint32_t PlatAnsiToText(const char*, Unit*, uint32_t) { return 0; }
uint32_t PlatErrorText(uint32_t, Unit*, uint32_t) { return 0; }
uint32_t PlatGetLastError() { return 0; }
