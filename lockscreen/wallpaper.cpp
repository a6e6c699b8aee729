// The wallpaper that follows the weather: the first of "N.gif", "N.jpg" and
// "N.png" in the wallpaper folder, N the lock screen icon code, becomes S2U2's
// "Wallpaper" value, unless S2P runs and the user asked to leave it alone then.
#include "lockscreen/wallpaper.h"

#include "lockscreen/weather_line.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "settings/registry_names.h"
#include "settings/settings.h"

static const Unit kS2PWindowClass[] = SB_TEXT("S2P");
static const Unit kS2PWindowTitle[] = SB_TEXT("S2P");

// Tried in this order; the first image that opens wins.
static const Unit* const kImageFormats[] = {
    SB_TEXT("%s\\%d.gif"),
    SB_TEXT("%s\\%d.jpg"),
    SB_TEXT("%s\\%d.png"),
};
static const uint32_t kImagePathCapacity = 1024;  // units, terminator included

int32_t WallpaperNumber(const CurrentConditions* conditions)
{
    if (conditions->skyIcon == kAbsent)
        return 0;
    if (conditions->temperature == kAbsent)
        return conditions->skyIcon;
    return IconCodeFor(conditions->skyIcon);
}

bool FileExists(const Unit* path)
{
    PlatHandle file = PlatFileOpen(path, kPlatAccessRead, kPlatShareRead | kPlatShareWrite, kPlatOpenExisting);
    if (file == 0)
        return false;
    PlatCloseHandle(file);
    return true;
}

void ChooseWallpaper(PlatKey key, const CurrentConditions* conditions)
{
    if (gSettings.wwpPath[0] == 0)
        return;
    if (gSettings.S2PFix && PlatWindowExists(kS2PWindowClass, kS2PWindowTitle)) {
        LogMessage(kLogS2PRunning);
        return;
    }
    const int32_t number = WallpaperNumber(conditions);
    Unit path[kImagePathCapacity];
    bool found = false;
    const uint32_t formatCount = sizeof(kImageFormats) / sizeof(kImageFormats[0]);
    for (uint32_t i = 0; i < formatCount && !found; ++i) {
        // The folder holds at most 260 units, so the path always fits.
        TextFormat(path, kImagePathCapacity, kImageFormats[i], gSettings.wwpPath, number);
        found = FileExists(path);
    }
    if (!found) {
        LogMessage(kLogNoWallpaper);
        return;
    }
    const uint32_t bytes = (TextLength(path) + 1) * static_cast<uint32_t>(sizeof(Unit));
    LogMessage(PlatRegWriteString(key, kWallpaperValue, path, bytes) ? kLogWallpaperSet : kLogWallpaperNotSet);
}
