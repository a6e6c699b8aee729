#include "lockscreen/wallpaper.h"
void ChooseWallpaper(PlatKey, const CurrentConditions*) {}
int32_t WallpaperNumber(const CurrentConditions*) { return 0; }
bool FileExists(const Unit*) { return false; }
