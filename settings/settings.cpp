#include "settings/settings.h"
Settings gSettings;
Unit CacheFolder[kCacheFolderCapacity];
int32_t CurrentCityId;
void LoadSettings() {}
void ResetSettings() {}
