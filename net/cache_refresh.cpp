// Refreshing the current city's cache file in a scheduled pass: the URL is
// split into host and path, the body is downloaded into a temporary file
// beside the cache file, and that is copied over the cache file. Only a
// complete, non-empty body that reached the disk whole and holds weather (a
// tag line the conditions reader knows) replaces the cache.
#include "net/cache_refresh.h"

#include "cache/conditions.h"
#include "cache/text_file.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "net/connection.h"
#include "net/http_download.h"
#include "platform/text.h"
#include "settings/settings.h"

namespace {

const uint32_t kMessageCapacity = 1200;  // a temporary path and its text

const Unit kTempPathFormat[] = SB_TEXT("%s\\%s.tmp");
const Unit kNoCredentials[] = SB_TEXT("");

// The download's host and body, in static storage off the device's page-grown
// stack: each process has one thread, and DownloadToFile is never re-entered.
Unit sHost[kHostCapacity];
uint8_t sBody[kReceiveBufferBytes];

// Writes the body in one write; logs and returns false unless all of it was written.
bool WriteBody(PlatHandle file, const Unit* targetPath, const uint8_t* body, uint32_t length)
{
    uint32_t written = 0;
    bool wrote = PlatFileWrite(file, body, length, &written);
    Unit message[kMessageCapacity];
    if (!wrote) {
        uint32_t error = PlatGetLastError();
        TextFormat(message, kMessageCapacity, kLogWriteFailedFormat, targetPath);
        LogError(message, error);
        return false;
    }
    if (written != length) {
        TextFormat(message, kMessageCapacity, kLogWriteShortFormat, targetPath, written, length);
        LogMessage(message);
        return false;
    }
    return true;
}

// Reads the written file back as the conditions reader loads it; false, and
// logged, unless one of its lines is a tag line that the reader knows. A captive
// portal's page or an error text sent with status 200 holds none.
bool HoldsWeather(const Unit* path)
{
    Unit* text = LoadTextFile(path);
    if (text == 0)
        return false;  // the loader has logged why
    bool holds = HoldsKnownTag(text);
    FreeTextFile(text);
    if (!holds)
        LogMessage(kLogNoWeather);
    return holds;
}

}  // namespace

bool SplitUrl(const Unit* url, Unit* host, uint32_t hostCapacity, const Unit** path)
{
    const Unit* hostStart = 0;
    for (const Unit* at = url; at[0] != 0; ++at) {
        if (at[0] == '/' && at[1] == '/') {
            hostStart = at + 2;
            break;
        }
    }
    if (hostStart == 0)
        return false;
    const Unit* pathStart = TextFind(hostStart, '/');
    if (pathStart == 0)
        return false;
    uint32_t hostLength = static_cast<uint32_t>(pathStart - hostStart);
    if (hostLength + 1 > hostCapacity)
        return false;
    TextCopyCount(host, hostCapacity, hostStart, hostLength);
    *path = pathStart;
    return true;
}

bool DownloadToFile(const Unit* targetPath, const Unit* url)
{
    Unit* host = sHost;
    const Unit* path = 0;
    if (!SplitUrl(url, host, kHostCapacity, &path))
        return false;

    PlatHandle connection = 0;
    if (gSettings.AutoConnect)
        connection = EstablishDataConnection(Settings::ConnectTimeout);

    bool downloaded = false;
    PlatHandle file = PlatFileOpen(targetPath, kPlatAccessWrite, 0, kPlatCreateAlways);
    if (file != 0) {
        uint8_t* body = sBody;
        uint32_t length = kReceiveBufferBytes;
        downloaded = HttpGetToBuffer(host, kNoCredentials, kNoCredentials, path, body, &length);
        if (downloaded && length == 0) {
            LogMessage(kLogEmptyBody);
            downloaded = false;
        }
        if (downloaded)
            downloaded = WriteBody(file, targetPath, body, length);
        PlatCloseHandle(file);
        if (downloaded)
            downloaded = HoldsWeather(targetPath);
    }

    if (connection != 0)
        ReleaseDataConnection(connection);
    return downloaded;
}

void RefreshCacheFile(const CityCacheEntry* entry, Unit* filePath, uint32_t* attributes, bool* cacheReplaced)
{
    Unit tempPath[kTempPathCapacity];
    if (!TextFormat(tempPath, kTempPathCapacity, kTempPathFormat, CacheFolder, entry->fileName))
        return;  // cannot happen with the folder's and the name's capacities; never touch a cut name

    PlatFileDelete(tempPath);
    if (!DownloadToFile(tempPath, entry->url)) {
        PlatFileDelete(tempPath);
        return;
    }
    if (PlatFileCopy(tempPath, filePath)) {
        *cacheReplaced = true;
        PlatFileDelete(tempPath);
        return;
    }
    // The copy failed: the pass reads the download under its temporary name,
    // which stays until the next refresh. A name too long for the pass's path
    // field is treated as a failed download instead.
    if (TextLength(tempPath) + 1 > kPathCapacity) {
        PlatFileDelete(tempPath);
        return;
    }
    TextCopy(filePath, kPathCapacity, tempPath);
    *attributes = PlatFileGetAttributes(filePath);
}
