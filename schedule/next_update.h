// The next update time: the observation time of the data just read, in local
// time, plus one hour plus UpdateDelay minutes.
#ifndef SKYBRIDGE_SCHEDULE_NEXT_UPDATE_H
#define SKYBRIDGE_SCHEDULE_NEXT_UPDATE_H

#include "platform/platform.h"

enum ObservationTimeForm {
    kObservationMissing,    // no space in the text (the empty text included)
    kObservationMalformed,  // wrong part lengths, or parts that make no real date and time
    kObservationParsed
};

// Reads "YYYYMMDD HHMM" into year, month, day, hour and minute of utc (second
// and millisecond 0, day of week untouched). Each part is read as its leading
// decimal number; minutes above 59 carry into the hour.
ObservationTimeForm ParseObservationTime(const Unit* observationTime, PlatTime* utc);

// True when the calendar fields name a real moment the platform can hold:
// year 1601 to 30827, month 1 to 12, a day of that month, hour below 24,
// minute and second below 60, millisecond below 1000.
bool IsValidCalendarTime(const PlatTime* time);

// Logs, may request the next start, and returns true with localObservationTime
// filled when observationTime ("YYYYMMDD HHMM", UTC) could be used.
bool ComputeNextUpdate(const Unit* observationTime, bool startup, bool scheduledRun, PlatTime* localObservationTime);

#endif
