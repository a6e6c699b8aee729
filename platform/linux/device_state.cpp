// The emulated device's settings in state.db: clock offset, time zone, boot
// moment, routes and the connection status. The rows are read through the
// state cache, so a change by the tool reaches running programs within 20 ms.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

using backend::Statement;

const char* const kClockOffset = "clock_offset";
const char* const kTimeZone = "time_zone";
const char* const kBootMoment = "boot_moment";
const char* const kConnectionStatus = "connection_status";
const char* const kZoneInfo = "/usr/share/zoneinfo/";
const uint32_t kConnected = 16;

double Seconds(const struct timespec& moment) { return moment.tv_sec + moment.tv_nsec / 1e9; }

}  // namespace

namespace device {

int64_t ClockOffsetSeconds()
{
    auto value = backend::StateValue(kClockOffset);
    return value ? strtoll(value->c_str(), nullptr, 10) : 0;
}

bool SetClockOffsetSeconds(int64_t offset) { return backend::SetStateValue(kClockOffset, std::to_string(offset)); }

std::string TimeZone() { return backend::StateValue(kTimeZone).value_or(std::string()); }

bool IsKnownTimeZone(const std::string& zone)
{
    if (zone.empty())
        return true;
    // A zone is a compiled tzdata file below the zone folder.
    if (zone[0] == '/' || zone.find("..") != std::string::npos)
        return false;
    std::ifstream file(kZoneInfo + zone, std::ios::binary);
    char magic[4] = {};
    return file.read(magic, sizeof magic) && std::string(magic, 4) == "TZif";
}

std::vector<std::string> KnownTimeZones()
{
    std::vector<std::string> zones;
    std::error_code error;
    const std::filesystem::path top(kZoneInfo);
    for (auto entry = std::filesystem::recursive_directory_iterator(top, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        std::string zone = entry->path().lexically_relative(top).string();
        if (entry->is_regular_file(error) && IsKnownTimeZone(zone))
            zones.push_back(zone);
    }
    std::sort(zones.begin(), zones.end());
    return zones;
}

bool SetTimeZone(const std::string& zone) { return IsKnownTimeZone(zone) && backend::SetStateValue(kTimeZone, zone); }

double BootMoment()
{
    if (auto value = backend::StateValue(kBootMoment))
        return strtod(value->c_str(), nullptr);
    // A device never booted by the tool has been up as long as the host.
    struct timespec now, uptime;
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &uptime);
    return Seconds(now) - Seconds(uptime);
}

bool SetBootMoment(double hostSeconds)
{
    char text[64];
    snprintf(text, sizeof text, "%.6f", hostSeconds);
    return backend::SetStateValue(kBootMoment, text);
}

std::vector<Route> Routes()
{
    std::vector<Route> routes;
    Statement query(backend::StateDb(), "SELECT host, address FROM routes ORDER BY host");
    while (query.Step())
        routes.push_back(Route{query.Text(0), query.Text(1)});
    return routes;
}

bool SetRoute(const Route& route)
{
    Statement insert(backend::StateDb(), "INSERT OR REPLACE INTO routes (host, address) VALUES (?, ?)");
    return insert.Bind(1, route.host).Bind(2, route.address).Run();
}

bool RemoveRoute(const std::string& host)
{
    sqlite3* db = backend::StateDb();
    Statement remove(db, "DELETE FROM routes WHERE host = ?");
    return remove.Bind(1, host).Run() && sqlite3_changes(db) > 0;
}

uint32_t ConnectionStatus()
{
    auto value = backend::StateValue(kConnectionStatus);
    return value ? static_cast<uint32_t>(strtoul(value->c_str(), nullptr, 10)) : kConnected;
}

bool SetConnectionStatus(uint32_t status) { return backend::SetStateValue(kConnectionStatus, std::to_string(status)); }

namespace {

// The event tables: one text per row, in the order they were recorded.
void RecordEvent(const char* insert, const std::string& event)
{
    Statement statement(backend::StateDb(), insert);
    statement.Bind(1, event).Run();
}

std::vector<std::string> Events(const char* select)
{
    std::vector<std::string> events;
    Statement query(backend::StateDb(), select);
    while (query.Step())
        events.push_back(query.Text(0));
    return events;
}

}  // namespace

void RecordConnectionEvent(const std::string& event)
{
    RecordEvent("INSERT INTO connection_events (event) VALUES (?)", event);
}

std::vector<std::string> ConnectionEvents() { return Events("SELECT event FROM connection_events ORDER BY id"); }

void RecordPowerEvent(const std::string& event) { RecordEvent("INSERT INTO power_events (event) VALUES (?)", event); }

std::vector<std::string> PowerEvents() { return Events("SELECT event FROM power_events ORDER BY id"); }

}  // namespace device
