// Test support: the weather application's current-conditions file as the
// update pass tests lay it down for their city.
#ifndef SKYBRIDGE_TESTS_SUPPORT_WEATHER_FILES_H
#define SKYBRIDGE_TESTS_SUPPORT_WEATHER_FILES_H

#include <string>

// A conditions file (UTF-8, CR LF lines) with every field the weather line shows; at -5 it
// gives "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", observed at 14:30 on 2010-03-05 by default.
std::string ConditionsFile(int temperature, const std::string& observationTime = "20100305 1430");

// A conditions file (UTF-8, CR LF lines) with every tag the program reads, in
// both units: -5°C and 23°F, observed at 14:30 on 2010-03-05.
extern const char kTypicalConditionsFile[];

#endif
