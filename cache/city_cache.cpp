// Finding the current city in the weather application's cache index: one line
// per city, "file name|...|identifier|unused|URL", the identifier counted from
// the end of the line. The index comes from another program, so a file name
// that would lead out of the cache folder is not accepted.
#include "cache/city_cache.h"

#include "cache/text_file.h"
#include "log/event_log.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"

static const Unit kIndexPathFormat[] = SB_TEXT("%s\\index.dat");
static const Unit kCachePathFormat[] = SB_TEXT("%s\\%s");
static const Unit kIndexReadFailed[] = SB_TEXT("Ошибка чтения индексного файла");
static const Unit kCityNotFound[] = SB_TEXT("Не найден кэш стартового города");
static const int64_t kIndexRetrySeconds = 60;

static const Unit kFieldSeparator = '|';
static const Unit kSpace = ' ';

// Last separator in [begin, end), or 0.
static const Unit* FindLastSeparator(const Unit* begin, const Unit* end)
{
    for (const Unit* p = end; p > begin;) {
        --p;
        if (*p == kFieldSeparator)
            return p;
    }
    return 0;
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

bool ParseIndexLine(const Unit* line, int32_t cityId, CityCacheEntry* entry)
{
    while (*line == kSpace)
        ++line;
    const Unit* end = line + TextLength(line);

    const Unit* firstBar = TextFind(line, kFieldSeparator);
    if (firstBar == 0)
        return false;
    const Unit* fieldsBegin = firstBar + 1;
    const Unit* urlBar = FindLastSeparator(fieldsBegin, end);
    if (urlBar == 0)
        return false;
    const Unit* unusedBar = FindLastSeparator(fieldsBegin, urlBar);
    if (unusedBar == 0)
        return false;
    const Unit* identifierBar = FindLastSeparator(fieldsBegin, unusedBar);
    if (identifierBar == 0)
        return false;
    // The conversion stops at the bar that ends the identifier.
    if (TextToLong(identifierBar + 1) != cityId)
        return false;

    const uint32_t nameLength = static_cast<uint32_t>(firstBar - line);
    const Unit* url = urlBar + 1;
    const uint32_t urlLength = static_cast<uint32_t>(end - url);
    if (nameLength >= kFileNameCapacity || urlLength >= kUrlCapacity || !IsPlainFileName(line, nameLength))
        return false;
    TextCopyCount(entry->fileName, kFileNameCapacity, line, nameLength);
    TextCopy(entry->url, kUrlCapacity, url);
    return true;
}

bool FindCityInIndex(Unit* text, int32_t cityId, CityCacheEntry* entry)
{
    entry->fileName[0] = 0;
    entry->url[0] = 0;
    Unit* line = text;
    while (*line != 0) {
        Unit* next = CutLine(line);
        if (ParseIndexLine(line, cityId, entry))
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
    if (TextFormat(indexPath, kPathCapacity, kIndexPathFormat, CacheFolder)) {
        Unit* index = LoadTextFile(indexPath);
        if (index == 0) {
            LogMessage(kIndexReadFailed);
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
        LogMessage(kCityNotFound);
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
