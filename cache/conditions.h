// Reading the current city's current-conditions file: one <tag>value</tag>
// per line, temperatures in the unit the user chose.
#ifndef SKYBRIDGE_CACHE_CONDITIONS_H
#define SKYBRIDGE_CACHE_CONDITIONS_H

#include "platform/platform.h"

const int32_t kAbsent = 10000000;  // a numeric field that was not read
const uint32_t kObservationTimeCapacity = 260;

struct CurrentConditions {
    int32_t temperature;  // °C or °F by UseCelsius; kAbsent
    int32_t dewPoint;     // same unit; kAbsent
    int32_t windChill;    // same unit; kAbsent
    int32_t windSpeed;    // m/s; kAbsent
    int32_t pressure;     // as "pressure_mm" gives it; 0 = not read
    int32_t humidity;     // percent; kAbsent
    int32_t skyIcon;      // the weather application's icon number; kAbsent
    Unit observationTime[kObservationTimeCapacity];  // "observation_time" as read; empty
};

// Logs "Чтение кэша..."; on a load failure logs, asks for a start in 60 s and fails.
bool ReadCurrentConditions(const Unit* path, CurrentConditions* conditions);

#endif
