// The emulated device's settings in state.db: clock offset, time zone, boot
// moment, code page, windows, routes and the connection status, each read
// afresh on every call so that the tool's changes reach running programs.
#include <iconv.h>
#include <time.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

using backend::Statement;

const char* const kClockOffset = "clock_offset";
const char* const kTimeZone = "time_zone";
const char* const kBootMoment = "boot_moment";
const char* const kAnsiCodePage = "ansi_code_page";
const char* const kConnectionStatus = "connection_status";
const char* const kZoneInfo = "/usr/share/zoneinfo/";
const uint32_t kDefaultCodePage = 1252;
const uint32_t kConnected = 16;

double Seconds(const struct timespec& moment) { return moment.tv_sec + moment.tv_nsec / 1e9; }

}  // namespace

namespace backend {

// The iconv name of a Windows code page.
std::string CodePageName(uint32_t codePage)
{
    if (codePage == 65001)
        return "UTF-8";
    if (codePage == 20127)
        return "ASCII";
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage == 20866)
        return "KOI8-R";
    return "CP" + std::to_string(codePage);
}

}  // namespace backend

namespace device {

int64_t ClockOffsetSeconds()
{
    auto value = backend::StateValue(kClockOffset);
    return value ? strtoll(value->c_str(), nullptr, 10) : 0;
}

void SetClockOffsetSeconds(int64_t offset) { backend::SetStateValue(kClockOffset, std::to_string(offset)); }

std::string TimeZone() { return backend::StateValue(kTimeZone).value_or(std::string()); }

bool SetTimeZone(const std::string& zone)
{
    if (!zone.empty()) {
        // A zone is a compiled tzdata file below the zone folder.
        if (zone[0] == '/' || zone.find("..") != std::string::npos)
            return false;
        std::ifstream file(kZoneInfo + zone, std::ios::binary);
        char magic[4] = {};
        if (!file.read(magic, sizeof magic) || std::string(magic, 4) != "TZif")
            return false;
    }
    backend::SetStateValue(kTimeZone, zone);
    return true;
}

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

void SetBootMoment(double hostSeconds)
{
    char text[64];
    snprintf(text, sizeof text, "%.6f", hostSeconds);
    backend::SetStateValue(kBootMoment, text);
}

uint32_t AnsiCodePage()
{
    auto value = backend::StateValue(kAnsiCodePage);
    return value ? static_cast<uint32_t>(strtoul(value->c_str(), nullptr, 10)) : kDefaultCodePage;
}

bool SetAnsiCodePage(uint32_t codePage)
{
    iconv_t converter = iconv_open("UTF-16LE", backend::CodePageName(codePage).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    backend::SetStateValue(kAnsiCodePage, std::to_string(codePage));
    return true;
}

std::vector<Window> Windows()
{
    std::vector<Window> windows;
    Statement query(backend::StateDb(), "SELECT class_name, title FROM windows ORDER BY id");
    while (query.Step())
        windows.push_back(Window{query.Text(0), query.Text(1)});
    return windows;
}

void AddWindow(const Window& window)
{
    Statement insert(backend::StateDb(), "INSERT INTO windows (class_name, title) VALUES (?, ?)");
    insert.Bind(1, window.className).Bind(2, window.title).Run();
}

bool RemoveWindow(const Window& window)
{
    sqlite3* db = backend::StateDb();
    Statement remove(db,
                     "DELETE FROM windows WHERE id = (SELECT id FROM windows WHERE class_name = ? AND title = ? "
                     "ORDER BY id LIMIT 1)");
    return remove.Bind(1, window.className).Bind(2, window.title).Run() && sqlite3_changes(db) > 0;
}

std::vector<Route> Routes()
{
    std::vector<Route> routes;
    Statement query(backend::StateDb(), "SELECT host, address FROM routes ORDER BY host");
    while (query.Step())
        routes.push_back(Route{query.Text(0), query.Text(1)});
    return routes;
}

void SetRoute(const Route& route)
{
    Statement insert(backend::StateDb(), "INSERT OR REPLACE INTO routes (host, address) VALUES (?, ?)");
    insert.Bind(1, route.host).Bind(2, route.address).Run();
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

void SetConnectionStatus(uint32_t status) { backend::SetStateValue(kConnectionStatus, std::to_string(status)); }

void RecordConnectionEvent(const std::string& event)
{
    Statement insert(backend::StateDb(), "INSERT INTO connection_events (event) VALUES (?)");
    insert.Bind(1, event).Run();
}

std::vector<std::string> ConnectionEvents()
{
    std::vector<std::string> events;
    Statement query(backend::StateDb(), "SELECT event FROM connection_events ORDER BY id");
    while (query.Step())
        events.push_back(query.Text(0));
    return events;
}

}  // namespace device
