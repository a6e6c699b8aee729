// The registry under HKEY_CURRENT_USER: opening and creating keys, reading a
// value and writing DWORD and string values, by direct Win32 calls.
#include <windows.h>

#include "platform/platform.h"

namespace {

HKEY AsKey(PlatKey key) { return static_cast<HKEY>(key); }

#ifdef _WIN32_WCE
const REGSAM kKeyAccess = 0;  // Windows CE takes no access mask
#else
const REGSAM kKeyAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;
#endif

}  // namespace

PlatKey PlatRegOpenKey(const Unit* subKey)
{
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, kKeyAccess, &key) != ERROR_SUCCESS)
        return 0;
    return key;
}

PlatKey PlatRegCreateKey(const Unit* subKey)
{
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, 0, REG_OPTION_NON_VOLATILE, kKeyAccess, 0, &key, &disposition) !=
        ERROR_SUCCESS) {
        return 0;
    }
    return key;
}

bool PlatRegReadValue(PlatKey key, const Unit* name, void* buffer, uint32_t* inOutBytes)
{
    DWORD type = 0;
    DWORD bytes = *inOutBytes;
    if (RegQueryValueExW(AsKey(key), name, 0, &type, static_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
        return false;
    }
    *inOutBytes = bytes;
    return true;
}

bool PlatRegWriteDword(PlatKey key, const Unit* name, uint32_t value)
{
    DWORD data = value;
    return RegSetValueExW(AsKey(key), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}

bool PlatRegWriteString(PlatKey key, const Unit* name, const Unit* text, uint32_t bytes)
{
    return RegSetValueExW(AsKey(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

void PlatRegCloseKey(PlatKey key) { RegCloseKey(AsKey(key)); }
