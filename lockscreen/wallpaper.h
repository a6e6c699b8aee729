// The wallpaper that follows the weather: the image in the wallpaper folder
// named after the icon code, written to S2U2's "Wallpaper" value.
#ifndef SKYBRIDGE_LOCKSCREEN_WALLPAPER_H
#define SKYBRIDGE_LOCKSCREEN_WALLPAPER_H

#include "cache/conditions.h"

// key is S2U2's open key. Logs only.
void ChooseWallpaper(PlatKey key, const CurrentConditions* conditions);

// The number the image is named after.
int32_t WallpaperNumber(const CurrentConditions* conditions);

// True when path opens for reading (sharing reading and writing); closed at once.
bool FileExists(const Unit* path);

#endif
