#include "lockscreen/weather_line.h"
int32_t IconCodeFor(int32_t) { return 0; }
void ComposeWeatherLine(const CurrentConditions*, const PlatFileTime*, const PlatTime*, Unit* line, int32_t*) { line[0] = 0; }
void PublishWeatherLine(const Unit*, const CurrentConditions*) {}
