// Finding the current city in the weather application's cache index: one line
// per city, "file name|...|identifier|unused|URL", the identifier counted from
// the end of the line. The index comes from another program, so a file name
// that would lead out of the cache folder is not accepted.
#include "cache/city_cache.h"

#include "cache/text_file.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"

static const Unit kIndexPathFormat[] = SB_TEXT("%s\\index.dat");
static const Unit kCachePathFormat[] = SB_TEXT("%s\\%s");
static const int64_t kIndexRetrySeconds = 60;

static const Unit kFieldSeparator = '|';
static const Unit kSpace = ' ';

// What one pass over an index line finds: its end, its first bar, and the
// last three bars after that one (the identifier's, the unused field's and
// the URL's), 0 where the line has fewer.
struct IndexLineBars {
    const Unit* end;
    const Unit* firstBar;
    const Unit* identifierBar;
    const Unit* unusedBar;
    const Unit* urlBar;
};

// Scans line up to its terminator or, with atLineEnd, also up to a CR or LF.
static void ScanIndexLine(const Unit* line, bool atLineEnd, IndexLineBars* bars)
{
    bars->firstBar = 0;
    bars->identifierBar = 0;
    bars->unusedBar = 0;
    bars->urlBar = 0;
    const Unit* p = line;
    for (;; ++p) {
        const Unit unit = *p;
        if (unit == kFieldSeparator) {
            if (bars->firstBar == 0) {
                bars->firstBar = p;
            } else {
                bars->identifierBar = bars->unusedBar;
                bars->unusedBar = bars->urlBar;
                bars->urlBar = p;
            }
        } else if (unit == 0 || (atLineEnd && (unit == '\r' || unit == '\n'))) {
            break;
        }
    }
    bars->end = p;
}

static const Unit* SkipBlanks(const Unit* line)
{
    while (*line == kSpace)
        ++line;
    return line;
}

bool IsPlainFileName(const Unit* name, uint32_t length)
{
    if (length == 0)
        return false;
    bool onlyDotsAndBlanks = true;
    for (uint32_t i = 0; i < length; ++i) {
        Unit unit = name[i];
        if (unit < 0x20 || unit == '\\' || unit == '/' || unit == ':' || unit == '*' || unit == '?' || unit == '"' ||
            unit == '<' || unit == '>')
            return false;
        if (unit != '.' && unit != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

// The checks of ParseIndexLine on a line already scanned, its blanks skipped.
static bool MatchIndexLine(const Unit* line, const IndexLineBars& bars, int32_t cityId, CityCacheEntry* entry)
{
    if (bars.identifierBar == 0)
        return false;
    // The conversion stops at the bar that ends the identifier.
    if (TextToLong(bars.identifierBar + 1) != cityId)
        return false;

    const uint32_t nameLength = static_cast<uint32_t>(bars.firstBar - line);
    const Unit* url = bars.urlBar + 1;
    const uint32_t urlLength = static_cast<uint32_t>(bars.end - url);
    if (nameLength >= kFileNameCapacity || urlLength >= kUrlCapacity || !IsPlainFileName(line, nameLength))
        return false;
    TextCopyCount(entry->fileName, kFileNameCapacity, line, nameLength);
    TextCopyCount(entry->url, kUrlCapacity, url, urlLength);
    return true;
}

bool ParseIndexLine(const Unit* line, int32_t cityId, CityCacheEntry* entry)
{
    line = SkipBlanks(line);
    IndexLineBars bars;
    ScanIndexLine(line, false, &bars);
    return MatchIndexLine(line, bars, cityId, entry);
}

// Each line is read once: the scan that finds its bars also finds its end.
bool FindCityInIndex(Unit* text, int32_t cityId, CityCacheEntry* entry)
{
    entry->fileName[0] = 0;
    entry->url[0] = 0;
    Unit* line = text;
    while (*line != 0) {
        const Unit* fields = SkipBlanks(line);
        IndexLineBars bars;
        ScanIndexLine(fields, true, &bars);
        Unit* next = CutLineAt(line + (bars.end - line));  // the end the scan found, in the writable text
        if (MatchIndexLine(fields, bars, cityId, entry))
            return entry->url[0] != 0;
        entry->fileName[0] = 0;
        entry->url[0] = 0;
        line = next;
    }
    return false;
}

bool FindCityCache(CityCacheEntry* entry)
{
    entry->fileName[0] = 0;
    entry->url[0] = 0;
    Unit indexPath[kPathCapacity];
    // A cache folder too long for the index path cannot name a readable index;
    // a cut path would name another file.
    if (FormatIndexPath(indexPath)) {
        Unit* index = LoadTextFile(indexPath);
        if (index == 0) {
            LogMessage(kLogIndexReadFailed);
            LogMessage(indexPath);
            ScheduleRunIn(kIndexRetrySeconds);
        } else {
            FindCityInIndex(index, CurrentCityId, entry);
            FreeTextFile(index);
        }
    }
    // An entry whose cache file path does not fit cannot be read or refreshed.
    Unit cachePath[kPathCapacity];
    if (entry->url[0] != 0 && !FormatCityCachePath(cachePath, entry->fileName))
        entry->url[0] = 0;
    if (entry->url[0] == 0) {
        LogMessage(kLogCityNotFound);
        return false;
    }
    return true;
}

bool FormatCityCachePath(Unit* path, const Unit* fileName)
{
    if (TextFormat(path, kPathCapacity, kCachePathFormat, CacheFolder, fileName))
        return true;
    path[0] = 0;
    return false;
}

bool FormatIndexPath(Unit* path)
{
    if (TextFormat(path, kPathCapacity, kIndexPathFormat, CacheFolder))
        return true;
    path[0] = 0;
    return false;
}
